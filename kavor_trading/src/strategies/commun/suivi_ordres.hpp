#pragma once
// What a run has asked of its EA and not seen carried out yet. An EA takes a command a timer tick or
// seconds after it was written and shows its effect a tick or more later: until then its statuses still
// show the positions of before, and a strategy that trusted them alone would open the same entry again,
// or send, record and cue the same close on every tick. Plain values owned by the run; the caller gives
// the time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/temps/horloge.hpp"

namespace strategies::commun {

using ::commun::temps::InstantMonotone;

// Positions asked for by opening orders (entries, reinforcements, bursts): they count as open until a
// status shows them, or until 5 s have passed since the last of them was sent (the EA lost or refused it).
class EntreesEnAttente {
public:
    static constexpr std::chrono::milliseconds delai{5000};

    // `demandees` positions asked for while the newest status showed `vues`.
    void noter(std::int64_t vues, std::int64_t demandees, InstantMonotone maintenant);
    // A status showing `vues` positions: the pending ones are done once it shows them all, or once they
    // have timed out. Gives the positions to count (`comptees`).
    std::int64_t suivre(std::int64_t vues, InstantMonotone maintenant);
    // The positions shown, or those expected once every pending order is carried out when that is more.
    std::int64_t comptees(std::int64_t vues) const;
    bool en_attente() const { return depuis_.has_value(); }
    void oublier();

private:
    std::int64_t attendues_ = 0;
    std::optional<InstantMonotone> depuis_;
};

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
    void oublier();

private:
    std::optional<InstantMonotone> premier_envoi_;
    InstantMonotone dernier_envoi_{};
};

// The WARN text of a resend: "<ordre> sans effet : <n> position(s) encore ouverte(s) <s>s après le
// premier envoi. Nouvel envoi de <ordre>."
std::string texte_renvoi_fermeture(std::string_view ordre, std::int64_t positions, std::chrono::milliseconds depuis);

}  // namespace strategies::commun
