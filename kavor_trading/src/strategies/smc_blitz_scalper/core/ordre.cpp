/*
 * Renders an order decision as one line of text. forme_debug_ordre dispatches on the variant's
 * alternative through Forme, and the two opening orders share one template so that their field
 * order cannot drift apart.
 */
#include "strategies/smc_blitz_scalper/core/ordre.hpp"

#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

using ::commun::texte::debug_flottant;
using ::commun::texte::FormeEnregistrement;

// Buy and Sell are unrelated types, so the template relies only on both having lot, sl, tp and
// magic.
template <class O>
std::string forme_ouverture(std::string_view nom, const O& o) {
    return FormeEnregistrement(nom)
        .champ("lot", debug_flottant(o.lot))
        .champ("sl", debug_flottant(o.sl))
        .champ("tp", debug_flottant(o.tp))
        .champ("magic", std::to_string(o.magic))
        .texte();
}

// std::visit needs a call for each alternative: a new one in BlitzOrder does not compile until it
// has an overload here.
struct Forme {
    std::string operator()(const OrdreBuy& o) const { return forme_ouverture("Buy", o); }
    std::string operator()(const OrdreSell& o) const { return forme_ouverture("Sell", o); }
    std::string operator()(const OrdreCloseAll&) const { return "CloseAll"; }
    std::string operator()(const OrdreCloseTicket& o) const { return "CloseTicket(" + std::to_string(o.ticket) + ")"; }
    std::string operator()(const OrdreBreakeven& o) const {
        return FormeEnregistrement("Breakeven")
            .champ("position_id", std::to_string(o.position_id))
            .champ("trigger", debug_flottant(o.trigger))
            .texte();
    }
};

}  // namespace

std::string forme_debug_ordre(const BlitzOrder& ordre) { return std::visit(Forme{}, ordre); }

}  // namespace strategies::smc_blitz_scalper::core
