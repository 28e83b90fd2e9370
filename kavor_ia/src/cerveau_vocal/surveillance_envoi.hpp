#pragma once
// The watch on one write to the live service. A service that stops reading (a stalled network) leaves
// a write pending with no error: the socket buffers fill and nothing moves. Only a deadline of ours
// ends it. The watch looks at the write's progress (bytes the network has taken) once per interval:
// a write that has not moved for `sans_progres`, or one that `abandonner` gives up on, is ended by
// `couper`, which must make the write complete soon (it drops the connection).

#include <chrono>
#include <cstdint>
#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "commun/execution/minuterie.hpp"

namespace cerveau_vocal {

struct ReglagesSurveillanceEnvoi {
    commun::execution::Minuterie* minuterie = nullptr;  // none: writes are not watched
    std::chrono::milliseconds sans_progres{5'000};
    std::chrono::milliseconds intervalle{1'000};
    std::function<bool()> abandonner;  // asked at each interval; true ends the write
};

enum class Coupure { aucune, sans_progres, abandon };

struct IssueEnvoi {
    boost::system::error_code erreur;  // the write's own outcome
    Coupure coupure = Coupure::aucune;  // why the watch ended it, if it did
};

// Starts `ecriture` as a task of the caller's executor and waits for its end, watching it meanwhile.
// `progres` (a count that grows while the write moves), `couper` and `abandonner` run on the caller's
// executor. `reglages.minuterie` is required.
boost::asio::awaitable<IssueEnvoi> surveiller_envoi(boost::asio::awaitable<boost::system::error_code> ecriture,
                                                   std::function<std::uint64_t()> progres, std::function<void()> couper,
                                                   ReglagesSurveillanceEnvoi reglages);

}  // namespace cerveau_vocal
