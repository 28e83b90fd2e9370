// The guards every strategy puts between an EA status and a decision: values no market can have,
// one log line per change of the file, entries held on stale data, and threshold tests that treat
// two-decimal values as the EA wrote them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "commun/journal/journal.hpp"
#include "strategies/commun/garde_status.hpp"
#include "strategies/commun/seuils.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::ControleValeurs;
using strategies::commun::GardeFraicheur;
using strategies::commun::SuiviFichier;
namespace seuils = strategies::commun::seuils;
using seuils::Mesure;

// Both must be tested: infinity fails an upper bound, but comparisons with NaN such as `<` and `>`
// are false, so a check written only as "too small or too large" would let NaN through.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One status's values, with the reason the control must give. The case name goes into the trace,
// so a failing row can be found in the table.
struct CasValeurs {
    std::string nom;
    double bid, ask;
    // Counts are held as doubles, so a value too large for an integer type reaches the control
    // unchanged. 4294967297 is 2^32 + 1 and would become 1 if it were cut to 32 bits first.
    std::optional<double> positions, profit, solde, facultatif;
    std::optional<std::string> motif;  // none: possible
};

// The limits are inclusive: 100000 positions and a balance of 1e12 pass, and so does a bid equal
// to the ask. Zero depends on the field: a quote of 0.0 is impossible, while an optional price of
// 0.0 counts as not filled in, and only a negative one is a fault.
TEST(ControleValeurs, CeQuAucunMarcheNiAucunCompteNePeutAfficherRendLeStatusIllisible) {
    const std::vector<CasValeurs> cas{
        {"marche_ordinaire", 2650.25, 2650.45, 3, -12.5, 10000.0, 2650.0, std::nullopt},
        {"bid_egal_ask", 1.1, 1.1, 0, 0.0, 0.0, std::nullopt, std::nullopt},
        {"prix_facultatif_zero_non_renseigne", 2650.0, 2650.2, 0, 0.0, 1.0, 0.0, std::nullopt},
        {"sans_cotation_mt5", 0.0, 0.0, 0, 0.0, 1000.0, std::nullopt, "bid impossible (0.0)"},
        {"bid_negatif", -2000.0, 2000.2, 0, 0.0, 1000.0, std::nullopt, "bid impossible (-2000.0)"},
        {"ask_absurde", 2650.0, 1e308, 0, 0.0, 1000.0, std::nullopt, "ask impossible (1e308)"},
        {"ask_infini", 2650.0, inf, 0, 0.0, 1000.0, std::nullopt, "ask impossible (inf)"},
        {"ask_sous_le_bid", 2650.2, 2650.0, 0, 0.0, 1000.0, std::nullopt, "ask inférieur au bid (2650.0 < 2650.2)"},
        {"positions_negatives", 2650.0, 2650.2, -1, 0.0, 1000.0, std::nullopt, "positions_total négatif ou invalide (-1.0)"},
        {"positions_qu_aucun_compte_ne_tient", 2650.0, 2650.2, 4294967297.0, -2.5, 1000.0, std::nullopt,
         "positions_total hors de toute mesure (4294967297.0 positions)"},
        {"positions_a_la_limite", 2650.0, 2650.2, 100000, 0.0, 1000.0, std::nullopt, std::nullopt},
        {"profit_absurde", 2650.0, 2650.2, 1, 1e308, 1000.0, std::nullopt, "profit hors de toute mesure (1e308)"},
        {"profit_non_nombre", 2650.0, 2650.2, 1, nan, 1000.0, std::nullopt, "profit hors de toute mesure (NaN)"},
        {"solde_au_dela_de_tout_compte", 2650.0, 2650.2, 0, 0.0, -2e12, std::nullopt,
         "balance hors de toute mesure (-2000000000000.0)"},
        {"solde_a_la_limite", 2650.0, 2650.2, 0, 0.0, 1e12, std::nullopt, std::nullopt},
        {"prix_facultatif_negatif", 2650.0, 2650.2, 0, 0.0, 1.0, -3.0, "m1_low_30 impossible (-3.0)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A new control for each row, because it keeps the fault it has found: a shared one would
        // carry a bad row's reason into the rows after it.
        ControleValeurs controle;
        // The calls chain on one object and the reason is read once at the end. Each row with a
        // reason has a single fault, so the order of these calls does not decide its text.
        controle.cotation(c.bid, c.ask)
            .prix_facultatif("m1_low_30", c.facultatif)
            .positions("positions_total", c.positions)
            .montant("profit", c.profit)
            .montant("balance", c.solde);
        EXPECT_EQ(controle.motif(), c.motif);
    }
}

TEST(ControleValeurs, LePremierDefautEstCeluiQueLaLigneNomme) {
    ControleValeurs controle;
    // Several faults at once: a zero bid, a negative ask that is also below the bid, and an absurd
    // profit. The reason stays that of the first check to fail, so a later call must not overwrite
    // it.
    controle.cotation(0.0, -1.0).montant("profit", 1e308);
    EXPECT_EQ(controle.motif(), "bid impossible (0.0)");
}

// Two memories work together here: `noter` answers whether the content differs from the last one
// noted, and `signaler` whether the fault differs from the last one reported. A caller that logs
// only when `signaler` is true writes one line per new fault, however often the file is read or
// rewritten.
TEST(SuiviFichier, UnDefautParChangementDuFichierEtPasDeuxFoisLeMemeDeSuite) {
    SuiviFichier suivi;
    EXPECT_TRUE(suivi.noter(R"({"bid":0.0,"timestamp":1})"));
    EXPECT_TRUE(suivi.signaler("bid impossible (0.0)"));
    // The same file read again (the periodic reading, or the second attempt): nothing more.
    EXPECT_FALSE(suivi.noter(R"({"bid":0.0,"timestamp":1})"));
    EXPECT_FALSE(suivi.signaler("bid impossible (0.0)"));
    // Rewritten with the same fault (an EA on a timer with no quote): still nothing.
    EXPECT_TRUE(suivi.noter(R"({"bid":0.0,"timestamp":2})"));
    // The timestamp moved, so the content is new, but the fault text is the same: the comparison
    // is on the reason and not on the file.
    EXPECT_FALSE(suivi.signaler("bid impossible (0.0)"));
    // Another fault is news.
    EXPECT_TRUE(suivi.noter(R"({"bid":-5.0,"timestamp":3})"));
    EXPECT_TRUE(suivi.signaler("bid impossible (-5.0)"));
    // After a good reading the first fault is news again.
    suivi.noter(R"({"bid":2650.0,"timestamp":4})");
    // A good reading clears the remembered fault. Without this call the next "-5.0" would equal
    // the last one reported and would go unsaid.
    suivi.lecture_valide();
    suivi.noter(R"({"bid":-5.0,"timestamp":5})");
    EXPECT_TRUE(suivi.signaler("bid impossible (-5.0)"));
    // Six contents were noted, but the second repeated the first, so the version is 5. It counts
    // changes and not readings, which is what lets an unchanged status be told from a new one.
    EXPECT_EQ(suivi.version(), 5u);
}

// One reading given to the guard. The rows of a table build on each other: `apres` adds to the
// clock, and the stamps are compared with those of earlier rows, so a row cannot be moved or
// removed alone.
struct CasFraicheur {
    std::string nom;
    std::chrono::milliseconds apres;       // time since the previous reading
    std::uint64_t version;                 // the file's content version
    std::optional<std::int64_t> horodatage;
    std::optional<std::int64_t> bougie;    // newest candle's minute
    std::optional<std::string> raison;     // none: entries may go
};

// Readings in order on one guard.
TEST(GardeFraicheur, EntreesSeulementSurDonneesFraichesEnComparantLesHeuresDeLEaEntreElles) {
    constexpr std::int64_t midi = 1741348800;  // 2025-03-07 12:00:00 UTC
    // The limits, row by row: unchanged for exactly 10 s still passes and 1 ms more holds entries.
    // A stamp equal to the previous one passes, but midi + 35 after midi + 41 is 6 s back. A stamp
    // equal to the candle's minute passes, but midi + 50 against a candle at midi + 60 is 10 s
    // late, although it is later than the previous stamp. With neither stamp nor candle there is
    // nothing to compare and entries may go.
    const std::vector<CasFraicheur> cas{
        {"premier_status", 0ms, 1, midi + 30, midi, std::nullopt},
        {"inchange_depuis_dix_secondes_pile", 10s, 1, midi + 30, midi, std::nullopt},
        {"inchange_au_dela", 1ms, 1, midi + 30, midi, "status inchangé depuis 10.0 s"},
        {"change_de_nouveau", 1ms, 2, midi + 41, midi, std::nullopt},
        {"horodatage_en_recul", 100ms, 3, midi + 35, midi,
         "horodatage du status en recul de 6 s (1741348835 après 1741348841)"},
        {"reprise", 100ms, 4, midi + 42, midi, std::nullopt},
        {"meme_seconde", 100ms, 5, midi + 42, midi, std::nullopt},
        {"plus_vieux_que_la_derniere_bougie", 100ms, 6, midi + 50, midi + 60,
         "status en retard de 10 s sur la dernière bougie (horodatage 1741348850 < bougie 1741348860)"},
        {"dans_la_minute_de_la_bougie", 100ms, 7, midi + 60, midi + 60, std::nullopt},
        {"sans_horodatage_ni_bougie", 100ms, 8, std::nullopt, std::nullopt, std::nullopt},
    };
    GardeFraicheur garde;
    // The age of a status is measured on this monotonic clock, while stamps and candles are
    // compared only with each other. The two scales never meet, so the starting hour is arbitrary.
    auto instant = commun::temps::InstantMonotone(1h);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        instant += c.apres;
        EXPECT_EQ(garde.evaluer(instant, c.version, c.horodatage, c.bougie), c.raison);
    }
}

