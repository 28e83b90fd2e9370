#pragma once
// One run of a strategy that trades one EA folder (scalper, step, blitz, gold sniper), from START to its
// end. The run owns what every such strategy does the same way: the EA folder found (15 looks 200 ms
// apart), the run-guarded EXPORT_HISTORY handshake, the folder watcher and the loop wait, the start-up
// history (looked for once the watcher runs, asked for again every 5 s until it holds candles), the
// status read when it changed (or periodically), the basket tracker with its durable note, the entries
// in flight, the engine's order sent in a task of its own, the publish into `EngineState`, the end of a
// session its objective stopped, and the settlement of the open basket at STOP. The strategy gives its
// own pieces, all called on the run's task: its readers, its engine's tick, its texts and its figures
// (see `StrategieRun`). A grid chart's run is the same with its folder given, its records parsed where
// its watcher's notices come, a timer of its own, its orders awaited and no basket record (`FluxRun`).

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <spdlog/logger.h>

#include "bridge/commande.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/intervalle.hpp"
#include "db/records.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/attente.hpp"
#include "strategies/commun/contexte_tick.hpp"
#include "strategies/commun/ecriture_run.hpp"
#include "strategies/commun/entrees_du_run.hpp"
#include "strategies/commun/flux_records.hpp"
#include "strategies/commun/garde_status.hpp"
#include "strategies/commun/historique_demarrage.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/commun/radar.hpp"
#include "strategies/commun/services.hpp"
#include "strategies/commun/suivi_status.hpp"
#include "taches/tache_detachee.hpp"
#include "type_strategie/strategy_kind.hpp"

