// MANUAL_ORDER (alias ORDER): close every position, or hand any other command to the EA.

#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/texte.hpp"
#include "config/config.hpp"
#include "ipc/requetes.hpp"

namespace ipc {

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::ipc::server");
    return *j;
}

// Shared by the two paths that find no folder to write to: a close with an empty folder list, and
// any other order without a target.
Valeur reponse_sans_dossier() {
    Valeur reponse = Valeur::object();
    reponse["success"] = false;
    reponse["error"] = "Aucun graphique MT5 actif détecté";
    return reponse;
}

// Blocking (folder scans, command writes under their path locks): a job for the pool, where every other
// command write goes.
Valeur executer_ordre_manuel(const std::string& action, double volume, const std::optional<std::string>& selection,
                             const plateforme::Environnement& env) {
    // The engine's selection comes first, then the saved one. This may read the settings file, one
    // more reason to run on the pool.
    const auto kind = completer_kind(kind_depuis_selection(selection), env);
    auto trouve = bridge::lire_status_ea_recent(kind);
    // No status for that strategy: ask again without naming one, so that an EA of another strategy
    // can still be reached. When `kind` is empty the first call already asked that, and repeating
    // it would gain nothing.
    if (!trouve && kind) trouve = bridge::lire_status_ea_recent(std::nullopt);
    std::optional<std::filesystem::path> cible;
    if (trouve) cible = std::move(trouve->dossier);

    // Both names write the same CLOSE_ALL command with a volume of 0, whatever volume was
    // requested. This branch stands before the volume check, so a bad volume cannot block a close.
    if (action == "CLOSE_ALL" || action == "CLOSE") {
        const auto dossiers = dossiers_close_all(cible);
        if (dossiers.empty()) return reponse_sans_dossier();
        std::size_t ecrits = 0;
        for (const auto& dossier : dossiers) {
            // A failed write is logged at WARN by the writer itself.
            if (bridge::envoyer_commande_dossier(dossier, "CLOSE_ALL", 0.0)) {
                ++ecrits;
                journal().info("🖐️ Ordre manuel CLOSE_ALL exécuté dans {}", commun::texte::forme_debug_chemin(dossier));
            }
        }
        Valeur reponse = Valeur::object();
        reponse["action"] = action;
        reponse["volume"] = volume;
        // One written folder is enough for "success": with three folders and two failed writes,
        // `ecrits` is 1. Only a count of 0 is reported as an error.
        if (ecrits == 0) {
            reponse["success"] = false;
            reponse["error"] = "Impossible d'écrire la commande CLOSE_ALL dans les dossiers MT5 actifs";
        } else {
            reponse["success"] = true;
            reponse["message"] = "Toutes les positions ont été fermées avec succès";
        }
        return reponse;
    }

    // The EA would open whatever volume it is given: -5, 0 or 1e308 never leaves the engine.
    if (auto valide = verifier_volume("volume", volume); !valide) {
        journal().warn("⚠️ [IPC] Ordre manuel {} refusé : {}", action, valide.error());
        Valeur refus = Valeur::object();
        refus["success"] = false;
        refus["error"] = "Ordre manuel refusé : " + valide.error();
        return refus;
    }
    // Unlike a close, which goes to every folder found, any other order goes to this single folder
    // and cannot proceed without it.
    if (!cible) return reponse_sans_dossier();
    Valeur reponse = Valeur::object();
    reponse["action"] = action;
    reponse["volume"] = volume;
    reponse["target_dir"] = ::commun::fichiers::texte_chemin(*cible);
    // "action", "volume" and "target_dir" are set before the write, so a failure reply also shows
    // what was attempted and where.
    if (auto ecrit = bridge::envoyer_commande_dossier(*cible, action, volume); !ecrit) {
        reponse["success"] = false;
        reponse["error"] = ecrit.error();
        return reponse;
    }
    journal().info("🖱️ Ordre manuel envoyé via IPC : {} {} dans {}", action, commun::texte::affichage_flottant(volume),
                   commun::texte::forme_debug_chemin(*cible));
    reponse["success"] = true;
    return reponse;
}

}  // namespace

// A request without a text "action" means CLOSE_ALL. A missing or non-numeric "volume" becomes
// 0.01, while a number is passed on unchanged for executer_ordre_manuel to judge.
boost::asio::awaitable<Valeur> requete_ordre_manuel(const Valeur& requete, const ContexteIpc& contexte) {
    auto action = texte_membre(requete, "action").value_or("CLOSE_ALL");
    double volume = 0.01;
    if (const auto* v = membre(requete, "volume"); v && v->is_number()) volume = v->get<double>();

    // Copied out of the engine state before the job starts, so the folder scans and writes run
    // without holding its lock.
    auto selection = co_await selection_courante(contexte);
    auto executer = [action, volume, selection = std::move(selection), env = contexte.environnement] {
        return executer_ordre_manuel(action, volume, selection, *env);
    };
    auto reponse = co_await commun::execution::sur_pool(*contexte.pool, std::move(executer));
    // A refused or failed order is already described in the job's own reply and returned as it is.
    // The lines below handle only a job that ended without giving one.
    if (reponse) co_return std::move(*reponse);
    journal().error("❌ [IPC] Ordre manuel {} non exécuté : {}", action, reponse.error());
    Valeur echec = Valeur::object();
    echec["success"] = false;
    echec["error"] = "Ordre manuel non exécuté : " + reponse.error();
    co_return echec;
}

}  // namespace ipc