// One status an hour ahead (a terminal's clock that jumped and came back): the statuses after it hold
// entries only until three new ones in a row agree with each other; a candle the loop built from the
// outlier's stamp goes with it. A single stale status among normal ones is only held itself.
TEST(GardeFraicheur, UnHorodatageIsoleEnAvanceNeRetientLesEntreesQueQuelquesStatus) {
    constexpr std::int64_t midi = 1741348800;
    struct Cas {
        std::optional<std::int64_t> bougie;  // the grid builds its candles from the stamps
    };
    // The same readings run twice: without a candle, then with one at midi + 3600 that stays in
    // place after the outlier. The expected reasons are the same both times, so the backward stamp
    // is named before the late candle, and once the guard has moved its reference that candle no
    // longer holds entries.
    for (const Cas& avec : {Cas{std::nullopt}, Cas{midi + 3600}}) {
        SCOPED_TRACE(avec.bougie ? "bougie_de_l_aberrant" : "sans_bougie");
        auto bougie = [&](std::optional<std::int64_t> normale) { return avec.bougie ? avec.bougie : normale; };
        // The reference becomes midi + 3631, so midi + 31 is 3600 s back. Versions 3, 4 and 5
        // (stamps +31, +31, +32) are the three that agree; the second reading of version 3 does
        // not count, or entries would resume one status too early. The reference is then midi +
        // 32, which makes the lone midi + 20 only 12 s late, and midi + 33 passes at once.
        const std::vector<CasFraicheur> cas{
            {"normal", 0ms, 1, midi + 30, std::nullopt, std::nullopt},
            {"une_heure_en_avance", 100ms, 2, midi + 3631, std::nullopt, std::nullopt},
            {"premier_apres", 100ms, 3, midi + 31, bougie(std::nullopt), "horodatage du status en recul de 3600 s (1741348831 après 1741352431)"},
            {"relu_sans_changement", 100ms, 3, midi + 31, bougie(std::nullopt), "horodatage du status en recul de 3600 s (1741348831 après 1741352431)"},
            {"deuxieme", 100ms, 4, midi + 31, bougie(std::nullopt), "horodatage du status en recul de 3600 s (1741348831 après 1741352431)"},
            {"troisieme_coherent", 100ms, 5, midi + 32, bougie(std::nullopt), std::nullopt},
            {"suivant", 100ms, 6, midi + 32, bougie(std::nullopt), std::nullopt},
            {"un_status_perime_isole", 100ms, 7, midi + 20, bougie(std::nullopt), "horodatage du status en recul de 12 s (1741348820 après 1741348832)"},
            {"retour_a_la_normale", 100ms, 8, midi + 33, bougie(std::nullopt), std::nullopt},
        };
        GardeFraicheur garde;
        auto instant = commun::temps::InstantMonotone(1h);
        std::size_t recalages = 0;
        for (const auto& c : cas) {
            SCOPED_TRACE(c.nom);
            instant += c.apres;
            EXPECT_EQ(garde.evaluer(instant, c.version, c.horodatage, c.bougie), c.raison);
            // Asked after every evaluation, so the sum also proves that the move is reported for
            // one evaluation only and does not stay set for the next.
            recalages += garde.recalage().has_value();
        }
        EXPECT_EQ(recalages, 1u);
    }
}

