/*
 * Starts the watch on the EA's folder through the shared radar helper, supplying the blitz error
 * logger and confirming the start in the journal.
 */
#include "strategies/smc_blitz_scalper/bridge/lecteur_de_blitz/lecteur.hpp"

#include <filesystem>

#include "commun/journal/journal.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"

namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz {
namespace {

// The logger is looked up on the first call and kept in a function-local static, whose
// initialisation is thread-safe.
spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::bridge::lecteur_de_blitz::lecteur");
    return *j;
}

// Passed as the radar's error callback; it only logs, so an error reported here changes no
// strategy state.
void relayer_erreur_blitz(const plateforme::ErreurSurveillance& erreur) {
    journal().error("❌ [BLITZ WATCHER] Erreur : {}", strategies::commun::forme_debug_erreur_surveillance(erreur));
}

}  // namespace

std::expected<strategies::commun::Radar, std::string> activer_radar_blitz(std::string_view dossier,
                                                                          strategies::commun::NomsSuivis noms,
                                                                          std::optional<boost::asio::any_io_executor> executeur) {
    auto radar = strategies::commun::activer_radar(::commun::fichiers::chemin_utf8(dossier), relayer_erreur_blitz,
                                                   std::move(noms), std::move(executeur));
    // A failed start is not logged here: the error text goes back in the returned value for the
    // caller to handle.
    if (radar) journal().info("🎧 [BLITZ BRIDGE] Radar activé : Écoute HFT du dossier MT5 → {}", dossier);
    return radar;
}

}  // namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz
