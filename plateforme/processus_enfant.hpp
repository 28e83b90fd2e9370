#pragma once
// A child process whose output is captured line by line: what end-to-end tests use to run a built
// program with an environment of their own and watch its console.
//
// Contract:
// - `ProcessusEnfant::lancer(programme, arguments, environnement)` starts `programme` (a path, not
//   looked up on PATH; on Windows a path without extension that is no file names its ".exe") with
//   `arguments` after argv[0] (on Windows quoted by the command-line rules of the C runtime),
//   exactly the "NOM=valeur" entries of `environnement`, in the working folder `dossier` (the
//   caller's when empty), standard input from the null device, and standard output and standard
//   error each captured through a pipe. Fails with a French text when the program cannot be started.
// - Two reader threads collect the output; a line is what comes before a line feed (the line feed
//   is not kept, nor on Windows a carriage return just before it; a final piece without one becomes
//   a line once the stream ends).
// - `terminer` asks the process to end (SIGTERM on POSIX), waits up to `delai`, then kills it; it
//   gives the exit status (128 + the signal number when a signal ended it). Windows has no request
//   to end a window-less process: it is ended at once (TerminateProcess) with the status SIGTERM
//   gives on POSIX, 143. The destructor kills a process still running and waits for it and for the
//   reader threads.
// - On Windows a child ends with its parent, however the parent ends (a job closed with it): a test
//   killed by its time-out leaves no program behind.
// - Every member is callable from any thread.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

class ProcessusEnfant {
public:
    static std::expected<std::unique_ptr<ProcessusEnfant>, std::string> lancer(
        const std::filesystem::path& programme, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environnement, const std::filesystem::path& dossier = {});
    ~ProcessusEnfant();
    ProcessusEnfant(const ProcessusEnfant&) = delete;
    ProcessusEnfant& operator=(const ProcessusEnfant&) = delete;

    std::vector<std::string> lignes_sortie() const;
    std::vector<std::string> lignes_erreur() const;

    // Blocks until a line of standard output contains `morceau`, or `delai` has passed; true when one does.
    bool attendre_sortie(std::string_view morceau, std::chrono::milliseconds delai) const;

    // True while the process has not ended.
    bool en_vie() const;

    std::expected<int, std::string> terminer(std::chrono::milliseconds delai);

    // How many descriptors the process holds open now (to watch for leaks); none when the system
    // cannot tell.
    std::optional<std::size_t> descripteurs_ouverts() const;

    // Processor time the process has used so far (user and system), and how many threads it runs
    // now: what benchmarks compare. None when the system cannot tell.
    std::optional<std::chrono::nanoseconds> temps_processeur() const;
    std::optional<std::size_t> nombre_fils() const;

    struct Impl;

private:
    explicit ProcessusEnfant(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Processor time the calling thread has used so far (user and system).
std::chrono::nanoseconds temps_processeur_du_fil();

}  // namespace plateforme