namespace strategies::commun {

// What the run hands a strategy's order writers: they outlive the run's frame, so they own it.
struct EnvoiRun {
    etat_moteur::Execution execution;
    ServicesStrategie services;
    std::filesystem::path dossier;
};

// What one status says, as the run needs it.
struct VueStatus {
    std::int64_t positions = 0;
    double solde = 0.0;  // 0.0: unknown
    double bid = 0.0;
    double profit = 0.0;  // the basket's floating profit
    std::string symbole;
    const std::vector<std::uint64_t>* tickets = nullptr;  // when the EA lists them
    std::optional<std::int64_t> horodatage;               // the EA's stamp, when it writes one
};

// The basket's record as it would be made now.
struct FiguresTrade {
    std::string_view symbole;
    double bid = 0.0;
    std::int64_t positions = 0;
    double profit = 0.0;
    const SuiviPanier& panier;
    // The basket's start (the loop's start for a basket no order of this run opened), and now.
    ::commun::temps::InstantMonotone debut;
    ::commun::temps::InstantMonotone maintenant;
};

// The record of `figures`' basket for `strategie`, `positions` of `lot` each: its mean entry (the exit
// price for a basket no order of the run opened), the bid as its exit, a loss flagged as an emergency.
kavor_trading::db::ClosedTrade trade_du_panier(const FiguresTrade& figures, std::string_view strategie, double lot,
                                               std::int64_t positions);

// What an order does to the run's books.
struct FaitsOrdre {
    struct Entree {
        bool achat = true;
        double prix = 0.0;
        double volume = 0.0;  // per position
        std::int64_t positions = 1;
        // The positions the entry comes on top of; unset: those the status shows.
        std::optional<std::int64_t> vues;
    };
    std::optional<Entree> entree;  // an opening order (entry, reinforcement, burst)
    bool fermeture_totale = false;  // a CLOSE_ALL
    std::string texte;              // how the log names it
};

// Why an opening order cannot go out as it is sized (a volume that is not a positive finite number, no
// position asked for); none when it can, and for every other order.
std::optional<std::string> taille_impossible(const FaitsOrdre& faits);

enum class EchecDemarrage { dossier_introuvable, poignee, surveillance };

// How a run's loop wakes up. Without the watcher's notices it only polls on its 100 ms interval (the
// watcher still runs; the loop waits on a channel that never delivers).
struct OptionsRun {
    bool notices = true;
};
enum class OrigineHistorique { depart, notice, relance };

// One order written now, awaited; true when written. Only a written order counts in the run's books.
template <class Ordre>
using EcrireOrdre = std::function<boost::asio::awaitable<bool>(Ordre)>;

// What a strategy gives the run. Optional pieces are looked for with `requires`: a strategy that has
// no start-up history, no handshake or no session objective leaves them out. A hook is found only as a
// public member with the exact name and arguments: a private or misspelt one is never called. The run reads the status
// itself (`LectureRun`), or the strategy hands it parsed records (`FluxRun`).
template <class S>
concept StrategieRunCommune = requires(S s, const typename S::Status& status, const typename S::Ordre& ordre,
                                       const ContexteTick& contexte, etat_moteur::EngineState& etat,
                                       const std::filesystem::path& chemin) {
    { S::kind } -> std::convertible_to<type_strategie::StrategyKind>;
    { S::etiquette } -> std::convertible_to<std::string_view>;
    { S::fichier_status } -> std::convertible_to<std::string_view>;
    { S::journal() } -> std::same_as<spdlog::logger&>;
    // Start-up texts (the run then clears the start flag).
    s.sur_echec_demarrage(EchecDemarrage::poignee, std::string());
    s.sur_dossier(chemin);
    s.sur_ecoute();
    { S::vue(status) } -> std::same_as<VueStatus>;
    { s.decider(status, contexte) } -> std::same_as<std::optional<typename S::Ordre>>;
    { S::faits(ordre, status) } -> std::same_as<FaitsOrdre>;
    s.publier(etat, status);
    // STOP seen, before and after the open basket's settlement.
    s.apres_arret();
};

template <class S>
concept LectureRun = requires(S s, const S cs, const typename S::Status& status, const FiguresTrade& figures,
                              const std::filesystem::path& chemin, SuiviFichier* suivi, EnvoiRun envoi,
                              typename S::Ordre ordre_envoye) {
    // Whether an unchanged status is read again every 2.5 s, and whether STOP waits for the EA to show
    // no position even without a basket of the run's open.
    { S::lecture_periodique } -> std::convertible_to<bool>;
    { S::solde_a_l_arret_toujours } -> std::convertible_to<bool>;
    { S::activer_radar(chemin, NomsSuivis{}, boost::asio::any_io_executor{}) } ->
        std::same_as<std::expected<Radar, std::string>>;
    // The loop's reading (it may retry a file being written), and a plain one for readers off the loop.
    { s.lire_status(chemin, suivi) } -> std::same_as<std::optional<typename S::Status>>;
    { S::lire_status_seul(chemin) } -> std::same_as<std::optional<typename S::Status>>;
    { cs.trade(figures) } -> std::same_as<kavor_trading::db::ClosedTrade>;
    { S::envoyer(envoi, ordre_envoye) } -> std::same_as<boost::asio::awaitable<void>>;
} && (
    // The thought line, every 2.5 s: before the decision on a status read, or (`penser_du_tour`) at the
    // end of every wake-up that looks at the status, read or not, once the decision is taken.
    requires(S s, const typename S::Status& status) { s.penser(status); } ||
    requires(S s) { s.penser_du_tour(); });

// A strategy whose records come parsed (from `ouvrir_flux_records`, or handed in), with a timer of its
// own (`periode_minuterie`) and its orders written in the run's task, awaited, once the record's figures
// are published. A start failure of its own leaves the start flag alone: whoever started it tries again.
template <class S>
concept FluxRun = requires(S s, const typename S::Status& status, etat_moteur::EngineState& etat,
                           const std::filesystem::path& chemin, EnvoiRun envoi, typename S::Ordre ordre,
                           const EcrireOrdre<typename S::Ordre>& ecrire, ::commun::temps::InstantMonotone instant) {
    { s.ouvrir_flux(chemin, boost::asio::any_io_executor{}) } ->
        std::same_as<std::expected<FluxRecords<typename S::Status>, std::string>>;
    { S::periode_minuterie } -> std::convertible_to<std::chrono::nanoseconds>;
    // Each timer tick, under the write lock while the run is current, then out of it.
    s.sur_minuterie(etat, instant);
    s.apres_minuterie();
    { s.ecrire_attendu(envoi, std::move(ordre)) } -> std::same_as<boost::asio::awaitable<bool>>;
    { s.apres_publication(status, ecrire) } -> std::same_as<boost::asio::awaitable<void>>;
    // The record channel closed (the folder went away): the run ends with no STOP settlement.
    { s.sur_flux_ferme() } -> std::same_as<boost::asio::awaitable<void>>;
};

template <class S>
concept StrategieRun = StrategieRunCommune<S> && (LectureRun<S> || FluxRun<S>);

// The EA folder of `kind`: the newest status among the exchange folders, looked for 15 times 200 ms apart.
boost::asio::awaitable<std::optional<std::filesystem::path>> trouver_dossier_ea(type_strategie::StrategyKind kind,
                                                                                 ServicesStrategie services);

template <StrategieRun S>
class RunStrategie {
public:
    using Status = typename S::Status;
    using Ordre = typename S::Ordre;

