#pragma once
// Inside the journal module: the one sink every logger writes to.

#include <memory>

#include <spdlog/sinks/dist_sink.h>

namespace commun::journal {

std::shared_ptr<spdlog::sinks::dist_sink_mt> aiguillage();

}  // namespace commun::journal
