#pragma once
// The basket of a run as its closed-trade record needs it: the first opening order starts it, every
// opening order adds its volume at its price (a leg keeps its own orders). A basket is kept on disk (its
// note, in the pending-close file) from its first fill until it is recorded, and recorded when a status
// of its folder shows its positions gone, at its realised result (the balance change), so that neither a
// crash, nor a close by the broker, nor a slow EA at STOP loses a trade or records one twice.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "strategies/commun/cote.hpp"
#include "type_strategie/strategy_kind.hpp"
#include "commun/temps/horloge.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/records.hpp"
#include "strategies/commun/services.hpp"
#include "strategies/commun/suivi_ordres.hpp"

namespace strategies::commun {

// What one status says of the account and of the EA's positions.
struct Releve {
    std::int64_t positions = 0;
    double solde = 0.0;  // the balance; 0.0: unknown
    double bid = 0.0;
    const std::vector<std::uint64_t>* tickets = nullptr;  // the positions' tickets, when the EA lists them
};

class SuiviPanier {
public:
    // Whose baskets these are: a basket closed without a note of its own (the broker closed it) is
    // noted under this strategy and folder on its way to the history, so that it waits in the durable
    // queue like any other when the history is busy.
    void identifier(type_strategie::StrategyKind kind, std::filesystem::path dossier,
                    std::int64_t debut_run_utc_ms) {
        identite_ = Identite{kind, std::move(dossier), debut_run_utc_ms};
    }

    // An opening order of `positions` positions of `volume` lots each at `prix`; `numero`: its number in
    // the run's entries in flight (`EntreesEnAttente::noter`), 0 for one that is never dropped.
    void ouverture(bool achat, double prix, double volume, std::uint64_t positions,
                   ::commun::temps::InstantMonotone maintenant, std::int64_t maintenant_utc_ms,
                   std::uint64_t numero = 0);
    // Entries the EA never carried out (dropped from those in flight): they leave the basket's start,
    // mean price and count, which become those of the entries that remain. Unknown numbers (an entry of
    // a basket already recorded) change nothing.
    void abandonner(const std::vector<EntreeAbandonnee>& abandonnees);

    bool ouvert() const { return achats_.positions + ventes_.positions > 0; }
    // Positions asked for by the basket's opening orders that were not dropped.
    std::uint64_t positions() const { return achats_.positions + ventes_.positions; }
    // Volume-weighted mean price of the basket's opening orders (of one leg's); 0.0 without an order.
    double prix_moyen() const;
    double prix_moyen(bool achat) const;
    std::optional<::commun::temps::InstantMonotone> debut() const;
    std::optional<::commun::temps::InstantMonotone> debut(bool achat) const;
    std::optional<std::int64_t> debut_utc_ms() const;
    // Side of the last opening order, as the trade history writes it: "BUY" or "SELL".
    std::string_view direction() const { return texte_cote(cote_); }

    // The account's balance and the EA's position count of each status, before its basket's record is
    // looked at: the balance seen while flat is where the next basket starts from (the balance of its first
    // status when none was seen flat).
    void observer(double solde, std::int64_t positions);
    // Balance the basket started from, when one is known.
    std::optional<double> solde_ouverture() const { return solde_ouverture_; }
    // The basket's realised result, the status showing it gone carrying `solde`: the balance change since
    // its opening, less the legs already recorded. None when either balance is unknown.
    std::optional<double> resultat_realise(double solde) const;

    // The basket closed (its record is made): the next opening order starts a new one.
    void solder();
    // One leg closed and recorded at `resultat`; the basket goes on with the other.
    void solder_jambe(bool achat, double resultat = 0.0);

