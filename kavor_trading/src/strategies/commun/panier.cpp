/*
 * Adds up a run's opening orders in a buy leg and a sell leg, and turns the sums into a
 * closed-trade record whose profit is the change of the account balance. Each status goes through
 * `suivre_status`, which settles the notes of earlier runs, updates the balances and posts the
 * basket's own note; the close functions then post the final record. The basket's state is changed
 * by the caller without a lock, while note writes pass through one queue drained on the pool, and
 * history writes run as separate pool jobs. Notes of the run's baskets are written only once
 * `identifier` has been called, and an entry must be built before `solder` clears the figures it
 * reads.
 */
#include "strategies/commun/panier.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"

namespace strategies::commun {

namespace fs = std::filesystem;
namespace db = kavor_trading::db;
using ::commun::temps::InstantMonotone;

namespace {

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::commun::panier");
    return *j;
}

// An empty value means "no start", so it never wins over a real one; the result is empty only when
// both are.
std::optional<InstantMonotone> plus_tot(std::optional<InstantMonotone> a, std::optional<InstantMonotone> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The path set in the services wins over the default one. The writers here derive the
// pending-close file's path from this result, so the notes follow the history they belong to.
fs::path chemin_historique(const ServicesStrategie& services) {
    return services.chemin_db ? *services.chemin_db : db::resolve_db_path();
}

}  // namespace

// Keeps sums rather than means, so that an entry can be added in any order. The start is the
// earliest entry's, and both of its clocks are taken from that same entry so that they describe
// one moment.
void SuiviPanier::ajouter(Jambe& j, Entree e) {
    if (!j.debut || e.debut < *j.debut) {
        j.debut = e.debut;
        j.debut_utc_ms = e.debut_utc_ms;
    }
    j.volume += e.volume;
    j.prix_volume += e.prix_volume;
    j.positions += e.positions;
    j.entrees.push_back(e);
}

// The entry holds the order's total: 3 positions of 0.10 lots at 2000 give 0.30 lots and a
// price-volume of 600, which divides back to 2000.
void SuiviPanier::ouverture(bool achat, double prix, double volume, std::uint64_t positions, InstantMonotone maintenant,
                            std::int64_t maintenant_utc_ms, std::uint64_t numero) {
    // An order announced with 0 positions counts as one; otherwise it would add no volume and
    // `ouvert` would stay false.
    const std::uint64_t n = std::max<std::uint64_t>(positions, 1);
    const double lots = volume * static_cast<double>(n);
    ajouter(achat ? achats_ : ventes_, Entree{numero, prix * lots, lots, n, maintenant, maintenant_utc_ms});
    cote_ = achat ? Cote::achat : Cote::vente;
}

void SuiviPanier::abandonner(const std::vector<EntreeAbandonnee>& abandonnees) {
    for (const auto& a : abandonnees) {
        // 0 is shared by the entries that are never dropped, an adopted basket's included;
        // searching for it would erase one of them.
        if (a.numero == 0) continue;
        for (Jambe* j : {&achats_, &ventes_}) {
            auto& es = j->entrees;
            const auto it = std::find_if(es.begin(), es.end(), [&](const Entree& e) { return e.numero == a.numero; });
            if (it == es.end()) continue;
            es.erase(it);
            // The leg's figures are made again from what remains, so that sums are not left with rounding.
            Jambe reste;
            for (const auto& e : es) ajouter(reste, e);
            *j = std::move(reste);
            // A number is removed from one leg at most, and the loop is left here because `it` no
            // longer points to a valid entry.
            break;
        }
    }
    // The side of the last opening order left is the other one when its own leg has nothing left.
    const bool achat = cote_ == Cote::achat;
    // With both legs empty the side stays as it was; it changes only when the other leg still has
    // positions.
    if (jambe(achat).positions == 0 && jambe(!achat).positions > 0) cote_ = cote_oppose(cote_);
}

// Two balances are kept: the last one seen flat, and the one the current basket started from. If
// 1000 is seen flat and the next status shows 2 positions at 998, the basket starts from 1000, so
// costs charged at the opening count in its result.
void SuiviPanier::observer(double solde, std::int64_t positions) {
    const bool connu = solde > 0.0 && std::isfinite(solde);
    // An unknown balance leaves the last flat one in place. The opening balance is not touched
    // here, since the status that shows the basket gone still needs it for `resultat_realise`.
    if (positions <= 0) {
        if (connu) solde_a_plat_ = solde;
        return;
    }
    // Set once per basket; later statuses cannot move it until `solder` clears it.
    if (!solde_ouverture_) {
        if (solde_a_plat_) solde_ouverture_ = solde_a_plat_;
        else if (connu) solde_ouverture_ = solde;
    }
}

// With an opening balance of 1000.00, a leg already recorded at +12.50 and a balance of 1030.00,
// the result is 17.50. Without the subtraction the leg's profit would be counted twice. The result
// is rounded to cents.
std::optional<double> SuiviPanier::resultat_realise(double solde) const {
    const auto ecart = db::ecart_de_solde(solde_ouverture_, solde);
    if (!ecart) return std::nullopt;
    return std::round((*ecart - jambes_enregistrees_) * 100.0) / 100.0;
}

// Weighted over both legs: 0.1 lots at 2000 and 0.3 lots at 2010 give 803 / 0.4 = 2007.5.
double SuiviPanier::prix_moyen() const {
    const double volume = achats_.volume + ventes_.volume;
    return volume > 0.0 ? (achats_.prix_volume + ventes_.prix_volume) / volume : 0.0;
}

double SuiviPanier::prix_moyen(bool achat) const {
    const Jambe& j = jambe(achat);
    return j.volume > 0.0 ? j.prix_volume / j.volume : 0.0;
}

std::optional<InstantMonotone> SuiviPanier::debut() const { return plus_tot(achats_.debut, ventes_.debut); }

std::optional<InstantMonotone> SuiviPanier::debut(bool achat) const { return jambe(achat).debut; }

// A leg without a start has 0 in its UTC field, so that field is read only when `debut` is set; a
// plain minimum of the two would return 0 for a basket with one leg.
std::optional<std::int64_t> SuiviPanier::debut_utc_ms() const {
    if (achats_.debut && ventes_.debut) return std::min(achats_.debut_utc_ms, ventes_.debut_utc_ms);
    if (achats_.debut) return achats_.debut_utc_ms;
    if (ventes_.debut) return ventes_.debut_utc_ms;
    return std::nullopt;
}

// Clears what belongs to one basket. The run's identity, the waiting notes and the last flat
// balance stay, the last because the next basket takes its opening balance from it.
void SuiviPanier::solder() {
    achats_ = {};
    ventes_ = {};
    cle_cloture_.reset();
    note_cloture_.reset();
    solde_ouverture_.reset();
    jambes_enregistrees_ = 0.0;
    // Back to 0, so that the next basket's first status with positions differs from it and writes
    // a note.
    positions_notees_ = 0;
    tickets_.clear();
}

// Empties the leg but keeps the basket's key and opening balance. The result is remembered so that
// `resultat_realise` can take it off the final balance change.
void SuiviPanier::solder_jambe(bool achat, double resultat) {
    (achat ? achats_ : ventes_) = {};
    jambes_enregistrees_ += resultat;
}

// Only stores the notes, in place of those still undecided. The two clock readings must be of the
// same moment: `adopter` uses the pair to turn a UTC start into a monotonic one.
void SuiviPanier::reprendre(std::vector<db::ClotureEnAttente> notes, InstantMonotone maintenant,
                            std::int64_t maintenant_utc_ms) {
    reprises_ = std::move(notes);
    reprise_monotone_ = maintenant;
    reprise_utc_ms_ = maintenant_utc_ms;
}

void SuiviPanier::adopter(const db::ClotureEnAttente& entree) {
    // The basket is emptied first, because `ajouter` would otherwise add the note's figures to
    // those already there.
    solder();
    // A direction that does not read as a sale is taken as a purchase.
    const bool achat = lire_cote(entree.trade.direction) != Cote::vente;
    const std::uint64_t positions = std::max<std::uint64_t>(entree.trade.nb_positions, 1);
    // `lot_size` is per position: 0.10 with 3 positions gives 0.30. Without a lot size, a volume
    // of 1.0 keeps the mean price equal to `avg_entry` instead of losing it to a zero volume.
    const double volume = entree.trade.lot_size > 0.0 ? entree.trade.lot_size * static_cast<double>(positions) : 1.0;
    // A note opened 600,000 ms before the resume time starts 600 s before `reprise_monotone_`. The
    // lower bound of 0 covers a UTC clock set back since then, which would otherwise put the start
    // after the resume.
    const auto debut =
        reprise_monotone_ - std::chrono::milliseconds(std::max<std::int64_t>(0, reprise_utc_ms_ - entree.debut_ms));
    ajouter(achat ? achats_ : ventes_,
            Entree{0, entree.trade.avg_entry * volume, volume, positions, debut, entree.debut_ms});
    cote_ = achat ? Cote::achat : Cote::vente;
    // Keeping the note's key makes the later writes of this basket land on the same entry.
    cle_cloture_ = entree.cle;
    solde_ouverture_ = entree.solde_ouverture;
    // With the note's count and tickets copied, the status that adopts it writes it again only if
    // the positions have changed.
    positions_notees_ = static_cast<std::int64_t>(entree.trade.nb_positions);
    tickets_ = entree.tickets;
}

std::int64_t duree_secondes(InstantMonotone debut, InstantMonotone maintenant) {
    const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(maintenant - debut).count();
    return std::max<std::int64_t>(secondes, 1);
}

std::int64_t unix_ms(const ::commun::temps::Horloge& horloge) {
    return std::chrono::floor<std::chrono::milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
}

// Reads the basket without changing it: a caller that wants later entries to share the key must
// store it with `noter_cle_cloture`.
db::ClotureEnAttente entree_cloture(const ServicesStrategie& services, type_strategie::StrategyKind kind,
                                   const fs::path& dossier, const SuiviPanier& panier, const db::ClosedTrade& figures,
                                   std::int64_t debut_run_utc_ms) {
    db::ClotureEnAttente entree;
    const std::string texte_dossier = ::commun::fichiers::texte_chemin(dossier);
    entree.debut_ms = panier.debut_utc_ms().value_or(debut_run_utc_ms);
    entree.envoi_ms = unix_ms(*services.horloge);
    // A basket the run opened nothing of (the EA held it) is known from its first close only: the run's
    // start would give every such basket of the run one key, and the second would find the first one's
    // decided entry and never be recorded.
    const std::int64_t origine = panier.debut_utc_ms().value_or(entree.envoi_ms);
    entree.cle = panier.cle_cloture().value_or(
        fmt::format("{}|{}|{}", type_strategie::nom_strategie(kind), texte_dossier, origine));
    entree.strategie_ea = std::string(type_strategie::nom_strategie(kind));
    entree.dossier = texte_dossier;
    entree.trade = figures;
    entree.solde_ouverture = panier.solde_ouverture();
    entree.tickets = panier.tickets();
    return entree;
}

namespace {

// The pending-close file's changes, one after the other on the pool: the loop never waits for the disk,
// and a basket's later change never lands before an earlier one. One queue for the process (one file);
// each post sends a job that runs whatever waits, in order, so that a job its pool dropped (the pool
// stopped first) leaves nothing stuck: the next post's job runs it. A change is given the pool that
// runs it.
class FileNotes {
public:
    using Changement = std::function<void(boost::asio::thread_pool&)>;

