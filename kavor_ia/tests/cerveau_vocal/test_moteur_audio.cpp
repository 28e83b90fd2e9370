/*
 * Feeds base64 PCM to the speaker engine and checks what comes out of a simulated audio device,
 * with time moved by hand. Samples enter at 24 kHz mono through ajouter_audio_modele, are
 * resampled and duplicated per channel into a queue, and leave when the test calls rendre on the
 * device. The rendering also reports loudness through a callback, which the bench collects in
 * niveaux so that the timing of the closing zero can be checked. The last part covers opening: the
 * order of its failures, its console lines, and the release of the callback and the stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "cerveau_vocal/moteur_audio.hpp"
#include "commun/crypto/base64.hpp"
#include "plateforme/doubles/sortie_audio_fictive.hpp"

namespace {

using cerveau_vocal::MoteurAudio;
using commun::temps::HorlogeManuelle;
using plateforme::ConfigurationSortie;
using plateforme::FormatEchantillon;
using plateforme::SystemeAudioFictif;
using namespace std::chrono_literals;

// The model's audio is 16-bit little-endian, so the low byte goes first: 16384 (0x4000) becomes 00
// 40, or "AEA=". Going through uint16_t makes the split work on the bit pattern of negative
// samples: -1 gives FF FF.
std::string base64_de(const std::vector<std::int16_t>& echantillons) {
    commun::crypto::Octets octets;
    for (std::int16_t s : echantillons) {
        const auto u = static_cast<std::uint16_t>(s);
        octets.push_back(static_cast<std::uint8_t>(u & 0xFF));
        octets.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return commun::crypto::encoder_base64(octets);
}

// 440 Hz at 24 kHz, 40 ms.
std::vector<std::int16_t> sinus_24k(std::size_t n = 960) {
    // The 960 samples hold 17.6 periods, so the wave stops mid-cycle on a non-zero value. That
    // lets the tests tell a held last sample from the silence that follows it.
    std::vector<std::int16_t> s(n);
    for (std::size_t k = 0; k < n; ++k) {
        s[k] = static_cast<std::int16_t>(std::lround(0.6 * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * k / 24000.0)));
    }
    return s;
}

// Linear interpolation computed with exact rational positions (k x 24000 / R in integers).
std::vector<double> reference(const std::vector<std::int16_t>& s, std::uint32_t frequence) {
    const std::uint64_t n = s.size();
    // Adding 24000 before dividing by 48000 rounds instead of truncating: one sample at 44100 Hz
    // is worth 1.84 frames and counts as 2.
    const std::uint64_t m = (2 * n * frequence + 24000) / 48000;  // n x R / 24000, halves rounded up
    std::vector<double> y(m);
    for (std::uint64_t k = 0; k < m; ++k) {
        // Each position is computed from k alone, so no rounding error builds up along the signal.
        // At 44100 Hz, k = 2 gives 48000 / 44100: index 1, remainder 3900, fraction 0.088.
        const std::uint64_t i = k * 24000 / frequence;
        const double f = static_cast<double>(k * 24000 % frequence) / frequence;
        // Past the last sample there is no right-hand neighbour, so the last one is held. With an
        // empty input n - 1 would wrap around, but m is then 0 and the loop is not entered.
        const std::uint64_t j = std::min(i + 1, n - 1);
        y[k] = (1.0 - f) * (s[i] / 32768.0) + f * (s[j] / 32768.0);
    }
    return y;
}

// The level callback captures this, so a bench must stay where it was built. The engine is
// declared last and therefore destroyed first, while the device, the clock and niveaux still
// exist.
struct Banc {
    explicit Banc(ConfigurationSortie configuration = {2, 48000, FormatEchantillon::f32})
        : audio(SystemeAudioFictif::Reglages{.configuration = configuration}),
          horloge(commun::temps::InstantUtc{std::chrono::sys_days{std::chrono::year{2025} / 3 / 7}}) {
        auto ouvert = cerveau_vocal::demarrer_sortie_audio(
            [this](float niveau) { niveaux.push_back(niveau); }, audio, horloge, console);
        // ASSERT macros cannot be used in a constructor because they return from the function;
        // GoogleTest reports the exception as a failure of the test instead.
        if (!ouvert) throw std::runtime_error(ouvert.error());
        moteur.emplace(std::move(*ouvert));
    }

    // Plays the part of the sound card: one call is one device callback, and so at most one level.
    // The size counts individual samples, all channels together.
    std::vector<float> rendre(std::size_t echantillons) {
        // -9.0 lies outside the range of audio samples, so a slot the engine forgets to write
        // shows up instead of passing for silence.
        std::vector<float> tampon(echantillons, -9.0f);
        EXPECT_TRUE(audio.rendre(std::span<float>(tampon)));
        return tampon;
    }

    SystemeAudioFictif audio;
    HorlogeManuelle horloge;
    console::ConsoleMemoire console;
    std::vector<float> niveaux;
    std::optional<MoteurAudio> moteur;
};

// ---- Resampling ----------------------------------------------------------------------------------

struct CasSinus {
    std::uint16_t canaux;
    std::uint32_t frequence;
    // Written by hand rather than computed, so that a mistake in the frame count of reference() is
    // caught too.
    std::size_t trames_attendues;
};

void PrintTo(const CasSinus& cas, std::ostream* os) { *os << cas.frequence << " Hz, " << cas.canaux << " canaux"; }

class SinusReechantillonne : public ::testing::TestWithParam<CasSinus> {};

TEST_P(SinusReechantillonne, SuitLaReferenceEchantillonParEchantillon) {
    const CasSinus cas = GetParam();
    Banc banc({cas.canaux, cas.frequence, FormatEchantillon::f32});
    const auto sinus = sinus_24k();
    banc.moteur->ajouter_audio_modele(base64_de(sinus));
    const std::vector<double> attendu = reference(sinus, cas.frequence);
    ASSERT_EQ(attendu.size(), cas.trames_attendues);
    // The queue counts samples after resampling and channel duplication, not frames: 1920 frames
    // in stereo make 3840.
    ASSERT_EQ(banc.moteur->echantillons_en_attente(), attendu.size() * cas.canaux);

    std::vector<float> joue;
    // Reads whole blocks of 256 frames until at least 100 frames past the end. At 48000 Hz, 2020
    // frames are wanted, so 8 blocks are pulled and the last 128 frames must be silence.
    while (joue.size() < (attendu.size() + 100) * cas.canaux) {
        auto tampon = banc.rendre(256 * cas.canaux);
        joue.insert(joue.end(), tampon.begin(), tampon.end());
    }
    for (std::size_t k = 0; k < attendu.size(); ++k) {
        for (std::uint16_t c = 0; c < cas.canaux; ++c) {
            // The output is float and the reference double, hence a small tolerance instead of
            // equality. Every channel must carry the same mono value.
            ASSERT_NEAR(joue[k * cas.canaux + c], attendu[k], 1e-6) << "trame " << k << " canal " << c;
        }
    }
    // At 48000 Hz the last frame (k = 1919) falls at position 959.5, beyond the last sample 959.
    // It must repeat that sample, not fade towards zero.
    if (cas.frequence == 48000) {
        EXPECT_FLOAT_EQ(joue[(attendu.size() - 1) * cas.canaux], static_cast<float>(sinus.back() / 32768.0));
    }
    for (std::size_t k = attendu.size() * cas.canaux; k < joue.size(); ++k) ASSERT_EQ(joue[k], 0.0f);
}

// The rates cover doubling, a fractional ratio, a straight copy and a reduction. The generated
// names, such as 48000Hz_2canaux, keep to the letters, digits and underscores GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Peripheriques, SinusReechantillonne,
                         ::testing::Values(CasSinus{2, 48000, 1920}, CasSinus{1, 44100, 1764}, CasSinus{1, 24000, 960},
                                           CasSinus{2, 16000, 640}),
                         [](const auto& info) {
                             return std::to_string(info.param.frequence) + "Hz_" + std::to_string(info.param.canaux) + "canaux";
                         });

// 480 x 44100 / 24000 is exactly 882, so any other count would make successive chunks drift in
// length.
TEST(Reechantillonnage, QuatreCentQuatreVingtsEchantillonsDonnent882TramesA44100) {
    EXPECT_EQ(cerveau_vocal::trames_reechantillonnees(480, 44100), 882u);
    EXPECT_EQ(cerveau_vocal::trames_reechantillonnees(480, 48000), 960u);
}

TEST(FormeEntiere, SuitLaReferenceA48kStereo) {
    Banc banc({2, 48000, FormatEchantillon::i16});
    const auto sinus = sinus_24k();
    banc.moteur->ajouter_audio_modele(base64_de(sinus));
    const std::vector<double> attendu = reference(sinus, 48000);

    std::vector<std::int16_t> joue;
    while (joue.size() < attendu.size() * 2 + 64) {
        // 77 marks the slots the engine has not written, as -9.0 does for float buffers.
        std::vector<std::int16_t> tampon(512, 77);
        ASSERT_TRUE(banc.audio.rendre(std::span<std::int16_t>(tampon)));
        joue.insert(joue.end(), tampon.begin(), tampon.end());
    }
    for (std::size_t k = 0; k < attendu.size(); ++k) {
        // Integer output scales by 32767 and cuts towards zero. The tolerance of one step below
        // absorbs a float that lands just on the other side of an integer from the double.
        const double v = std::trunc(std::clamp(attendu[k] * 32767.0, -32768.0, 32767.0));
        ASSERT_NEAR(joue[2 * k], v, 1.0) << "trame " << k;
        ASSERT_EQ(joue[2 * k], joue[2 * k + 1]);
    }
    for (std::size_t k = attendu.size() * 2; k < joue.size(); ++k) ASSERT_EQ(joue[k], 0);
}

TEST(FormeEntiere, ExtremesEcritsSur32767) {
    Banc banc({1, 24000, FormatEchantillon::i16});
    // At 24000 Hz mono the four samples come out one for one, which isolates the conversion to
    // integers from the resampling.
    banc.moteur->ajouter_audio_modele(base64_de({-32768, 32767, 16384, -1}));
    std::vector<std::int16_t> tampon(4);
    ASSERT_TRUE(banc.audio.rendre(std::span<std::int16_t>(tampon)));
    // -1.0 -> -32767; 32767/32768 -> 32766.0000305 -> 32766; 0.5 -> 16383.5 -> 16383; -1/32768 -> -0.99997 -> 0
    EXPECT_EQ(tampon, (std::vector<std::int16_t>{-32767, 32766, 16383, 0}));
}

// ---- Decoding ------------------------------------------------------------------------------------

TEST(DecodageAudio, TextesRefusesOuTropCourts) {
    Banc banc({1, 24000, FormatEchantillon::f32});
    // In order: two texts without padding, a single byte (half a sample), the URL-safe alphabet,
    // padding in the middle, a space, and leftover bits that are not zero. A refused text must
    // leave both the queue and the speaking state untouched.
    for (std::string texte : {"AAA", "AA", "AA==", "-_8A", "AAE=AAAA", "A A=", "AAB="}) {
        banc.moteur->ajouter_audio_modele(texte);
        EXPECT_EQ(banc.moteur->echantillons_en_attente(), 0u) << texte;
        EXPECT_FALSE(banc.moteur->parle()) << texte;
    }
    banc.moteur->ajouter_audio_modele("AEAA");  // 3 bytes: one sample (0x4000 = 0.5), the third ignored
    EXPECT_EQ(banc.moteur->echantillons_en_attente(), 1u);
    EXPECT_EQ(banc.rendre(2), (std::vector<float>{0.5f, 0.0f}));
}

// ---- Level rule ----------------------------------------------------------------------------------

TEST(RegleDeNiveau, UnNiveauParRenduPuisUnSeulZeroApres400ms) {
    Banc banc({1, 24000, FormatEchantillon::f32});
    banc.rendre(100);
    EXPECT_TRUE(banc.niveaux.empty()) << "silence au démarrage : aucun niveau";

    banc.moteur->ajouter_audio_modele(base64_de(std::vector<std::int16_t>(150, 16384)));  // 150 x 0.5
    EXPECT_TRUE(banc.moteur->parle());
    banc.rendre(100);  // 50 left in the queue
    banc.rendre(100);  // 50 of sound, 50 of silence
    ASSERT_EQ(banc.niveaux.size(), 2u);
    EXPECT_FLOAT_EQ(banc.niveaux[0], 0.5f);
    // The level is the root mean square over the whole buffer, silent half included: sqrt(50 x
    // 0.25 / 100) = 0.354, not the 0.5 of the audible part.
    EXPECT_FLOAT_EQ(banc.niveaux[1], std::sqrt(50 * 0.25f / 100));

    // The limit is strict: at exactly 400 ms after the last sound the engine still counts as
    // speaking, and one more millisecond closes the phrase.
    banc.horloge.avancer(400ms);
    banc.rendre(100);
    EXPECT_EQ(banc.niveaux.size(), 2u) << "400 ms tout juste : pas encore";
    EXPECT_TRUE(banc.moteur->parle());
    banc.horloge.avancer(1ms);
    banc.rendre(100);
    ASSERT_EQ(banc.niveaux.size(), 3u);
    // The closing 0.0 and the end of parle() come from the same render. Time passing is not
    // enough; the device has to ask for samples again.
    EXPECT_EQ(banc.niveaux[2], 0.0f);
    EXPECT_FALSE(banc.moteur->parle());
    banc.horloge.avancer(5s);
    banc.rendre(100);
    EXPECT_EQ(banc.niveaux.size(), 3u) << "un seul zéro";
}

TEST(RegleDeNiveau, UnAudioMuetEnFileEnvoieQuandMemeSesNiveaux) {
    Banc banc({1, 24000, FormatEchantillon::f32});
    // All-zero samples tell queued audio apart from an empty queue. After the first two renders
    // 200 then 100 samples are left, so their 0.0 levels are sent although nothing is audible.
    banc.moteur->ajouter_audio_modele(base64_de(std::vector<std::int16_t>(300, 0)));
    banc.rendre(100);
    banc.rendre(100);
    EXPECT_EQ(banc.niveaux, (std::vector<float>{0.0f, 0.0f}));
    banc.rendre(100);  // empties the queue, quiet, last sound just now
    EXPECT_EQ(banc.niveaux.size(), 2u);
    banc.horloge.avancer(401ms);
    banc.rendre(100);
    EXPECT_EQ(banc.niveaux, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

// Emptying the queue ends speech at once, so the delayed zero must not follow, even long after the
// 400 ms have passed.
TEST(RegleDeNiveau, ApresViderFileAucunZeroDeCloture) {
    Banc banc({1, 24000, FormatEchantillon::f32});
    banc.moteur->ajouter_audio_modele(base64_de(std::vector<std::int16_t>(1000, 8000)));
    banc.rendre(100);
    ASSERT_EQ(banc.niveaux.size(), 1u);
    banc.moteur->vider_file_audio();
    EXPECT_FALSE(banc.moteur->parle());
    EXPECT_EQ(banc.moteur->echantillons_en_attente(), 0u);
    EXPECT_EQ(banc.rendre(3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    banc.horloge.avancer(2s);
    banc.rendre(100);
    EXPECT_EQ(banc.niveaux.size(), 1u);
}

TEST(RegleDeNiveau, SortieDesactiveeSilenceSansNiveau) {
    Banc banc({1, 24000, FormatEchantillon::f32});
    banc.moteur->ajouter_audio_modele(base64_de(std::vector<std::int16_t>(500, 8000)));
    // Disabling freezes the queue without emptying it: the first 500 samples stay counted, the
    // next 500 are dropped, and renders give silence with no level.
    EXPECT_TRUE(banc.moteur->desactiver_sortie());
    banc.moteur->ajouter_audio_modele(base64_de(std::vector<std::int16_t>(500, 8000)));
    EXPECT_EQ(banc.moteur->echantillons_en_attente(), 500u) << "l'audio arrivé après est perdu";
    EXPECT_EQ(banc.rendre(4), (std::vector<float>(4, 0.0f)));
    banc.horloge.avancer(1s);
    banc.rendre(100);
    EXPECT_TRUE(banc.niveaux.empty());
}

TEST(Silence, CoupeMetEnPauseEtVide) {
    Banc banc;
    banc.moteur->ajouter_audio_modele(base64_de(sinus_24k()));
    // Unlike desactiver_sortie, silencing also pauses the device stream and throws away what was
    // queued.
    banc.moteur->silencer();
    EXPECT_FALSE(banc.moteur->sortie_active());
    EXPECT_EQ(banc.audio.nombre_pauses(), 1);
    EXPECT_FALSE(banc.audio.flux_en_lecture());
    EXPECT_EQ(banc.moteur->echantillons_en_attente(), 0u);
    EXPECT_FALSE(banc.moteur->parle());
}

// ---- Opening -------------------------------------------------------------------------------------

struct CasOuverture {
    const char* nom;
    SystemeAudioFictif::Reglages reglages;
    std::string erreur;
    // True when the failure comes after the device line has been printed, that is from the format
    // check onwards.
    bool ligne_peripherique;
};

void PrintTo(const CasOuverture& cas, std::ostream* os) { *os << cas.nom; }

class Ouverture : public ::testing::TestWithParam<CasOuverture> {};

TEST_P(Ouverture, EchecsDansLOrdreEtOffreLiberee) {
    const CasOuverture& cas = GetParam();
    SystemeAudioFictif audio(cas.reglages);
    HorlogeManuelle horloge;
    console::ConsoleMemoire console;
    auto temoin = std::make_shared<int>(0);
    std::weak_ptr<int> faible = temoin;
    // The callback takes the sole strong reference to temoin, so faible expires once the last copy
    // of the callback is destroyed. ouvert is still alive at that check, so the failed opening
    // itself must have let go of it.
    auto ouvert = cerveau_vocal::demarrer_sortie_audio([t = std::move(temoin)](float) {}, audio, horloge, console);
    ASSERT_FALSE(ouvert);
    EXPECT_EQ(ouvert.error(), cas.erreur);
    EXPECT_TRUE(faible.expired()) << "l'émetteur de niveaux doit être libéré";
    // In the demarrage case the failure comes after the stream was built, so it has to be closed
    // again.
    EXPECT_FALSE(audio.flux_existe());
    std::vector<std::string> lignes;
    if (cas.ligne_peripherique) lignes.push_back("🔊 [Audio Natif] Sortie Haut-parleurs: Haut-parleurs de test (48000 Hz, 2 canaux)");
    EXPECT_EQ(console.lignes_sortie(), lignes);
    EXPECT_TRUE(console.lignes_erreur().empty());
}

// Starts from the default settings and lets the lambda change one of them, so each case breaks a
// single step of the opening.
SystemeAudioFictif::Reglages reglages(auto&& modifier) {
    SystemeAudioFictif::Reglages r;
    modifier(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    CinqErreurs, Ouverture,
    ::testing::Values(
        CasOuverture{"sans_peripherique", reglages([](auto& r) { r.peripherique_present = false; }),
                     "Aucun haut-parleur détecté sur le système.", false},
        CasOuverture{"configuration", reglages([](auto& r) { r.configuration = std::unexpected("périphérique débranché"); }),
                     "Erreur configuration haut-parleur: périphérique débranché", false},
        CasOuverture{"format", reglages([](auto& r) { r.configuration = ConfigurationSortie{2, 48000, FormatEchantillon::u16}; }),
                     "Format audio sortie non supporté: U16", true},
        CasOuverture{"construction", reglages([](auto& r) { r.erreur_construction = "mode exclusif refusé"; }),
                     "Impossible d'ouvrir le haut-parleur: mode exclusif refusé", true},
        CasOuverture{"demarrage", reglages([](auto& r) { r.erreur_demarrage = "périphérique occupé"; }),
                     "Erreur démarrage lecture audio: périphérique occupé", true}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Ouverture, SuccesAnnonceLePeripheriqueEtDemarre) {
    // An unreadable device name does not stop the opening. The name is printed empty, which leaves
    // the two spaces in the expected line.
    SystemeAudioFictif audio(reglages([](auto& r) { r.nom = std::unexpected("illisible"); }));
    HorlogeManuelle horloge;
    console::ConsoleMemoire console;
    auto ouvert = cerveau_vocal::demarrer_sortie_audio([](float) {}, audio, horloge, console);
    ASSERT_TRUE(ouvert) << ouvert.error();
    EXPECT_TRUE(audio.flux_en_lecture());
    EXPECT_EQ(ouvert->canaux(), 2);
    EXPECT_EQ(ouvert->frequence(), 48000u);
    EXPECT_EQ(console.lignes_sortie(), (std::vector<std::string>{
                                           "🔊 [Audio Natif] Sortie Haut-parleurs:  (48000 Hz, 2 canaux)",
                                           "🟢 [Audio Natif] Sortie audio haut-parleurs Kavor IA démarrée avec succès.",
                                       }));
    EXPECT_TRUE(audio.signaler_erreur("sous-alimentation du tampon"));
    EXPECT_EQ(console.lignes_erreur(),
              std::vector<std::string>{"⚠️ [Audio Sortie] Erreur lecture: sous-alimentation du tampon"});
}

TEST(Liberation, LibererLeMoteurFermeLeFluxEtLOffre) {
    SystemeAudioFictif audio;
    HorlogeManuelle horloge;
    console::ConsoleMemoire console;
    auto temoin = std::make_shared<int>(0);
    std::weak_ptr<int> faible = temoin;
    {
        auto ouvert = cerveau_vocal::demarrer_sortie_audio([t = std::move(temoin)](float) {}, audio, horloge, console);
        ASSERT_TRUE(ouvert);
        // Moving the engine must carry the callback and the stream along: they outlive the move
        // and go away with the shared pointer at the end of the block.
        auto partage = std::make_shared<MoteurAudio>(std::move(*ouvert));
        EXPECT_FALSE(faible.expired());
    }
    EXPECT_TRUE(faible.expired());
    EXPECT_FALSE(audio.flux_existe());
}

}  // namespace
