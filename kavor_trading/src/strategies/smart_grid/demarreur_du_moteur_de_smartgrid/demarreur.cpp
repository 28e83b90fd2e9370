#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "type_strategie/strategy_kind.hpp"
#include "bridge/commande.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/smart_grid/bridge/writer.hpp"
#include "strategies/smart_grid/core/core.hpp"

namespace strategies::smart_grid::demarreur {

namespace {

namespace fs = std::filesystem;
namespace actions = core::actions;
namespace ordres = bridge::ordres;
using namespace std::chrono_literals;
using etat_moteur::ConnectionState;
using kavor_trading::data::CandleBuffer;
using kavor_trading::data::M1Candle;

constexpr std::string_view fichier_status = "kavorstatus.json";
constexpr std::string_view fichier_historique = "kavorhistory.json";

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::smart_grid::demarreur_du_moteur_de_smartgrid::demarreur");
    return *j;
}

std::string etiquette(const fs::path& dossier) {
    std::string nom = ::commun::fichiers::texte_chemin_unicode(dossier.filename()).value_or(std::string());
    if (nom.empty()) return "Inconnu";
    return nom;
}

// The chart's status: the EA's text as MQL5 writes it, the record parsed, and dropped with a WARN when
// its values describe no market.
strategies::commun::LecteurRecord<::bridge::Mt5Tick> lecteur_status(const fs::path& dossier) {
    return {decodeur_mt5::decoder_texte_mql5,
            [precision = " pour " + etiquette(dossier)](const std::string& texte, strategies::commun::SuiviFichier* suivi)
                -> std::optional<::bridge::Mt5Tick> {
                auto tick = ::bridge::Mt5Tick::from_json(texte);
                if (!tick) return std::nullopt;
                if (!strategies::commun::accepter_status(valeurs_impossibles(*tick), suivi, journal(), "[SmartGrid]",
                                                         precision))
                    return std::nullopt;
                return std::move(*tick);
            }};
}

// UTC Unix seconds as an instant; `repli` when the nanosecond clock cannot hold them.
::commun::temps::InstantUtc instant_utc(std::int64_t secondes, ::commun::temps::InstantUtc repli) {
    using Duree = ::commun::temps::InstantUtc::duration;
    constexpr auto limite = std::chrono::duration_cast<std::chrono::seconds>(Duree::max()).count();
    if (secondes > limite || secondes < -limite) return repli;
    return ::commun::temps::InstantUtc(std::chrono::duration_cast<Duree>(std::chrono::seconds(secondes)));
}

std::int64_t secondes_utc(const ::commun::temps::Horloge& horloge) {
    return std::chrono::duration_cast<std::chrono::seconds>(horloge.maintenant_utc().time_since_epoch()).count();
}

// Records this chart's state and shows the worst state of the run's charts; entries of older runs go.
void publier_connexion(etat_moteur::EngineState& etat, const std::string& cle, std::uint64_t generation,
                       ConnectionState sien) {
    etat.connexions_graphiques.publier(cle, generation, sien);
    etat.connection_state = etat.connexions_graphiques.pire().value_or(sien);
}

void retirer_connexion(etat_moteur::EngineState& etat, const std::string& cle, std::uint64_t generation) {
    if (!etat.connexions_graphiques.retirer(cle, generation)) return;
    if (const auto pire = etat.connexions_graphiques.pire()) etat.connection_state = *pire;
}

// The levels of a chart task that ended while its run goes on (its folder went away): the chart's
// next task in the same run takes them back as its basket.
struct NiveauxLaisses {
    std::uint64_t generation = 0;
    std::vector<core::GridPosition> positions;
};

std::mutex& verrou_niveaux() {
    static std::mutex m;
    return m;
}

std::map<std::string, NiveauxLaisses>& niveaux_laisses() {
    static std::map<std::string, NiveauxLaisses> m;
    return m;
}

void laisser_niveaux(const std::string& cle, std::uint64_t generation, std::vector<core::GridPosition> positions) {
    std::lock_guard garde(verrou_niveaux());
    if (positions.empty()) {
        niveaux_laisses().erase(cle);
        return;
    }
    niveaux_laisses()[cle] = {generation, std::move(positions)};
}

std::vector<core::GridPosition> reprendre_niveaux(const std::string& cle, std::uint64_t generation) {
    std::lock_guard garde(verrou_niveaux());
    auto& registre = niveaux_laisses();
    const auto it = registre.find(cle);
    if (it == registre.end()) return {};
    auto laisses = std::move(it->second);
    registre.erase(it);
    if (laisses.generation != generation) return {};
    return std::move(laisses.positions);
}

// Start failures of each chart folder: the first is an ERROR, the ones that follow (the orchestrator
// tries again) a WARN at most once a minute, so that a folder that cannot be watched does not flood
// the log. A chart that starts is forgotten.
class EchecsDemarrage {
public:
    void signaler(const std::string& cle, const std::string& label, const std::string& erreur,
                  ::commun::temps::InstantMonotone maintenant) {
        std::unique_lock verrou(mutex_);
        const auto it = derniers_.find(cle);
        if (it == derniers_.end()) {
            derniers_[cle] = maintenant;
            verrou.unlock();
            journal().error("❌ [SMARTGRID DÉMARREUR] Échec démarrage MT5 Watcher pour {}: {}", label, erreur);
            return;
        }
        if (maintenant - it->second < 60s) return;
        it->second = maintenant;
        verrou.unlock();
        journal().warn("⚠️ [SMARTGRID DÉMARREUR] Échec démarrage MT5 Watcher pour {} (toujours) : {}", label, erreur);
    }
    void oublier(const std::string& cle) {
        std::lock_guard verrou(mutex_);
        derniers_.erase(cle);
    }

private:
    std::mutex mutex_;
    std::map<std::string, ::commun::temps::InstantMonotone> derniers_;
};

EchecsDemarrage& echecs_demarrage() {
    static EchecsDemarrage echecs;
    return echecs;
}

using strategies::commun::EcrireOrdre;

// One chart's pieces of the shared run: its records come parsed from its folder's watcher, its
// watchdog runs on the run's one-second timer, and its orders are written awaited once the record's
// figures are published. It keeps no basket record and writes no CLOSE_ALL of its own at STOP.
class Graphique {
public:
    using Status = ::bridge::Mt5Tick;
    struct Ordre {
        bridge::GridOrder commande;
        std::int64_t niveaux = 0;  // the levels an entry comes on top of
    };

