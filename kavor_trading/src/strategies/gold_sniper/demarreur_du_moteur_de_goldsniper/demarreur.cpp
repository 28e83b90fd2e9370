#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/demarreur.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "bridge/dossiers_echange.hpp"
#include "bridge/lecture_fichier.hpp"
#include "bridge/outils_texte.hpp"
#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/json/valeur.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "db/history.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/gold_sniper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/gold_sniper/bridge/lecteur_de_sniper/lecteur.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/status_sniper.hpp"
#include "plateforme/date_fichier.hpp"
#include "strategies/commun/garde_status.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::commun::temps::InstantMonotone;
using core::SniperOrder;
namespace lecteur = bridge::lecteur_de_sniper;
namespace executeur = bridge::executeur_ordre_reel_sur_mt5;

constexpr std::string_view nom_strategie_historique = "Doze Vedodi Zev";

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal(
        "kavor_trading::strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::demarreur");
    return *j;
}

std::int64_t unix_ms(const ::commun::temps::Horloge& h) {
    return std::chrono::floor<std::chrono::milliseconds>(h.maintenant_utc()).time_since_epoch().count();
}

std::optional<fs::path> chercher_dossier_une_fois(const strategies::commun::ServicesStrategie& services) {
    const auto base = services.base ? services.base : ::bridge::base_donnees_partagee();
    auto trouve = ::bridge::lire_status_ea_recent(type_strategie::StrategyKind::GoldSniper, base);
    if (!trouve) return std::nullopt;
    return std::move(trouve->dossier);
}

// One order in a short task of its own; nobody waits for it.
boost::asio::awaitable<void> envoyer_ordre_sniper(strategies::commun::ServicesStrategie services,
                                                  etat_moteur::Execution execution, fs::path dossier,
                                                  SniperOrder ordre) {
    const std::string forme = core::forme_texte(ordre);
    auto issue = co_await executeur::executer_ordre_sniper(services, std::move(execution), std::move(dossier),
                                                           std::move(ordre));
    if (!issue) {
        journal().error("❌ Échec de l'envoi de l'ordre : {}", issue.error());
    } else if (*issue == strategies::commun::IssueEcriture::abandonnee) {
        journal().info("⏹️ [GOLD SNIPER] {} : ordre abandonné : la session est terminée", forme);
    }
}

// The run's state, owned by the starter's task.
struct Run {
    Run(etat_moteur::Execution e, strategies::commun::ServicesStrategie s, core::SniperSupervisor sup, fs::path d)
        : execution(std::move(e)), services(std::move(s)), supervisor(std::move(sup)), folder(std::move(d)) {}

    etat_moteur::Execution execution;
    strategies::commun::ServicesStrategie services;
    core::SniperSupervisor supervisor;
    fs::path folder;
    // A file that changed and then fails to read waits for its next change.
    strategies::commun::SuiviStatus changement_status{folder / lecteur::fichier_status};
    InstantMonotone last_thought_at{};
    InstantMonotone loop_start{};
    std::int64_t loop_start_utc_ms = 0;
    strategies::commun::SuiviPanier panier;
    std::int64_t last_positions = 0;
    double last_bid = 0.0;
    double last_profit = 0.0;
    bool trade_recorded = false;
    std::string status_symbol;
    // Modification time of a history file that failed to load.
    std::optional<fs::file_time_type> historique_en_echec;
    // Set when the loop starts.
    strategies::commun::RelanceHistorique relance_historique{InstantMonotone{}};

    InstantMonotone maintenant() const { return services.horloge->maintenant_monotone(); }

    void lancer_ordre(boost::asio::any_io_executor executeur_tache, SniperOrder ordre) {
        boost::asio::co_spawn(executeur_tache, envoyer_ordre_sniper(services, execution, folder, std::move(ordre)),
                              boost::asio::detached);
    }

