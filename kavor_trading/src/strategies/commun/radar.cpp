#include "strategies/commun/radar.hpp"

#include <utility>

#include <boost/asio/system_executor.hpp>

#include "commun/texte/forme_debug.hpp"

namespace strategies::commun {

std::string forme_debug_erreur_surveillance(const plateforme::ErreurSurveillance& erreur) {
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

std::expected<Radar, std::string> activer_radar(const std::filesystem::path& dossier, RappelErreurRadar sur_erreur,
                                                NomsSuivis noms, std::optional<boost::asio::any_io_executor> executeur) {
    auto [emetteur, recepteur] = ::commun::execution::creer_canal<plateforme::EvenementDossier>(
        {}, ::commun::execution::capacite_illimitee);
    auto relais = [emetteur = std::move(emetteur), sur_erreur = std::move(sur_erreur)](
                      std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance> evenement) {
        // Refused once the run has dropped its receiver: nothing to do then.
        if (evenement) (void)emetteur.essayer_envoyer(std::move(*evenement));
        else if (sur_erreur) sur_erreur(evenement.error());
    };
    // The watcher drops the other entries' notices where it reads them. The channel takes notices from
    // any thread: without the run's executor, Asio's process-wide one reads them.
    auto surveillance = plateforme::SurveillanceDossier::demarrer(
        dossier, std::move(relais), executeur ? std::move(*executeur) : boost::asio::system_executor(), std::move(noms));
    if (!surveillance) return std::unexpected(std::move(surveillance.error()));
    return Radar{std::move(recepteur), std::move(*surveillance)};
}

}  // namespace strategies::commun
