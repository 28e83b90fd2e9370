#pragma once
// For the strategies' engine tests: the loop's orders in flight, fed as the loops feed theirs (what the
// slot holds at each reading, by an `EaModele` or not; every status new).

#include <cstddef>
#include <cstdint>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/commun/suivi_ordres.hpp"

namespace essai_en_vol {

class EnVolModele {
public:
    // A status showing `vues`: the positions the engine must count.
    std::int64_t lire(const banc_essai::EaModele& ea, std::int64_t vues, commun::temps::InstantMonotone t) {
        return lire(vues, t, !ea.slot_libre());
    }
    // The same without a model: the EA takes every command before the next reading.
    std::int64_t lire(std::int64_t vues, commun::temps::InstantMonotone t, bool dans_le_slot = false) {
        const auto suivi = entrees_.suivre(vues, {dans_le_slot, true}, t);
        abandons_ += suivi.abandonnees.size();
        return suivi.comptees;
    }
    // The engine's order given to the EA: `positions` opened, or a close.
    void ordre(bool fermeture, std::int64_t vues, std::int64_t positions, commun::temps::InstantMonotone t) {
        if (fermeture) entrees_.oublier();
        else if (positions > 0) entrees_.noter(vues, positions, "ouverture", t);
    }
    std::size_t abandons() const { return abandons_; }

private:
    strategies::commun::EntreesEnAttente entrees_;
    std::size_t abandons_ = 0;
};

}  // namespace essai_en_vol
