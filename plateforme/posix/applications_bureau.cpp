/*
 * Finds an installed desktop application by its id or name, and turns an Exec line into an
 * argument vector. trouver_application walks the data folders in order of precedence, derives an
 * id from each .desktop file's path, has lire_entree_bureau parse the text and returns the first
 * entry that matches. commande_entree is a separate step: it splits the Exec text of an entry
 * without any shell and needs the entry's name for the %c code. No state is kept between calls, so
 * each search reads the folders again.
 */
#include "plateforme/applications_bureau.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "commun/texte/unicode.hpp"

namespace plateforme {

namespace {

namespace fs = std::filesystem;

std::string_view rogner(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The order is the precedence used by trouver_application: the user's folder, then the
// XDG_DATA_DIRS folders from left to right. An empty variable counts as unset; without
// XDG_DATA_HOME and HOME there is simply no user folder.
std::vector<fs::path> dossiers_applications(const Environnement& env) {
    std::vector<fs::path> dossiers;
    const auto home = env.lire("HOME");
    if (auto maison = env.lire("XDG_DATA_HOME"); maison && !maison->empty()) {
        dossiers.push_back(fs::path(*maison) / "applications");
    } else if (home && !home->empty()) {
        dossiers.push_back(fs::path(*home) / ".local" / "share" / "applications");
    }
    std::string liste = env.lire("XDG_DATA_DIRS").value_or("");
    if (liste.empty()) liste = "/usr/local/share:/usr/share";
    std::string_view reste = liste;
    while (!reste.empty()) {
        const auto deux_points = reste.find(':');
        const auto morceau = reste.substr(0, deux_points);
        if (!morceau.empty()) dossiers.push_back(fs::path(morceau) / "applications");
        // The last piece has no colon, so the loop must stop here: npos + 1 wraps to 0, nothing
        // would be removed and the loop would never end. Empty pieces are skipped, so "/a::/b"
        // gives /a/applications and /b/applications.
        if (deux_points == std::string_view::npos) break;
        reste.remove_prefix(deux_points + 1);
    }
    return dossiers;
}

std::optional<std::string> lire_fichier(const fs::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(flux), {});
}

}  // namespace

// Gives an entry only for Type=Application with a non-empty Exec and no Hidden=true. When a key is
// repeated the last one wins. Translated keys such as "Name[fr]" differ from "Name" and are
// ignored, so the name kept is the untranslated one.
std::optional<EntreeBureau> lire_entree_bureau(std::string_view texte, std::string id) {
    EntreeBureau entree{std::move(id), {}, {}};
    bool dans_groupe = false;
    bool application = false;
    bool cachee = false;
    while (!texte.empty()) {
        const auto fin = texte.find('\n');
        const auto ligne = rogner(texte.substr(0, fin));
        texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
        if (ligne.empty() || ligne.front() == '#') continue;
        if (ligne.front() == '[') {
            // Any other group header switches reading off, so the Exec or Name of an additional
            // action group cannot overwrite that of the main entry.
            dans_groupe = ligne == "[Desktop Entry]";
            continue;
        }
        if (!dans_groupe) continue;
        const auto egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        const auto cle = rogner(ligne.substr(0, egal));
        const auto valeur = rogner(ligne.substr(egal + 1));
        if (cle == "Type") application = valeur == "Application";
        else if (cle == "Name") entree.nom = std::string(valeur);
        else if (cle == "Exec") entree.exec = std::string(valeur);
        else if (cle == "Hidden") cachee = valeur == "true";
    }
    if (!application || cachee || entree.exec.empty()) return std::nullopt;
    return entree;
}

// Splits on spaces and tabs outside quotes: app --new "a b" %F gives app, --new and a b. An
// unclosed quote, a lone % at the end, an unknown code or an empty result is an error.
std::expected<std::vector<std::string>, std::string> commande_entree(std::string_view exec, std::string_view nom) {
    std::vector<std::string> argv;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        bool code_seul = false;  // the argument was a field code that expands to nothing
        if (exec[i] == '"') {
            ++i;
            bool ferme = false;
            while (i < exec.size()) {
                const char c = exec[i++];
                if (c == '"') {
                    ferme = true;
                    break;
                }
                // Inside quotes a backslash escapes only a double quote, a backquote, $ or another
                // backslash; before any other character it is kept as it stands. A % is not
                // expanded here.
                if (c == '\\' && i < exec.size() && std::string_view("\"`$\\").find(exec[i]) != std::string_view::npos) {
                    argument += exec[i++];
                } else {
                    argument += c;
                }
            }
            if (!ferme) return std::unexpected("ligne Exec illisible : guillemet non fermé");
        } else {
            bool vide = true;
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
                const char c = exec[i++];
                if (c != '%') {
                    argument += c;
                    vide = false;
                    continue;
                }
                if (i >= exec.size()) return std::unexpected("ligne Exec illisible : code % incomplet");
                const char code = exec[i++];
                if (code == '%') {
                    argument += '%';
                    vide = false;
                } else if (code == 'c') {
                    argument += nom;
                    // The file, URL, icon and similar codes add no text. Alone they make the
                    // argument disappear, but --file=%f still gives --file= because ordinary
                    // characters cleared vide.
                    vide = false;
                } else if (std::string_view("fFuUiknNvmdD").find(code) == std::string_view::npos) {
                    return std::unexpected(std::string("ligne Exec illisible : code %") + code + " inconnu");
                }
            }
            code_seul = vide;
        }
        if (!code_seul) argv.push_back(std::move(argument));
    }
    if (argv.empty()) return std::unexpected("ligne Exec illisible : aucun programme");
    return argv;
}

std::optional<EntreeBureau> trouver_application(std::string_view nom, const Environnement& env) {
    // The whole name, spaces included: "Visual Studio Code" is one name, not a program and arguments.
    const std::string cherche = commun::texte::replier_casse(nom);
    // Without this test an empty request would match any entry that has no Name.
    if (cherche.empty()) return std::nullopt;
    std::set<std::string> ids_vus;
    for (const auto& dossier : dossiers_applications(env)) {
        std::error_code ec;
        fs::recursive_directory_iterator it(dossier, ec);
        if (ec) continue;
        std::vector<fs::path> fichiers;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code ec_type;
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec_type)) fichiers.push_back(it->path());
        }
        // The order of a directory walk is unspecified; sorting makes the choice repeatable when
        // two files in one folder carry the same name.
        std::sort(fichiers.begin(), fichiers.end());
        for (const auto& fichier : fichiers) {
            // The id is the path below the folder, without extension and with dashes for slashes:
            // kde/outil.desktop becomes kde-outil.
            std::string id = fs::relative(fichier, dossier, ec).replace_extension().generic_string();
            if (ec) continue;
            for (char& c : id) {
                if (c == '/') c = '-';
            }
            // The id is recorded before the file is read, so even a Hidden or unreadable entry in
            // the user's folder masks the same id in later folders.
            if (!ids_vus.insert(id).second) continue;  // hidden by an earlier folder
            const auto texte = lire_fichier(fichier);
            if (!texte) continue;
            auto entree = lire_entree_bureau(*texte, id);
            if (entree && (commun::texte::replier_casse(entree->id) == cherche ||
                           commun::texte::replier_casse(entree->nom) == cherche)) {
                return entree;
            }
        }
    }
    return std::nullopt;
}

}  // namespace plateforme
