// The gold sniper's supervisor on a manual clock: warm-up, entry gates, management and exits, the
// loss breaker and the adoption of the EA's positions.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace strategies::gold_sniper::core;
using strategies::commun::Cote;

constexpr std::string_view raison_spread = "Le Spread est trop élevé (Météo dangereuse)";
constexpr std::string_view raison_atr = "L'ATR est trop élevé (Forte tempête / News)";
constexpr std::string_view raison_zscore = "Le Prix est dans une zone extrême (Z-Score bulle)";
constexpr std::string_view raison_impulsion = "En attente d'une impulsion (Tick Delta ou EMA9/21)";
constexpr std::string_view raison_neutre = "La Tendance Macro (EMA50) est Neutre";

SniperCandle bougie(double open, double high, double low, double close, std::uint64_t volume = 10) {
    return SniperCandle{open, high, low, close, volume, 0};
}

GoldSniperConfig reglages(double lot = 0.01, std::string mode = "SoloTurbo", double limite = -200.0) {
    GoldSniperConfig c;
    c.lot_size = lot;
    c.trading_mode = std::move(mode);
    c.max_daily_loss_limit = limite;
    return c;
}

std::size_t compter(const commun::journal::CaptureJournal& capture, std::string_view morceau) {
    std::size_t n = 0;
    for (const auto& l : capture.lignes()) n += l.find(morceau) != std::string::npos;
    return n;
}

// Prices are given as offsets from the trend reference T (the EMA 50 of the warm-up).
class Superviseur : public testing::Test {
protected:
    explicit Superviseur(sys_seconds depart = sys_days{2026y / 12 / 16} + 10h) : horloge(depart) {}

    void demarrer(GoldSniperConfig c = reglages()) { sup = SniperSupervisor::start(std::move(c), horloge); }

    // Three M5 candles around 2000 (their spread keeps the z-score moderate), then the newest M1
    // candle: close and typical price at T + `m1`, high and low `demi_range` away.
    void historique(double m1 = 0.3, double demi_range = 0.2) {
        sup.buffers.m5 = {bougie(1998.5, 1998.5, 1998.5, 1998.5, 1), bougie(2001.5, 2001.5, 2001.5, 2001.5, 1),
                          bougie(2000, 2000, 2000, 2000, 1)};
        sup.prechauffer_indicateurs();
        T = *sup.ema50;
        const double c = T + m1;
        sup.buffers.m1 = {bougie(c, c + demi_range, c - demi_range, c)};
    }

    // One processed EA status at T + `ecart`, 100 ms after the previous one.
    std::optional<SniperOrder> statut(double ecart, std::int64_t positions = 0, double profit = 0.0,
                                      double spread = 0.2, std::optional<Cote> cote = std::nullopt) {
        horloge.avancer(100ms);
        const auto ms = floor<milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
        const double bid = T + ecart;
        sup.buffers.ajouter_tick({bid, bid + spread, spread, ms});
        const auto suivi = en_vol.suivre(positions, {false, true}, horloge.maintenant_monotone());
        sup.sync_positions(positions, bid, cote, suivi.comptees > positions);
        auto ordre = sup.on_tick(profit, {.comptees = suivi.comptees, .entrees_permises = entrees_permises});
        // As the loop does: this run's entry is on its way until a status shows it.
        if (ordre && (std::holds_alternative<Buy>(*ordre) || std::holds_alternative<Sell>(*ordre)))
            en_vol.noter(positions, 1, forme_texte(*ordre), horloge.maintenant_monotone());
        if (ordre && std::holds_alternative<CloseAll>(*ordre)) en_vol.oublier();
        return ordre;
    }

    // Four rising bids above the trend: the fourth makes a tick delta of 3.
    std::optional<SniperOrder> impulsion_haussiere(double spread = 0.2) {
        std::optional<SniperOrder> o;
        for (double e : {0.1, 0.2, 0.3, 0.4}) o = statut(e, 0, 0.0, spread);
        return o;
    }
    // Four falling bids below the trend (with `historique(-0.3)`).
    std::optional<SniperOrder> impulsion_baissiere() {
        std::optional<SniperOrder> o;
        for (double e : {-0.1, -0.2, -0.3, -0.4}) o = statut(e);
        return o;
    }

