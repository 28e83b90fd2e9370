#pragma once
// Small RAII layer over the SQLite C API used by the trade history.
//
// A `Connexion` owns one `sqlite3*` and is used only by the thread that opened it (opened without
// SQLite's per-connection mutex). An `Instruction` owns one prepared statement; values are only ever
// bound to numbered parameters, never spliced into the SQL text. Every failure is a French text that
// carries SQLite's own reason.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kavor_trading::db::sqlite {

// Storage class of a column value in the current row.
enum class TypeColonne { entier, reel, texte, blob, nul };

class Instruction {
 public:
  Instruction(Instruction&& autre) noexcept;
  Instruction& operator=(Instruction&& autre) noexcept;
  Instruction(const Instruction&) = delete;
  Instruction& operator=(const Instruction&) = delete;
  ~Instruction();

  // Parameters are numbered from 1 (?1, ?2, ...). A non-finite double is stored by SQLite as NULL.
  std::expected<void, std::string> lier(int index, std::int64_t valeur);
  std::expected<void, std::string> lier(int index, double valeur);
  std::expected<void, std::string> lier(int index, std::string_view valeur);

  // Runs one step: true when a row is available, false when the statement is done.
  std::expected<bool, std::string> avancer();

  // Makes the statement ready to run again; bound values stay.
  void reinitialiser();

  // Columns of the current row, numbered from 0. Valid only after `avancer` gave true.
  TypeColonne type_colonne(int index) const;
  std::int64_t entier(int index) const;
  double reel(int index) const;
  std::string texte(int index) const;

 private:
  friend class Connexion;
  Instruction(sqlite3_stmt* instruction, sqlite3* base) : instruction_(instruction), base_(base) {}
  std::string erreur(int code, std::string_view quoi) const;

  sqlite3_stmt* instruction_ = nullptr;
  sqlite3* base_ = nullptr;
};

class Connexion {
 public:
  // Opens the file read-write, creating it when missing, URI names allowed, no per-connection
  // mutex, busy time-out `attente_ms`. Refuses a path that is not UTF-8 or holds a NUL.
  static std::expected<Connexion, std::string> ouvrir(const std::filesystem::path& chemin,
                                                      int attente_ms);

  Connexion(Connexion&& autre) noexcept;
  Connexion& operator=(Connexion&& autre) noexcept;
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;
  ~Connexion();

  // Runs a batch of statements that bind nothing (pragmas, schema, VACUUM).
  std::expected<void, std::string> executer(const char* sql);

  std::expected<Instruction, std::string> preparer(std::string_view sql);

  std::int64_t dernier_id_insere() const;
  std::int64_t lignes_modifiees() const;

 private:
  explicit Connexion(sqlite3* base) : base_(base) {}
  sqlite3* base_ = nullptr;
};

// Whether an error text of this module says another connection holds the database (SQLite's busy or
// locked codes, primary or extended): worth trying again later, unlike the others.
bool base_occupee(std::string_view erreur);

}  // namespace kavor_trading::db::sqlite
