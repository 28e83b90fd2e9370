#pragma once
// The EA's candle trends and the step record's mode texts, read once into what the decisions test.
// The texts themselves stay in the status and the record: the log lines print them as written.

#include <string_view>

#include "config/kavor_step_config.hpp"

namespace strategies::kavor_step::core {

enum class Tendance { hausse, baisse, plate };

// "UP" and "DOWN" exactly as the EA writes them; any other text is neither.
Tendance lire_tendance(std::string_view texte);

// `duo_approach`: "TENDANCE" in any case rescues in the basket's direction; any other text hedges.
enum class ApprocheDuo { hedging, tendance };
// `duo_exit_mode`: "CONSERVATEUR" in any case closes a hedged pair as one group; any other text
// cashes each leg on its own.
enum class SortieDuo { agressive, conservatrice };
// `anti_peak_mode`: "STRICT" or "DESACTIVE" in any case; any other text is the dynamic guard.
enum class GardeExtremes { dynamique, stricte, desactivee };

struct ModesStep {
    ApprocheDuo approche = ApprocheDuo::hedging;
    SortieDuo sortie = SortieDuo::agressive;
    GardeExtremes garde = GardeExtremes::dynamique;
    bool operator==(const ModesStep&) const = default;
};

ModesStep lire_modes(const KavorStepConfig& config);

}  // namespace strategies::kavor_step::core
