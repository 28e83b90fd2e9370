#pragma once
// Runtime helpers: channels, blocking pool, locks, timers and intervals, the runtime itself.

#include "commun/execution/canal.hpp"
#include "commun/execution/intervalle.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/mutex_async.hpp"
#include "commun/execution/pool.hpp"
#include "commun/execution/recul.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/execution/verrou_rw.hpp"