    // Key of the basket's note in the pending-close file, once it has one.
    const std::optional<std::string>& cle_cloture() const { return cle_cloture_; }
    void noter_cle_cloture(std::string cle) { cle_cloture_ = std::move(cle); }
    // The note as the last close sent for the basket left it (none before one).
    const std::optional<kavor_trading::db::ClotureEnAttente>& note_cloture() const { return note_cloture_; }
    // Tickets of the basket's positions, as the EA last listed them (none when it does not).
    const std::vector<std::uint64_t>& tickets() const { return tickets_; }

    // The notes an earlier run (or engine) left for this folder: the first status decides (see
    // `suivre_status`) which one the positions it shows belong to.
    void reprendre(std::vector<kavor_trading::db::ClotureEnAttente> notes, ::commun::temps::InstantMonotone maintenant,
                   std::int64_t maintenant_utc_ms);

private:
    struct Entree {
        std::uint64_t numero = 0;
        double prix_volume = 0.0;
        double volume = 0.0;
        std::uint64_t positions = 0;
        ::commun::temps::InstantMonotone debut{};
        std::int64_t debut_utc_ms = 0;
    };
    struct Jambe {
        std::vector<Entree> entrees;  // in the order they were sent
        double volume = 0.0;
        double prix_volume = 0.0;
        std::uint64_t positions = 0;
        std::optional<::commun::temps::InstantMonotone> debut;
        std::int64_t debut_utc_ms = 0;
    };
    const Jambe& jambe(bool achat) const { return achat ? achats_ : ventes_; }
    static void ajouter(Jambe& j, Entree e);

    struct Identite {
        type_strategie::StrategyKind kind;
        std::filesystem::path dossier;
        std::int64_t debut_run_utc_ms;
    };
    void adopter(const kavor_trading::db::ClotureEnAttente& note);
    friend void noter_cloture_envoyee(const ServicesStrategie&, type_strategie::StrategyKind,
                                      const std::filesystem::path&, SuiviPanier&, const kavor_trading::db::ClosedTrade&,
                                      std::int64_t);
    friend double enregistrer_panier_clos(const ServicesStrategie&, SuiviPanier&, kavor_trading::db::ClosedTrade, double);
    friend void enregistrer_jambe_close(const ServicesStrategie&, SuiviPanier&, bool, kavor_trading::db::ClosedTrade);
    friend double suivre_status(const ServicesStrategie&, SuiviPanier&, const Releve&, class FiguresPanier);

