/*
 * Finds the data root by trying sources in a fixed order: the environment value, a development
 * layout around the current folder, the same around the program's folder, then the roaming
 * application data, and at last the current folder. The overloads without arguments gather the
 * sources from the system and pass them on, so the resolution itself depends on its argument and
 * the disk. The working folders are built on that root and created on the way.
 */
#include "bridge/dossiers_donnees.hpp"

#include <system_error>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/unicode.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "plateforme/environnement.hpp"

namespace bridge {
namespace fs = std::filesystem;
namespace {

constexpr int dossiers_examines = 4;  // the folder itself and up to three parents

bool existe(const fs::path& chemin) {
    // The error code keeps a failed lookup from throwing; such a path counts as absent.
    std::error_code ec;
    return fs::exists(chemin, ec);
}

std::optional<fs::path> parent(const fs::path& dossier) {
    fs::path p = dossier.parent_path();
    // A bare relative name has an empty parent and a file system root is its own parent; both end
    // the climb.
    if (p.empty() || p == dossier) return std::nullopt;
    return p;
}

// Development layout: the nearest folder (at most four) holding `kavor_captures` or `pont`; from the
// current folder only, a `backend` folder holding the source manifest gives its parent.
std::optional<fs::path> chercher_disposition(fs::path dossier, bool regle_backend) {
    // Starting from /a/b/c/d/e, the folders tried are e, d, c and b, never a. The nearest match
    // wins, and a marker inside `backend` itself is found before the manifest rule applies.
    for (int n = 0; n < dossiers_examines; ++n) {
        if (existe(dossier / "kavor_captures") || existe(dossier / "pont")) return dossier;
        if (regle_backend && dossier.filename() == "backend" && existe(dossier / manifeste_sources))
            return parent(dossier);
        const std::optional<fs::path> suivant = parent(dossier);
        if (!suivant) return std::nullopt;
        dossier = *suivant;
    }
    return std::nullopt;
}

fs::path creer(fs::path dossier) {
    std::error_code ec;
    fs::create_directories(dossier, ec);
    return dossier;
}

}  // namespace

SourcesRacineDonnees SourcesRacineDonnees::depuis_systeme() {
    SourcesRacineDonnees sources;
    // A value that is not valid UTF-8 is left out, as if the variable were unset.
    if (auto valeur = plateforme::variable_environnement("KAVOR_DATA_DIR");
        valeur && commun::texte::utf8_valide(*valeur))
        sources.kavor_data_dir = std::move(*valeur);
    if (auto courant = plateforme::dossier_courant()) sources.courant = std::move(*courant);
    if (auto executable = plateforme::chemin_executable()) sources.executable = std::move(*executable);
    sources.appdata = plateforme::dossier_donnees_itinerantes();
    return sources;
}

fs::path dossier_racine_donnees() { return dossier_racine_donnees(SourcesRacineDonnees::depuis_systeme()); }

fs::path dossier_racine_donnees(const SourcesRacineDonnees& sources) {
    if (sources.kavor_data_dir) {
        const fs::path chemin = ::commun::fichiers::chemin_utf8(*sources.kavor_data_dir);
        // An empty value is the empty relative path: the working folders land in the current folder.
        if (chemin.empty() || existe(chemin)) return chemin;
        std::error_code ec;
        // If the folder cannot be made, the configured value is given up and the search goes on
        // with the sources below.
        fs::create_directories(chemin, ec);
        if (!ec) return chemin;
    }
    if (sources.courant) {
        if (auto trouve = chercher_disposition(*sources.courant, /*regle_backend=*/true)) return *trouve;
    }
    if (sources.executable) {
        // The source is the program's file, so the climb starts at the folder that holds it.
        if (auto dossier = parent(*sources.executable)) {
            if (auto trouve = chercher_disposition(*dossier, /*regle_backend=*/false)) return *trouve;
        }
    }
    if (sources.appdata) return creer(*sources.appdata / "Kavor IA");
    return ".";
}

fs::path dossier_logs() { return dossier_logs(SourcesRacineDonnees::depuis_systeme()); }
fs::path dossier_logs(const SourcesRacineDonnees& sources) { return creer(dossier_racine_donnees(sources) / "kavor_logs"); }

fs::path dossier_captures() { return dossier_captures(SourcesRacineDonnees::depuis_systeme()); }
fs::path dossier_captures(const SourcesRacineDonnees& sources) {
    return creer(dossier_racine_donnees(sources) / "kavor_captures");
}

fs::path dossier_sessions() { return dossier_sessions(SourcesRacineDonnees::depuis_systeme()); }
fs::path dossier_sessions(const SourcesRacineDonnees& sources) { return creer(dossier_logs(sources) / "sessions"); }

}  // namespace bridge
