#include "hote/service_vocal_live.hpp"

namespace hote {

std::expected<std::unique_ptr<liaison_page_connexion::SessionVocale>, std::string> ServiceVocalLive::ouvrir_session_vocale(
    commun::execution::Emetteur<cerveau_vocal::EvenementVocal> evenements, bool) {
    // The live session handle is not part of this build yet.
    evenements.liberer();
    return std::unexpected(std::string("le service vocal en direct n'est pas encore disponible dans cette version"));
}

}  // namespace hote