    static constexpr auto kind = type_strategie::StrategyKind::SmartGrid;
    static constexpr std::string_view etiquette = "[SmartGrid]";
    static constexpr std::string_view fichier_status = demarreur::fichier_status;
    static constexpr std::chrono::nanoseconds periode_minuterie = 1s;

    static spdlog::logger& journal() { return demarreur::journal(); }

    Graphique(fs::path dossier, etat_moteur::Execution execution, strategies::commun::ServicesStrategie services,
              ReglagesGraphique reglages, std::optional<::commun::execution::Recepteur<::bridge::Mt5Tick>> records)
        : dossier_(std::move(dossier)),
          cle_(::commun::fichiers::texte_chemin(dossier_)),
          label_(demarreur::etiquette(dossier_)),
          etiquette_run_("[SmartGrid] " + label_),
          execution_(std::move(execution)),
          services_(std::move(services)),
          lire_reglages_(std::move(reglages.lire_reglages)),
          ecrire_(std::move(reglages.ecrire)),
          records_(std::move(records)),
          bougies_(std::make_unique<CandleBuffer>()),
          dernier_record_(services_.horloge->maintenant_monotone()),
          ticket_(dossier_ / ::bridge::fichier_commande(kind).json) {
        // The saved settings, deciphered again only when the file has changed.
        if (!lire_reglages_) lire_reglages_ = [] { return sauvegarde_parametre::charger_parametres_memorises()->smart_grid; };
        if (!ecrire_) ecrire_ = bridge::write_grid_command;
    }

    const fs::path& dossier_donne() const { return dossier_; }
    const std::string& etiquette_du_run() const { return etiquette_run_; }
    std::uint64_t version_status() const { return version_record_; }

    void sur_echec_demarrage(strategies::commun::EchecDemarrage, const std::string& detail) {
        echecs_demarrage().signaler(cle_, label_, detail, services_.horloge->maintenant_monotone());
    }

    void sur_dossier(const fs::path&) const {
        if (!records_) journal().info("🚀 [SMARTGRID DÉMARREUR] Démarrage du moteur pour : {}", label_);
    }

