#pragma once
// Where the engine and the Expert Advisors meet: the exchange root in the MetaTrader 5 shared data
// folder, one kind folder per strategy, one instance folder per running EA. Discovery never fails
// loudly: whatever is missing or unreadable is passed over, and callers see an empty result.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "type_strategie/strategy_kind.hpp"
#include "commun/temps/horloge.hpp"

namespace bridge {

using type_strategie::StrategyKind;

// Kind folder under the exchange root: "GoldSniper", "Indice", "KavorScalper", "RIZOrodiVudered", "KavorStep".
std::string_view dossier_type(StrategyKind kind);
// Status file that marks a kind's instance folder: "Kavor_status.json", "kavorstatus.json",
// "Kavor_scalper_status.json", "smc_blitz_status.json", "Kavor_step_status.json".
std::string_view fichier_status(StrategyKind kind);

// The roaming application-data folder (known folder, else `APPDATA`), or nothing.
std::optional<std::filesystem::path> base_donnees_partagee();
// base / MetaQuotes / Terminal / Common / Files / KavorTrading.
std::filesystem::path racine_echange(const std::filesystem::path& base);

// A status file is live when rewritten less than 30 s before `maintenant` and not in the future.
bool status_vivant(std::filesystem::file_time_type modification, std::chrono::system_clock::time_point maintenant);

// Instance folders whose status file is live, kinds visited GoldSniper, Indice, KavorScalper,
// KavorStep, RIZOrodiVudered; entries in listing order.
// The current time is read for each folder once its status time is known: read once before the
// listing, it would put every status rewritten during the listing in the future, and a chart whose EA
// writes at that same point of every scan would never be listed.
// `passer`, when given, names folders the caller has no use for: they are left out without a look at
// their status (one system call per folder, every scan).
using DossierAPasser = std::function<bool(const std::filesystem::path& dossier)>;
std::vector<std::filesystem::path> lister_dossiers_ea_actifs(const DossierAPasser& passer = {});
std::vector<std::filesystem::path> lister_dossiers_ea_actifs(const std::optional<std::filesystem::path>& base,
                                                             const commun::temps::Horloge& horloge,
                                                             const DossierAPasser& passer = {});

struct StatusEaRecent {
    std::filesystem::path dossier;  // the instance folder, never the status file
    nlohmann::json status;          // the parsed status, any JSON type
};

// The instance folder whose status file is newest (no age limit; on equal times the first found
// stays) among those that read, decode leniently and parse. Without a kind: KavorScalper, KavorStep,
// GoldSniper, Indice, RIZOrodiVudered.
std::optional<StatusEaRecent> lire_status_ea_recent(std::optional<StrategyKind> kind);
std::optional<StatusEaRecent> lire_status_ea_recent(std::optional<StrategyKind> kind,
                                                    const std::optional<std::filesystem::path>& base);

// The status's "symbol" when it is a JSON string, else nothing.
std::optional<std::string> symbole_status_ea(std::optional<StatusEaRecent> trouve);

}  // namespace bridge