    RunStrategie(S strategie, etat_moteur::Execution execution, ServicesStrategie services, OptionsRun options = {})
        : s_(std::move(strategie)),
          execution_(std::move(execution)),
          services_(std::move(services)),
          options_(options) {}

    boost::asio::awaitable<void> executer() {
        if constexpr (requires { s_.dossier_donne(); }) {
            // Given by whoever started the run (the grid's orchestrator, one run per chart folder).
            dossier_ = s_.dossier_donne();
        } else {
            auto trouve = co_await trouver_dossier_ea(S::kind, services_);
            if (!trouve) co_return co_await echouer(EchecDemarrage::dossier_introuvable, std::string());
            dossier_ = std::move(*trouve);
        }
        co_await execution_.noter_dossier(dossier_);
        s_.sur_dossier(dossier_);
        changement_status_.emplace(dossier_ / S::fichier_status);
        en_vol_.emplace(dossier_ / ::bridge::fichier_commande(S::kind).json, std::string(etiquette()));

        if constexpr (a_flux) {
            co_await executer_flux();
        } else {
            if constexpr (requires { s_.poignee(); }) {
                // Run-guarded like every later order: a STOP during the start-up has written its CLOSE_ALL,
                // which this request must not replace.
                auto poignee = co_await S::ecrire(envoi(), s_.poignee());
                if (!poignee) co_return co_await echouer(EchecDemarrage::poignee, poignee.error());
                if (*poignee == IssueEcriture::abandonnee) {
                    s_.sur_poignee_abandonnee();
                    co_return;
                }
            }
            if constexpr (requires(const Status& st) { s_.sur_status_initial(st); }) {
                if (fichier_present(changement_status_->chemin())) {
                    if (auto lu = s_.lire_status(changement_status_->chemin(), &suivi_status_)) {
                        if (s_.sur_status_initial(*lu)) co_await publier(*lu);
                    }
                }
            }

            const auto executeur = co_await boost::asio::this_coro::executor;
            auto radar = S::activer_radar(dossier_, noms_suivis(), executeur);
            if (!radar) co_return co_await echouer(EchecDemarrage::surveillance, radar.error());
            // The strategy's last start-up step, once the watcher runs.
            if constexpr (requires { s_.avant_boucle(envoi()); }) co_await s_.avant_boucle(envoi());
            s_.sur_ecoute();

            const auto maintenant = instant();
            relance_historique_ = RelanceHistorique(maintenant);
            derniere_pensee_ = maintenant;
            debut_boucle_ = maintenant;
            debut_boucle_utc_ms_ = unix_ms(*services_.horloge);
            panier_.identifier(S::kind, dossier_, debut_boucle_utc_ms_);
            // The baskets an earlier run or engine noted: taken over, or recorded once gone.
            panier_.reprendre(reprendre_cloture(S::kind, dossier_), maintenant, debut_boucle_utc_ms_);
            // Only now that the watcher runs: a history written from here on brings a notice.
            if constexpr (a_historique) {
                const auto chemin = dossier_ / S::fichier_historique;
                if (fichier_present(chemin)) co_await prendre_historique(chemin, OrigineHistorique::depart);
            }

            auto notices = std::move(radar->notices);
            std::optional<::commun::execution::Emetteur<plateforme::EvenementDossier>> muet;  // held, never sends
            if (!options_.notices) {
                auto [emetteur, recepteur] = ::commun::execution::creer_canal<plateforme::EvenementDossier>(
                    executeur, ::commun::execution::capacite_illimitee);
                muet = std::move(emetteur);
                notices = std::move(recepteur);
            }
            AttenteBoucle attente(*services_.minuterie, std::move(notices), services_.graine);
            for (;;) {
                if (!co_await execution_.en_cours()) {
                    co_await arreter();
                    co_return;
                }
                auto issue = co_await attendre_tick_ou_evenement(attente);
                if (co_await tour(std::move(issue))) co_return;
            }
        }
    }

private:
    static constexpr bool a_historique = requires { S::fichier_historique; };
    // A strategy that hands its records in keeps no basket record (its figures are the run's reading's).
    static constexpr bool a_flux = !LectureRun<S>;
    static constexpr bool a_panier = !a_flux;
    static constexpr bool pensee_du_tour = requires(S s) { s.penser_du_tour(); };
    static constexpr auto periode_pensee = std::chrono::milliseconds(2500);

