#pragma once
// The asynchronous runtime of a program: one io_context run by N threads, plus one thread pool for
// blocking work.
//
// Contract:
// - `Runtime::creer` starts the threads (0 means one per hardware thread for the io_context, and
//   max(8, 2 x hardware threads) for the pool); an error text when they cannot be started.
// - `bloquer_sur(corps)` runs the coroutine `corps` on the io_context and blocks the calling thread
//   until it completes; its result is returned and its exception rethrown there.
// - The destructor stops the io_context (tasks still suspended are dropped), waits for its threads,
//   then for the pool's current jobs.

#include <cstddef>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace commun::execution {

class Runtime {
public:
    static std::expected<std::unique_ptr<Runtime>, std::string> creer(std::size_t fils_io = 0,
                                                                     std::size_t fils_pool = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& contexte() { return contexte_; }
    boost::asio::any_io_executor executeur() { return contexte_.get_executor(); }
    boost::asio::thread_pool& pool() { return *pool_; }
    std::size_t fils_io() const { return fils_.size(); }

    template <class T>
    T bloquer_sur(boost::asio::awaitable<T> corps) {
        return boost::asio::co_spawn(contexte_, std::move(corps), boost::asio::use_future).get();
    }

private:
    Runtime();
    // Run by N threads, but told to expect one: a handler that a runtime thread posts (a task's next
    // step, a lock handed over, a timer's completion) then stays on that thread's own queue instead of
    // waking an idle thread for it; only posts from other threads (watchers, the pool) wake one. On a
    // virtual machine a wake-up costs more than the work of a whole EA status. Locking stays on, so the
    // N threads remain safe; the price is that a handler that blocks holds up what its thread posted
    // (a lock it has just handed to a task among them). So nothing on a runtime thread blocks on what
    // another thread holds: blocking work, and every wait for a lock a pool job may hold, goes to the pool.
    boost::asio::io_context contexte_{1};
    std::unique_ptr<boost::asio::thread_pool> pool_;
    std::vector<std::thread> fils_;
    struct Garde;
    std::unique_ptr<Garde> garde_;
};

}  // namespace commun::execution
