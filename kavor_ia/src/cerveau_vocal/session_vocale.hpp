#pragma once
// The handle of one running voice session, kept in a pipe client's session slot, and the level
// relay. Opening a session creates its microphone and level channels and its speaker engine and
// starts two tasks: the session task and the level relay, which hold the event channel's only
// senders. So the event channel closes once both have ended: the session task when it stops, the
// relay once the speaker engine (shared by the handle and the task) is gone.

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cerveau_vocal/client_websocket.hpp"
#include "cerveau_vocal/evenement_vocal.hpp"
#include "cerveau_vocal/gestionnaire_cles.hpp"
#include "cerveau_vocal/moteur_audio.hpp"
#include "commun/execution/canal.hpp"

namespace cerveau_vocal {

class SessionVocaleLive;

// Fails with "Aucune clé API Gemini configurée dans backend_ia/.env" when the pool is empty, with
// the speaker's error text, or when the context has no executor; nothing is left running then and
// `evenements` has been released. Never waits.
std::expected<SessionVocaleLive, std::string> ouvrir_session_vocale(
    const GestionnaireCles& cles, commun::execution::Emetteur<EvenementVocal> evenements,
    bool autoriser_controle_pc, const ContexteSessionVocale& contexte);

class SessionVocaleLive {
public:
    SessionVocaleLive(SessionVocaleLive&&) noexcept = default;
    SessionVocaleLive& operator=(SessionVocaleLive&& autre) noexcept;
    SessionVocaleLive(const SessionVocaleLive&) = delete;
    SessionVocaleLive& operator=(const SessionVocaleLive&) = delete;
    ~SessionVocaleLive();  // the release: see liberer_session_vocale

    // One microphone chunk, unchanged. Never waits: the pipe client calls it under its session slot's
    // lock, and a session task stuck on the service must not hold back the interface's stop. While
    // 100 commands are pending the chunk is dropped ("Canal micro saturé : audio ignoré."), with one
    // console line per run of drops. Once the session task has ended: "Erreur canal audio sortant:
    // channel closed".
    std::expected<void, std::string> envoyer_audio_micro(std::string audio_base64);
    // The end of the user's turn, the same way ("Canal micro saturé : fin de tour ignorée.", "Erreur
    // canal fin tour: channel closed").
    std::expected<void, std::string> signaler_fin_tour();

    // Clears the running flag, disables and pauses the speaker (a pause failure is ignored) and
    // empties its queue. Does not wait for the task, which sees the flag within one second. Harmless
    // when repeated; nothing restarts a stopped session.
    void arreter_session();

private:
    friend std::expected<SessionVocaleLive, std::string> ouvrir_session_vocale(
        const GestionnaireCles&, commun::execution::Emetteur<EvenementVocal>, bool, const ContexteSessionVocale&);
    SessionVocaleLive(commun::execution::Emetteur<CommandeVocale> canal_micro, std::shared_ptr<MoteurAudio> moteur,
                      std::shared_ptr<std::atomic<bool>> actif, console::Console& console);
    void liberer();
    std::expected<void, std::string> deposer(CommandeVocale commande, const char* saturee, const char* fermee);

    commun::execution::Emetteur<CommandeVocale> canal_micro_;
    std::shared_ptr<MoteurAudio> moteur_;
    std::shared_ptr<std::atomic<bool>> actif_;
    console::Console* console_;
    bool micro_sature_ = false;  // the last command was dropped
};

// Stops the session, then releases the handle's parts: the microphone channel closes (the session
// task wakes at once, sends a close frame and ends); the engine lives on until the task lets it go.
void liberer_session_vocale(SessionVocaleLive session);

// The level relay: every level from the speaker engine becomes one `NiveauAudioKavor`, in order
// (dropped when the event channel is closed). Ends when the level channel closes.
boost::asio::awaitable<void> relayer_niveau_audio(commun::execution::Recepteur<float> niveaux,
                                                  commun::execution::Emetteur<EvenementVocal> evenements);

}  // namespace cerveau_vocal
