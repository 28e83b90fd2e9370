#pragma once
// What a run has asked of its EA and not seen carried out yet. An EA takes a command a timer tick or
// seconds after it was written and shows its effect a tick or more later (a trade server under load:
// 5 to 15 s): until then its statuses still show the positions of before, and a strategy that trusted
// them alone would open the same entry again, or send, record and cue the same close on every tick.
// Plain values owned by the run's loop; the caller gives the time and what it saw of the slot.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/temps/horloge.hpp"

namespace spdlog {
class logger;
}

namespace strategies::commun {

using ::commun::temps::InstantMonotone;

// What the loop saw when it read a status.
struct VueSlot {
    // The run's command file is still there: the EA has not taken the last command written.
    bool commande_dans_le_slot = false;
    // The status is a content the EA wrote since the last reading (not the same file read again).
    bool status_neuf = true;
};

// An entry given up: the EA took it, then kept writing statuses without it for `sans_effet`.
struct EntreeAbandonnee {
    std::uint64_t numero = 0;  // as `EntreesEnAttente::noter` gave it
    std::string ordre;
    std::int64_t positions = 0;
};

struct SuiviEntrees {
    // The positions shown, or those expected once every pending order is carried out when that is more.
    std::int64_t comptees = 0;
    // Dropped by this status, oldest first; each one is left out of the basket and logged once.
    std::vector<EntreeAbandonnee> abandonnees;
};

// Positions asked for by opening orders (entries, reinforcements, bursts). An order counts against
// every cap until a status shows it. While its command waits in the slot it stays pending however long;
// once the EA has taken it, it is dropped only when the EA has gone on writing new statuses for
// `sans_effet` without showing it (a refusal by the trade server: no position ever comes).
class EntreesEnAttente {
public:
    static constexpr std::chrono::milliseconds sans_effet{30000};

    // `demandees` positions asked for by `ordre` while the newest status showed `vues`. Gives the
    // order's number, by which a drop names it.
    std::uint64_t noter(std::int64_t vues, std::int64_t demandees, std::string ordre, InstantMonotone maintenant);
    // A status showing `vues` positions, read at `maintenant` with `vue` of the slot: orders it shows
    // are done; taken orders it still does not show after `sans_effet` of new statuses are dropped.
    SuiviEntrees suivre(std::int64_t vues, const VueSlot& vue, InstantMonotone maintenant);
    std::int64_t comptees(std::int64_t vues) const;
    bool en_attente() const { return !ordres_.empty(); }
    // A close went out: what was pending is part of the basket it closes.
    void oublier() { ordres_.clear(); }

private:
    struct Ordre {
        std::uint64_t numero = 0;
        std::string libelle;
        std::int64_t positions = 0;
        std::int64_t attendues = 0;  // positions shown once this order and those before it are carried out
        std::optional<InstantMonotone> prise;  // first reading that found the slot empty since it was sent
        std::optional<InstantMonotone> premier_neuf;  // first new status read since the take
    };
    std::deque<Ordre> ordres_;
    std::uint64_t prochain_ = 1;
};

// One WARN per dropped entry, naming its order.
void signaler_entrees_abandonnees(spdlog::logger& journal, std::string_view etiquette,
                                  const std::vector<EntreeAbandonnee>& abandonnees);

// The mark of a close sent and not seen carried out: set when the close is sent, cleared by the first
// status that shows its positions gone. Meanwhile the run records and cues nothing again and opens
// nothing, and the close goes out again every 3 s (the EA lost it, or the market is shut).
class FermetureEnAttente {
public:
    static constexpr std::chrono::milliseconds relance{3000};

    enum class Suivi {
        aucune,      // no close pending
        confirmee,   // this status shows the positions gone: the mark is cleared
        en_attente,  // still pending: nothing to send
        a_renvoyer   // still pending after 3 s: send it again (the next resend is 3 s away)
    };

    void noter(InstantMonotone maintenant);
    // `disparues`: this status shows the positions of the close gone.
    Suivi suivre(bool disparues, InstantMonotone maintenant);
    bool active() const { return premier_envoi_.has_value(); }
    // Time since the close was first sent (zero when none is pending).
    std::chrono::milliseconds depuis(InstantMonotone maintenant) const;
    // Resends of the current close (of the last one, once confirmed, until the next close is noted).
    std::uint64_t renvois() const { return renvois_; }
    // How long the last confirmed close took from its first send.
    std::chrono::milliseconds duree_confirmee() const { return duree_confirmee_; }
    void oublier();

private:
    std::optional<InstantMonotone> premier_envoi_;
    InstantMonotone dernier_envoi_{};
    std::uint64_t renvois_ = 0;
    std::chrono::milliseconds duree_confirmee_{0};
};

// The WARN text of a resend: "<ordre> sans effet : <n> position(s) encore ouverte(s) <s>s après le
// premier envoi. Nouvel envoi de <ordre>."
std::string texte_renvoi_fermeture(std::string_view ordre, std::int64_t positions, std::chrono::milliseconds depuis);

// The two lines of a close sent again and again, for a strategy that times its resends itself:
// `avertissement` (a WARN) at the first resend only, `renvois` counting them, this one included; then, once
// the positions are gone, one INFO with their number (nothing when there was no resend).
void signaler_renvoi(spdlog::logger& journal, std::string_view avertissement, std::uint64_t renvois);
void signaler_fin_des_renvois(spdlog::logger& journal, std::string_view etiquette, std::string_view ordre,
                              std::uint64_t renvois, std::chrono::milliseconds depuis_premier_envoi);

// Logs the changes of a pending close with the strategy's tag: the first resend's WARN (the close is
// sent again every 3 s without a line, for as long as it takes: a market shut for the weekend would
// otherwise write one every 3 s), then one INFO once the positions are gone after resends, with their
// number. `suivi` is what `fermeture.suivre` just gave.
void signaler_fermeture(spdlog::logger& journal, std::string_view etiquette, std::string_view ordre,
                        FermetureEnAttente::Suivi suivi, const FermetureEnAttente& fermeture, std::int64_t positions,
                        InstantMonotone maintenant);

}  // namespace strategies::commun
