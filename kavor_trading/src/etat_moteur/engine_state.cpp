/*
 * Implements the run bookkeeping of the shared engine state. A run carries the generation it was
 * started under, and its methods compare that number with the state's under the lock, so a run
 * replaced by a later one can neither clear the new run's flag nor add folders to its list. Chart
 * connections are kept as a map plus a count for each severity, and both must change together.
 */
#include "etat_moteur/engine_state.hpp"

#include <algorithm>
#include <utility>

namespace etat_moteur {

std::string_view texte_connexion(ConnectionState etat) {
    switch (etat) {
        case ConnectionState::connected: return "connected";
        case ConnectionState::degraded: return "degraded";
        case ConnectionState::disconnected: return "disconnected";
        case ConnectionState::reconnecting: return "reconnecting";
    }
    return "disconnected";
}

EngineState creer_etat_moteur(GoldSniperConfig config) {
    EngineState etat;
    etat.config = std::move(config);
    return etat;
}

EtatPartage partager_etat(EngineState etat) { return std::make_shared<EtatMoteur>(std::move(etat)); }

// A folder list left by an earlier generation is treated as empty, even though it is still stored.
std::vector<std::filesystem::path> dossiers_run_actif(const EngineState& etat) {
    if (!etat.engine_running || etat.generation_dossiers != etat.generation) return {};
    return etat.dossiers_run;
}

bool execution_active(const EngineState& etat, std::uint64_t generation) {
    return etat.engine_running && etat.generation == generation;
}

boost::asio::awaitable<bool> Execution::en_cours() const {
    auto acces = co_await etat->lire();
    co_return execution_active(*acces, generation);
}

// An empty result means the lock was busy, not that the run has ended; callers must tell the two
// apart.
std::optional<bool> Execution::en_cours_sans_attendre() const {
    if (auto acces = etat->essayer_lire()) return execution_active(**acces, generation);
    return std::nullopt;
}

boost::asio::awaitable<void> Execution::terminer() const {
    auto acces = co_await etat->ecrire();
    if (acces->generation == generation) acces->engine_running = false;
}

namespace {

// These ranks index `nombres_` and must stay the inverse of `par_gravite`, or `pire` would name
// the wrong state.
std::size_t gravite(ConnectionState etat) {
    switch (etat) {
        case ConnectionState::connected: return 0;
        case ConnectionState::degraded: return 1;
        case ConnectionState::reconnecting: return 2;
        case ConnectionState::disconnected: return 3;
    }
    return 3;
}

constexpr std::array<ConnectionState, 4> par_gravite{ConnectionState::connected, ConnectionState::degraded,
                                                     ConnectionState::reconnecting, ConnectionState::disconnected};

}  // namespace

void ConnexionsGraphiques::publier(const std::string& cle, std::uint64_t generation, ConnectionState etat) {
    if (generation != generation_) {
        etats_.clear();
        nombres_ = {};
        generation_ = generation;
    }
    auto [it, nouveau] = etats_.try_emplace(cle, etat);
    if (!nouveau) {
        // The chart's former state leaves its count before being overwritten, so the counts keep
        // adding up to the size of the map.
        --nombres_[gravite(it->second)];
        it->second = etat;
    }
    ++nombres_[gravite(etat)];
}

bool ConnexionsGraphiques::retirer(const std::string& cle, std::uint64_t generation) {
    if (generation != generation_) return false;
    const auto it = etats_.find(cle);
    if (it == etats_.end()) return false;
    --nombres_[gravite(it->second)];
    etats_.erase(it);
    return true;
}

std::optional<ConnectionState> ConnexionsGraphiques::pire() const {
    // Goes from the highest severity down; testing before the decrement lets the unsigned index
    // stop after 0.
    for (std::size_t g = nombres_.size(); g-- > 0;)
        if (nombres_[g] > 0) return par_gravite[g];
    return std::nullopt;
}

}  // namespace etat_moteur

namespace etat_moteur {

boost::asio::awaitable<void> Execution::noter_dossier(std::filesystem::path dossier) const {
    auto acces = co_await etat->ecrire();
    if (acces->generation != generation) co_return;
    // The first folder noted by a new run discards those of the previous one; later calls append,
    // and a folder already listed is not added twice.
    if (acces->generation_dossiers != generation) {
        acces->dossiers_run.clear();
        acces->generation_dossiers = generation;
    }
    auto& dossiers = acces->dossiers_run;
    if (std::find(dossiers.begin(), dossiers.end(), dossier) == dossiers.end()) dossiers.push_back(std::move(dossier));
}

}  // namespace etat_moteur
