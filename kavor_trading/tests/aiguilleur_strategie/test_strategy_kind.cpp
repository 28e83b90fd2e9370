/*
 * Checks how free text from the interface or the settings becomes a strategy kind, and how a kind
 * becomes text again. The first test feeds keywords, mixed keywords and unknown words to the
 * lookup, the second sends each kind's name through it and through both ways of printing, and the
 * third pins names to indexes. A name that did not lead back to its kind would make a saved
 * selection start another strategy.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "aiguilleur_strategie/strategy_kind.hpp"

namespace {

using aiguilleur_strategie::StrategyKind;
using aiguilleur_strategie::strategie_depuis_nom;

// An empty `attendu` means that the text names no strategy.
struct Cas {
    const char* texte;
    std::optional<StrategyKind> attendu;
};

TEST(StrategieDepuisNom, MotsClesEtOrdre) {
    // The mixed rows fix which keyword wins: step beats scalper, blitz beats gold and scalper, and
    // scalper beats both gold and smart. "gold scalper" is therefore KavorScalper, although "gold"
    // alone gives GoldSniper.
    const Cas cas[] = {
        {"KavorStep", StrategyKind::KavorStep},
        {"Step Index", StrategyKind::KavorStep},
        {"kavor_step", StrategyKind::KavorStep},
        {"smc_blitz_scalper", StrategyKind::RizOrodiVudered},
        {"SMC", StrategyKind::RizOrodiVudered},
        {"kavor_scalper", StrategyKind::KavorScalper},
        {"XAUUSD", StrategyKind::GoldSniper},
        {"gold_sniper", StrategyKind::GoldSniper},
        {"Exness", StrategyKind::GoldSniper},
        {"GOLD", StrategyKind::GoldSniper},
        {"smart_grid", StrategyKind::SmartGrid},
        {"indice", StrategyKind::SmartGrid},
        {"Deriv", StrategyKind::SmartGrid},
        {"scalper step", StrategyKind::KavorStep},
        {"smart scalper", StrategyKind::KavorScalper},
        {"gold scalper", StrategyKind::KavorScalper},
        {"blitz gold", StrategyKind::RizOrodiVudered},
        // Lower-casing covers every character, not only ASCII letters.
        {"\xC3\x89TAPE STEP", StrategyKind::KavorStep},
        {"", std::nullopt},
        {"Volatility 100 (1s) Index", std::nullopt},
        {"mitraillette", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(strategie_depuis_nom(texte), attendu) << texte;
}

TEST(StrategieDepuisNom, ChaqueNomRevientASaStrategie) {
    // The blitz kind's own name holds no blitz keyword: a saved "RizOrodiVudered" must stay blitz.
    for (StrategyKind kind : aiguilleur_strategie::toutes_les_strategies) {
        const auto nom = std::string(aiguilleur_strategie::nom_strategie(kind));
        EXPECT_EQ(strategie_depuis_nom(nom), kind) << nom;
        std::ostringstream flux;
        flux << kind;
        EXPECT_EQ(flux.str(), nom);
        EXPECT_EQ(fmt::format("{}", kind), nom);
    }
    // The full name is matched whatever its case, like the keywords.
    EXPECT_EQ(strategie_depuis_nom("RIZORODIVUDERED"), StrategyKind::RizOrodiVudered);
}

TEST(StrategyKind, NomsEtOrdreDesIndex) {
    // The position is the index: SmartGrid is 1 and KavorStep 4. Moving a kind in the list breaks
    // this test, and a sixth kind needs its name here and a higher bound in the loop.
    const char* noms[] = {"GoldSniper", "SmartGrid", "KavorScalper", "RizOrodiVudered", "KavorStep"};
    for (std::size_t i = 0; i < 5; ++i) {
        const StrategyKind kind = aiguilleur_strategie::toutes_les_strategies[i];
        EXPECT_EQ(aiguilleur_strategie::index_strategie(kind), i);
        EXPECT_EQ(aiguilleur_strategie::nom_strategie(kind), noms[i]);
    }
}

}  // namespace
