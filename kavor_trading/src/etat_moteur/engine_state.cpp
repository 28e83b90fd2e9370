#include "etat_moteur/engine_state.hpp"

#include <algorithm>
#include <thread>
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

bool Execution::en_cours_bloquant() const {
    for (;;) {
        if (auto acces = etat->essayer_lire()) return execution_active(**acces, generation);
        std::this_thread::yield();
    }
}

boost::asio::awaitable<void> Execution::terminer() const {
    auto acces = co_await etat->ecrire();
    if (acces->generation == generation) acces->engine_running = false;
}

}  // namespace etat_moteur

namespace etat_moteur {

boost::asio::awaitable<void> Execution::noter_dossier(std::filesystem::path dossier) const {
    auto acces = co_await etat->ecrire();
    if (acces->generation != generation) co_return;
    if (acces->generation_dossiers != generation) {
        acces->dossiers_run.clear();
        acces->generation_dossiers = generation;
    }
    auto& dossiers = acces->dossiers_run;
    if (std::find(dossiers.begin(), dossiers.end(), dossier) == dossiers.end()) dossiers.push_back(std::move(dossier));
}

}  // namespace etat_moteur
