#include "strategies/kavor_step/core/step_engine.hpp"

#include <algorithm>
#include <cmath>

#include "commun/journal/journal.hpp"

namespace strategies::kavor_step::core {

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::strategies::kavor_step::core");
    return *j;
}

}  // namespace

std::pair<double, double> range_30m(const std::vector<PointPrix>& historique, const ScalperStatus& status) {
    double haut = status.m1_high_30.value_or(0.0);
    double bas = status.m1_low_30.value_or(0.0);
    for (const auto& point : historique) {
        haut = haut == 0.0 ? point.bid : std::max(point.bid, haut);
        bas = bas == 0.0 ? point.bid : std::min(point.bid, bas);
    }
    return {haut, bas};
}

double clamp_buffer(double x, double lo) { return std::min(std::max(x, lo), 2.5); }

StepEngine::StepEngine(KavorStepConfig c, const commun::temps::Horloge& horloge)
    : config(std::move(c)),
      signal_state(StepSignalState::nouveau(config.step_distance_points)),
      objective(gestion_objectif_session::ObjectifSession::nouvelle(config.session_profit_target,
                                                                    std::abs(config.daily_loss_limit))),
      horloge_(&horloge) {
    price_history.reserve(1800);
    journal().info("🚀 [KAVOR STEP CORE] Initialisation avec Magic={}", config.magic_number);
}

void StepEngine::start() {
    active = true;
    journal().info("[KAVOR STEP] Moteur démarré. En attente du premier prix d'ancrage...");
}

void StepEngine::stop() {
    active = false;
    journal().info("[KAVOR STEP] Moteur arrêté.");
}

void StepEngine::recharger(KavorStepConfig nouvelle) {
    signal_state.min_anchor_distance = nouvelle.step_distance_points;
    config = std::move(nouvelle);
}

std::optional<StepOrder> StepEngine::on_tick(ScalperStatus) {
    renvoi = false;
    (void)horloge_;
    return std::nullopt;
}

}  // namespace strategies::kavor_step::core
