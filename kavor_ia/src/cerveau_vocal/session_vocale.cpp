/*
 * Opens a live voice session and gives the caller a handle on it. Opening starts the audio output,
 * then two coroutines: the session task, fed by the microphone channel, and a relay that turns
 * playback levels into interface events. Handle and session task share the audio engine and an
 * activity flag. Microphone commands are queued without waiting and refused when the channel is
 * full; destroying or replacing the handle clears the flag, silences the engine and closes the
 * channel, in that order.
 */
#include "cerveau_vocal/session_vocale.hpp"

#include <fmt/format.h>

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace cerveau_vocal {

namespace net = boost::asio;
using commun::execution::creer_canal;
using commun::execution::Emetteur;
using commun::execution::Recepteur;

// Everything that can fail comes before the first co_spawn, so an error leaves no task running.
// Each return first releases this function's own event sender; after a success only the copies
// given to the two tasks remain from here.
std::expected<SessionVocaleLive, std::string> ouvrir_session_vocale(const GestionnaireCles& cles,
                                                                    Emetteur<EvenementVocal> evenements,
                                                                    bool autoriser_controle_pc,
                                                                    const ContexteSessionVocale& contexte) {
    std::optional<std::string> cle = cles.cle_actuelle();
    if (!cle) {
        evenements.liberer();
        return std::unexpected(std::string("Aucune clé API Gemini configurée dans backend_ia/.env"));
    }
    // Tested before the channels and the strand, which are built on it.
    if (!contexte.executeur) {
        evenements.liberer();
        return std::unexpected(std::string("Aucun exécuteur fourni pour la session vocale."));
    }
    ContexteSessionVocale ctx = contexte_complet(contexte);

    auto [vers_micro, micro] = creer_canal<CommandeVocale>(ctx.executeur, capacite_canal_micro);
    auto [vers_niveaux, niveaux] = creer_canal<float>(ctx.executeur, capacite_canal_niveaux);
    // The render callback holds the level channel's only sender: the channel closes with the engine.
    auto moteur = demarrer_sortie_audio([offre = std::move(vers_niveaux)](float niveau) { offre.essayer_envoyer(niveau); },
                                        *ctx.audio, *ctx.horloge, *ctx.console);
    if (!moteur) {
        evenements.liberer();
        return std::unexpected(std::move(moteur.error()));
    }
    // Shared by the handle and the session task, so the engine lives until both have let go of it.
    auto partage = std::make_shared<MoteurAudio>(std::move(*moteur));
    auto actif = std::make_shared<std::atomic<bool>>(true);

    EntreesSessionLive entrees{
        .cle = std::move(*cle),
        .cles = cles,
        .micro = std::move(micro),
        .evenements = evenements,
        .moteur = partage,
        .actif = actif,
        .controle_pc_autorise = autoriser_controle_pc,
    };
    // The session task's connection, its reader and its microphone relay share one strand.
    net::co_spawn(net::make_strand(ctx.executeur), executer_session_live(std::move(entrees), ctx), net::detached);
    // Ends when the level channel closes, which happens once the last share of the engine is gone.
    net::co_spawn(ctx.executeur, relayer_niveau_audio(std::move(niveaux), evenements), net::detached);
    evenements.liberer();
    return SessionVocaleLive(std::move(vers_micro), std::move(partage), std::move(actif), *ctx.console);
}

SessionVocaleLive::SessionVocaleLive(Emetteur<CommandeVocale> canal_micro, std::shared_ptr<MoteurAudio> moteur,
                                     std::shared_ptr<std::atomic<bool>> actif, console::Console& console)
    : canal_micro_(std::move(canal_micro)), moteur_(std::move(moteur)), actif_(std::move(actif)), console_(&console) {}

// Ends the session held so far before taking the other one. Without the self-assignment test,
// liberer would destroy the very session being kept. The source is left with a null flag, so its
// destructor does nothing.
SessionVocaleLive& SessionVocaleLive::operator=(SessionVocaleLive&& autre) noexcept {
    if (this != &autre) {
        liberer();
        canal_micro_ = std::move(autre.canal_micro_);
        moteur_ = std::move(autre.moteur_);
        actif_ = std::move(autre.actif_);
        console_ = autre.console_;
        micro_sature_ = autre.micro_sature_;
    }
    return *this;
}

SessionVocaleLive::~SessionVocaleLive() { liberer(); }

// Leaves the channel and the engine in place, so it may be called again, and liberer can still
// follow. The engine pointer needs no test of its own: it is moved and reset together with the
// flag.
void SessionVocaleLive::arreter_session() {
    if (!actif_) return;
    actif_->exchange(false);
    moteur_->silencer();
}

void SessionVocaleLive::liberer() {
    if (!actif_) return;  // moved from
    arreter_session();
    // The flag is already cleared: the task, woken by the closed channel, stops instead of reconnecting.
    canal_micro_.liberer();
    moteur_.reset();
    actif_.reset();
}

// Taking the session by value is what ends it: the parameter's destructor runs liberer. The caller
// has to move its handle in.
void liberer_session_vocale(SessionVocaleLive session) { (void)session; }

// Never waits. A refusal is sorted into closed or full only after the attempt failed, and a full
// channel is reported on the console once per episode: three refusals in a row print one warning,
// and a success re-arms it.
std::expected<void, std::string> SessionVocaleLive::deposer(CommandeVocale commande, const char* saturee,
                                                            const char* fermee) {
    if (canal_micro_.essayer_envoyer(std::move(commande))) {
        micro_sature_ = false;
        return {};
    }
    if (canal_micro_.ferme()) return std::unexpected(std::string(fermee));
    if (!std::exchange(micro_sature_, true)) {
        console_->erreur(fmt::format("⚠️ [Micro Utilisateur] Canal micro saturé ({} commandes en attente) : audio ignoré "
                                     "jusqu'à ce que la session le reprenne.",
                                     capacite_canal_micro));
    }
    return std::unexpected(std::string(saturee));
}

std::expected<void, std::string> SessionVocaleLive::envoyer_audio_micro(std::string audio_base64) {
    return deposer(commande::Audio{std::move(audio_base64)}, "Canal micro saturé : audio ignoré.",
                   "Erreur canal audio sortant: channel closed");
}

// Uses the same channel as the audio, so it is queued behind the sound already sent, and is
// dropped like it when the channel is full.
std::expected<void, std::string> SessionVocaleLive::signaler_fin_tour() {
    return deposer(commande::FinTour{}, "Canal micro saturé : fin de tour ignorée.",
                   "Erreur canal fin tour: channel closed");
}

// Waits for each event to be sent, so a slow receiver holds back this loop and not the render
// callback, which only tries to send. The loop tests for a missing value, so a level of 0.0 does
// not end it.
net::awaitable<void> relayer_niveau_audio(Recepteur<float> niveaux, Emetteur<EvenementVocal> evenements) {
    while (std::optional<float> niveau = co_await niveaux.recevoir()) {
        EvenementVocal evenement = evenement::NiveauAudioKavor{*niveau};
        co_await evenements.envoyer(std::move(evenement));
    }
}

}  // namespace cerveau_vocal
