/*
 * Drives a Runtime from the plain test thread: bloquer_sur takes a coroutine, blocks until it
 * ends, then hands back its value or rethrows its exception.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "commun/execution/pool.hpp"
#include "commun/execution/runtime.hpp"

namespace {

using boost::asio::awaitable;
using commun::execution::Runtime;

TEST(Runtime, BloquerSurRendLeResultatDuCorpsQuiUtiliseLePool) {
    auto runtime = Runtime::creer(3, 2);
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    EXPECT_EQ((*runtime)->fils_io(), 3u);
    auto& r = **runtime;
    // The coroutine reaches r through a temporary closure, which lives until the full expression
    // ends, after bloquer_sur has returned.
    const int n = r.bloquer_sur([&]() -> awaitable<int> {
        auto x = co_await commun::execution::sur_pool(r.pool(), [] { return 20; });
        co_return x.value() + 1;
    }());
    EXPECT_EQ(n, 21);
}

TEST(Runtime, LExceptionDuCorpsRessortDeBloquerSur) {
    auto runtime = Runtime::creer(1, 1);
    ASSERT_TRUE(runtime.has_value());
    EXPECT_THROW((*runtime)->bloquer_sur([]() -> awaitable<void> {
        throw std::runtime_error("corps en échec");
        // Never reached, but it makes the lambda a coroutine.
        co_return;
    }()),
                 std::runtime_error);
    // The runtime still serves after that.
    EXPECT_EQ((*runtime)->bloquer_sur([]() -> awaitable<int> { co_return 5; }()), 5);
}

}  // namespace
