/*
 * Checks the session guard that adds up realised results and compares the sum with a gain target
 * and a loss limit. Recording a trade updates the sum and the counters and returns a verdict;
 * evaluating gives the verdict for the current sum without a trade. Both work on one session
 * object that the caller owns, so the order of the calls decides the outcome.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "gestion_objectif_session/objectif_session.hpp"

namespace {

using namespace gestion_objectif_session;

TEST(ObjectifSession, TargetReachedThenRepeatedWithoutNewTradeIsSaidOnce) {
    commun::journal::CaptureJournal capture;
    auto o = ObjectifSession::nouvelle(10.0, 0.0);
    EXPECT_TRUE(std::holds_alternative<EnCours>(enregistrer_trade_session(o, 4.0)));
    // 4.0 + 7.0 = 11.0, which passes the target of 10.0. The limit of 0.0 plays no part.
    const auto statut = enregistrer_trade_session(o, 7.0);
    ASSERT_TRUE(std::holds_alternative<ObjectifAtteint>(statut));
    EXPECT_DOUBLE_EQ(std::get<ObjectifAtteint>(statut).pnl_realise, 11.0);
    EXPECT_DOUBLE_EQ(std::get<ObjectifAtteint>(statut).objectif_gain, 10.0);
    EXPECT_TRUE(o.session_verrouillee);
    EXPECT_TRUE(capture.contient(
        "🏆 [SESSION OBJECTIF ATTEINT] Félicitations ! Gain réalisé (11.00$) >= Objectif (10.00$). Verrouillage de la session."));
    // Evaluated again on every tick while it holds: the same verdict, said only once.
    capture.vider();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(std::holds_alternative<ObjectifAtteint>(evaluer_objectif_session(o)));
    EXPECT_FALSE(capture.contient("SESSION OBJECTIF ATTEINT"));
}

TEST(ObjectifSession, LimitReachedAtExactlyMinusTheLimit) {
    commun::journal::CaptureJournal capture;
    auto o = ObjectifSession::nouvelle(10.0, 5.0);
    enregistrer_trade_session(o, -3.0);
    // -3.0 - 2.0 = -5.0, exactly the limit: the comparison includes equality. The limit is given
    // and returned as a positive number, although the log shows it negative.
    const auto statut = enregistrer_trade_session(o, -2.0);
    ASSERT_TRUE(std::holds_alternative<PerteMaxAtteinte>(statut));
    EXPECT_DOUBLE_EQ(std::get<PerteMaxAtteinte>(statut).perte_max, 5.0);
    EXPECT_TRUE(capture.contient(
        " WARN kavor_trading::gestion_objectif_session::objectif_session: 🛑 [SESSION PERTE MAX ATTEINTE] Arrêt d'urgence : "
        "Perte (-5.00$) <= Limite (-5.00$). Verrouillage de la session."));
}

TEST(ObjectifSession, ProgressIsHeldBetweenZeroAndHundred) {
    struct Cas {
        double objectif, perte_max, pnl, progression;
    };
    // A target or limit of 0.0 is switched off: neither +50 nor -50 ends the session. Otherwise
    // progress is the sum over the target, 5 / 20 = 25 % and 19 / 20 = 95 %, and a loss such as -4
    // / 20 is held at 0.
    for (const auto& c : std::vector<Cas>{{0.0, 0.0, 50.0, 0.0}, {0.0, 0.0, -50.0, 0.0}, {20.0, 0.0, -4.0, 0.0},
                                           {20.0, 0.0, 5.0, 25.0}, {20.0, 100.0, 19.0, 95.0}}) {
        auto o = ObjectifSession::nouvelle(c.objectif, c.perte_max);
        // Set directly, so only the evaluation is tested and no trade is counted.
        o.pnl_realise = c.pnl;
        const auto statut = evaluer_objectif_session(o);
        ASSERT_TRUE(std::holds_alternative<EnCours>(statut)) << c.objectif << " " << c.pnl;
        EXPECT_DOUBLE_EQ(std::get<EnCours>(statut).progression_pct, c.progression) << c.objectif << " " << c.pnl;
        EXPECT_FALSE(o.session_verrouillee);
    }
}

TEST(ObjectifSession, TargetWinsOverLimitAndZeroTradeIsAWinner) {
    commun::journal::CaptureJournal capture;
    auto o = ObjectifSession::nouvelle(0.5, 0.5);
    // This first trade already passes the target of 0.5, yet later trades are still added and
    // counted.
    enregistrer_trade_session(o, 1.0);
    enregistrer_trade_session(o, 0.0);
    // The sum returns to 1.0 + 0.0 - 1.0 = 0.0 and the verdict to in progress, so it follows the
    // current sum and not the earlier success. Two winners in three trades give the 66.7 % of the
    // log line.
    const auto statut = enregistrer_trade_session(o, -1.0);
    // 0.0 realised: below the target, and not at or below -0.5.
    EXPECT_TRUE(std::holds_alternative<EnCours>(statut));
    EXPECT_EQ(o.nb_gagnants, 2u);
    EXPECT_EQ(o.nb_perdants, 1u);
    EXPECT_TRUE(capture.contient(
        "📊 [SESSION GUARDIAN] Trade enregistré: -1.00$ | Total Session: +0.00$ / 0.50$ (3 trades | WinRate: 66.7%)"));

    auto deux = ObjectifSession::nouvelle(1.0, 100.0);
    deux.pnl_realise = 5.0;
    EXPECT_TRUE(std::holds_alternative<ObjectifAtteint>(evaluer_objectif_session(deux)));
}

}  // namespace
