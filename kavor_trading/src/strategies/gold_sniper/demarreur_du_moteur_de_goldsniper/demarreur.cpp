#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/demarreur.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "bridge/lecture_fichier.hpp"
#include "commun/execution/pool.hpp"
#include "commun/journal/journal.hpp"
#include "commun/json/valeur.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "db/history.hpp"
#include "plateforme/date_fichier.hpp"
#include "strategies/commun/garde_status.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/gold_sniper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/gold_sniper/bridge/lecteur_de_sniper/lecteur.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/status_sniper.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

namespace {

namespace fs = std::filesystem;
namespace lecteur = bridge::lecteur_de_sniper;
namespace executeur = bridge::executeur_ordre_reel_sur_mt5;
using core::SniperOrder;
using strategies::commun::EchecDemarrage;
using strategies::commun::EnvoiRun;
using strategies::commun::IssueEcriture;
using strategies::commun::OrigineHistorique;

// The name its trades are recorded and the day's result read back under.
constexpr std::string_view nom_strategie_historique = "Doze Vedodi Zev";

// The gold sniper's own pieces of the shared run.
class StrategieGold {
public:
    using Status = StatusSniper;
    using Ordre = SniperOrder;

    static constexpr auto kind = type_strategie::StrategyKind::GoldSniper;
    static constexpr std::string_view etiquette = "[GOLD SNIPER]";
    static constexpr std::string_view fichier_status = lecteur::fichier_status;
    static constexpr std::string_view fichier_historique = lecteur::fichier_historique;
    // A status is read when it changed, never again unchanged.
    static constexpr bool lecture_periodique = false;
    static constexpr bool solde_a_l_arret_toujours = false;

    explicit StrategieGold(core::SniperSupervisor supervisor) : sup_(std::move(supervisor)) {}

    static spdlog::logger& journal() {
        static const auto j = ::commun::journal::journal(
            "kavor_trading::strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::demarreur");
        return *j;
    }

    void sur_echec_demarrage(EchecDemarrage echec, const std::string& detail) const {
        switch (echec) {
            case EchecDemarrage::dossier_introuvable:
                journal().error(
                    "❌ Impossible de démarrer : le dossier MT5 GoldSniper est introuvable. Assurez-vous que "
                    "KAVOR_Sniper.ex5 est attaché sur XAUUSD.");
                break;
            case EchecDemarrage::poignee:
                journal().error("❌ Échec de la poignée de main avec MT5 : {}", detail);
                break;
            case EchecDemarrage::surveillance:
                journal().error("Impossible de démarrer le pont MT5 : {}", detail);
                break;
        }
    }

    void sur_dossier(const fs::path&) const { journal().info("📡 Envoi de la commande EXPORT_HISTORY à MT5..."); }

    Ordre poignee() const { return core::ExportHistory{}; }

    static boost::asio::awaitable<std::expected<IssueEcriture, std::string>> ecrire(EnvoiRun envoi, Ordre ordre) {
        co_return co_await executeur::executer_ordre_sniper(std::move(envoi.services), std::move(envoi.execution),
                                                            std::move(envoi.dossier), std::move(ordre));
    }

    // Each order in a short task of its own; nobody waits for it.
    static boost::asio::awaitable<void> envoyer(EnvoiRun envoi, Ordre ordre) {
        const std::string forme = core::forme_texte(ordre);
        const auto issue = co_await ecrire(std::move(envoi), std::move(ordre));
        if (!issue) {
            journal().error("❌ Échec de l'envoi de l'ordre : {}", issue.error());
        } else if (*issue == IssueEcriture::abandonnee) {
            journaliser_abandon(forme);
        }
    }

    void sur_poignee_abandonnee() const {
        journaliser_abandon(core::forme_texte(poignee()));
        journaliser_arret();
    }

    static std::expected<strategies::commun::Radar, std::string> activer_radar(
        const fs::path& dossier, strategies::commun::NomsSuivis noms, boost::asio::any_io_executor executeur_radar) {
        return lecteur::activer_bridge_sniper(dossier, std::move(noms), std::move(executeur_radar));
    }

