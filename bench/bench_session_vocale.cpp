// A microphone chunk handed to the live voice session until its realtime-input frame reaches the
// fake live service over loopback TLS. Baseline: the same frame sent on a bare connection of the
// same kind, so the ratio is what the session adds (handle, microphone channel, task, JSON).
//
//   build/bin/bench_session_vocale

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/faux_service_vocal/faux_service_vocal.hpp"
#include "cerveau_vocal/connexion_websocket.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "cerveau_vocal/messages_live.hpp"
#include "cerveau_vocal/pilote_pc.hpp"
#include "cerveau_vocal/session_vocale.hpp"
#include "commun/crypto/base64.hpp"
#include "commun/execution/execution.hpp"
#include "console/console.hpp"
#include "plateforme/doubles/injection_touches_fictive.hpp"
#include "plateforme/doubles/lanceur_fictif.hpp"
#include "plateforme/doubles/sortie_audio_fictive.hpp"

namespace {

using namespace std::chrono_literals;

// 100 ms of 16-bit PCM at 16 kHz, as the interface sends it.
std::string morceau_micro() {
    // 3200 bytes are 1600 two-byte samples, and 1600 / 16000 Hz gives the 0.1 s.
    commun::crypto::Octets pcm(3200);
    // The cast keeps the low byte, so i = 7 gives 259, stored as 3. The content is fixed, so both
    // benchmarks carry the same payload.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 37);
    return commun::crypto::encoder_base64(pcm);
}

// Common setup of both benchmarks. Members are destroyed in reverse order: the runtime goes first,
// then the service, the vault and the pilot, and only then the console, doubles and folder that
// these were built from. Keep that order when adding a member.
struct Banc {
    // Throws when the service or the runtime cannot start, so a constructed Banc has both pointers
    // set.
    Banc() {
        auto service = banc_essai::FauxServiceVocal::demarrer();
        if (!service) throw std::runtime_error(service.error());
        faux = std::move(*service);
        auto rt = commun::execution::Runtime::creer(2, 2);
        if (!rt) throw std::runtime_error(rt.error());
        runtime = std::move(*rt);
        coffre = std::make_shared<cerveau_vocal::CoffreMemoire>(dossier.racine() / "memoire.vault", "MATERIEL_BANC",
                                                                 "HWID-BANC", console);
        pilote = std::make_unique<cerveau_vocal::PilotePc>(lanceur, touches, console);
    }

    // Waits until the service holds `n` frames.
    void attendre_trames(std::size_t n) const {
        // `n` is a running total, not an increment: callers start from the current count and add
        // one per send. Throwing after 5 s keeps a lost frame from being recorded as a very slow
        // sample.
        const bool arrive =
            faux->attendre([n](const auto&, const auto& trames) { return trames.size() >= n; }, 5s);
        if (!arrive) throw std::runtime_error("trame non reçue par le faux service");
    }

