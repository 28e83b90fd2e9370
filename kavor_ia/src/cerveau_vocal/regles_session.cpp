/*
 * Stateless text tests for the live session, all by substring search; the quota tests differ in
 * the markers they accept and, apart from the one on close reasons, are case-sensitive.
 */
#include "cerveau_vocal/regles_session.hpp"

#include <fmt/format.h>

#include "commun/texte/unicode.hpp"

namespace cerveau_vocal {

std::optional<std::string> texte_modele_retenu(std::string_view texte) {
    const std::string_view rogne = commun::texte::rogner(texte);
    if (rogne.starts_with("**") || rogne.find("My analysis") != std::string_view::npos ||
        rogne.find("I'm interpreting") != std::string_view::npos || rogne.find("I've noted") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(rogne);
}

namespace {

bool contient(std::string_view texte, std::string_view motif) { return texte.find(motif) != std::string_view::npos; }

}  // namespace

// "Quota exceeded" alone does not match, while "quota exceeded" does.
bool refus_connexion_quota(std::string_view erreur) {
    return contient(erreur, "429") || contient(erreur, "quota") || contient(erreur, "403");
}

bool erreur_lecture_quota(std::string_view erreur) {
    return contient(erreur, "429") || contient(erreur, "ResourceExhausted");
}

bool erreur_service_quota(std::int32_t code, std::string_view message) {
    return code == 429 || contient(message, "ResourceExhausted");
}

// Lower-casing first lets one marker cover "RESOURCE_EXHAUSTED" and "Resource_Exhausted"; the
// underscore is still required.
bool fermeture_quota(std::string_view raison) {
    const std::string minuscules = commun::texte::minuscules(raison);
    return contient(minuscules, "429") || contient(minuscules, "quota") || contient(minuscules, "resource_exhausted");
}

std::string texte_fermeture(std::optional<std::uint16_t> code, std::string_view raison) {
    // Without a code the reason is dropped. With 1011 and "quota" the text is "Code 1011: quota".
    if (!code) return "Connexion fermée par Google";
    return fmt::format("Code {}: {}", *code, raison);
}

}  // namespace cerveau_vocal
