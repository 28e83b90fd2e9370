#pragma once
// Installation of the compiled Expert Advisors (`.ex5`, shipped under `pont`, one folder per
// strategy) into a MetaTrader 5 terminal, preparation of the exchange folders, and presence checks.
// Directory walks never follow symbolic links, so a link cycle cannot hang a scan.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "type_strategie/strategy_kind.hpp"

namespace verificateur_de_ea {

using type_strategie::StrategyKind;

// Folder under `pont`: "Pont_Gold_Sniper", "Pont_Smart_Grid", "Pont_Kavor_Scalper",
// "Pont_SMC_Blitz_Scalper", "Pont_Kavor_Step".
std::string_view dossier_pont(StrategyKind kind);
// "KAVOR Gold Sniper", "KAVOR SmartGrid Pro", "KAVOR Scalper Pro", "RER Evazi Doradur", "KAVOR Step";
// "KAVOR" without a kind.
std::string_view nom_affichage_ea(std::optional<StrategyKind> kind);
// What to do when no EA file is found ("Compilez ... (F7 dans MetaEditor).").
std::string_view indice_compilation(std::optional<StrategyKind> kind);

struct InstallResult {
    std::string installed_files;  // copied names, each once, in order of first copy, joined by ", "
    std::string target_path;      // the `Advisors` folder that received them
    std::string message;          // "Pont MT5 [{}] ({}) installé avec succès dans {}"
    bool success = true;
};

// A failed installation: the text shown to the user, and the file-system error behind it, if any.
struct ErreurInstallation {
    std::string message;
    std::error_code cause;
};

// True for a file name (extension included) of that strategy: it holds "kavor" or "smc", and then
// GoldSniper "sniper"/"gold", SmartGrid "bridge"/"grid"/"smart"/"indice", KavorScalper "scalper" and
// "kavor", RizOrodiVudered "smc"/"blitz", KavorStep "step" and "kavor" (case ignored).
bool nom_ea_correspond(StrategyKind kind, std::string_view nom_fichier);

// True for a regular file whose extension (after the last dot, not a leading one) is "ex5" in any case.
bool est_fichier_ea(const std::filesystem::directory_entry& entree);

// Every EA file under `dossier`, sub-folders included (stack walk: a folder's files in listing order,
// of its sub-folders the one listed last first). Links are not followed.
std::vector<std::filesystem::path> scanner_ex5_recursif(const std::filesystem::path& dossier);

std::vector<std::filesystem::path> filtrer_ea_par_strategie(const std::vector<std::filesystem::path>& fichiers,
                                                            StrategyKind kind);

// The files to install: without a kind every EA of `pont`; with a kind the walk of its own folder
// under `pont`, else the EAs of `pont` whose name passes `nom_ea_correspond` (possibly none).
std::vector<std::filesystem::path> trouver_fichiers_ex5(const std::filesystem::path& pont,
                                                        std::optional<StrategyKind> kind);

// Copies the chosen EAs into `MQL5/Experts/Advisors` of the first terminal (in listing order) that
// has `MQL5/Experts`, after creating the exchange root and the kind folder.
std::expected<InstallResult, ErreurInstallation> installer_pont_mt5(const std::filesystem::path& pont,
                                                                   std::optional<StrategyKind> kind);
std::expected<InstallResult, ErreurInstallation> installer_pont_mt5(const std::filesystem::path& pont,
                                                                   std::optional<StrategyKind> kind,
                                                                   const std::optional<std::filesystem::path>& base);

// A failed creation of the exchange root becomes "Impossible de créer le dossier KavorTrading dans {}".
std::expected<void, ErreurInstallation> erreur_creation_dossier_trading(std::error_code creation,
                                                                       const std::filesystem::path& racine);

// Full path of the first installed EA of that strategy (any EA holding "kavor" without a kind) under
// `MQL5/Experts` of any terminal, or nothing.
std::optional<std::filesystem::path> trouver_ea_installe(std::optional<StrategyKind> kind);
std::optional<std::filesystem::path> trouver_ea_installe(std::optional<StrategyKind> kind,
                                                         const std::optional<std::filesystem::path>& base);

}  // namespace verificateur_de_ea
