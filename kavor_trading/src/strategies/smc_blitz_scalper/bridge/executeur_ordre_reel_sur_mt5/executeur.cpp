/*
 * Turns a strategy order into the JSON command the EA reads and sees it onto disk. An order is
 * first mapped to a flat BlitzCommand, then executer_ordre_blitz wraps a write attempt and hands
 * it to the shared slot-waiting helper. Each attempt goes through ecrire_commande_blitz, which
 * checks the clock and gives the shared run writer a callback that builds the text. The order
 * variant is therefore resolved once, while the request id and timestamp belong to the moment the
 * text is built.
 */
#include "strategies/smc_blitz_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

#include <chrono>
#include <system_error>
#include <variant>

#include "bridge/commande.hpp"
#include "commun/execution/pool.hpp"
#include "commun/json/ecrivain.hpp"

namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5 {
namespace {

namespace fs = std::filesystem;
using strategies::commun::IssueEcriture;

// One overload per order type, so adding a type to the variant fails to compile until it is mapped
// here. Values are listed in the member order of BlitzCommand: action, lot, magic, ticket, folder.
// The folder is held by reference and copied into the result, so the visitor must not outlive the
// path it was given.
struct VersCommande {
    fs::path& dossier;
    BlitzCommand operator()(const core::OrdreBuy& o) const { return {ActionBlitz::Buy, o.lot, o.magic, 0, dossier}; }
    BlitzCommand operator()(const core::OrdreSell& o) const { return {ActionBlitz::Sell, o.lot, o.magic, 0, dossier}; }
    // The order's fields are ignored: a resent close (renvoi set by the engine) gives the same
    // command as the first one.
    BlitzCommand operator()(const core::OrdreCloseAll&) const { return {ActionBlitz::CloseAll, 0.0, 0, 0, dossier}; }
    BlitzCommand operator()(const core::OrdreCloseTicket& o) const {
        return {ActionBlitz::CloseTicket, 0.0, 0, o.ticket, dossier};
    }
    BlitzCommand operator()(const core::OrdreBreakeven& o) const {
        return {ActionBlitz::CloseTicket, 0.0, 0, static_cast<std::uint64_t>(o.position_id), dossier};
    }
};

}  // namespace

// The path parameter lives until the visit returns, which is as long as the visitor's reference
// needs it.
BlitzCommand BlitzCommand::depuis_ordre(const core::BlitzOrder& ordre, fs::path dossier) {
    return std::visit(VersCommande{dossier}, ordre);
}

BlitzCommand BlitzCommand::export_history(fs::path dossier) {
    BlitzCommand c;
    c.action = ActionBlitz::ExportHistory;
    c.dossier = std::move(dossier);
    return c;
}

std::string_view texte_action(ActionBlitz action) {
    switch (action) {
        case ActionBlitz::Buy: return "BUY";
        case ActionBlitz::Sell: return "SELL";
        case ActionBlitz::CloseAll: return "CLOSE_ALL";
        case ActionBlitz::CloseTicket: return "CLOSE_TICKET";
        case ActionBlitz::ExportHistory: return "EXPORT_HISTORY";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "EXPORT_HISTORY";
}

// Keys are emitted by hand in ascending order, so a new key must be inserted at its alphabetical
// place. Each action carries only the fields it uses; a ticket, for example, falls between req_id
// and timestamp.
std::string texte_commande_blitz(const BlitzCommand& c, std::int64_t req_id_ms, std::int64_t timestamp_s) {
    std::string texte;
    ::commun::json::Ecrivain e(texte);
    e.debut_objet();
    e.cle("action");
    e.chaine(texte_action(c.action));
    switch (c.action) {
        case ActionBlitz::Buy:
        case ActionBlitz::Sell:
            e.cle("lot");
            e.flottant(c.lot);
            e.cle("magic");
            e.non_signe(c.magic);
            e.cle("req_id");
            e.entier(req_id_ms);
            e.cle("timestamp");
            e.entier(timestamp_s);
            // Same number as "lot", sent under a second key; the two must stay equal.
            e.cle("volume");
            e.flottant(c.lot);
            break;
        // Zero is written for both sizes whatever the command holds, so a leftover lot cannot
        // reach a close.
        case ActionBlitz::CloseAll:
            e.cle("lot");
            e.flottant(0.0);
            e.cle("req_id");
            e.entier(req_id_ms);
            e.cle("timestamp");
            e.entier(timestamp_s);
            e.cle("volume");
            e.flottant(0.0);
            break;
        case ActionBlitz::CloseTicket:
            e.cle("req_id");
            e.entier(req_id_ms);
            e.cle("ticket");
            e.non_signe(c.ticket);
            e.cle("timestamp");
            e.entier(timestamp_s);
            break;
        case ActionBlitz::ExportHistory:
            e.cle("req_id");
            e.entier(req_id_ms);
            e.cle("timestamp");
            e.entier(timestamp_s);
            break;
    }
    e.fin_objet();
    return texte;
}

std::expected<IssueEcriture, std::string> ecrire_commande_blitz(const etat_moteur::Execution& execution,
                                                               const BlitzCommand& commande,
                                                               const ::commun::temps::Horloge& horloge) {
    using namespace std::chrono;
    // A clock before 1970 would give negative ids and timestamps, so the command is refused before
    // the writer is called.
    if (horloge.maintenant_utc().time_since_epoch() < nanoseconds::zero()) {
        return std::unexpected("heure système antérieure au 1er janvier 1970 : horodatage Unix impossible");
    }
    // Built in a callback so the times are read when the text is made. The two clock reads are
    // separate: 1999 ms followed by 2001 ms gives req_id 1999 and timestamp 2. Captures are
    // references to this call's arguments, so the callback must not be kept after it returns.
    const std::function<std::string()> construire = [&commande, &horloge] {
        const auto req_id = floor<milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
        const auto timestamp = floor<seconds>(horloge.maintenant_utc()).time_since_epoch().count();
        return texte_commande_blitz(commande, req_id, timestamp);
    };
    return strategies::commun::ecrire_commande_du_run(
        execution, commande.dossier, ::bridge::fichier_commande(type_strategie::StrategyKind::RizOrodiVudered),
        construire);
}

boost::asio::awaitable<std::expected<IssueEcriture, std::string>> executer_ordre_blitz(
    etat_moteur::Execution execution, BlitzCommand commande, strategies::commun::ServicesStrategie services) {
    const ::commun::temps::Horloge* horloge = services.horloge;
    std::string quoi(texte_action(commande.action));
    fs::path dossier = commande.dossier;
    // Captured by value because the attempt can run several times and on another thread; only the
    // clock is shared, through a pointer, and it must outlive the wait.
    strategies::commun::TentativeEcriture travail = [execution, commande, horloge] {
        return ecrire_commande_blitz(execution, commande, *horloge);
    };
    co_return co_await strategies::commun::ecrire_quand_le_slot_est_libre(services, std::move(quoi), std::move(dossier),
                                                                          std::move(travail));
}

}  // namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5
