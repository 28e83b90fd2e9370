// Child processes on POSIX: posix_spawn with the output redirected into two pipes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <ctime>
#include <sstream>
#include <fstream>

#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/processus_enfant.hpp"
#include "plateforme/sorties_capturees.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_erreur_systeme;

}  // namespace

// State shared between the callers and the two reader threads. The threads keep a raw pointer to
// it, so it must stay at one address and outlive both of them; the destructor of `ProcessusEnfant`
// joins them before it is freed.
struct ProcessusEnfant::Impl {
    pid_t pid = -1;
    SortiesCapturees sorties{false};
    mutable std::mutex verrou;  // for `statut`
    std::optional<int> statut;
    std::thread lecteur_sortie;
    std::thread lecteur_erreur;

    void lire(int fd, SortiesCapturees::Flux flux) {
        char tampon[4096];
        for (;;) {
            const ssize_t n = ::read(fd, tampon, sizeof tampon);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the pipe, reached once every copy of its write end is closed; a
            // read error ends the stream in the same way.
            if (n <= 0) {
                sorties.terminer(flux);
                break;
            }
            sorties.ajouter(flux, std::string_view(tampon, static_cast<std::size_t>(n)));
        }
        ::close(fd);
    }

    // Reaps the child when it has ended; `bloquant` waits for it.
    bool recolter(bool bloquant) {
        {
            // A reaped pid must not be waited for again: the system may give it to another
            // process. Later calls answer from the stored status.
            std::lock_guard garde(verrou);
            if (statut) return true;
        }
        int etat = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &etat, bloquant ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        // Without blocking, 0 means that the child still runs. An error also gives false and
        // leaves `statut` empty.
        if (r != pid) return false;
        std::lock_guard garde(verrou);
        // An exit with code 3 gives 3, an end by SIGTERM (15) gives 143.
        statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
        return true;
    }
};