    void traiter_historique(const fs::path& chemin) {
        std::error_code ec;
        // Our own deletion, or a second event of one write, names a file already consumed.
        if (!fs::exists(chemin, ec)) return;
        journal().info("🚀 Fichier d'historique reçu depuis MT5 !");
        auto charge = lecteur::charger_historique_sniper(chemin, supervisor.buffers);
        if (!charge) {
            // Most often a file the EA is still writing in place: it is read again at its next change,
            // and deleted only once it has loaded.
            journal().error("❌ Erreur lors du parsing de l'historique : {}", charge.error());
            historique_en_echec = plateforme::date_modification(chemin, ec);
            return;
        }
        historique_en_echec.reset();
        supervisor.prechauffer_indicateurs();
        // Without M1 candles the supervisor decides nothing, not even the exit of an open
        // position: keep asking.
        relance_historique.noter_chargement(supervisor.buffers.m1.size());
        journal().info("✅ Historique décodé et indicateurs préchauffés ! (M1: {}, M5: {}, M15: {})",
                       supervisor.buffers.m1.size(), supervisor.buffers.m5.size(), supervisor.buffers.m15.size());
        if (!fs::exists(chemin, ec)) return;
        if (fs::remove(chemin, ec)) {
            journal().info("🧹 Kavorsniper_startup.json supprimé avec succès.");
        } else if (ec) {
            journal().warn("⚠️ Impossible de supprimer Kavorsniper_startup.json : {}", ec.message());
        }
    }

    // While no history is loaded: take a file that came without a notice, else ask again.
    void relancer_historique_si_absent(boost::asio::any_io_executor executeur_tache) {
        if (!relance_historique.relance_due(maintenant())) return;
        const fs::path chemin = folder / lecteur::fichier_historique;
        if (strategies::commun::fichier_present(chemin)) {
            // A file that failed and has not changed since waits for its change (or its notice).
            std::error_code ec;
            const auto date = plateforme::date_modification(chemin, ec);
            if (!historique_en_echec || ec || date != *historique_en_echec) traiter_historique(chemin);
            if (relance_historique.charge()) return;
        }
        journal().info("📡 Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5...");
        lancer_ordre(std::move(executeur_tache), core::ExportHistory{});
    }

    // One new status; true when it was processed (read, parsed).
    bool lire_status() {
        const fs::path& chemin = changement_status.chemin();
        if (!changement_status.a_change()) return false;
        const auto octets = ::bridge::lire_fichier_entier(chemin);
        if (!octets || !::commun::texte::utf8_valide(*octets)) return false;
        suivi_status.noter(*octets);
        auto valeur = ::commun::json::analyser_valeur(*octets);
        if (!valeur) return false;
        StatusSniper lu = lire_champs_status(*valeur);
        if (!strategies::commun::accepter_status(valeurs_impossibles(lu), &suivi_status, journal(), "[GOLD SNIPER]"))
            return false;
        statut_courant = std::move(lu);
        supervisor.entrees_suspendues = !strategies::commun::autoriser_entrees(
            fraicheur, journal(), "[GOLD SNIPER]", maintenant(), suivi_status.version(), std::nullopt, std::nullopt);
        return true;
    }

