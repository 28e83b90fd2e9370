#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "type_strategie/strategy_kind.hpp"
#include "bridge/commande.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/execution/intervalle.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"
#include "sauvegarde_parametre/secure.hpp"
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

enum class Suite { continuer, terminer };

// The state of one chart task; it lives in the chart loop's frame and is touched by that task only.
class Graphique {
public:
    Graphique(fs::path dossier, etat_moteur::Execution execution, strategies::commun::ServicesStrategie services,
              ReglagesGraphique reglages)
        : dossier_(std::move(dossier)),
          cle_(::commun::fichiers::texte_chemin(dossier_)),
          label_(etiquette(dossier_)),
          execution_(std::move(execution)),
          services_(std::move(services)),
          lire_reglages_(std::move(reglages.lire_reglages)),
          ecrire_(std::move(reglages.ecrire)),
          bougies_(std::make_unique<CandleBuffer>()),
          dernier_record_(services_.horloge->maintenant_monotone()) {
        // The saved settings, deciphered again only when the file has changed.
        if (!lire_reglages_) lire_reglages_ = [] { return sauvegarde_parametre::charger_parametres_memorises()->smart_grid; };
        if (!ecrire_) ecrire_ = bridge::write_grid_command;
        positions_ = reprendre_niveaux(cle_, execution_.generation);
        positions_.reserve(16);
        if (!positions_.empty()) {
            journal().info("♻️ [SMARTGRID] {} : reprise des {} niveau(x) de la tâche précédente de ce graphique", label_,
                           positions_.size());
        }
    }

    const std::string& label() const { return label_; }

    // Leaves the run: this chart's connection entry goes, then the pause before the end.
    boost::asio::awaitable<void> finir() {
        {
            auto acces = co_await execution_.etat->ecrire();
            retirer_connexion(*acces, cle_, execution_.generation);
        }
        co_await services_.minuterie->attendre(100ms);
    }

    // The folder went away: the connection entry goes and the levels wait for the chart's next task.
    boost::asio::awaitable<void> quitter() {
        laisser_niveaux(cle_, execution_.generation, positions_);
        auto acces = co_await execution_.etat->ecrire();
        retirer_connexion(*acces, cle_, execution_.generation);
    }

    // Watchdog: uptime, and the chart's connection state after a silence of 5 s and of 15 s.
    boost::asio::awaitable<Suite> sur_minuterie() {
        const auto maintenant = services_.horloge->maintenant_monotone();
        const auto silence = std::chrono::floor<std::chrono::seconds>(maintenant - dernier_record_).count();
        const std::uint64_t ecoule = silence > 0 ? static_cast<std::uint64_t>(silence) : 0;
        bool actif = false;
        int avertissement = 0;  // 1 degraded, 2 disconnected
        {
            auto acces = co_await execution_.etat->ecrire();
            actif = etat_moteur::execution_active(*acces, execution_.generation);
            if (actif) {
                std::uint64_t uptime = 0;
                if (acces->started_at && maintenant > *acces->started_at)
                    uptime = static_cast<std::uint64_t>(
                        std::chrono::floor<std::chrono::seconds>(maintenant - *acces->started_at).count());
                acces->uptime_secs = uptime;
                if (ecoule >= 15 && connexion_ != ConnectionState::disconnected) {
                    connexion_ = ConnectionState::disconnected;
                    acces->last_outage_secs = ecoule;
                    avertissement = 2;
                } else if (ecoule >= 5 && ecoule < 15 && connexion_ != ConnectionState::degraded) {
                    connexion_ = ConnectionState::degraded;
                    avertissement = 1;
                }
                publier_connexion(*acces, cle_, execution_.generation, connexion_);
            }
        }
        if (!actif) {
            co_await finir();
            co_return Suite::terminer;
        }
        if (avertissement == 2) journal().warn("🔴 [Watchdog] Aucun tick depuis {}s sur {} → Connexion coupée", ecoule, label_);
        if (avertissement == 1) journal().warn("🟡 [Watchdog] Réseau ralenti sur {} ({}s)", label_, ecoule);
        co_return Suite::continuer;
    }

