/*
 * Checks strategy records against numeric ranges and returns the first violation as an error text.
 * Each public `verifier_bornes` overload only lists the double members that must not be negative;
 * the shared `verifier` template tests the lot first, then walks that list in order. Nothing is
 * corrected or clamped, so the caller decides what to do with a refused record.
 */
#include "config/bornes.hpp"

#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "commun/texte/nombres.hpp"

namespace {

// Pairs a key, used in the error text, with a pointer to a double member; integer counts cannot be
// listed.
template <class R>
using Champ = std::pair<std::string_view, double R::*>;

std::expected<void, std::string> verifier_positif_ou_nul(std::string_view cle, double valeur) {
    // The finiteness test is what stops positive infinity, which would pass `>= 0.0`. Zero is
    // accepted.
    if (std::isfinite(valeur) && valeur >= 0.0) return {};
    return std::unexpected(fmt::format("{} doit être un nombre fini positif ou nul (reçu : {})", cle,
                                       commun::texte::debug_flottant(valeur)));
}

// `type_identity_t` keeps the list out of template deduction: R comes from `config` alone, and the
// braced pairs then convert to `Champ<R>`. Any record passed here needs a `lot_size` member.
template <class R>
std::expected<void, std::string> verifier(const R& config,
                                          std::initializer_list<std::type_identity_t<Champ<R>>> positifs) {
    if (auto lot = verifier_volume("lot_size", config.lot_size); !lot) return lot;
    // Stops at the first failure: with a lot of 0 and a negative target, only the lot is reported.
    for (const auto& [cle, membre] : positifs) {
        if (auto v = verifier_positif_ou_nul(cle, config.*membre); !v) return v;
    }
    return {};
}

}  // namespace

std::expected<void, std::string> verifier_volume(std::string_view cle, double valeur) {
    // The upper bound is inclusive and the lower one is not: 0.01 and 100.0 pass, 0.0 and 100.5
    // are refused.
    if (std::isfinite(valeur) && valeur > 0.0 && valeur <= volume_maximal) return {};
    return std::unexpected(fmt::format("{} doit être un nombre fini, supérieur à 0 et au plus {} (reçu : {})", cle,
                                       commun::texte::affichage_flottant(volume_maximal),
                                       commun::texte::debug_flottant(valeur)));
}

std::expected<void, std::string> verifier_bornes(const GoldSniperConfig& c) {
    using R = GoldSniperConfig;
    // `max_daily_loss_limit` and `hard_stop_loss_usd` must stay out of this list: their defaults,
    // -200.0 and -2.5, would be refused.
    return verifier(c, {{"target_profit_max", &R::target_profit_max},
                        {"target_profit_min", &R::target_profit_min},
                        {"base_step_points", &R::base_step_points}});
}

std::expected<void, std::string> verifier_bornes(const SmartGridConfig& c) {
    using R = SmartGridConfig;
    return verifier(c, {{"target_profit_min", &R::target_profit_min},
                        {"target_profit_max", &R::target_profit_max},
                        {"base_step_points", &R::base_step_points}});
}

std::expected<void, std::string> verifier_bornes(const KavorScalperConfig& c) {
    using R = KavorScalperConfig;
    // `basket_sl_amount`, `daily_loss_limit` and `daily_profit_target` are left out on purpose of
    // the sign rule. A new double member gets no check until it is added here.
    return verifier(c, {{"session_profit_target", &R::session_profit_target},
                        {"target_profit_min", &R::target_profit_min},
                        {"basket_tp_amount", &R::basket_tp_amount},
                        {"trailing_stop_pips", &R::trailing_stop_pips},
                        {"breakeven_pips", &R::breakeven_pips},
                        {"dca_fixed_spacing_pts", &R::dca_fixed_spacing_pts},
                        {"max_spread_points", &R::max_spread_points}});
}

std::expected<void, std::string> verifier_bornes(const SmcBlitzConfig& c) {
    using R = SmcBlitzConfig;
    return verifier(c, {{"min_profit_usd", &R::min_profit_usd},
                        {"max_profit_usd", &R::max_profit_usd},
                        {"dca_spacing_atr_multiplier", &R::dca_spacing_atr_multiplier},
                        {"basket_tp_usd", &R::basket_tp_usd}});
}

std::expected<void, std::string> verifier_bornes(const KavorStepConfig& c) {
    using R = KavorStepConfig;
    // List order decides which error is reported when several values are out of range.
    return verifier(c, {{"step_distance_points", &R::step_distance_points},
                        {"duo_recovery_distance", &R::duo_recovery_distance},
                        {"target_profit_min", &R::target_profit_min},
                        {"basket_tp_amount", &R::basket_tp_amount},
                        {"trailing_stop_points", &R::trailing_stop_points},
                        {"breakeven_points", &R::breakeven_points},
                        {"session_profit_target", &R::session_profit_target},
                        {"anti_peak_buffer_points", &R::anti_peak_buffer_points}});
}