    ::commun::temps::InstantMonotone instant() const { return services_.horloge->maintenant_monotone(); }
    EnvoiRun envoi() const { return EnvoiRun{execution_, services_, dossier_}; }

    NomsSuivis noms_suivis() const {
        NomsSuivis noms{std::filesystem::path(S::fichier_status)};
        if constexpr (a_historique) noms.emplace_back(S::fichier_historique);
        return noms;
    }

    boost::asio::awaitable<void> echouer(EchecDemarrage echec, std::string detail) {
        s_.sur_echec_demarrage(echec, detail);
        co_await execution_.terminer();
    }

    // A basket's realised result, for the strategy's limits.
    void compter_resultat(double resultat) {
        if constexpr (requires { s_.compter_resultat(resultat); }) s_.compter_resultat(resultat);
    }

    // A history taken shows in `EngineState` at once, not at the next status read.
    boost::asio::awaitable<void> prendre_historique(const std::filesystem::path& chemin, OrigineHistorique origine) {
        relance_historique_.noter_chargement(s_.sur_historique(chemin, origine));
        if constexpr (requires(etat_moteur::EngineState& e) { s_.publier_historique(e); }) {
            auto acces = co_await execution_.etat->ecrire();
            if (etat_moteur::execution_active(*acces, execution_.generation)) s_.publier_historique(*acces);
        }
    }

    std::string_view etiquette() const {
        if constexpr (requires { s_.etiquette_du_run(); }) return s_.etiquette_du_run();
        else return S::etiquette;
    }

    // The version of the status content the freshness guard and the entries in flight see.
    std::uint64_t version_status() const {
        if constexpr (requires { s_.version_status(); }) return s_.version_status();
        else return suivi_status_.version();
    }

    // The records and the timer of a strategy that hands its records in parsed; ends with the run, or
    // when the channel closes.
    boost::asio::awaitable<void> executer_flux() {
        auto flux = s_.ouvrir_flux(dossier_, co_await boost::asio::this_coro::executor);
        if (!flux) {
            // Its own failure: whoever started it tries again, the run goes on.
            s_.sur_echec_demarrage(EchecDemarrage::surveillance, flux.error());
            co_return;
        }
        s_.sur_ecoute();
        ::commun::execution::Intervalle minuteur(*services_.minuterie, S::periode_minuterie,
                                                 ::commun::execution::Retard::sauter);
        std::mt19937_64 hasard(services_.graine);
        for (;;) {
            const bool actif = co_await execution_.en_cours();
            if (!actif) {
                co_await arreter();
                co_return;
            }
            auto recu = co_await flux->records.recevoir_jusqua(*services_.minuterie, minuteur.echeance());
            if (recu.autre_fini) minuteur.passer();
            // A record and a tick that came together are both handled, in no fixed order.
            const bool record_dabord = recu.message && (!recu.autre_fini || (hasard() & 1) == 0);
            bool fini = false;
            if (record_dabord) {
                fini = co_await sur_record(*recu.message);
                if (!fini && recu.autre_fini) fini = co_await sur_minuterie();
            } else {
                if (recu.autre_fini) fini = co_await sur_minuterie();
                if (!fini && recu.message) fini = co_await sur_record(*recu.message);
            }
            if (fini) co_return;
            if (recu.ferme) {
                co_await s_.sur_flux_ferme();
                co_return;
            }
        }
    }

