/*
 * Polls a condition about once a millisecond until it holds or the limit has passed; the condition
 * is tested before the clock, so a zero limit still tests it once.
 */
#pragma once
// Waiting on an observable effect, bounded.

#include <chrono>
#include <thread>

namespace tests_peripheriques {

template <typename Condition>
bool attendre_que(Condition&& condition, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tests_peripheriques
