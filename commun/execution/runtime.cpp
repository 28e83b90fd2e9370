/*
 * Starts the pool and the threads that run the io_context, and stops both on destruction. A work
 * guard keeps `run()` from returning while nothing is queued, so the threads stay until the
 * destructor stops the context. An exception that escapes a handler is logged and its thread goes
 * back to `run()`.
 */
#include "commun/execution/runtime.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/executor_work_guard.hpp>
#include <spdlog/spdlog.h>

namespace commun::execution {

struct Runtime::Garde {
    explicit Garde(boost::asio::io_context& c) : travail(boost::asio::make_work_guard(c)) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail;
};

Runtime::Runtime() = default;

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::creer(std::size_t fils_io, std::size_t fils_pool) {
    // hardware_concurrency() may give 0 when the count is unknown; taking 1 then gives one io
    // thread and a pool of 8.
    const std::size_t materiel = std::max(1u, std::thread::hardware_concurrency());
    if (fils_io == 0) fils_io = materiel;
    if (fils_pool == 0) fils_pool = std::max<std::size_t>(8, 2 * materiel);
    try {
        std::unique_ptr<Runtime> r(new Runtime());
        r->pool_ = std::make_unique<boost::asio::thread_pool>(fils_pool);
        // Made before the threads: `run()` on a context without work returns at once.
        r->garde_ = std::make_unique<Garde>(r->contexte_);
        for (std::size_t i = 0; i < fils_io; ++i) {
            r->fils_.emplace_back([c = &r->contexte_] {
                // A handler that throws must not take a runtime thread down with it.
                for (;;) {
                    try {
                        // A normal return means the context was stopped; after an exception,
                        // `run()` may be called again without a restart.
                        c->run();
                        return;
                    } catch (const std::exception& e) {
                        spdlog::error("❌ Exception échappée d'une tâche : {}", e.what());
                    } catch (...) {
                        spdlog::error("❌ Exception inconnue échappée d'une tâche");
                    }
                }
            });
        }
        return r;
    } catch (const std::exception& e) {
        // When a thread fails to start, unwinding has already destroyed `r`, which joins those
        // that did.
        return std::unexpected(std::string(e.what()));
    }
}

Runtime::~Runtime() {
    garde_.reset();
    // Dropping the guard alone would leave the joins below waiting for every pending task to
    // finish.
    contexte_.stop();
    for (auto& f : fils_)
        if (f.joinable()) f.join();
    if (pool_) {
        pool_->stop();
        pool_->join();
    }
}

}  // namespace commun::execution
