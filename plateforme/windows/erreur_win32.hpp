#pragma once
// The system's text for a Win32 error code, in the form used everywhere for system failures:
// "<message> (os error <code>)" (see commun/fichiers/erreur_systeme.hpp), the message in UTF-8 in the
// user's language.

#include <string>

namespace plateforme::windows {

std::string texte_erreur_win32(unsigned long code);

// The message alone, as std::error_code::message gives it on POSIX.
std::string message_win32(unsigned long code);

// Of GetLastError(), read first thing.
std::string texte_derniere_erreur();

}  // namespace plateforme::windows
