/*
 * Keeps the running result of a trading session and decides whether it goes on. Recording a trade
 * updates the totals, logs them and passes on to the evaluation, which tests the gain target
 * before the loss limit and locks the session when one is reached.
 */
#include "gestion_objectif_session/objectif_session.hpp"

#include <algorithm>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace gestion_objectif_session {

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::gestion_objectif_session::objectif_session");
    return *j;
}

}  // namespace

StatutObjectif enregistrer_trade_session(ObjectifSession& o, double profit) {
    o.pnl_realise += profit;
    o.nb_trades += 1;
    // A profit that is not a number counts as a loss.
    if (profit >= 0.0) {
        o.nb_gagnants += 1;
    } else {
        o.nb_perdants += 1;
    }
    // Three winners out of four trades give 75.0.
    const double taux = o.nb_trades > 0
                            ? static_cast<double>(o.nb_gagnants) / static_cast<double>(o.nb_trades) * 100.0
                            : 0.0;
    journal().info("📊 [SESSION GUARDIAN] Trade enregistré: {:+.2f}$ | Total Session: {:+.2f}$ / {:.2f}$ ({} trades | WinRate: {:.1f}%)",
                   profit, o.pnl_realise, o.objectif_gain, o.nb_trades, taux);
    return evaluer_objectif_session(o);
}

StatutObjectif evaluer_objectif_session(ObjectifSession& o) {
    using strategies::commun::seuils::Mesure;
    namespace seuils = strategies::commun::seuils;
    // Logged when the session locks, not again at every evaluation while it stays locked.
    const bool deja = o.session_verrouillee;
    // A target of zero or less disables this test; otherwise a session without any gain would meet
    // a zero target at once.
    if (o.objectif_gain > 0.0 && seuils::atteint(Mesure::montant, o.pnl_realise, o.objectif_gain)) {
        o.session_verrouillee = true;
        if (!deja) journal().info("🏆 [SESSION OBJECTIF ATTEINT] Félicitations ! Gain réalisé ({:.2f}$) >= Objectif ({:.2f}$). Verrouillage de la session.",
                       o.pnl_realise, o.objectif_gain);
        return ObjectifAtteint{o.pnl_realise, o.objectif_gain};
    }
    // `perte_max` is a positive amount, so it is negated: a limit of 50 is compared with a result
    // of -50.
    if (o.perte_max > 0.0 && seuils::au_plus(Mesure::montant, o.pnl_realise, -o.perte_max)) {
        o.session_verrouillee = true;
        if (!deja) journal().warn("🛑 [SESSION PERTE MAX ATTEINTE] Arrêt d'urgence : Perte ({:.2f}$) <= Limite (-{:.2f}$). Verrouillage de la session.",
                       o.pnl_realise, o.perte_max);
        return PerteMaxAtteinte{o.pnl_realise, o.perte_max};
    }
    double progression = 0.0;
    if (o.objectif_gain > 0.0) {
        // With a target of 120, a result of 30 gives 25, and a result of -10 is raised to 0. The
        // guard above avoids dividing by zero.
        progression = std::clamp(o.pnl_realise / o.objectif_gain * 100.0, 0.0, 100.0);
    }
    return EnCours{o.pnl_realise, o.objectif_gain, progression};
}

}  // namespace gestion_objectif_session