ProcessusEnfant::ProcessusEnfant(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<ProcessusEnfant>, std::string> ProcessusEnfant::lancer(
    const std::filesystem::path& programme, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environnement, const std::filesystem::path& dossier) {
    // In each pair, index 0 is the end read here and index 1 the end the child writes to.
    // Close-on-exec keeps these descriptors out of other programs started meanwhile: a stray copy
    // of a write end would keep the reader from ever seeing the end.
    int tube_sortie[2];
    int tube_erreur[2];
    if (::pipe2(tube_sortie, O_CLOEXEC) != 0) return std::unexpected("pipe : " + texte_erreur_systeme(errno));
    if (::pipe2(tube_erreur, O_CLOEXEC) != 0) {
        // Saved first, because the closes below may change errno.
        const int e = errno;
        ::close(tube_sortie[0]);
        ::close(tube_sortie[1]);
        return std::unexpected("pipe : " + texte_erreur_systeme(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 do not carry close-on-exec, so they survive into the program
    // while the original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, tube_sortie[1], 1);
    posix_spawn_file_actions_adddup2(&actions, tube_erreur[1], 2);
    // The change of folder takes place in the child; this process keeps its own.
    if (!dossier.empty()) posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());

    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    // A signal ignored here would stay ignored in the child. `terminer` counts on SIGTERM having
    // its default effect unless the program itself handles it.
    sigset_t defaut;
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    sigaddset(&defaut, SIGTERM);
    sigaddset(&defaut, SIGINT);
    posix_spawnattr_setsigdefault(&attributs, &defaut);
    sigset_t aucun;
    sigemptyset(&aucun);
    posix_spawnattr_setsigmask(&attributs, &aucun);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_texte;
    // By convention the first argument is the program itself. posix_spawn does not search PATH, so
    // this must be a usable path.
    argv_texte.push_back(programme.string());
    argv_texte.insert(argv_texte.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken once the vector has its final size: growing it could move the strings and
    // leave the earlier pointers dangling.
    for (auto& a : argv_texte) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texte = environnement;
    // The child receives exactly these entries and inherits none of this process's environment.
    std::vector<char*> envp;
    for (auto& e : env_texte) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argv_texte[0].c_str(), &actions, &attributs, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    ::close(tube_sortie[1]);
    ::close(tube_erreur[1]);
    // The write ends are already closed here whatever the result, since a copy kept open in this
    // process would hide the end of the output from the readers. On failure the read ends are
    // closed too; on success the reader threads close them.
    if (r != 0) {
        ::close(tube_sortie[0]);
        ::close(tube_erreur[0]);
        return std::unexpected("impossible de lancer " + programme.string() + " : " + texte_erreur_systeme(r));
    }

    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    // Stays valid when `impl` is moved into the object below: the pointer's owner changes, not the
    // address.
    auto* brut = impl.get();
    impl->lecteur_sortie = std::thread([brut, fd = tube_sortie[0]] { brut->lire(fd, SortiesCapturees::Flux::sortie); });
    impl->lecteur_erreur = std::thread([brut, fd = tube_erreur[0]] { brut->lire(fd, SortiesCapturees::Flux::erreur); });
    return std::unique_ptr<ProcessusEnfant>(new ProcessusEnfant(std::move(impl)));
}

// A child still running is killed without a SIGTERM first; callers wanting a clean stop call
// `terminer` before. The joins come after the kill because the readers block until their pipes
// end.
ProcessusEnfant::~ProcessusEnfant() {
    if (!impl_->recolter(false)) {
        ::kill(impl_->pid, SIGKILL);
        impl_->recolter(true);
    }
    // The pipes end once the child (and anything that inherited them) is gone.
    if (impl_->lecteur_sortie.joinable()) impl_->lecteur_sortie.join();
    if (impl_->lecteur_erreur.joinable()) impl_->lecteur_erreur.join();
}

std::optional<std::size_t> ProcessusEnfant::descripteurs_ouverts() const {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(impl_->pid) + "/fd", ec);
    // The listing cannot be opened when the process is gone or its entries may not be read.
    if (ec) return std::nullopt;
    std::size_t n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        ++n;
    }
    return n;
}

std::optional<std::chrono::nanoseconds> ProcessusEnfant::temps_processeur() const {
    std::ifstream flux("/proc/" + std::to_string(impl_->pid) + "/stat");
    std::string texte;
    if (!std::getline(flux, texte)) return std::nullopt;
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const auto fin_nom = texte.rfind(')');
    if (fin_nom == std::string::npos) return std::nullopt;
    // Skips the parenthesis and the space after it, so the first word read is field 3, the state.
    // In "42 (a b) S 1", that word is "S".
    std::istringstream champs(texte.substr(fin_nom + 2));
    std::string champ;
    unsigned long long utilisateur = 0, systeme = 0;
    // Fields 14 and 15 are the user and system times, in clock ticks.
    for (int i = 3; i <= 15 && champs >> champ; ++i) {
        if (i == 14) utilisateur = std::stoull(champ);
        if (i == 15) systeme = std::stoull(champ);
    }
    const long par_seconde = ::sysconf(_SC_CLK_TCK);
    if (par_seconde <= 0) return std::nullopt;
    // With 100 ticks per second, 120 user ticks and 30 system ticks give 1.5 s.
    return std::chrono::nanoseconds((utilisateur + systeme) * 1'000'000'000ULL / static_cast<unsigned long long>(par_seconde));
}

std::optional<std::size_t> ProcessusEnfant::nombre_fils() const {
    std::ifstream flux("/proc/" + std::to_string(impl_->pid) + "/status");
    // The count follows the eight characters of "Threads:"; stoull skips the blanks before the
    // number.
    for (std::string ligne; std::getline(flux, ligne);)
        if (ligne.starts_with("Threads:")) return static_cast<std::size_t>(std::stoull(ligne.substr(8)));
    return std::nullopt;
}

// Counts processor time of the calling thread, so time spent asleep or blocked does not add to it.
std::chrono::nanoseconds temps_processeur_du_fil() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::vector<std::string> ProcessusEnfant::lignes_sortie() const {
    return impl_->sorties.lignes(SortiesCapturees::Flux::sortie);
}

std::vector<std::string> ProcessusEnfant::lignes_erreur() const {
    return impl_->sorties.lignes(SortiesCapturees::Flux::erreur);
}

bool ProcessusEnfant::attendre_sortie(std::string_view morceau, std::chrono::milliseconds delai) const {
    return impl_->sorties.attendre_sortie(morceau, delai);
}

// Asking also reaps a child that has ended and stores its status, which a later `terminer` then
// returns.
bool ProcessusEnfant::en_vie() const { return !impl_->recolter(false); }

// Asks with SIGTERM, checks every 10 ms until `delai` has passed, then forces the end with
// SIGKILL. A child that has already ended gets no signal, and its stored status is returned.
std::expected<int, std::string> ProcessusEnfant::terminer(std::chrono::milliseconds delai) {
    if (!impl_->recolter(false)) {
        ::kill(impl_->pid, SIGTERM);
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (!impl_->recolter(false) && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look after the deadline, since the child may have ended during the last sleep.
        if (!impl_->recolter(false)) {
            ::kill(impl_->pid, SIGKILL);
            impl_->recolter(true);
        }
    }
    std::lock_guard garde(impl_->verrou);
    // Still empty when waitpid failed, for instance because the child was reaped elsewhere.
    if (!impl_->statut) return std::unexpected("processus " + std::to_string(impl_->pid) + " introuvable");
    return *impl_->statut;
}

}  // namespace plateforme
