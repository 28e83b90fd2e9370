// GET_CONFIG, UPDATE_CONFIG and SELECT_STRATEGY: the saved settings and the engine's selection.
// The settings file is loaded, changed and saved under its own lock (modifier_parametres), on the pool;
// the engine state is brought into line afterwards, under its write lock.

// g++ 12 pairs the coroutine frames' operator delete with an unrelated allocation in this file
// (a false -Wmismatched-new-delete at -O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/texte.hpp"
#include "config/config.hpp"
#include "ipc/requetes.hpp"
#include "ipc/textes_strategies.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "verificateur_de_ea/verification_ex5.hpp"

namespace ipc {

namespace {

// The static local asks for the logger once, on the first call, and later calls reuse it; C++
// makes that first initialisation safe when several threads arrive together.
spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::ipc::server");
    return *j;
}

// Failures of these requests travel back as ordinary replies with "success" false and the reason
// in "error", not as exceptions. The text is taken by value so that it can be moved into the
// reply.
Valeur echec(std::string erreur) {
    Valeur reponse = Valeur::object();
    reponse["success"] = false;
    reponse["error"] = std::move(erreur);
    return reponse;
}

// A record that was never saved becomes JSON null, so its key is still present in the GET_CONFIG
// reply and the client can tell "no record" from an unsupported one.
template <class R>
Valeur forme_optionnelle(const std::optional<R>& enregistrement) {
    return enregistrement ? enregistrement->to_json() : Valeur(nullptr);
}

// Puts a record into the settings slot of its own type. It runs inside modifier_parametres, on the
// settings just loaded there, so the records of the other strategies keep their saved values.
template <class R>
void placer(AppConfig& config, const R& enregistrement) {
    // The type is chosen at compile time, so each instantiation holds a single assignment. The
    // last branch takes every type not named above it: a new record type needs its own branch
    // before that one.
    if constexpr (std::is_same_v<R, GoldSniperConfig>) config.gold_sniper = enregistrement;
    else if constexpr (std::is_same_v<R, SmartGridConfig>) config.smart_grid = enregistrement;
    else if constexpr (std::is_same_v<R, KavorScalperConfig>) config.kavor_scalper = enregistrement;
    else if constexpr (std::is_same_v<R, SmcBlitzConfig>) config.smc_blitz_scalper = enregistrement;
    else config.kavor_step = enregistrement;
}

// The steps run in a fixed order: decode, check the bounds, save, then change the engine. Each
// failure returns before the next step, so the engine's state is reached only after the settings
// are on file. R has to be the record type that belongs to `kind`, because `kind` alone picks the
// texts and the reply key.
template <class R>
boost::asio::awaitable<Valeur> mettre_a_jour(StrategyKind kind, const Valeur& charge, const AppConfig& chargee,
                                            const ContexteIpc& contexte) {
    const auto& textes = textes_strategie(kind);
    auto decode = R::from_json(charge);
    if (!decode) {
        journal().error(fmt::runtime(textes.journal_decodage), decode.error());
        co_return echec(fmt::format(fmt::runtime(textes.erreur_format), decode.error()));
    }
    R enregistrement = std::move(*decode);
    // Refused like a record that does not read: nothing saved, the running engine unchanged.
    if (auto bornes = verifier_bornes(enregistrement); !bornes) {
        journal().error(fmt::runtime(textes.journal_decodage), bornes.error());
        co_return echec(fmt::format(fmt::runtime(textes.erreur_format), bornes.error()));
    }
    // This record carries the selection too, and it replaces the engine's whole config below. A
    // payload without "active_strategy" would therefore wipe the current selection; the saved one
    // is kept instead. A selection given in the payload wins.
    if constexpr (std::is_same_v<R, GoldSniperConfig>) {
        if (!enregistrement.active_strategy) enregistrement.active_strategy = chargee.active_strategy;
    }
    // Capturing by reference works because this coroutine waits for the job's result, which keeps
    // `enregistrement` alive in its frame meanwhile.
    auto sauver = [&enregistrement, &contexte] {
        return sauvegarde_parametre::modifier_parametres(
            [&enregistrement](AppConfig& config) { placer(config, enregistrement); }, *contexte.environnement);
    };
    const auto sauvegarde = co_await commun::execution::sur_pool(*contexte.pool, std::move(sauver));
    if (!sauvegarde) {
        // The engine keeps running with the values that are saved.
        journal().error(fmt::runtime(textes.journal_sauvegarde), sauvegarde.error());
        co_return echec(sauvegarde.error());
    }
    {
        // The inner block limits the write lock to this one change; it is released before the
        // logging and the building of the reply. GoldSniper hands over its full record, the other
        // strategies only their lot: a saved lot of 0.05 changes lot_size and leaves the engine's
        // other settings alone.
        auto etat = co_await contexte.etat->ecrire();
        if constexpr (std::is_same_v<R, GoldSniperConfig>) etat->config = enregistrement;
        else etat->config.lot_size = enregistrement.lot_size;
    }
    journal().info(fmt::runtime(textes.journal_mise_a_jour), commun::texte::affichage_flottant(enregistrement.lot_size));
    Valeur reponse = Valeur::object();
    reponse["success"] = true;
    reponse["message"] = textes.message_mise_a_jour;
    reponse["strategy"] = type_strategie::nom_strategie(kind);
    // Sends back the record as it was saved, including a selection filled in above, under a key
    // that depends on the strategy.
    reponse[std::string(textes.cle_enregistrement)] = enregistrement.to_json();
    co_return reponse;
}

// The lot the engine takes when `kind` is selected; none when its lot does not change.
std::optional<double> lot_selection(StrategyKind kind, const AppConfig& config) {
    // The result is optional so that the caller can leave the engine's lot untouched instead of
    // writing a zero. Three of the strategies always have a record, hence always a lot.
    switch (kind) {
        case StrategyKind::GoldSniper: return config.gold_sniper.lot_size;
        case StrategyKind::SmartGrid: return config.smart_grid.lot_size;
        case StrategyKind::KavorScalper: return config.kavor_scalper.lot_size;
        case StrategyKind::RizOrodiVudered: return std::nullopt;
        case StrategyKind::KavorStep:
            // This record may be absent. With a saved lot of 0.2 the engine takes 0.2; with no
            // record it keeps the lot it already had.
            if (config.kavor_step) return config.kavor_step->lot_size;
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// The reply joins two sources: the records from the settings file, and under "config" what the
// engine is using now. The file is read before the engine's lock is taken, so no lock is held
// during the file work.
boost::asio::awaitable<Valeur> requete_get_config(const Valeur&, const ContexteIpc& contexte) {
    const auto parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*contexte.pool, *contexte.environnement);
    Valeur reponse = Valeur::object();
    reponse["success"] = true;
    reponse["active_strategy"] = parametres.active_strategy ? Valeur(*parametres.active_strategy) : Valeur(nullptr);
    reponse["gold_sniper"] = parametres.gold_sniper.to_json();
    reponse["smart_grid"] = parametres.smart_grid.to_json();
    reponse["kavor_scalper"] = parametres.kavor_scalper.to_json();
    reponse["smc_blitz_scalper"] = forme_optionnelle(parametres.smc_blitz_scalper);
    reponse["kavor_step"] = forme_optionnelle(parametres.kavor_step);
    auto etat = co_await contexte.etat->lire();
    reponse["config"] = etat->config.to_json();
    co_return reponse;
}

// The strategy comes from the request's "strategy", else from the saved selection, else it is
// GoldSniper. A name that is not recognised counts as no name and takes the same fallbacks.
boost::asio::awaitable<Valeur> requete_update_config(const Valeur& requete, const ContexteIpc& contexte) {
    std::optional<StrategyKind> kind;
    if (const auto nom = texte_membre(requete, "strategy")) kind = type_strategie::strategie_depuis_nom(*nom);
    // Needed twice: for the fallback just below, and by mettre_a_jour to keep the saved selection.
    // It is passed on by reference, which holds because this frame waits for that coroutine to
    // finish.
    const auto chargee = co_await sauvegarde_parametre::charger_parametres_sur_pool(*contexte.pool, *contexte.environnement);
    if (!kind) kind = kind_depuis_selection(chargee.active_strategy);
    // "config" is tried first and "payload" second; when both are present, "payload" is ignored.
    // With neither, the request ends here and nothing is saved.
    const Valeur* charge = membre(requete, "config");
    if (!charge) charge = membre(requete, "payload");
    if (!charge) co_return echec("Payload de configuration manquant");
    switch (kind.value_or(StrategyKind::GoldSniper)) {
        case StrategyKind::GoldSniper:
            co_return co_await mettre_a_jour<GoldSniperConfig>(StrategyKind::GoldSniper, *charge, chargee, contexte);
        case StrategyKind::SmartGrid:
            co_return co_await mettre_a_jour<SmartGridConfig>(StrategyKind::SmartGrid, *charge, chargee, contexte);
        case StrategyKind::KavorScalper:
            co_return co_await mettre_a_jour<KavorScalperConfig>(StrategyKind::KavorScalper, *charge, chargee, contexte);
        case StrategyKind::RizOrodiVudered:
            co_return co_await mettre_a_jour<SmcBlitzConfig>(StrategyKind::RizOrodiVudered, *charge, chargee, contexte);
        case StrategyKind::KavorStep:
            co_return co_await mettre_a_jour<KavorStepConfig>(StrategyKind::KavorStep, *charge, chargee, contexte);
    }
    co_return echec("Stratégie inconnue");
}

// Saves the selection first and touches the engine only when that worked. A name that is not
// recognised selects GoldSniper instead of failing, so the client learns what was really chosen
// from "strategy_key".
boost::asio::awaitable<Valeur> requete_select_strategy(const Valeur& requete, const ContexteIpc& contexte) {
    std::string nom = "GoldSniper";
    // "name" is read only when "strategy" is absent. A "strategy" that is present but not a string
    // leaves the default in place.
    if (const auto* v = membre(requete, "strategy")) {
        if (v->is_string()) nom = v->get<std::string>();
    } else if (const auto n = texte_membre(requete, "name")) {
        nom = *n;
    }
    const auto kind = type_strategie::strategie_depuis_nom(nom).value_or(StrategyKind::GoldSniper);
    // The name derived from the kind is what gets stored, not the client's spelling, so the file
    // and the engine hold the same form.
    const std::string nom_kind(type_strategie::nom_strategie(kind));

    // The save, then the EA status of the selected strategy: file work, on the pool.
    struct Selection {
        std::expected<AppConfig, std::string> sauvegarde;
        std::string symbole;
    };
    auto choisir = [&nom_kind, kind, &contexte] {
        // The selection is held in two places, the top level of the settings and the GoldSniper
        // record; both are written in one change so that they cannot disagree on file.
        Selection s{sauvegarde_parametre::modifier_parametres(
                        [&nom_kind](AppConfig& config) {
                            config.active_strategy = nom_kind;
                            config.gold_sniper.active_strategy = nom_kind;
                        },
                        *contexte.environnement),
                    {}};
        // The EA status is looked up only after a successful save, since the symbol is used in
        // that case alone.
        if (s.sauvegarde) s.symbole = texte_ou_tirets(bridge::symbole_status_ea(bridge::lire_status_ea_recent(kind)));
        return s;
    };
    auto choix = co_await commun::execution::sur_pool(*contexte.pool, std::move(choisir));
    // Merges two failures into one: the job that did not complete and the save that failed. Only
    // the `sauvegarde` member is moved out, so `choix->symbole` can still be read below.
    const std::expected<AppConfig, std::string> sauvegarde =
        choix ? std::move(choix->sauvegarde) : std::unexpected(std::move(choix.error()));
    const auto nom_ea = verificateur_de_ea::nom_affichage_ea(kind);
    if (sauvegarde) {
        // Only a saved selection reaches the engine: a failed one leaves it on the saved strategy.
        const auto lot = lot_selection(kind, *sauvegarde);
        {
            // All the fields change under one write lock, so a status request cannot see the new
            // strategy with the old symbol. Profit and signal are reset because they belonged to
            // the previous selection. Reading `choix->symbole` is valid here: a successful save
            // implies that the job returned a value.
            auto etat = co_await contexte.etat->ecrire();
            etat->config.active_strategy = nom_kind;
            if (lot) etat->config.lot_size = *lot;
            etat->symbol = choix->symbole;
            etat->basket_profit = 0.0;
            etat->last_signal = "Prêt";
        }
        journal().info("🎯 Stratégie sélectionnée et persistée : {}", nom_ea);
    } else {
        journal().error("❌ Erreur sauvegarde sélection stratégie: {}", sauvegarde.error());
    }
    // The strategy's details are sent even when the save failed; "success" and "error" tell the
    // client whether the selection took effect.
    const auto& textes = textes_strategie(kind);
    Valeur reponse = Valeur::object();
    reponse["success"] = sauvegarde.has_value();
    if (!sauvegarde) reponse["error"] = sauvegarde.error();
    reponse["strategy"] = nom_ea;
    reponse["strategy_key"] = nom_kind;
    reponse["allowed_assets"] = textes.actifs_autorises;
    reponse["expected_ea"] = textes.ea_attendu;
    co_return reponse;
}

}  // namespace ipc