    // The records handed in, else those of the folder's own watcher.
    std::expected<strategies::commun::FluxRecords<Status>, std::string> ouvrir_flux(const fs::path& dossier,
                                                                                    boost::asio::any_io_executor executeur) {
        if (records_) {
            auto records = std::move(*records_);
            records_.reset();
            return strategies::commun::FluxRecords<Status>{std::move(records), nullptr};
        }
        return demarrer_surveillance_status(dossier, std::move(executeur));
    }

    void sur_ecoute() {
        echecs_demarrage().oublier(cle_);
        positions_ = reprendre_niveaux(cle_, execution_.generation);
        positions_.reserve(16);
        if (!positions_.empty()) {
            journal().info("♻️ [SMARTGRID] {} : reprise des {} niveau(x) de la tâche précédente de ce graphique", label_,
                           positions_.size());
        }
        journal().info("🟢 [SMARTGRID DÉMARREUR] En écoute des ticks pour {}...", label_);
    }

    // Watchdog, under the write lock: uptime, and the chart's connection state after a silence of 5 s
    // and of 15 s.
    void sur_minuterie(etat_moteur::EngineState& etat, ::commun::temps::InstantMonotone maintenant) {
        const auto silence = std::chrono::floor<std::chrono::seconds>(maintenant - dernier_record_).count();
        silence_ = silence > 0 ? static_cast<std::uint64_t>(silence) : 0;
        avertissement_ = Avertissement::aucun;
        std::uint64_t uptime = 0;
        if (etat.started_at && maintenant > *etat.started_at)
            uptime = static_cast<std::uint64_t>(
                std::chrono::floor<std::chrono::seconds>(maintenant - *etat.started_at).count());
        etat.uptime_secs = uptime;
        if (silence_ >= 15 && connexion_ != ConnectionState::disconnected) {
            connexion_ = ConnectionState::disconnected;
            etat.last_outage_secs = silence_;
            avertissement_ = Avertissement::coupee;
        } else if (silence_ >= 5 && silence_ < 15 && connexion_ != ConnectionState::degraded) {
            connexion_ = ConnectionState::degraded;
            avertissement_ = Avertissement::ralentie;
        }
        publier_connexion(etat, cle_, execution_.generation, connexion_);
    }

    void apres_minuterie() const {
        if (avertissement_ == Avertissement::coupee)
            journal().warn("🔴 [Watchdog] Aucun tick depuis {}s sur {} → Connexion coupée", silence_, label_);
        if (avertissement_ == Avertissement::ralentie)
            journal().warn("🟡 [Watchdog] Réseau ralenti sur {} ({}s)", label_, silence_);
    }

    // Leaves the run: this chart's connection entry goes, then the pause before the end.
    boost::asio::awaitable<void> a_l_arret(strategies::commun::EnvoiRun) {
        {
            auto acces = co_await execution_.etat->ecrire();
            retirer_connexion(*acces, cle_, execution_.generation);
        }
        co_await services_.minuterie->attendre(100ms);
    }
    void apres_arret() const {}

    // The folder went away: the connection entry goes and the levels wait for the chart's next task.
    boost::asio::awaitable<void> sur_flux_ferme() {
        journal().error("❌ Canal de ticks fermé pour {}", label_);
        laisser_niveaux(cle_, execution_.generation, positions_);
        auto acces = co_await execution_.etat->ecrire();
        retirer_connexion(*acces, cle_, execution_.generation);
    }

    // While no history is loaded, a record only asks for it (and the EA gets half a second to write it).
    boost::asio::awaitable<bool> avant_record(const Status&, const EcrireOrdre<Ordre>& ecrire) {
        dernier_record_ = services_.horloge->maintenant_monotone();
        if (!charger_historique_present()) co_return true;
        (void)co_await ecrire(Ordre{ordres::ExportHistory{}});
        co_await services_.minuterie->attendre(500ms);
        co_return false;
    }

    // Judged before this record moves the candles: its content's version, and the newest minute held.
    void avant_decision(const Status& tick, bool) {
        if (!dernier_contenu_ || !(*dernier_contenu_ == tick)) ++version_record_;
        dernier_contenu_ = tick;
    }

    // The newest minute ever held: a late record opens a candle of its own older minute, which must not
    // make the next late record look fresh.
    std::optional<std::int64_t> minute_derniere_bougie() {
        if (bougies_->size() > 0) {
            const auto derniere = std::chrono::floor<std::chrono::seconds>(
                                      (*bougies_)[bougies_->size() - 1].time.time_since_epoch())
                                      .count();
            minute_recente_ = std::max(minute_recente_.value_or(derniere), derniere);
        }
        return minute_recente_;
    }

    // The symbol stays out: the run keeps no basket record of the grid's.
    static strategies::commun::VueStatus vue(const Status& t) {
        strategies::commun::VueStatus vue;
        vue.positions = static_cast<std::int64_t>(t.positions);
        vue.solde = t.balance;
        vue.bid = t.bid;
        vue.profit = t.profit;
        if (t.timestamp > 0) vue.horodatage = t.timestamp;
        return vue;
    }

    // The record's books before its figures go out; the orders come once they are published.
    std::optional<Ordre> decider(const Status& tick, const strategies::commun::ContexteTick& contexte) {
        entrees_permises_ = contexte.entrees_permises;
        bougies_->on_tick(tick.bid, instant_utc(tick.timestamp, services_.horloge->maintenant_utc()));
        reglages_ = lire_reglages_();
        mode_ = core::lire_mode_grille(reglages_.trading_mode);
        signal_.reset();
        if (bougies_->size() >= 50) {
            const std::size_t debut = bougies_->size() > 200 ? bougies_->size() - 200 : 0;
            std::vector<double> closes;
            closes.reserve(bougies_->size() - debut);
            for (std::size_t i = debut; i < bougies_->size(); ++i) closes.push_back((*bougies_)[i].close);
            signal_ = core::grid_entry_signal(closes, reglages_.rsi_entry_threshold, reglages_.spike_drop_pct,
                                              mode_, tick.symbol);
        }
        // A record with no position may predate our last order: keep our positions, and open
        // nothing, until the EA shows them or the wait is over.
        positions_ea_ = static_cast<std::int64_t>(tick.positions);
        // A level whose order the EA took and never filled is no level.
        for (std::int64_t i = 0; i < contexte.abandonnees; ++i) {
            const auto sans_ticket = std::find_if(positions_.rbegin(), positions_.rend(),
                                                  [](const core::GridPosition& p) { return !p.ticket; });
            if (sans_ticket != positions_.rend()) positions_.erase(std::next(sans_ticket).base());
        }
        en_attente_ = false;
        fermeture_suivi_ = fermeture_.suivre(positions_ea_ == 0, dernier_record_);
        using Suivi = strategies::commun::FermetureEnAttente::Suivi;
        if (fermeture_suivi_ == Suivi::en_attente || fermeture_suivi_ == Suivi::a_renvoyer) {
            // Our CLOSE_ALL is not carried out yet: the basket it closes stays ours, nothing else is decided.
            en_attente_ = true;
        } else if (tick.positions == 0) {
            en_attente_ = contexte.en_vol;
            if (!en_attente_) {
                positions_.clear();  // the EA holds nothing any more
                panier_repris_ = false;
            }
        } else {
            if (positions_.empty() && !contexte.en_vol) reprendre_panier(tick, reglages_.lot_size);
            suivre_tickets(tick.tickets);
        }
        // Positions the EA holds that this task did not open: no first entry beside them.
        etrangeres_ = tick.positions > 0 && positions_.empty();
        if (etrangeres_ != positions_etrangeres_) {
            positions_etrangeres_ = etrangeres_;
            if (etrangeres_) {
                journal().warn("⚠️ [SMARTGRID] {} : {} position(s) ouverte(s) que cette tâche n'a pas ouverte(s) : "
                               "aucune nouvelle entrée tant qu'elles restent ouvertes",
                               label_, tick.positions);
            }
        }
        // Our CLOSE_TICKETs likewise, until the record no longer lists their tickets.
        const bool tickets_partis = std::none_of(tickets_fermes_.begin(), tickets_fermes_.end(),
                                                 [&](std::uint64_t t) { return tick.tickets.contains(t); });
        fermeture_tickets_suivi_ = fermeture_tickets_.suivre(tickets_partis, dernier_record_);
        if (fermeture_tickets_suivi_ == Suivi::en_attente || fermeture_tickets_suivi_ == Suivi::a_renvoyer)
            en_attente_ = true;
        if (fermeture_tickets_suivi_ == Suivi::confirmee) {
            tickets_fermes_.clear();
            tickets_a_envoyer_.clear();
        } else {
            // A ticket the record no longer lists is closed: it is neither sent nor sent again.
            std::erase_if(tickets_fermes_, [&](std::uint64_t t) { return !tick.tickets.contains(t); });
            std::erase_if(tickets_a_envoyer_, [&](std::uint64_t t) { return !tick.tickets.contains(t); });
        }
        connexion_ = ConnectionState::connected;
        return std::nullopt;
    }

