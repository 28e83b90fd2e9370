/*
 * Turns texts into enums by comparing them with fixed words; an unknown text falls back to a
 * default, so callers have no parse failure to handle.
 */
#include "strategies/kavor_step/core/step_modes.hpp"

#include <string>

#include "commun/texte/unicode.hpp"

namespace strategies::kavor_step::core {

// Case matters here, unlike in `lire_modes`: "up" gives `plate`.
Tendance lire_tendance(std::string_view texte) {
    if (texte == "UP") return Tendance::hausse;
    if (texte == "DOWN") return Tendance::baisse;
    return Tendance::plate;
}

ModesStep lire_modes(const KavorStepConfig& config) {
    using ::commun::texte::majuscules;
    ModesStep modes;
    if (majuscules(config.duo_approach) == "TENDANCE") modes.approche = ApprocheDuo::tendance;
    if (majuscules(config.duo_exit_mode) == "CONSERVATEUR") modes.sortie = SortieDuo::conservatrice;
    // Uppercased once because two words are tested; matching neither leaves `dynamique`.
    const std::string garde = majuscules(config.anti_peak_mode);
    if (garde == "STRICT") modes.garde = GardeExtremes::stricte;
    else if (garde == "DESACTIVE") modes.garde = GardeExtremes::desactivee;
    return modes;
}

}  // namespace strategies::kavor_step::core