    std::optional<SniperOrder> traiter_status() {
        const StatusSniper& s = statut_courant;
        status_symbol = s.symbol;
        // A new position, whoever opened it, gets its own record.
        if (s.positions_total >= 1 && last_positions == 0) trade_recorded = false;
        const double repris = strategies::commun::suivre_status(
            services, panier, {s.positions_total, s.balance, s.bid, nullptr},
            [this] { return trade_ferme(statut_courant.bid, statut_courant.positions_total, statut_courant.profit); });
        if (repris != 0.0) supervisor.enregistrer_resultat(repris);
        const double ask = prix_ask(s);
        supervisor.buffers.ajouter_tick({s.bid, ask, s.spread, unix_ms(*services.horloge)});
        std::optional<std::string_view> cote;
        if (s.position_type) cote = *s.position_type;
        const auto en_vol = entrees_en_vol.suivre(s.positions_total, suivi_status.version(), maintenant(), journal());
        panier.abandonner(en_vol.abandonnees);
        supervisor.sync_positions(s.positions_total, s.bid, cote, en_vol.comptees > s.positions_total);
        if (s.positions_total == 0 && last_positions > 0 && !trade_recorded) enregistrer_trade(s);
        auto ordre = supervisor.on_tick(s.profit);
        if (ordre) {
            std::uint64_t numero = 0;
            if (std::holds_alternative<core::Buy>(*ordre) || std::holds_alternative<core::Sell>(*ordre)) {
                numero = entrees_en_vol.noter(s.positions_total, 1, core::forme_texte(*ordre), maintenant());
            } else if (std::holds_alternative<core::CloseAll>(*ordre)) {
                entrees_en_vol.oublier();
            }
            if (const auto* achat = std::get_if<core::Buy>(&*ordre)) noter_entree(true, ask, achat->volume, numero);
            else if (const auto* vente = std::get_if<core::Sell>(&*ordre)) noter_entree(false, s.bid, vente->volume, numero);
            else if (std::holds_alternative<core::CloseAll>(*ordre) && s.positions_total > 0) {
                // Kept on disk before the command goes out: a crash after it still records the trade.
                noter_cloture(trade_ferme(s.bid, s.positions_total, s.profit));
            }
        }
        if (s.positions_total > 0) last_profit = s.profit;
        last_positions = s.positions_total;
        last_bid = s.bid;
        return ordre;
    }

    void noter_entree(bool achat, double prix, double volume, std::uint64_t numero) {
        panier.ouverture(achat, prix, volume, 1, maintenant(), strategies::commun::unix_ms(*services.horloge), numero);
        trade_recorded = false;
    }

    kavor_trading::db::ClosedTrade trade_ferme(double bid, std::int64_t positions, double profit) const {
        SuiviTrade suivi;
        suivi.symbol = status_symbol;
        suivi.direction = panier.direction();
        suivi.positions = positions;
        suivi.lot_size = supervisor.config.lot_size;
        suivi.entry_price = panier.ouvert() ? panier.prix_moyen() : 0.0;
        suivi.bid = bid;
        suivi.profit = profit;
        suivi.depuis_entree = maintenant() - panier.debut().value_or(loop_start);
        return construire_trade_ferme(suivi);
    }

    void noter_cloture(const kavor_trading::db::ClosedTrade& figures) {
        strategies::commun::noter_cloture_envoyee(services, type_strategie::StrategyKind::GoldSniper, folder,
                                                  panier, figures, loop_start_utc_ms);
    }

    void enregistrer_trade(const StatusSniper& s) {
        auto trade = trade_ferme(s.bid, last_positions, last_profit);
        supervisor.enregistrer_resultat(
            strategies::commun::enregistrer_panier_clos(services, panier, std::move(trade), s.balance));
        trade_recorded = true;
    }

    // STOP seen with a position open: its close is kept on disk and, once the EA shows it gone, recorded.
    boost::asio::awaitable<void> solder_a_l_arret() {
        if (last_positions < 1 || trade_recorded) co_return;
        noter_cloture(trade_ferme(last_bid, last_positions, last_profit));
        std::function<bool()> solde = [this] {
            changement_status.relire();
            if (!lire_status() || statut_courant.positions_total != 0) return false;
            enregistrer_trade(statut_courant);
            return true;
        };
        strategies::commun::LecteurReleve lire = [chemin = folder / lecteur::fichier_status]()
            -> std::optional<strategies::commun::ReleveLu> {
            const auto octets = ::bridge::lire_fichier_entier(chemin);
            if (!octets) return std::nullopt;
            const auto valeur = ::commun::json::analyser_valeur(*octets);
            if (!valeur) return std::nullopt;
            const StatusSniper s = lire_champs_status(*valeur);
            return strategies::commun::ReleveLu{s.positions_total, s.balance, s.bid, std::nullopt};
        };
        co_await strategies::commun::attendre_panier_solde(services, std::move(solde), panier.note_cloture(),
                                                           std::move(lire));
    }

