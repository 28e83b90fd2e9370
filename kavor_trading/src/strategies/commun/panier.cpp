#include "strategies/commun/panier.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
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

void SuiviPanier::observer(double solde, std::int64_t positions) {
    const bool connu = solde > 0.0 && std::isfinite(solde);
    if (positions <= 0) {
        if (connu) solde_a_plat_ = solde;
        return;
    }
    if (!solde_ouverture_) {
        if (solde_a_plat_) solde_ouverture_ = solde_a_plat_;
        else if (connu) solde_ouverture_ = solde;
    }
}

std::optional<double> SuiviPanier::resultat_realise(double solde) const {
    const auto ecart = db::ecart_de_solde(solde_ouverture_, solde);
    if (!ecart) return std::nullopt;
    return std::round((*ecart - jambes_enregistrees_) * 100.0) / 100.0;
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
    solde_ouverture_.reset();
    jambes_enregistrees_ = 0.0;
}

void SuiviPanier::solder_jambe(bool achat, double resultat) {
    (achat ? achats_ : ventes_) = {};
    jambes_enregistrees_ += resultat;
}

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
    solde_ouverture_ = entree.solde_ouverture;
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
    entree.solde_ouverture = panier.solde_ouverture();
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

namespace {

// Writes the decided basket into the history, on the pool. A history another program holds (a database
// browser, a backup) makes the write fail after SQLite's 5 s wait: the basket stays in the durable
// queue and is tried again every second for a while, said once when it starts and once when it lands.
void inscrire_avec_reessais(const fs::path& chemin_db, const fs::path& chemin, const db::ClotureEnAttente& entree) {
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
        if (std::chrono::steady_clock::now() - debut >= patience) {
            journal().error("❌ Trade NON sauvegardé en DB ({}) : il reste en attente pour le prochain démarrage",
                            fait.error());
            return;
        }
        if (essai == 1)
            journal().warn("⚠️ Historique indisponible ({}) : le panier {} {} ({:+.2f}$) reste dans la file d'attente "
                           "durable et sera réessayé",
                           fait.error(), entree.trade.symbol, entree.trade.direction, entree.trade.total_profit);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

double enregistrer_panier_clos(const ServicesStrategie& services, SuiviPanier& panier, db::ClosedTrade trade,
                               double solde) {
    if (const auto realise = panier.resultat_realise(solde)) {
        trade.total_profit = *realise;
    } else {
        static std::atomic_flag dit = ATOMIC_FLAG_INIT;
        if (!dit.test_and_set()) {
            journal().warn("⚠️ Solde du compte inconnu : le panier {} {} est enregistré à son dernier profit flottant "
                           "({:+.2f}$), qui peut différer du résultat réalisé",
                           trade.symbol, trade.direction, trade.total_profit);
        }
    }
    trade.is_emergency = trade.total_profit < 0.0;
    const double resultat = trade.total_profit;
    const fs::path chemin_db = chemin_historique(services);
    const fs::path chemin = db::chemin_clotures(chemin_db);
    // A basket without a note (closed by the broker, or its note could not be written) gets one now.
    if (!panier.cle_cloture() && panier.identite_) {
        const auto& id = *panier.identite_;
        const db::ClotureEnAttente entree = entree_cloture(services, id.kind, id.dossier, panier, trade, id.debut_run_utc_ms);
        if (auto fait = db::noter_cloture(chemin, entree); fait) panier.noter_cle_cloture(entree.cle);
        else journal().error("❌ Clôture en attente non conservée sur disque ({}) : {}", entree.cle, fait.error());
    }
    const ::commun::temps::Horloge* horloge = services.horloge;
    const std::optional<std::string> cle = panier.cle_cloture();
    panier.solder();
    if (cle) {
        auto decidee = db::decider_cloture(chemin, *cle, trade, db::closed_at_de(horloge->maintenant_utc()));
        if (decidee && *decidee) {
            ::commun::execution::poster_sur_pool(*services.pool, [chemin_db, chemin, entree = std::move(**decidee)] {
                inscrire_avec_reessais(chemin_db, chemin, entree);
            });
            return resultat;
        }
        if (!decidee) journal().error("❌ Clôture en attente illisible ({}) : {}", *cle, decidee.error());
    }
    ::commun::execution::poster_sur_pool(*services.pool, [chemin_db, trade = std::move(trade), horloge] {
        db::save_trade_job(chemin_db, trade, *horloge);
    });
    return resultat;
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
