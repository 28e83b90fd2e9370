#pragma once
// The step starter's thought line: what the engine sees, recomputed for display only from the
// engine's state and the current status at the moment it is written (it decides nothing).

#include <cstdint>
#include <string>

#include "bridge/enregistrements_scalper.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

// The eleven values of the line, in its order; the texts are whole ("M1: UP | H1: DOWN").
struct PenseeStep {
    double prix = 0.0;
    double distance_ancre = 0.0;
    std::string tendance;
    std::string m1_h1;
    std::string etat_30m;
    std::string pause;
    std::string duo;
    std::int32_t positions = 0;
    double pnl = 0.0;
    double resultat_session = 0.0;
    double objectif_session = 0.0;
};

PenseeStep composer_pensee(const core::StepEngine& moteur, const ::bridge::scalper::ScalperStatus& status,
                           std::int64_t maintenant_ms);

// "🧠 [PENSÉE STEP] Prix: … | Session: …$ / …$", the log line of `pensee`.
std::string ligne_pensee(const PenseeStep& pensee);

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
