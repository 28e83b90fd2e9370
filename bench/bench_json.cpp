// JSON reader against nlohmann::json::parse, on the same corpus of EA status-like texts
// (a few hundred bytes to 50 kB: numbers, nested arrays of candles, strings), in the same run.
//
//   build/bin/bench_json            prints each benchmark (median of 7 interleaved runs), then the
//                                   ratios of median CPU times
//
// Measured: nlohmann::json::parse (baseline), Document::analyser (our tree), analyser_valeur
// (our reader building nlohmann values) and lire_texte<record> (records read straight from text).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/json/json.hpp"

namespace j = commun::json;

namespace {

// `table_json` ties each JSON key to a member. The table is a function-local static, built once
// and then shared by every candle read.
struct Bougie {
  std::int64_t time = 0;
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t tick_volume = 0;
  static const j::Table<Bougie>& table_json() {
    static const j::Table<Bougie> t("Bougie", {j::champ("time", &Bougie::time), j::champ("open", &Bougie::open),
                                               j::champ("high", &Bougie::high), j::champ("low", &Bougie::low),
                                               j::champ("close", &Bougie::close),
                                               j::champ("tick_volume", &Bougie::tick_volume)});
    return t;
  }
};

// The generated texts also carry "comment" and "flags", which have no field here, so
// `lire_texte<Statut>` has to get past them while the other readers build them into their result.
struct Statut {
  std::string symbol;
  double bid = 0, ask = 0, spread = 0, balance = 0, equity = 0, profit = 0;
  std::optional<std::int32_t> positions_total;
  std::optional<std::string> position_type;
  std::vector<std::uint64_t> tickets;
  std::int64_t timestamp = 0;
  std::vector<Bougie> m15_history, m5_history, m1_history;
  static const j::Table<Statut>& table_json() {
    static const j::Table<Statut> t(
        "Statut", {j::champ("symbol", &Statut::symbol), j::champ("bid", &Statut::bid), j::champ("ask", &Statut::ask),
                   j::champ("spread", &Statut::spread), j::champ("balance", &Statut::balance),
                   j::champ("equity", &Statut::equity), j::champ("profit", &Statut::profit),
                   j::champ("positions_total", &Statut::positions_total),
                   j::champ("position_type", &Statut::position_type),
                   j::champ("tickets", &Statut::tickets, std::vector<std::uint64_t>{}),
                   j::champ("timestamp", &Statut::timestamp),
                   j::champ("m15_history", &Statut::m15_history, std::vector<Bougie>{}),
                   j::champ("m5_history", &Statut::m5_history, std::vector<Bougie>{}),
                   j::champ("m1_history", &Statut::m1_history, std::vector<Bougie>{})});
    return t;
  }
};

// One status text with `bougies` candles spread over the three lists.
std::string statut(std::mt19937_64& g, int bougies) {
  // Prices only have to look like prices to a parser. `close` is drawn apart from `open`, so it
  // may fall outside the candle's low to high range.
  std::uniform_real_distribution<double> prix(1900.0, 2100.0);
  std::string s = "{\n  \"symbol\": \"XAUUSD\",\n  \"comment\": \"Stratégie activée — niveau \\\"prudent\\\"\",\n";
  s += "  \"bid\": " + j::texte_flottant(prix(g)) + ",\n  \"ask\": " + j::texte_flottant(prix(g)) + ",\n";
  s += "  \"spread\": 23,\n  \"balance\": 10234.56,\n  \"equity\": 10198.12,\n  \"profit\": -36.44,\n";
  s += "  \"positions_total\": 3,\n  \"position_type\": \"BUY\",\n";
  s += "  \"tickets\": [1234567801, 1234567802, 1234567803],\n  \"timestamp\": 1741356309,\n";
  s += "  \"flags\": {\"connected\": true, \"trade_allowed\": false, \"extra\": null},\n";
  const char* listes[] = {"m15_history", "m5_history", "m1_history"};
  for (int l = 0; l < 3; ++l) {
    s += "  \"";
    s += listes[l];
    s += "\": [";
    // Integer division: 300 candles give 100 per list, and 0 gives three empty arrays with their
    // keys still present. A count that is not a multiple of 3 would lose its remainder; those in
    // `corpus` all are.
    for (int k = 0; k < bougies / 3; ++k) {
      // The comma goes before every candle but the first, as JSON allows none after the last.
      if (k) s += ",";
      const double o = prix(g);
      s += "\n    {\"time\": " + std::to_string(1741300000 + k * 60) + ", \"open\": " + j::texte_flottant(o) +
           ", \"high\": " + j::texte_flottant(o + 1.25) + ", \"low\": " + j::texte_flottant(o - 0.75) +
           ", \"close\": " + j::texte_flottant(prix(g)) + ", \"tick_volume\": " + std::to_string(100 + k % 900) + "}";
    }
    s += "]";
    // The last list closes the object, so it takes no comma.
    s += l < 2 ? ",\n" : "\n";
  }
  s += "}\n";
  return s;
}

// Built once from a fixed seed, so the four benchmarks read identical texts and a later run of the
// same build gets them again. The counts must stay in growing order: `ratios` prints the first and
// last texts as the smallest and largest.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> c = [] {
    std::mt19937_64 g(42);
    std::vector<std::string> v;
    for (int bougies : {0, 3, 12, 30, 60, 120, 180, 300}) v.push_back(statut(g, bougies));
    return v;
  }();
  return c;
}