TEST(GardeFraicheur, LeRecalageSurLesNouveauxHorodatagesEstDitUneFois) {
    commun::journal::CaptureJournal capture;
    auto& journal = *commun::journal::journal("kavor_trading::strategies::essai");
    GardeFraicheur garde;
    const auto t0 = commun::temps::InstantMonotone(1h);
    // 3700 is the outlier. The stamps 101, 101 and 102 are the three that agree, so the reference
    // moves at 102, and the lead given in the log is 3700 - 102 = 3598 s. The last two stamps
    // check that nothing is said again.
    const std::vector<std::int64_t> horodatages{100, 3700, 101, 101, 102, 102, 103};
    for (std::size_t i = 0; i < horodatages.size(); ++i)
        strategies::commun::autoriser_entrees(garde, journal, "[ESSAI]", t0 + i * 100ms, i + 1, horodatages[i], std::nullopt);
    std::size_t recalage = 0;
    for (const auto& l : capture.lignes())
        recalage += l.find("WARN") != std::string::npos &&
                    l.find("⏱️ [ESSAI] Horodatage de référence 3700 abandonné : 3 status cohérents depuis, à 102 et au-delà. "
                           "Le status en avance de 3598 s était isolé ; les entrées ne l'attendent plus.") != std::string::npos;
    EXPECT_EQ(recalage, 1u) << testing::PrintToString(capture.lignes());
    EXPECT_TRUE(capture.contient("▶️ [ESSAI] Données à jour : entrées de nouveau permises."));
}