    // The day's loss limit counts the trades of the whole UTC day, those of earlier runs too, and those
    // still waiting for a busy history.
    boost::asio::awaitable<void> avant_boucle(EnvoiRun envoi) {
        const ::commun::temps::Horloge* horloge = envoi.services.horloge;
        auto lecture = [horloge] {
            return kavor_trading::db::profit_du_jour_avec_file(kavor_trading::db::resolve_db_path(),
                                                               nom_strategie_historique, horloge->maintenant_utc());
        };
        const auto jour = co_await ::commun::execution::sur_pool(*envoi.services.pool, std::move(lecture));
        if (!jour) {
            journal().warn("⚠️ Résultat du jour non lu dans l'historique : {}", jour.error());
            co_return;
        }
        sup_.enregistrer_resultat(*jour);
        if (*jour != 0.0) {
            journal().info("📅 Résultat du jour repris de l'historique : {}$", ::commun::texte::fixe(*jour, 2));
        }
    }

    void sur_ecoute() const {
        journal().info("✅ Moteur HFT en écoute active (50ms). Attente du fichier d'historique...");
    }

    // M1 candles held once a history loaded (0 when none did now): without them the supervisor decides
    // nothing, not even the exit of an open position, so the run keeps asking.
    std::size_t sur_historique(const fs::path& chemin, OrigineHistorique origine) {
        std::error_code ec;
        // Our own deletion, or a second event of one write, names a file already consumed.
        if (!fs::exists(chemin, ec)) return 0;
        // A file that failed and has not changed since waits for its change (or its notice).
        if (origine == OrigineHistorique::relance && historique_en_echec_) {
            const auto date = plateforme::date_modification(chemin, ec);
            if (!ec && date == *historique_en_echec_) return 0;
        }
        journal().info("🚀 Fichier d'historique reçu depuis MT5 !");
        auto charge = lecteur::charger_historique_sniper(chemin, sup_.buffers);
        if (!charge) {
            // Most often a file the EA is still writing in place: it is read again at its next change,
            // and deleted only once it has loaded.
            journal().error("❌ Erreur lors du parsing de l'historique : {}", charge.error());
            historique_en_echec_ = plateforme::date_modification(chemin, ec);
            return 0;
        }
        historique_en_echec_.reset();
        sup_.prechauffer_indicateurs();
        journal().info("✅ Historique décodé et indicateurs préchauffés ! (M1: {}, M5: {}, M15: {})",
                       sup_.buffers.m1.size(), sup_.buffers.m5.size(), sup_.buffers.m15.size());
        if (fs::exists(chemin, ec)) {
            if (fs::remove(chemin, ec)) {
                journal().info("🧹 Kavorsniper_startup.json supprimé avec succès.");
            } else if (ec) {
                journal().warn("⚠️ Impossible de supprimer Kavorsniper_startup.json : {}", ec.message());
            }
        }
        return sup_.buffers.m1.size();
    }

    void sur_relance_historique() const {
        journal().info("📡 Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5...");
    }

    std::optional<Status> lire_status(const fs::path& chemin, strategies::commun::SuiviFichier* suivi) const {
        return lire(chemin, suivi);
    }
    // The settlement after STOP polls the file: an impossible status is skipped without a line each time.
    static std::optional<Status> lire_status_seul(const fs::path& chemin) { return lire(chemin, nullptr); }

    static strategies::commun::VueStatus vue(const Status& s) {
        return {s.positions_total, s.balance, s.bid, s.profit, s.symbol, nullptr, std::nullopt};
    }

    // The status's tick joins the supervisor's before anything reads it.
    void avant_decision(const Status& s, bool) {
        sup_.buffers.ajouter_tick({s.bid, prix_ask(s), s.spread, strategies::commun::unix_ms(*sup_.horloge)});
    }

    // The supervisor takes the EA's positions in, then a closed position is recorded, then it decides.
    void avant_enregistrement(const Status& s, const strategies::commun::ContexteTick& contexte) {
        sup_.sync_positions(s.positions_total, s.bid, s.position_type, contexte.comptees > s.positions_total);
    }

    std::optional<Ordre> decider(const Status& s, const strategies::commun::ContexteTick& contexte) {
        return sup_.on_tick(s.profit, contexte);
    }