    // The lock covers only the push. The job keeps a reference to the pool, so the pool object
    // must outlive the jobs posted to it.
    void poster(boost::asio::thread_pool& pool, Changement changement) {
        {
            std::lock_guard garde(verrou_);
            attente_.push_back(std::move(changement));
        }
        ::commun::execution::poster_sur_pool(pool, [this, &pool] { vider(pool); });
    }

private:
    void vider(boost::asio::thread_pool& pool) {
        // One job at a time runs the changes (the others find nothing left, or wait their turn).
        std::lock_guard tour(execution_);
        for (;;) {
            Changement changement;
            {
                // Released before the change runs, so that `poster` never waits for a disk write;
                // `execution_`, held for the whole loop, is what keeps the changes in order.
                std::lock_guard garde(verrou_);
                if (attente_.empty()) return;
                changement = std::move(attente_.front());
                attente_.pop_front();
            }
            // A change that throws is logged and the loop goes on, so that it does not hold back
            // those queued behind it.
            try {
                changement(pool);
            } catch (const std::exception& e) {
                journal().error("❌ Clôture en attente non conservée sur disque : {}", e.what());
            }
        }
    }

    std::mutex execution_;  // taken before `verrou_`, never the other way round
    std::mutex verrou_;
    std::deque<Changement> attente_;
};

FileNotes& file_notes() {
    static FileNotes file;
    return file;
}

// Writes the note and puts it on the disk (a power cut), on the pool.
void poster_note(const ServicesStrategie& services, db::ClotureEnAttente entree) {
    const fs::path chemin = db::chemin_clotures(chemin_historique(services));
    // The job owns its path and entry and does not touch `services`, which the caller may have
    // released by the time it runs.
    file_notes().poster(*services.pool, [chemin, entree = std::move(entree)](boost::asio::thread_pool&) {
        auto fait = db::noter_cloture(chemin, entree);
        // The sync is tried only after a successful write; `fait` then carries the first error
        // met, whichever step it came from.
        if (fait) fait = db::synchroniser_clotures(chemin);
        if (!fait) journal().error("❌ Clôture en attente non conservée sur disque ({}) : {}", entree.cle, fait.error());
    });
}

}  // namespace

void noter_cloture_envoyee(const ServicesStrategie& services, type_strategie::StrategyKind kind,
                           const fs::path& dossier, SuiviPanier& panier, const db::ClosedTrade& figures,
                           std::int64_t debut_run_utc_ms) {
    db::ClotureEnAttente entree = entree_cloture(services, kind, dossier, panier, figures, debut_run_utc_ms);
    // Stored at once: for a basket without an opening of its own the key contains the send time,
    // so a second close would otherwise get another key and another entry.
    panier.noter_cle_cloture(entree.cle);
    // A copy is kept before the entry is moved to the pool; it is what can be passed to
    // `attendre_panier_solde` after STOP.
    panier.note_cloture_ = entree;
    poster_note(services, std::move(entree));
}

namespace {

// Writes the decided basket into the history, on the pool. A history another program holds (a database
// browser, a backup) makes the write fail after SQLite's 5 s wait: the basket stays in the durable
// queue and is tried again every second for a while, said once when it starts and once when it lands.
void inscrire_avec_reessais(const fs::path& chemin_db, const fs::path& chemin, const db::ClotureEnAttente& entree) {
    // Checked after each failed try, so the total can pass 60 s. With tries of 5 s and pauses of 1
    // s, try n ends near 6n - 1 s: the tenth, at 59 s, is followed by another, and the eleventh,
    // at 65 s, is the last.
    constexpr auto patience = std::chrono::seconds(60);
    const auto debut = std::chrono::steady_clock::now();
    for (int essai = 1;; ++essai) {
        auto fait = db::inscrire_cloture(chemin_db, chemin, entree);
        if (fait) {
            if (essai > 1)
                journal().info("✅ Panier {} {} enregistré dans l'historique après {} essai(s) (ID #{}, PnL: {:+.2f}$)",
                               entree.trade.symbol, entree.trade.direction, essai, *fait, entree.trade.total_profit);
            return;
        }
        // Only a busy database is worth another try; any other error ends the loop at once, as
        // does the end of the patience.
        if (!db::sqlite::base_occupee(fait.error()) || std::chrono::steady_clock::now() - debut >= patience) {
            journal().error("❌ Trade NON sauvegardé en DB ({}) : il reste en attente pour le prochain démarrage",
                            fait.error());
            return;
        }
        if (essai == 1)
            journal().warn("⚠️ Historique indisponible ({}) : le panier {} {} ({:+.2f}$) reste dans la file d'attente "
                           "durable et sera réessayé",
                           fait.error(), entree.trade.symbol, entree.trade.direction, entree.trade.total_profit);
        // This blocks a pool thread between tries, which is why the function runs in a job of its
        // own.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

namespace {

// The basket's record: its note with the final figures, decided (its `closed_at` fixed, which makes a
// second writing find the first), then written into the history. In the notes' order on the pool.
void poster_record(const ServicesStrategie& services, db::ClotureEnAttente entree) {
    const fs::path chemin_db = chemin_historique(services);
    const fs::path chemin = db::chemin_clotures(chemin_db);
    // Taken when the record is posted, not when the job runs, so that time spent in the queue does
    // not move the closing time.
    const std::string closed_at = db::closed_at_de(services.horloge->maintenant_utc());
    file_notes().poster(*services.pool, [chemin_db, chemin, closed_at,
                                         entree = std::move(entree)](boost::asio::thread_pool& pool) {
        // Writing comes before deciding because the decision looks the entry up by its key. If
        // this write fails the decision is still tried, since an earlier note may be there under
        // the same key.
        auto notee = db::noter_cloture(chemin, entree);
        if (!notee) journal().error("❌ Clôture en attente non conservée sur disque ({}) : {}", entree.cle, notee.error());
        auto decidee = db::decider_cloture(chemin, entree.cle, entree.trade, closed_at);
        // Covers two cases, an error and an entry not found. Either way nothing goes to the
        // history, which only receives decided entries.
        if (!decidee || !*decidee) {
            journal().error("❌ Trade NON sauvegardé en DB ({}) : clôture en attente non décidée ({})", entree.cle,
                            decidee ? std::string("entrée absente") : decidee.error());
            return;
        }
        // Not in the notes' queue: a busy history would hold every later note.
        ::commun::execution::poster_sur_pool(pool, [chemin_db, chemin, decidee = std::move(**decidee)] {
            inscrire_avec_reessais(chemin_db, chemin, decidee);
        });
    });
}

// A run that did not say whose baskets these are (tests of one piece): straight to the history.
void inscrire_sans_note(const ServicesStrategie& services, db::ClosedTrade trade) {
    const fs::path chemin_db = chemin_historique(services);
    // The job keeps this bare pointer, so the clock must live until the job has run.
    const ::commun::temps::Horloge* horloge = services.horloge;
    ::commun::execution::poster_sur_pool(*services.pool, [chemin_db, trade = std::move(trade), horloge] {
        db::save_trade_job(chemin_db, trade, *horloge);
    });
}

using db::Possession;

Possession possession(const db::ClotureEnAttente& note, const Releve& releve) {
    return db::possession(note, releve.positions, releve.tickets);
}

// A note of an earlier run whose positions are gone, recorded at the balance change since it opened.
double enregistrer_note(const ServicesStrategie& services, db::ClotureEnAttente note, const Releve& releve) {
    // If either balance is unknown, the note keeps the profit it was written with. Opened at 5000
    // and now at 4950, it is recorded at -50 and flagged as an emergency just below.
    if (const auto realise = db::ecart_de_solde(note.solde_ouverture, releve.solde)) note.trade.total_profit = *realise;
    note.trade.is_emergency = note.trade.total_profit < 0.0;
    // The present bid stands in for the exit price, which nobody saw; without a bid the note's own
    // value stays.
    if (releve.bid > 0.0) note.trade.avg_exit = releve.bid;
    note.trade.duration_secs = std::max<std::int64_t>(1, (unix_ms(*services.horloge) - note.debut_ms) / 1000);
    journal().info("♻️ Panier {} {} {} clôturé hors de la boucle de son run : enregistré (PnL: {:+.2f}$)",
                   note.trade.strategy, note.trade.symbol, note.trade.direction, note.trade.total_profit);
    // Read before the note is moved into the record.
    const double resultat = note.trade.total_profit;
    poster_record(services, std::move(note));
    return resultat;
}

}  // namespace

double suivre_status(const ServicesStrategie& services, SuiviPanier& panier, const Releve& releve,
                     FiguresPanier figures) {
    double repris = 0.0;
    if (!panier.reprises_.empty()) {
        bool adoptee = false;
        // Emptying `reprises_` here makes this a single decision: later statuses only look at the
        // notes put in `orphelines_`.
        for (db::ClotureEnAttente& note : std::exchange(panier.reprises_, {})) {
            const Possession p = possession(note, releve);
            if (p == Possession::partie) {
                // The balance change is measured with this status, so two notes found gone
                // together are each given the whole change since their own opening.
                repris += enregistrer_note(services, std::move(note), releve);
            } else if (p == Possession::sienne && !adoptee) {
                // The run follows one basket, so a second note that also matches goes to the
                // waiting list below.
                panier.adopter(note);
                adoptee = true;
            } else {
                journal().warn("⚠️ Panier {} {} {} d'un run précédent ({} position(s)) non repris : l'EA montre {} "
                               "position(s) qui ne sont pas les siennes ; il sera enregistré quand elles auront disparu",
                               note.trade.strategy, note.trade.symbol, note.trade.direction, note.trade.nb_positions,
                               releve.positions);
                panier.orphelines_.push_back(std::move(note));
            }
        }
    }
    if (!panier.orphelines_.empty()) {
        // The predicate moves a note out just before returning true, so that only entries about to
        // be erased are left empty.
        std::erase_if(panier.orphelines_, [&](db::ClotureEnAttente& note) {
            if (possession(note, releve) != Possession::partie) return false;
            repris += enregistrer_note(services, std::move(note), releve);
            return true;
        });
    }
    // Comes after the adoption: `adopter` resets the opening balance to the note's, and `observer`
    // then fills it only if the note had none.
    panier.observer(releve.solde, releve.positions);
    if (releve.positions <= 0 || !panier.identite_) return repris;
    // From the first fill, and again at each change of the positions: a crash then loses no basket.
    const bool tickets_changes = releve.tickets && *releve.tickets != panier.tickets_;
    // A position replaced by another leaves the count unchanged, which is why the tickets are
    // compared too. When the EA gives no list, only the count decides.
    if (releve.positions == panier.positions_notees_ && !tickets_changes) return repris;
    panier.positions_notees_ = releve.positions;
    if (releve.tickets) panier.tickets_ = *releve.tickets;
    const auto& id = *panier.identite_;
    db::ClotureEnAttente entree = entree_cloture(services, id.kind, id.dossier, panier, figures(), id.debut_run_utc_ms);
    // This write comes from a status and not from a close, so the send time set by
    // `entree_cloture` is put back to 0.
    entree.envoi_ms = 0;
    // The count is the EA's, not that of the orders sent, so that a later run compares the note
    // with what the EA shows.
    entree.trade.nb_positions = static_cast<std::uint64_t>(releve.positions);
    panier.noter_cle_cloture(entree.cle);
    poster_note(services, std::move(entree));
    return repris;
}

double enregistrer_panier_clos(const ServicesStrategie& services, SuiviPanier& panier, db::ClosedTrade trade,
                               double solde) {
    if (const auto realise = panier.resultat_realise(solde)) {
        trade.total_profit = *realise;
    } else {
        // One flag for the process: the message appears once, whatever the number of baskets or
        // runs concerned.
        static std::atomic_flag dit = ATOMIC_FLAG_INIT;
        if (!dit.test_and_set()) {
            journal().warn("⚠️ Solde du compte inconnu : le panier {} {} est enregistré à son dernier profit flottant "
                           "({:+.2f}$), qui peut différer du résultat réalisé",
                           trade.symbol, trade.direction, trade.total_profit);
        }
    }
    // Set after the profit has been replaced: a basket floating at +3 but realised at -1 counts as
    // a loss.
    trade.is_emergency = trade.total_profit < 0.0;
    const double resultat = trade.total_profit;
    if (panier.identite_) {
        const auto& id = *panier.identite_;
        // The entry is built before `solder`, which clears the key, tickets and opening balance it
        // needs.
        poster_record(services, entree_cloture(services, id.kind, id.dossier, panier, trade, id.debut_run_utc_ms));
        panier.solder();
        return resultat;
    }
    panier.solder();
    inscrire_sans_note(services, std::move(trade));
    return resultat;
}

void enregistrer_jambe_close(const ServicesStrategie& services, SuiviPanier& panier, bool achat, db::ClosedTrade trade) {
    const double resultat = trade.total_profit;
    if (panier.identite_) {
        const auto& id = *panier.identite_;
        auto entree = entree_cloture(services, id.kind, id.dossier, panier, trade, id.debut_run_utc_ms);
        // For a basket key K, a buy leg sent at 5000 gives "K|jambe|BUY|5000". The suffix keeps
        // the leg off the basket's own note, and the time separates two closes of the same leg.
        entree.cle += fmt::format("|jambe|{}|{}", texte_cote(achat ? Cote::achat : Cote::vente), entree.envoi_ms);
        poster_record(services, std::move(entree));
    } else {
        inscrire_sans_note(services, std::move(trade));
    }
    // Comes last, since the entry above may take its start from this leg. The profit is the one
    // given in `trade`, and the basket's final result is reduced by the same amount.
    panier.solder_jambe(achat, resultat);
}

// Reads the file on the caller's thread and changes nothing in it; the result is meant for
// `SuiviPanier::reprendre`.
std::vector<db::ClotureEnAttente> reprendre_cloture(type_strategie::StrategyKind kind, const fs::path& dossier) {
    const fs::path chemin = db::chemin_clotures(db::resolve_db_path());
    auto entrees = db::lire_clotures(chemin);
    // An unreadable file gives the same answer as one without notes.
    if (!entrees) return {};
    const std::string texte_dossier = ::commun::fichiers::texte_chemin(dossier);
    const std::string_view nom = type_strategie::nom_strategie(kind);
    std::erase_if(*entrees, [&](const db::ClotureEnAttente& e) {
        // Entries with a `closed_at` are already decided, so they must not be offered for adoption
        // or given new figures.
        return e.strategie_ea != nom || e.dossier != texte_dossier || e.closed_at;
    });
    return std::move(*entrees);
}

namespace {

// Everything is taken by value because the task outlives the call that starts it. What `services`
// points to (clock, timer, pool) must still last as long as the watch, up to 1200 x 500 ms = 10
// min.
boost::asio::awaitable<void> surveiller_apres_arret(ServicesStrategie services, db::ClotureEnAttente note,
                                                   LecteurReleve lire) {
    for (int essai = 0; essai < 1200; ++essai) {
        co_await services.minuterie->attendre(std::chrono::milliseconds(500));
        // The status as the loop reads it; the note is the run's own copy (its record, keyed, is written
        // once even if a new run records it too).
        const auto releve = lire();
        // A failed reading proves nothing about the positions; it only uses up one of the tries.
        if (!releve) continue;
        // `r` points into `releve`, so it is valid for this turn of the loop only.
        const Releve r{releve->positions, releve->solde, releve->bid, releve->tickets ? &*releve->tickets : nullptr};
        if (db::possession(note, r.positions, r.tickets) != Possession::partie) continue;
        enregistrer_note(services, std::move(note), r);
        co_return;
    }
    journal().warn("⚠️ Panier {} toujours ouvert 10 min après l'arrêt : il sera enregistré au prochain START de sa "
                   "stratégie ou au prochain démarrage, dès que ses positions auront disparu",
                   note.cle);
}

}  // namespace

// `services` is a reference here and must stay valid until the wait ends; the later watch gets its
// own copy.
boost::asio::awaitable<bool> attendre_panier_solde(const ServicesStrategie& services, std::function<bool()> solde,
                                                   std::optional<db::ClotureEnAttente> note, LecteurReleve lire) {
    for (int essai = 0; essai < 25; ++essai) {
        co_await services.minuterie->attendre(std::chrono::milliseconds(100));
        if (solde()) co_return true;
    }
    // Without a note there is nothing to record, and without a reader no way to see the positions
    // go, so the watch needs both.
    if (note && lire) {
        journal().info("⏳ Panier toujours ouvert 2,5 s après l'arrêt (EA lent) : il sera enregistré dès que ses "
                       "positions auront disparu");
        const auto executeur = co_await boost::asio::this_coro::executor;
        // Started on the same executor and not awaited: the caller gets its answer now while the
        // watch goes on.
        boost::asio::co_spawn(executeur, surveiller_apres_arret(services, std::move(*note), std::move(lire)),
                              [](std::exception_ptr e) {
                                  // The handler receives what ended the watch; an empty pointer is
                                  // a normal end. Exceptions are caught here so that none leaves
                                  // through the executor.
                                  if (!e) return;
                                  try {
                                      std::rethrow_exception(e);
                                  } catch (const std::exception& x) {
                                      journal().error("❌ Surveillance du panier après l'arrêt interrompue : {}", x.what());
                                  } catch (...) {
                                  }
                              });
    }
    // False means not settled within the 2.5 s, whether or not a watch was started.
    co_return false;
}

}  // namespace strategies::commun
