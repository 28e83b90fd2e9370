// Request frame of the pipe (parsing, dispatch, "id", writing) and the two engine-control requests.

// g++ 12 pairs the coroutine frames' operator delete with an unrelated allocation in this file
// (a false -Wmismatched-new-delete at -O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "commun/journal/journal.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/texte/texte.hpp"
#include "ipc/requetes.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace ipc {

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::ipc::server");
    return *j;
}

struct LigneTable {
    std::string_view type;
    EntreeRequete entree;
};

const LigneTable table_requetes[] = {
    {"START", {"START_REPLY", requete_start}},
    {"STOP", {"STOP_REPLY", requete_stop}},
    {"ORDER", {"MANUAL_ORDER_REPLY", requete_ordre_manuel}},
    {"MANUAL_ORDER", {"MANUAL_ORDER_REPLY", requete_ordre_manuel}},
    {"STATUS_REQUEST", {"STATUS_REPLY", requete_status}},
    {"MT5_STATUS", {"MT5_STATUS_REPLY", requete_mt5_status}},
    {"MT5_STATUS_REQUEST", {"MT5_STATUS_REPLY", requete_mt5_status}},
    {"BRIDGE_STATUS", {"BRIDGE_STATUS_REPLY", requete_bridge_status}},
    {"BRIDGE_STATUS_REQUEST", {"BRIDGE_STATUS_REPLY", requete_bridge_status}},
    {"HISTORY_REQUEST", {"HISTORY_REPLY", requete_historique}},
    {"HISTORY_STATS_REQUEST", {"HISTORY_STATS_REPLY", requete_stats_historique}},
    {"CLEAR_HISTORY", {"CLEAR_HISTORY_REPLY", requete_effacer_historique}},
    {"GET_CONFIG", {"GET_CONFIG_REPLY", requete_get_config}},
    {"GET_CONFIG_REQUEST", {"GET_CONFIG_REPLY", requete_get_config}},
    {"UPDATE_CONFIG", {"UPDATE_CONFIG_REPLY", requete_update_config}},
    {"SELECT_STRATEGY", {"SELECT_STRATEGY_REPLY", requete_select_strategy}},
    {"SET_STRATEGY", {"SELECT_STRATEGY_REPLY", requete_select_strategy}},
    {"PREFLIGHT", {"PREFLIGHT_REPLY", requete_preflight}},
    {"PREFLIGHT_REQUEST", {"PREFLIGHT_REPLY", requete_preflight}},
    {"INSTALL_MT5", {"INSTALL_MT5_REPLY", requete_install_mt5}},
    {"INSTALL_MT5_REQUEST", {"INSTALL_MT5_REPLY", requete_install_mt5}},
};

}  // namespace

const EntreeRequete* trouver_requete(std::string_view type) {
    for (const auto& ligne : table_requetes) {
        if (ligne.type == type) return &ligne.entree;
    }
    return nullptr;
}

std::string texte_ou_tirets(const std::optional<std::string>& texte) { return texte ? *texte : std::string("--"); }

const Valeur* membre(const Valeur& requete, std::string_view cle) {
    if (!requete.is_object()) return nullptr;
    const auto it = requete.find(cle);
    return it == requete.end() ? nullptr : &*it;
}

