#pragma once
// Back-off between retries of an operation that keeps failing (an accept loop, a reconnection).
//
// Contract: `suivant()` gives the pause before the next retry: `initial` after the first failure, then
// doubled at each further failure up to `maximum`. `reinitialiser()` after a success starts again from
// `initial`. Pure; not thread-safe (one loop owns it).

#include <chrono>

namespace commun::execution {

class ReculExponentiel {
public:
    ReculExponentiel(std::chrono::milliseconds initial, std::chrono::milliseconds maximum);

    std::chrono::milliseconds suivant();
    void reinitialiser();

private:
    std::chrono::milliseconds initial_;
    std::chrono::milliseconds maximum_;
    std::chrono::milliseconds courant_{0};
};

}  // namespace commun::execution