// `autoriser_entrees` wraps the guard with its log: it returns whether entries may go and writes
// only when that answer changes. Five refusals in a row therefore give one WARN, and the return to
// fresh data one INFO.
TEST(GardeFraicheur, UnWarnQuiNommeLeRetardAuDebutDeLAttenteEtUnInfoALaReprise) {
    commun::journal::CaptureJournal capture;
    auto& journal = *commun::journal::journal("kavor_trading::strategies::essai");
    GardeFraicheur garde;
    const auto t0 = commun::temps::InstantMonotone(1h);
    EXPECT_TRUE(strategies::commun::autoriser_entrees(garde, journal, "[ESSAI]", t0, 1, 120, 60));
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(strategies::commun::autoriser_entrees(garde, journal, "[ESSAI]", t0 + i * 100ms, 1 + i, 100, 60));
    // 121 is past the reference of 120, which the refused stamps of 100 did not lower, and past
    // the candle at 120, so entries resume at once. Those five refused statuses all carried the
    // same stamp, and their agreement did not move the reference.
    EXPECT_TRUE(strategies::commun::autoriser_entrees(garde, journal, "[ESSAI]", t0 + 1s, 10, 121, 120));
    std::size_t warn = 0, info = 0;
    for (const auto& l : capture.lignes()) {
        warn += l.find("WARN") != std::string::npos &&
                l.find("⏸️ [ESSAI] Entrées suspendues, données en retard : horodatage du status en recul de 20 s (100 après 120)") !=
                    std::string::npos;
        info += l.find("▶️ [ESSAI] Données à jour : entrées de nouveau permises.") != std::string::npos;
    }
    EXPECT_EQ(warn, 1u) << testing::PrintToString(capture.lignes());
    EXPECT_EQ(info, 1u);
}

