// The PortAudio output on ALSA's null device (a real device that accepts and discards samples), set up
// through ~/.asoundrc in a temporary HOME before the audio system is first used by this process.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>

#include "../attente.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/sortie_audio.hpp"

namespace {

using namespace plateforme;

class SortiePortAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // ALSA reads this file when its configuration is first loaded, so it must be written, and
        // HOME switched, before `systeme_audio_par_defaut` is called below.
        std::ofstream(dossier.home() / ".asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
        dossier.appliquer_environnement();
        peripherique = systeme_audio_par_defaut().peripherique_par_defaut();
        ASSERT_NE(peripherique, nullptr) << "aucun périphérique par défaut malgré le périphérique nul d'ALSA";
    }

    // Declared before the device so that it is destroyed after it: the temporary HOME outlives the
    // device.
    banc_essai::DossierTemporaire dossier;
    std::unique_ptr<PeripheriqueSortie> peripherique;
};

TEST_F(SortiePortAudio, OuvreLePeripheriqueParDefautEtAppelleLeRendu) {
    auto configuration = peripherique->configuration_par_defaut();
    ASSERT_TRUE(configuration) << configuration.error();
    EXPECT_EQ(configuration->canaux, 2);
    EXPECT_GT(configuration->frequence, 0u);
    EXPECT_EQ(configuration->format, FormatEchantillon::f32);
    EXPECT_TRUE(peripherique->nom());

    // The counters are shared with the callback, which holds its own references. `temoin` holds
    // none, so it can tell later whether the callback's copy is gone.
    auto appels = std::make_shared<std::atomic<int>>(0);
    auto taille_juste = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<std::atomic<int>> temoin = appels;
    auto flux = peripherique->construire_flux(
        *configuration,
        RenduFlottant([appels, taille_juste, canaux = configuration->canaux](std::span<float> tampon) {
            // The buffer holds interleaved samples, so its size must be a whole number of frames:
            // with 2 channels, 512 floats are 256 frames, while 511 would cut one in half.
            if (tampon.size() % canaux != 0) taille_juste->store(false);
            std::fill(tampon.begin(), tampon.end(), 0.0f);
            ++*appels;
        }),
        [](std::string_view) {});
    ASSERT_TRUE(flux) << flux.error();
    ASSERT_TRUE((*flux)->demarrer());
    // The callback runs outside this test's control once the stream is started, so its first call
    // is waited for rather than expected at once.
    ASSERT_TRUE(tests_peripheriques::attendre_que([&] { return *appels > 0; }));
    EXPECT_TRUE((*flux)->mettre_en_pause());
    EXPECT_TRUE(taille_juste->load());

    // The test drops its own reference first, leaving the callback's as the last one. Destroying
    // the stream must then destroy the callback and expire `temoin`; without this line the check
    // would fail even for a correct stream.
    appels.reset();
    flux->reset();
    EXPECT_TRUE(temoin.expired()) << "le rendu doit être détruit avec le flux";
}

TEST_F(SortiePortAudio, RefuseUneFormeDeRenduQuiNeCorrespondPasAuFormat) {
    auto configuration = peripherique->configuration_par_defaut();
    ASSERT_TRUE(configuration);
    // The default format is f32, as the first test checks, so a callback taking 16-bit integers
    // does not match it.
    auto flux = peripherique->construire_flux(*configuration, RenduEntier([](std::span<std::int16_t>) {}),
                                              [](std::string_view) {});
    EXPECT_FALSE(flux);

    // The u16 format has neither callback form here: it is refused even with the float one.
    ConfigurationSortie u16 = *configuration;
    u16.format = FormatEchantillon::u16;
    EXPECT_FALSE(peripherique->construire_flux(u16, RenduFlottant([](std::span<float>) {}), [](std::string_view) {}));
}

TEST_F(SortiePortAudio, ConstruitUnFluxEntier) {
    auto configuration = peripherique->configuration_par_defaut();
    ASSERT_TRUE(configuration);
    configuration->format = FormatEchantillon::i16;
    // Captured by reference, so it must be declared before the stream: locals are destroyed in
    // reverse order, and the stream with its callback goes first.
    std::atomic<int> appels{0};
    auto flux = peripherique->construire_flux(*configuration, RenduEntier([&](std::span<std::int16_t> tampon) {
                                                  std::fill(tampon.begin(), tampon.end(), std::int16_t{0});
                                                  ++appels;
                                              }),
                                              [](std::string_view) {});
    ASSERT_TRUE(flux) << flux.error();
    ASSERT_TRUE((*flux)->demarrer());
    EXPECT_TRUE(tests_peripheriques::attendre_que([&] { return appels > 0; }));
}

}  // namespace
