// Child processes on Windows: CreateProcessW with the output redirected into two anonymous pipes.
//
// `terminer`: the programs have no shutdown request and end with the default action of SIGTERM on POSIX
// (no handler runs, status 143). The Windows equivalent is TerminateProcess, given that same status so
// that callers read one value on both systems.
//
// Every child is put in one job of the parent's, closed with the parent: a test killed by its time-out
// takes its program along, instead of leaving it serving a pipe name the next test's program needs.

#include <windows.h>

#include <cstdint>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cwctype>
#include <mutex>
#include <thread>
#include <utility>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/processus_enfant.hpp"
#include "plateforme/sorties_capturees.hpp"
#include "plateforme/windows/erreur_win32.hpp"
#include "plateforme/windows/processus_windows.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_chemin;

// Null when the system gives no job: the children then merely outlive a parent that dies.
HANDLE job_des_enfants() {
    static const HANDLE job = [] {
        HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
        if (!j) return HANDLE{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
        limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limites, sizeof limites)) {
            ::CloseHandle(j);
            return HANDLE{};
        }
        return j;
    }();
    return job;
}

constexpr UINT statut_terminaison = 128 + 15;  // what SIGTERM gives on POSIX
constexpr UINT statut_arret_force = 128 + 9;   // what SIGKILL gives on POSIX

std::string texte_win32(DWORD code) { return windows::texte_erreur_win32(code); }