std::size_t octets_corpus() {
  std::size_t n = 0;
  for (const auto& t : corpus()) n += t.size();
  return n;
}

// Call it after the timing loop, when the iteration count is final. One iteration reads the whole
// corpus, so the bytes processed are iterations times the corpus size.
void fin(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets_corpus()));
}

void BM_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& t : corpus()) {
      // No error test here, unlike the other three: this call throws on malformed text instead of
      // returning an error. In all four, the result is declared inside the inner loop, so the cost
      // of destroying it is measured along with the parse.
      auto v = nlohmann::json::parse(t);
      benchmark::DoNotOptimize(v);
    }
  }
  fin(state);
}
BENCHMARK(BM_nlohmann_parse);

void BM_document_analyser(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& t : corpus()) {
      auto d = j::Document::analyser(t);
      if (!d) state.SkipWithError(d.error().c_str());
      benchmark::DoNotOptimize(d);
    }
  }
  fin(state);
}
BENCHMARK(BM_document_analyser);

void BM_analyser_valeur(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& t : corpus()) {
      auto v = j::analyser_valeur(t);
      if (!v) state.SkipWithError(v.error().c_str());
      benchmark::DoNotOptimize(v);
    }
  }
  fin(state);
}
BENCHMARK(BM_analyser_valeur);

// The other benchmarks stop at a generic tree; this one ends with typed members filled in, so its
// time includes the conversion to the record.
void BM_lire_texte_enregistrement(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& t : corpus()) {
      auto r = j::lire_texte<Statut>(t);
      if (!r) state.SkipWithError(r.error().c_str());
      benchmark::DoNotOptimize(r);
    }
  }
  fin(state);
}
BENCHMARK(BM_lire_texte_enregistrement);

// Keeps each benchmark's median CPU time per iteration to print the ratios after the table. On a
// shared machine the runs are repeated and interleaved so that a burst of load hits both sides.
class Rapport : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // With repetitions, the library also reports aggregates such as the mean and the standard
      // deviation, and storing those would spoil the ratios. Single runs are accepted so that a
      // run without repetitions, which has no median, still fills the map. When both come, the
      // median is reported after the runs and replaces them.
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median") {
        // The adjusted time is expressed in the benchmark's own unit. The ratios are meaningful
        // because the four registrations all keep the default one; giving a single one another
        // `Unit` would skew its ratio.
        temps_[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Call it after all the runs, since interleaving leaves no benchmark complete before the end. It
  // prints nothing when a filter has left out the baseline.
  void ratios() const {
    const auto base = temps_.find("BM_nlohmann_parse");
    if (base == temps_.end()) return;
    std::printf("\nCorpus: %zu texts, %zu bytes (%zu to %zu bytes each)\n", corpus().size(), octets_corpus(),
                corpus().front().size(), corpus().back().size());
    for (const auto& [nom, t] : temps_) {
      if (nom == base->first) continue;
      // Baseline time over the other's time, so above 1 means faster than the baseline: 900 ns
      // against 300 ns prints 3.00x.
      std::printf("ratio nlohmann::json::parse / %s = %.2fx\n", nom.c_str(), base->second / t);
    }
  }

 private:
  std::map<std::string, double> temps_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // Arrays rather than literals, because the library takes `char**`, which a string literal cannot
  // supply. They live in `main`, so the pointers stay valid throughout.
  char repetitions[] = "--benchmark_repetitions=7";
  char melange[] = "--benchmark_enable_random_interleaving=true";
  char agregats[] = "--benchmark_report_aggregates_only=true";
  // These defaults apply only when the command line is bare. A single argument, even just a
  // filter, turns off all three.
  if (argc == 1) args.insert(args.end(), {repetitions, melange, agregats});
  // Taken after the insertion, which changes the count (1 becomes 4) and may move the vector's
  // storage.
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  Rapport rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratios();
  benchmark::Shutdown();
  return 0;
}