    // One record handed in; true when it ended the run.
    boost::asio::awaitable<bool> sur_record(const Status& status) {
        const bool actif = co_await execution_.en_cours();
        if (!actif) {
            co_await arreter();
            co_return true;
        }
        if constexpr (requires(const EcrireOrdre<Ordre>& e) { s_.avant_record(status, e); }) {
            const EcrireOrdre<Ordre> ecrire = [this, &status](Ordre o) { return ecrire_attendu(std::move(o), status); };
            const bool suite = co_await s_.avant_record(status, ecrire);
            if (!suite) co_return false;
        }
        co_return co_await traiter(status, true);
    }

    // One timer tick: the strategy's figures under the write lock while the run is current; true when
    // the run is over.
    boost::asio::awaitable<bool> sur_minuterie() {
        const auto maintenant = instant();
        bool actif = false;
        {
            auto acces = co_await execution_.etat->ecrire();
            actif = etat_moteur::execution_active(*acces, execution_.generation);
            if (actif) s_.sur_minuterie(*acces, maintenant);
        }
        if (!actif) {
            co_await arreter();
            co_return true;
        }
        s_.apres_minuterie();
        co_return false;
    }

    // Written now, awaited: an entry counts in flight, and a CLOSE_ALL clears them, once written only.
    boost::asio::awaitable<bool> ecrire_attendu(Ordre ordre, const Status& status) {
        const FaitsOrdre faits = S::faits(ordre, status);
        if (!taille_acceptee(faits)) co_return false;
        const bool ecrit = co_await s_.ecrire_attendu(envoi(), std::move(ordre));
        if (!ecrit) co_return false;
        if (faits.entree) {
            const auto& e = *faits.entree;
            en_vol_->noter(e.vues.value_or(S::vue(status).positions), e.positions, faits.texte, instant());
        } else if (faits.fermeture_totale) {
            en_vol_->oublier();
        }
        co_return true;
    }

    void lancer(Ordre ordre) {
        taches::lancer_tache(executeur_, S::envoyer(envoi(), std::move(ordre)), cible, "envoi d'ordre");
    }

    // One turn with the loop wait's outcome; true when it ended the run.
    boost::asio::awaitable<bool> tour(IssueAttente issue) {
        executeur_ = co_await boost::asio::this_coro::executor;
        bool lire = issue.type == IssueAttente::Type::tick;
        if (issue.type == IssueAttente::Type::notice && issue.notice) {
            for (const std::filesystem::path& chemin : issue.notice->chemins) {
                if constexpr (a_historique) {
                    if (meme_nom_de_fichier(chemin, S::fichier_historique)) {
                        co_await prendre_historique(chemin, OrigineHistorique::notice);
                        continue;
                    }
                }
                if (changement_status_->noter(issue.notice->type, chemin)) lire = true;
            }
        }
        co_await relancer_historique();
        if (!lire) co_return false;

        const bool change = changement_status_->a_change();
        const auto maintenant = instant();
        const bool periodique =
            S::lecture_periodique && maintenant - derniere_pensee_ >= periode_pensee &&
            (!derniere_lecture_ratee_ || maintenant - *derniere_lecture_ratee_ >= periode_pensee);
        if (!change && !periodique) co_return apres_tour(false);
        auto lu = s_.lire_status(changement_status_->chemin(), &suivi_status_);
        if (!lu) {
            derniere_lecture_ratee_ = maintenant;
            co_return apres_tour(false);
        }
        co_return apres_tour(co_await traiter(*lu, change));
    }

