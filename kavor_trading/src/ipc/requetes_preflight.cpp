// PREFLIGHT and INSTALL_MT5: is everything in place for a run, and the installation of the EAs.

#include <fmt/format.h>

#include <stdexcept>

#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "commun/texte/texte.hpp"
#include "ipc/requetes.hpp"
#include "ipc/textes_strategies.hpp"
#include "verificateur_de_ea/verification_ex5.hpp"

namespace ipc {

namespace {

// One entry of "checks". The "ok" flag is read back later to compute "ready", so it has to stay a
// boolean.
Valeur verification(bool ok, std::string message) {
    Valeur v = Valeur::object();
    v["ok"] = ok;
    v["message"] = std::move(message);
    return v;
}

// Whether `kind` refuses a chart of `symbole`.
bool graphique_refuse(StrategyKind kind, std::string_view symbole) {
    // The symbol is upper-cased once, so "Volatility 75 Index" and "VOLATILITY 75 INDEX" match
    // alike. Matching is by substring, which also accepts prefixes and suffixes added to a name
    // such as XAUUSD.
    const auto haut = commun::texte::majuscules(symbole);
    const auto contient = [&haut](std::string_view mot) { return haut.find(mot) != std::string::npos; };
    const bool or_ = contient("XAU") || contient("GOLD");
    const bool synthetique = contient("CRASH") || contient("BOOM") || contient("VOLATILITY") || contient("STEP") ||
                             contient("JUMP") || contient("75") || contient("100");
    // The first four kinds refuse only a chart that clearly belongs to the other family; KavorStep
    // demands a synthetic one. EURUSD carries neither mark: it passes for those four and is
    // refused by KavorStep. A symbol with both marks is refused by none, and an empty symbol only
    // by KavorStep.
    switch (kind) {
        case StrategyKind::GoldSniper:
        case StrategyKind::KavorScalper: return synthetique && !or_;
        case StrategyKind::SmartGrid:
        case StrategyKind::RizOrodiVudered: return or_ && !synthetique;
        case StrategyKind::KavorStep: return !synthetique;
    }
    return false;
}

}  // namespace

// Runs four separate checks and reports them all, even after one has failed, so that the client
// can show everything left to do. A failed check is a normal reply.
boost::asio::awaitable<Valeur> requete_preflight(const Valeur&, const ContexteIpc& contexte) {
    std::optional<StrategyKind> kind;
    double lot = 0.0;
    {
        // The two values are copied in a short block: the read lock is gone before the folder
        // walks below begin.
        auto etat = co_await contexte.etat->lire();
        kind = kind_depuis_selection(etat->config.active_strategy);
        lot = etat->config.lot_size;
    }

    Valeur strategie = Valeur::object();
    strategie["ok"] = kind.has_value();
    if (kind) {
        const auto nom_ea = verificateur_de_ea::nom_affichage_ea(kind);
        strategie["selected"] = nom_ea;
        strategie["message"] = nom_ea;
    } else {
        strategie["selected"] = nullptr;
        strategie["message"] = "Aucune stratégie sélectionnée. Rendez-vous sur la page Stratégies.";
    }

    // The terminals' folders and the newest EA status are folder walks and file reads: on the pool.
    struct Lu {
        bool installe = false;
        std::optional<bridge::StatusEaRecent> trouve;
    };
    auto lire = [kind] {
        // Without a selection both lookups still run, with an empty kind, so the bridge and MT5
        // checks have an answer of their own.
        return Lu{verificateur_de_ea::trouver_ea_installe(kind).has_value(), bridge::lire_status_ea_recent(kind)};
    };
    auto lu = co_await commun::execution::sur_pool(*contexte.pool, std::move(lire));
    // Without these readings two of the four checks could not be filled, so a job that failed
    // leaves as an exception instead of a half-built reply.
    if (!lu) throw std::runtime_error(lu.error());
    const bool installe = lu->installe;
    auto pont = verification(installe, installe ? "Bridge MT5 installé et prêt"
                                                : "Fichier non détecté. Allez dans 'API & Connexions' puis Installer.");

    Valeur marche;
    // Three cases: no recent status means that MT5 is not connected; a status without a selected
    // strategy is accepted, as there is no rule to hold the chart against; otherwise the chart's
    // symbol has to suit the strategy.
    if (auto& trouve = lu->trouve; !trouve) {
        marche = verification(false, "En attente de MT5. Glissez l'Expert Advisor sur un graphique.");
    } else if (!kind) {
        marche = verification(true, "Connecté au graphique MT5");
    } else {
        std::string symbole;
        // A status that is no object, or whose "symbol" is missing or not text, leaves the symbol
        // empty instead of raising a JSON type error.
        if (trouve->status.is_object()) {
            const auto it = trouve->status.find("symbol");
            if (it != trouve->status.end() && it->is_string()) symbole = it->get<std::string>();
        }
        if (graphique_refuse(*kind, symbole)) {
            marche = verification(false, fmt::format(fmt::runtime(textes_strategie(*kind).refus_graphique), symbole));
        } else {
            marche = verification(true, "Connecté au graphique MT5");
        }
    }

    // A lot of 0 or below fails, and so does NaN, because the comparison is then false. No upper
    // limit is checked here.
    const bool lot_ok = lot > 0.0;
    auto config = verification(lot_ok, lot_ok ? "Lot: " + commun::texte::affichage_flottant(lot)
                                              : std::string("Taille de lot non définie. Ouvrez les Paramètres."));

    Valeur reponse = Valeur::object();
    // Has to be computed before `marche` is moved into the reply below, since it reads that
    // entry's "ok".
    reponse["ready"] = kind.has_value() && installe && marche["ok"].get<bool>() && lot_ok;
    Valeur verifications = Valeur::object();
    verifications["strategy"] = std::move(strategie);
    verifications["config"] = std::move(config);
    verifications["bridge"] = std::move(pont);
    verifications["mt5"] = std::move(marche);
    reponse["checks"] = std::move(verifications);
    co_return reponse;
}

// The strategy is taken from "strategy", or from "platform" when that is absent. If the value is
// not text or not a recognised name, the engine's selection decides; with none there either, the
// installation gets an empty kind.
boost::asio::awaitable<Valeur> requete_install_mt5(const Valeur& requete, const ContexteIpc& contexte) {
    std::optional<StrategyKind> kind;
    const Valeur* nom = membre(requete, "strategy");
    if (!nom) nom = membre(requete, "platform");
    if (nom && nom->is_string()) kind = type_strategie::strategie_depuis_nom(nom->get<std::string>());
    if (!kind) {
        auto etat = co_await contexte.etat->lire();
        kind = kind_depuis_selection(etat->config.active_strategy);
    }
    // Creates folders and copies the EAs: on the pool.
    auto installer = [kind] { return verificateur_de_ea::installer_pont_mt5(dossier_pont("pont"), kind); };
    auto fait = co_await commun::execution::sur_pool(*contexte.pool, std::move(installer));
    // Two levels of failure are kept apart: the outer one is the job itself and is thrown, while
    // the inner one is the installation's own result and becomes a reply with "success" false.
    if (!fait) throw std::runtime_error(fait.error());
    const auto& resultat = *fait;
    Valeur reponse = Valeur::object();
    reponse["strategy"] = kind ? Valeur(type_strategie::nom_strategie(*kind)) : Valeur(nullptr);
    if (resultat) {
        reponse["success"] = true;
        reponse["target_path"] = resultat->target_path;
        reponse["message"] = resultat->message;
    } else {
        reponse["success"] = false;
        reponse["error"] = resultat.error().message;
    }
    co_return reponse;
}

}  // namespace ipc
