#include "etat_moteur/engine_state.hpp"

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
