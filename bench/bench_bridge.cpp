// MT5 bridge: reading one EA status file (read + decode + record) against the same bytes parsed
// into a tree by nlohmann::json, and writing one command file.
//
//   build/bin/bench_bridge
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "bridge/dossiers_echange.hpp"
#include "bridge/enregistrements_scalper.hpp"
#include "bridge/lecture_fichier.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"

namespace {

namespace fs = std::filesystem;

// Exchange folders shared by the benchmarks. `temp` must stay the first member: the simulators
// take their paths from it while being built, and it is destroyed after them.
struct Banc {
    banc_essai::DossierTemporaire temp;
    banc_essai::SimulateurEa utf8{banc_essai::fichiers_communs_de(temp.roaming()), banc_essai::TypeEa::Scalper, "utf8"};
    banc_essai::SimulateurEa utf16{banc_essai::fichiers_communs_de(temp.roaming()), banc_essai::TypeEa::Step, "utf16"};
    Banc() {
        // Only this simulator is explicitly given candles, and the two are of different EA types,
        // so the gap between the UTF-8 and UTF-16 figures is not the cost of the encoding alone.
        utf8.definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 2000.0));
        utf8.ecrire_status(banc_essai::Encodage::Utf8);
        utf16.ecrire_status(banc_essai::Encodage::Utf16LeAvecMarque);
    }
};

Banc& banc() {
    // Built on the first call, which each benchmark makes before its timed loop, then shared until
    // the program exits.
    static Banc b;
    return b;
}

// Times the whole path on every iteration: open and read, decode to text, fill the record. The
// results are dereferenced without a test, which relies on the status file that `Banc` wrote when
// it was built.
void BM_StatusScalper_LireDecoderEnregistrement(benchmark::State& state) {
    const fs::path chemin = banc().utf8.chemin_status();
    for (auto _ : state) {
        auto octets = bridge::lire_fichier_entier(chemin);
        auto texte = decodeur_mt5::decoder_texte_strict_non_vide(*octets);
        auto status = bridge::scalper::ScalperStatus::from_json(*texte);
        benchmark::DoNotOptimize(status);
    }
    state.SetLabel("ns par fichier (UTF-8)");
}
// The unit must agree with the label set above, which is plain text and does not follow a change
// made here.
BENCHMARK(BM_StatusScalper_LireDecoderEnregistrement)->Unit(benchmark::kNanosecond);

void BM_StatusScalper_Utf16_LireDecoderEnregistrement(benchmark::State& state) {
    // The Step simulator's file, read through the same scalper record as the UTF-8 one.
    const fs::path chemin = banc().utf16.chemin_status();
    for (auto _ : state) {
        auto octets = bridge::lire_fichier_entier(chemin);
        auto texte = decodeur_mt5::decoder_texte_strict_non_vide(*octets);
        auto status = bridge::scalper::ScalperStatus::from_json(*texte);
        benchmark::DoNotOptimize(status);
    }
    state.SetLabel("ns par fichier (UTF-16LE)");
}
BENCHMARK(BM_StatusScalper_Utf16_LireDecoderEnregistrement)->Unit(benchmark::kNanosecond);

// Baseline: the same bytes read, then parsed into a tree by nlohmann::json.
void BM_StatusScalper_LireNlohmannParse(benchmark::State& state) {
    // The UTF-8 file, because the raw bytes go to the parser with no decoding step and
    // nlohmann::json takes byte strings as UTF-8.
    const fs::path chemin = banc().utf8.chemin_status();
    for (auto _ : state) {
        auto octets = bridge::lire_fichier_entier(chemin);
        auto valeur = nlohmann::json::parse(*octets);
        benchmark::DoNotOptimize(valeur);
    }
    state.SetLabel("ns par fichier (référence)");
}
BENCHMARK(BM_StatusScalper_LireNlohmannParse)->Unit(benchmark::kNanosecond);

// The same two, bytes already in memory: decoding and reading alone.
void BM_StatusScalper_EnMemoire_DecoderEnregistrement(benchmark::State& state) {
    // Read once before the loop, so the disk is left out; the gap to the full benchmark is roughly
    // the cost of reading the file.
    const std::string octets = *bridge::lire_fichier_entier(banc().utf8.chemin_status());
    for (auto _ : state) {
        auto texte = decodeur_mt5::decoder_texte_strict_non_vide(octets);
        auto status = bridge::scalper::ScalperStatus::from_json(*texte);
        benchmark::DoNotOptimize(status);
    }
    state.SetLabel("ns par texte");
}
BENCHMARK(BM_StatusScalper_EnMemoire_DecoderEnregistrement)->Unit(benchmark::kNanosecond);

void BM_StatusScalper_EnMemoire_NlohmannParse(benchmark::State& state) {
    // Same bytes as the in-memory record benchmark, so the two differ only in how the text is
    // parsed.
    const std::string octets = *bridge::lire_fichier_entier(banc().utf8.chemin_status());
    for (auto _ : state) {
        auto valeur = nlohmann::json::parse(octets);
        benchmark::DoNotOptimize(valeur);
    }
    state.SetLabel("ns par texte (référence)");
}
BENCHMARK(BM_StatusScalper_EnMemoire_NlohmannParse)->Unit(benchmark::kNanosecond);

// The newest-status scan over five instance folders (lenient decoding, generic value).
void BM_LireStatusEaRecent(benchmark::State& state) {
    // Built before the loop so that copying the path is not timed.
    const auto base = std::optional(banc().temp.roaming());
    for (auto _ : state) {
        auto trouve = bridge::lire_status_ea_recent(std::nullopt, base);
        benchmark::DoNotOptimize(trouve);
    }
    state.SetLabel("ns par scan");
}
BENCHMARK(BM_LireStatusEaRecent)->Unit(benchmark::kNanosecond);

void BM_EcrireCommande(benchmark::State& state) {
    // Every iteration sends to the same folder, and nothing in the loop takes the command away.
    const fs::path dossier = banc().utf8.dossier();
    for (auto _ : state) {
        auto r = bridge::envoyer_commande_dossier(dossier, "CLOSE_ALL", 0.0);
        // A failed write is reported with its error text in place of a timing.
        if (!r) state.SkipWithError(r.error().c_str());
    }
    state.SetLabel("µs par commande (écriture du .tmp, renommage)");
}
BENCHMARK(BM_EcrireCommande)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