class Poignee {
public:
    explicit Poignee(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Poignee() { fermer(); }
    Poignee(Poignee&& autre) noexcept : h_(std::exchange(autre.h_, nullptr)) {}
    Poignee& operator=(Poignee&& autre) noexcept {
        if (this != &autre) {
            fermer();
            h_ = std::exchange(autre.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE* adresse() { return &h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void fermer() {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

}  // namespace

struct ProcessusEnfant::Impl {
    Poignee processus;
    DWORD pid = 0;
    // The C runtime's text mode ends lines with CR LF: the CR is part of the ending.
    SortiesCapturees sorties{true};
    std::thread lecteur_sortie;
    std::thread lecteur_erreur;

    void lire(Poignee tube, SortiesCapturees::Flux flux) {
        char tampon[4096];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(tube.get(), tampon, sizeof tampon, &n, nullptr) || n == 0) {
                // ERROR_BROKEN_PIPE: every writer is gone.
                sorties.terminer(flux);
                break;
            }
            sorties.ajouter(flux, std::string_view(tampon, n));
        }
    }

    bool fini(DWORD attente = 0) const { return ::WaitForSingleObject(processus.get(), attente) == WAIT_OBJECT_0; }
};

ProcessusEnfant::ProcessusEnfant(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<ProcessusEnfant>, std::string> ProcessusEnfant::lancer(
    const std::filesystem::path& programme, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environnement, const std::filesystem::path& dossier) {
    const std::string affiche = texte_chemin(programme);
    // As the command interpreter does: a program named without its extension is its ".exe".
    std::filesystem::path cible = programme;
    std::error_code ignore;
    if (!cible.has_extension() && !std::filesystem::is_regular_file(cible, ignore)) {
        auto exe = cible;
        exe += L".exe";
        if (std::filesystem::is_regular_file(exe, ignore)) cible = std::move(exe);
    }
    auto echec = [&](const std::string& raison) {
        return std::unexpected("impossible de lancer " + affiche + " : " + raison);
    };

    std::vector<std::wstring> argv{cible.native()};
    for (const auto& a : arguments) {
        auto l = windows::vers_utf16(a);
        if (!l) return echec("argument qui n'est pas de l'UTF-8 valide");
        argv.push_back(std::move(*l));
    }
    std::wstring ligne = windows::ligne_de_commande(argv);

    // The block is sorted by name, case aside, as the system expects; each entry ends with a null, the
    // block with one more.
    std::vector<std::wstring> entrees;
    for (const auto& e : environnement) {
        auto l = windows::vers_utf16(e);
        if (!l) return echec("variable d'environnement qui n'est pas de l'UTF-8 valide");
        entrees.push_back(std::move(*l));
    }
    auto nom = [](const std::wstring& e) {
        const auto fin = e.find(L'=', 1);  // "=C:=C:\..." entries begin with '='
        std::wstring n = e.substr(0, fin);
        for (auto& c : n) c = static_cast<wchar_t>(std::towupper(c));
        return n;
    };
    std::stable_sort(entrees.begin(), entrees.end(), [&](const auto& a, const auto& b) { return nom(a) < nom(b); });
    std::wstring bloc;
    for (const auto& e : entrees) {
        bloc += e;
        bloc += L'\0';
    }
    if (entrees.empty()) bloc += L'\0';
    bloc += L'\0';

    // Our ends are never inherited; the child's ends are inherited by this child only (the list below).
    Poignee sortie_lecture, sortie_ecriture, erreur_lecture, erreur_ecriture;
    if (!::CreatePipe(sortie_lecture.adresse(), sortie_ecriture.adresse(), nullptr, 0) ||
        !::CreatePipe(erreur_lecture.adresse(), erreur_ecriture.adresse(), nullptr, 0))
        return echec(texte_win32(::GetLastError()));
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Poignee entree(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!entree) return echec(texte_win32(::GetLastError()));
    if (!::SetHandleInformation(sortie_ecriture.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !::SetHandleInformation(erreur_ecriture.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return echec(texte_win32(::GetLastError()));

    HANDLE heritees[3] = {entree.get(), sortie_ecriture.get(), erreur_ecriture.get()};
    SIZE_T taille = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
    std::vector<std::byte> memoire(taille);
    auto* attributs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoire.data());
    if (!::InitializeProcThreadAttributeList(attributs, 1, 0, &taille)) return echec(texte_win32(::GetLastError()));
    struct Liberation {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~Liberation() { ::DeleteProcThreadAttributeList(a); }
    } liberation{attributs};
    if (!::UpdateProcThreadAttribute(attributs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heritees, sizeof heritees, nullptr,
                                     nullptr))
        return echec(texte_win32(::GetLastError()));

    STARTUPINFOEXW demarrage{};
    demarrage.StartupInfo.cb = sizeof demarrage;
    demarrage.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    demarrage.StartupInfo.hStdInput = entree.get();
    demarrage.StartupInfo.hStdOutput = sortie_ecriture.get();
    demarrage.StartupInfo.hStdError = erreur_ecriture.get();
    demarrage.lpAttributeList = attributs;

    PROCESS_INFORMATION info{};
    const std::wstring dossier_large = dossier.native();
    const BOOL cree = ::CreateProcessW(cible.c_str(), ligne.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                       bloc.data(), dossier.empty() ? nullptr : dossier_large.c_str(),
                                       &demarrage.StartupInfo, &info);
    if (!cree) return echec(texte_win32(::GetLastError()));
    // Suspended until it is in the job, so that nothing it starts escapes it.
    if (const HANDLE job = job_des_enfants()) (void)::AssignProcessToJobObject(job, info.hProcess);
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    // Only the child holds the writing ends now: the reads end when it (and what it started) is gone.
    sortie_ecriture.fermer();
    erreur_ecriture.fermer();

    auto impl = std::make_unique<Impl>();
    impl->processus = Poignee(info.hProcess);
    impl->pid = info.dwProcessId;
    auto* brut = impl.get();
    impl->lecteur_sortie = std::thread([brut, t = std::move(sortie_lecture)]() mutable { brut->lire(std::move(t), SortiesCapturees::Flux::sortie); });
    impl->lecteur_erreur = std::thread([brut, t = std::move(erreur_lecture)]() mutable { brut->lire(std::move(t), SortiesCapturees::Flux::erreur); });
    return std::unique_ptr<ProcessusEnfant>(new ProcessusEnfant(std::move(impl)));
}

ProcessusEnfant::~ProcessusEnfant() {
    if (!impl_->fini()) {
        ::TerminateProcess(impl_->processus.get(), statut_arret_force);
        impl_->fini(INFINITE);
    }
    if (impl_->lecteur_sortie.joinable()) impl_->lecteur_sortie.join();
    if (impl_->lecteur_erreur.joinable()) impl_->lecteur_erreur.join();
}

std::optional<std::size_t> ProcessusEnfant::descripteurs_ouverts() const {
    DWORD n = 0;
    // wine counts none at all: that is "cannot tell", not zero.
    if (!::GetProcessHandleCount(impl_->processus.get(), &n) || n == 0) return std::nullopt;
    return n;
}

namespace {

std::chrono::nanoseconds duree_filetime(const FILETIME& ft) {
    const auto centaines = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return std::chrono::nanoseconds(centaines * 100);
}

}  // namespace

std::optional<std::chrono::nanoseconds> ProcessusEnfant::temps_processeur() const {
    FILETIME creation{}, fin{}, noyau{}, utilisateur{};
    if (!::GetProcessTimes(impl_->processus.get(), &creation, &fin, &noyau, &utilisateur)) return std::nullopt;
    return duree_filetime(noyau) + duree_filetime(utilisateur);
}

std::optional<std::size_t> ProcessusEnfant::nombre_fils() const { return std::nullopt; }

std::chrono::nanoseconds temps_processeur_du_fil() {
    FILETIME creation{}, fin{}, noyau{}, utilisateur{};
    if (!::GetThreadTimes(::GetCurrentThread(), &creation, &fin, &noyau, &utilisateur)) return {};
    return duree_filetime(noyau) + duree_filetime(utilisateur);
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

bool ProcessusEnfant::en_vie() const { return !impl_->fini(); }

std::expected<int, std::string> ProcessusEnfant::terminer(std::chrono::milliseconds delai) {
    if (!impl_->fini()) {
        ::TerminateProcess(impl_->processus.get(), statut_terminaison);
        // TerminateProcess only starts the end; nothing stronger is left if it is slow.
        if (!impl_->fini(static_cast<DWORD>(std::clamp<long long>(delai.count(), 0, INFINITE - 1))))
            impl_->fini(INFINITE);
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(impl_->processus.get(), &code))
        return std::unexpected("processus " + std::to_string(impl_->pid) + " introuvable : " + texte_win32(::GetLastError()));
    return static_cast<int>(code);
}

}  // namespace plateforme
