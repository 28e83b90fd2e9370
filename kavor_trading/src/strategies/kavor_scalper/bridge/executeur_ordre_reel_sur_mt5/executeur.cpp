/*
 * Carries one scalper order from the run to the EA's command file. The coroutine packs the order,
 * folder and run state into an attempt that can be repeated, and hands it to the shared wait for a
 * free slot. Each attempt goes through the blocking write, which passes the shared writer a
 * callback that builds the JSON text. The order itself stays unchanged between attempts; only its
 * timestamp can differ.
 */
#include "strategies/kavor_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

#include <chrono>
#include <system_error>
#include <type_traits>
#include <variant>

#include "type_strategie/strategy_kind.hpp"
#include "bridge/commande.hpp"
#include "commun/execution/pool.hpp"
#include "commun/json/ecrivain.hpp"

namespace strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5 {

using strategies::commun::Cas;
namespace core = strategies::kavor_scalper::core;
namespace {

// Whole seconds since the Unix epoch, rounded down: a clock at 10.9 s gives 10.
std::int64_t secondes(const ::commun::temps::Horloge& horloge) {
    return std::chrono::floor<std::chrono::seconds>(horloge.maintenant_utc()).time_since_epoch().count();
}

}  // namespace

std::string texte_commande_scalper(const ScalperOrder& ordre, std::int64_t timestamp_s) {
    std::string texte;
    ::commun::json::Ecrivain e(texte);
    // The writer appends straight to the text, so the order of the calls below is the order of the
    // keys in the file.
    e.debut_objet();
    auto action = [&e](std::string_view nom) {
        e.cle("action");
        e.chaine(nom);
    };
    auto horodatage = [&e, timestamp_s] {
        e.cle("timestamp");
        e.entier(timestamp_s);
    };
    auto volume = [&e](double v) {
        e.cle("volume");
        e.flottant(v);
    };
    // BUY and SELL differ only by their action name, so both share this key sequence; the request
    // number goes between action and timestamp.
    auto ouverture = [&](std::string_view nom, double v, std::uint64_t req_id) {
        action(nom);
        e.cle("req_id");
        e.non_signe(req_id);
        horodatage();
        volume(v);
    };
    std::visit(Cas{
            [&](const core::ScalperOrder::Buy& o) { ouverture("BUY", o.volume, o.req_id); },
            [&](const core::ScalperOrder::Sell& o) { ouverture("SELL", o.volume, o.req_id); },
            [&](const core::ScalperOrder::CloseAll&) {
                action("CLOSE_ALL");
                horodatage();
                volume(0.0);
            },
            [&](const core::ScalperOrder::CloseTicket& o) {
                // "ticket" comes before "timestamp" in byte order, hence the ticket is written
                // ahead of the time.
                action("CLOSE_TICKET");
                e.cle("ticket");
                e.non_signe(o.ticket);
                horodatage();
            },
            [&](const core::ScalperOrder::ExportHistory&) {
                action("EXPORT_HISTORY");
                horodatage();
                volume(0.0);
            },
        },
        ordre.valeur);
    e.fin_objet();
    return texte;
}

std::expected<IssueEcriture, std::string> ecrire_commande_scalper(const etat_moteur::Execution& execution,
                                                                  const std::filesystem::path& dossier,
                                                                  const ScalperOrder& ordre,
                                                                  const ::commun::temps::Horloge& horloge) {
    // The text is given as a callback holding references to the order and the clock, so both must
    // live until the write returns.
    const auto noms = ::bridge::fichier_commande(type_strategie::StrategyKind::KavorScalper);
    // The system's text alone: the send task's line adds its own words.
    return strategies::commun::ecrire_commande_du_run(
        execution, dossier, noms, [&ordre, &horloge] { return texte_commande_scalper(ordre, secondes(horloge)); },
        strategies::commun::texte_systeme_seul);
}

boost::asio::awaitable<std::expected<IssueEcriture, std::string>> executer_ordre_scalper(
    ScalperOrder ordre, std::filesystem::path dossier, etat_moteur::Execution execution,
    strategies::commun::ServicesStrategie services) {
    const ::commun::temps::Horloge* horloge = services.horloge;
    // The debug text and a second copy of the folder are taken here because the attempt below
    // moves the originals away.
    std::string commande = ordre.texte_debug();
    std::filesystem::path dossier_ordre = dossier;
    // Owns its order, folder and run state, and only reads them, so it can be called again after
    // an occupied slot. The clock is held by pointer and must outlive the attempts. It is a named
    // value moved into the call, since g++ 12 corrupts a lambda handed straight to a coroutine.
    strategies::commun::TentativeEcriture tentative = [ordre = std::move(ordre), dossier = std::move(dossier),
                                                        execution = std::move(execution), horloge] {
        return ecrire_commande_scalper(execution, dossier, ordre, *horloge);
    };
    co_return co_await strategies::commun::ecrire_quand_le_slot_est_libre(services, std::move(commande),
                                                                          std::move(dossier_ordre), std::move(tentative));
}

}  // namespace strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5
