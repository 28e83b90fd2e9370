/*
 * Remembers the last pause given, zero standing for no failure since the start or the last reset.
 */
#include "commun/execution/recul.hpp"

#include <algorithm>

namespace commun::execution {

// A maximum below `initial` is raised to it, or the second pause would be shorter than the first.
ReculExponentiel::ReculExponentiel(std::chrono::milliseconds initial, std::chrono::milliseconds maximum)
    : initial_(initial), maximum_(std::max(initial, maximum)) {}

std::chrono::milliseconds ReculExponentiel::suivant() {
    // With 100 ms and 500 ms: 100, 200, 400, 500, 500.
    courant_ = courant_ == std::chrono::milliseconds::zero() ? initial_ : std::min(courant_ * 2, maximum_);
    return courant_;
}

void ReculExponentiel::reinitialiser() { courant_ = std::chrono::milliseconds::zero(); }

}  // namespace commun::execution
