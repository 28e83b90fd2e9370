#pragma once
// The live voice sessions as the pipe side sees them: the host's Gemini key pool, and the opening of
// a session through the voice session handle.

#include "cerveau_vocal/gestionnaire_cles.hpp"
#include "cerveau_vocal/session_vocale.hpp"
#include "liaison_page_connexion/serveur_pipe.hpp"

namespace hote {

class ServiceVocalLive final : public liaison_page_connexion::ServiceVocal {
public:
    // `contexte`: what every session runs on (its executor at least); the rest takes the process's
    // defaults when the session opens.
    ServiceVocalLive(cerveau_vocal::GestionnaireCles cles, cerveau_vocal::ContexteSessionVocale contexte)
        : cles_(std::move(cles)), contexte_(std::move(contexte)) {}

    std::size_t nombre_cles() const override { return cles_.nombre_cles(); }

    std::expected<std::unique_ptr<liaison_page_connexion::SessionVocale>, std::string> ouvrir_session_vocale(
        commun::execution::Emetteur<cerveau_vocal::EvenementVocal> evenements, bool autoriser_controle_pc) override;

private:
    cerveau_vocal::GestionnaireCles cles_;
    cerveau_vocal::ContexteSessionVocale contexte_;
};

}  // namespace hote
