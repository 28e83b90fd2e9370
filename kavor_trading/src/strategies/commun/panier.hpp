#pragma once
// The basket of a run as its closed-trade record needs it: the first opening order starts it, every
// opening order adds its volume at its price (a leg keeps its own orders), and a basket whose close
// went out is kept on disk until it is recorded, so that a crash loses no trade and records none twice.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "aiguilleur_strategie/strategy_kind.hpp"
#include "commun/temps/horloge.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/records.hpp"
#include "strategies/commun/services.hpp"

namespace strategies::commun {

class SuiviPanier {
public:
    // Whose baskets these are: a basket closed without a note of its own (the broker closed it) is
    // noted under this strategy and folder on its way to the history, so that it waits in the durable
    // queue like any other when the history is busy.
    void identifier(aiguilleur_strategie::StrategyKind kind, std::filesystem::path dossier,
                    std::int64_t debut_run_utc_ms) {
        identite_ = Identite{kind, std::move(dossier), debut_run_utc_ms};
    }

    // An opening order of `positions` positions of `volume` lots each at `prix`.
    void ouverture(bool achat, double prix, double volume, std::uint64_t positions,
                   ::commun::temps::InstantMonotone maintenant, std::int64_t maintenant_utc_ms);

    bool ouvert() const { return achats_.positions + ventes_.positions > 0; }
    // Volume-weighted mean price of the basket's opening orders (of one leg's); 0.0 without an order.
    double prix_moyen() const;
    double prix_moyen(bool achat) const;
    std::optional<::commun::temps::InstantMonotone> debut() const;
    std::optional<::commun::temps::InstantMonotone> debut(bool achat) const;
    std::optional<std::int64_t> debut_utc_ms() const;
    // Side of the last opening order, "BUY" or "SELL".
    const std::string& direction() const { return direction_; }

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

    // Key of the basket's pending-close entry, once its close has gone out.
    const std::optional<std::string>& cle_cloture() const { return cle_cloture_; }
    void noter_cle_cloture(std::string cle) { cle_cloture_ = std::move(cle); }

    // Takes over the basket of a pending-close entry left by an earlier run.
    void reprendre(const kavor_trading::db::ClotureEnAttente& entree, ::commun::temps::InstantMonotone maintenant,
                   std::int64_t maintenant_utc_ms);
    // The first status after a take-over: a basket the EA no longer holds is let go (its entry stays
    // on disk for the next start-up); one it still holds is the run's from now on.
    void constater(std::int64_t positions_ea);

private:
    struct Jambe {
        double volume = 0.0;
        double prix_volume = 0.0;
        std::uint64_t positions = 0;
        std::optional<::commun::temps::InstantMonotone> debut;
        std::int64_t debut_utc_ms = 0;
    };
    const Jambe& jambe(bool achat) const { return achat ? achats_ : ventes_; }

    struct Identite {
        aiguilleur_strategie::StrategyKind kind;
        std::filesystem::path dossier;
        std::int64_t debut_run_utc_ms;
    };
    friend double enregistrer_panier_clos(const ServicesStrategie&, SuiviPanier&, kavor_trading::db::ClosedTrade, double);

    std::optional<Identite> identite_;
    Jambe achats_;
    Jambe ventes_;
    std::string direction_ = "BUY";
    std::optional<std::string> cle_cloture_;
    bool repris_ = false;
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
                                                  aiguilleur_strategie::StrategyKind kind,
                                                  const std::filesystem::path& dossier, const SuiviPanier& panier,
                                                  const kavor_trading::db::ClosedTrade& figures,
                                                  std::int64_t debut_run_utc_ms);

// The disk sync of a pending-close note, still to start. A caller that writes the close command itself
// starts it once the command is written, so that the sync does not hold up that write on the same disk;
// the others start it at once.
class SynchroCloture {
public:
    SynchroCloture() = default;
    SynchroCloture(boost::asio::thread_pool* pool, std::filesystem::path chemin, std::string cle)
        : pool_(pool), chemin_(std::move(chemin)), cle_(std::move(cle)) {}

    // Posts the sync to the pool (nothing for a note that could not be written).
    void lancer() &&;

private:
    boost::asio::thread_pool* pool_ = nullptr;
    std::filesystem::path chemin_;
    std::string cle_;
};

// `envoi`, then the sync (also when `envoi` throws); a send dropped unfinished, its runtime gone, starts none.
boost::asio::awaitable<void> puis_synchroniser(boost::asio::awaitable<void> envoi, SynchroCloture synchro);

// A close went out for the basket: its figures (as the loop would record them now) are kept in the
// pending-close file before the caller writes the command; the caller starts the sync it returns.
// Idempotent for one basket; a failure is logged and the run goes on (the basket is then recorded by the
// loop only).
[[nodiscard]] SynchroCloture noter_cloture_envoyee(const ServicesStrategie& services,
                                                   aiguilleur_strategie::StrategyKind kind,
                                                   const std::filesystem::path& dossier, SuiviPanier& panier,
                                                   const kavor_trading::db::ClosedTrade& figures,
                                                   std::int64_t debut_run_utc_ms);

// The loop saw the basket closed by a status carrying `solde`: the trade's profit becomes the realised
// result (the balance change; `trade`'s last floating profit only when no balance is known, said once
// in the log) and its emergency flag a loss; records it on the pool, through its pending-close entry
// when there is one (so that it is written once even across a crash), and starts a new basket.
// Returns the result recorded, which the caller counts toward its limits.
double enregistrer_panier_clos(const ServicesStrategie& services, SuiviPanier& panier,
                               kavor_trading::db::ClosedTrade trade, double solde);

// The pending-close entry a previous run (or engine) left for this strategy's folder: a new run takes
// over its basket (figures, start) so that the close it sees is recorded as that basket.
std::optional<kavor_trading::db::ClotureEnAttente> reprendre_cloture(aiguilleur_strategie::StrategyKind kind,
                                                                     const std::filesystem::path& dossier);

// After STOP: reads the EA every 100 ms for at most 2.5 s until `solde` (which reads the status and
// records the basket when its positions are gone) says the basket is settled. True when it was.
boost::asio::awaitable<bool> attendre_panier_solde(const ServicesStrategie& services, std::function<bool()> solde);

}  // namespace strategies::commun
