/*
 * Starts detached child processes and collects their end in one of two ways. A started pid is
 * handed either to the background reaper, which drops the exit status, or to the timed wait, which
 * returns it. A pid goes to one of them, not both, since a child can be reaped once.
 */
#include "plateforme/posix/processus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace plateforme::posix {

namespace {

std::string message_systeme(int code) { return std::system_category().message(code); }

// Ties the init and destroy calls of the spawn structure to a scope, so the early returns release
// it too. `Attributs` does the same for the attributes.
class ActionsFichiers {
public:
    ActionsFichiers() { posix_spawn_file_actions_init(&actions_); }
    ~ActionsFichiers() { posix_spawn_file_actions_destroy(&actions_); }
    ActionsFichiers(const ActionsFichiers&) = delete;
    ActionsFichiers& operator=(const ActionsFichiers&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Attributs {
public:
    Attributs() { posix_spawnattr_init(&attributs_); }
    ~Attributs() { posix_spawnattr_destroy(&attributs_); }
    Attributs(const Attributs&) = delete;
    Attributs& operator=(const Attributs&) = delete;
    posix_spawnattr_t* get() { return &attributs_; }

private:
    posix_spawnattr_t attributs_;
};

}  // namespace

std::expected<int, std::error_code> demarrer_processus(const std::vector<std::string>& argv) {
    // Tested first because `front()` on an empty vector is undefined. The code is the one a
    // missing program gives, so callers handle both alike.
    if (argv.empty() || argv.front().empty()) return std::unexpected(std::error_code(ENOENT, std::system_category()));

    ActionsFichiers actions;
    // These actions run in the child in the order added: streams 0 to 2 are replaced, then
    // everything from 3 up is closed.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    Attributs attributs;
    sigset_t masque_vide;
    sigemptyset(&masque_vide);
    sigset_t par_defaut;
    // Signals ignored here would stay ignored in the child after exec, and blocked ones would stay
    // blocked, hence the explicit defaults and the empty mask.
    sigemptyset(&par_defaut);
    sigaddset(&par_defaut, SIGPIPE);
    sigaddset(&par_defaut, SIGCHLD);
    posix_spawnattr_setsigmask(attributs.get(), &masque_vide);
    posix_spawnattr_setsigdefault(attributs.get(), &par_defaut);
    // The mask and default set take effect only through their flags.
    posix_spawnattr_setflags(attributs.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    // The pointers borrow the strings of `argv`, which outlive the spawn call.
    for (const auto& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = 0;
    const int code = posix_spawnp(&pid, arguments[0], actions.get(), attributs.get(), arguments.data(), environ);
    // posix_spawnp returns its error instead of setting errno.
    if (code != 0) return std::unexpected(std::error_code(code, std::system_category()));
    return static_cast<int>(pid);
}

void recolter_en_arriere_plan(int pid) {
    try {
        std::thread([pid] {
            int statut = 0;
            while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until the process ends, which harms nothing else.
    }
}

std::expected<int, std::string> attendre_processus(int pid, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    int statut = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &statut, WNOHANG);
        // With WNOHANG, waitpid returns 0 while the child runs.
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return std::unexpected(message_systeme(errno));
        // Checked after waitpid, so even a zero limit notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= fin) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
            }
            return std::unexpected("délai dépassé : le processus a été arrêté");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(statut)) return WEXITSTATUS(statut);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(statut)) return 128 + WTERMSIG(statut);
    return -1;
}

}  // namespace plateforme::posix
