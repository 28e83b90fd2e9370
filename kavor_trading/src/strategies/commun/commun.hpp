#pragma once
// Public header of what every strategy shares: services of a run, loop wait, folder watcher, records
// relay, strict EA text reading, run-guarded command writing, the marks of orders the EA has not shown
// carried out, status guards and threshold tests.

#include "strategies/commun/attente.hpp"
#include "strategies/commun/ecriture_run.hpp"
#include "strategies/commun/flux_records.hpp"
#include "strategies/commun/garde_status.hpp"
#include "strategies/commun/historique_demarrage.hpp"
#include "strategies/commun/lecture_ea.hpp"
#include "strategies/commun/radar.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/commun/services.hpp"
#include "strategies/commun/entrees_du_run.hpp"
#include "strategies/commun/suivi_ordres.hpp"
#include "strategies/commun/suivi_status.hpp"
