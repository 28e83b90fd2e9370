#pragma once

// Public header of the module: the settings record and the five strategy records. Their value forms
// are commun::json::Valeur (nlohmann::json) objects; their text forms are compact JSON texts.
#include "config/app_config.hpp"
#include "config/bornes.hpp"