    banc_essai::DossierTemporaire dossier;
    console::ConsoleMemoire console;
    plateforme::SystemeAudioFictif audio;
    plateforme::LanceurFictif lanceur;
    plateforme::InjectionTouchesFictive touches;
    std::unique_ptr<cerveau_vocal::PilotePc> pilote;
    std::shared_ptr<cerveau_vocal::CoffreMemoire> coffre;
    std::unique_ptr<banc_essai::FauxServiceVocal> faux;
    std::unique_ptr<commun::execution::Runtime> runtime;
};

// Takes the samples by value because it sorts them; callers move theirs in. With no sample it
// leaves the counters unset, as when the first send fails.
void imprimer(const char* nom, std::vector<double> durees_us, benchmark::State& state) {
    if (durees_us.empty()) return;
    std::sort(durees_us.begin(), durees_us.end());
    // Upper middle for an even count: 2000 samples read index 1000.
    const double mediane = durees_us[durees_us.size() / 2];
    // Integer arithmetic: 2000 samples read index 1980, leaving 19 above it. A single sample gives
    // index 0 here and for the median.
    const double p99 = durees_us[std::min(durees_us.size() - 1, durees_us.size() * 99 / 100)];
    state.counters["mediane_us"] = mediane;
    state.counters["p99_us"] = p99;
    std::printf("%s : %zu morceaux, médiane %.1f µs, p99 %.1f µs\n", nom, durees_us.size(), mediane, p99);
}

void BM_MorceauMicroJusquAuService(benchmark::State& state) {
    Banc banc;
    // The receiving end stays in this function, which reads it only after the loop, to follow the
    // end of the session.
    auto [vers_evenements, evenements] =
        commun::execution::creer_canal<cerveau_vocal::EvenementVocal>(banc.runtime->executeur(), 200);
    cerveau_vocal::ContexteSessionVocale contexte;
    contexte.executeur = banc.runtime->executeur();
    contexte.pool = &banc.runtime->pool();
    contexte.reglages.point_acces = {banc.faux->hote(), banc.faux->port(), banc.faux->autorite_pem()};
    contexte.coffre = banc.coffre;
    // These are raw pointers into `banc`, which is declared first and therefore outlives the
    // session.
    contexte.pilote = banc.pilote.get();
    contexte.audio = &banc.audio;
    contexte.console = &banc.console;
    auto ouverte = cerveau_vocal::ouvrir_session_vocale(cerveau_vocal::nouveau_gestionnaire_cles({"CLE-BANC"}),
                                                       std::move(vers_evenements), false, contexte);
    if (!ouverte) {
        state.SkipWithError(ouverte.error().c_str());
        return;
    }
    // Held in an optional so that the session can be destroyed by hand while the runtime and the
    // channel still exist.
    std::optional<cerveau_vocal::SessionVocaleLive> session(std::move(*ouverte));
    // Ready once the service has the greeting.
    banc.faux->attendre_trame([](const auto& t) { return t.contenu.starts_with(R"({"clientContent")"); });

    const std::string morceau = morceau_micro();
    std::vector<double> durees;
    // Frames sent during the opening are already counted here, so each iteration waits for exactly
    // one more.
    std::size_t attendues = banc.faux->trames().size();
    for (auto _ : state) {
        const auto debut = std::chrono::steady_clock::now();
        auto envoi = session->envoyer_audio_micro(morceau);
        if (!envoi) {
            state.SkipWithError(envoi.error().c_str());
            // SkipWithError does not leave the loop by itself. Breaking instead of returning still
            // runs the report and the shutdown below.
            break;
        }
        // Waiting before the next send keeps one chunk in flight, so the sample is a latency and
        // not a throughput.
        banc.attendre_trames(++attendues);
        const std::chrono::duration<double, std::micro> duree = std::chrono::steady_clock::now() - debut;
        // Manual time is given in seconds: 250 µs becomes 0.00025. The vector keeps microseconds
        // for the quantiles.
        state.SetIterationTime(duree.count() / 1e6);
        durees.push_back(duree.count());
    }
    imprimer("session vocale", std::move(durees), state);
    // Must precede the drain, which stops only at the first empty receive.
    session.reset();
    // Lets the session end before the runtime goes.
    while (banc.runtime->bloquer_sur(evenements.recevoir())) {
    }
}

void BM_TrameSurConnexionNue(benchmark::State& state) {
    Banc banc;
    auto tls = cerveau_vocal::ContexteTls::creer(banc.faux->autorite_pem());
    if (!tls) {
        state.SkipWithError(tls.error().c_str());
        return;
    }
    auto ouverte = banc.runtime->bloquer_sur(
        cerveau_vocal::ConnexionWebSocket::ouvrir(*tls, banc.faux->hote(), banc.faux->port(), "/ws?key=CLE-BANC"));
    if (!ouverte) {
        state.SkipWithError(ouverte.error().c_str());
        return;
    }
    std::shared_ptr<cerveau_vocal::ConnexionWebSocket> connexion = *ouverte;
    // Built once, outside the loop: encoding the message is not timed here, whereas the session is
    // handed the bare chunk on each iteration.
    const std::string trame =
        cerveau_vocal::ecrire_message_client(cerveau_vocal::message_audio_temps_reel(morceau_micro()));
    std::vector<double> durees;
    std::size_t attendues = banc.faux->trames().size();
    for (auto _ : state) {
        const auto debut = std::chrono::steady_clock::now();
        // Blocks until the send completes; the sample still ends only when the service holds the
        // frame, as in the session benchmark.
        auto envoi = banc.runtime->bloquer_sur(connexion->envoyer_texte(trame));
        if (!envoi) {
            state.SkipWithError(envoi.error().texte.c_str());
            break;
        }
        banc.attendre_trames(++attendues);
        const std::chrono::duration<double, std::micro> duree = std::chrono::steady_clock::now() - debut;
        state.SetIterationTime(duree.count() / 1e6);
        durees.push_back(duree.count());
    }
    imprimer("connexion nue (référence)", std::move(durees), state);
    // Closes while the runtime can still run the coroutine, since `banc` is destroyed last.
    banc.runtime->bloquer_sur(connexion->fermer(1s));
}

}  // namespace

// The fixed 2000 iterations give both benchmarks the same sample count, so their p99 values are
// read at the same rank.
BENCHMARK(BM_TrameSurConnexionNue)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorceauMicroJusquAuService)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
