/*
 * Ticks come from a stored deadline: `prochain` sleeps only while it is ahead, then `passer`
 * advances it from its own value, so wake-up delays do not add up.
 */
#include "commun/execution/intervalle.hpp"

#include <stdexcept>

namespace commun::execution {

Intervalle::Intervalle(Minuterie& minuterie, std::chrono::nanoseconds periode, Retard retard)
    : minuterie_(minuterie), periode_(periode), retard_(retard), echeance_(minuterie.maintenant()) {
    if (periode <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("la période d'un intervalle doit être positive");
}

boost::asio::awaitable<void> Intervalle::prochain() {
    if (minuterie_.maintenant() < echeance_) co_await minuterie_.attendre_jusqua(echeance_);
    passer();
}

void Intervalle::passer() {
    const auto maintenant = minuterie_.maintenant();
    const auto tic = echeance_;
    echeance_ += periode_;
    // With a tick due at 0, a period of 10 and the clock at 25, 25 / 10 + 1 = 3 periods give 30.
    if (retard_ == Retard::sauter && echeance_ <= maintenant) {
        // The first deadline on the original grid that is still ahead.
        echeance_ = tic + ((maintenant - tic) / periode_ + 1) * periode_;
    }
}

}  // namespace commun::execution