    // A bought position at the ask T + 0.6, reported by the EA.
    void position_achetee() {
        historique();
        ASSERT_TRUE(impulsion_haussiere().has_value());
        ASSERT_EQ(statut(0.4, 1, -0.2), std::nullopt);
        ASSERT_TRUE(sup.position && sup.position->vue_par_ea);
    }

    std::uint64_t maintenant_ms() const {
        return static_cast<std::uint64_t>(floor<milliseconds>(horloge.maintenant_utc()).time_since_epoch().count());
    }

    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge;
    SniperSupervisor sup = SniperSupervisor::start(reglages(), horloge);
    strategies::commun::EntreesEnAttente en_vol;
    // What the run passes with each status: false while the EA's data are stale.
    bool entrees_permises = true;
    double T = 0.0;
};

TEST_F(Superviseur, LePrechauffageSuitLesBougiesM5EtReprendDeSesValeurs) {
    sup.buffers.m5 = {bougie(0, 12, 6, 9, 2), bougie(0, 30, 24, 27, 1)};
    sup.buffers.m1 = {bougie(0, 5000, 1, 3000)};  // not read by the warm-up
    sup.prechauffer_indicateurs();

    const double a = 2.0 / 51.0;
    ASSERT_TRUE(sup.ema50);
    EXPECT_DOUBLE_EQ(*sup.ema50, 27 * a + (1 - a) * 9);
    EXPECT_DOUBLE_EQ(sup.vwap_pv, 9 * 2 + 27 * 1);
    EXPECT_DOUBLE_EQ(sup.vwap_volume, 3);
    EXPECT_DOUBLE_EQ(sup.price_sum, 36);
    EXPECT_DOUBLE_EQ(sup.price_sq_sum, 81 + 729);
    // Last candle: vwap 15, mean 18, variance 81: z = (27 - 15) / 9.
    EXPECT_DOUBLE_EQ(sup.zscore, 12.0 / 9.0);
    EXPECT_FALSE(sup.atr);
    EXPECT_FALSE(sup.prev_price);
    EXPECT_TRUE(sup.tick_deltas.empty());

    // A second load goes on from there.
    sup.buffers.m5 = {bougie(0, 3, 3, 3, 0)};
    sup.prechauffer_indicateurs();
    EXPECT_DOUBLE_EQ(*sup.ema50, 3 * a + (1 - a) * (27 * a + (1 - a) * 9));
    EXPECT_DOUBLE_EQ(sup.price_count, 3);
    EXPECT_DOUBLE_EQ(sup.vwap_volume, 3);
}

TEST_F(Superviseur, SansHistoriqueM1AucuneDecisionEtRienNeBouge) {
    EXPECT_EQ(statut(0.1), std::nullopt);
    EXPECT_EQ(statut(0.2), std::nullopt);
    EXPECT_EQ(sup.price_count, 0.0);
    EXPECT_TRUE(sup.tick_deltas.empty());
    EXPECT_FALSE(sup.atr);
    EXPECT_FALSE(sup.prev_price);
}

struct CasEntree {
    std::string nom;
    double m1;          // M1 close and typical price, from T
    double demi_range;  // of the M1 candle
    std::vector<double> bids;  // from T
    double spread;
    std::optional<Cote> signal;  // none: refused
    std::string_view raison;
};

class EntreeSniper : public Superviseur, public testing::WithParamInterface<CasEntree> {};

TEST_P(EntreeSniper, ChaqueConditionDEntree) {
    const CasEntree& c = GetParam();
    historique(c.m1, c.demi_range);
    std::optional<SniperOrder> ordre;
    for (std::size_t i = 0; i < c.bids.size(); ++i) {
        ordre = statut(c.bids[i], 0, 0.0, c.spread);
        if (i + 1 < c.bids.size()) {
            ASSERT_EQ(ordre, std::nullopt) << "tick " << i;
        }
    }
    const std::uint64_t ms = maintenant_ms();
    const double bid = T + c.bids.back();
    if (c.signal == Cote::achat) {
        EXPECT_EQ(ordre, SniperOrder(Buy{0.01, 0.0, ms}));
        ASSERT_TRUE(sup.position);
        EXPECT_DOUBLE_EQ(sup.position->entry_price, bid + c.spread);
    } else if (c.signal == Cote::vente) {
        EXPECT_EQ(ordre, SniperOrder(Sell{0.01, 0.0, ms}));
        ASSERT_TRUE(sup.position);
        EXPECT_DOUBLE_EQ(sup.position->entry_price, bid);
    } else {
        EXPECT_EQ(ordre, std::nullopt);
        EXPECT_FALSE(sup.position);
        EXPECT_EQ(sup.last_reason, c.raison) << "z " << sup.zscore;
        return;
    }
    EXPECT_EQ(sup.position->direction, c.signal);
    EXPECT_EQ(sup.position->req_id, ms);
    EXPECT_EQ(sup.last_action_ms, static_cast<std::int64_t>(ms));
    EXPECT_TRUE(capture.contient(std::string("🔥 SIGNAL D'ENTRÉE CONFIRMÉ PAR LE CERVEAU (SoloTurbo) : ") +
                                 (c.signal == Cote::achat ? "BUY" : "SELL")));
}

