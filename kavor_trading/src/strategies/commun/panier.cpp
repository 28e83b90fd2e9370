#include "strategies/commun/panier.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"

namespace strategies::commun {

namespace fs = std::filesystem;
namespace db = kavor_trading::db;
using ::commun::temps::InstantMonotone;

namespace {

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::commun::panier");
    return *j;
}

std::optional<InstantMonotone> plus_tot(std::optional<InstantMonotone> a, std::optional<InstantMonotone> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

fs::path chemin_historique(const ServicesStrategie& services) {
    return services.chemin_db ? *services.chemin_db : db::resolve_db_path();
}

}  // namespace

void SuiviPanier::ouverture(bool achat, double prix, double volume, std::uint64_t positions, InstantMonotone maintenant,
                            std::int64_t maintenant_utc_ms) {
    Jambe& j = achat ? achats_ : ventes_;
    if (!j.debut) {
        j.debut = maintenant;
        j.debut_utc_ms = maintenant_utc_ms;
    }
    const double lots = volume * static_cast<double>(std::max<std::uint64_t>(positions, 1));
    j.volume += lots;
    j.prix_volume += prix * lots;
    j.positions += std::max<std::uint64_t>(positions, 1);
    direction_ = achat ? "BUY" : "SELL";
    repris_ = false;
}

void SuiviPanier::constater(std::int64_t positions_ea) {
    if (!repris_) return;
    // The first status decides: still held, the basket is this run's; gone, it closed meanwhile.
    if (positions_ea == 0) solder();
    repris_ = false;
}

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

std::optional<std::int64_t> SuiviPanier::debut_utc_ms() const {
    if (achats_.debut && ventes_.debut) return std::min(achats_.debut_utc_ms, ventes_.debut_utc_ms);
    if (achats_.debut) return achats_.debut_utc_ms;
    if (ventes_.debut) return ventes_.debut_utc_ms;
    return std::nullopt;
}

void SuiviPanier::solder() {
    achats_ = {};
    ventes_ = {};
    cle_cloture_.reset();
    repris_ = false;
}

void SuiviPanier::solder_jambe(bool achat) { (achat ? achats_ : ventes_) = {}; }

void SuiviPanier::reprendre(const db::ClotureEnAttente& entree, InstantMonotone maintenant,
                            std::int64_t maintenant_utc_ms) {
    solder();
    const bool achat = entree.trade.direction != "SELL";
    Jambe& j = achat ? achats_ : ventes_;
    j.debut = maintenant - std::chrono::milliseconds(std::max<std::int64_t>(0, maintenant_utc_ms - entree.debut_ms));
    j.debut_utc_ms = entree.debut_ms;
    j.positions = std::max<std::uint64_t>(entree.trade.nb_positions, 1);
    j.volume = entree.trade.lot_size > 0.0 ? entree.trade.lot_size * static_cast<double>(j.positions) : 1.0;
    j.prix_volume = entree.trade.avg_entry * j.volume;
    direction_ = achat ? "BUY" : "SELL";
    cle_cloture_ = entree.cle;
    repris_ = true;
}

std::int64_t duree_secondes(InstantMonotone debut, InstantMonotone maintenant) {
    const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(maintenant - debut).count();
    return std::max<std::int64_t>(secondes, 1);
}

std::int64_t unix_ms(const ::commun::temps::Horloge& horloge) {
    return std::chrono::floor<std::chrono::milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
}

db::ClotureEnAttente entree_cloture(const ServicesStrategie& services, aiguilleur_strategie::StrategyKind kind,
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
        fmt::format("{}|{}|{}", aiguilleur_strategie::nom_strategie(kind), texte_dossier, origine));
    entree.strategie_ea = std::string(aiguilleur_strategie::nom_strategie(kind));
    entree.dossier = texte_dossier;
    entree.trade = figures;
    return entree;
}

