/*
 * Keeps a JSON file of basket closes that wait to be written to the trade database. An entry is
 * noted without closed_at, decided once with its final trade and time, then synced, inserted under
 * its key and removed. Reads and changes of the list take one process-wide lock, and a change
 * rewrites the whole file; the disk sync runs outside that lock. The day's profit adds the decided
 * entries that have no row yet to the database's own sum.
 */
#include "db/clotures_en_attente.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/json/valeur.hpp"
#include "db/history.hpp"
#include "db/journal_sqlite.hpp"
#include "bridge/lecture_fichier.hpp"
#include "plateforme/fichier_durable.hpp"

namespace kavor_trading::db {

namespace {

using commun::json::Valeur;

// One mutex for all paths, and not a recursive one: modifier and the functions ending in
// sans_verrou expect it to be held already, so a changement that called lire_clotures would
// deadlock.
std::mutex& verrou() {
  static std::mutex m;
  return m;
}

// closed_at, solde_ouverture and tickets are written only when they hold something; a missing
// closed_at is how the file marks a close as still undecided.
Valeur vers_json(const ClotureEnAttente& e) {
  Valeur t = Valeur::object();
  t["symbol"] = e.trade.symbol;
  t["strategy"] = e.trade.strategy;
  t["direction"] = e.trade.direction;
  t["nb_positions"] = e.trade.nb_positions;
  t["lot_size"] = e.trade.lot_size;
  t["avg_entry"] = e.trade.avg_entry;
  t["avg_exit"] = e.trade.avg_exit;
  t["total_profit"] = e.trade.total_profit;
  t["duration_secs"] = e.trade.duration_secs;
  t["is_emergency"] = e.trade.is_emergency;
  Valeur v = Valeur::object();
  v["cle"] = e.cle;
  v["strategie_ea"] = e.strategie_ea;
  v["dossier"] = e.dossier;
  v["debut_ms"] = e.debut_ms;
  v["envoi_ms"] = e.envoi_ms;
  v["trade"] = std::move(t);
  if (e.closed_at) v["closed_at"] = *e.closed_at;
  if (e.solde_ouverture) v["solde_ouverture"] = *e.solde_ouverture;
  if (!e.tickets.empty()) v["tickets"] = e.tickets;
  return v;
}

// Throws rather than returning an error: lire_sans_verrou catches it, and the name of the absent
// key ends up in the reason it reports.
template <class T>
T champ(const Valeur& objet, const char* cle) {
  const auto it = objet.find(cle);
  if (it == objet.end()) throw std::runtime_error(fmt::format("clé absente : {}", cle));
  return it->get<T>();
}

ClotureEnAttente depuis_json(const Valeur& v) {
  ClotureEnAttente e;
  e.cle = champ<std::string>(v, "cle");
  e.strategie_ea = champ<std::string>(v, "strategie_ea");
  e.dossier = champ<std::string>(v, "dossier");
  e.debut_ms = champ<std::int64_t>(v, "debut_ms");
  e.envoi_ms = champ<std::int64_t>(v, "envoi_ms");
  const Valeur& t = v.at("trade");
  e.trade.symbol = champ<std::string>(t, "symbol");
  e.trade.strategy = champ<std::string>(t, "strategy");
  e.trade.direction = champ<std::string>(t, "direction");
  e.trade.nb_positions = champ<std::uint64_t>(t, "nb_positions");
  e.trade.lot_size = champ<double>(t, "lot_size");
  e.trade.avg_entry = champ<double>(t, "avg_entry");
  e.trade.avg_exit = champ<double>(t, "avg_exit");
  e.trade.total_profit = champ<double>(t, "total_profit");
  e.trade.duration_secs = champ<std::int64_t>(t, "duration_secs");
  e.trade.is_emergency = champ<bool>(t, "is_emergency");
  if (const auto it = v.find("closed_at"); it != v.end()) e.closed_at = it->get<std::string>();
  // A null or another non-number leaves the balance unknown instead of rejecting the whole file,
  // as a bad mandatory key would.
  if (const auto it = v.find("solde_ouverture"); it != v.end() && it->is_number()) e.solde_ouverture = it->get<double>();
  if (const auto it = v.find("tickets"); it != v.end() && it->is_array()) {
    for (const Valeur& t : *it)
      if (t.is_number_unsigned()) e.tickets.push_back(t.get<std::uint64_t>());
  }
  return e;
}

// `mis_de_cote` tells a file set aside (the caller may start afresh) from one that could not be read.
std::expected<std::vector<ClotureEnAttente>, std::string> lire_sans_verrou(const std::filesystem::path& chemin,
                                                                          bool* mis_de_cote = nullptr) {
  std::error_code ec;
  if (!std::filesystem::exists(chemin, ec)) return std::vector<ClotureEnAttente>{};
  const auto octets = ::bridge::lire_fichier_entier(chemin);
  // The file stays in place and mis_de_cote stays false, so modifier stops here rather than
  // replace notes it could not read.
  if (!octets) {
    return std::unexpected(
        fmt::format("Fichier des clôtures en attente non lu : {}", commun::fichiers::texte_chemin(chemin)));
  }
  std::string raison;
  {
    auto valeur = commun::json::analyser_valeur(*octets);
    if (valeur) {
      try {
        std::vector<ClotureEnAttente> entrees;
        // One bad entry rejects the whole list: no partial result is returned, and the file is set
        // aside with all its entries.
        for (const Valeur& e : valeur->at("paniers")) entrees.push_back(depuis_json(e));
        return entrees;
      } catch (const std::exception& e) {
        raison = e.what();
      }
    } else {
      raison = valeur.error();
    }
  }
  // Kept aside for a person to look at; the next write starts a new file.
  std::filesystem::path illisible = chemin;
  illisible += ".illisible";
  std::filesystem::rename(chemin, illisible, ec);
  // Reported only when the rename worked; otherwise the unreadable file is still at chemin and the
  // next write would replace it.
  if (mis_de_cote && !ec) *mis_de_cote = true;
  return std::unexpected(fmt::format("Fichier des clôtures en attente illisible ({}), mis de côté sous {}", raison,
                                     commun::fichiers::texte_chemin(illisible)));
}

// The loop's writes (a close noted, a close decided) keep the version they replace, so that their rename
// frees no file; the pool's sync and removals remove it afterwards.
enum class Ancienne { liberee, gardee };

// The writer and retirer_version_gardee must agree on this name: a.json gives .a.json.prec.
std::string nom_version_gardee(const std::filesystem::path& chemin) { return "." + chemin.filename().string() + ".prec"; }

void retirer_version_gardee(const std::filesystem::path& chemin) {
  std::error_code ignore;
  std::filesystem::remove(chemin.parent_path() / nom_version_gardee(chemin), ignore);
}

std::expected<void, std::string> ecrire_sans_verrou(const std::filesystem::path& chemin,
                                                    const std::vector<ClotureEnAttente>& entrees, Ancienne ancienne) {
  Valeur paniers = Valeur::array();
  for (const auto& e : entrees) paniers.push_back(vers_json(e));
  Valeur racine = Valeur::object();
  racine["paniers"] = std::move(paniers);
  commun::fichiers::OptionsEcriture options;
  options.durable = false;  // see synchroniser_clotures
  // One writer (this process, under the lock): a fixed temporary name, which also spares each write the
  // look for temporaries that earlier writes, cut short, left behind.
  options.nom_temporaire = "." + chemin.filename().string() + ".tmp";
  if (ancienne == Ancienne::gardee) options.nom_version_remplacee = nom_version_gardee(chemin);
  options.preparer_temporaire = true;
  return commun::fichiers::ecrire_atomique(chemin, racine.dump(), options);
}

// Reads (an unreadable file counts as empty once set aside), changes, writes back.
template <class Changement>
std::expected<void, std::string> modifier(const std::filesystem::path& chemin, Ancienne ancienne, Changement&& changement) {
  bool mis_de_cote = false;
  auto entrees = lire_sans_verrou(chemin, &mis_de_cote);
  if (!entrees) {
    if (!mis_de_cote) return std::unexpected(entrees.error());
    journal_sqlite().warn("⚠️ {}", entrees.error());
    entrees = std::vector<ClotureEnAttente>{};
  }
  // changement returns whether it altered the list; false leaves the file as it is and still
  // counts as success.
  if (!changement(*entrees)) return {};
  return ecrire_sans_verrou(chemin, *entrees, ancienne);
}

}  // namespace

std::optional<double> ecart_de_solde(std::optional<double> ouverture, double solde) {
  const auto connu = [](double v) { return v > 0.0 && std::isfinite(v); };
  if (!ouverture || !connu(*ouverture) || !connu(solde)) return std::nullopt;
  return std::round((solde - *ouverture) * 100.0) / 100.0;
}

// Tickets decide when both sides have some, and one in common is enough: a note with 11 and 12 is
// sienne against 12 and 15, but partie against 15 alone. Without tickets only the count is left: a
// note of 2 positions is sienne against 2 and autre against 3.
Possession possession(const ClotureEnAttente& note, std::int64_t positions, const std::vector<std::uint64_t>* tickets) {
  if (positions <= 0) return Possession::partie;
  if (tickets && !tickets->empty() && !note.tickets.empty()) {
    const bool une = std::ranges::any_of(
        note.tickets, [&](std::uint64_t t) { return std::ranges::find(*tickets, t) != tickets->end(); });
    return une ? Possession::sienne : Possession::partie;
  }
  return positions == static_cast<std::int64_t>(note.trade.nb_positions) ? Possession::sienne : Possession::autre;
}

// profit_du_jour_avec_file looks for the queue at this path, so notes kept elsewhere would be
// missing from its total.
std::filesystem::path chemin_clotures(const std::filesystem::path& chemin_db) {
  return chemin_db.parent_path() / "kavor_clotures_en_attente.json";
}

// Reading can also rename the file: once an unreadable one has been set aside, the next call finds
// none and returns an empty list, so that error shows only once.
std::expected<std::vector<ClotureEnAttente>, std::string> lire_clotures(const std::filesystem::path& chemin) {
  std::lock_guard garde(verrou());
  return lire_sans_verrou(chemin);
}

// Adds the note, or replaces an undecided one with the same cle. A decided one is left alone and
// the call still succeeds, so a late repeat cannot undo a decision. The write is not yet synced on
// return; synchroniser_clotures does that.
std::expected<void, std::string> noter_cloture(const std::filesystem::path& chemin, const ClotureEnAttente& entree) {
  std::lock_guard garde(verrou());
  return modifier(chemin, Ancienne::gardee, [&entree](std::vector<ClotureEnAttente>& entrees) {
    const auto it = std::ranges::find(entrees, entree.cle, &ClotureEnAttente::cle);
    if (it == entrees.end()) {
      entrees.push_back(entree);
    } else if (!it->closed_at) {
      *it = entree;
    } else {
      return false;
    }
    return true;
  });
}

// Without the lock, so that the loop's writes never wait for the disk: a write that replaces the file
// meanwhile has a sync of its own to come.
std::expected<void, std::string> synchroniser_clotures(const std::filesystem::path& chemin) {
  std::error_code ec;
  if (!std::filesystem::exists(chemin, ec)) return {};
  auto synchronise = plateforme::synchroniser_fichier(chemin);
  retirer_version_gardee(chemin);
  return synchronise;
}

// Has three outcomes: an error when the file could not be read, an empty optional when no entry
// has this cle, otherwise a copy of the entry.
std::expected<std::optional<ClotureEnAttente>, std::string> trouver_cloture(const std::filesystem::path& chemin,
                                                                          const std::string& cle) {
  std::lock_guard garde(verrou());
  auto entrees = lire_sans_verrou(chemin);
  if (!entrees) return std::unexpected(entrees.error());
  const auto it = std::ranges::find(*entrees, cle, &ClotureEnAttente::cle);
  if (it == entrees->end()) return std::optional<ClotureEnAttente>{};
  return std::optional<ClotureEnAttente>{*it};
}

// The first decision stands: if one call stores a profit of 5.0 and a later one brings 5.2 for the
// same cle, the later caller gets the stored entry with 5.0. An empty optional means that no note
// has this cle and that nothing was stored.
std::expected<std::optional<ClotureEnAttente>, std::string> decider_cloture(const std::filesystem::path& chemin,
                                                                          const std::string& cle,
                                                                          const ClosedTrade& trade,
                                                                          const std::string& closed_at) {
  std::lock_guard garde(verrou());
  std::optional<ClotureEnAttente> decidee;
  auto fait = modifier(chemin, Ancienne::gardee, [&](std::vector<ClotureEnAttente>& entrees) {
    const auto it = std::ranges::find(entrees, cle, &ClotureEnAttente::cle);
    if (it == entrees.end()) return false;
    if (it->closed_at) {
      decidee = *it;
      return false;
    }
    it->trade = trade;
    it->closed_at = closed_at;
    // Copied because the list belongs to modifier and is gone once it returns.
    decidee = *it;
    return true;
  });
  // decidee may be filled although the write failed; testing fait first keeps the caller from
  // acting on a decision that was not saved.
  if (!fait) return std::unexpected(fait.error());
  return decidee;
}

// An unknown cle is a success that rewrites nothing, so a removal can be repeated.
std::expected<void, std::string> retirer_cloture(const std::filesystem::path& chemin, const std::string& cle) {
  std::lock_guard garde(verrou());
  auto fait = modifier(chemin, Ancienne::liberee, [&cle](std::vector<ClotureEnAttente>& entrees) {
    return std::erase_if(entrees, [&cle](const ClotureEnAttente& e) { return e.cle == cle; }) > 0;
  });
  retirer_version_gardee(chemin);
  return fait;
}

// The order matters: the decision is synced before the row is inserted, and the note is removed
// only after the insert succeeded. A stop between insert and removal leaves both, and a new
// attempt passes the same cle to save_trade_une_fois.
std::expected<std::int64_t, std::string> inscrire_cloture(const std::filesystem::path& chemin_db,
                                                         const std::filesystem::path& chemin,
                                                         const ClotureEnAttente& entree) {
  // Refused before the file or the database is touched, since the row needs its closing time.
  if (!entree.closed_at) return std::unexpected(fmt::format("Clôture {} non décidée", entree.cle));
  if (auto synchronise = synchroniser_clotures(chemin); !synchronise) return std::unexpected(synchronise.error());
  auto id = save_trade_une_fois(chemin_db, entree.trade, *entree.closed_at, entree.cle);
  if (!id) return id;
  // The row is already in the database when this error is returned; only the removal of the note
  // failed.
  if (auto retire = retirer_cloture(chemin, entree.cle); !retire) return std::unexpected(retire.error());
  return id;
}

// With rows that sum to 12.0 and a decided entry of -2.0 without a row, the result is 10.0; once
// the entry's cle is recorded, it is no longer added. A failed lookup gives an error rather than a
// partial sum.
std::expected<double, std::string> profit_du_jour_avec_file(const std::filesystem::path& chemin_db,
                                                            std::string_view strategie,
                                                            commun::temps::InstantUtc maintenant) {
  auto jour = profit_du_jour(chemin_db, strategie, maintenant);
  if (!jour) return jour;
  auto entrees = lire_clotures(chemin_clotures(chemin_db));
  if (!entrees) return std::unexpected(entrees.error());
  // Days are compared as the first ten characters of the text, which relies on closed_at having
  // the format that closed_at_de produces.
  const std::string date = closed_at_de(maintenant).substr(0, 10);
  double total = *jour;
  for (const ClotureEnAttente& e : *entrees) {
    // Undecided entries are left out, as their profit is not final.
    if (!e.closed_at || e.trade.strategy != strategie || e.closed_at->substr(0, 10) != date) continue;
    // Written already, its note not removed yet: counted in the rows.
    auto ecrite = cle_enregistree(chemin_db, e.cle);
    if (!ecrite) return std::unexpected(ecrite.error());
    if (!*ecrite) total += e.trade.total_profit;
  }
  return total;
}

}  // namespace kavor_trading::db
