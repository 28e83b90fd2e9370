// Each query starts the program with CREATE_NO_WINDOW, the NUL device as standard input and error, and a
// pipe as standard output that it alone inherits; the command line is built from constant texts, never
// handed to a command interpreter.

#include "plateforme/windows/identite_machine_windows.hpp"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "plateforme/environnement.hpp"
#include "plateforme/windows/processus_windows.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

constexpr std::size_t taille_maximale = 4096;

struct Etat {
    std::mutex verrou;
    std::condition_variable fini_cv;
    bool fini = false;
    bool abandonne = false;
    HANDLE processus = nullptr;  // under the lock, while the query runs
    std::optional<std::string> valeur;
};

class Poignee {
public:
    explicit Poignee(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Poignee() { fermer(); }
    Poignee(const Poignee&) = delete;
    Poignee& operator=(const Poignee&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* adresse() { return &h_; }
    void fermer() {
        if (h_ != nullptr) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

class ListeAttributs {
public:
    explicit ListeAttributs(HANDLE* poignees, std::size_t nombre) {
        SIZE_T taille = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
        memoire_.resize(taille);
        liste_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoire_.data());
        if (!::InitializeProcThreadAttributeList(liste_, 1, 0, &taille)) {
            liste_ = nullptr;
            return;
        }
        if (!::UpdateProcThreadAttribute(liste_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, poignees,
                                         nombre * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(liste_);
            liste_ = nullptr;
        }
    }
    ~ListeAttributs() {
        if (liste_ != nullptr) ::DeleteProcThreadAttributeList(liste_);
    }
    ListeAttributs(const ListeAttributs&) = delete;
    ListeAttributs& operator=(const ListeAttributs&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return liste_; }

private:
    std::vector<unsigned char> memoire_;
    LPPROC_THREAD_ATTRIBUTE_LIST liste_ = nullptr;
};

std::optional<std::string> executer(const std::vector<std::string>& commande, Etat& etat) {
    if (commande.empty()) return std::nullopt;
    const auto nom = windows::vers_utf16(commande.front());
    const auto path = windows::vers_utf16(variable_environnement("PATH").value_or(""), windows::Surrogats::acceptes);
    if (!nom) return std::nullopt;
    const auto programme = windows::chercher_programme(*nom, path.value_or(L""));
    const auto arguments = windows::arguments_larges(std::span(commande).subspan(1));
    if (!programme || !arguments) return std::nullopt;

    // Inheritable only around the creation below: a process another thread starts meanwhile with
    // inheritance would otherwise hold the pipe open and delay its end of stream.
    Poignee lecture;
    Poignee ecriture;
    if (!::CreatePipe(lecture.adresse(), ecriture.adresse(), nullptr, 0)) return std::nullopt;
    Poignee nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (nul.get() == nullptr) return std::nullopt;

    HANDLE herites[] = {nul.get(), ecriture.get()};
    ListeAttributs attributs(herites, 2);
    if (attributs.get() == nullptr) return std::nullopt;
    STARTUPINFOEXW demarrage{};
    demarrage.StartupInfo.cb = sizeof demarrage;
    demarrage.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    demarrage.StartupInfo.hStdInput = nul.get();
    demarrage.StartupInfo.hStdOutput = ecriture.get();
    demarrage.StartupInfo.hStdError = nul.get();
    demarrage.lpAttributeList = attributs.get();

    std::vector<std::wstring> argv{programme->wstring()};
    argv.insert(argv.end(), arguments->begin(), arguments->end());
    std::wstring ligne = windows::ligne_de_commande(argv);
    PROCESS_INFORMATION info{};
    {
        std::scoped_lock garde(etat.verrou);
        if (etat.abandonne) return std::nullopt;
        for (HANDLE h : herites) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const BOOL cree = ::CreateProcessW(programme->c_str(), ligne.data(), nullptr, nullptr, TRUE,
                                           CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                           nullptr, nullptr, &demarrage.StartupInfo, &info);
        for (HANDLE h : herites) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
        if (!cree) return std::nullopt;
        etat.processus = info.hProcess;
    }
    ::CloseHandle(info.hThread);
    Poignee processus(info.hProcess);
    ecriture.fermer();  // the child's copy is then the only writer: its end is our end of stream
    nul.fermer();

    std::string sortie;
    char tampon[1024];
    bool echec = false;
    while (sortie.size() <= taille_maximale) {
        DWORD lus = 0;
        if (!::ReadFile(lecture.get(), tampon, sizeof tampon, &lus, nullptr)) {
            echec = ::GetLastError() != ERROR_BROKEN_PIPE;
            break;
        }
        if (lus == 0) break;
        sortie.append(tampon, lus);
    }
    if (sortie.size() > taille_maximale) ::TerminateProcess(processus.get(), 1);
    ::WaitForSingleObject(processus.get(), INFINITE);
    {
        std::scoped_lock garde(etat.verrou);
        etat.processus = nullptr;
    }
    if (echec || sortie.size() > taille_maximale) return std::nullopt;
    return sortie;
}

// Ends the program and waits, briefly, for its handle to say so: one that has not ended yet (still
// starting up) is ended again rather than left running. Past that second, a thread of its own keeps at
// it, on a handle of its own: the caller is not held, and a program left running would hold whatever
// it inherited.
void arreter(HANDLE processus) {
    for (int essai = 0; essai < 20; ++essai) {
        ::TerminateProcess(processus, 1);
        if (::WaitForSingleObject(processus, 50) != WAIT_TIMEOUT) return;
    }
    HANDLE copie = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), processus, ::GetCurrentProcess(), &copie, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return;
    try {
        std::thread([copie] {
            const Poignee garde(copie);
            do ::TerminateProcess(copie, 1);
            while (::WaitForSingleObject(copie, 200) == WAIT_TIMEOUT);
        }).detach();
    } catch (const std::system_error&) {
        ::CloseHandle(copie);
    }
}

// The query runs on its own thread, so that a program that never ends cannot hold the caller past the
// time-out; at the time-out it is ended and its result dropped.
std::optional<std::string> lire_avec_delai(const std::vector<std::string>& commande, std::chrono::milliseconds delai) {
    auto etat = std::make_shared<Etat>();
    try {
        std::thread([etat, commande] {
            auto valeur = executer(commande, *etat);
            {
                std::scoped_lock garde(etat->verrou);
                etat->valeur = std::move(valeur);
                etat->fini = true;
            }
            etat->fini_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock garde(etat->verrou);
    if (!etat->fini_cv.wait_for(garde, delai, [&] { return etat->fini; })) {
        etat->abandonne = true;
        if (etat->processus != nullptr) arreter(etat->processus);
        return std::nullopt;
    }
    return std::move(etat->valeur);
}

}  // namespace

std::vector<std::string> commande_powershell(std::string requete) {
    return {"powershell", "-NoProfile", "-Command", std::move(requete)};
}

IdentiteMachineWindows::IdentiteMachineWindows(std::vector<std::string> commande_guid,
                                               std::vector<std::string> commande_uuid,
                                               std::chrono::milliseconds delai)
    : commande_guid_(std::move(commande_guid)), commande_uuid_(std::move(commande_uuid)), delai_(delai) {}

std::optional<std::string> IdentiteMachineWindows::guid_machine() const {
    return lire_avec_delai(commande_guid_, delai_);
}

std::optional<std::string> IdentiteMachineWindows::uuid_produit() const {
    return lire_avec_delai(commande_uuid_, delai_);
}

IdentiteMachine& identite_machine_systeme() {
    static IdentiteMachineWindows identite;
    return identite;
}

}  // namespace plateforme
