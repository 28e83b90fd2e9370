/*
 * Sends reply lines to one client and passes its voice events through the same writer, so both
 * producers take turns on one lock and share one closed flag.
 */
#include "liaison_page_connexion/ecrivain_tube.hpp"

namespace liaison_page_connexion {

EcrivainTube::EcrivainTube(std::shared_ptr<plateforme::ConnexionTube> connexion) : connexion_(std::move(connexion)) {}

boost::asio::awaitable<bool> EcrivainTube::ecrire_reponse(const ReponseInterface& reponse) {
    // Serialised before the lock is taken, so the lock covers only the flag test and the write.
    const std::string ligne = ligne_reponse(reponse);
    auto garde = co_await verrou_.verrouiller();
    if (ferme_) co_return false;
    auto ecrit = co_await connexion_->ecrire(ligne);
    if (!ecrit) {
        ferme_ = true;
        connexion_->fermer();
        co_return false;
    }
    co_return true;
}

boost::asio::awaitable<void> relayer_evenements_vocaux(
    commun::execution::Recepteur<cerveau_vocal::EvenementVocal> evenements, std::shared_ptr<EcrivainTube> ecrivain) {
    while (auto evenement = co_await evenements.recevoir()) {
        (void)co_await ecrivain->ecrire_reponse(reponse_evenement(*evenement));
    }
}

}  // namespace liaison_page_connexion