// `atteint` means at or above the threshold, `depasse` strictly above it. Both true is above, only
// the first is equal, neither is below.
struct CasSeuil {
    std::string nom;
    Mesure mesure;
    double valeur, seuil;
    bool atteint, depasse;
};

// Values built the way the engines build them from what an EA writes.
TEST(Seuils, UnSeuilAtteintTelQueLEaLEcritCompteCommeAtteint) {
    // Plain comparisons fail on these values: 0.8 * 1.5 gives 1.2000000000000002, so 1.20 would
    // not reach it. Doubles near 2650 are about 4.5e-13 apart, so a difference of two prices
    // carries an error of that order. The tolerance must absorb this and still see one step of the
    // quote: 0.01 for amounts, and 0.00001 for prices, since 0.00009 must stay below 0.0001.
    const std::vector<CasSeuil> cas{
        {"verrou_80_pour_cent_de_1_50", Mesure::montant, 1.20, 0.8 * 1.5, true, false},
        {"moitie_de_1_50", Mesure::montant, 0.75, 0.5 * 1.5, true, false},
        {"un_centime_en_dessous", Mesure::montant, 1.19, 0.8 * 1.5, false, false},
        {"un_centime_au_dessus", Mesure::montant, 1.21, 0.8 * 1.5, true, true},
        {"etendue_2650_0_a_2651_2", Mesure::prix, 2651.2 - 2650.0, 1.2, true, false},
        {"repli_de_25_00", Mesure::prix, 2675.25 - 2650.25, 25.0, true, false},
        {"momentum_de_0_05", Mesure::prix, 2650.10 - 2650.05, 0.05, true, false},
        {"un_point_de_moins", Mesure::prix, 2650.09 - 2650.05, 0.05, false, false},
        {"un_point_de_plus", Mesure::prix, 2650.11 - 2650.05, 0.05, true, true},
        {"cinq_decimales", Mesure::prix, 1.08355 - 1.08345, 0.0001, true, false},
        {"cinq_decimales_un_point_de_moins", Mesure::prix, 1.08354 - 1.08345, 0.0001, false, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(seuils::atteint(c.mesure, c.valeur, c.seuil), c.atteint);
        EXPECT_EQ(seuils::depasse(c.mesure, c.valeur, c.seuil), c.depasse);
        // The mirror tests on the negated values.
        EXPECT_EQ(seuils::au_plus(c.mesure, -c.valeur, -c.seuil), c.atteint);
        // Negating both sides turns "above" into "below": 1.21 over 1.20 becomes -1.21 under
        // -1.20. The tolerance must therefore be the same on both sides of zero, so that loss
        // limits behave like profit targets.
        EXPECT_EQ(seuils::sous(c.mesure, -c.valeur, -c.seuil), c.depasse);
        // Equality is tied to the other two tests, so a value cannot be both equal to the
        // threshold and past it.
        EXPECT_EQ(seuils::egal(c.mesure, c.valeur, c.seuil), c.atteint && !c.depasse);
    }
}

}  // namespace
