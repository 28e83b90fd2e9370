#include "strategies/smc_blitz_scalper/bridge/lecteur_de_blitz/lecteur.hpp"

#include <filesystem>

#include "commun/journal/journal.hpp"
#include "commun/texte/forme_debug.hpp"

namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz {
namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::bridge::lecteur_de_blitz::lecteur");
    return *j;
}

void relayer_erreur_blitz(const plateforme::ErreurSurveillance& erreur) {
    journal().error("❌ [BLITZ WATCHER] Erreur : {}", forme_debug_erreur(erreur));
}

}  // namespace

std::string forme_debug_erreur(const plateforme::ErreurSurveillance& erreur) {
    std::string chemins = "[";
    for (std::size_t i = 0; i < erreur.chemins.size(); ++i) {
        if (i > 0) chemins += ", ";
        chemins += ::commun::texte::forme_debug_chemin(erreur.chemins[i]);
    }
    chemins += "]";
    return ::commun::texte::FormeEnregistrement("ErreurSurveillance")
        .champ("message", ::commun::texte::forme_debug(erreur.message))
        .champ("chemins", chemins)
        .texte();
}

std::expected<strategies::commun::Radar, std::string> activer_radar_blitz(std::string_view dossier) {
    auto radar = strategies::commun::activer_radar(std::filesystem::path(std::string(dossier)), relayer_erreur_blitz);
    if (radar) journal().info("🎧 [BLITZ BRIDGE] Radar activé : Écoute HFT du dossier MT5 → {}", dossier);
    return radar;
}

}  // namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz
