// The WASAPI output on the default render device: its mix format as the default configuration, the
// render callback on the device's thread, play and pause, and the refusals of a mismatched callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "../attente.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "plateforme/sortie_audio.hpp"

namespace {

using namespace plateforme;

// Leaves each test with the default device and its default configuration already read;
// `jouer_et_compter` then takes a stream through its whole life in a chosen format.
class SortieWasapi : public ::testing::Test {
protected:
    void SetUp() override {
        peripherique = systeme_audio_par_defaut().peripherique_par_defaut();
        // Having no device is a reason to skip under wine only; elsewhere the assertion that
        // follows turns it into a failure.
        if (!peripherique) KAVOR_SAUTER_SOUS_WINE("aucun périphérique de sortie audio sur cette machine");
        ASSERT_NE(peripherique, nullptr) << "aucun périphérique de sortie par défaut";
        auto lue = peripherique->configuration_par_defaut();
        ASSERT_TRUE(lue) << lue.error();
        configuration = *lue;
    }

    // The sample type, the callback type and `config.format` must agree: the first two are fixed
    // by the caller at compile time, the third is checked when the stream is built.
    template <typename Echantillon, typename Rendu>
    void jouer_et_compter(ConfigurationSortie config) {
        auto appels = std::make_shared<std::atomic<int>>(0);
        auto taille_juste = std::make_shared<std::atomic<bool>>(true);
        std::weak_ptr<std::atomic<int>> temoin = appels;
        auto flux = peripherique->construire_flux(
            config,
            Rendu([appels, taille_juste, canaux = config.canaux](std::span<Echantillon> tampon) {
                // An empty buffer counts as an error, as does one that is not a whole number of
                // frames: with 2 channels, 961 samples would leave half a frame.
                if (tampon.empty() || tampon.size() % canaux != 0) taille_juste->store(false);
                std::fill(tampon.begin(), tampon.end(), Echantillon{});
                ++*appels;
            }),
            [](std::string_view) {});
        ASSERT_TRUE(flux) << flux.error();
        EXPECT_EQ(*appels, 0) << "un flux est créé arrêté";
        ASSERT_TRUE((*flux)->demarrer());
        // A second call is awaited because the first could be just the initial filling of the
        // buffer; more than one shows that the device keeps asking.
        ASSERT_TRUE(tests_peripheriques::attendre_que([&] { return *appels > 1; }));
        ASSERT_TRUE((*flux)->mettre_en_pause());
        // Read once the pause has returned: from then on the count must not move, so a pause may
        // not return while a render is still to come. The second pause checks that pausing a
        // paused stream succeeds.
        const int apres_pause = *appels;
        EXPECT_TRUE((*flux)->mettre_en_pause());
        EXPECT_EQ(*appels, apres_pause) << "aucun rendu après la pause";
        ASSERT_TRUE((*flux)->demarrer());
        // Compared with the count at the pause, not with zero, so the calls made before it cannot
        // pass for a restart.
        EXPECT_TRUE(tests_peripheriques::attendre_que([&] { return *appels > apres_pause; }));
        EXPECT_TRUE(taille_juste->load());
        // The test's own reference goes first, so that the one held by the callback is the last
        // and `temoin` expires exactly when the stream releases the callback.
        appels.reset();
        flux->reset();
        EXPECT_TRUE(temoin.expired()) << "le rendu doit être détruit avec le flux";
    }

    std::unique_ptr<PeripheriqueSortie> peripherique;
    ConfigurationSortie configuration;
};

TEST_F(SortieWasapi, ConfigurationDuMixageEtRenduDansCeFormat) {
    EXPECT_GT(configuration.canaux, 0);
    EXPECT_GT(configuration.frequence, 0u);
    EXPECT_TRUE(configuration.format == FormatEchantillon::f32 || configuration.format == FormatEchantillon::i16);
    auto nom = peripherique->nom();
    EXPECT_TRUE(nom) << nom.error();
    if (configuration.format == FormatEchantillon::f32) {
        jouer_et_compter<float, RenduFlottant>(configuration);
    } else {
        jouer_et_compter<std::int16_t, RenduEntier>(configuration);
    }
}

TEST_F(SortieWasapi, LAutreFormatEtUneAutreDispositionSontConvertis) {
    ConfigurationSortie autre = configuration;
    // Mono at 24000 Hz is meant to differ from the usual mix format, so the stream has to convert
    // channels and rate as well as the sample type chosen below.
    autre.canaux = 1;
    autre.frequence = 24000;
    if (configuration.format == FormatEchantillon::f32) {
        autre.format = FormatEchantillon::i16;
        jouer_et_compter<std::int16_t, RenduEntier>(autre);
    } else {
        autre.format = FormatEchantillon::f32;
        jouer_et_compter<float, RenduFlottant>(autre);
    }
}

TEST_F(SortieWasapi, RefuseUneFormeDeRenduQuiNeCorrespondPasAuFormat) {
    // The formats are set explicitly, so the refusals do not depend on which one the device's mix
    // uses.
    ConfigurationSortie f32 = configuration;
    f32.format = FormatEchantillon::f32;
    EXPECT_FALSE(peripherique->construire_flux(f32, RenduEntier([](std::span<std::int16_t>) {}), [](std::string_view) {}));
    ConfigurationSortie i16 = configuration;
    i16.format = FormatEchantillon::i16;
    EXPECT_FALSE(peripherique->construire_flux(i16, RenduFlottant([](std::span<float>) {}), [](std::string_view) {}));
    ConfigurationSortie u16 = configuration;
    u16.format = FormatEchantillon::u16;
    const auto refus = peripherique->construire_flux(u16, RenduFlottant([](std::span<float>) {}), [](std::string_view) {});
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "format d'échantillon U16 non pris en charge avec ce rendu");
}

}  // namespace
