#pragma once
// The start-up history a run waits for (scalper, blitz, gold sniper). The run starts its folder
// watcher before it first looks for the file, so a history the EA writes at any moment is either
// there at that look or brings a notice. While no history with candles is loaded, the run looks at
// the file again and asks the EA anew every 5 s: an EA may miss the request, a notice may be lost.

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "commun/temps/horloge.hpp"

namespace strategies::commun {

class RelanceHistorique {
public:
    explicit RelanceHistorique(::commun::temps::InstantMonotone depart,
                               std::chrono::nanoseconds periode = std::chrono::seconds(5));

    // A history was read: one with candles ends the waiting for good.
    void noter_chargement(std::size_t bougies);
    bool charge() const { return charge_; }

    // True once per period while nothing is loaded, counted from the start or the last relaunch: the
    // run then reloads a file already there and, when that brings no candles, asks the EA again.
    bool relance_due(::commun::temps::InstantMonotone maintenant);

private:
    std::chrono::nanoseconds periode_;
    ::commun::temps::InstantMonotone derniere_;
    bool charge_ = false;
};

// True when a file (not a folder) is at `chemin`.
bool fichier_present(const std::filesystem::path& chemin);

}  // namespace strategies::commun
