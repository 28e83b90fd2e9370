// Text of `kavorcommand.json` for every grid order: keys in byte order, no spaces, volume forms.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "strategies/smart_grid/bridge/grid_order.hpp"

namespace {

namespace o = strategies::smart_grid::bridge::ordres;
using strategies::smart_grid::bridge::GridOrder;
using strategies::smart_grid::bridge::texte_commande_grille;

// Passes each grid order to texte_commande_grille with one fixed timestamp and compares the result
// as a whole string, so a change in key order, spacing or number form fails here.
struct CasTexte {
    GridOrder ordre;
    std::string attendu;
};

TEST(CommandeGrille, TextOfEveryOrder) {
    // An infinite or NaN volume comes out as null because JSON has no such numbers, while a whole
    // volume keeps its decimal, 1.0 and not 1. The ticket is 2^64 - 1, which a detour through a
    // double would round up to 18446744073709551616.
    const std::vector<CasTexte> cas{
        {o::Buy{0.2}, R"({"action":"BUY","magic":77777,"timestamp":1700000000,"volume":0.2})"},
        {o::Sell{1.0}, R"({"action":"SELL","magic":77777,"timestamp":1700000000,"volume":1.0})"},
        {o::Buy{std::numeric_limits<double>::infinity()},
         R"({"action":"BUY","magic":77777,"timestamp":1700000000,"volume":null})"},
        {o::Sell{std::numeric_limits<double>::quiet_NaN()},
         R"({"action":"SELL","magic":77777,"timestamp":1700000000,"volume":null})"},
        {o::CloseAll{}, R"({"action":"CLOSE_ALL","timestamp":1700000000,"volume":0.0})"},
        {o::CloseTicket{18446744073709551615ull},
         R"({"action":"CLOSE_TICKET","ticket":18446744073709551615,"timestamp":1700000000})"},
        {o::ExportHistory{}, R"({"action":"EXPORT_HISTORY","timestamp":1700000000,"volume":0.0})"},
    };
    for (const auto& c : cas) EXPECT_EQ(texte_commande_grille(c.ordre, 1700000000), c.attendu);
}

}  // namespace