    void publier(etat_moteur::EngineState& etat, const Status& tick) const {
        etat.symbol = tick.symbol;
        publier_connexion(etat, cle_, execution_.generation, connexion_);
        etat.open_positions = static_cast<std::int64_t>(positions_.size());
        etat.basket_profit = tick.profit;
        double somme = 0.0;
        for (const auto& p : positions_) somme += p.entry_price;
        etat.avg_entry = positions_.empty() ? 0.0 : somme / static_cast<double>(positions_.size());
        etat.candles_loaded = bougies_->size();
        if (signal_) {
            etat.last_rsi = signal_->rsi;
            etat.last_ema50 = signal_->ema50;
            etat.last_signal = core::texte_side_optionnel(signal_->side);
        }
    }

    // The closes still pending, then the grid's step.
    boost::asio::awaitable<void> apres_publication(const Status& tick, const EcrireOrdre<Ordre>& ecrire) {
        using Suivi = strategies::commun::FermetureEnAttente::Suivi;
        strategies::commun::signaler_fermeture(journal(), etiquette_run_, "CLOSE_ALL", fermeture_suivi_, fermeture_,
                                               positions_ea_, dernier_record_);
        strategies::commun::signaler_fermeture(journal(), etiquette_run_, "CLOSE_TICKET", fermeture_tickets_suivi_,
                                               fermeture_tickets_, positions_ea_, dernier_record_);
        if (fermeture_suivi_ == Suivi::a_renvoyer) {
            (void)co_await ecrire(Ordre{ordres::CloseAll{}});
        } else {
            // Sent again after 3 s, once the EA has taken what waits in the slot: the tickets still
            // listed, in their order.
            if (fermeture_tickets_suivi_ == Suivi::a_renvoyer && !ticket_.en_attente())
                tickets_a_envoyer_.assign(tickets_fermes_.begin(), tickets_fermes_.end());
            co_await envoyer_tickets(ecrire);
        }
        if (en_attente_) co_return;
        const core::GridAction action = core::grid_tick(reglages_, positions_, tick.bid, tick.ask, tick.profit,
                                                        tick.balance, signal_, tick.tickets);
        const bool ouverture = std::holds_alternative<actions::Buy>(action) || std::holds_alternative<actions::Sell>(action);
        // A basket taken over knows neither its entries nor its sides: no level is added to it.
        if (ouverture && (!entrees_permises_ || etrangeres_ || panier_repris_)) co_return;
        co_await executer(action, tick, ecrire);
    }

    // True only when the order was written: a failure is logged at WARN, an order of a run that is
    // over at INFO, and neither counts as sent.
    boost::asio::awaitable<bool> ecrire_attendu(strategies::commun::EnvoiRun envoi, Ordre ordre) {
        const std::string action(bridge::action_commande(ordre.commande));
        auto resultat = co_await ecrire_(std::move(envoi.execution), std::move(envoi.services), std::move(envoi.dossier),
                                         std::move(ordre.commande));
        if (!resultat) {
            journal().warn("⚠️ [SMARTGRID] Commande {} non écrite pour {} : {}", action, label_, resultat.error());
            co_return false;
        }
        if (*resultat == strategies::commun::IssueEcriture::abandonnee) {
            journal().info("🛑 [SMARTGRID] {} sur {} : ordre abandonné : la session est terminée", action, label_);
            co_return false;
        }
        co_return true;
    }

