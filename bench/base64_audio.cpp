// Base64 decoding of 40 ms audio chunks (24 kHz, 16-bit mono: 1920 bytes, 2560 characters), as the
// speaker path does for every model audio part. Baseline: a straightforward per-character decoder that
// appends to a fresh buffer. The figure that matters is the ratio between the two.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commun/crypto/base64.hpp"

namespace {

// Each byte depends only on its index, so both benchmarks decode the same text on every run. For i
// = 8, 296 ^ 1 = 297, which the cast cuts to 41. 1920 is a multiple of 3, so the text carries no
// '=' padding.
std::string morceau_audio() {
    std::vector<std::uint8_t> pcm(1920);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    return commun::crypto::encoder_base64(pcm);
}

// Shifts six bits per character into the accumulator and takes a byte out once eight are pending.
// "TW" gives 19 and 22: 19 * 64 + 22 = 1238 on 12 bits, and 1238 >> 4 = 77, with 4 bits left over.
// A character outside the alphabet gives an empty result.
std::vector<std::uint8_t> decodage_naif(const std::string& texte) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> sortie;
    std::uint32_t accumulateur = 0;
    int bits = 0;
    for (char c : texte) {
        if (c == '=') break;
        const auto v = alphabet.find(c);
        if (v == std::string::npos) return {};
        accumulateur = (accumulateur << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // At most 6 bits are pending before a character is added, so 12 at most here: one byte per
        // character, and no loop is needed.
        if (bits >= 8) {
            bits -= 8;
            sortie.push_back(static_cast<std::uint8_t>(accumulateur >> bits));
        }
    }
    return sortie;
}

void BM_base64_naif(benchmark::State& etat) {
    const auto texte = morceau_audio();
    for (auto _ : etat) benchmark::DoNotOptimize(decodage_naif(texte));
    // Counts Base64 characters, not decoded bytes; both benchmarks must count alike for their
    // throughputs to compare.
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte.size()));
}

void BM_base64_decoder_dans(benchmark::State& etat) {
    const auto texte = morceau_audio();
    // Declared outside the timed loop, so every iteration is handed the same buffer, while the
    // baseline builds a new vector each time.
    commun::crypto::Octets tampon;
    for (auto _ : etat) {
        benchmark::DoNotOptimize(commun::crypto::decoder_base64_dans(texte, tampon));
        benchmark::ClobberMemory();
    }
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte.size()));
}

}  // namespace

BENCHMARK(BM_base64_naif);
BENCHMARK(BM_base64_decoder_dans);
namespace {

// Console output plus the ratio of the two times per chunk.
class Rapport final : public benchmark::ConsoleReporter {
public:
    Rapport() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A later run of the same name replaces the earlier time.
        for (const auto& r : runs) temps_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto naif = temps_.find("BM_base64_naif");
        const auto rapide = temps_.find("BM_base64_decoder_dans");
        // A command-line filter can leave either benchmark out; the summary is then skipped.
        if (naif != temps_.end() && rapide != temps_.end() && rapide->second > 0) {
            std::printf("decoder_base64_dans : %.1f fois plus rapide que le decodeur naif ; %.0f fois le temps reel "
                        "(40 ms par morceau)\n",
                        naif->second / rapide->second, 40e6 / rapide->second);
        }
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