void SynchroCloture::lancer() && {
    if (!pool_) return;
    auto synchroniser = [chemin = std::move(chemin_), cle = std::move(cle_)] {
        if (auto fait = db::synchroniser_clotures(chemin); !fait)
            journal().error("❌ Clôture en attente non conservée sur disque ({}) : {}", cle, fait.error());
    };
    ::commun::execution::poster_sur_pool(*std::exchange(pool_, nullptr), std::move(synchroniser));
}

boost::asio::awaitable<void> puis_synchroniser(boost::asio::awaitable<void> envoi, SynchroCloture synchro) {
    try {
        co_await std::move(envoi);
    } catch (...) {
        std::move(synchro).lancer();
        throw;
    }
    std::move(synchro).lancer();
}

SynchroCloture noter_cloture_envoyee(const ServicesStrategie& services, aiguilleur_strategie::StrategyKind kind,
                                     const fs::path& dossier, SuiviPanier& panier, const db::ClosedTrade& figures,
                                     std::int64_t debut_run_utc_ms) {
    const db::ClotureEnAttente entree = entree_cloture(services, kind, dossier, panier, figures, debut_run_utc_ms);
    const fs::path chemin = db::chemin_clotures(chemin_historique(services));
    // Not synced yet: the command must not wait for the disk. An engine that dies once the command is
    // out still finds the note, which the system holds; a power cut is what the sync is for.
    if (auto fait = db::noter_cloture(chemin, entree); !fait) {
        journal().error("❌ Clôture en attente non conservée sur disque ({}) : {}", entree.cle, fait.error());
        return {};
    }
    panier.noter_cle_cloture(entree.cle);
    return SynchroCloture(services.pool, chemin, entree.cle);
}

void enregistrer_panier_clos(const ServicesStrategie& services, SuiviPanier& panier, db::ClosedTrade trade) {
    const fs::path chemin_db = chemin_historique(services);
    const ::commun::temps::Horloge* horloge = services.horloge;
    const std::optional<std::string> cle = panier.cle_cloture();
    panier.solder();
    if (cle) {
        const fs::path chemin = db::chemin_clotures(chemin_db);
        auto decidee = db::decider_cloture(chemin, *cle, trade, db::closed_at_de(horloge->maintenant_utc()));
        if (decidee && *decidee) {
            ::commun::execution::poster_sur_pool(*services.pool, [chemin_db, chemin, entree = std::move(**decidee)] {
                if (auto fait = db::inscrire_cloture(chemin_db, chemin, entree); !fait) {
                    journal().error("❌ Trade NON sauvegardé en DB ({}) : il reste en attente pour le prochain "
                                    "démarrage",
                                    fait.error());
                }
            });
            return;
        }
        if (!decidee) journal().error("❌ Clôture en attente illisible ({}) : {}", *cle, decidee.error());
    }
    ::commun::execution::poster_sur_pool(*services.pool, [chemin_db, trade = std::move(trade), horloge] {
        db::save_trade_job(chemin_db, trade, *horloge);
    });
}

std::optional<db::ClotureEnAttente> reprendre_cloture(aiguilleur_strategie::StrategyKind kind, const fs::path& dossier) {
    const fs::path chemin = db::chemin_clotures(db::resolve_db_path());
    auto entrees = db::lire_clotures(chemin);
    if (!entrees) return std::nullopt;
    const std::string texte_dossier = ::commun::fichiers::texte_chemin(dossier);
    const std::string_view nom = aiguilleur_strategie::nom_strategie(kind);
    for (auto& e : *entrees) {
        if (e.strategie_ea == nom && e.dossier == texte_dossier && !e.closed_at) return std::move(e);
    }
    return std::nullopt;
}

boost::asio::awaitable<bool> attendre_panier_solde(const ServicesStrategie& services, std::function<bool()> solde) {
    for (int essai = 0; essai < 25; ++essai) {
        co_await services.minuterie->attendre(std::chrono::milliseconds(100));
        if (solde()) co_return true;
    }
    co_return false;
}

}  // namespace strategies::commun
