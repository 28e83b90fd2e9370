#pragma once
// What the run tells an engine at each tick, beside the status itself.

#include <cstdint>

namespace strategies::commun {

struct ContexteTick {
    // Positions the caps count: those shown, or those expected once every order in flight is carried
    // out when that is more. 0: the status's own count.
    std::int64_t comptees = 0;
    // False while the status's data are too old to open positions on: no basket is opened or
    // reinforced; exits and guards still run.
    bool entrees_permises = true;
    // Entries in flight that this status gave up (taken by the EA and never carried out), and whether
    // some are still in flight after it.
    std::int64_t abandonnees = 0;
    bool en_vol = false;
};

}  // namespace strategies::commun
