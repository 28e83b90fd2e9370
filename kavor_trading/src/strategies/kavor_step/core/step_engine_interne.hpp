#pragma once
// What one tick computes once and hands down the decision chain (engine files only).

#include <cstdint>
#include <string_view>

#include <spdlog/logger.h>

#include "strategies/kavor_step/core/step_engine.hpp"
#include "strategies/kavor_step/core/step_modes.hpp"

namespace strategies::kavor_step::core {

using ::strategies::kavor_scalper::risk::session_risk_manager::RiskVerdict;

struct StepEngine::Contexte {
    const ScalperStatus& status;
    std::int64_t comptees = 0;  // positions shown and on their way
    std::int64_t now = 0;
    std::uint64_t req_id = 0;
    StepSignal signal;
    Tendance m1 = Tendance::plate;
    Tendance h1 = Tendance::plate;
    std::string_view texte_m1;  // the EA's own text ("FLAT" when absent), for the log lines
    bool entree_interdite = false;  // the breaker's verdict was SpreadTooHigh
    double haut = 0.0;              // 30-minute range
    double bas = 0.0;
    double pos = 0.5;
};

spdlog::logger& journal_core();

// Positions of one order: at most 5 per cluster, 1 without clusters.
std::uint64_t taille_rafale(const KavorStepConfig& config);

}  // namespace strategies::kavor_step::core
