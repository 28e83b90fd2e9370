/*
 * Checks an address rule by rule and returns the message of the first one broken. The trimmed text
 * is measured, searched for forbidden fragments in lower case, then split at its single '@' so
 * that the local part and the domain each get their own character rules. Later steps read pieces
 * that earlier ones have shown to be non-empty, so the order matters. The throw-away domains come
 * last, once the domain is well formed.
 */
#include "authentification/validation_email.hpp"
#include <algorithm>

#include <array>

#include "commun/texte/unicode.hpp"

namespace authentification {
namespace {

using namespace std::string_view_literals;

// Entries must be in lower case, since they are searched for in the lower-cased address. The sv
// suffix keeps the length of "\0" at 1: read as a plain C string it would be empty, and an empty
// fragment is found in every address.
constexpr std::array kFragmentsInterdits = {
    "'"sv,       "\""sv,      ";"sv,       "--"sv,      "/*"sv,      "*/"sv,     "<"sv,      ">"sv,
    "\0"sv,      "\r"sv,      "\n"sv,      "\\"sv,      "exec("sv,   "select "sv, "union "sv, "insert "sv,
    "drop "sv,   "delete "sv, "update "sv, "admin'"sv,  "admin\""sv, "or 1=1"sv, "or '1'='1'"sv,
};
static_assert(kFragmentsInterdits.size() == 23);

// Throw-away mailbox services.
constexpr std::array kDomainesJetables = {
    "mailinator.com"sv,     "yopmail.com"sv,         "yopmail.fr"sv,         "guerrillamail.com"sv,
    "guerrillamail.net"sv,  "guerrillamail.org"sv,   "sharklasers.com"sv,    "grr.la"sv,
    "10minutemail.com"sv,   "10minutemail.net"sv,    "temp-mail.org"sv,      "tempmail.com"sv,
    "tempmail.net"sv,       "tempmailo.com"sv,       "throwawaymail.com"sv,  "trashmail.com"sv,
    "trashmail.net"sv,      "trashmail.de"sv,        "getnada.com"sv,        "nada.email"sv,
    "dispostable.com"sv,    "maildrop.cc"sv,         "mailnesia.com"sv,      "mintemail.com"sv,
    "mohmal.com"sv,         "emailondeck.com"sv,     "fakeinbox.com"sv,      "fakemail.net"sv,
    "spamgourmet.com"sv,    "mytemp.email"sv,        "tempinbox.com"sv,      "mailcatch.com"sv,
    "jetable.org"sv,        "spambox.us"sv,          "discard.email"sv,      "moakt.com"sv,
    "tempr.email"sv,        "burnermail.io"sv,       "getairmail.com"sv,     "mailpoof.com"sv,
    "33mail.com"sv,
};
static_assert(kDomainesJetables.size() == 41);

// Bytes above 127 fall outside these ranges whatever the sign of char, so accented letters are
// refused in both parts.
bool lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool chiffre_ascii(char c) { return c >= '0' && c <= '9'; }

bool caractere_local(char c) {
    return lettre_ascii(c) || chiffre_ascii(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
}

std::string erreur(std::string_view phrase) { return std::string(phrase); }

}  // namespace

std::optional<std::string> valider_email(std::string_view brut) {
    const std::string_view email = commun::texte::rogner(brut);
    if (email.empty()) return erreur("L'adresse email ne peut pas être vide.");
    if (email.size() < 6 || email.size() > 254) {
        return erreur("L'adresse email doit contenir entre 6 et 254 caractères.");
    }
    const std::string minuscule = commun::texte::minuscules(email);
    for (const auto fragment : kFragmentsInterdits) {
        if (minuscule.find(fragment) != std::string::npos) {
            return erreur("Caractères non autorisés ou syntaxe suspecte détectée.");
        }
    }
    const auto arobase = email.find('@');
    if (arobase == std::string_view::npos || email.find('@', arobase + 1) != std::string_view::npos) {
        return erreur("Format d'email invalide (doit contenir un seul symbole '@').");
    }
    const std::string_view local = email.substr(0, arobase);
    const std::string_view domaine = email.substr(arobase + 1);
    if (local.empty() || domaine.empty()) return erreur("Format d'email invalide.");
    for (const char c : local) {
        if (!caractere_local(c)) return erreur("L'adresse email contient des caractères invalides.");
    }
    if (local.find("..") != std::string_view::npos || local.front() == '.' || local.back() == '.') {
        return erreur("Format d'adresse email non conforme.");
    }
    if (domaine.find('.') == std::string_view::npos) {
        return erreur("Le nom de domaine de l'email est invalide (manque d'extension).");
    }
    const std::string_view extension = domaine.substr(domaine.rfind('.') + 1);
    if (extension.size() < 2 ||
        std::any_of(extension.begin(), extension.end(), [](char c) { return !lettre_ascii(c); })) {
        return erreur("Extension de domaine invalide.");
    }
    std::size_t debut = 0;
    while (true) {
        const std::size_t point = domaine.find('.', debut);
        // With no dot left, npos as the length takes the rest, so the last label is checked too
        // before the loop ends.
        const std::string_view etiquette = domaine.substr(debut, point == std::string_view::npos ? point : point - debut);
        // Emptiness is tested first because front() and back() need at least one character; a..fr
        // gives an empty label.
        if (etiquette.empty() || etiquette.front() == '-' || etiquette.back() == '-') {
            return erreur("Nom de domaine invalide.");
        }
        for (const char c : etiquette) {
            if (!lettre_ascii(c) && !chiffre_ascii(c) && c != '-') {
                return erreur("Le domaine contient des caractères non autorisés.");
            }
        }
        if (point == std::string_view::npos) break;
        debut = point + 1;
    }
    const std::string domaine_minuscule = commun::texte::minuscules(domaine);
    for (const auto jetable : kDomainesJetables) {
        const bool egal = domaine_minuscule == jetable;
        // The size test keeps the index below from wrapping under zero. The dot spares names that
        // merely end alike: for an 11-character entry, a 13-character domain must have its dot at
        // index 1.
        const bool sous_domaine = domaine_minuscule.size() > jetable.size() && domaine_minuscule.ends_with(jetable) &&
                                  domaine_minuscule[domaine_minuscule.size() - jetable.size() - 1] == '.';
        if (egal || sous_domaine) {
            return erreur("Les adresses email temporaires ou jetables ne sont pas acceptées.");
        }
    }
    return std::nullopt;
}

}  // namespace authentification