    // The thought line of a strategy that gives it at the end of the turn; `fin` passes through.
    bool apres_tour(bool fin) {
        if constexpr (pensee_du_tour) {
            if (!fin && instant() - derniere_pensee_ >= periode_pensee) {
                derniere_pensee_ = instant();
                s_.penser_du_tour();
            }
        }
        return fin;
    }

    // While no history with candles is loaded: the file that came without a notice, else a new request.
    boost::asio::awaitable<void> relancer_historique() {
        if constexpr (a_historique) {
            if (!relance_historique_.relance_due(instant())) co_return;
            const auto chemin = dossier_ / S::fichier_historique;
            if (fichier_present(chemin)) {
                co_await prendre_historique(chemin, OrigineHistorique::relance);
                if (relance_historique_.charge()) co_return;
            }
            s_.sur_relance_historique();
            lancer(s_.poignee());
        }
        co_return;  // a coroutine also for a strategy without history
    }

    boost::asio::awaitable<bool> traiter(const Status& status, bool change) {
        const VueStatus vue = S::vue(status);
        if constexpr (a_panier) {
            // A new basket, whoever opened it (the engine, the user, another program), gets its own record.
            if (vue.positions >= 1 && positions_precedentes_ == 0) panier_enregistre_ = false;
            const double repris = suivre_status(services_, panier_, {vue.positions, vue.solde, vue.bid, vue.tickets},
                                                [this, &vue] { return trade_maintenant(vue); });
            if (repris != 0.0) compter_resultat(repris);
        }
        if constexpr (requires { s_.avant_decision(status, change); }) s_.avant_decision(status, change);
        if constexpr (!pensee_du_tour && !a_flux) {
            if (instant() - derniere_pensee_ >= periode_pensee) {
                derniere_pensee_ = instant();
                // A strategy that takes its saved settings in again at the thought line's pace.
                if constexpr (requires { s_.recharger_reglages(); }) co_await s_.recharger_reglages();
                s_.penser(status);
            }
        }
        // For a strategy whose lines of a status come after its thought line.
        if constexpr (requires { s_.apres_pensee(status, change); }) s_.apres_pensee(status, change);
        // The entries in flight before the record: one the EA never carried out leaves the basket's figures.
        std::optional<std::int64_t> minute;
        if constexpr (requires { s_.minute_derniere_bougie(); }) minute = s_.minute_derniere_bougie();
        ContexteTick contexte;
        contexte.entrees_permises = autoriser_entrees(fraicheur_, S::journal(), etiquette(), instant(),
                                                      version_status(), vue.horodatage, minute);
        const auto en_vol = en_vol_->suivre(vue.positions, version_status(), instant(), S::journal());
        if constexpr (a_panier) panier_.abandonner(en_vol.abandonnees);
        contexte.comptees = en_vol.comptees;
        contexte.abandonnees = static_cast<std::int64_t>(en_vol.abandonnees.size());
        contexte.en_vol = en_vol_->en_attente();
        // For an engine that takes the account's positions in before a closed basket is recorded.
        if constexpr (requires { s_.avant_enregistrement(status, contexte); }) s_.avant_enregistrement(status, contexte);
        if constexpr (a_panier) {
            if (positions_precedentes_ >= 1 && vue.positions == 0 && !panier_enregistre_) enregistrer(vue);
        }

        auto ordre = s_.decider(status, contexte);
        if constexpr (a_panier) {
            if (ordre) expedier(std::move(*ordre), status, vue);
        }

        if (vue.positions >= 1) dernier_profit_ = vue.profit;
        positions_precedentes_ = vue.positions;
        dernier_symbole_ = vue.symbole;
        dernier_bid_ = vue.bid;
        const bool fin = co_await publier(status);
        if constexpr (a_flux) {
            // Nothing is written for a run that is over: the chart leaves it now.
            if (!publie_) {
                co_await arreter();
                co_return true;
            }
            const EcrireOrdre<Ordre> ecrire = [this, &status](Ordre o) { return ecrire_attendu(std::move(o), status); };
            if (ordre) co_await ecrire(std::move(*ordre));
            co_await s_.apres_publication(status, ecrire);
        }
        co_return fin;
    }

