#pragma once

// Public header of the module: the settings record and the five strategy records.
#include "config/app_config.hpp"
