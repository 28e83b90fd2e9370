#pragma once
// The loop wait of the strategy starters: a 100 ms interval that skips missed ticks, and the notices
// of the run's folder watcher. Each call picks at random which of the two it looks at first, so that
// neither starves the other; a due tick or a pending notice that loses is returned by a later call.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/canal.hpp"
#include "commun/execution/intervalle.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace strategies::commun {

struct IssueAttente {
    enum class Type { tick, notice, canal_ferme };
    Type type = Type::tick;
    std::optional<plateforme::EvenementDossier> notice;  // with Type::notice
};

class AttenteBoucle {
public:
    AttenteBoucle(::commun::execution::Minuterie& minuterie,
                  ::commun::execution::Recepteur<plateforme::EvenementDossier> notices, std::uint64_t graine,
                  std::chrono::nanoseconds periode = std::chrono::milliseconds(100));

    boost::asio::awaitable<IssueAttente> attendre();

private:
    bool tick_pret() const;
    IssueAttente prendre_tick();

    ::commun::execution::Minuterie& minuterie_;
    ::commun::execution::Intervalle intervalle_;
    ::commun::execution::Recepteur<plateforme::EvenementDossier> notices_;
    std::mt19937_64 alea_;
};

boost::asio::awaitable<IssueAttente> attendre_tick_ou_evenement(AttenteBoucle& attente);

}  // namespace strategies::commun
