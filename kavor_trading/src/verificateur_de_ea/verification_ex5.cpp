/*
 * Picks EA files under a source folder, copies them into a MetaTrader 5 terminal and can look them
 * up there later. Installation settles the file list first, then the data base, the terminals
 * folder and the exchange folders, and copies last, so a failure on the way leaves the terminal
 * untouched. Installer and lookup share one terminal walk, which their visitor stops by returning
 * true. The lookup by kind and the fallback choice of files share one keyword rule on names. Walks
 * use error codes, so an unreadable entry is skipped instead of ending the call with an exception.
 */
#include "verificateur_de_ea/verification_ex5.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "bridge/dossiers_echange.hpp"
#include "bridge/outils_texte.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/unicode.hpp"
#include "commun/journal/journal.hpp"
#include "plateforme/fichier_durable.hpp"

namespace verificateur_de_ea {
namespace fs = std::filesystem;
namespace {

// The views point at string literals, which live as long as the program, so the accessors below
// can return them without copying. `indice` is the hint text shown when no file is found.
struct EaStrategie {
    std::string_view dossier;
    std::string_view nom_affichage;
    std::string_view indice;
};

// Row order must follow the StrategyKind values, since the index is the only link between them:
// SmartGrid is 1 and reads the second row.
constexpr std::array<EaStrategie, 5> table{{
    {"Pont_Gold_Sniper", "KAVOR Gold Sniper",
     "Compilez KAVOR_Sniper.mq5 dans /pont/Pont_Gold_Sniper/ (F7 dans MetaEditor)."},
    {"Pont_Smart_Grid", "KAVOR SmartGrid Pro",
     "Compilez KAVOR_Indice.mq5 dans /pont/Pont_Smart_Grid/ (F7 dans MetaEditor)."},
    {"Pont_Kavor_Scalper", "KAVOR Scalper Pro",
     "Compilez KAVOR_Scalper.mq5 dans /pont/Pont_Kavor_Scalper/ (F7 dans MetaEditor)."},
    {"Pont_SMC_Blitz_Scalper", "RER Evazi Doradur",
     "Compilez SMC_Blitz_Scalper.mq5 dans /pont/Pont_SMC_Blitz_Scalper/ (F7 dans MetaEditor)."},
    {"Pont_Kavor_Step", "KAVOR Step", "Compilez KAVOR_Step.mq5 dans /pont/Pont_Kavor_Step/ (F7 dans MetaEditor)."},
}};

// at() throws std::out_of_range for a kind cast from a number beyond the table instead of reading
// past it.
const EaStrategie& ligne(StrategyKind kind) { return table.at(type_strategie::index_strategie(kind)); }

auto journal() { return commun::journal::journal("kavor_trading::verificateur_de_ea::verification_ex5"); }

bool contient(std::string_view texte, std::string_view mot) { return texte.find(mot) != std::string_view::npos; }

// File name as text, or nothing; callers skip a file for which it gives nothing, as they could
// neither match nor report it.
std::optional<std::string> nom_unicode(const fs::path& chemin) {
    return commun::fichiers::texte_chemin_unicode(chemin.filename());
}

// An error reads as false, so a missing or unreadable path counts as no folder.
bool est_dossier(const fs::path& chemin) {
    std::error_code ec;
    return fs::is_directory(chemin, ec);
}

bool existe(const fs::path& chemin) {
    std::error_code ec;
    return fs::exists(chemin, ec);
}

fs::path dossier_terminaux(const fs::path& base) { return base / "MetaQuotes" / "Terminal"; }

// Terminal data folders (entries of the terminals folder holding MQL5/Experts), in listing order.
template <typename Visiteur>
void parcourir_terminaux(const fs::path& terminaux, Visiteur&& visiter) {
    std::error_code ec;
    fs::directory_iterator it(terminaux, ec);
    // A terminals folder that cannot be opened means no visit at all, which callers see as nothing
    // found or copied.
    if (ec) return;
    for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
        if (ec) return;
        // Kept apart from `ec`, so that one unreadable entry is passed over without ending the
        // whole walk.
        std::error_code ec_entree;
        if (!it->is_directory(ec_entree) || ec_entree) continue;
        const fs::path experts = it->path() / "MQL5" / "Experts";
        if (!est_dossier(experts)) continue;
        if (visiter(experts)) return;
    }
}

}  // namespace

std::string_view dossier_pont(StrategyKind kind) { return ligne(kind).dossier; }

std::string_view nom_affichage_ea(std::optional<StrategyKind> kind) {
    return kind ? ligne(*kind).nom_affichage : std::string_view("KAVOR");
}

std::string_view indice_compilation(std::optional<StrategyKind> kind) {
    return kind ? ligne(*kind).indice : std::string_view("Compilez vos EA (.mq5) dans MetaEditor (F7) d'abord.");
}

