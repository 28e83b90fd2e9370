/*
 * Starts the shared folder watcher for the scalper and ties its errors to this module's journal.
 * Activation failures go back to the caller as text, while errors met later, once the watcher
 * runs, have no caller to return to and end in the journal.
 */
#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"

#include <filesystem>

#include "commun/journal/journal.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"

namespace strategies::kavor_scalper::bridge::lecteur_de_scalper {
namespace {

auto journal() {
    return ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::bridge::lecteur_de_scalper::lecteur");
}

}  // namespace

void relayer_evenement_scalper(const plateforme::ErreurSurveillance& erreur) {
    journal()->error("❌ [SCALPER WATCHER] Erreur : {}", strategies::commun::forme_debug_erreur_surveillance(erreur));
}

std::expected<strategies::commun::Radar, std::string> activer_radar_scalper(std::string_view dossier,
                                                                            strategies::commun::NomsSuivis noms,
                                                                            std::optional<boost::asio::any_io_executor> executeur) {
    // The error handler is a plain function with no captured state, so the watcher can keep
    // calling it after this function has returned.
    auto radar = strategies::commun::activer_radar(::commun::fichiers::chemin_utf8(dossier),
                                                   &relayer_evenement_scalper, std::move(noms),
                                                   std::move(executeur));
    // Leaves before the INFO line, so that line in the journal means the watcher did start.
    if (!radar) return std::unexpected(std::move(radar.error()));
    journal()->info("🎧 [SCALPER BRIDGE] Radar activé : Écoute HFT du dossier MT5 → {}", dossier);
    return radar;
}

}  // namespace strategies::kavor_scalper::bridge::lecteur_de_scalper
