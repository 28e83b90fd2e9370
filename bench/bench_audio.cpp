// Model audio handed to the speaker engine: `ajouter_audio_modele` on 40 ms chunks (24 kHz, 16-bit
// mono: 2560 Base64 characters), that is Base64 decoding, resampling to 48 kHz stereo and queuing.
// Baseline, in the same run: a straightforward version of the same work, one sample at a time
// (per-character decoding, floor and division per frame, one locked push per sample into a deque).
// Printed: both realtime factors (seconds of audio handled per second) and their ratio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cerveau_vocal/moteur_audio.hpp"
#include "commun/crypto/base64.hpp"
#include "plateforme/doubles/sortie_audio_fictive.hpp"

namespace {

constexpr double duree_morceau_s = 0.040;

// One chunk of a 440 Hz sine: 960 samples, low byte first. The cast to uint16_t before the shift
// keeps a negative sample's bit pattern: -2 becomes 0xFFFE, stored as FE then FF.
std::string morceau_audio() {
    std::vector<std::uint8_t> pcm;
    for (int k = 0; k < 960; ++k) {
        const auto s = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.141592653589793 * 440.0 * k / 24000.0));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return commun::crypto::encoder_base64(pcm);
}

// Start-up and building the text stay outside the timed loop. The fake audio system and the
// console are declared before the engine, so they outlive it. If the engine does not start, the
// benchmark reports the error and has no timing.
void BM_ajouter_audio_modele(benchmark::State& etat) {
    plateforme::SystemeAudioFictif audio;  // 48 kHz stereo, 32-bit float
    console::ConsoleMemoire console;
    auto moteur = cerveau_vocal::demarrer_sortie_audio([](float) {}, audio, commun::temps::horloge_systeme(), console);
    if (!moteur) {
        etat.SkipWithError(moteur.error().c_str());
        return;
    }
    const std::string texte = morceau_audio();
    std::size_t n = 0;
    for (auto _ : etat) {
        moteur->ajouter_audio_modele(texte);
        // 64 chunks are 2.56 s of audio. The emptying is timed too, and the baseline does it at
        // the same interval, so the ratio stays fair.
        if (++n % 64 == 0) moteur->vider_file_audio();  // keeps the queue at a playing size
    }
    // kIsRate divides the total by the elapsed time, which turns seconds of audio into a realtime
    // factor: at 10 µs per chunk, 0.040 / 0.00001 = 4000.
    etat.counters["temps_reel_x"] =
        benchmark::Counter(static_cast<double>(etat.iterations()) * duree_morceau_s, benchmark::Counter::kIsRate);
}

// ---- Baseline -----------------------------------------------------------------------------------

struct MoteurNaif {
    // Guards `file`, in the pushes of `ajouter` as in the clearing by the benchmark.
    std::mutex verrou;
    // Interleaved output: each frame is one value repeated for every channel.
    std::deque<float> file;

    // Works in three passes: Base64 to bytes, bytes to floats, then linear interpolation to
    // `frequence` into the queue. A chunk of 960 samples at 48000 Hz on 2 channels gives 1920
    // frames, so 3840 queued floats.
    void ajouter(const std::string& texte, double frequence, int canaux) {
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<std::uint8_t> octets;
        std::uint32_t accumulateur = 0;
        int bits = 0;
        for (char c : texte) {
            if (c == '=') break;
            accumulateur = (accumulateur << 6) | static_cast<std::uint32_t>(alphabet.find(c));
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                octets.push_back(static_cast<std::uint8_t>(accumulateur >> bits));
            }
        }
        std::vector<float> x;
        // The bound k + 1 leaves out a lone last byte, which cannot form a sample.
        for (std::size_t k = 0; k + 1 < octets.size(); k += 2) {
            // Low byte first; the cast to int16_t restores the sign before scaling to [-1, 1).
            // Bytes 00 C0 give 0xC000, that is -16384, so -0.5.
            x.push_back(static_cast<float>(static_cast<std::int16_t>(octets[k] | (octets[k + 1] << 8))) / 32768.0f);
        }
        const std::size_t m = static_cast<std::size_t>(std::round(x.size() * frequence / 24000.0));
        for (std::size_t k = 0; k < m; ++k) {
            // Position of output frame k among the input samples. At 48000 Hz, k = 3 gives 1.5:
            // halfway between samples 1 and 2.
            const double p = k * 24000.0 / frequence;
            const auto i = static_cast<std::size_t>(std::floor(p));
            // The last frames have no right-hand neighbour: for k = 1919, p = 959.5 and i + 1 =
            // 960 would read past the end, so sample 959 serves on both sides. With no samples m
            // is 0, and size() - 1 is never evaluated.
            const std::size_t j = std::min(i + 1, x.size() - 1);
            const float f = static_cast<float>(p - std::floor(p));
            const float y = f * x[j] + (1.0f - f) * x[i];
            for (int c = 0; c < canaux; ++c) {
                std::lock_guard garde(verrou);
                file.push_back(y);
            }
        }
    }
};

void BM_ajouter_audio_naif(benchmark::State& etat) {
    MoteurNaif moteur;
    const std::string texte = morceau_audio();
    std::size_t n = 0;
    for (auto _ : etat) {
        // Same output format as the fake device given to the engine; the two must change together
        // for the ratio to mean anything.
        moteur.ajouter(texte, 48000.0, 2);
        if (++n % 64 == 0) {
            std::lock_guard garde(moteur.verrou);
            moteur.file.clear();
        }
    }
    etat.counters["temps_reel_x"] =
        benchmark::Counter(static_cast<double>(etat.iterations()) * duree_morceau_s, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ajouter_audio_naif);
BENCHMARK(BM_ajouter_audio_modele);

namespace {

class Rapport final : public benchmark::ConsoleReporter {
public:
    Rapport() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Processor time of the benchmark's own thread: work done meanwhile on other threads is
        // not in this figure.
        for (const auto& r : runs) temps_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto naif = temps_.find("BM_ajouter_audio_naif");
        const auto moteur = temps_.find("BM_ajouter_audio_modele");
        // Both times are divisors below, so a benchmark filtered out, or one without a positive
        // time, leaves only the console table.
        if (naif == temps_.end() || moteur == temps_.end() || moteur->second <= 0 || naif->second <= 0) return;
        // Times are in nanoseconds per 40 ms chunk.
        std::printf("ajouter_audio_modele : %.0f fois le temps reel (cible >= 1000) ; version naive : %.0f fois ; "
                    "rapport %.1f\n",
                    duree_morceau_s * 1e9 / moteur->second, duree_morceau_s * 1e9 / naif->second,
                    naif->second / moteur->second);
    }

private:
    std::map<std::string, double> temps_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Rapport rapport;
    benchmark::RunSpecifiedBenchmarks(&rapport);
    benchmark::Shutdown();
}
