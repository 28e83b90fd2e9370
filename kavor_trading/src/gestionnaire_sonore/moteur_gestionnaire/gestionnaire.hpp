#pragma once
// Sound cues of a trading session. The engine plays no audio: a cue names the sound file of its
// event and is announced as one log line (while the manager is active).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace gestionnaire_sonore {

struct SignalSonore {
    std::string fichier;  // "coins_duo.mp3", "cash_register.mp3", "jackpot_session.mp3"
    std::string dossier;
    double volume = 1.0;
};

class GestionnaireSonore {
public:
    GestionnaireSonore() = default;
    GestionnaireSonore(std::string dossier, double volume, bool actif)
        : dossier_(std::move(dossier)), volume_(volume), actif_(actif) {}

    bool actif() const { return actif_; }

    // Duo basket closed in profit.
    SignalSonore son_panier_duo(double profit, std::uint64_t nb_positions, std::string_view symbole) const;
    // Winning trade.
    SignalSonore son_trade_gagnant(double profit, std::string_view symbole) const;
    // Session objective reached.
    SignalSonore son_objectif_session(double gain, double objectif) const;

private:
    SignalSonore signal(std::string_view fichier) const;

    std::string dossier_ = "shared/sons";
    double volume_ = 1.0;
    bool actif_ = true;
};

}  // namespace gestionnaire_sonore
