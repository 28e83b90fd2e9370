/*
 * Lays out an event as time, level, logger name and message, ended by a newline. With colours, the
 * time and the name are dimmed and the level takes its own colour; the text is otherwise the same.
 * For example, an info event "ok" of logger "x" gives the time, two spaces, then "INFO x: ok".
 */
#include "commun/journal/format_ligne.hpp"

#include <string_view>

#include "commun/temps/format_utc.hpp"

namespace commun::journal {

namespace {

constexpr std::string_view terne = "\x1b[2m";
// Resets every attribute; without it the dimming or the colour would run on into the text that
// follows.
constexpr std::string_view normal = "\x1b[0m";

// Each text is five characters wide, hence the leading space of " INFO" and " WARN", so that the
// names after it line up. Critical falls under the default and reads "ERROR".
std::string_view texte_niveau(spdlog::level::level_enum niveau) {
    switch (niveau) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return " INFO";
        case spdlog::level::warn: return " WARN";
        default: return "ERROR";
    }
}

std::string_view couleur_niveau(spdlog::level::level_enum niveau) {
    switch (niveau) {
        case spdlog::level::trace: return "\x1b[35m";
        case spdlog::level::debug: return "\x1b[34m";
        case spdlog::level::info: return "\x1b[32m";
        case spdlog::level::warn: return "\x1b[33m";
        default: return "\x1b[31m";
    }
}

void ajouter(spdlog::memory_buf_t& dest, std::string_view texte) { dest.append(texte.data(), texte.data() + texte.size()); }

}  // namespace

void FormatLigne::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const std::string horodatage = temps::formater_rfc3339(msg.time);
    // Views into the event, not copies: valid only while `msg` is.
    const std::string_view cible(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view message(msg.payload.data(), msg.payload.size());
    if (couleurs_) {
        ajouter(dest, terne);
        ajouter(dest, horodatage);
        ajouter(dest, normal);
        ajouter(dest, " ");
        ajouter(dest, couleur_niveau(msg.level));
        ajouter(dest, texte_niveau(msg.level));
        ajouter(dest, normal);
        ajouter(dest, " ");
        ajouter(dest, terne);
        ajouter(dest, cible);
        ajouter(dest, ":");
        ajouter(dest, normal);
        ajouter(dest, " ");
    } else {
        ajouter(dest, horodatage);
        ajouter(dest, " ");
        ajouter(dest, texte_niveau(msg.level));
        ajouter(dest, " ");
        ajouter(dest, cible);
        ajouter(dest, ": ");
    }
    ajouter(dest, message);
    ajouter(dest, "\n");
}

// The copy keeps the colour choice, so a sink given a clone writes the same layout.
std::unique_ptr<spdlog::formatter> FormatLigne::clone() const { return std::make_unique<FormatLigne>(couleurs_); }

}  // namespace commun::journal
