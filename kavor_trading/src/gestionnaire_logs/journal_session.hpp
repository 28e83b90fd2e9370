#pragma once
// The journal of one step or scalper trading session: `journal_session.log` in the session's folder,
// and a copy of every line in `derniere_session.log` under `kavor_logs`. Owned by the session task
// that opened it; no operation reports a failure (a failed write is dropped, the session goes on).
//
// A line is formatted (and time-stamped) by the caller and handed to the session's writer thread,
// which writes and flushes both files: a strategy loop never waits for the disk. The open and the
// close do their folder work in the calling thread; the close first lets the writer finish with every
// line handed over, so the files are the same, byte for byte, as if each line had been written in turn.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commun/journal/ecrivain_differe.hpp"
#include "commun/temps/horloge.hpp"

namespace gestionnaire_logs {

// The files of a session. While the session's writer runs, only the writer touches them.
struct FichiersSession {
    // Absent when the open failed and once the session is closed.
    std::unique_ptr<std::ofstream> journal;
    // `derniere_session.log`, kept open from the session's open to its close (a strategy writes a line
    // per status; opening the file for each one cost more than the line).
    std::unique_ptr<std::ofstream> derniere;
    // Where lines go once the session is closed: opened for each batch.
    std::filesystem::path chemin_derniere;
};

struct JournalSession {
    std::shared_ptr<FichiersSession> fichiers;
    // Absent until the open. Declared after the files it writes: it goes first.
    std::unique_ptr<commun::journal::EcrivainDiffere> ecrivain;
    std::string strategie;   // as given at open ("KAVOR_STEP", "KAVOR_SCALPER")
    std::string symbole;     // cleaned for a file name
    std::string horodatage;  // start time, "%Y-%m-%d_%Hh%M_%S" UTC
    // "" or "_2", "_3"…: after the start time in the folder names when an earlier session of the same
    // strategy and symbol started in the same second.
    std::string suffixe;
    std::filesystem::path dossier_session;
    std::filesystem::path dossier_captures_session;
    std::filesystem::path chemin_journal;
    std::filesystem::path chemin_derniere_session;
    double solde_depart = 0.0;  // 0 until known
    const commun::temps::Horloge* horloge = &commun::temps::horloge_systeme();
};

// The writer of `fichiers` (both files, flushed, per batch; `derniere_session.log` opened for the batch
// once the session is closed).
std::unique_ptr<commun::journal::EcrivainDiffere> ecrivain_session(std::shared_ptr<FichiersSession> fichiers);

// Returns once every line handed over so far is in the files. It waits for the writer: for tests, never
// on a runtime thread.
void vider_journal(JournalSession& journal);

// Test seam: run by every session writer before each batch it writes, on the writer's thread (a test
// holds the disk there). Empty: nothing.
void definir_avant_ecriture_journal(std::function<void()> crochet);

// "[%Y-%m-%d %H:%M:%S%.3f] [LEVEL] message\n", time-stamped now, to the session file (when open) and to
// `derniere_session.log`, through the session's writer.
void ecrire_ligne_journal(JournalSession& journal, std::string_view niveau, std::string_view message);

// The step engine's state line, one form for both: "… | Tendance: {} | M1: {} | H1: {} | 30m: …".
// `journal_pensee_step` takes the whole "M1: … | H1: …" text the step starter composes; `journal_info`
// takes the M1 state alone (or that whole text, which it then keeps as it is).
void journal_info(JournalSession& journal, double prix, double distance_ancre, std::string_view tendance,
                  std::string_view m1, std::string_view etat_30m, std::string_view pause, std::string_view duo,
                  std::int32_t positions, double pnl, double resultat_session, double reference_session);
void journal_pensee_step(JournalSession& journal, double prix, double distance_ancre, std::string_view tendance,
                         std::string_view m1_h1, std::string_view etat_30m, std::string_view pause,
                         std::string_view duo, std::int32_t positions, double pnl, double resultat_session,
                         double reference_session);

void journal_pensee_scalper(JournalSession& journal, double prix, std::string_view tendance, double rsi,
                            std::string_view zone_rsi, std::string_view momentum, std::int32_t positions,
                            std::uint64_t positions_max, double pnl, double resultat_session,
                            double reference_session);

// Records the first positive balance of the session (and writes its line); otherwise does nothing.
void journal_solde_depart(JournalSession& journal, double solde);

void journal_warn(JournalSession& journal, std::string_view message);
void journal_ordre(JournalSession& journal, std::string_view action, std::string_view explication);
void journal_capture(JournalSession& journal, std::string_view fichier, double pnl, std::string_view motif);

// One line per closed trade: the screenshot line when an EA picture is at most 30 s old (the
// session's `captures` first, then the global screenshot folder), else the TRADE line.
void journal_trade_cloture(JournalSession& journal, double pnl, std::string_view motif);

}  // namespace gestionnaire_logs
