#pragma once
// Console logging through spdlog.
//
// Contract:
// - One logger per module target (`journal("kavor_trading::ipc::server")`), created on first use and
//   kept for the process; every logger writes to the same sinks, so a sink added later (a test capture)
//   sees the events of loggers created earlier. Callable from any thread.
// - Line form: "2025-03-07T14:05:09.042123Z  INFO kavor_trading::ipc::server: message": UTC time with
//   six fractional digits and "Z", a space, the level right-aligned in five columns (TRACE, DEBUG,
//   " INFO", " WARN", ERROR), a space, the target, ": ", the message. With colours the time and the
//   target are dimmed and the level coloured (ANSI).
// - `installer_console` sets the console sink (standard output), the lowest level written, and makes
//   the logger of `cible_defaut` spdlog's default logger. It may be called again (tests); events below
//   the level are dropped by every logger.
// - Colours follow NO_COLOR: off when it is set to a non-empty value that is valid UTF-8
//   (`couleurs_selon_no_color` takes the variable's value as the program read it from the environment,
//   std::nullopt when it is unset).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "commun/journal/format_externe.hpp"

namespace commun::journal {

enum class Niveau { trace, debug, info, warn, error };

struct ReglagesConsole {
    Niveau niveau_min = Niveau::info;
    bool couleurs = true;
    std::string cible_defaut;
    // True: lines reach standard output from a writer thread of the console's own, so that a strategy
    // loop never waits for the console; false: written and flushed before the call returns.
    bool differee = false;
};

bool couleurs_selon_no_color(const std::optional<std::string>& valeur_no_color);

void installer_console(const ReglagesConsole& reglages);

// `kavor_trading`: DEBUG and above, default target "kavor_trading", console written by its own thread.
void installer_journal_trading(bool couleurs);
// `kavor_ia`: library events, INFO and above, default target "kavor_ia".
void installer_journal_ia(bool couleurs);

// A line without time stamp or level (start-up banners), in its place among the console's lines.
void ecrire_ligne_console(std::string_view ligne);

// The logger of one module target.
std::shared_ptr<spdlog::logger> journal(std::string_view cible);

}  // namespace commun::journal
