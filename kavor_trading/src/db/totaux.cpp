#include "db/totaux.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace kavor_trading::db {

namespace {

using sqlite::Connexion;
using sqlite::TypeColonne;

// The update of the totals row for one row (`NEW` or `OLD`) entering (+) or leaving (-) the table.
// Wins and losses use the very tests of the statistics ("> 0", "<= 0"): a NULL profit is neither.
// The profit counts as arithmetic reads it (text as its numeric value, NULL as 0.0), with Neumaier's
// compensation so that adding then removing a trade gives the sum back; a result that is not finite
// turns into NULL in SQLite and stays so until the next recomputation. Built from constants only.
std::string mise_a_jour(std::string_view ligne, char signe) {
  const std::string x = fmt::format("COALESCE({}.total_profit + 0.0, 0.0)", ligne);
  return fmt::format(
      "UPDATE trade_history_totals SET total_trades = total_trades {s} 1,"
      " winning_trades = winning_trades {s} (CASE WHEN {l}.total_profit > 0 THEN 1 ELSE 0 END),"
      " losing_trades = losing_trades {s} (CASE WHEN {l}.total_profit <= 0 THEN 1 ELSE 0 END),"
      " profit_sum = profit_sum {s} {x},"
      " profit_compensation = profit_compensation + CASE WHEN ABS(profit_sum) >= ABS({x})"
      " THEN (profit_sum - (profit_sum {s} {x})) {s} {x}"
      " ELSE ({s}{x} - (profit_sum {s} {x})) + profit_sum END"
      " WHERE id = 1;",
      fmt::arg("s", signe), fmt::arg("l", ligne), fmt::arg("x", x));
}

std::string sql_installation() {
  return "BEGIN IMMEDIATE;"
         "CREATE TABLE IF NOT EXISTS trade_history_totals ("
         " id INTEGER PRIMARY KEY CHECK (id = 1), total_trades INTEGER NOT NULL, winning_trades INTEGER NOT NULL,"
         " losing_trades INTEGER NOT NULL, profit_sum REAL, profit_compensation REAL);"
         "CREATE TRIGGER IF NOT EXISTS trade_history_totals_insert AFTER INSERT ON trade_history BEGIN " +
         mise_a_jour("NEW", '+') +
         " END;"
         "CREATE TRIGGER IF NOT EXISTS trade_history_totals_delete AFTER DELETE ON trade_history BEGIN " +
         mise_a_jour("OLD", '-') +
         " END;"
         "CREATE TRIGGER IF NOT EXISTS trade_history_totals_update AFTER UPDATE OF total_profit ON trade_history "
         "BEGIN " +
         mise_a_jour("OLD", '-') + mise_a_jour("NEW", '+') +
         " END;"
         "DELETE FROM trade_history_totals;"
         "INSERT INTO trade_history_totals SELECT 1, COUNT(*),"
         " COALESCE(SUM(CASE WHEN total_profit > 0 THEN 1 ELSE 0 END), 0),"
         " COALESCE(SUM(CASE WHEN total_profit <= 0 THEN 1 ELSE 0 END), 0),"
         " COALESCE(SUM(total_profit), 0.0), 0.0 FROM trade_history;"
         "COMMIT;";
}

// Without a usable totals row: the same figures from `idx_profit` (a count of the index, a range of
// it, one walk for the sum). Losses are the rest, less the NULL profits, which are neither.
constexpr std::array<std::string_view, 4> sql_parcours = {
    "SELECT COUNT(*) FROM trade_history",
    "SELECT COUNT(*) FROM trade_history WHERE total_profit > 0",
    "SELECT COUNT(*) FROM trade_history WHERE total_profit IS NULL",
    "SELECT COALESCE(SUM(total_profit), 0.0) FROM trade_history",
};

constexpr std::string_view sql_totaux =
    "SELECT total_trades, winning_trades, losing_trades, profit_sum + profit_compensation"
    " FROM trade_history_totals WHERE id = 1";

// Runs a query that yields one row and gives its first column as an integer or a float.
template <class Valeur>
std::expected<Valeur, std::string> valeur(Connexion& connexion, std::string_view sql) {
  auto requete = connexion.preparer(sql);
  if (!requete) return std::unexpected(requete.error());
  auto ligne = requete->avancer();
  if (!ligne) return std::unexpected(ligne.error());
  if (!*ligne) return std::unexpected(std::string("Statistiques de l'historique : une requête n'a rendu aucune ligne"));
  if constexpr (std::is_same_v<Valeur, double>) {
    return requete->reel(0);
  } else {
    return requete->entier(0);
  }
}

std::optional<HistoryStats> depuis_totaux(Connexion& connexion) {
  auto requete = connexion.preparer(sql_totaux);
  if (!requete) return std::nullopt;  // a file that has not been through init_db since the totals came
  auto ligne = requete->avancer();
  if (!ligne || !*ligne || requete->type_colonne(3) == TypeColonne::nul) return std::nullopt;
  return HistoryStats{.total_trades = requete->entier(0),
                      .winning_trades = requete->entier(1),
                      .losing_trades = requete->entier(2),
                      .total_profit = requete->reel(3)};
}

std::expected<HistoryStats, std::string> par_parcours(Connexion& connexion) {
  std::array<std::int64_t, 3> comptes{};
  for (std::size_t i = 0; i < comptes.size(); ++i) {
    auto compte = valeur<std::int64_t>(connexion, sql_parcours[i]);
    if (!compte) return std::unexpected(compte.error());
    comptes[i] = *compte;
  }
  auto somme = valeur<double>(connexion, sql_parcours[3]);
  if (!somme) return std::unexpected(somme.error());
  const auto [total, gagnants, sans_profit] = comptes;
  return HistoryStats{.total_trades = total,
                      .winning_trades = gagnants,
                      .losing_trades = total - gagnants - sans_profit,
                      .total_profit = *somme};
}

}  // namespace

std::expected<void, std::string> installer_totaux(Connexion& connexion) {
  static const std::string sql = sql_installation();
  auto fait = connexion.executer(sql.c_str());
  if (!fait) (void)connexion.executer("ROLLBACK");
  return fait;
}

std::expected<HistoryStats, std::string> lire_statistiques(Connexion& connexion) {
  if (auto debut = connexion.executer("BEGIN"); !debut) return std::unexpected(debut.error());
  std::expected<HistoryStats, std::string> stats;
  if (auto totaux = depuis_totaux(connexion)) {
    stats = *totaux;
  } else {
    stats = par_parcours(connexion);
  }
  if (stats) {
    // Two separate queries: SQLite answers MAX and MIN alone from the ends of `idx_profit`.
    auto meilleur = valeur<double>(connexion, "SELECT COALESCE(MAX(total_profit), 0.0) FROM trade_history");
    auto pire = valeur<double>(connexion, "SELECT COALESCE(MIN(total_profit), 0.0) FROM trade_history");
    if (!meilleur) {
      stats = std::unexpected(meilleur.error());
    } else if (!pire) {
      stats = std::unexpected(pire.error());
    } else {
      stats->best_trade = *meilleur;
      stats->worst_trade = *pire;
    }
  }
  (void)connexion.executer("COMMIT");
  // Added and removed amounts may leave a residue of rounding in the running sum.
  if (stats && stats->total_trades == 0) stats->total_profit = 0.0;
  if (stats && stats->total_trades > 0) {
    stats->win_rate_pct =
        static_cast<double>(stats->winning_trades) / static_cast<double>(stats->total_trades) * 100.0;
  }
  return stats;
}

}  // namespace kavor_trading::db
