#pragma once
// What a strategy run needs beyond its run (`etat_moteur::Execution`): the blocking pool, the clocks,
// the timer, the seed of its loop wait and, in tests, the data folder that holds the MT5 exchange root.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <boost/asio/thread_pool.hpp>

#include "commun/execution/minuterie.hpp"
#include "commun/temps/horloge.hpp"

namespace strategies::commun {

struct ServicesStrategie {
    // Order writes and trade records run here; never null in a run.
    boost::asio::thread_pool* pool = nullptr;
    const ::commun::temps::Horloge* horloge = &::commun::temps::horloge_systeme();
    ::commun::execution::Minuterie* minuterie = &::commun::execution::minuterie_systeme();
    // Seed of the loop wait's random choice (fixed in tests so that runs repeat).
    std::uint64_t graine = 0;
    // Roaming data folder that holds MetaQuotes/Terminal/Common/Files; unset: the user's own.
    std::optional<std::filesystem::path> base;
    // The trade history's file as the engine resolved it at start-up, so that a close does not look for
    // it again on its way to the EA; unset: resolved at each use.
    std::optional<std::filesystem::path> chemin_db;
};

}  // namespace strategies::commun