    static strategies::commun::FaitsOrdre faits(const Ordre& ordre, const Status& tick) {
        strategies::commun::FaitsOrdre faits;
        if (const auto* achat = std::get_if<ordres::Buy>(&ordre.commande)) {
            faits.entree = {{true, tick.ask, achat->volume, 1, ordre.niveaux}};
            faits.texte = fmt::format("BUY {}", achat->volume);
        } else if (const auto* vente = std::get_if<ordres::Sell>(&ordre.commande)) {
            faits.entree = {{false, tick.bid, vente->volume, 1, ordre.niveaux}};
            faits.texte = fmt::format("SELL {}", vente->volume);
        } else {
            faits.fermeture_totale = std::holds_alternative<ordres::CloseAll>(ordre.commande);
        }
        return faits;
    }

private:
    enum class Avertissement { aucun, ralentie, coupee };

    // The EA holds positions this task has no level for (a basket left by a run that ended with the
    // process, or a fill shown after its order was given up): with their tickets, they become its levels,
    // so that the take profit, the drawdown stop and the recovery pair manage them. The record tells
    // neither their entries nor their sides: each level takes the newest position's price, and the side
    // its profit shows against it.
    void reprendre_panier(const ::bridge::Mt5Tick& tick, double lot) {
        if (tick.tickets.empty() || tick.tickets.size() != tick.positions) return;
        const double entree = tick.last_position_price > 0.0 ? tick.last_position_price : tick.bid;
        std::string liste;
        for (const auto& [ticket, profit] : tick.tickets) {
            const bool vente = (tick.bid - entree) * profit < 0.0;
            core::GridPosition p{entree, lot, secondes_utc(*services_.horloge), vente ? core::OrderSide::Sell : core::OrderSide::Buy};
            p.ticket = ticket;
            positions_.push_back(p);
            liste += fmt::format("{}#{}", liste.empty() ? "" : ", ", ticket);
        }
        panier_repris_ = true;
        journal().info("♻️ [SMARTGRID] {} : {} position(s) de l'EA reprise(s) comme paliers ({}) : prise de bénéfice, "
                       "drawdown et paire de récupération les gèrent ; aucun palier ne s'y ajoute.",
                       label_, tick.positions, liste);
    }

    // Tickets the record shows and no level carries yet go to the levels that have none, oldest level
    // and lowest ticket first; a level whose ticket the record no longer shows was closed.
    void suivre_tickets(const std::map<std::uint64_t, double>& tickets) {
        if (tickets.empty()) return;
        std::erase_if(positions_, [&](const core::GridPosition& p) { return p.ticket && !tickets.contains(*p.ticket); });
        std::set<std::uint64_t> libres;
        for (const auto& [ticket, _] : tickets) libres.insert(ticket);
        for (const auto& p : positions_)
            if (p.ticket) libres.erase(*p.ticket);
        for (auto& p : positions_) {
            if (p.ticket || libres.empty()) continue;
            p.ticket = *libres.begin();
            libres.erase(libres.begin());
        }
    }

    // True when the history must still be asked for. A history that cannot be read stays where it is
    // (the EA may still be writing it) and is asked for again until one has been loaded.
    bool charger_historique_present() {
        const fs::path chemin = dossier_ / fichier_historique;
        std::error_code ec;
        if (!fs::exists(chemin, ec)) return !historique_charge_;
        auto historique = charger_historique_indice(dossier_, *services_.horloge);
        if (!historique) {
            if (!historique_illisible_signale_) {
                journal().warn("⚠️ [SMARTGRID] Historique illisible pour {} : {} (fichier conservé)", label_,
                               historique.error());
                historique_illisible_signale_ = true;
            }
            return !historique_charge_;
        }
        bougies_->seed(std::move(*historique));
        journal().info("📊 Ring Buffer initialisé pour {} : {} / {} bougies", label_, bougies_->size(),
                       CandleBuffer::capacite);
        historique_charge_ = true;
        historique_illisible_signale_ = false;
        fs::remove(chemin, ec);  // a failure only loads it again on the next record
        return false;
    }


    boost::asio::awaitable<void> ouvrir(core::OrderSide side, double volume, double prix, const EcrireOrdre<Ordre>& ecrire) {
        bridge::GridOrder commande = ordres::Buy{volume, bridge::magic_grille};
        if (side == core::OrderSide::Sell) commande = ordres::Sell{volume, bridge::magic_grille};
        const bool ecrit = co_await ecrire(Ordre{std::move(commande), static_cast<std::int64_t>(positions_.size())});
        if (!ecrit) co_return;
        positions_.push_back({prix, volume, secondes_utc(*services_.horloge), side});
    }