    static strategies::commun::FaitsOrdre faits(const Ordre& ordre, const Status& s) {
        strategies::commun::FaitsOrdre faits;
        faits.texte = core::forme_texte(ordre);
        if (const auto* achat = std::get_if<core::Buy>(&ordre)) {
            faits.entree = {{true, prix_ask(s), achat->volume, 1}};
        } else if (const auto* vente = std::get_if<core::Sell>(&ordre)) {
            faits.entree = {{false, s.bid, vente->volume, 1}};
        } else {
            faits.fermeture_totale = std::holds_alternative<core::CloseAll>(ordre);
        }
        return faits;
    }

    kavor_trading::db::ClosedTrade trade(const strategies::commun::FiguresTrade& f) const {
        return strategies::commun::trade_du_panier(f, nom_strategie_historique, sup_.config.lot_size,
                                                   std::max<std::int64_t>(f.positions, 1));
    }

    // A closed trade's result, for the day's loss limit.
    void compter_resultat(double resultat) { sup_.enregistrer_resultat(resultat); }

    // After the decision, on every wake-up that looks at the status, whether it was read or not.
    void penser_du_tour() const {
        using ::commun::texte::fixe;
        const auto& ticks = sup_.buffers.ticks;
        const double prix = ticks.empty() ? 0.0 : ticks.back().bid;
        const double spread = ticks.empty() ? 0.0 : ticks.back().spread;
        journal().info("🧠 [PENSÉE DU ROBOT SNIPER] Prix: {} | Spread: {} | EMA50(M5): {} | Z-Score: {} | Positions: {}",
                       fixe(prix, 2), fixe(spread, 1), fixe(sup_.ema50.value_or(0.0), 2), fixe(sup_.zscore, 2),
                       sup_.nombre_positions());
    }

    void publier(etat_moteur::EngineState& etat, const Status& s) const {
        etat.symbol = s.symbol;
        etat.last_ema50 = sup_.ema50;
        etat.candles_loaded = sup_.buffers.m1.size();
    }

    // Said before the open position's settlement.
    boost::asio::awaitable<void> a_l_arret(EnvoiRun) const {
        journaliser_arret();
        co_return;
    }
    void apres_arret() const {}

private:
    // Bytes, valid UTF-8, noted as the file's content, parsed, then its values checked.
    static std::optional<Status> lire(const fs::path& chemin, strategies::commun::SuiviFichier* suivi) {
        const auto octets = ::bridge::lire_fichier_entier(chemin);
        if (!octets || !::commun::texte::utf8_valide(*octets)) return std::nullopt;
        if (suivi) suivi->noter(*octets);
        const auto valeur = ::commun::json::analyser_valeur(*octets);
        if (!valeur) return std::nullopt;
        StatusSniper lu = lire_champs_status(*valeur);
        const auto motif = valeurs_impossibles(lu);
        if (suivi ? !strategies::commun::accepter_status(motif, suivi, journal(), etiquette) : motif.has_value())
            return std::nullopt;
        return lu;
    }

    static void journaliser_abandon(std::string_view forme) {
        journal().info("⏹️ [GOLD SNIPER] {} : ordre abandonné : la session est terminée", forme);
    }
    static void journaliser_arret() { journal().info("🛑 Arrêt du moteur Gold Sniper demandé."); }

    core::SniperSupervisor sup_;
    // Modification time of a history file that failed to load.
    std::optional<fs::file_time_type> historique_en_echec_;
};

boost::asio::awaitable<void> session(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services) {
    StrategieGold::journal().info("🚀 Démarreur Gold Sniper actif : boucle HFT du moteur lancée.");
    GoldSniperConfig config;
    {
        auto acces = co_await execution.etat->lire();
        config = acces->config;
    }
    StrategieGold strategie(core::SniperSupervisor::start(std::move(config), *services.horloge));
    co_await strategies::commun::executer_run(std::move(strategie), std::move(execution), std::move(services));
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> demarrer_gold_sniper(etat_moteur::Execution execution,
                                                  strategies::commun::ServicesStrategie services) {
    return session(std::move(execution), std::move(services));
}

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
