/*
 * Builds the sound cue for three trading events and announces it in the engine log. Each public
 * method logs its event if the manager is active, then lets `signal` join the event's fixed file
 * name to the manager's folder and volume.
 */
#include "gestionnaire_sonore/moteur_gestionnaire/gestionnaire.hpp"

#include "commun/journal/journal.hpp"

namespace gestionnaire_sonore {

namespace {

spdlog::logger& journal() {
    static const auto j =
        commun::journal::journal("kavor_trading::gestionnaire_sonore::moteur_gestionnaire::gestionnaire");
    return *j;
}

constexpr std::string_view son_duo = "coins_duo.mp3";
constexpr std::string_view son_gagnant = "cash_register.mp3";
constexpr std::string_view son_jackpot = "jackpot_session.mp3";

}  // namespace

// The cue owns copies of its strings, so it stays usable after the manager is gone.
SignalSonore GestionnaireSonore::signal(std::string_view fichier) const {
    return SignalSonore{std::string(fichier), dossier_, volume_};
}

// The "+" before each amount is part of the text: a negative amount shows as "+-3.00".
SignalSonore GestionnaireSonore::son_panier_duo(double profit, std::uint64_t nb_positions,
                                                std::string_view symbole) const {
    // The flag governs the log line alone: an inactive manager still returns a complete cue.
    if (actif_) {
        journal().info("🪙🪙 [GESTIONNAIRE SONORE] Double Tintement ! Panier Duo ({} pos) Sauvé (+{:.2f}$) sur {} -> Fichier: {}",
                       nb_positions, profit, symbole, son_duo);
    }
    return signal(son_duo);
}

SignalSonore GestionnaireSonore::son_trade_gagnant(double profit, std::string_view symbole) const {
    if (actif_) {
        journal().info("🪙 [GESTIONNAIRE SONORE] Ka-Ching ! Trade Gagnant (+{:.2f}$) sur {} -> Fichier: {}", profit,
                       symbole, son_gagnant);
    }
    return signal(son_gagnant);
}

// The two amounts only feed the log text and are not compared; deciding that the objective is
// reached belongs to the caller.
SignalSonore GestionnaireSonore::son_objectif_session(double gain, double objectif) const {
    if (actif_) {
        journal().info("🏆 [GESTIONNAIRE SONORE] Fanfare Royale ! Objectif de Session Atteint (+{:.2f}$ / Target {:.2f}$) -> Fichier: {}",
                       gain, objectif, son_jackpot);
    }
    return signal(son_jackpot);
}

}  // namespace gestionnaire_sonore