    boost::asio::awaitable<void> executer(const core::GridAction& action, const ::bridge::Mt5Tick& tick,
                                          const EcrireOrdre<Ordre>& ecrire) {
        if (const auto* achat = std::get_if<actions::Buy>(&action)) {
            co_await ouvrir(core::OrderSide::Buy, achat->volume, tick.ask, ecrire);
        } else if (const auto* vente = std::get_if<actions::Sell>(&action)) {
            co_await ouvrir(core::OrderSide::Sell, vente->volume, tick.bid, ecrire);
        } else if (std::holds_alternative<actions::BasketTakeProfit>(action) ||
                   std::holds_alternative<actions::DrawdownStop>(action)) {
            // The list stays until a record shows the basket gone: a record still showing it must not
            // look like a flat chart and open a first entry over the CLOSE_ALL.
            if (co_await ecrire(Ordre{ordres::CloseAll{}})) fermeture_.noter(services_.horloge->maintenant_monotone());
        } else if (const auto* ticket = std::get_if<actions::CloseTicket>(&action)) {
            fermer_tickets(std::vector<std::uint64_t>{ticket->ticket});
            co_await envoyer_tickets(ecrire);
        } else if (const auto* tickets = std::get_if<actions::CloseTickets>(&action)) {
            fermer_tickets(tickets->tickets);
            co_await envoyer_tickets(ecrire);
        }
    }

    // The tickets are the run's until the records no longer list them; each goes out by `envoyer_tickets`.
    void fermer_tickets(const std::vector<std::uint64_t>& tickets) {
        tickets_fermes_ = tickets;
        tickets_a_envoyer_.assign(tickets.begin(), tickets.end());
        fermeture_tickets_.noter(services_.horloge->maintenant_monotone());
    }

    // The tickets share one slot: the next one is written only once the EA has taken the one before it
    // (the loser of a recovery pair comes first), on this record or a later one, for as long as the run
    // lasts; nothing is ever written over a CLOSE_TICKET the EA has not taken.
    boost::asio::awaitable<void> envoyer_tickets(const EcrireOrdre<Ordre>& ecrire) {
        if (tickets_a_envoyer_.empty() || ticket_.en_attente()) co_return;
        const std::uint64_t ticket = tickets_a_envoyer_.front();
        // Written or not (the next record tries again), it leaves the queue only when written.
        if (!co_await ecrire(Ordre{ordres::CloseTicket{ticket}})) co_return;
        tickets_a_envoyer_.pop_front();
        ticket_.noter_ecrite();
    }

    fs::path dossier_;
    std::string cle_;
    std::string label_;
    std::string etiquette_run_;
    etat_moteur::Execution execution_;
    strategies::commun::ServicesStrategie services_;
    LecteurReglages lire_reglages_;
    EcrivainGrille ecrire_;
    // Records handed in (the chart loop under test), until the run takes them.
    std::optional<::commun::execution::Recepteur<::bridge::Mt5Tick>> records_;
    std::vector<core::GridPosition> positions_;
    std::unique_ptr<CandleBuffer> bougies_;
    ::commun::temps::InstantMonotone dernier_record_;
    // Our CLOSE_ALL written, its basket still shown: sent again every 3 s until a record shows it gone.
    strategies::commun::FermetureEnAttente fermeture_;
    // Our CLOSE_TICKETs written, their tickets still listed: the same.
    std::vector<std::uint64_t> tickets_fermes_;
    // Those of them still to write, in order, each once the slot is free.
    std::deque<std::uint64_t> tickets_a_envoyer_;
    // The CLOSE_TICKET written last, until the EA has taken it.
    strategies::commun::CommandeNonPrise ticket_;
    strategies::commun::FermetureEnAttente fermeture_tickets_;
    bool historique_charge_ = false;
    bool historique_illisible_signale_ = false;
    bool positions_etrangeres_ = false;
    // The levels are a basket taken over from the EA (`reprendre_panier`) until it is flat.
    bool panier_repris_ = false;
    // Records as they come: their content's version.
    std::optional<::bridge::Mt5Tick> dernier_contenu_;
    std::uint64_t version_record_ = 0;
    std::optional<std::int64_t> minute_recente_;
    ConnectionState connexion_ = ConnectionState::disconnected;
    // What the record being handled decided before its figures went out, for its orders after.
    SmartGridConfig reglages_;
    core::ModeGrille mode_ = core::ModeGrille::mitraillette;  // read from `reglages_` at each reload
    std::optional<core::GridSignal> signal_;
    std::int64_t positions_ea_ = 0;
    bool entrees_permises_ = true;
    bool en_attente_ = false;
    bool etrangeres_ = false;
    strategies::commun::FermetureEnAttente::Suivi fermeture_suivi_{};
    strategies::commun::FermetureEnAttente::Suivi fermeture_tickets_suivi_{};
    // The last watchdog tick's silence and the line it owes.
    std::uint64_t silence_ = 0;
    Avertissement avertissement_ = Avertissement::aucun;
};

// The chart's run; `graphique` arrives moved.
boost::asio::awaitable<void> executer(Graphique graphique, etat_moteur::Execution execution,
                                      strategies::commun::ServicesStrategie services) {
    co_await strategies::commun::executer_run(std::move(graphique), std::move(execution), std::move(services));
}

}  // namespace

