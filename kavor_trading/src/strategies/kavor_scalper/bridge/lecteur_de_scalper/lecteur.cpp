#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"

#include <filesystem>

#include "commun/journal/journal.hpp"
#include "commun/texte/forme_debug.hpp"

namespace strategies::kavor_scalper::bridge::lecteur_de_scalper {
namespace {

auto journal() {
    return ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::bridge::lecteur_de_scalper::lecteur");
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

void relayer_evenement_scalper(const plateforme::ErreurSurveillance& erreur) {
    journal()->error("❌ [SCALPER WATCHER] Erreur : {}", forme_debug_erreur(erreur));
}

std::expected<strategies::commun::Radar, std::string> activer_radar_scalper(std::string_view dossier) {
    auto radar = strategies::commun::activer_radar(std::filesystem::path(std::string(dossier)),
                                                   &relayer_evenement_scalper);
    if (!radar) return std::unexpected(std::move(radar.error()));
    journal()->info("🎧 [SCALPER BRIDGE] Radar activé : Écoute HFT du dossier MT5 → {}", dossier);
    return radar;
}

}  // namespace strategies::kavor_scalper::bridge::lecteur_de_scalper
