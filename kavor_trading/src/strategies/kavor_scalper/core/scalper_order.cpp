/*
 * Gives a scalper order its readable text, for log lines and for streams. texte_debug() visits the
 * alternative the order holds and Forme builds the matching text; operator<< goes through
 * texte_debug(), so both outputs stay identical.
 */
#include "strategies/kavor_scalper/core/scalper_order.hpp"

#include <ostream>

#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"

namespace strategies::kavor_scalper::core {

namespace {

using ::commun::texte::debug_flottant;
using ::commun::texte::FormeEnregistrement;

// Visitor with one overload per alternative and no generic fallback: an alternative added to the
// variant does not compile until it gets its own text here.
struct Forme {
    std::string operator()(const ScalperOrder::Buy& o) const {
        return FormeEnregistrement("Buy")
            .champ("volume", debug_flottant(o.volume))
            .champ("req_id", std::to_string(o.req_id))
            .texte();
    }
    std::string operator()(const ScalperOrder::Sell& o) const {
        return FormeEnregistrement("Sell")
            .champ("volume", debug_flottant(o.volume))
            .champ("req_id", std::to_string(o.req_id))
            .texte();
    }
    // The renvoi flag is not printed, so a close sent again reads exactly like the first one.
    std::string operator()(const ScalperOrder::CloseAll&) const { return "CloseAll"; }
    std::string operator()(const ScalperOrder::CloseTicket& o) const {
        return FormeEnregistrement("CloseTicket").champ("ticket", std::to_string(o.ticket)).texte();
    }
    std::string operator()(const ScalperOrder::ExportHistory&) const { return "ExportHistory"; }
};

}  // namespace

std::string ScalperOrder::texte_debug() const { return std::visit(Forme{}, valeur); }

std::ostream& operator<<(std::ostream& flux, const ScalperOrder& ordre) { return flux << ordre.texte_debug(); }

}  // namespace strategies::kavor_scalper::core