    std::optional<Identite> identite_;
    // Notes of an earlier run, until the first status; then those whose positions it could not show to
    // be theirs, recorded once a status shows them gone.
    std::vector<kavor_trading::db::ClotureEnAttente> reprises_;
    std::vector<kavor_trading::db::ClotureEnAttente> orphelines_;
    ::commun::temps::InstantMonotone reprise_monotone_{};
    std::int64_t reprise_utc_ms_ = 0;
    // What the basket's note says of its positions, to write it again when they change.
    std::int64_t positions_notees_ = 0;
    std::vector<std::uint64_t> tickets_;
    Jambe achats_;
    Jambe ventes_;
    Cote cote_ = Cote::achat;
    std::optional<std::string> cle_cloture_;
    std::optional<kavor_trading::db::ClotureEnAttente> note_cloture_;
    std::optional<double> solde_a_plat_;
    std::optional<double> solde_ouverture_;
    double jambes_enregistrees_ = 0.0;
};

// Whole seconds from `debut` to `maintenant`, at least 1.
std::int64_t duree_secondes(::commun::temps::InstantMonotone debut, ::commun::temps::InstantMonotone maintenant);

std::int64_t unix_ms(const ::commun::temps::Horloge& horloge);

// The pending-close entry of a close that goes out now for the basket, with its figures as the loop
// would record them now. Its key is the basket's own once one was kept.
kavor_trading::db::ClotureEnAttente entree_cloture(const ServicesStrategie& services,
                                                  type_strategie::StrategyKind kind,
                                                  const std::filesystem::path& dossier, const SuiviPanier& panier,
                                                  const kavor_trading::db::ClosedTrade& figures,
                                                  std::int64_t debut_run_utc_ms);

// Each status of the run, before its basket's record is looked at (`figures`: the basket's record as
// the loop would make it now). In order: the balance (see `observer`); at the first status, the notes of
// `reprendre`: the one whose positions it shows (their tickets when the EA lists them, else the same
// count) becomes the run's basket, one whose positions are gone is recorded, any other waits; a waiting
// note whose positions a status shows gone is recorded; and the basket's own note is written from its
// first fill and again at each change of its positions. Every file write goes to the pool, in order.
// Returns the realised result of the earlier runs' baskets recorded now (0.0 without one).
// `figures` is only called when the note is written: the statuses in between build no record.
class FiguresPanier {
public:
    template <class F>
    FiguresPanier(const F& f)  // NOLINT: made from the caller's lambda, which outlives the call
        : objet_(&f), appel_([](const void* o) { return (*static_cast<const F*>(o))(); }) {}
    kavor_trading::db::ClosedTrade operator()() const { return appel_(objet_); }

private:
    const void* objet_;
    kavor_trading::db::ClosedTrade (*appel_)(const void*);
};

double suivre_status(const ServicesStrategie& services, SuiviPanier& panier, const Releve& releve,
                     FiguresPanier figures);

// A close goes out for the basket: its figures (as the loop would record them now) replace those of its
// note, on the pool, so that the command does not wait for the disk; the note itself exists from the
// basket's first fill. Idempotent for one basket.
void noter_cloture_envoyee(const ServicesStrategie& services, type_strategie::StrategyKind kind,
                           const std::filesystem::path& dossier, SuiviPanier& panier,
                           const kavor_trading::db::ClosedTrade& figures, std::int64_t debut_run_utc_ms);

// The loop saw the basket closed by a status carrying `solde`: the trade's profit becomes the realised
// result (the balance change; `trade`'s last floating profit only when no balance is known, said once
// in the log) and its emergency flag a loss; records it on the pool, through its pending-close entry
// when there is one (so that it is written once even across a crash), and starts a new basket.
// Returns the result recorded, which the caller counts toward its limits.
double enregistrer_panier_clos(const ServicesStrategie& services, SuiviPanier& panier,
                               kavor_trading::db::ClosedTrade trade, double solde);

// One leg of the basket (`achat`: its BUY leg) closed at `trade`'s profit: recorded like a basket, through
// the durable queue under a key of its own, so that it is written once and a busy history does not lose
// it; the basket goes on with the other leg.
void enregistrer_jambe_close(const ServicesStrategie& services, SuiviPanier& panier, bool achat,
                             kavor_trading::db::ClosedTrade trade);

// The notes a previous run (or engine) left for this strategy's folder and not yet recorded.
std::vector<kavor_trading::db::ClotureEnAttente> reprendre_cloture(type_strategie::StrategyKind kind,
                                                                   const std::filesystem::path& dossier);

// What the EA's status says, as a reader that owns what it uses reads it off the loop.
struct ReleveLu {
    std::int64_t positions = 0;
    double solde = 0.0;
    double bid = 0.0;
    std::optional<std::vector<std::uint64_t>> tickets;
};
using LecteurReleve = std::function<std::optional<ReleveLu>()>;

// After STOP: reads the EA every 100 ms for at most 2.5 s until `solde` (which reads the status and
// records the basket when its positions are gone) says the basket is settled. True when it was. A basket
// still open (an EA slower than that) is then watched by a task of its own, through `lire`, every 500 ms
// for up to 10 minutes, and recorded from `note` (the close's, `SuiviPanier::note_cloture`) as soon as its
// positions are gone; after that, the next START or start-up records it.
boost::asio::awaitable<bool> attendre_panier_solde(const ServicesStrategie& services, std::function<bool()> solde,
                                                   std::optional<kavor_trading::db::ClotureEnAttente> note = std::nullopt,
                                                   LecteurReleve lire = {});

}  // namespace strategies::commun
