#pragma once
// What the pipe side needs of the live voice sessions: the number of Gemini keys, opening a session,
// and the handle of one running session. The live implementation wraps the key pool and
// `ouvrir_session_vocale`; tests inject a fake.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cerveau_vocal/evenement_vocal.hpp"
#include "commun/execution/canal.hpp"

namespace liaison_page_connexion {

// The handle of one running voice session. Its operations run in the pipe client's task, under the
// client's session slot lock, and never wait: a session stuck on the service must not keep the slot,
// or the client's stop and disconnection would wait for it. Destroying the handle releases the
// session (`liberer_session_vocale`): the stop steps again, then the microphone channel closes, which
// ends the session task.
class SessionVocale {
public:
    virtual ~SessionVocale() = default;

    // Passes one microphone chunk unchanged; dropped with an error text while the microphone channel
    // is full, and the error text once the session task has ended ("Erreur canal audio sortant:
    // channel closed").
    virtual std::expected<void, std::string> envoyer_audio_micro(std::string audio_base64) = 0;
    // The end of the user's turn, the same way ("Erreur canal fin tour: channel closed").
    virtual std::expected<void, std::string> signaler_fin_tour() = 0;
    // Clears the running flag and silences the speaker; does not wait for the session task. Harmless
    // when repeated.
    virtual void arreter_session() = 0;
};

class ServiceVocal {
public:
    virtual ~ServiceVocal() = default;

    // Number of Gemini keys configured (0: every session start is refused).
    virtual std::size_t nombre_cles() const = 0;

    // Opens a session whose events go to `evenements` (moved in; released on failure too) and starts
    // its tasks; completes without waiting. The error text is passed on to the interface.
    virtual std::expected<std::unique_ptr<SessionVocale>, std::string> ouvrir_session_vocale(
        commun::execution::Emetteur<cerveau_vocal::EvenementVocal> evenements, bool autoriser_controle_pc) = 0;
};

}  // namespace liaison_page_connexion
