#pragma once
// For tests: runs one coroutine to its end on a fresh io_context served by a few threads, and gives its
// result (or rethrows its exception). A coroutine still running after `delai_max` is abandoned: the
// io_context stops and std::runtime_error("délai dépassé") is thrown, so a hang fails the test.

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace banc_essai {

template <class Fabrique>
auto executer_coroutine(Fabrique fabrique, std::chrono::milliseconds delai_max = std::chrono::seconds(10),
                        int fils = 2) {
    boost::asio::io_context contexte;
    auto travail = boost::asio::make_work_guard(contexte);
    auto futur = boost::asio::co_spawn(contexte, fabrique(contexte.get_executor()), boost::asio::use_future);
    std::vector<std::thread> executants;
    for (int i = 0; i < fils; ++i) executants.emplace_back([&] { contexte.run(); });
    const bool fini = futur.wait_for(delai_max) == std::future_status::ready;
    travail.reset();
    contexte.stop();
    for (auto& t : executants) t.join();
    if (!fini) throw std::runtime_error("délai dépassé");
    return futur.get();
}

}  // namespace banc_essai
