#pragma once
// Ranges of the strategy records beyond their types, checked where a value comes from the interface
// (UPDATE_CONFIG, MANUAL_ORDER); reading the settings file refuses nothing, so a saved file is never
// lost over one value. A lot or a volume is finite, above 0 and at most 100; counts, distances and
// profit targets are finite and not negative (unsigned counts already are). Amounts whose sign the
// strategies ignore or use (loss limits, stops, a target that 0 or less disables) keep any value.
//
// Errors are French texts that name the key and the value refused.

#include <expected>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

inline constexpr double volume_maximal = 100.0;

std::expected<void, std::string> verifier_volume(std::string_view cle, double valeur);

std::expected<void, std::string> verifier_bornes(const GoldSniperConfig& config);
std::expected<void, std::string> verifier_bornes(const SmartGridConfig& config);
std::expected<void, std::string> verifier_bornes(const KavorScalperConfig& config);
std::expected<void, std::string> verifier_bornes(const SmcBlitzConfig& config);
std::expected<void, std::string> verifier_bornes(const KavorStepConfig& config);
