/*
 * Wraps SQLite connections and prepared statements in move-only owners and turns result codes into
 * error texts. Connexion::ouvrir gives the connection, preparer makes an Instruction from it, and
 * the caller then binds values, steps with avancer and reads columns while a row is current. An
 * Instruction also keeps the raw connection handle, for its error messages, so it must not outlive
 * the Connexion. base_occupee works on the finished text, which ties it to the format texte_erreur
 * writes.
 */
#include "db/sqlite.hpp"

#include <charconv>

#include <sqlite3.h>

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "commun/fichiers/chemin_utf8.hpp"

namespace kavor_trading::db::sqlite {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so this must run before any other
// call on it. Without a handle, the generic text for the code is used.
std::string texte_erreur(sqlite3* base, int code, std::string_view quoi) {
  const char* raison = base != nullptr ? sqlite3_errmsg(base) : sqlite3_errstr(code);
  // base_occupee reads the number back from "(code N)", so that ending must keep its form and stay
  // last.
  return fmt::format("Erreur SQLite ({}) : {} (code {})", quoi, raison, code);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instruction

Instruction::Instruction(Instruction&& autre) noexcept
    : instruction_(std::exchange(autre.instruction_, nullptr)), base_(std::exchange(autre.base_, nullptr)) {}

Instruction& Instruction::operator=(Instruction&& autre) noexcept {
  if (this != &autre) {
    // The statement held so far is released before its pointer is overwritten, or it would leak;
    // finalising null does nothing.
    sqlite3_finalize(instruction_);
    instruction_ = std::exchange(autre.instruction_, nullptr);
    base_ = std::exchange(autre.base_, nullptr);
  }
  return *this;
}

Instruction::~Instruction() { sqlite3_finalize(instruction_); }

std::string Instruction::erreur(int code, std::string_view quoi) const {
  return texte_erreur(base_, code, quoi);
}

std::expected<void, std::string> Instruction::lier(int index, std::int64_t valeur) {
  const int code = sqlite3_bind_int64(instruction_, index, valeur);
  if (code != SQLITE_OK) return std::unexpected(erreur(code, "liaison d'un paramètre"));
  return {};
}

std::expected<void, std::string> Instruction::lier(int index, double valeur) {
  const int code = sqlite3_bind_double(instruction_, index, valeur);
  if (code != SQLITE_OK) return std::unexpected(erreur(code, "liaison d'un paramètre"));
  return {};
}

std::expected<void, std::string> Instruction::lier(int index, std::string_view valeur) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may vanish before
  // avancer runs.
  const int code = sqlite3_bind_text64(instruction_, index, valeur.data(), valeur.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
  if (code != SQLITE_OK) return std::unexpected(erreur(code, "liaison d'un paramètre"));
  return {};
}

std::expected<bool, std::string> Instruction::avancer() {
  const int code = sqlite3_step(instruction_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // A busy or locked database also ends here, as an error whose code base_occupee can recognise.
  return std::unexpected(erreur(code, "exécution d'une requête"));
}

// The result is dropped because sqlite3_reset only repeats the failure of the last step, which
// avancer has already reported. A statement that has been stepped needs this call before lier
// works on it again.
void Instruction::reinitialiser() { sqlite3_reset(instruction_); }

TypeColonne Instruction::type_colonne(int index) const {
  switch (sqlite3_column_type(instruction_, index)) {
    case SQLITE_INTEGER: return TypeColonne::entier;
    case SQLITE_FLOAT: return TypeColonne::reel;
    case SQLITE_TEXT: return TypeColonne::texte;
    case SQLITE_BLOB: return TypeColonne::blob;
    // SQLITE_NULL arrives here.
    default: return TypeColonne::nul;
  }
}

std::int64_t Instruction::entier(int index) const { return sqlite3_column_int64(instruction_, index); }

double Instruction::reel(int index) const { return sqlite3_column_double(instruction_, index); }

std::string Instruction::texte(int index) const {
  const auto* octets = sqlite3_column_text(instruction_, index);
  // A NULL column reads as an empty string; type_colonne tells the two apart.
  if (octets == nullptr) return {};
  // The length is asked after the text, since sqlite3_column_text may convert the value and change
  // its size. Copying by length keeps embedded NULs, and the copy outlives the next step.
  const int longueur = sqlite3_column_bytes(instruction_, index);
  return std::string(reinterpret_cast<const char*>(octets), static_cast<std::size_t>(longueur));
}

// ---------------------------------------------------------------------------------------------
// Connexion

std::expected<Connexion, std::string> Connexion::ouvrir(const std::filesystem::path& chemin, int attente_ms) {
  // SQLite takes UTF-8 file names on every OS.
  const std::optional<std::string> unicode = commun::fichiers::texte_chemin_unicode(chemin);
  // c_str() below would end at an embedded NUL and name a different file.
  if (!unicode || unicode->find('\0') != std::string::npos) {
    return std::unexpected(fmt::format("Chemin de base de données invalide (UTF-8 sans NUL attendu) : {}",
                                       commun::fichiers::texte_chemin(chemin)));
  }
  const std::string& nom = *unicode;
  sqlite3* base = nullptr;
  const int code = sqlite3_open_v2(nom.c_str(), &base,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                       SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  if (code != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. SQLite usually gives a
    // handle even when opening fails, and it must still be closed.
    std::string texte = texte_erreur(base, code, "ouverture de la base");
    sqlite3_close(base);
    return std::unexpected(std::move(texte));
  }
  // From here the object owns the handle, so the early return below closes it too.
  Connexion connexion(base);
  const int code_attente = sqlite3_busy_timeout(base, attente_ms);
  if (code_attente != SQLITE_OK) {
    return std::unexpected(texte_erreur(base, code_attente, "délai d'attente des verrous"));
  }
  return connexion;
}

Connexion::Connexion(Connexion&& autre) noexcept : base_(std::exchange(autre.base_, nullptr)) {}

Connexion& Connexion::operator=(Connexion&& autre) noexcept {
  if (this != &autre) {
    // Statements of the replaced connection must already be finalised: sqlite3_close refuses while
    // one remains.
    sqlite3_close(base_);
    base_ = std::exchange(autre.base_, nullptr);
  }
  return *this;
}

Connexion::~Connexion() {
  // Every statement is finalised by its own owner before the connection goes, so this close succeeds.
  sqlite3_close(base_);
}

std::expected<void, std::string> Connexion::executer(const char* sql) {
  char* message = nullptr;
  // Execution stops at the first failing statement and earlier ones keep their effect; a batch
  // that opened a transaction may leave it open, which is why installer_totaux sends ROLLBACK
  // after a failure.
  const int code = sqlite3_exec(base_, sql, nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string texte = fmt::format("Erreur SQLite (exécution de « {} ») : {} (code {})", sql,
                                    message != nullptr ? message : sqlite3_errstr(code), code);
    // SQLite allocated the message, so it is freed here, once its text has been copied.
    sqlite3_free(message);
    return std::unexpected(std::move(texte));
  }
  return {};
}

std::expected<Instruction, std::string> Connexion::preparer(std::string_view sql) {
  sqlite3_stmt* instruction = nullptr;
  // The explicit length lets the view lack a final NUL. Only the first statement in the text is
  // compiled.
  const int code = sqlite3_prepare_v2(base_, sql.data(), static_cast<int>(sql.size()), &instruction, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(instruction);
    return std::unexpected(texte_erreur(base_, code, "préparation d'une requête"));
  }
  return Instruction(instruction, base_);
}

std::int64_t Connexion::dernier_id_insere() const { return sqlite3_last_insert_rowid(base_); }

// Counts the rows changed directly by the latest INSERT, UPDATE or DELETE; changes made by
// triggers, such as those on the totals row, are left out.
std::int64_t Connexion::lignes_modifiees() const { return sqlite3_changes64(base_); }

bool base_occupee(std::string_view erreur) {
  constexpr std::string_view marque = "(code ";
  // Searching from the end skips a "(code " that quoted SQL or a reason might contain.
  const auto debut = erreur.rfind(marque);
  if (debut == std::string_view::npos) return false;
  int code = 0;
  const char* premier = erreur.data() + debut + marque.size();
  const auto [fin, ec] = std::from_chars(premier, erreur.data() + erreur.size(), code);
  if (ec != std::errc{} || fin == premier) return false;
  // The low byte of an extended code is its primary code: 517 & 0xff gives 5, SQLITE_BUSY.
  const int primaire = code & 0xff;
  return primaire == SQLITE_BUSY || primaire == SQLITE_LOCKED;
}

}  // namespace kavor_trading::db::sqlite
