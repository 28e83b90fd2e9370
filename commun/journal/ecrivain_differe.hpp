#pragma once
// Text written by a thread of its own: lines from a hot loop are handed over under a short lock, and the
// writer puts what has piled up through `sortie`.
//
// The caller never waits for the output (a pipe that a reader empties slowly, a disk that stalls), and,
// while text keeps coming, never wakes the writer either: the writer looks for text every `periode` by
// itself. Waking another thread is the dearest step of a status's path on a virtual machine (the waker's
// processor can stall for milliseconds), and a strategy loop logs before it writes its command. After
// `periodes_avant_sommeil` periods without text, the writer sleeps until the next text wakes it, so that
// an idle program is not woken at all.
//
// Text keeps its order and is cut nowhere but between two hand-overs; the destructor writes what is left
// before it returns.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace commun::journal {

class EcrivainDiffere {
public:
    using Sortie = std::function<void(std::string_view)>;

    // `sortie` writes one batch of what was handed over, from the writer thread.
    explicit EcrivainDiffere(Sortie sortie, std::chrono::milliseconds periode = std::chrono::milliseconds(50),
                             int periodes_avant_sommeil = 20);
    ~EcrivainDiffere();
    EcrivainDiffere(const EcrivainDiffere&) = delete;
    EcrivainDiffere& operator=(const EcrivainDiffere&) = delete;

    void ajouter(std::string_view texte);

    // Returns once everything handed over before the call has been through `sortie`. It waits for the
    // writer: never on a runtime thread.
    void vider();

private:
    void ecrire();

    const Sortie sortie_;
    const std::chrono::milliseconds periode_;
    const int periodes_avant_sommeil_;
    std::mutex attente_;
    std::condition_variable reveil_;
    std::condition_variable ecrit_;
    std::string en_attente_;
    std::uint64_t remis_ = 0;   // bytes handed over
    std::uint64_t sortis_ = 0;  // bytes through `sortie`
    bool presse_ = false;       // someone waits in `vider`: no period to wait
    bool endormi_ = false;      // the writer waits for a notification, not for its period
    bool fin_ = false;
    std::thread fil_;  // last: started once the rest is built
};

}  // namespace commun::journal