std::optional<std::string> valeurs_impossibles(const ::bridge::Mt5Tick& t) {
    auto controle = strategies::commun::ControleValeurs::marche(t.bid, t.ask, t.profit, t.balance, t.equity);
    controle.positions("positions", static_cast<double>(t.positions))
        .prix_facultatif("last_position_price", t.last_position_price)
        .montant("last_closed_profit", t.last_closed_profit);
    for (const auto& [ticket, profit] : t.tickets) controle.montant(fmt::format("tickets.{}", ticket), profit);
    return controle.motif();
}

void relayer_tick_mt5(const fs::path& chemin_status, const ::commun::execution::Emetteur<::bridge::Mt5Tick>& emetteur,
                      const strategies::commun::NoticeDossier& evenement, strategies::commun::SuiviFichier* suivi) {
    strategies::commun::relayer_record(chemin_status, emetteur, evenement, lecteur_status(chemin_status.parent_path()),
                                       suivi);
}

std::expected<SurveillanceStatus, std::string> demarrer_surveillance_status(const fs::path& dossier,
                                                                            boost::asio::any_io_executor executeur) {
    auto flux = strategies::commun::ouvrir_flux_records(dossier, fs::path(fichier_status), std::move(executeur),
                                                        lecteur_status(dossier));
    if (!flux) return std::unexpected("Erreur surveillance dossier MT5: " + flux.error());
    return flux;
}

std::expected<std::vector<M1Candle>, std::string> charger_historique_indice(const fs::path& dossier,
                                                                           const ::commun::temps::Horloge& horloge) {
    const auto octets = ::bridge::lire_fichier_entier(dossier / fichier_historique);
    if (!octets) return std::unexpected(std::string("fichier absent ou illisible"));
    auto historique = ::bridge::HistoryFile::from_json(decodeur_mt5::decoder_texte_mql5(*octets));
    if (!historique) return std::unexpected(historique.error());
    const auto maintenant = horloge.maintenant_utc();
    std::vector<M1Candle> bougies;
    bougies.reserve(historique->candles.size());
    for (const auto& b : historique->candles) {
        bougies.push_back(M1Candle{.open = b.o, .high = b.h, .low = b.l, .close = b.c, .volume = b.v,
                                   .time = instant_utc(b.t, maintenant), .forming = false});
    }
    return bougies;
}

// Plain functions in front of the coroutine: their arguments reach it moved, never as temporaries.
boost::asio::awaitable<void> executer_graphique(fs::path dossier, etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services,
                                                ::commun::execution::Recepteur<::bridge::Mt5Tick> ticks,
                                                ReglagesGraphique reglages) {
    Graphique graphique(std::move(dossier), execution, services, std::move(reglages), std::move(ticks));
    return executer(std::move(graphique), std::move(execution), std::move(services));
}

boost::asio::awaitable<void> demarrer_smart_grid(fs::path dossier, etat_moteur::Execution execution,
                                                 strategies::commun::ServicesStrategie services) {
    Graphique graphique(std::move(dossier), execution, services, ReglagesGraphique{}, std::nullopt);
    return executer(std::move(graphique), std::move(execution), std::move(services));
}

}  // namespace strategies::smart_grid::demarreur