    void pensee() {
        if (maintenant() - last_thought_at < 2500ms) return;
        last_thought_at = maintenant();
        using ::commun::texte::fixe;
        const auto& ticks = supervisor.buffers.ticks;
        const double prix = ticks.empty() ? 0.0 : ticks.back().bid;
        const double spread = ticks.empty() ? 0.0 : ticks.back().spread;
        journal().info("🧠 [PENSÉE DU ROBOT SNIPER] Prix: {} | Spread: {} | EMA50(M5): {} | Z-Score: {} | Positions: {}",
                       fixe(prix, 2), fixe(spread, 1), fixe(supervisor.ema50.value_or(0.0), 2),
                       fixe(supervisor.zscore, 2), supervisor.nombre_positions());
    }

    StatusSniper statut_courant;
    // The status file's contents as read, and whether they still change.
    strategies::commun::SuiviFichier suivi_status;
    strategies::commun::GardeFraicheur fraicheur;
    // This run's entry, sent and not shown yet: the position stays managed while the EA shows none.
    strategies::commun::EntreesDuRun entrees_en_vol{folder / ::bridge::fichier_commande(type_strategie::StrategyKind::GoldSniper).json,
                                                    "[GOLD SNIPER]"};
};

bool nom_valide(const fs::path& chemin, std::string& nom) {
    if (!chemin.has_filename()) return false;
    auto unicode = ::commun::fichiers::texte_chemin_unicode(chemin.filename());
    if (!unicode) return false;
    nom = std::move(*unicode);
    return true;
}