    boost::asio::awaitable<Suite> sur_record(::bridge::Mt5Tick tick) {
        dernier_record_ = services_.horloge->maintenant_monotone();
        const bool actif = co_await execution_.en_cours();
        if (!actif) {
            co_await finir();
            co_return Suite::terminer;
        }

        const bool demander = charger_historique_present();
        if (demander) {
            bridge::GridOrder ordre = ordres::ExportHistory{};
            (void)co_await ecrire_ordre(std::move(ordre));
            co_await services_.minuterie->attendre(500ms);
            co_return Suite::continuer;
        }

        // Judged before this record moves the candles: its timestamp against the newest minute held.
        if (!dernier_contenu_ || !(*dernier_contenu_ == tick)) ++version_record_;
        dernier_contenu_ = tick;
        // The newest minute ever held: a late record opens a candle of its own older minute, which
        // must not make the next late record look fresh.
        if (bougies_->size() > 0) {
            const auto derniere = std::chrono::floor<std::chrono::seconds>(
                                      (*bougies_)[bougies_->size() - 1].time.time_since_epoch())
                                      .count();
            minute_recente_ = std::max(minute_recente_.value_or(derniere), derniere);
        }
        const std::optional<std::int64_t> minute = minute_recente_;
        const bool entrees_permises = strategies::commun::autoriser_entrees(
            fraicheur_, journal(), "[SmartGrid] " + label_, dernier_record_, version_record_,
            tick.timestamp > 0 ? std::optional(tick.timestamp) : std::nullopt, minute);
        bougies_->on_tick(tick.bid, instant_utc(tick.timestamp, services_.horloge->maintenant_utc()));
        const SmartGridConfig reglages = lire_reglages_();
        std::optional<core::GridSignal> signal;
        if (bougies_->size() >= 50) {
            const std::size_t debut = bougies_->size() > 200 ? bougies_->size() - 200 : 0;
            std::vector<double> closes;
            closes.reserve(bougies_->size() - debut);
            for (std::size_t i = debut; i < bougies_->size(); ++i) closes.push_back((*bougies_)[i].close);
            signal = core::grid_entry_signal(closes, reglages.rsi_entry_threshold, reglages.spike_drop_pct,
                                             reglages.trading_mode, tick.symbol);
        }
        // A record with no position may predate our last order: keep our positions, and open
        // nothing, until the EA shows them or the wait is over.
        const auto positions_ea = static_cast<std::int64_t>(tick.positions);
        const auto en_vol = entrees_.suivre(positions_ea, version_record_, dernier_record_, journal());
        // A level whose order the EA took and never filled is no level.
        for (std::size_t i = 0; i < en_vol.abandonnees.size(); ++i) {
            const auto sans_ticket = std::find_if(positions_.rbegin(), positions_.rend(),
                                                  [](const core::GridPosition& p) { return !p.ticket; });
            if (sans_ticket != positions_.rend()) positions_.erase(std::next(sans_ticket).base());
        }
        bool en_attente = false;
        const auto fermeture = fermeture_.suivre(positions_ea == 0, dernier_record_);
        using Suivi = strategies::commun::FermetureEnAttente::Suivi;
        if (fermeture == Suivi::en_attente || fermeture == Suivi::a_renvoyer) {
            // Our CLOSE_ALL is not carried out yet: the basket it closes stays ours, nothing else is decided.
            en_attente = true;
        } else if (tick.positions == 0) {
            en_attente = entrees_.en_attente();
            if (!en_attente) {
                positions_.clear();  // the EA holds nothing any more
                panier_repris_ = false;
            }
        } else {
            if (positions_.empty() && !entrees_.en_attente()) reprendre_panier(tick, reglages.lot_size);
            suivre_tickets(tick.tickets);
        }
        // Positions the EA holds that this task did not open: no first entry beside them.
        const bool etrangeres = tick.positions > 0 && positions_.empty();
        if (etrangeres != positions_etrangeres_) {
            positions_etrangeres_ = etrangeres;
            if (etrangeres) {
                journal().warn("⚠️ [SMARTGRID] {} : {} position(s) ouverte(s) que cette tâche n'a pas ouverte(s) : "
                               "aucune nouvelle entrée tant qu'elles restent ouvertes",
                               label_, tick.positions);
            }
        }
        // Our CLOSE_TICKETs likewise, until the record no longer lists their tickets.
        const bool tickets_partis = std::none_of(tickets_fermes_.begin(), tickets_fermes_.end(),
                                                 [&](std::uint64_t t) { return tick.tickets.contains(t); });
        const auto fermeture_tickets = fermeture_tickets_.suivre(tickets_partis, dernier_record_);
        if (fermeture_tickets == Suivi::en_attente || fermeture_tickets == Suivi::a_renvoyer) en_attente = true;
        if (fermeture_tickets == Suivi::confirmee) {
            tickets_fermes_.clear();
            tickets_a_envoyer_.clear();
        } else {
            // A ticket the record no longer lists is closed: it is neither sent nor sent again.
            std::erase_if(tickets_fermes_, [&](std::uint64_t t) { return !tick.tickets.contains(t); });
            std::erase_if(tickets_a_envoyer_, [&](std::uint64_t t) { return !tick.tickets.contains(t); });
        }

        connexion_ = ConnectionState::connected;
        bool publie = false;
        {
            auto acces = co_await execution_.etat->ecrire();
            publie = etat_moteur::execution_active(*acces, execution_.generation);
            if (publie) publier(*acces, tick, signal);
        }
        if (!publie) {
            co_await finir();
            co_return Suite::terminer;
        }

        const std::string etiquette = "[SmartGrid] " + label_;
        strategies::commun::signaler_fermeture(journal(), etiquette, "CLOSE_ALL", fermeture, fermeture_, positions_ea,
                                               dernier_record_);
        strategies::commun::signaler_fermeture(journal(), etiquette, "CLOSE_TICKET", fermeture_tickets,
                                               fermeture_tickets_, positions_ea, dernier_record_);
        if (fermeture == Suivi::a_renvoyer) {
            bridge::GridOrder ordre = ordres::CloseAll{};
            (void)co_await ecrire_ordre(std::move(ordre));
        } else {
            // Sent again after 3 s, once the EA has taken what waits in the slot: the tickets still
            // listed, in their order.
            if (fermeture_tickets == Suivi::a_renvoyer && !ticket_non_pris())
                tickets_a_envoyer_.assign(tickets_fermes_.begin(), tickets_fermes_.end());
            co_await envoyer_tickets();
        }
        if (en_attente) co_return Suite::continuer;
        const core::GridAction action = core::grid_tick(reglages, positions_, tick.bid, tick.ask, tick.profit,
                                                        tick.balance, signal, tick.tickets);
        const bool ouverture = std::holds_alternative<actions::Buy>(action) || std::holds_alternative<actions::Sell>(action);
        // A basket taken over knows neither its entries nor its sides: no level is added to it.
        if (ouverture && (!entrees_permises || etrangeres || panier_repris_)) co_return Suite::continuer;
        co_await executer(action, tick);
        co_return Suite::continuer;
    }

private:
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

