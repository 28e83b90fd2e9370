#pragma once
// The engine's one shared state: start and running flags, the run generation, the selection and lot
// size of the run (inside the gold-sniper configuration copy), and the values the running strategy
// publishes for the interface. Shared behind a fair asynchronous read/write lock.
//
// Lock rules: every access takes the lock, reads or writes a few fields and releases it at once,
// never across another wait, a file operation or another lock. One exception, in one order: an order
// writer on the blocking pool keeps a read guard across its command file's lock and write (see
// strategies/commun/ecriture_run.hpp); the state is never waited for under a path lock.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/verrou_rw.hpp"
#include "commun/temps/horloge.hpp"
#include "config/config.hpp"

namespace etat_moteur {

enum class ConnectionState { connected, degraded, disconnected, reconnecting };

// "connected", "degraded", "disconnected", "reconnecting".
std::string_view texte_connexion(ConnectionState etat);

// Each smart-grid chart's connection state in the current run, with the number of charts in each
// state, so that the worst state is known without walking every chart at every status.
class ConnexionsGraphiques {
public:
    // Records `etat` for chart `cle` of run `generation`; the entries of another run go first.
    void publier(const std::string& cle, std::uint64_t generation, ConnectionState etat);
    // Removes the chart's entry when it belongs to run `generation`; true when it did.
    bool retirer(const std::string& cle, std::uint64_t generation);
    // The worst state of the charts held (disconnected, reconnecting, degraded, connected), none without one.
    std::optional<ConnectionState> pire() const;
    bool empty() const { return etats_.empty(); }
    bool contient(std::string_view cle) const { return etats_.find(cle) != etats_.end(); }

private:
    std::uint64_t generation_ = 0;
    std::map<std::string, ConnectionState, std::less<>> etats_;  // all of run `generation_`
    std::array<std::size_t, 4> nombres_{};                        // by severity
};

struct EngineState {
    std::optional<double> last_rsi;
    std::optional<double> last_ema50;
    std::string symbol = "MT5 (Détection...)";
    std::string last_signal = "En attente de démarrage";
    double basket_profit = 0.0;
    double avg_entry = 0.0;
    std::uint64_t candles_loaded = 0;
    std::uint64_t uptime_secs = 0;
    std::uint64_t last_outage_secs = 0;
    ConnectionState connection_state = ConnectionState::disconnected;
    // Smart grid: each chart's own state, by chart folder; `connection_state` shows the worst of the
    // current run's charts, so one silent chart beside a live one does not make it flap.
    ConnexionsGraphiques connexions_graphiques;
    // Tickets of the basket; shown as its length ("basket_count"). STOP empties it.
    std::vector<std::uint64_t> basket;
    // Working copy of the gold-sniper record: `active_strategy` is the selected strategy, `lot_size`
    // the lot size of the next or current run.
    GoldSniperConfig config;
    std::optional<commun::temps::InstantMonotone> started_at;
    // The start flag: set by START, cleared by STOP and by a run that ends by itself.
    bool engine_running = false;
    // The running flag: set by START, cleared by STOP; never written by a strategy.
    bool running = false;
    // Number of open positions of the running strategy (not shown by STATUS_REPLY).
    std::int64_t open_positions = 0;
    // Incremented by a START that finds the engine stopped: a run belongs to the generation it started
    // under and ends when the generation changes, so STOP followed at once by START still ends the old
    // run, while a START on a started engine leaves the run alone.
    std::uint64_t generation = 0;
    // The EA folders the run of `generation_dossiers` works in (a starter's folder, the smart grid's
    // chart folders): STOP must reach each of them with its CLOSE_ALL, or say that it did not.
    std::vector<std::filesystem::path> dossiers_run;
    std::uint64_t generation_dossiers = 0;
};

// The folders of the run that holds the start flag now; empty when no run holds it.
std::vector<std::filesystem::path> dossiers_run_actif(const EngineState& etat);

EngineState creer_etat_moteur(GoldSniperConfig config);

using EtatMoteur = commun::execution::Protege<EngineState>;
using EtatPartage = std::shared_ptr<EtatMoteur>;

EtatPartage partager_etat(EngineState etat);

// One strategy run as the router starts it: the state and the generation of the START it serves.
struct Execution {
    EtatPartage etat;
    std::uint64_t generation = 0;

    // True while the run's START still holds: the start flag is on and no later START came.
    boost::asio::awaitable<bool> en_cours() const;
    // Same test without waiting at all: none when the lock is not free for a reader now.
    std::optional<bool> en_cours_sans_attendre() const;
    // Ends the run from inside: clears the start flag when it still belongs to this run.
    boost::asio::awaitable<void> terminer() const;
    // Notes the EA folder the run works in (once it is found), while the run is still the current one.
    boost::asio::awaitable<void> noter_dossier(std::filesystem::path dossier) const;
};

// Pure form of `Execution::en_cours`.
bool execution_active(const EngineState& etat, std::uint64_t generation);

}  // namespace etat_moteur
