#pragma once
// Baskets open or closed that are not yet in the trade history (from their first fill on), kept in a
// small file beside the database so that a basket closed while the engine was down, or while the
// history was busy, is still recorded, and only once. Every operation reads and rewrites the whole file atomically under one process-wide lock. The
// writes are not synced on their own: a close command must not wait for the disk. `synchroniser_clotures`
// puts the file on the disk, and `inscrire_cloture` does so before the row is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/temps/horloge.hpp"
#include "db/records.hpp"

namespace kavor_trading::db {

struct ClotureEnAttente {
  // Strategy, EA folder and the basket's first opening order: one basket, one key.
  std::string cle;
  std::string strategie_ea;  // the kind's name ("KavorScalper", "GoldSniper", ...)
  std::string dossier;       // the EA's exchange folder, UTF-8
  // The figures when the close was sent (`avg_exit` the bid then, `total_profit` the floating profit).
  ClosedTrade trade;
  std::int64_t debut_ms = 0;  // Unix milliseconds of the first opening order (or of the run's start)
  std::int64_t envoi_ms = 0;  // Unix milliseconds of the close; 0 while none was sent
  // The account's balance when the basket opened: its realised result is the balance change from there
  // (absent in files written before it was kept, or when the EA gave none).
  std::optional<double> solde_ouverture;
  // The tickets of the basket's positions when the EA lists them: the positions it owns.
  std::vector<std::uint64_t> tickets;
  // Set once the record is decided: the row is written with this `closed_at`, which makes a second
  // writing of the same basket find the first.
  std::optional<std::string> closed_at;
};

// What a basket realised: the balance `solde` less the balance it opened at, to the cent (the difference
// of two balances carries their binary noise). None when either is unknown (not a positive number).
std::optional<double> ecart_de_solde(std::optional<double> ouverture, double solde);

// Whose are the positions an EA shows (`positions`, and `tickets` when it lists them), for a note of an
// earlier run: its own (some of its tickets when both list them, else the same count), gone (none at
// all, or none of its tickets), or others it cannot be shown to own.
enum class Possession { sienne, partie, autre };
Possession possession(const ClotureEnAttente& note, std::int64_t positions, const std::vector<std::uint64_t>* tickets);

// `kavor_clotures_en_attente.json` in the folder of `kavor_history.db`.
std::filesystem::path chemin_clotures(const std::filesystem::path& chemin_db);

// The entries (none for a missing file). A file that does not read is set aside with the suffix
// ".illisible" and reported, never overwritten.
std::expected<std::vector<ClotureEnAttente>, std::string> lire_clotures(const std::filesystem::path& chemin);

// Adds the entry, or replaces the one with the same key (a decided one keeps its record). Called before
// the close command is written, so that the entry exists before the command does: an engine killed once
// the EA has the command still records the basket. The caller then syncs the file (a power cut).
std::expected<void, std::string> noter_cloture(const std::filesystem::path& chemin, const ClotureEnAttente& entree);

// Flushes the file to the disk (nothing to do when there is none).
std::expected<void, std::string> synchroniser_clotures(const std::filesystem::path& chemin);

// The entry of this key, if any.
std::expected<std::optional<ClotureEnAttente>, std::string> trouver_cloture(const std::filesystem::path& chemin,
                                                                          const std::string& cle);

// Fixes the record of the entry: the final trade and its `closed_at` (kept when already decided).
// Returns the entry as stored; absent when the key is unknown.
std::expected<std::optional<ClotureEnAttente>, std::string> decider_cloture(const std::filesystem::path& chemin,
                                                                          const std::string& cle,
                                                                          const ClosedTrade& trade,
                                                                          const std::string& closed_at);

// An entry that a power cut brings back is already in the history under its `closed_at`, so writing it
// again finds that row and removes the entry.
std::expected<void, std::string> retirer_cloture(const std::filesystem::path& chemin, const std::string& cle);

// Writes the decided entry into the history once, then removes it from the file. The decision reaches
// the disk before the row: a power cut must not bring the entry back undecided beside its row, to be
// decided and recorded a second time.
std::expected<std::int64_t, std::string> inscrire_cloture(const std::filesystem::path& chemin_db,
                                                         const std::filesystem::path& chemin,
                                                         const ClotureEnAttente& entree);

// The day's result of `strategie` (its records' `strategy`) as its loss limit counts it: the history's
// rows of the UTC day of `maintenant`, and the baskets decided that day that still wait in the queue
// (the history was busy), each once.
std::expected<double, std::string> profit_du_jour_avec_file(const std::filesystem::path& chemin_db,
                                                            std::string_view strategie,
                                                            commun::temps::InstantUtc maintenant);

}  // namespace kavor_trading::db
