// The gold sniper's command objects and their log form, and the fields it reads of its EA status.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "commun/json/valeur.hpp"
#include "strategies/gold_sniper/core/ordre_sniper.hpp"
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/status_sniper.hpp"

namespace {

using namespace strategies::gold_sniper::core;
using namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper;
using strategies::commun::Cote;

// Table-driven checks of the sniper's two text boundaries: the orders it writes and the status it
// reads. Each order case is turned into its JSON command and its log form, which are compared as
// whole strings. Status texts go through the JSON parser, then `lire_champs_status`, which falls
// back to defaults instead of failing. The last two tests build on that result: one derives the
// ask price, the other rejects values that no market or account could show. Because reading is
// lenient, that second step is what catches absurd numbers.
struct CasOrdre {
    std::string nom;
    SniperOrder ordre;
    std::string fichier;
    std::string forme;
};

class OrdreSniper : public testing::TestWithParam<CasOrdre> {};

TEST_P(OrdreSniper, ObjetCompactEtFormeDuJournal) {
    // The time is an argument, so the command text does not depend on a clock and can be compared
    // exactly.
    EXPECT_EQ(texte_commande_sniper(GetParam().ordre, 1765850400), GetParam().fichier);
    EXPECT_EQ(forme_texte(GetParam().ordre), GetParam().forme);
}

// JSON has no infinity, so this value shows where the two forms part: `null` in the command, `inf`
// in the log.
const double infini = std::numeric_limits<double>::infinity();

// The ticket case uses the largest unsigned 64-bit number, which must come out digit for digit.
// CLOSE_TICKET has no `volume` key, while CLOSE_ALL and EXPORT_HISTORY carry `0.0`. Whole amounts
// keep their decimal: a lot of 1 is written `1.0`.
INSTANTIATE_TEST_SUITE_P(
    Cas, OrdreSniper,
    testing::Values(
        CasOrdre{"achat", Buy{0.01, 0.0, 1765850400123},
                 R"({"action":"BUY","req_id":1765850400123,"target_profit":0.0,"timestamp":1765850400,"volume":0.01})",
                 "Buy { volume: 0.01, target_profit: 0.0, req_id: 1765850400123 }"},
        CasOrdre{"vente", Sell{1.0, 2.5, 7},
                 R"({"action":"SELL","req_id":7,"target_profit":2.5,"timestamp":1765850400,"volume":1.0})",
                 "Sell { volume: 1.0, target_profit: 2.5, req_id: 7 }"},
        CasOrdre{"volume_infini", Buy{infini, 0.0, 1},
                 R"({"action":"BUY","req_id":1,"target_profit":0.0,"timestamp":1765850400,"volume":null})",
                 "Buy { volume: inf, target_profit: 0.0, req_id: 1 }"},
        CasOrdre{"fermer_tout", CloseAll{}, R"({"action":"CLOSE_ALL","timestamp":1765850400,"volume":0.0})", "CloseAll"},
        CasOrdre{"fermer_ticket", CloseTicket{18446744073709551615u},
                 R"({"action":"CLOSE_TICKET","ticket":18446744073709551615,"timestamp":1765850400})",
                 "CloseTicket { ticket: 18446744073709551615 }"},
        CasOrdre{"historique", ExportHistory{}, R"({"action":"EXPORT_HISTORY","timestamp":1765850400,"volume":0.0})",
                 "ExportHistory"}),
    [](const auto& info) { return info.param.nom; });

// `texte` is the raw status; the fields after it are the values expected from reading it, defaults
// included.
struct CasStatus {
    std::string nom;
    std::string texte;
    std::string symbol;
    double bid;
    double spread;
    std::int64_t positions;
    double profit;
    std::optional<Cote> cote;
};

class StatusLu : public testing::TestWithParam<CasStatus> {};

TEST_P(StatusLu, ChampsDuStatus) {
    const CasStatus& c = GetParam();
    auto valeur = commun::json::analyser_valeur(c.texte);
    // Even the odd cases are valid JSON. A parse failure would be a mistake in the table, so the
    // test stops before using the value.
    ASSERT_TRUE(valeur) << valeur.error();
    const StatusSniper s = lire_champs_status(*valeur);
    EXPECT_EQ(s.symbol, c.symbol);
    // Exact equality is fine here: the numbers are read, not computed, so both sides convert the
    // same decimal text.
    EXPECT_EQ(s.bid, c.bid);
    EXPECT_EQ(s.spread, c.spread);
    EXPECT_EQ(s.positions_total, c.positions);
    EXPECT_EQ(s.profit, c.profit);
    EXPECT_EQ(s.position_type, c.cote);
}

// A missing or wrongly typed field takes its default without disturbing the others: symbol
// `XAUUSD`, numbers 0, no side. A number in quotes is not converted, and `buy` in lower case is no
// side. The position count must be an integer that fits in signed 64 bits: `1.0` and
// 9223372036854775808 (2^63) both give 0, while -2^63, the lowest value that fits, is kept.
INSTANTIATE_TEST_SUITE_P(
    Cas, StatusLu,
    testing::Values(
        CasStatus{"complet",
                  R"({"symbol":"XAUUSDm","bid":2650,"spread":21.5,"positions_total":2,"profit":-1.25,"position_type":"SELL"})",
                  "XAUUSDm", 2650.0, 21.5, 2, -1.25, Cote::vente},
        CasStatus{"achat", R"({"positions_total":1,"position_type":"BUY"})", "XAUUSD", 0.0, 0.0, 1, 0.0, Cote::achat},
        CasStatus{"vide", "{}", "XAUUSD", 0.0, 0.0, 0, 0.0, std::nullopt},
        CasStatus{"tableau", R"([{"bid":1}])", "XAUUSD", 0.0, 0.0, 0, 0.0, std::nullopt},
        CasStatus{"types_autres", R"({"symbol":5,"bid":"2650","spread":null,"profit":true,"position_type":"buy"})",
                  "XAUUSD", 0.0, 0.0, 0, 0.0, std::nullopt},
        CasStatus{"positions_fractionnaires", R"({"positions_total":1.0})", "XAUUSD", 0.0, 0.0, 0, 0.0, std::nullopt},
        CasStatus{"positions_trop_grandes", R"({"positions_total":9223372036854775808})", "XAUUSD", 0.0, 0.0, 0, 0.0,
                  std::nullopt},
        CasStatus{"positions_limite", R"({"positions_total":-9223372036854775808})", "XAUUSD", 0.0, 0.0,
                  std::numeric_limits<std::int64_t>::min(), 0.0, std::nullopt}),
    [](const auto& info) { return info.param.nom; });

// The ask of an entry: the EA's own, else the spread in points times the point (XAUUSD's 0.01
// unless the EA gives its own) above the bid; never the spread taken as a price.
TEST(PrixAsk, DuStatusOuDuSpreadEnPoints) {
    // With a spread of 20 points the default point gives 2000.60 + 20 x 0.01 = 2000.80, and a
    // point of 0.001 gives 2000.62. In the last row an ask of 0 counts as not given, so the price
    // falls back to the bid plus a zero spread.
    const struct {
        const char* texte;
        double ask;
    } cas[] = {
        {R"({"bid":2000.60,"ask":2000.80,"spread":20})", 2000.80},
        {R"({"bid":2000.60,"spread":20})", 2000.80},
        {R"({"bid":2000.60,"spread":20,"point":0.001})", 2000.62},
        {R"({"bid":2000.60,"ask":0,"spread":0})", 2000.60},
    };
    for (const auto& c : cas) {
        auto valeur = commun::json::analyser_valeur(c.texte);
        ASSERT_TRUE(valeur);
        // The ask may come from a multiplication and an addition, so it is compared within a
        // tolerance far below one point.
        EXPECT_NEAR(prix_ask(lire_champs_status(*valeur)), c.ask, 1e-9) << c.texte;
    }
}

// A status that describes no market is not read: no quote yet (0), an ask below the bid (given or
// from a negative spread), a negative count or one no account holds, a profit no account holds. The first fault is named.
TEST(StatusImpossible, LeMotifNommeLaPremiereValeurImpossible) {
    // A spread of -30 points puts the derived ask at 2650.10 - 0.30 = 2649.80, below the bid, so
    // it fails like an ask given too low. The count 4294967297 is 2^32 + 1: it fits in 64 bits, so
    // reading accepts it and this check has to refuse it.
    const struct {
        const char* texte;
        const char* motif;  // start of the reason; empty: the status is possible
    } cas[] = {
        {R"({"bid":2650.10,"spread":20,"positions_total":1,"profit":-1.25})", ""},
        {R"({"bid":2650.10,"ask":2650.30,"spread":20})", ""},
        {R"({"bid":0,"spread":0,"positions_total":1})", "bid impossible"},
        {R"({"bid":-2000,"spread":20})", "bid impossible"},
        {R"({"bid":2650.10,"ask":2649.90,"spread":20})", "ask inférieur au bid"},
        {R"({"bid":2650.10,"spread":-30})", "ask inférieur au bid"},
        {R"({"bid":2650.10,"spread":20,"positions_total":-1})", "positions_total négatif"},
        // What a count written as an unsigned wrap or garbage gives: no account holds it.
        {R"({"bid":2650.10,"spread":20,"positions_total":4294967297,"profit":-2.50})", "positions_total hors de toute mesure"},
        {R"({"bid":2650.10,"spread":20,"profit":1e308})", "profit hors de toute mesure"},
    };
    for (const auto& c : cas) {
        auto valeur = commun::json::analyser_valeur(c.texte);
        ASSERT_TRUE(valeur);
        // Works on the fields after defaults are applied: a status without `positions_total` or
        // `profit` is judged with 0 for them, which is possible.
        const auto motif = valeurs_impossibles(lire_champs_status(*valeur));
        // An empty string marks a possible status. It needs its own branch, since each text starts
        // with an empty prefix and the check below would accept any reason.
        if (std::string_view(c.motif).empty()) {
            EXPECT_EQ(motif, std::nullopt) << c.texte;
        } else {
            ASSERT_TRUE(motif) << c.texte;
            // Only the start is compared, which leaves room for the reason to go on with details
            // such as the value.
            EXPECT_TRUE(motif->starts_with(c.motif)) << c.texte << " : " << *motif;
        }
    }
}

}  // namespace
