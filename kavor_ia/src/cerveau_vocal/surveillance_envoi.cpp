/*
 * Runs one write as its own task and watches it until it ends. The task reports its result through
 * a one-slot channel, while the watch sleeps on that channel with a deadline, and at each wake-up
 * compares the progress count with the last one seen. If the write stalls, is given up on or the
 * watch itself fails, the connection is cut, and the write's end is still awaited before
 * returning.
 */
#include "cerveau_vocal/surveillance_envoi.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

#include "commun/execution/canal.hpp"

namespace cerveau_vocal {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// The write's outcome goes to the watch; if the write throws, its sender goes with its frame and the
// watch sees the channel close.
net::awaitable<void> ecrire_puis_signaler(net::awaitable<error_code> ecriture,
                                          commun::execution::Emetteur<error_code> fin) {
    const error_code ec = co_await std::move(ecriture);
    // One slot is enough: this is the only message, so the send finds room without waiting.
    fin.essayer_envoyer(ec);
}

}  // namespace

net::awaitable<IssueEnvoi> surveiller_envoi(net::awaitable<error_code> ecriture, std::function<std::uint64_t()> progres,
                                           std::function<void()> couper, ReglagesSurveillanceEnvoi reglages) {
    auto ex = co_await net::this_coro::executor;
    auto [vers_fin, fin] = commun::execution::creer_canal<error_code>(ex, 1);
    net::co_spawn(ex, ecrire_puis_signaler(std::move(ecriture), std::move(vers_fin)), net::detached);

    commun::execution::Minuterie& minuterie = *reglages.minuterie;
    IssueEnvoi issue;
    // A watch that fails (its clock gone) still cuts the write and waits for it: the write uses what the
    // caller holds.
    std::exception_ptr echec;
    try {
        std::uint64_t vu = progres();
        auto dernier_progres = minuterie.maintenant();
        auto prochain_tic = dernier_progres + reglages.intervalle;
        for (;;) {
            // The earlier of the next tick and the stall limit. With the defaults, bytes that
            // moved at 2.1 s are noticed at the 3 s tick, so the cut comes at 8 s if nothing more
            // moves.
            const auto echeance = std::min(prochain_tic, dernier_progres + reglages.sans_progres);
            auto recu = co_await fin.recevoir_jusqua(minuterie, echeance);
            if (recu.message || recu.ferme) {
                // Closed without a message means the write threw; it is reported as an aborted
                // operation.
                issue.erreur = recu.message ? *recu.message : error_code(net::error::operation_aborted);
                co_return issue;
            }
            const auto maintenant = minuterie.maintenant();
            // Progress is read before the stall is judged, so a write that moved just before its
            // limit is not cut.
            if (const std::uint64_t n = progres(); n != vu) {
                vu = n;
                dernier_progres = maintenant;
            }
            if (reglages.abandonner && reglages.abandonner()) {
                issue.coupure = Coupure::abandon;
            } else if (maintenant - dernier_progres >= reglages.sans_progres) {
                issue.coupure = Coupure::sans_progres;
            }
            if (issue.coupure != Coupure::aucune) break;
            // A tick left in the past would make every later wait return at once.
            if (maintenant >= prochain_tic) prochain_tic = maintenant + reglages.intervalle;
        }
    } catch (...) {
        // Kept for later because C++ forbids `co_await` inside a handler, and the write must still
        // be awaited.
        echec = std::current_exception();
    }
    couper();
    // No deadline here: the return depends on `couper` making the write complete.
    auto reste = co_await fin.recevoir();
    if (echec) std::rethrow_exception(echec);
    issue.erreur = reste ? *reste : error_code(net::error::operation_aborted);
    co_return issue;
}

}  // namespace cerveau_vocal