    // Under the write lock, while the run is the current one: the figures, and the end of a session its
    // objective stopped (the start flag cleared under the same lock). True when the session ended.
    boost::asio::awaitable<bool> publier(const Status& status) {
        bool fin = false;
        {
            auto acces = co_await execution_.etat->ecrire();
            publie_ = etat_moteur::execution_active(*acces, execution_.generation);
            if (!publie_) co_return false;
            s_.publier(*acces, status);
            if constexpr (requires { s_.terminer_session(status); }) {
                fin = s_.terminer_session(status);
                if (fin) acces->engine_running = false;
            }
        }
        if constexpr (requires { s_.apres_fin_de_session(); }) {
            if (fin) s_.apres_fin_de_session();
        }
        co_return fin;
    }

    // Every order of a run leaves through here (or `ecrire_attendu`) on its way to the EA's slot.
    void expedier(Ordre ordre, const Status& status, const VueStatus& vue) {
        const FaitsOrdre faits = S::faits(ordre, status);
        if (!taille_acceptee(faits)) return;
        const auto maintenant = instant();
        std::uint64_t numero = 0;
        if (faits.entree) {
            numero = en_vol_->noter(vue.positions, faits.entree->positions, faits.texte, maintenant);
        } else if (faits.fermeture_totale) {
            en_vol_->oublier();
        }
        // With the loop's start: the start of a basket, or of a leg, that no order of this run opened.
        if constexpr (requires { s_.sur_ordre(ordre, status, panier_, debut_boucle_); })
            s_.sur_ordre(ordre, status, panier_, debut_boucle_);
        if (faits.entree) {
            const auto& e = *faits.entree;
            panier_.ouverture(e.achat, e.prix, e.volume, static_cast<std::uint64_t>(e.positions), maintenant,
                              unix_ms(*services_.horloge), numero);
            panier_enregistre_ = false;
        } else if (faits.fermeture_totale && vue.positions >= 1) {
            // Kept on disk before the command goes out: a crash after it still records the basket.
            noter_cloture_envoyee(services_, S::kind, dossier_, panier_, trade_maintenant(vue), debut_boucle_utc_ms_);
        }
        lancer(std::move(ordre));
    }

    // An order no account can trade as sized is not sent; said once while the same order comes back.
    bool taille_acceptee(const FaitsOrdre& faits) {
        const auto motif = taille_impossible(faits);
        if (!motif) {
            taille_refusee_.reset();
            return true;
        }
        if (taille_refusee_ != faits.texte) {
            S::journal().error("❌ {} Ordre non envoyé ({}) : {}", etiquette(), faits.texte, *motif);
            taille_refusee_ = faits.texte;
        }
        return false;
    }

    kavor_trading::db::ClosedTrade trade_maintenant(const VueStatus& vue) const {
        return s_.trade(FiguresTrade{vue.symbole, vue.bid, vue.positions, vue.profit, panier_,
                                     panier_.debut().value_or(debut_boucle_), instant()});
    }

    // The basket that the last reading still showed open and this one shows closed: recorded once, at
    // the last floating profit seen when no balance tells its realised result.
    void enregistrer(const VueStatus& vue) {
        auto trade = s_.trade(FiguresTrade{vue.symbole, vue.bid, positions_precedentes_, dernier_profit_, panier_,
                                           panier_.debut().value_or(debut_boucle_), instant()});
        const double realise = enregistrer_panier_clos(services_, panier_, std::move(trade), vue.solde);
        panier_enregistre_ = true;
        compter_resultat(realise);
        if constexpr (requires { s_.sur_panier_enregistre(realise, dernier_profit_); })
            s_.sur_panier_enregistre(realise, dernier_profit_);
    }

