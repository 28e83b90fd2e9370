/*
 * Gathers the played sequences into one flat list, in call order and under a mutex, so a test can
 * read it while another thread plays.
 */
#include "plateforme/doubles/injection_touches_fictive.hpp"

namespace plateforme {

std::expected<void, std::string> InjectionTouchesFictive::jouer(std::span<const ActionTouche> sequence) {
    std::lock_guard garde(verrou_);
    // Checked before recording: a refused sequence leaves no trace in the list.
    if (erreur_) return std::unexpected(*erreur_);
    actions_.insert(actions_.end(), sequence.begin(), sequence.end());
    return {};
}

void InjectionTouchesFictive::echouer_avec(std::optional<std::string> erreur) {
    std::lock_guard garde(verrou_);
    erreur_ = std::move(erreur);
}

std::vector<ActionTouche> InjectionTouchesFictive::actions() const {
    std::lock_guard garde(verrou_);
    return actions_;
}

}  // namespace plateforme