boost::asio::awaitable<void> boucle(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services) {
    journal().info("🚀 Démarreur Gold Sniper actif : boucle HFT du moteur lancée.");
    GoldSniperConfig config;
    {
        auto acces = co_await execution.etat->lire();
        config = acces->config;
    }
    auto supervisor = core::SniperSupervisor::start(std::move(config), *services.horloge);

    std::optional<fs::path> dossier;
    for (int essai = 0; essai < 15; ++essai) {
        dossier = chercher_dossier_une_fois(services);
        if (dossier) break;
        co_await services.minuterie->attendre(200ms);
    }
    if (!dossier) {
        journal().error(
            "❌ Impossible de démarrer : le dossier MT5 GoldSniper est introuvable. Assurez-vous que KAVOR_Sniper.ex5 "
            "est attaché sur XAUUSD.");
        co_await execution.terminer();
        co_return;
    }

    co_await execution.noter_dossier(*dossier);
    journal().info("📡 Envoi de la commande EXPORT_HISTORY à MT5...");
    // Run-guarded like every later order: a STOP during the start-up has written its CLOSE_ALL, which
    // this request must not replace.
    SniperOrder demande = core::ExportHistory{};
    auto poignee = co_await executeur::executer_ordre_sniper(services, execution, *dossier, std::move(demande));
    if (!poignee) {
        journal().error("❌ Échec de la poignée de main avec MT5 : {}", poignee.error());
        co_await execution.terminer();
        co_return;
    }
    if (*poignee == strategies::commun::IssueEcriture::abandonnee) {
        journal().info("⏹️ [GOLD SNIPER] ExportHistory : ordre abandonné : la session est terminée");
        journal().info("🛑 Arrêt du moteur Gold Sniper demandé.");
        co_return;
    }

    const auto executeur_radar = co_await boost::asio::this_coro::executor;
    auto radar = lecteur::activer_bridge_sniper(*dossier, executeur_radar);
    if (!radar) {
        journal().error("Impossible de démarrer le pont MT5 : {}", radar.error());
        co_await execution.terminer();
        co_return;
    }
    strategies::commun::AttenteBoucle attente(*services.minuterie, std::move(radar->notices), services.graine);

    {
        // The day's loss limit counts the trades of the whole UTC day, those of earlier runs too, and those
        // still waiting for a busy history.
        const ::commun::temps::Horloge* horloge = services.horloge;
        auto lecture = [horloge] {
            return kavor_trading::db::profit_du_jour_avec_file(kavor_trading::db::resolve_db_path(),
                                                               nom_strategie_historique, horloge->maintenant_utc());
        };
        auto jour = co_await ::commun::execution::sur_pool(*services.pool, std::move(lecture));
        if (jour) {
            supervisor.daily_pnl = *jour;
            if (*jour != 0.0) {
                journal().info("📅 Résultat du jour repris de l'historique : {}$", ::commun::texte::fixe(*jour, 2));
            }
        } else {
            journal().warn("⚠️ Résultat du jour non lu dans l'historique : {}", jour.error());
        }
    }
    journal().info("✅ Moteur HFT en écoute active (50ms). Attente du fichier d'historique...");
    Run run(execution, services, std::move(supervisor), std::move(*dossier));
    run.last_thought_at = run.maintenant();
    run.loop_start = run.maintenant();
    run.loop_start_utc_ms = strategies::commun::unix_ms(*services.horloge);
    run.panier.identifier(type_strategie::StrategyKind::GoldSniper, run.folder, run.loop_start_utc_ms);
    // The positions an earlier run or engine noted: taken over, or recorded once gone.
    run.panier.reprendre(strategies::commun::reprendre_cloture(type_strategie::StrategyKind::GoldSniper, run.folder),
                         run.loop_start, run.loop_start_utc_ms);
    run.relance_historique = strategies::commun::RelanceHistorique(run.maintenant());
    const auto executeur_tache = co_await boost::asio::this_coro::executor;

    // A history written before the watcher ran brought no notice.
    {
        const fs::path deja_la = run.folder / lecteur::fichier_historique;
        std::error_code ec;
        if (fs::exists(deja_la, ec)) run.traiter_historique(deja_la);
    }

    for (;;) {
        const bool actif = co_await execution.en_cours();
        if (!actif) {
            journal().info("🛑 Arrêt du moteur Gold Sniper demandé.");
            co_await run.solder_a_l_arret();
            co_return;
        }
        bool process_status = false;
        auto issue = co_await strategies::commun::attendre_tick_ou_evenement(attente);
        using Type = strategies::commun::IssueAttente::Type;
        if (issue.type == Type::tick) {
            process_status = true;
        } else if (issue.type == Type::notice && issue.notice) {
            for (const fs::path& chemin : issue.notice->chemins) {
                std::string nom;
                if (!nom_valide(chemin, nom)) continue;
                if (nom == lecteur::fichier_historique) {
                    run.traiter_historique(chemin);
                } else if (run.changement_status.noter(issue.notice->type, chemin)) {
                    process_status = true;
                }
            }
        }
        run.relancer_historique_si_absent(executeur_tache);
        if (!process_status) continue;

        if (run.lire_status()) {
            auto ordre = run.traiter_status();
            if (ordre) run.lancer_ordre(executeur_tache, std::move(*ordre));
            auto acces = co_await execution.etat->ecrire();
            if (etat_moteur::execution_active(*acces, execution.generation)) {
                acces->symbol = run.status_symbol;
                acces->last_ema50 = run.supervisor.ema50;
                acces->candles_loaded = run.supervisor.buffers.m1.size();
            }
        }
        run.pensee();
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> demarrer_gold_sniper(etat_moteur::Execution execution,
                                                  strategies::commun::ServicesStrategie services) {
    return boucle(std::move(execution), std::move(services));
}

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
