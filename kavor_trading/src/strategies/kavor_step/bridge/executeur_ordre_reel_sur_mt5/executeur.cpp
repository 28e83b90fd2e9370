/*
 * Turns a step order into the JSON text that the EA reads, and hands that text to the shared
 * writers that put it in the command file. Strategy orders go through the writer tied to the
 * current run, while the close sent on a user stop goes through the exempt one. Both use the same
 * text builder and the same file names, so a change of format reaches both paths. A separate
 * function renders an order as debug text without touching the clock or the disk.
 */
#include "strategies/kavor_step/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

#include <chrono>
#include <system_error>
#include <type_traits>
#include <variant>

#include "bridge/commande.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"

namespace strategies::kavor_step::bridge {
namespace fs = std::filesystem;

namespace {

// Used as the req_id of closes, which carry no identifier of their own.
std::int64_t millisecondes(const ::commun::temps::Horloge& horloge) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(horloge.maintenant_utc().time_since_epoch()).count();
}

std::int64_t secondes(const ::commun::temps::Horloge& horloge) {
    // Floors to whole seconds, so 12.9 s gives 12.
    return std::chrono::floor<std::chrono::seconds>(horloge.maintenant_utc()).time_since_epoch().count();
}

// The calls follow the ascending key order of the format; a new key must be inserted at its
// alphabetical place. count and req_id come from the order, so the engine's own identifier reaches
// the file.
void ouverture(::commun::json::Ecrivain& e, std::string_view action, double volume, std::uint64_t count,
               std::uint64_t req_id, const ::commun::temps::Horloge& horloge) {
    e.cle("action");
    e.chaine(action);
    e.cle("count");
    e.non_signe(count);
    e.cle("req_id");
    e.non_signe(req_id);
    e.cle("timestamp");
    e.entier(secondes(horloge));
    e.cle("volume");
    e.flottant(volume);
}

// Writes the same five keys as an opening, with zeros where a close has nothing to say. req_id and
// timestamp come from two clock reads, so they may fall on either side of a second boundary.
void cloture(::commun::json::Ecrivain& e, std::string_view action, const ::commun::temps::Horloge& horloge) {
    e.cle("action");
    e.chaine(action);
    e.cle("count");
    e.non_signe(0);
    e.cle("req_id");
    e.entier(millisecondes(horloge));
    e.cle("timestamp");
    e.entier(secondes(horloge));
    e.cle("volume");
    e.flottant(0.0);
}

}  // namespace

std::string texte_commande_step(const StepOrder& ordre, const ::commun::temps::Horloge& horloge) {
    std::string texte;
    ::commun::json::Ecrivain e(texte);
    e.debut_objet();
    // The branches for whole closes ignore the order's content, so the `renvoi` mark of a resent
    // close is not written: it differs from the first one by its times alone. The last branch
    // takes whatever was not matched above, so a new kind of order needs its own branch or it
    // would go out as EXPORT_HISTORY.
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, StepOrder::Buy>) {
                ouverture(e, "BUY", o.volume, o.count, o.req_id, horloge);
            } else if constexpr (std::is_same_v<T, StepOrder::Sell>) {
                ouverture(e, "SELL", o.volume, o.count, o.req_id, horloge);
            } else if constexpr (std::is_same_v<T, StepOrder::CloseAll>) {
                cloture(e, "CLOSE_ALL", horloge);
            } else if constexpr (std::is_same_v<T, StepOrder::CloseBuy>) {
                cloture(e, "CLOSE_BUY", horloge);
            } else if constexpr (std::is_same_v<T, StepOrder::CloseSell>) {
                cloture(e, "CLOSE_SELL", horloge);
            } else if constexpr (std::is_same_v<T, StepOrder::CloseTicket>) {
                // The ticket identifies the target, so count, req_id and volume are left out.
                e.cle("action");
                e.chaine("CLOSE_TICKET");
                e.cle("ticket");
                e.non_signe(o.ticket);
                e.cle("timestamp");
                e.entier(secondes(horloge));
            } else {
                e.cle("action");
                e.chaine("EXPORT_HISTORY");
                e.cle("timestamp");
                e.entier(secondes(horloge));
                e.cle("volume");
                e.flottant(0.0);
            }
        },
        ordre.valeur);
    // The object must be closed before the text is returned, or the JSON would be incomplete.
    e.fin_objet();
    return texte;
}

// Follows the same alternatives as the JSON builder, and its last branch is also a catch-all: a
// new kind of order would be shown as "ExportHistory".
std::string forme_debug_ordre(const StepOrder& ordre) {
    using ::commun::texte::FormeEnregistrement;
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            // Buy and Sell have the same fields, so they share a branch and differ by the name
            // alone.
            if constexpr (std::is_same_v<T, StepOrder::Buy> || std::is_same_v<T, StepOrder::Sell>) {
                return FormeEnregistrement(std::is_same_v<T, StepOrder::Buy> ? "Buy" : "Sell")
                    .champ("volume", ::commun::texte::debug_flottant(o.volume))
                    .champ("count", std::to_string(o.count))
                    .champ("req_id", std::to_string(o.req_id))
                    .texte();
            } else if constexpr (std::is_same_v<T, StepOrder::CloseTicket>) {
                return FormeEnregistrement("CloseTicket").champ("ticket", std::to_string(o.ticket)).texte();
            } else if constexpr (std::is_same_v<T, StepOrder::CloseAll>) {
                return "CloseAll";
            } else if constexpr (std::is_same_v<T, StepOrder::CloseBuy>) {
                return "CloseBuy";
            } else if constexpr (std::is_same_v<T, StepOrder::CloseSell>) {
                return "CloseSell";
            } else {
                return "ExportHistory";
            }
        },
        ordre.valeur);
}

std::expected<strategies::commun::IssueEcriture, std::string> ecrire_commande_step(
    const etat_moteur::Execution& execution, const fs::path& dossier, const StepOrder& ordre,
    const ::commun::temps::Horloge& horloge) {
    // The text is built when the writer calls this function, so its times are read then and not on
    // entry here. It captures the order and clock by reference, so it must not be kept beyond this
    // call.
    const std::function<std::string()> construire = [&ordre, &horloge] { return texte_commande_step(ordre, horloge); };
    return strategies::commun::ecrire_commande_du_run(execution, dossier, ::bridge::fichier_commande(type_strategie::StrategyKind::KavorStep),
                                                     construire);
}

std::expected<void, std::string> ecrire_close_all_arret(const fs::path& dossier, const ::commun::temps::Horloge& horloge) {
    const auto noms = ::bridge::fichier_commande(type_strategie::StrategyKind::KavorStep);
    // No run is passed, so the close can go out once the run has ended. The text is complete
    // before the writer is entered.
    return strategies::commun::ecrire_commande_exempte(dossier, noms,
                                                       texte_commande_step(StepOrder{StepOrder::CloseAll{}}, horloge));
}

}  // namespace strategies::kavor_step::bridge
