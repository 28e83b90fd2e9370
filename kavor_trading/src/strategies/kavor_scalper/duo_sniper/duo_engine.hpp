#pragma once
// Duo sniper: what to do with the first position of a duo basket (at most two positions).

#include <string>
#include <utility>
#include <variant>

namespace strategies::kavor_scalper::duo_sniper::duo_engine {

struct DuoState {
    double crash_threshold = 1.2;  // account currency
};

struct DuoDecision {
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

    std::variant<Hold, Reinforce, StructuralCut, CrashCut> valeur;

    DuoDecision(Hold v) : valeur(v) {}
    DuoDecision(Reinforce v) : valeur(v) {}
    DuoDecision(StructuralCut v) : valeur(std::move(v)) {}
    DuoDecision(CrashCut v) : valeur(std::move(v)) {}

    template <class T>
    bool est() const {
        return std::holds_alternative<T>(valeur);
    }
    template <class T>
    const T* si() const {
        return std::get_if<T>(&valeur);
    }
    bool operator==(const DuoDecision&) const = default;
};

DuoDecision evaluate_duo(const DuoState& duo, double profit, bool rsi_extreme, bool spacing_ok,
                         bool rejection_confirmed, bool structure_broken);

}  // namespace strategies::kavor_scalper::duo_sniper::duo_engine
