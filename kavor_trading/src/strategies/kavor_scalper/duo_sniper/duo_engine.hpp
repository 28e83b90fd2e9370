/*
 * Defines the threshold, the four outcomes and the function linking them. A decision holds exactly
 * one outcome, and only the two cuts carry a reason text for the caller.
 */
#pragma once
// Duo sniper: what to do with the first position of a duo basket (at most two positions).

#include <string>
#include <utility>
#include <variant>

#include "strategies/commun/variante.hpp"

namespace strategies::kavor_scalper::duo_sniper::duo_engine {

struct DuoState {
    // Compared by magnitude with the loss; it counts only while the RSI is extreme.
    double crash_threshold = 1.2;  // account currency
};

namespace decisions_duo {
struct Hold {
    bool operator==(const Hold&) const = default;
};
struct Reinforce {
    bool operator==(const Reinforce&) const = default;
};
struct StructuralCut {
    std::string reason;
    bool operator==(const StructuralCut&) const = default;
};
struct CrashCut {
    std::string reason;
    bool operator==(const CrashCut&) const = default;
};
}  // namespace decisions_duo

// The outcome types are declared outside and aliased here, so callers can write DuoDecision::Hold
// while the base can still name them as its alternatives.
struct DuoDecision : strategies::commun::Variante<decisions_duo::Hold, decisions_duo::Reinforce,
                                                  decisions_duo::StructuralCut, decisions_duo::CrashCut> {
    using Hold = decisions_duo::Hold;
    using Reinforce = decisions_duo::Reinforce;
    using StructuralCut = decisions_duo::StructuralCut;
    using CrashCut = decisions_duo::CrashCut;
    using Variante::Variante;
    // Compares reason texts too, so two cuts of the same kind differ when their amounts do.
    bool operator==(const DuoDecision&) const = default;
};

DuoDecision evaluate_duo(const DuoState& duo, double profit, bool rsi_extreme, bool spacing_ok,
                         bool rejection_confirmed, bool structure_broken);

}  // namespace strategies::kavor_scalper::duo_sniper::duo_engine