// The first test drops files of other vendors that merely hold a word such as "gold". Kinds do not
// exclude each other: "kavor_smart_scalper.ex5" matches both SmartGrid and KavorScalper.
// "SMC_Blitz_Scalper.ex5" passes the first test but is refused for KavorScalper, as it lacks
// "kavor".
bool nom_ea_correspond(StrategyKind kind, std::string_view nom_fichier) {
    const std::string nom = commun::texte::minuscules(nom_fichier);
    if (!contient(nom, "kavor") && !contient(nom, "smc")) return false;
    switch (kind) {
        case StrategyKind::GoldSniper:
            return contient(nom, "sniper") || contient(nom, "gold");
        case StrategyKind::SmartGrid:
            // "indice": the smart grid's own EA is KAVOR_Indice.ex5.
            return contient(nom, "bridge") || contient(nom, "grid") || contient(nom, "smart") ||
                   contient(nom, "indice");
        case StrategyKind::KavorScalper:
            return contient(nom, "scalper") && contient(nom, "kavor");
        case StrategyKind::RizOrodiVudered:
            return contient(nom, "smc") || contient(nom, "blitz");
        case StrategyKind::KavorStep:
            return contient(nom, "step") && contient(nom, "kavor");
    }
    // Reached only by a value outside the enumerators, as each of the five cases returns.
    return false;
}

