// Round trip of one request over kavor_ia's local pipe: VERIFICATION_SESSION without a remembered
// session (line cut, request read, vault looked up, reply written), from the client's write to the
// end of its reply line. Baseline measured in the same run: a malformed line, which takes the same
// road minus the dispatcher (read error, "ERREUR" reply). Median and p99 latency (µs) and requests
// per second are printed for both; the ratio is what carries the claim.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "cerveau_vocal/gestionnaire_cles.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/runtime.hpp"
#include "hote/service_vocal_live.hpp"
#include "liaison_page_connexion/serveur_pipe.hpp"

namespace {

using namespace liaison_page_connexion;

// Server and client live in one process and share one runtime, so a trip crosses the pipe but no
// process boundary. The constructor returns only once the client is connected, so `aller_retour`
// can use `connexion_` without testing it.
class Banc {
public:
    Banc() {
        dossier_.appliquer_environnement();
        auto runtime = commun::execution::Runtime::creer(0, 4);
        if (!runtime) throw std::runtime_error(runtime.error());
        runtime_ = std::move(*runtime);
        auto client = authentification::ClientHttp::creer(runtime_->pool());
        if (!client) throw std::runtime_error(client.error());

        auto configuration = std::make_shared<config::ConfigurationEnv>();
        // A loopback address, so a call to this backend would stay on the machine.
        configuration->url_supabase = "http://127.0.0.1:9";
        auto etat = std::make_shared<EtatPartage>();
        etat->backend = authentification::BackendAuth{configuration, std::move(*client)};
        cerveau_vocal::ContexteSessionVocale contexte_vocal;
        contexte_vocal.executeur = runtime_->executeur();
        etat->service_vocal =
            std::make_shared<hote::ServiceVocalLive>(cerveau_vocal::GestionnaireCles({}), std::move(contexte_vocal));
        etat->limiteur = std::make_shared<authentification::LimiteurTentatives>();
        etat->coffre = std::make_shared<coffre_session::CoffreSession>(
            dossier_.roaming() / ".kavor_session.vault", "banc", [] { return std::string("HWID-BANC"); }, console_);
        etat->pool = &runtime_->pool();
        etat->console = &console_;
        OptionsServeurPipe options;
        options.nom_tube = "kavoria_ia_banc";
        // The server starts detached: nothing here waits for it to open its pipe, hence the
        // connection attempts that follow.
        boost::asio::co_spawn(runtime_->contexte(), demarrer_serveur_pipe(etat, options), boost::asio::detached);

        // At most 500 attempts with 10 ms between them, so about 5 s of pauses before giving up.
        // The loop ends as soon as `connexion_` is set.
        for (int essai = 0; essai < 500 && !connexion_; ++essai) {
            auto c = runtime_->bloquer_sur(plateforme::connecter_tube(runtime_->executeur(), "kavoria_ia_banc"));
            if (c) {
                connexion_ = std::move(*c);
            } else {
                runtime_->bloquer_sur(commun::execution::minuterie_systeme().attendre(std::chrono::milliseconds(10)));
            }
        }
        if (!connexion_) throw std::runtime_error("le tube du banc ne répond pas");
    }

    // Sends one line and waits for one reply line.
    void aller_retour(const std::string& ligne) { runtime_->bloquer_sur(echanger(ligne)); }

private:
    // The reply's content is dropped; only its end matters. Each read overwrites `tampon_` from
    // its start, so a reply longer than 8192 bytes simply takes several turns. The end is a
    // newline as the last byte of a read, which holds because one request is in flight at a time:
    // no second reply can follow in the same chunk.
    boost::asio::awaitable<void> echanger(const std::string& ligne) {
        if (!co_await connexion_->ecrire(ligne)) throw std::runtime_error("écriture refusée");
        for (;;) {
            auto lu = co_await connexion_->lire(tampon_);
            // Zero bytes means the pipe is closed. Without this test, `*lu - 1` would index before
            // the buffer.
            if (!lu || *lu == 0) throw std::runtime_error("le serveur a fermé le tube");
            if (tampon_[*lu - 1] == '\n') co_return;
        }
    }

    // The order of these members matters, as they are destroyed from last to first: the connection
    // goes before the runtime it was opened on, and the runtime before the console and the folder.
    // The server's state keeps raw pointers to `console_` and to the runtime's pool.
    banc_essai::DossierTemporaire dossier_;
    console::ConsoleMemoire console_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    std::shared_ptr<plateforme::ConnexionTube> connexion_;
    std::array<char, 8192> tampon_{};
};

// Built on the first call and kept until the process ends, so both benchmarks talk to the same
// server over the same connection.
Banc& banc() {
    static Banc b;
    return b;
}

void mesurer(benchmark::State& etat, const char* nom, const std::string& ligne) {
    // Fetched before the loop, so that building the bench and connecting are in no sample.
    Banc& b = banc();
    std::vector<double> durees;
    // More than the 20,000 iterations registered below, so the vector does not grow during the
    // loop.
    durees.reserve(100'000);
    for (auto _ : etat) {
        const auto debut = std::chrono::steady_clock::now();
        b.aller_retour(ligne);
        durees.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
    }
    std::sort(durees.begin(), durees.end());
    // Reads a quantile from the sorted samples: with 20,000 of them, q = 0.5 gives index 10,000.
    // The `min` keeps q = 1 on the last element.
    const auto rang = [&](double q) { return durees[std::min(durees.size() - 1, static_cast<std::size_t>(q * durees.size()))]; };
    double total = 0;
    for (double d : durees) total += d;
    etat.counters["mediane_us"] = rang(0.5);
    etat.counters["p99_us"] = rang(0.99);
    // `total` is in microseconds, hence the 1e6: 20,000 trips adding up to 2,000,000 µs give
    // 10,000 requests per second. Only time spent inside trips counts.
    etat.counters["requetes_par_s"] = durees.empty() ? 0.0 : 1e6 * static_cast<double>(durees.size()) / total;
    std::printf("%s : médiane %.1f µs, p99 %.1f µs, %.0f requêtes/s (%zu allers-retours)\n", nom,
                rang(0.5), rang(0.99), etat.counters["requetes_par_s"].value, durees.size());
}

void BM_verification_session_sans_session(benchmark::State& etat) {
    mesurer(etat, "VERIFICATION_SESSION sans session", "{\"type\":\"VERIFICATION_SESSION\"}\n");
}

void BM_reference_ligne_invalide(benchmark::State& etat) { mesurer(etat, "référence : ligne invalide", "{\n"); }

}  // namespace

// The fixed count gives both sides the same number of samples, and leaves about 200 of them beyond
// the p99.
BENCHMARK(BM_reference_ligne_invalide)->Iterations(20'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_verification_session_sans_session)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
