#pragma once
// For tests: runs one coroutine to its end on a fresh io_context served by a few threads, and gives its
// result (or rethrows its exception). A coroutine still running after `delai_max` is abandoned: the
// io_context stops and std::runtime_error("délai dépassé") is thrown, so a hang fails the test.
//
// Another thread (a pool's job, a clock moved by the test) hands work to the coroutine by a post that
// still signals the io_context after the work is queued: the coroutine may resume and end while that
// thread is inside the post. The coroutine's executor counts the posts in progress, and the io_context
// goes only once every one of them has returned, as a program's runtime joins its pool first.
//
// A thread of the test that goes on waking the run's tasks after the coroutine has ended (a pump of a
// manual clock, which a task the run left behind still sleeps on; a sender on a channel) is joined in
// `avant_la_fin`: it runs on the calling thread once the coroutine has ended or been abandoned, while
// the context's threads still serve it (the thread may still need the context to finish), and before
// the context goes. It runs on every path, also when the coroutine cannot be started.

#include <atomic>
#include <chrono>
#include <concepts>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/use_future.hpp>

namespace banc_essai {

namespace detail {

// `Interieur` with every handing-over counted in `en_cours` until it returns.
template <class Interieur>
class ExecuteurCompte {
public:
    ExecuteurCompte(Interieur interieur, std::atomic<int>* en_cours) : interieur_(std::move(interieur)), en_cours_(en_cours) {}

    template <class F>
    void execute(F&& f) const {
        en_cours_->fetch_add(1, std::memory_order_relaxed);
        interieur_.execute(std::forward<F>(f));
        en_cours_->fetch_sub(1, std::memory_order_release);
    }

    template <class P>
    auto require(const P& p) const
        -> ExecuteurCompte<std::decay_t<decltype(boost::asio::require(std::declval<const Interieur&>(), p))>> {
        return {boost::asio::require(interieur_, p), en_cours_};
    }
    template <class P>
    auto prefer(const P& p) const
        -> ExecuteurCompte<std::decay_t<decltype(boost::asio::prefer(std::declval<const Interieur&>(), p))>> {
        return {boost::asio::prefer(interieur_, p), en_cours_};
    }
    template <class P>
    auto query(const P& p) const -> decltype(boost::asio::query(std::declval<const Interieur&>(), p)) {
        return boost::asio::query(interieur_, p);
    }

    friend bool operator==(const ExecuteurCompte& a, const ExecuteurCompte& b) noexcept {
        return a.interieur_ == b.interieur_ && a.en_cours_ == b.en_cours_;
    }
    friend bool operator!=(const ExecuteurCompte& a, const ExecuteurCompte& b) noexcept { return !(a == b); }

private:
    Interieur interieur_;
    std::atomic<int>* en_cours_;
};

}  // namespace detail

template <class Fabrique, std::invocable AvantLaFin>
auto executer_coroutine(Fabrique fabrique, AvantLaFin avant_la_fin,
                        std::chrono::milliseconds delai_max = std::chrono::seconds(10), int fils = 2) {
    std::atomic<int> remises_en_cours{0};  // outlives the io_context
    boost::asio::io_context contexte;
    const boost::asio::any_io_executor executeur =
        detail::ExecuteurCompte(contexte.get_executor(), &remises_en_cours);
    auto travail = boost::asio::make_work_guard(contexte);
    auto futur = [&] {
        try {
            return boost::asio::co_spawn(executeur, fabrique(executeur), boost::asio::use_future);
        } catch (...) {
            avant_la_fin();
            throw;
        }
    }();
    std::vector<std::thread> executants;
    for (int i = 0; i < fils; ++i) executants.emplace_back([&] { contexte.run(); });
    const bool fini = futur.wait_for(delai_max) == std::future_status::ready;
    avant_la_fin();
    travail.reset();
    contexte.stop();
    for (auto& t : executants) t.join();
    // What resumed the coroutine was counted before it resumed; the thread is only finishing its signal.
    while (remises_en_cours.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (!fini) throw std::runtime_error("délai dépassé");
    return futur.get();
}

template <class Fabrique>
auto executer_coroutine(Fabrique fabrique, std::chrono::milliseconds delai_max = std::chrono::seconds(10),
                        int fils = 2) {
    return executer_coroutine(std::move(fabrique), [] {}, delai_max, fils);
}

}  // namespace banc_essai
