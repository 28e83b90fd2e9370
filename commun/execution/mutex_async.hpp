#pragma once
// Asynchronous mutex, fair (arrival order).
//
// Contract:
// - `co_await m.verrouiller()` gives a guard that holds the mutex until destroyed (or `liberer()`).
//   A waiting task yields to the runtime; no thread blocks. Waiting may be cancelled.
// - Unlike the read/write lock, this one is meant to be held across `co_await`: a pipe writer locked
//   for one whole line while it is written, a client's session slot held while a value waits for room
//   in a channel. Keep such sections short and never take a second lock inside one that another task
//   may take in the other order.
// - Callable from any thread; the mutex must outlive its guards.

#include <utility>

#include "commun/execution/verrou_rw.hpp"

namespace commun::execution {

class MutexAsync {
public:
    boost::asio::awaitable<GardeVerrou> verrouiller() { return verrou_.ecrire(); }
    GardeVerrou essayer_verrouiller() { return verrou_.essayer_ecrire(); }

private:
    VerrouLectureEcriture verrou_;
};

// A value behind an asynchronous mutex: `co_await p.verrouiller()` gives access for as long as the
// returned object lives.
template <class T>
class ProtegeExclusif {
public:
    class Acces {
    public:
        T& operator*() const { return *valeur_; }
        T* operator->() const { return valeur_; }
        void liberer() { garde_.liberer(); valeur_ = nullptr; }

    private:
        friend class ProtegeExclusif;
        Acces(GardeVerrou g, T* v) : garde_(std::move(g)), valeur_(v) {}
        GardeVerrou garde_;
        T* valeur_;
    };

    template <class... Args>
    explicit ProtegeExclusif(Args&&... args) : valeur_(std::forward<Args>(args)...) {}

    boost::asio::awaitable<Acces> verrouiller() { co_return Acces(co_await mutex_.verrouiller(), &valeur_); }

private:
    MutexAsync mutex_;
    T valeur_;
};

}  // namespace commun::execution