    void publier(etat_moteur::EngineState& etat, const ::bridge::Mt5Tick& tick,
                 const std::optional<core::GridSignal>& signal) const {
        etat.symbol = tick.symbol;
        publier_connexion(etat, cle_, execution_.generation, connexion_);
        etat.open_positions = static_cast<std::int64_t>(positions_.size());
        etat.basket_profit = tick.profit;
        double somme = 0.0;
        for (const auto& p : positions_) somme += p.entry_price;
        etat.avg_entry = positions_.empty() ? 0.0 : somme / static_cast<double>(positions_.size());
        etat.candles_loaded = bougies_->size();
        if (signal) {
            etat.last_rsi = signal->rsi;
            etat.last_ema50 = signal->ema50;
            etat.last_signal = core::texte_side_optionnel(signal->side);
        }
    }

    // True only when the order was written: a failure is logged at WARN, an order of a run that is
    // over at INFO, and neither counts as sent.
    boost::asio::awaitable<bool> ecrire_ordre(bridge::GridOrder ordre) {
        const std::string action(bridge::action_commande(ordre));
        auto resultat = co_await ecrire_(execution_, services_, dossier_, std::move(ordre));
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

    boost::asio::awaitable<void> ouvrir(core::OrderSide side, double volume, double prix) {
        bridge::GridOrder ordre = ordres::Buy{volume, bridge::magic_grille};
        if (side == core::OrderSide::Sell) ordre = ordres::Sell{volume, bridge::magic_grille};
        const bool ecrit = co_await ecrire_ordre(std::move(ordre));
        if (!ecrit) co_return;
        entrees_.noter(static_cast<std::int64_t>(positions_.size()), 1,
                       fmt::format("{} {}", side == core::OrderSide::Sell ? "SELL" : "BUY", volume),
                       services_.horloge->maintenant_monotone());
        positions_.push_back({prix, volume, secondes_utc(*services_.horloge), side});
    }

    boost::asio::awaitable<void> executer(const core::GridAction& action, const ::bridge::Mt5Tick& tick) {
        if (const auto* achat = std::get_if<actions::Buy>(&action)) {
            co_await ouvrir(core::OrderSide::Buy, achat->volume, tick.ask);
        } else if (const auto* vente = std::get_if<actions::Sell>(&action)) {
            co_await ouvrir(core::OrderSide::Sell, vente->volume, tick.bid);
        } else if (std::holds_alternative<actions::BasketTakeProfit>(action) ||
                   std::holds_alternative<actions::DrawdownStop>(action)) {
            bridge::GridOrder ordre = ordres::CloseAll{};
            // The list stays until a record shows the basket gone: a record still showing it must not
            // look like a flat chart and open a first entry over the CLOSE_ALL.
            if (co_await ecrire_ordre(std::move(ordre))) {
                fermeture_.noter(services_.horloge->maintenant_monotone());
                entrees_.oublier();
            }
        } else if (const auto* ticket = std::get_if<actions::CloseTicket>(&action)) {
            fermer_tickets(std::vector<std::uint64_t>{ticket->ticket});
            co_await envoyer_tickets();
        } else if (const auto* tickets = std::get_if<actions::CloseTickets>(&action)) {
            fermer_tickets(tickets->tickets);
            co_await envoyer_tickets();
        }
    }

    // The tickets are the run's until the records no longer list them; each goes out by `envoyer_tickets`.
    void fermer_tickets(const std::vector<std::uint64_t>& tickets) {
        tickets_fermes_ = tickets;
        tickets_a_envoyer_.assign(tickets.begin(), tickets.end());
        fermeture_tickets_.noter(services_.horloge->maintenant_monotone());
    }

    // True while the CLOSE_TICKET written last is still in the slot, untaken.
    bool ticket_non_pris() {
        if (ticket_ecrit_ && !strategies::commun::fichier_present(
                                 dossier_ / ::bridge::fichier_commande(type_strategie::StrategyKind::SmartGrid).json))
            ticket_ecrit_ = false;
        return ticket_ecrit_;
    }

    // The tickets share one slot: the next one is written only once the EA has taken the one before it
    // (the loser of a recovery pair comes first), on this record or a later one, for as long as the run
    // lasts; nothing is ever written over a CLOSE_TICKET the EA has not taken.
    boost::asio::awaitable<void> envoyer_tickets() {
        if (tickets_a_envoyer_.empty() || ticket_non_pris()) co_return;
        const std::uint64_t ticket = tickets_a_envoyer_.front();
        bridge::GridOrder ordre = ordres::CloseTicket{ticket};
        // Written or not (the next record tries again), it leaves the queue only when written.
        if (!co_await ecrire_ordre(std::move(ordre))) co_return;
        tickets_a_envoyer_.pop_front();
        ticket_ecrit_ = true;
    }

    fs::path dossier_;
    std::string cle_;
    std::string label_;
    etat_moteur::Execution execution_;
    strategies::commun::ServicesStrategie services_;
    LecteurReglages lire_reglages_;
    EcrivainGrille ecrire_;
    std::vector<core::GridPosition> positions_;
    std::unique_ptr<CandleBuffer> bougies_;
    ::commun::temps::InstantMonotone dernier_record_;
    // Entry and DCA orders written that no record shows yet.
    strategies::commun::EntreesDuRun entrees_{
        dossier_ / ::bridge::fichier_commande(type_strategie::StrategyKind::SmartGrid).json,
        "[SmartGrid] " + label_};
    // Our CLOSE_ALL written, its basket still shown: sent again every 3 s until a record shows it gone.
    strategies::commun::FermetureEnAttente fermeture_;
    // Our CLOSE_TICKETs written, their tickets still listed: the same.
    std::vector<std::uint64_t> tickets_fermes_;
    // Those of them still to write, in order, each once the slot is free.
    std::deque<std::uint64_t> tickets_a_envoyer_;
    bool ticket_ecrit_ = false;
    strategies::commun::FermetureEnAttente fermeture_tickets_;
    bool historique_charge_ = false;
    bool historique_illisible_signale_ = false;
    bool positions_etrangeres_ = false;
    // The levels are a basket taken over from the EA (`reprendre_panier`) until it is flat.
    bool panier_repris_ = false;
    // Records as they come, and whether their data are fresh enough to open positions.
    std::optional<::bridge::Mt5Tick> dernier_contenu_;
    std::uint64_t version_record_ = 0;
    std::optional<std::int64_t> minute_recente_;
    strategies::commun::GardeFraicheur fraicheur_;
    ConnectionState connexion_ = ConnectionState::disconnected;
};

boost::asio::awaitable<void> boucle_graphique(fs::path dossier, etat_moteur::Execution execution,
                                              strategies::commun::ServicesStrategie services,
                                              ::commun::execution::Recepteur<::bridge::Mt5Tick> ticks,
                                              ReglagesGraphique reglages) {
    Graphique graphique(std::move(dossier), execution, services, std::move(reglages));
    ::commun::execution::Intervalle minuteur(*services.minuterie, 1s, ::commun::execution::Retard::sauter);
    std::mt19937_64 hasard(services.graine);
    journal().info("🟢 [SMARTGRID DÉMARREUR] En écoute des ticks pour {}...", graphique.label());
    for (;;) {
        const bool actif = co_await execution.en_cours();
        if (!actif) {
            co_await graphique.finir();
            co_return;
        }
        auto recu = co_await ticks.recevoir_jusqua(*services.minuterie, minuteur.echeance());
        if (recu.autre_fini) minuteur.passer();
        // A record and a tick that came together are both handled, in no fixed order.
        const bool record_dabord = recu.message && (!recu.autre_fini || (hasard() & 1) == 0);
        Suite suite = Suite::continuer;
        if (record_dabord) {
            suite = co_await graphique.sur_record(std::move(*recu.message));
            if (suite == Suite::continuer && recu.autre_fini) suite = co_await graphique.sur_minuterie();
        } else {
            if (recu.autre_fini) suite = co_await graphique.sur_minuterie();
            if (suite == Suite::continuer && recu.message) suite = co_await graphique.sur_record(std::move(*recu.message));
        }
        if (suite == Suite::terminer) co_return;
        if (recu.ferme) {
            journal().error("❌ Canal de ticks fermé pour {}", graphique.label());
            co_await graphique.quitter();
            co_return;
        }
    }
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

boost::asio::awaitable<void> demarrer(fs::path dossier, etat_moteur::Execution execution,
                                      strategies::commun::ServicesStrategie services) {
    const std::string label = etiquette(dossier);
    const std::string cle = ::commun::fichiers::texte_chemin(dossier);
    journal().info("🚀 [SMARTGRID DÉMARREUR] Démarrage du moteur pour : {}", label);
    co_await execution.noter_dossier(dossier);
    const auto executeur = co_await boost::asio::this_coro::executor;
    auto surveillance = demarrer_surveillance_status(dossier, executeur);
    if (!surveillance) {
        echecs_demarrage().signaler(cle, label, surveillance.error(), services.horloge->maintenant_monotone());
        co_return;
    }
    echecs_demarrage().oublier(cle);
    ReglagesGraphique reglages;
    co_await boucle_graphique(std::move(dossier), std::move(execution), std::move(services),
                              std::move(surveillance->ticks), std::move(reglages));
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
                      const std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance>& evenement,
                      strategies::commun::SuiviFichier* suivi) {
    if (!evenement) return;
    if (evenement->type != plateforme::TypeEvenementDossier::creation &&
        evenement->type != plateforme::TypeEvenementDossier::modification)
        return;
    const auto& chemins = evenement->chemins;
    if (std::find(chemins.begin(), chemins.end(), chemin_status) == chemins.end()) return;
    const auto octets = ::bridge::lire_fichier_entier(chemin_status);
    if (!octets) return;
    const std::string texte = decodeur_mt5::decoder_texte_mql5(*octets);
    if (suivi) suivi->noter(texte);
    auto tick = ::bridge::Mt5Tick::from_json(texte);
    if (!tick) return;
    if (!strategies::commun::accepter_status(valeurs_impossibles(*tick), suivi, journal(), "[SmartGrid]",
                                             " pour " + etiquette(chemin_status.parent_path())))
        return;
    emetteur.essayer_envoyer(std::move(*tick));
}

std::expected<SurveillanceStatus, std::string> demarrer_surveillance_status(const fs::path& dossier,
                                                                            boost::asio::any_io_executor executeur) {
    auto [emetteur, recepteur] =
        ::commun::execution::creer_canal<::bridge::Mt5Tick>(executeur, ::commun::execution::capacite_illimitee);
    // One chart's relay, only ever run on its own strand.
    struct Relais {
        fs::path chemin_status;
        std::optional<::commun::execution::Emetteur<::bridge::Mt5Tick>> emetteur;
        strategies::commun::SuiviFichier suivi;
    };
    auto relais = std::make_shared<Relais>(Relais{dossier / fichier_status, std::move(emetteur), {}});
    auto brin = boost::asio::make_strand(executeur);
    auto surveillance = plateforme::SurveillanceDossier::demarrer(
        dossier,
        [relais, brin](std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance> evenement) {
            // The status is read, and the chart's work done, on the chart's strand, not where the
            // notices of every chart are read: a chart whose folder is busy (its EA's rename or
            // delete can hold the folder while the disk answers) holds no other chart.
            boost::asio::post(brin, [relais, evenement = std::move(evenement)] {
                if (!relais->emetteur) return;
                if (!evenement && evenement.error().fin) {
                    // The chart folder went away, even if the command writer has made it again
                    // since: the channel closes, the chart task ends and the next scan starts a new one.
                    relais->emetteur.reset();
                    return;
                }
                relayer_tick_mt5(relais->chemin_status, *relais->emetteur, evenement, &relais->suivi);
            });
        },
        executeur, plateforme::NomsEntrees{fs::path(fichier_status)});
    if (!surveillance) return std::unexpected("Erreur surveillance dossier MT5: " + surveillance.error());
    return SurveillanceStatus{std::move(*surveillance), std::move(recepteur)};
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

// Plain functions in front of the coroutines: their arguments reach them moved, never as temporaries.
boost::asio::awaitable<void> executer_graphique(fs::path dossier, etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services,
                                                ::commun::execution::Recepteur<::bridge::Mt5Tick> ticks,
                                                ReglagesGraphique reglages) {
    return boucle_graphique(std::move(dossier), std::move(execution), std::move(services), std::move(ticks),
                            std::move(reglages));
}

boost::asio::awaitable<void> demarrer_smart_grid(fs::path dossier, etat_moteur::Execution execution,
                                                 strategies::commun::ServicesStrategie services) {
    return demarrer(std::move(dossier), std::move(execution), std::move(services));
}

}  // namespace strategies::smart_grid::demarreur
