/*
 * Waits for whichever comes first, a periodic tick or a folder notice. Each wait first takes what
 * is already due, without suspending, and otherwise sleeps until a notice, the closing of the
 * channel or the tick's deadline.
 */
#include "strategies/commun/attente.hpp"

#include <utility>

namespace strategies::commun {

// The timer is kept by reference and must outlive this object; the receiver is moved in and owned.
AttenteBoucle::AttenteBoucle(::commun::execution::Minuterie& minuterie,
                             ::commun::execution::Recepteur<plateforme::EvenementDossier> notices,
                             std::uint64_t graine, std::chrono::nanoseconds periode)
    : minuterie_(minuterie),
      intervalle_(minuterie, periode, ::commun::execution::Retard::sauter),
      notices_(std::move(notices)),
      alea_(graine) {}

bool AttenteBoucle::tick_pret() const { return minuterie_.maintenant() >= intervalle_.echeance(); }

IssueAttente AttenteBoucle::prendre_tick() {
    // Moves the deadline past the missed ticks.
    intervalle_.passer();
    return IssueAttente{IssueAttente::Type::tick, std::nullopt};
}

boost::asio::awaitable<IssueAttente> AttenteBoucle::attendre() {
    using Type = IssueAttente::Type;
    const bool tick_d_abord = (alea_() & 1u) == 0;
    auto essayer_notice = [this]() -> std::optional<IssueAttente> {
        // Receiving is tried before the end is tested, so a notice still queued is delivered
        // before the closing is reported.
        if (auto notice = notices_.essayer_recevoir()) return IssueAttente{Type::notice, std::move(notice)};
        if (notices_.termine()) return IssueAttente{Type::canal_ferme, std::nullopt};
        return std::nullopt;
    };
    for (int branche = 0; branche < 2; ++branche) {
        // With the tick first, round 0 looks at the tick and round 1 at the notices; otherwise
        // round 0 looks at the notices and round 1 at the tick.
        if ((branche == 0) == tick_d_abord) {
            if (tick_pret()) co_return prendre_tick();
        } else if (auto issue = essayer_notice()) {
            co_return std::move(*issue);
        }
    }
    // A deadline that comes with a notice stays due: the next call sees it.
    auto reception = co_await notices_.recevoir_jusqua(minuterie_, intervalle_.echeance());
    if (reception.message) co_return IssueAttente{Type::notice, std::move(reception.message)};
    if (reception.ferme) co_return IssueAttente{Type::canal_ferme, std::nullopt};
    // Neither a message nor a closed channel means the deadline was reached.
    co_return prendre_tick();
}

boost::asio::awaitable<IssueAttente> attendre_tick_ou_evenement(AttenteBoucle& attente) { return attente.attendre(); }

}  // namespace strategies::commun