const std::vector<double> montee{0.1, 0.2, 0.3, 0.4};

INSTANTIATE_TEST_SUITE_P(
    Cas, EntreeSniper,
    testing::Values(
        CasEntree{"impulsion_haussiere_delta_3", 0.3, 0.2, montee, 0.2, Cote::achat, {}},
        CasEntree{"impulsion_baissiere_delta_moins_3", -0.3, 0.2, {-0.1, -0.2, -0.3, -0.4}, 0.2, Cote::vente, {}},
        CasEntree{"delta_2_seulement", 0.3, 0.2, {0.1, 0.2, 0.3}, 0.2, std::nullopt, raison_impulsion},
        CasEntree{"baisse_au_dessus_de_la_tendance", 0.3, 0.2, {0.4, 0.3, 0.2, 0.1}, 0.2, std::nullopt, raison_impulsion},
        CasEntree{"hausse_sous_la_tendance", -0.3, 0.2, {-0.4, -0.3, -0.2, -0.1}, 0.2, std::nullopt, raison_impulsion},
        CasEntree{"spread_150_passe", 0.3, 0.2, montee, 150.0, Cote::achat, {}},
        CasEntree{"spread_au_dessus_de_150", 0.3, 0.2, montee, 150.01, std::nullopt, raison_spread},
        CasEntree{"atr_30_passe", 0.3, 15.0, montee, 0.2, Cote::achat, {}},
        CasEntree{"atr_au_dessus_de_30", 0.3, 15.25, montee, 0.2, std::nullopt, raison_atr},
        CasEntree{"prix_egal_a_la_tendance", 0.3, 0.2, {0.3, 0.2, 0.1, 0.0}, 0.2, std::nullopt, raison_neutre},
        CasEntree{"zscore_bulle_au_dessus", -10.0, 0.2, montee, 0.2, std::nullopt, raison_zscore},
        CasEntree{"zscore_bulle_au_dessous", 10.0, 0.2, {-0.1, -0.2, -0.3, -0.4}, 0.2, std::nullopt, raison_zscore}),
    [](const auto& info) { return info.param.nom; });

TEST_F(Superviseur, SansEma50LaTendanceEstLaClotureM1) {
    // No M5 history: the trend is the M1 close 2000.1; its typical price is 2000.5.
    sup.buffers.m1 = {bougie(2000.0, 2001.3, 2000.1, 2000.1)};
    for (double bid : {2000.2, 2000.4, 2000.6}) {
        horloge.avancer(100ms);
        sup.buffers.ajouter_tick({bid, bid + 0.2, 0.2, 0});
        EXPECT_EQ(sup.on_tick(0.0), std::nullopt);
    }
    EXPECT_EQ(sup.last_reason, raison_impulsion);
    sup.buffers.ajouter_tick({2000.8, 2001.0, 0.2, 0});
    EXPECT_TRUE(std::holds_alternative<Buy>(sup.on_tick(0.0).value_or(CloseAll{})));
}

struct CasMode {
    std::string mode;
    ModeDeTrading lu;
    bool achat;
    std::size_t avertissements;
};

class ModeSniper : public Superviseur, public testing::WithParamInterface<CasMode> {};

