/*
 * Adapts the voice session module to the interfaces the pipe side knows. Opening a session passes
 * the stored key pool and context on, then wraps the resulting handle in a heap object owned by
 * the caller. Later calls on that object are forwarded unchanged, errors included.
 */
#include "hote/service_vocal_live.hpp"

namespace hote {

namespace {

// The session handle behind the pipe side's interface; destroying it releases the session.
class SessionVocaleAdaptee final : public liaison_page_connexion::SessionVocale {
public:
    explicit SessionVocaleAdaptee(cerveau_vocal::SessionVocaleLive session) : session_(std::move(session)) {}

    std::expected<void, std::string> envoyer_audio_micro(std::string audio_base64) override {
        return session_.envoyer_audio_micro(std::move(audio_base64));
    }
    std::expected<void, std::string> signaler_fin_tour() override {
        return session_.signaler_fin_tour();
    }
    void arreter_session() override { session_.arreter_session(); }

private:
    cerveau_vocal::SessionVocaleLive session_;
};

}  // namespace

// The event emitter is moved into the new session, while the keys and context are passed without a
// move so that the service can open further sessions. On failure no adapter is created and the
// reason is passed on.
std::expected<std::unique_ptr<liaison_page_connexion::SessionVocale>, std::string> ServiceVocalLive::ouvrir_session_vocale(
    commun::execution::Emetteur<cerveau_vocal::EvenementVocal> evenements, bool autoriser_controle_pc) {
    auto session = cerveau_vocal::ouvrir_session_vocale(cles_, std::move(evenements), autoriser_controle_pc, contexte_);
    if (!session) return std::unexpected(std::move(session.error()));
    return std::make_unique<SessionVocaleAdaptee>(std::move(*session));
}

}  // namespace hote
