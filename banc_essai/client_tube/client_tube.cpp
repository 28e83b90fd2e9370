/*
 * Wraps Boost.Asio coroutines on a local pipe into blocking calls. Each client has an io_context
 * run by one background thread, where a detached read loop cuts the incoming bytes into lines and
 * queues them under a mutex; callers take lines from that queue with a timeout. Writes and the
 * close are spawned on the same context and waited for through futures. The flooding function
 * stands apart: it has no background thread and runs its own context from the calling thread.
 */
#include "banc_essai/client_tube/client_tube.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "plateforme/tube_local.hpp"

namespace banc_essai {

struct ClientTube::Impl {
    boost::asio::io_context contexte;
    // Keeps `run()` from returning while no coroutine is pending, as before the first connection
    // attempt and between two attempts.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail{contexte.get_executor()};
    std::thread fil;
    std::shared_ptr<plateforme::ConnexionTube> connexion;

    // Guards `lignes` and `fin`, which the read loop fills and callers wait on through `change`.
    std::mutex verrou;
    std::condition_variable change;
    std::deque<std::string> lignes;
    std::string partiel;
    bool fin = false;

    boost::asio::awaitable<void> lire() {
        std::array<char, 8192> tampon;
        for (;;) {
            auto lu = co_await connexion->lire(tampon);
            // Taken after the `co_await` and released at the end of each pass, so the lock is not
            // held while the coroutine is suspended.
            std::lock_guard garde(verrou);
            // An error and a read of 0 bytes both end the stream. Text left in `partiel` without
            // its line feed is not queued.
            if (!lu || *lu == 0) {
                fin = true;
                change.notify_all();
                co_return;
            }
            // Lines may span reads: "ab\ncd" followed by "e\n" gives "ab", then "cde".
            for (std::size_t i = 0; i < *lu; ++i) {
                if (tampon[i] == '\n') {
                    lignes.push_back(std::move(partiel));
                    partiel.clear();
                } else {
                    partiel += tampon[i];
                }
            }
            change.notify_all();
        }
    }
};

ClientTube::ClientTube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Tries at least once, even with a zero `delai`: the deadline is looked at only after a failed
// attempt, and does not cut short one in progress.
std::unique_ptr<ClientTube> ClientTube::connecter(std::string_view nom_tube, std::chrono::milliseconds delai) {
    auto impl = std::make_unique<Impl>();
    impl->fil = std::thread([c = &impl->contexte] { c->run(); });
    const auto limite = std::chrono::steady_clock::now() + delai;
    std::string derniere_erreur;
    for (;;) {
        auto resultat = boost::asio::co_spawn(impl->contexte,
                                              plateforme::connecter_tube(impl->contexte.get_executor(), nom_tube),
                                              boost::asio::use_future)
                            .get();
        if (resultat) {
            impl->connexion = std::move(*resultat);
            break;
        }
        derniere_erreur = resultat.error();
        if (std::chrono::steady_clock::now() >= limite) {
            // The thread has to be joined before the throw, since destroying a joinable
            // `std::thread` terminates the program.
            impl->travail.reset();
            impl->contexte.stop();
            impl->fil.join();
            throw std::runtime_error("connexion au tube impossible : " + derniere_erreur);
        }
        // The server may not listen yet: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The read loop uses this raw pointer after ownership moves to the client. The Impl keeps its
    // address, and the destructor joins the thread before freeing it.
    auto* brut = impl.get();
    boost::asio::co_spawn(impl->contexte, brut->lire(), boost::asio::detached);
    return std::unique_ptr<ClientTube>(new ClientTube(std::move(impl)));
}

ClientTube::~ClientTube() {
    fermer();
    impl_->travail.reset();
    impl_->contexte.stop();
    if (impl_->fil.joinable()) impl_->fil.join();
}

void ClientTube::envoyer(std::string_view octets) {
    auto connexion = impl_->connexion;
    if (!connexion) throw std::runtime_error("connexion fermée");
    auto ecrit = boost::asio::co_spawn(impl_->contexte, connexion->ecrire(std::string(octets)), boost::asio::use_future)
                     .get();
    if (!ecrit) throw std::runtime_error("écriture impossible : " + ecrit.error());
}

// Lines queued before the server closed are still handed out; none comes back only once the queue
// is empty.
std::optional<std::string> ClientTube::lire_ligne(std::chrono::milliseconds delai) {
    std::unique_lock garde(impl_->verrou);
    impl_->change.wait_for(garde, delai, [&] { return !impl_->lignes.empty() || impl_->fin; });
    if (impl_->lignes.empty()) return std::nullopt;
    auto ligne = std::move(impl_->lignes.front());
    impl_->lignes.pop_front();
    return ligne;
}

// Takes the next queued line as the reply, without matching it to the request, so a client serves
// one request at a time.
std::optional<std::string> ClientTube::requete(std::string_view ligne, std::chrono::milliseconds delai) {
    std::string texte(ligne);
    texte += '\n';
    envoyer(texte);
    return lire_ligne(delai);
}

std::size_t ClientTube::saturer_puis_fermer(std::string_view nom_tube, std::string_view ligne,
                                            std::chrono::milliseconds calme) {
    // A connection of its own, with no reader: the replies stay unread.
    boost::asio::io_context contexte;
    std::shared_ptr<plateforme::ConnexionTube> connexion;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connexion) {
        auto connecte = boost::asio::co_spawn(contexte, plateforme::connecter_tube(contexte.get_executor(), nom_tube),
                                              boost::asio::use_future);
        // No thread runs this context, so the calling thread does. `restart()` clears the stopped
        // state left by the previous run, and `run()` returns once the attempt is over, so the
        // future is ready.
        contexte.restart();
        contexte.run();
        auto resultat = connecte.get();
        if (resultat) {
            connexion = std::move(*resultat);
        } else if (std::chrono::steady_clock::now() >= limite) {
            throw std::runtime_error("connexion au tube impossible : " + resultat.error());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string bloc;
    std::size_t lignes_par_bloc = 0;
    // Whole lines only, up to 64 KiB or just past it: a line of 99 bytes plus its line feed gives
    // 656 lines, 65600 bytes.
    while (bloc.size() < 64 * 1024) {
        bloc.append(ligne);
        bloc += '\n';
        ++lignes_par_bloc;
    }
    std::size_t envoyees = 0;
    for (;;) {
        auto ecrit = boost::asio::co_spawn(contexte, connexion->ecrire(bloc), boost::asio::use_future);
        contexte.restart();
        // Returns early when the write completes, as the context is then out of work; the full
        // `calme` passes only for a write that is stuck.
        contexte.run_for(calme);
        if (ecrit.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // Stuck: both buffers are full. Closing ends the pending write.
            connexion->fermer();
            contexte.restart();
            contexte.run();
            (void)ecrit.get();
            break;
        }
        if (!ecrit.get()) break;
        // Counts blocks written in full; a stuck or failed block adds nothing, even if part of it
        // went out.
        envoyees += lignes_par_bloc;
    }
    connexion->fermer();
    return envoyees;
}

// Closes on the context's thread, where the read loop also runs, and waits until that is done.
void ClientTube::fermer() {
    if (auto connexion = impl_->connexion) {
        boost::asio::co_spawn(
            impl_->contexte,
            [connexion]() -> boost::asio::awaitable<void> {
                connexion->fermer();
                co_return;
            },
            boost::asio::use_future)
            .get();
    }
}

}  // namespace banc_essai