TEST_P(ModeSniper, SeulSoloTurboEntre) {
    demarrer(reglages(0.01, GetParam().mode));
    EXPECT_EQ(sup.mode, GetParam().lu);
    historique();
    const auto ordre = impulsion_haussiere();
    EXPECT_EQ(ordre.has_value(), GetParam().achat);
    EXPECT_EQ(compter(capture, "Mode de trading inconnu : " + GetParam().mode), GetParam().avertissements);
    // No gate is looked at outside SoloTurbo.
    if (!GetParam().achat) {
        EXPECT_EQ(compter(capture, "Tir refusé"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, ModeSniper,
                         testing::Values(CasMode{"SoloTurbo", ModeDeTrading::solo_turbo, true, 0},
                                         CasMode{"Starter", ModeDeTrading::starter, false, 0},
                                         CasMode{"soloturbo", ModeDeTrading::inconnu, false, 4},
                                         CasMode{"starter", ModeDeTrading::inconnu, false, 4}),
                         [](const auto& info) { return info.param.achat ? std::string("SoloTurbo") : info.param.mode; });

TEST(ModeDeTradingLu, SeulsLesDeuxMotsExactsSontReconnus) {
    const std::vector<std::pair<std::string, ModeDeTrading>> cas{
        {"SoloTurbo", ModeDeTrading::solo_turbo}, {"Starter", ModeDeTrading::starter},  {"SOLOTURBO", ModeDeTrading::inconnu},
        {"SoloTurbo ", ModeDeTrading::inconnu},   {" Starter", ModeDeTrading::inconnu}, {"", ModeDeTrading::inconnu},
        {"Mitraillette", ModeDeTrading::inconnu},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_mode_de_trading(texte), attendu) << '"' << texte << '"';
}

TEST_F(Superviseur, UnMemeRefusNEstJournaliseQuUneFoisParQuatreSecondes) {
    historique();
    statut(0.1);
    statut(0.2);
    statut(0.2);
    EXPECT_EQ(compter(capture, raison_impulsion), 1u);
    horloge.avancer(3800ms);  // 4 s after the first refusal
    statut(0.2);
    EXPECT_EQ(compter(capture, raison_impulsion), 1u);
    horloge.avancer(1s);
    statut(0.2);
    EXPECT_EQ(compter(capture, raison_impulsion), 2u);
    // Another reason is logged at once.
    statut(0.2, 0, 0.0, 200.0);
    EXPECT_EQ(compter(capture, std::string("🛑 Tir refusé par le Cerveau Turbo : ") + std::string(raison_spread)), 1u);
}

struct CasSortie {
    std::string nom;
    double lot;
    Cote direction;
    std::int64_t depuis_ms;
    double delta;
    double pnl;
    double pic;
    SniperExitDecision attendue;
};

class SortieSniper : public testing::TestWithParam<CasSortie> {};

TEST_P(SortieSniper, DecisionDeSortie) {
    const CasSortie& c = GetParam();
    EXPECT_EQ(sniper_exit_decision(30000, c.direction, c.depuis_ms, c.delta, c.pnl, c.pic, c.lot), c.attendue);
}

const double nan = std::numeric_limits<double>::quiet_NaN();
using enum SniperExitDecision;

INSTANTIATE_TEST_SUITE_P(
    Cas, SortieSniper,
    testing::Values(CasSortie{"achat_gain_05_delta_moins_2", 0.01, Cote::achat, 1000, -2, 0.5, 0.5, TakeProfit},
                    CasSortie{"achat_gain_049_tient", 0.01, Cote::achat, 29999, -2, 0.49, 0.49, Hold},
                    CasSortie{"achat_gain_049_a_30s", 0.01, Cote::achat, 30000, -2, 0.49, 0.49, Stagnation},
                    CasSortie{"achat_delta_moins_14_tient", 0.01, Cote::achat, 1000, -1.4, 0.6, 0.6, Hold},
                    CasSortie{"vente_delta_15", 0.01, Cote::vente, 1000, 1.5, 0.6, 0.6, TakeProfit},
                    CasSortie{"vente_delta_14_pic_07", 0.01, Cote::vente, 1000, 1.4, 0.6, 0.7, Hold},
                    CasSortie{"vente_delta_moins_2_tient", 0.01, Cote::vente, 1000, -2, 0.6, 0.6, Hold},
                    CasSortie{"quart_du_pic_rendu", 0.01, Cote::achat, 1000, 0, 1.5, 2.0, TakeProfit},
                    CasSortie{"un_quart_rendu_tout_juste", 0.01, Cote::achat, 1000, 0, 0.9, 1.2, TakeProfit},
                    CasSortie{"plus_d_un_quart_rendu", 0.01, Cote::achat, 1000, 0, 0.89, 1.2, TakeProfit},
                    CasSortie{"moins_d_un_quart_rendu", 0.01, Cote::achat, 1000, 0, 0.91, 1.2, Hold},
                    CasSortie{"pic_sous_1", 0.01, Cote::achat, 1000, 0, 0.5, 0.99, Hold},
                    CasSortie{"gros_gain", 0.01, Cote::achat, 1000, 5, 2.0, 2.0, TakeProfit},
                    CasSortie{"ejection_a_moins_6", 0.01, Cote::achat, 1000, 0, -6.0, 0, Ejection},
                    CasSortie{"moins_599_tient", 0.01, Cote::achat, 1000, 0, -5.99, 0, Hold},
                    CasSortie{"perte_3_a_30s", 0.01, Cote::vente, 30000, 0, -3.0, 0, Stagnation},
                    CasSortie{"lot_01_zone_15", 0.10, Cote::achat, 1000, -2, 1.49, 1.49, Hold},
                    CasSortie{"lot_01_gain_15", 0.10, Cote::achat, 1000, -2, 1.5, 1.5, TakeProfit},
                    CasSortie{"lot_01_pic_2", 0.10, Cote::achat, 1000, 0, 1.5, 2.0, TakeProfit},
                    CasSortie{"lot_01_gros_gain_4", 0.10, Cote::achat, 1000, 0, 4.0, 4.0, TakeProfit},
                    CasSortie{"lot_01_ejection", 0.10, Cote::achat, 1000, 0, -10.0, 0, Ejection},
                    CasSortie{"lot_01_moins_999", 0.10, Cote::achat, 1000, 0, -9.99, 0, Hold},
                    // 15 x 0.13 is 1.9500000000000002: a profit of 1.95 is in the zone.
                    CasSortie{"lot_013_gain_195", 0.13, Cote::achat, 1000, -2, 1.95, 1.95, TakeProfit},
                    CasSortie{"lot_013_gain_194", 0.13, Cote::achat, 1000, -2, 1.94, 1.94, Hold},
                    CasSortie{"pnl_nan_tient", 0.01, Cote::achat, 1000, -5, nan, 0, Hold},
                    CasSortie{"ouverture_a_venir", 0.01, Cote::achat, -60000, 0, 0.1, 0.1, Hold}),
    [](const auto& info) { return info.param.nom; });

TEST_F(Superviseur, UnGainDe05AvecUnDeltaDeMoins15FermeTout) {
    position_achetee();
    // Falling bids: the delta sum goes from 3 to 2, 1, 0, -1, then -2.
    for (double e : {0.3, 0.2, 0.1, 0.0}) ASSERT_EQ(statut(e, 1, 0.5), std::nullopt);
    EXPECT_EQ(statut(-0.1, 1, 0.5), SniperOrder(CloseAll{}));
    EXPECT_FALSE(sup.position);
    EXPECT_EQ(sup.last_action_ms, static_cast<std::int64_t>(maintenant_ms()));
    EXPECT_TRUE(capture.contient(
        "🎯 [IA DYNAMIQUE] Take Profit Flash / Fin d'Impulsion ! (Gain Net Réel: 0.50$, Pic: 0.50$) -> Envoi CLOSE_ALL"));
}

TEST_F(Superviseur, UnGainDe049NeFermePasSurLeRetournement) {
    position_achetee();
    for (double e : {0.3, 0.2, 0.1, 0.0, -0.1, -0.2, -0.3}) EXPECT_EQ(statut(e, 1, 0.49), std::nullopt);
    EXPECT_TRUE(sup.position);
}

TEST_F(Superviseur, TrenteSecondesDeStagnationFermentProprement) {
    position_achetee();
    // Opened at the entry, 100 ms ago.
    horloge.avancer(29700ms);
    EXPECT_EQ(statut(0.4, 1, -0.3), std::nullopt);  // 29.9 s
    EXPECT_EQ(statut(0.4, 1, -0.3), SniperOrder(CloseAll{}));
    EXPECT_TRUE(capture.contient("⚡ [IA DYNAMIQUE] VelocityRadar (Stagnation 30s, PnL: -0.30$) -> Sortie propre CLOSE_ALL"));
}

TEST_F(Superviseur, UnePerteDe6EjecteLaPosition) {
    position_achetee();
    EXPECT_EQ(statut(0.4, 1, -6.0), SniperOrder(CloseAll{}));
    EXPECT_TRUE(capture.contient("WARN"));
    EXPECT_TRUE(capture.contient("🛑 [IA DYNAMIQUE] Éjection Sécurité / Rejet Violent ! (Perte Réelle: -6.00$) -> Envoi CLOSE_ALL"));
}

// The EA reports the position: its profit decides, a reading of exactly 0.00 included. A price
// estimate (which a spread in points added to the bid would turn into a large loss) never does.
TEST_F(Superviseur, LeProfitDeLEaDecideMemeA0) {
    position_achetee();
    // A bid far above the entry would estimate a big win; a spread of 20 points a big loss.
    EXPECT_EQ(statut(2.7, 1, 0.0011), std::nullopt);
    EXPECT_DOUBLE_EQ(sup.position->peak_pnl, 0.0011);
    EXPECT_EQ(statut(2.7, 1, -0.001), std::nullopt);
    EXPECT_EQ(statut(0.4, 1, 0.0, 20.0), std::nullopt);
    EXPECT_EQ(statut(0.4, 1, 0.0, 20.0), std::nullopt);
    EXPECT_TRUE(sup.position);
    EXPECT_FALSE(capture.contient("Éjection"));
}

TEST_F(Superviseur, PauseDeHuitSecondesApresUneSortie) {
    position_achetee();
    ASSERT_EQ(statut(0.4, 1, -6.0), SniperOrder(CloseAll{}));
    capture.vider();
    // Rising bids that would enter.
    EXPECT_EQ(statut(0.5), std::nullopt);
    horloge.avancer(7700ms);
    EXPECT_EQ(statut(0.6), std::nullopt);  // 7.9 s after the exit
    EXPECT_EQ(compter(capture, "Tir refusé"), 0u);
    EXPECT_EQ(compter(capture, "SIGNAL"), 0u);
    EXPECT_TRUE(std::holds_alternative<Buy>(statut(0.7).value_or(CloseAll{})));  // 8.0 s
}

struct CasDisjoncteur {
    std::string nom;
    double limite;
    std::vector<double> resultats;
    bool actif;
};

class Disjoncteur : public Superviseur, public testing::WithParamInterface<CasDisjoncteur> {};

TEST_P(Disjoncteur, LesResultatsFermesNourrissentLeDisjoncteur) {
    const CasDisjoncteur& c = GetParam();
    demarrer(reglages(0.01, "SoloTurbo", c.limite));
    for (double r : c.resultats) sup.enregistrer_resultat(r);
    EXPECT_EQ(sup.disjoncteur_actif(), c.actif);
    historique();
    EXPECT_EQ(impulsion_haussiere().has_value(), !c.actif);
    EXPECT_EQ(compter(capture, "🛑 [SUPERVISEUR] Disjoncteur Général Actif : Limite de perte journalière atteinte."),
              c.actif ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cas, Disjoncteur,
                         testing::Values(CasDisjoncteur{"sous_la_limite", -200.0, {-150.0}, false},
                                         CasDisjoncteur{"limite_atteinte", -200.0, {-150.0, -50.0}, true},
                                         CasDisjoncteur{"gain_qui_compense", -200.0, {-250.0, 100.0}, false},
                                         CasDisjoncteur{"limite_positive_en_valeur_absolue", 50.0, {-60.0}, true},
                                         CasDisjoncteur{"limite_0_sans_limite", 0.0, {-1000.0}, false},
                                         CasDisjoncteur{"aucun_resultat", -200.0, {}, false}),
                         [](const auto& info) { return info.param.nom; });

TEST_F(Superviseur, DisjoncteEncoreGereEtFermeLaPositionOuverte) {
    position_achetee();
    sup.enregistrer_resultat(-250.0);
    EXPECT_EQ(statut(0.4, 1, -6.0), SniperOrder(CloseAll{}));
    // Nothing opens while it is tripped, even 8 s later.
    horloge.avancer(10s);
    for (double e : {0.5, 0.6, 0.7, 0.8}) EXPECT_EQ(statut(e), std::nullopt);
}

// Stale data hold entries like the breaker does, and the open position is still managed.
TEST_F(Superviseur, DonneesEnRetardRienNOuvre) {
    historique(0.3, 0.2);
    entrees_permises = false;
    for (double e : montee) EXPECT_EQ(statut(e, 0, 0.0, 0.2), std::nullopt);
    EXPECT_FALSE(sup.position);
    entrees_permises = true;
    EXPECT_TRUE(statut(0.5, 0, 0.0, 0.2));
}

TEST_F(Superviseur, DonneesEnRetardLaPositionOuverteEstToujoursEjectee) {
    position_achetee();
    entrees_permises = false;
    EXPECT_EQ(statut(0.4, 1, -6.0), SniperOrder(CloseAll{}));
}

TEST_F(Superviseur, LAvertissementDuDisjoncteurRevientToutesLesDixSecondes) {
    sup.enregistrer_resultat(-300.0);
    historique();
    const std::string ligne = "Disjoncteur Général Actif";
    statut(0.1);
    horloge.avancer(9s);
    statut(0.1);
    EXPECT_EQ(compter(capture, ligne), 1u);
    horloge.avancer(1s);
    statut(0.1);
    EXPECT_EQ(compter(capture, ligne), 2u);
}

class DisjoncteurMinuit : public Superviseur {
protected:
    DisjoncteurMinuit() : Superviseur(sys_days{2026y / 12 / 16} + 23h + 59min + 58s) { demarrer(); }
};

TEST_F(DisjoncteurMinuit, LeResultatDuJourRepartDeZeroAMinuitUtc) {
    sup.enregistrer_resultat(-250.0);
    historique();
    for (double e : {0.1, 0.2, 0.3}) EXPECT_EQ(statut(e), std::nullopt);
    horloge.avancer(1500ms);
    EXPECT_EQ(statut(0.4), std::nullopt);  // 23:59:59.9
    EXPECT_TRUE(sup.disjoncteur_actif());
    EXPECT_TRUE(std::holds_alternative<Buy>(statut(0.5).value_or(CloseAll{})));  // 00:00:00.0
    EXPECT_EQ(sup.daily_pnl, 0.0);
    // A result of the new day counts from zero.
    sup.enregistrer_resultat(-199.0);
    EXPECT_FALSE(sup.disjoncteur_actif());
    sup.enregistrer_resultat(-1.0);
    EXPECT_TRUE(sup.disjoncteur_actif());
}

struct CasAdoption {
    std::string nom;
    std::optional<Cote> entree_du_run;  // side of this run's last entry (then exited)
    std::optional<Cote> cote_ea;
    Cote direction;
};

class Adoption : public Superviseur, public testing::WithParamInterface<CasAdoption> {};

TEST_P(Adoption, UnePositionDeLEaEstAdopteeAvecLeBonCote) {
    const CasAdoption& c = GetParam();
    sup.derniere_direction = c.entree_du_run;
    sup.sync_positions(2, 2000.25, c.cote_ea, false);
    ASSERT_TRUE(sup.position);
    EXPECT_EQ(sup.position->direction, c.direction);
    EXPECT_EQ(sup.position->entry_price, 2000.25);
    EXPECT_EQ(sup.position->req_id, 0u);
    EXPECT_EQ(sup.position->peak_pnl, 0.0);
    EXPECT_EQ(sup.position->opened_at, horloge.maintenant_monotone());
    // The EA reports none: an adopted position goes at once.
    sup.sync_positions(0, 2000.25, std::nullopt, false);
    EXPECT_FALSE(sup.position);
    EXPECT_TRUE(capture.contient("🏁 [SUPERVISEUR] Position clôturée sur MT5. Prêt pour la prochaine opportunité."));
}

INSTANTIATE_TEST_SUITE_P(Cas, Adoption,
                         testing::Values(CasAdoption{"hors_du_run_achat", std::nullopt, std::nullopt, Cote::achat},
                                         CasAdoption{"derniere_entree_vente", Cote::vente, std::nullopt, Cote::vente},
                                         CasAdoption{"derniere_entree_achat", Cote::achat, std::nullopt, Cote::achat},
                                         CasAdoption{"cote_de_l_ea", std::nullopt, Cote::vente, Cote::vente},
                                         CasAdoption{"cote_de_l_ea_avant_l_entree", Cote::achat, Cote::vente, Cote::vente}),
                         [](const auto& info) { return info.param.nom; });

TEST_F(Superviseur, UneVenteQueLEaNeMontrePasEncoreResteUneVente) {
    historique(-0.3);
    const auto ordre = impulsion_baissiere();
    ASSERT_TRUE(ordre && std::holds_alternative<Sell>(*ordre));
    // Two statuses without the position: kept, not managed (its estimate is no loss to act on).
    EXPECT_EQ(statut(-0.4, 0, 0.0, 30.0), std::nullopt);
    EXPECT_EQ(statut(-0.4, 0, 0.0, 30.0), std::nullopt);
    ASSERT_TRUE(sup.position);
    EXPECT_FALSE(capture.contient("Position clôturée"));
    // The EA shows it: managed as the sell it is (buying ticks against it take the profit).
    EXPECT_EQ(statut(-0.3, 1, 0.6), std::nullopt);
    EXPECT_EQ(sup.position->direction, Cote::vente);
    EXPECT_EQ(sup.position->entry_price, T - 0.4);
    EXPECT_NE(sup.position->req_id, 0u);
    for (double e : {-0.2, -0.1, 0.0}) statut(e, 1, 0.6);
    // The delta sum, -3 at the entry, is back to +1 here and reaches +2 on the next rise.
    EXPECT_EQ(statut(0.1, 1, 0.6), SniperOrder(CloseAll{}));
}

// Taken by the EA and never shown (the trade server refused it): kept while its fill may be late, let go
// after 30 s of statuses without it.
TEST_F(Superviseur, UneEntreePriseQueLEaNeMontreJamaisEstAbandonneeApresTrenteSecondesDeStatus) {
    historique();
    ASSERT_TRUE(impulsion_haussiere());
    statut(0.4);  // the reading that finds it taken
    horloge.avancer(11800ms);
    statut(0.4);  // 12 s
    ASSERT_TRUE(sup.position);
    horloge.avancer(17900ms);
    statut(0.4);  // 30 s after the take
    ASSERT_TRUE(sup.position);
    EXPECT_FALSE(capture.contient("Position clôturée sur MT5"));
    // Let go: the impulse, still there, enters again.
    const auto encore = statut(0.4);
    EXPECT_TRUE(capture.contient("Position clôturée sur MT5"));
    ASSERT_TRUE(encore);
    EXPECT_TRUE(std::holds_alternative<Buy>(*encore));
}

TEST_F(Superviseur, UnePositionVueParLEaPuisDisparueEstFermeeAussitot) {
    position_achetee();
    statut(0.4, 0);
    EXPECT_FALSE(sup.position);
}

// After our CLOSE_ALL the EA still shows the position for a while: it is neither adopted again nor
// closed again on every status; the CLOSE_ALL goes out again every 3 s until the EA shows it gone.
TEST_F(Superviseur, ApresUneSortieLaPositionEncoreOuverteNEstNiReadopteeNiRefermeeAChaqueStatut) {
    historique(-0.3);
    ASSERT_TRUE(impulsion_baissiere());
    statut(-0.4, 1, -0.2);
    ASSERT_EQ(statut(-0.4, 1, -6.5), SniperOrder(CloseAll{}));
    capture.vider();
    // The EA has not closed it yet: 29 statuses 100 ms apart, then the 30th at 3 s.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(statut(-0.4, 1, -7.0), std::nullopt) << i;
    EXPECT_FALSE(sup.position);
    EXPECT_EQ(compter(capture, "Éjection"), 0u);
    EXPECT_EQ(statut(-0.4, 1, -7.0), SniperOrder(CloseAll{.renvoi = true}));
    EXPECT_EQ(compter(capture, "⚠️ [SUPERVISEUR] CLOSE_ALL sans effet : 1 position(s) encore ouverte(s) 3.0s après le premier envoi"),
              1u);
    EXPECT_EQ(statut(-0.4, 1, -7.0), std::nullopt);
    // Gone: the mark clears, nothing was adopted.
    EXPECT_EQ(statut(-0.4, 0), std::nullopt);
    EXPECT_EQ(compter(capture, "Position clôturée sur MT5"), 1u);
    EXPECT_FALSE(sup.fermeture.active());
    EXPECT_FALSE(sup.position);
}

}  // namespace
