#pragma once
// Public header of the session journal module.

#include "gestionnaire_logs/journal_session.hpp"
#include "gestionnaire_logs/session.hpp"
#include "gestionnaire_logs/session_courante.hpp"
