/*
 * Keeps one logger per name, all writing to one shared distributor, and at most one installed
 * console behind it. Installing a console replaces the former one and sets the level of the
 * existing loggers as well as of those created later. The registry's mutex guards the logger map,
 * the console and the level.
 */
#include "commun/journal/journal.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "commun/journal/console_differee.hpp"
#include "commun/journal/format_ligne.hpp"
#include "commun/texte/unicode.hpp"
#include "commun/journal/registre_puits.hpp"

namespace commun::journal {

namespace {

spdlog::level::level_enum niveau_spdlog(Niveau n) {
    switch (n) {
        case Niveau::trace: return spdlog::level::trace;
        case Niveau::debug: return spdlog::level::debug;
        case Niveau::info: return spdlog::level::info;
        case Niveau::warn: return spdlog::level::warn;
        case Niveau::error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

struct Registre {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    // Empty until the first `installer_console`.
    std::shared_ptr<spdlog::sinks::sink> console;
    // Until a console is installed (tests), every event reaches the captures.
    spdlog::level::level_enum niveau = spdlog::level::trace;
};

Registre& registre() {
    static Registre r;
    return r;
}

}  // namespace

std::shared_ptr<spdlog::sinks::dist_sink_mt> aiguillage() {
    // Every logger writes here; the console and the test captures are its sub-sinks.
    static auto puits = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return puits;
}

// Unset or "" keeps the colours; "1" turns them off.
bool couleurs_selon_no_color(const std::optional<std::string>& valeur_no_color) {
    // A value that is not valid Unicode is not taken as a request.
    return !valeur_no_color || valeur_no_color->empty() || !texte::utf8_valide(*valeur_no_color);
}

std::shared_ptr<spdlog::logger> journal(std::string_view cible) {
    auto& r = registre();
    std::lock_guard verrou(r.mutex);
    // The map's transparent comparison looks the view up without building a string.
    if (auto it = r.loggers.find(cible); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(cible), aiguillage());
    logger->set_level(r.niveau);
    // Every event is followed by a flush, so a direct console shows it at once; the deferred
    // console ignores flushes.
    logger->flush_on(spdlog::level::trace);
    r.loggers.emplace(std::string(cible), logger);
    return logger;
}

void installer_console(const ReglagesConsole& reglages) {
    auto& r = registre();
    std::shared_ptr<spdlog::sinks::sink> console;
    if (reglages.differee) console = std::make_shared<ConsoleDifferee>();
    else console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    // Set before the console joins the distributor, so no line goes out in spdlog's default
    // layout.
    console->set_formatter(std::make_unique<FormatLigne>(reglages.couleurs));
    {
        std::lock_guard verrou(r.mutex);
        // Left in place, the former console would print each line a second time.
        if (r.console) aiguillage()->remove_sink(r.console);
        r.console = console;
        r.niveau = niveau_spdlog(reglages.niveau_min);
        // Loggers filter before the distributor, so this level also limits what the captures
        // receive.
        for (auto& [nom, logger] : r.loggers) logger->set_level(r.niveau);
    }
    aiguillage()->add_sink(console);
    // `journal` locks the registry's mutex, which is not recursive: this call must stay outside
    // the block above.
    if (!reglages.cible_defaut.empty()) spdlog::set_default_logger(journal(reglages.cible_defaut));
}

void ecrire_ligne_console(std::string_view ligne) {
    std::shared_ptr<spdlog::sinks::sink> console;
    {
        auto& r = registre();
        std::lock_guard verrou(r.mutex);
        // The copied pointer keeps the console alive if another thread replaces it during the
        // write.
        console = r.console;
    }
    std::string texte(ligne);
    texte += '\n';
    // Goes through the same queue as the log lines, so it keeps its place among them. With no
    // console installed the cast gives null and the line goes straight to standard output.
    if (auto* differee = dynamic_cast<ConsoleDifferee*>(console.get())) {
        differee->ecrire_brut(texte);
        return;
    }
    std::fwrite(texte.data(), 1, texte.size(), stdout);
    std::fflush(stdout);
}

void installer_journal_trading(bool couleurs) {
    installer_console(
        {.niveau_min = Niveau::debug, .couleurs = couleurs, .cible_defaut = "kavor_trading", .differee = true});
}

void installer_journal_ia(bool couleurs) {
    installer_console({.niveau_min = Niveau::info, .couleurs = couleurs, .cible_defaut = "kavor_ia"});
}

}  // namespace commun::journal
