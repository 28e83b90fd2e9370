#pragma once
// A gate a test closes to hold other threads up at a chosen point (a read of the disk, a write), then
// opens. Threads wait at `passer` while it is closed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace banc_essai {

class Porte {
public:
    Porte() = default;
    Porte(const Porte&) = delete;
    Porte& operator=(const Porte&) = delete;
    // Opens and waits for the threads held at it to leave.
    ~Porte() {
        std::unique_lock verrou(mutex_);
        fermee_ = false;
        changement_.notify_all();
        changement_.wait(verrou, [this] { return arretes_ == 0; });
    }

    void fermer() {
        std::lock_guard verrou(mutex_);
        fermee_ = true;
    }
    void ouvrir() {
        std::lock_guard verrou(mutex_);
        fermee_ = false;
        changement_.notify_all();
    }
    // Waits while the gate is closed.
    void passer() {
        std::unique_lock verrou(mutex_);
        ++passages_;
        ++arretes_;
        changement_.notify_all();
        changement_.wait(verrou, [this] { return !fermee_; });
        --arretes_;
        changement_.notify_all();
    }
    // True once a thread waits at the gate, within `delai`.
    bool attendre_un_arret(std::chrono::milliseconds delai = std::chrono::seconds(10)) {
        std::unique_lock verrou(mutex_);
        return changement_.wait_for(verrou, delai, [this] { return arretes_ > 0 && fermee_; });
    }
    // How many times a thread came to the gate, open or closed.
    std::size_t passages() {
        std::lock_guard verrou(mutex_);
        return passages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changement_;
    bool fermee_ = false;
    std::size_t arretes_ = 0;
    std::size_t passages_ = 0;
};

}  // namespace banc_essai