std::optional<std::string> texte_membre(const Valeur& requete, std::string_view cle) {
    const auto* v = membre(requete, cle);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<StrategyKind> kind_depuis_selection(const std::optional<std::string>& selection) {
    if (!selection) return std::nullopt;
    return type_strategie::strategie_depuis_nom(*selection);
}

std::optional<StrategyKind> completer_kind(std::optional<StrategyKind> depuis_etat, const plateforme::Environnement& env) {
    if (depuis_etat) return depuis_etat;
    return kind_depuis_selection(sauvegarde_parametre::charger_parametres(env).active_strategy);
}

boost::asio::awaitable<std::optional<std::string>> selection_courante(const ContexteIpc& contexte) {
    auto etat = co_await contexte.etat->lire();
    co_return etat->config.active_strategy;
}

std::vector<std::filesystem::path> dossiers_close_all(const std::optional<std::filesystem::path>& depart) {
    std::vector<std::filesystem::path> dossiers;
    if (depart) dossiers.push_back(*depart);
    for (auto& d : bridge::lister_dossiers_ea_actifs()) {
        // path == compares component by component.
        if (std::find(dossiers.begin(), dossiers.end(), d) == dossiers.end()) dossiers.push_back(std::move(d));
    }
    return dossiers;
}

boost::asio::awaitable<std::optional<Valeur>> repondre_ligne(std::string_view ligne, const ContexteIpc& contexte) {
    if (commun::texte::rogner(ligne).empty()) co_return std::nullopt;
    // Read as a plain JSON value: a key given twice keeps its later value and the request is answered.
    auto requete = commun::json::analyser_valeur(ligne, commun::json::Doublons::dernier_gagne);
    if (!requete) {
        journal().error("❌ [IPC] Erreur parsing JSON : {}", ligne);
        co_return std::nullopt;
    }
    std::string type = "UNKNOWN";
    if (const auto t = texte_membre(*requete, "type")) type = *t;

    Valeur reponse;
    if (const auto* entree = trouver_requete(type)) {
        reponse = co_await entree->gestionnaire(*requete, contexte);
        reponse["type"] = entree->reponse;
    } else {
        reponse = Valeur::object();
        reponse["type"] = "ERROR";
        reponse["message"] = "Commande IPC inconnue : " + type;
    }
    if (const auto* id = membre(*requete, "id")) reponse["id"] = *id;
    co_return reponse;
}

boost::asio::awaitable<std::expected<void, std::string>> traiter_commande_ipc(std::string_view ligne,
                                                                             plateforme::ConnexionTube& connexion,
                                                                             const ContexteIpc& contexte) {
    auto reponse = co_await repondre_ligne(ligne, contexte);
    if (!reponse) co_return std::expected<void, std::string>{};
    auto texte = commun::json::ecrire(*reponse);
    texte += '\n';
    co_return co_await connexion.ecrire(texte);
}

namespace {

std::optional<std::string> strategie_demandee(const Valeur& requete) {
    const auto nom = texte_membre(requete, "strategy");
    if (!nom) return std::nullopt;
    if (const auto kind = type_strategie::strategie_depuis_nom(*nom)) return std::string(type_strategie::nom_strategie(*kind));
    return std::nullopt;
}

// Whether START takes something from the saved settings: the selection when neither the request nor the
// engine gives one, the lot when the engine has none, the blitz's own lot.
bool start_lit_les_parametres(const GoldSniperConfig& config, bool strategie_dans_requete,
                              const std::optional<std::string>& demandee) {
    const auto selection = demandee ? demandee : config.active_strategy;
    if (!strategie_dans_requete && !selection) return true;
    return config.lot_size <= 0.0 || kind_depuis_selection(selection) == StrategyKind::RizOrodiVudered;
}

}  // namespace

boost::asio::awaitable<Valeur> requete_start(const Valeur& requete, const ContexteIpc& contexte) {
    const bool strategie_dans_requete = texte_membre(requete, "strategy").has_value();
    const auto demandee = strategie_demandee(requete);
    // The settings are read on the pool before the state's write lock is taken, never under it: a read
    // held up by the disk would hold up every request and the strategy's publishing with it.
    std::optional<AppConfig> parametres;
    for (;;) {
        auto etat = co_await contexte.etat->ecrire();
        if (!parametres && start_lit_les_parametres(etat->config, strategie_dans_requete, demandee)) {
            etat.liberer();
            parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*contexte.pool, *contexte.environnement);
            continue;  // the state is looked at again: it may have changed meanwhile
        }
        // Only a START that finds the engine stopped opens a new run; on a started engine it just sets
        // the flags again and stamps the start time.
        if (!etat->engine_running) etat->generation += 1;
        etat->engine_running = true;
        etat->running = true;
        etat->started_at = contexte.horloge->maintenant_monotone();
        auto& config = etat->config;
        if (strategie_dans_requete) {
            if (demandee) config.active_strategy = *demandee;
        } else if (!config.active_strategy) {
            config.active_strategy = parametres->active_strategy;
        }
        // A lot size that is not a number is kept, like a positive one.
        if (config.lot_size <= 0.0) {
            switch (kind_depuis_selection(config.active_strategy).value_or(StrategyKind::GoldSniper)) {
                case StrategyKind::SmartGrid: config.lot_size = parametres->smart_grid.lot_size; break;
                case StrategyKind::KavorScalper: config.lot_size = parametres->kavor_scalper.lot_size; break;
                case StrategyKind::KavorStep:
                    if (parametres->kavor_step) config.lot_size = parametres->kavor_step->lot_size;
                    break;
                case StrategyKind::GoldSniper:
                case StrategyKind::RizOrodiVudered: config.lot_size = parametres->gold_sniper.lot_size; break;
            }
        }
        // The blitz trades the lot of its own settings, not the gold sniper's held here.
        double lot = config.lot_size;
        if (kind_depuis_selection(config.active_strategy) == StrategyKind::RizOrodiVudered) {
            lot = parametres->smc_blitz_scalper.value_or(SmcBlitzConfig::defaut()).lot_size;
        }
        const auto selection = config.active_strategy;
        etat.liberer();
        journal().info("▶️ [IPC] Moteur démarré via IPC : stratégie {} | lot {}", texte_ou_tirets(selection),
                       commun::texte::affichage_flottant(lot));
        Valeur reponse = Valeur::object();
        reponse["status"] = "started";
        reponse["success"] = true;
        reponse["lot_size"] = lot;
        co_return reponse;
    }
}

