// Trade history: recording with the anti-duplicate probe on a 100,000-row file, and the statistics
// over 1,000,000 rows. Each is measured beside a baseline of the same run: the probe without the index
// that serves it (as older files have it), and the statistics computed by one query over every row
// instead of read from the running totals.
//
//   build/bin/bench_historique

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "commun/journal/journal.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"

namespace {

namespace db = kavor_trading::db;

class Dossier {
 public:
  Dossier() : chemin_(std::filesystem::temp_directory_path() / ("kavor_bench_historique_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(chemin_);
  }
  ~Dossier() {
    std::error_code e;
    std::filesystem::remove_all(chemin_, e);
  }
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void executer(const std::filesystem::path& base, const std::string& sql) {
  auto connexion = db::sqlite::Connexion::ouvrir(base, 5000);
  if (!connexion) throw std::runtime_error(connexion.error());
  if (auto fait = connexion->executer(sql.c_str()); !fait) throw std::runtime_error(fait.error());
}

// `lignes` trades spread over four symbols, both directions and a wide range of profits.
std::filesystem::path base_remplie(const std::string& nom, int lignes) {
  const auto base = dossier().chemin() / nom;
  if (auto fait = db::init_db(base); !fait) throw std::runtime_error(fait.error());
  executer(base, "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(lignes) +
                     ") INSERT INTO trade_history (closed_at, symbol, strategy, direction, nb_positions, lot_size,"
                     " avg_entry, avg_exit, total_profit, duration_secs, is_emergency)"
                     " SELECT strftime('%Y-%m-%dT%H:%M:%S', 1700000000 + i * 7, 'unixepoch') || '.123456700+00:00',"
                     " CASE i % 4 WHEN 0 THEN 'XAUUSD' WHEN 1 THEN 'EURUSD' WHEN 2 THEN 'GBPUSD' ELSE 'US30' END,"
                     " 'KavorScalper', CASE i % 2 WHEN 0 THEN 'BUY' ELSE 'SELL' END, 1 + i % 5, 0.01 * (1 + i % 10),"
                     " 2000 + (i % 1000) * 0.37, 2000 + (i % 997) * 0.37, ((i * 7919) % 20001 - 10000) / 100.0,"
                     " i % 3600, i % 50 = 0 FROM n; COMMIT;");
  return base;
}

const std::filesystem::path& base_100k() {
  static const auto base = base_remplie("sonde_100k.db", 100'000);
  return base;
}

const std::filesystem::path& base_100k_sans_index() {
  static const auto base = [] {
    auto b = base_remplie("sonde_100k_sans_index.db", 100'000);
    executer(b, "DROP INDEX idx_doublon");
    return b;
  }();
  return base;
}

const std::filesystem::path& base_1m() {
  static const auto base = base_remplie("stats_1m.db", 1'000'000);
  return base;
}

void enregistrer(benchmark::State& etat, const std::filesystem::path& base) {
  // Profits not in the file, so that every call probes and then writes.
  double profit = 1e6;
  for (auto _ : etat) {
    auto id = db::save_trade(base, db::ClosedTrade{.symbol = "XAUUSD", .strategy = "KavorScalper", .direction = "BUY",
                                                   .nb_positions = 1, .lot_size = 0.01, .avg_entry = 2650.0,
                                                   .avg_exit = 2651.0, .total_profit = profit, .duration_secs = 60});
    if (!id) etat.SkipWithError(id.error().c_str());
    profit += 1.0;
  }
}

void BM_save_trade_sonde_100k(benchmark::State& etat) { enregistrer(etat, base_100k()); }
void BM_save_trade_sonde_100k_sans_index(benchmark::State& etat) { enregistrer(etat, base_100k_sans_index()); }

void BM_get_history_stats_1m(benchmark::State& etat) {
  const auto& base = base_1m();
  for (auto _ : etat) {
    auto stats = db::get_history_stats(base);
    if (!stats) etat.SkipWithError(stats.error().c_str());
    benchmark::DoNotOptimize(stats);
  }
}

// Baseline: the same figures from one query over every row (SQLite walks the narrow `idx_profit`).
void BM_stats_1m_en_une_requete_sur_les_lignes(benchmark::State& etat) {
  const auto& base = base_1m();
  for (auto _ : etat) {
    auto connexion = db::sqlite::Connexion::ouvrir(base, 5000);
    auto requete = connexion->preparer(
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN total_profit > 0 THEN 1 ELSE 0 END), 0),"
        " COALESCE(SUM(CASE WHEN total_profit <= 0 THEN 1 ELSE 0 END), 0), COALESCE(SUM(total_profit), 0.0),"
        " COALESCE(MAX(total_profit), 0.0), COALESCE(MIN(total_profit), 0.0) FROM trade_history");
    auto ligne = requete->avancer();
    if (!ligne) etat.SkipWithError(ligne.error().c_str());
    benchmark::DoNotOptimize(requete->entier(0));
  }
}

BENCHMARK(BM_save_trade_sonde_100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_trade_sonde_100k_sans_index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_get_history_stats_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stats_1m_en_une_requete_sur_les_lignes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The module's INFO line per saved trade would drown the figures.
  commun::journal::installer_console({.niveau_min = commun::journal::Niveau::error, .couleurs = false});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