bool est_fichier_ea(const fs::directory_entry& entree) {
    std::error_code ec;
    if (!entree.is_regular_file(ec) || ec) return false;
    // path::extension() already gives none for a name whose only dot leads it (".ex5").
    const std::string extension = commun::fichiers::texte_chemin(entree.path().extension());
    // The extension includes its dot, so ".EX5" has size 4; the comparison then starts after the
    // dot and lowers ASCII letters only.
    if (extension.size() != 4) return false;
    return std::equal(extension.begin() + 1, extension.end(), "ex5", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::vector<fs::path> scanner_ex5_recursif(const fs::path& dossier) {
    std::vector<fs::path> fichiers;
    std::vector<fs::path> pile{dossier};
    while (!pile.empty()) {
        // Moved out before pop_back destroys the element; the pushes below may also reallocate the
        // stack.
        const fs::path courant = std::move(pile.back());
        pile.pop_back();
        std::error_code ec;
        fs::directory_iterator it(courant, ec);
        // A folder that cannot be opened is left out and the rest of the stack is still walked.
        if (ec) continue;
        for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
            if (ec) break;
            std::error_code ec_entree;
            // A link is never walked into: a link cycle cannot make the walk endless.
            const fs::file_status propre = it->symlink_status(ec_entree);
            if (ec_entree) continue;
            // symlink_status describes the link itself, so a link to a folder fails this test. The
            // file test below does follow links: a link to a regular .ex5 file is listed.
            if (fs::is_directory(propre)) {
                pile.push_back(it->path());
            } else if (est_fichier_ea(*it)) {
                fichiers.push_back(it->path());
            }
        }
    }
    return fichiers;
}

std::vector<fs::path> filtrer_ea_par_strategie(const std::vector<fs::path>& fichiers, StrategyKind kind) {
    std::vector<fs::path> retenus;
    for (const fs::path& fichier : fichiers) {
        const std::optional<std::string> nom = nom_unicode(fichier);
        if (nom && nom_ea_correspond(kind, *nom)) retenus.push_back(fichier);
    }
    return retenus;
}

// Files in the kind's own folder are taken whatever their names; the name rule applies only when
// that folder is missing or holds no EA.
std::vector<fs::path> trouver_fichiers_ex5(const fs::path& pont, std::optional<StrategyKind> kind) {
    if (!kind) return scanner_ex5_recursif(pont);
    const fs::path propre = pont / dossier_pont(*kind);
    if (est_dossier(propre)) {
        auto fichiers = scanner_ex5_recursif(propre);
        if (!fichiers.empty()) return fichiers;
    }
    // Never other strategies' EAs: with nothing of this kind the installation fails with its hint.
    return filtrer_ea_par_strategie(scanner_ex5_recursif(pont), *kind);
}

// A copy beside the destination, renamed over it: an EA already there is replaced whole (std::filesystem's
// copy over an existing file fails with mingw, which takes any two files of a drive for the same).
static bool copier_par_dessus(const fs::path& source, const fs::path& destination) {
    // The temporary sits in the destination's folder, so the final step is a rename within one
    // volume and a failed copy leaves the installed EA as it was.
    fs::path temporaire = destination;
    temporaire += ".kavor.tmp";
    std::error_code ec;
    // Clears what an interrupted run may have left: copy_file without an overwrite option fails
    // when its target exists.
    fs::remove(temporaire, ec);
    if (!fs::copy_file(source, temporaire, ec) || ec) return false;
    if (!plateforme::remplacer_fichier(temporaire, destination)) {
        fs::remove(temporaire, ec);
        return false;
    }
    return true;
}

std::expected<void, ErreurInstallation> erreur_creation_dossier_trading(std::error_code creation,
                                                                       const fs::path& racine) {
    // create_directories sets no error for a folder that already exists, so only a real failure
    // goes past this line.
    if (!creation) return {};
    return std::unexpected(ErreurInstallation{
        fmt::format("Impossible de créer le dossier KavorTrading dans {}", bridge::texte_chemin(racine)), creation});
}

std::expected<InstallResult, ErreurInstallation> installer_pont_mt5(const fs::path& pont,
                                                                   std::optional<StrategyKind> kind) {
    return installer_pont_mt5(pont, kind, bridge::base_donnees_partagee());
}

std::expected<InstallResult, ErreurInstallation> installer_pont_mt5(const fs::path& pont,
                                                                   std::optional<StrategyKind> kind,
                                                                   const std::optional<fs::path>& base) {
    auto echec = [](std::string message) { return std::unexpected(ErreurInstallation{std::move(message), {}}); };
    // Looked up before the base is checked, so a user lacking both gets the compilation hint
    // first.
    const std::vector<fs::path> fichiers = trouver_fichiers_ex5(pont, kind);
    if (fichiers.empty())
        return echec(fmt::format("Aucun fichier .ex5 trouvé dans {}. {}", bridge::texte_chemin(pont),
                                 indice_compilation(kind)));
    if (!base) return echec("Dossier AppData introuvable");
    const fs::path terminaux = dossier_terminaux(*base);
    if (!existe(terminaux))
        return echec(fmt::format("MetaTrader 5 non installé ou introuvable dans : {}", bridge::texte_chemin(terminaux)));

    const fs::path racine = bridge::racine_echange(*base);
    if (!existe(racine)) {
        std::error_code ec;
        fs::create_directories(racine, ec);
        if (auto cree = erreur_creation_dossier_trading(ec, racine); !cree) return std::unexpected(cree.error());
        journal()->info("📁 Dossier KavorTrading créé dans : {}", bridge::texte_chemin(racine));
    }
    if (kind) {
        const fs::path dossier_type = racine / bridge::dossier_type(*kind);
        std::error_code ec;
        // Failing to create this folder does not stop the installation; the log line appears only
        // when the folder is new.
        if (!existe(dossier_type) && fs::create_directory(dossier_type, ec) && !ec)
            journal()->info("📁 Dossier stratégie créé : {}", bridge::texte_chemin(dossier_type));
    }

    // Doubles as the success flag: set once a copy succeeds, so one file copied out of three still
    // counts as an installation.
    std::optional<fs::path> cible;
    std::vector<std::string> installes;
    parcourir_terminaux(terminaux, [&](const fs::path& experts) {
        const fs::path advisors = experts / "Advisors";
        std::error_code ec;
        // The error is not tested here: without the folder each copy below fails and `cible` stays
        // empty.
        fs::create_directories(advisors, ec);
        for (const fs::path& fichier : fichiers) {
            const std::optional<std::string> nom = nom_unicode(fichier);
            if (!nom) continue;
            const fs::path destination = advisors / fichier.filename();
            if (!copier_par_dessus(fichier, destination)) continue;
            journal()->info("✅ EA copié : {} → {}", *nom, bridge::texte_chemin(destination));
            // Two source folders may hold the same file name; the later copy replaces the earlier
            // one and the name is reported once.
            if (std::find(installes.begin(), installes.end(), *nom) == installes.end()) installes.push_back(*nom);
            cible = advisors;
        }
        return true;  // only the first terminal receives the files
    });
    // Covers both a machine where no terminal has MQL5/Experts and a first terminal where no copy
    // succeeded; later terminals are not tried.
    if (!cible) return echec("Impossible de copier les fichiers vers le répertoire MT5.");

    InstallResult resultat;
    resultat.installed_files = fmt::format("{}", fmt::join(installes, ", "));
    resultat.target_path = bridge::texte_chemin(*cible);
    resultat.message = fmt::format("Pont MT5 [{}] ({}) installé avec succès dans {}", resultat.installed_files,
                                   nom_affichage_ea(kind), resultat.target_path);
    return resultat;
}

std::optional<fs::path> trouver_ea_installe(std::optional<StrategyKind> kind) {
    return trouver_ea_installe(kind, bridge::base_donnees_partagee());
}

std::optional<fs::path> trouver_ea_installe(std::optional<StrategyKind> kind, const std::optional<fs::path>& base) {
    if (!base) return std::nullopt;
    std::optional<fs::path> trouve;
    parcourir_terminaux(dossier_terminaux(*base), [&](const fs::path& experts) {
        // Scans all of Experts, not just Advisors, so an EA placed by hand in another sub-folder
        // is found too.
        for (const fs::path& fichier : scanner_ex5_recursif(experts)) {
            const std::optional<std::string> nom = nom_unicode(fichier);
            if (!nom) continue;
            const bool convient =
                kind ? nom_ea_correspond(*kind, *nom) : contient(commun::texte::minuscules(*nom), "kavor");
            if (convient) {
                trouve = fichier;
                return true;
            }
        }
        // Nothing suitable in this terminal, so the walk goes on to the next one, unlike the
        // installer's.
        return false;
    });
    return trouve;
}

}  // namespace verificateur_de_ea
