#pragma once
// Session objective of the step and scalper engines: the running result of one trading session and
// whether it has reached its gain target or its loss limit.

#include <cstdint>
#include <variant>

namespace gestion_objectif_session {

struct ObjectifSession {
    double objectif_gain = 0.0;  // 0 or less: no target
    double perte_max = 0.0;      // positive amount; 0 or less: no limit
    double pnl_realise = 0.0;
    std::uint64_t nb_trades = 0;
    std::uint64_t nb_gagnants = 0;
    std::uint64_t nb_perdants = 0;
    bool session_verrouillee = false;  // set once the target or the limit is reached, never cleared

    static ObjectifSession nouvelle(double objectif_gain, double perte_max) {
        ObjectifSession o;
        o.objectif_gain = objectif_gain;
        o.perte_max = perte_max;
        return o;
    }
};

struct EnCours {
    double pnl_realise;
    double objectif_gain;
    double progression_pct;  // 0 to 100
};
struct ObjectifAtteint {
    double pnl_realise;
    double objectif_gain;
};
struct PerteMaxAtteinte {
    double pnl_realise;
    double perte_max;
};

using StatutObjectif = std::variant<EnCours, ObjectifAtteint, PerteMaxAtteinte>;

// Adds one closed trade (negative profit for a loss), logs it, then evaluates.
StatutObjectif enregistrer_trade_session(ObjectifSession& objectif, double profit);

// Target first, then limit, else progress. Repeats its result (and its log line) as long as the
// condition holds.
StatutObjectif evaluer_objectif_session(ObjectifSession& objectif);

}  // namespace gestion_objectif_session
