/*
 * Holds the fixed wording that differs from one strategy to the next in pipe replies and log
 * lines, and hands out the row of a given kind. A row's place in the constant table is its only
 * link to a kind, so the row order and the kinds' index order have to change together. Several
 * entries are patterns: their {} is returned unfilled.
 */
#include "ipc/textes_strategies.hpp"

#include <array>

namespace ipc {

namespace {

// Indexed by StrategyKind.
constexpr std::array<TextesStrategie, 5> textes{{
    {"XAUUSD (Or)", "KAVOR_Sniper", "❌ Erreur décodage GoldSniperConfig: {}",
     "❌ Erreur sauvegarde GoldSniper dans kavor_core.sys: {}",
     "⚙️ Configuration GoldSniper mise à jour et sauvegardée (lot={})", "Format GoldSniperConfig invalide: {}",
     "Configuration Gold Sniper sauvegardée avec succès", "config",
     "Graphique sur '{}' (Synthétique) mais Gold Sniper requiert XAUUSD."},
    {"Indices Synthétiques (Crash / Boom / Volatilité)", "KAVOR_Indice", "❌ Erreur décodage SmartGridConfig: {}",
     "❌ Erreur sauvegarde SmartGrid dans kavor_core.sys: {}",
     "⚙️ Configuration SmartGrid mise à jour et sauvegardée (lot={})", "Format SmartGridConfig invalide: {}",
     "Configuration SmartGrid sauvegardée avec succès", "smart_grid",
     "Graphique sur '{}' (Or) mais SmartGrid requiert un indice synthétique."},
    {"XAUUSD (Or M1 Micro-Scalping)", "KAVOR_Scalper", "❌ Erreur décodage KavorScalperConfig: {}",
     "❌ Erreur sauvegarde KavorScalper dans kavor_core.sys: {}",
     "⚙️ Configuration KavorScalper mise à jour et sauvegardée (lot={})", "Format KavorScalperConfig invalide: {}",
     "Configuration KAVOR Scalper sauvegardée avec succès", "kavor_scalper",
     "Graphique sur '{}' (Synthétique) mais KAVOR Scalper requiert XAUUSD."},
    {"Volatility 100/75 (1s)", "SMC_Blitz_Scalper", "❌ Erreur décodage SmcBlitzConfig: {}",
     "❌ Erreur sauvegarde RizOrodiVudered dans kavor_core.sys: {}",
     "⚙️ Configuration RER Evazi Doradur mise à jour et sauvegardée (lot={})", "Format SmcBlitzConfig invalide: {}",
     "Configuration RER Evazi Doradur sauvegardée avec succès", "smc_blitz_scalper",
     "Graphique sur '{}' (Or) mais DUR Izoru requiert un indice synthétique (ex: Volatility 100)."},
    {"Step Index (Math & Duo Sniper)", "KAVOR_Step", "❌ Erreur décodage KavorStepConfig: {}",
     "❌ Erreur sauvegarde KavorStep dans kavor_core.sys: {}",
     "⚙️ Configuration Kavor Step mise à jour et sauvegardée (lot={})", "Format KavorStepConfig invalide: {}",
     "Configuration KAVOR Step sauvegardée avec succès", "kavor_step",
     "Graphique sur '{}' mais KAVOR Step requiert un indice synthétique (ex: Step Index)."},
}};

}  // namespace

// The reference points into a table that lives as long as the process, so a caller may keep it
// without copying.
const TextesStrategie& textes_strategie(type_strategie::StrategyKind kind) {
    // The subscript is not range-checked: the index must stay below 5. Index 1, for example, gives
    // the row with KAVOR_Indice and smart_grid. Raising the array size without adding a row would
    // give the new kind empty texts.
    return textes[type_strategie::index_strategie(kind)];
}

}  // namespace ipc
