#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/pool.hpp"

namespace {

using boost::asio::any_io_executor;
using boost::asio::awaitable;
using commun::execution::poster_sur_pool;
using commun::execution::sur_pool;

TEST(SurPool, RendLeResultatEtReprendHorsDuPool) {
    boost::asio::thread_pool pool(2);
    struct Vu {
        int valeur;
        std::thread::id fil_travail, fil_reprise, fil_depart;
    };
    auto vu = banc_essai::executer_coroutine([&](any_io_executor) -> awaitable<Vu> {
        Vu v{};
        v.fil_depart = std::this_thread::get_id();
        auto r = co_await sur_pool(pool, [&v] {
            v.fil_travail = std::this_thread::get_id();
            return 42;
        });
        v.fil_reprise = std::this_thread::get_id();
        v.valeur = r.value();
        co_return v;
    }, std::chrono::seconds(10), 1);
    EXPECT_EQ(vu.valeur, 42);
    EXPECT_NE(vu.fil_travail, vu.fil_depart);
    EXPECT_EQ(vu.fil_reprise, vu.fil_depart);  // one runtime thread: back on it
}

struct ErreurMaison {};

TEST(SurPool, UneExceptionDevientLeTexteDErreur) {
    boost::asio::thread_pool pool(1);
    auto erreurs = banc_essai::executer_coroutine([&](any_io_executor) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> r;
        auto a = co_await sur_pool(pool, []() -> int { throw std::runtime_error("disque plein"); });
        r.push_back(a.error());
        auto b = co_await sur_pool(pool, [] { throw ErreurMaison{}; });
        r.push_back(b.error());
        // A function that already answers with an error text is not nested.
        auto c = co_await sur_pool(pool, []() -> std::expected<int, std::string> { return std::unexpected("refusé"); });
        static_assert(std::is_same_v<decltype(c), std::expected<int, std::string>>);
        r.push_back(c.error());
        auto d = co_await sur_pool(pool, [] {});
        r.push_back(d.has_value() ? "vide" : d.error());
        co_return r;
    });
    EXPECT_EQ(erreurs, (std::vector<std::string>{"disque plein", "exception inconnue dans une tâche bloquante",
                                                 "refusé", "vide"}));
}

// What the function captured is released before the task resumes, so the task may end with it. The
// job's hand-over is not: it may still be signalling the io_context, which outlives it (the harness waits).
TEST(SurPool, LaFonctionEstLibereeAvantLaReprise) {
    boost::asio::thread_pool pool(1);
    for (int i = 0; i < 300; ++i) {
        const bool libere = banc_essai::executer_coroutine([&](any_io_executor) -> awaitable<bool> {
            auto tenu = std::make_shared<int>(1);
            const std::weak_ptr<int> faible = tenu;
            // Named: g++ 12 builds a lambda with captures wrongly when it is a temporary of a co_await.
            auto travail = [tenu = std::move(tenu)] { return *tenu; };
            (void)co_await sur_pool(pool, std::move(travail));
            co_return faible.expired();
        }, std::chrono::seconds(10), 1);
        ASSERT_TRUE(libere) << "tour " << i;
    }
}

TEST(PosterSurPool, LesErreursVontAuRappel) {
    boost::asio::thread_pool pool(1);
    std::mutex m;
    std::vector<std::string> vus;
    auto noter = [&](const std::string& e) {
        std::lock_guard l(m);
        vus.push_back(e);
    };
    poster_sur_pool(pool, [] { throw std::runtime_error("base verrouillée"); }, noter);
    poster_sur_pool(pool, []() -> std::expected<void, std::string> { return std::unexpected("table absente"); }, noter);
    poster_sur_pool(pool, [] { return 1; }, noter);
    pool.join();
    EXPECT_EQ(vus, (std::vector<std::string>{"base verrouillée", "table absente"}));
}

}  // namespace