namespace {

struct BilanStop {
    bool aucun_dossier = false;
    std::size_t ecrits = 0;
    std::optional<std::string> echec_run;
};

// The CLOSE_ALL of every live EA folder and of every folder of the run STOP ended. Blocking (folder scans,
// command writes under their path locks): a job for the pool, where every other command write goes.
BilanStop ecrire_close_all_stop(const std::optional<std::string>& selection,
                                const std::vector<std::filesystem::path>& dossiers_run, const plateforme::Environnement& env) {
    const auto kind = completer_kind(kind_depuis_selection(selection), env);
    std::optional<std::filesystem::path> recent;
    if (auto trouve = bridge::lire_status_ea_recent(kind)) recent = std::move(trouve->dossier);
    auto dossiers = dossiers_close_all(recent);
    // The running strategy's folders, even once no status shows there any more (folder deleted or
    // replaced): their positions are the ones that must close.
    for (const auto& d : dossiers_run) {
        if (std::find(dossiers.begin(), dossiers.end(), d) == dossiers.end()) dossiers.push_back(d);
    }

    BilanStop bilan;
    bilan.aucun_dossier = dossiers.empty();
    for (const auto& dossier : dossiers) {
        // A failed write is logged at WARN by the writer itself.
        auto ecrit = bridge::envoyer_commande_dossier(dossier, "CLOSE_ALL", 0.0);
        if (ecrit) {
            ++bilan.ecrits;
            journal().info("🛑 Moteur arrêté via IPC + CLOSE_ALL envoyé dans {}", commun::texte::forme_debug_chemin(dossier));
        } else if (!bilan.echec_run &&
                   std::find(dossiers_run.begin(), dossiers_run.end(), dossier) != dossiers_run.end()) {
            bilan.echec_run = fmt::format("CLOSE_ALL non transmis au dossier MT5 de la stratégie en cours {} : {}",
                                          commun::texte::forme_debug_chemin(dossier), ecrit.error());
        }
    }
    if (bilan.aucun_dossier) journal().info("🛑 Moteur arrêté via IPC (aucun dossier MT5 actif)");
    return bilan;
}

}  // namespace

boost::asio::awaitable<Valeur> requete_stop(const Valeur&, const ContexteIpc& contexte) {
    std::optional<std::string> selection;
    std::vector<std::filesystem::path> dossiers_run;
    {
        auto etat = co_await contexte.etat->ecrire();
        dossiers_run = etat_moteur::dossiers_run_actif(*etat);
        etat->engine_running = false;
        etat->running = false;
        etat->basket.clear();
        selection = etat->config.active_strategy;
    }
    // The start flag is down before any CLOSE_ALL goes: an order writer checks it under the same path
    // lock, so no order of the ended run can replace one of them.
    auto ecrire = [selection = std::move(selection), dossiers_run = std::move(dossiers_run),
                   env = contexte.environnement] { return ecrire_close_all_stop(selection, dossiers_run, *env); };
    const auto bilan = co_await commun::execution::sur_pool(*contexte.pool, std::move(ecrire));

    Valeur reponse = Valeur::object();
    reponse["status"] = "stopped";
    if (!bilan) {
        const auto erreur = "Échec de l'envoi des CLOSE_ALL : " + bilan.error();
        journal().error("❌ [IPC] {}", erreur);
        reponse["success"] = false;
        reponse["error"] = erreur;
    } else if (bilan->echec_run) {
        // The engine is stopped, but the positions of the running strategy may still be open.
        journal().error("❌ [IPC] {}", *bilan->echec_run);
        reponse["success"] = false;
        reponse["error"] = *bilan->echec_run;
    } else if (!bilan->aucun_dossier && bilan->ecrits == 0) {
        reponse["success"] = false;
        reponse["error"] = "Impossible d'écrire la commande CLOSE_ALL dans les dossiers MT5 actifs";
    } else {
        reponse["success"] = true;
    }
    co_return reponse;
}

}  // namespace ipc
