#pragma once
// Opening, closing and retention of the per-session journal folders under `kavor_logs/sessions`.
//
// Running folder: "<STRATEGY>_<symbol>_<start>_EN_COURS"; once closed:
// "<STRATEGY>_<symbol>_<start>_<end tag>_<signed P&L>$". Of each strategy only the newest 30 folders
// remain. Nothing here fails towards the caller.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "commun/temps/horloge.hpp"
#include "gestionnaire_logs/journal_session.hpp"

namespace gestionnaire_logs {

inline constexpr std::size_t sessions_conservees = 30;

JournalSession ouvrir_session_journal(std::string_view strategie, std::string_view symbole, double solde_depart,
                                      const commun::temps::Horloge& horloge = commun::temps::horloge_systeme());

// Lets the writer finish with every line handed over (it waits for it), writes the summary, closes the
// file, empties the current-session slot, renames the folder after the reason and the result, then
// purges. The record stays usable (lines then reach only `derniere_session.log`, from a new writer).
void fermer_session_journal(JournalSession& journal, double pnl, std::string_view raison);

// Removes, among the folders of `dossier_sessions` whose upper-cased name begins with the upper-cased
// strategy name, every one after the `a_garder` most recently modified.
void purger_anciennes_sessions(const std::filesystem::path& dossier_sessions, std::string_view strategie,
                               std::size_t a_garder);

// The symbol as it goes into a folder name: "/", spaces, every character a Windows or POSIX file name
// refuses (< > : " \ | ? *) and control characters become "_"; "." and ".." become "_" and "__".
std::string nettoyer_symbole(std::string_view symbole);

// End tag from the reason: "FIN_TARGET_ATTEINT", "FIN_ARRET_MANUEL", "FIN_STOP_SECURITE",
// "FIN_DRAWDOWN_MAX" or "FIN_SESSION".
std::string_view etiquette_fin(std::string_view raison);

}  // namespace gestionnaire_logs
