/*
 * Chooses what to do with a duo basket's first position from its profit and four flags worked out
 * elsewhere. The tests run in a fixed order and the first match returns: reinforcing, then the
 * crash cut, then the structural cut, else holding. Nothing is stored between calls.
 */
#include "strategies/kavor_scalper/duo_sniper/duo_engine.hpp"

#include <cmath>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"

namespace strategies::kavor_scalper::duo_sniper::duo_engine {

namespace {

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::duo_sniper::duo_engine");
    return *j;
}

}  // namespace

DuoDecision evaluate_duo(const DuoState& duo, double profit, bool rsi_extreme, bool spacing_ok,
                         bool rejection_confirmed, bool structure_broken) {
    // Tested before both cuts, so a confirmed rejection with enough spacing reinforces even at a
    // loss beyond the crash threshold.
    if (spacing_ok && rejection_confirmed && !rsi_extreme) {
        journal().info(
            "🛡️ [DUO SNIPER RENFORT] Faux bruit validé (Écart ATR + Mèche de rejet confirmée). Autorisation immédiate de la Position #2.");
        return DuoDecision::Reinforce{};
    }
    // The absolute value lets the threshold carry either sign. With 1.2, an extreme RSI cuts at
    // -1.2 or lower; at -0.8 only a broken structure cuts.
    if (rsi_extreme && profit <= -std::fabs(duo.crash_threshold)) {
        std::string raison = fmt::format(
            "Crash violent détecté sans rejet. Coupure de sécurité précoce à {:+.2f}$ (Seuil: -{:.2f}$)", profit,
            duo.crash_threshold);
        journal().warn("🛑 [DUO SNIPER CRASH CUT] {}", raison);
        return DuoDecision::CrashCut{std::move(raison)};
    }
    if (profit <= -0.5 && structure_broken) {
        std::string raison =
            fmt::format("Rupture de structure M1 (Clôture inverse EMA 8). Coupure précoce à {:+.2f}$", profit);
        journal().info("⚡ [DUO SNIPER STRUCTURAL CUT] {}", raison);
        return DuoDecision::StructuralCut{std::move(raison)};
    }
    return DuoDecision::Hold{};
}

}  // namespace strategies::kavor_scalper::duo_sniper::duo_engine
