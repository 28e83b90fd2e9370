/*
 * Gathers the settings from several sources in a fixed order of priority. Each `.env` file found
 * is copied into the process environment, but only for names not yet set there, so the environment
 * beats the files and an earlier file beats a later one. The settings are then read back from the
 * environment, with the installation file filling what is still missing. That file stays in a
 * separate map and never reaches the environment.
 */
#include "config/configuration_env.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "commun/texte/unicode.hpp"
#include "config/lecteur_dotenv.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/environnement.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> lire_fichier(const fs::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return std::nullopt;
    // Read in binary, so the parser receives the bytes as stored, CR included.
    return std::string(std::istreambuf_iterator<char>(flux), {});
}

// Searches `relatif` from `depart` upwards; a folder in the way is passed over, any other failure
// to look ends the search.
std::optional<fs::path> chercher_vers_le_haut(const fs::path& depart, const fs::path& relatif) {
    // From /a/b, `.env` is tried as /a/b/.env, /a/.env, then /.env. The root is its own parent,
    // which is what ends the loop.
    for (fs::path dossier = depart;; dossier = dossier.parent_path()) {
        const fs::path candidat = dossier / relatif;
        std::error_code erreur;
        const auto statut = fs::status(candidat, erreur);
        if (erreur && erreur != std::errc::no_such_file_or_directory && erreur != std::errc::not_a_directory) {
            return std::nullopt;
        }
        if (!erreur && fs::is_regular_file(statut)) return candidat;
        if (!dossier.has_parent_path() || dossier.parent_path() == dossier) return std::nullopt;
    }
}

// A value that is not valid UTF-8 counts as unset, so a file may replace it. An empty value counts
// as set and blocks the later sources.
std::optional<std::string> variable_unicode(std::string_view nom) {
    auto valeur = plateforme::variable_environnement(nom);
    if (valeur && !commun::texte::utf8_valide(*valeur)) return std::nullopt;
    return valeur;
}

void appliquer_fichier(const fs::path& chemin) {
    const auto texte = lire_fichier(chemin);
    if (!texte) return;
    // Pairs read before a syntax error are still applied. When a name appears twice, the first one
    // wins, since the second finds it set.
    for (const auto& [nom, valeur] : lire_dotenv(*texte).variables) {
        if (!variable_unicode(nom)) plateforme::definir_variable_environnement(nom, valeur);
    }
}

std::map<std::string, std::string, std::less<>> defauts_installation(const EmplacementsConfiguration& e) {
    std::map<std::string, std::string, std::less<>> defauts;
    if (!e.chemin_executable) return defauts;
    if (const auto texte = lire_fichier(e.chemin_executable->parent_path() / kFichierInstallation)) {
        // `try_emplace` keeps the first value of a repeated name, the same rule as for `.env`
        // files.
        for (auto& [nom, valeur] : lire_dotenv(*texte).variables) defauts.try_emplace(nom, std::move(valeur));
    }
    return defauts;
}

std::string defaut(const std::map<std::string, std::string, std::less<>>& defauts, std::string_view nom) {
    const auto it = defauts.find(nom);
    return it == defauts.end() ? std::string() : it->second;
}

}  // namespace

EmplacementsConfiguration emplacements_du_processus() {
    EmplacementsConfiguration e;
    if (auto courant = plateforme::dossier_courant()) e.dossier_courant = std::move(*courant);
    if (auto exe = plateforme::chemin_executable()) e.chemin_executable = std::move(*exe);
    return e;
}

ConfigurationEnv charger_configuration(const EmplacementsConfiguration& emplacements) {
    std::vector<fs::path> fichiers;
    if (emplacements.dossier_courant) {
        // Each name is searched up to the root before the next is tried, so a distant `.env` still
        // ranks above a near `backend_ia/.env`. A file found twice changes nothing the second
        // time.
        for (const char* relatif : {".env", "backend_ia/.env", "../backend_ia/.env"}) {
            if (auto trouve = chercher_vers_le_haut(*emplacements.dossier_courant, relatif)) {
                fichiers.push_back(std::move(*trouve));
            }
        }
    }
    if (emplacements.chemin_executable) {
        const fs::path dossier = emplacements.chemin_executable->parent_path();
        fichiers.push_back(dossier / ".env");
        if (dossier.has_parent_path() && dossier.parent_path() != dossier) {
            fichiers.push_back(dossier.parent_path() / ".env");
        }
    }
    // Must come before the reads below, which see the files only through the environment.
    for (const auto& fichier : fichiers) appliquer_fichier(fichier);

    const auto defauts = defauts_installation(emplacements);
    ConfigurationEnv configuration;
    configuration.url_supabase = variable_unicode("SUPABASE_URL").value_or(defaut(defauts, "SUPABASE_URL"));
    configuration.cle_anon_supabase =
        variable_unicode("SUPABASE_ANON_KEY").value_or(defaut(defauts, "SUPABASE_ANON_KEY"));
    auto liste = variable_unicode("GEMINI_API_KEYS");
    // The singular name is looked at only when the plural one is unset; the installation file is
    // asked for the plural one only.
    if (!liste) liste = variable_unicode("GEMINI_API_KEY");
    configuration.cles_gemini = separer_cles(liste.value_or(defaut(defauts, "GEMINI_API_KEYS")));
    return configuration;
}

std::vector<std::string> separer_cles(std::string_view texte) {
    std::vector<std::string> cles;
    std::size_t debut = 0;
    while (true) {
        const std::size_t virgule = texte.find(',', debut);
        // "a, b,," gives "a", " b", "" and "", hence two keys, "a" and "b". After a final comma
        // `debut` equals the length, which `substr` accepts as an empty piece.
        const auto morceau = commun::texte::rogner(texte.substr(debut, virgule == std::string_view::npos ? virgule : virgule - debut));
        if (!morceau.empty()) cles.emplace_back(morceau);
        if (virgule == std::string_view::npos) return cles;
        debut = virgule + 1;
    }
}

}  // namespace config