    // STOP seen: an open basket's close is kept on disk and, once the EA shows it gone, recorded.
    boost::asio::awaitable<void> arreter() {
        if constexpr (!a_panier) {
            if constexpr (requires { s_.a_l_arret(envoi()); }) co_await s_.a_l_arret(envoi());
            s_.apres_arret();
        } else {
            co_await arreter_panier();
        }
    }

    boost::asio::awaitable<void> arreter_panier() {
        const bool ouvert = positions_precedentes_ >= 1 && !panier_enregistre_;
        if (ouvert) {
            VueStatus derniere;
            derniere.positions = positions_precedentes_;
            derniere.bid = dernier_bid_;
            derniere.profit = dernier_profit_;
            derniere.symbole = dernier_symbole_;
            noter_cloture_envoyee(services_, S::kind, dossier_, panier_, trade_maintenant(derniere),
                                  debut_boucle_utc_ms_);
        }
        if constexpr (requires { s_.a_l_arret(envoi()); }) co_await s_.a_l_arret(envoi());
        if (ouvert || S::solde_a_l_arret_toujours) {
            std::function<bool()> solde = [this, ouvert] {
                const auto status = S::lire_status_seul(changement_status_->chemin());
                if (!status) return false;
                const VueStatus vue = S::vue(*status);
                if (vue.positions != 0) return false;
                if constexpr (requires { s_.sur_solde(*status); }) s_.sur_solde(*status);
                if (ouvert && !panier_enregistre_) enregistrer(vue);
                return true;
            };
            LecteurReleve lire = [chemin = changement_status_->chemin()]() -> std::optional<ReleveLu> {
                const auto status = S::lire_status_seul(chemin);
                if (!status) return std::nullopt;
                const VueStatus vue = S::vue(*status);
                std::optional<std::vector<std::uint64_t>> tickets;
                if (vue.tickets) tickets = *vue.tickets;
                return ReleveLu{vue.positions, vue.solde, vue.bid, std::move(tickets)};
            };
            co_await attendre_panier_solde(services_, std::move(solde), panier_.note_cloture(), std::move(lire));
        }
        s_.apres_arret();
    }

    static constexpr std::string_view cible = "kavor_trading::strategies::commun::run";

    S s_;
    etat_moteur::Execution execution_;
    ServicesStrategie services_;
    OptionsRun options_;
    std::filesystem::path dossier_;
    boost::asio::any_io_executor executeur_;
    // Which wake-ups bring a new status file; the file's contents as read (from the start-up reading on),
    // and whether its data are fresh enough to open positions.
    std::optional<SuiviStatus> changement_status_;
    SuiviFichier suivi_status_;
    GardeFraicheur fraicheur_;
    // Entries and reinforcements sent and not shown yet: they count in the caps.
    std::optional<EntreesDuRun> en_vol_;
    RelanceHistorique relance_historique_{::commun::temps::InstantMonotone{}};
    ::commun::temps::InstantMonotone derniere_pensee_{};
    // A reading that gave nothing stands for the periodic one: an unreadable file is not read again on
    // every tick.
    std::optional<::commun::temps::InstantMonotone> derniere_lecture_ratee_;
    ::commun::temps::InstantMonotone debut_boucle_{};
    std::int64_t debut_boucle_utc_ms_ = 0;
    SuiviPanier panier_;
    std::int64_t positions_precedentes_ = 0;
    double dernier_profit_ = 0.0;
    std::string dernier_symbole_;
    double dernier_bid_ = 0.0;
    bool panier_enregistre_ = false;
    // Whether the last publish found the run current.
    bool publie_ = false;
    // The order last refused for its size, while it comes back.
    std::optional<std::string> taille_refusee_;
};

// The run's coroutine; `strategie` arrives moved (g++ 12 corrupts a braced argument handed straight to
// a coroutine).
template <StrategieRun S>
boost::asio::awaitable<void> executer_run(S strategie, etat_moteur::Execution execution, ServicesStrategie services,
                                          OptionsRun options = {}) {
    RunStrategie<S> run(std::move(strategie), std::move(execution), std::move(services), options);
    co_await run.executer();
}

}  // namespace strategies::commun
