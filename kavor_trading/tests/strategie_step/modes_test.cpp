// How the EA's trend texts and the record's mode texts are read: exact words for the trends, any
// case for the modes, and every other text taken as the default.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/kavor_step_config.hpp"
#include "strategies/kavor_step/core/step_modes.hpp"

namespace {

using namespace strategies::kavor_step::core;

TEST(StepModes, TrendTexts) {
    const std::vector<std::pair<std::string, Tendance>> cas{
        {"UP", Tendance::hausse},   {"DOWN", Tendance::baisse}, {"FLAT", Tendance::plate}, {"up", Tendance::plate},
        {"Down", Tendance::plate},  {" UP", Tendance::plate},   {"DOWN ", Tendance::plate}, {"", Tendance::plate},
        {"UPWARD", Tendance::plate},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_tendance(texte), attendu) << '"' << texte << '"';
}

TEST(StepModes, ModeTexts) {
    struct Cas {
        const char* approche;
        const char* sortie;
        const char* garde;
        ModesStep attendu;
    };
    const std::vector<Cas> cas{
        {"HEDGING", "AGRESSIF", "DYNAMIQUE", {ApprocheDuo::hedging, SortieDuo::agressive, GardeExtremes::dynamique}},
        {"TENDANCE", "CONSERVATEUR", "STRICT", {ApprocheDuo::tendance, SortieDuo::conservatrice, GardeExtremes::stricte}},
        {"tendance", "conservateur", "desactive", {ApprocheDuo::tendance, SortieDuo::conservatrice, GardeExtremes::desactivee}},
        {"Tendance", "Conservateur", "DESACTIVE", {ApprocheDuo::tendance, SortieDuo::conservatrice, GardeExtremes::desactivee}},
        {"tEnDaNcE", "CONSERVATEUR", "sTrIcT", {ApprocheDuo::tendance, SortieDuo::conservatrice, GardeExtremes::stricte}},
        // Unknown, padded or accented texts fall back to the default of each mode.
        {"", "", "", {}},
        {"TENDANCES", "CONSERVATRICE", "STRICTE", {}},
        {" TENDANCE", "CONSERVATEUR ", " STRICT", {}},
        {"hedging", "agressif", "désactivé", {}},
        {"TENDANCE", "AGRESSIF", "DÉSACTIVE", {ApprocheDuo::tendance, SortieDuo::agressive, GardeExtremes::dynamique}},
    };
    for (const auto& c : cas) {
        KavorStepConfig config;
        config.duo_approach = c.approche;
        config.duo_exit_mode = c.sortie;
        config.anti_peak_mode = c.garde;
        EXPECT_EQ(lire_modes(config), c.attendu) << c.approche << " / " << c.sortie << " / " << c.garde;
    }
    EXPECT_EQ(lire_modes(KavorStepConfig{}), ModesStep{});
}

}  // namespace
