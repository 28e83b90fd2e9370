#pragma once
// Blocking work on the runtime's thread pool.
//
// Contract:
// - `co_await sur_pool(pool, fonction)` runs `fonction()` on one of the pool's threads and resumes the
//   calling task on its own executor with the result. The task waits; no runtime thread blocks.
// - The result is std::expected<R, std::string> where R is what `fonction` returns (void allowed). A
//   function that itself returns std::expected<U, std::string> gives std::expected<U, std::string>
//   (not nested). An exception escaping `fonction` becomes the error text (its what(), or a French
//   text for an exception that is not a std::exception); it never crosses into the task.
// - `poster_sur_pool(pool, fonction)` runs it without waiting for it; an escaping exception, or the
//   error text of an std::expected result, is handed to `en_erreur` (by default logged at ERROR by the
//   default logger). Nothing is reported on success.
// - The pool must outlive the work posted to it, and the task's io_context must outlive the pool's jobs
//   (`Runtime` joins its pool before its io_context goes): a job hands the result over by a post that
//   signals the io_context after queueing it, so the task may resume, end and let its io_context go
//   while the job is still inside that signal.

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace commun::execution {

namespace detail {

template <class R>
struct ResultatPool {
    using type = std::expected<R, std::string>;
};
template <class U>
struct ResultatPool<std::expected<U, std::string>> {
    using type = std::expected<U, std::string>;
};

// The text of the exception being handled.
std::string texte_exception_courante();

// Default of `poster_sur_pool`: logs the text at ERROR.
void journaliser_erreur_pool(const std::string& texte);

template <class F>
auto executer_protege(F& fonction) -> typename ResultatPool<std::invoke_result_t<F&>>::type {
    using R = std::invoke_result_t<F&>;
    using Resultat = typename ResultatPool<R>::type;
    try {
        if constexpr (std::is_void_v<R>) {
            fonction();
            return Resultat{};
        } else {
            return Resultat(fonction());
        }
    } catch (...) {
        return Resultat(std::unexpect, texte_exception_courante());
    }
}

}  // namespace detail

template <class F>
using ResultatSurPool = typename detail::ResultatPool<std::invoke_result_t<std::decay_t<F>&>>::type;

template <class F>
boost::asio::awaitable<ResultatSurPool<F>> sur_pool(boost::asio::thread_pool& pool, F fonction) {
    using Resultat = ResultatSurPool<F>;
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Resultat)>(
        [&pool](auto gestionnaire, F f) {
            auto travail = boost::asio::make_work_guard(boost::asio::get_associated_executor(gestionnaire));
            boost::asio::post(pool, [f = std::move(f), gestionnaire = std::move(gestionnaire),
                                     travail = std::move(travail)]() mutable {
                // The function dies before the result is handed over, and the work guard goes with the
                // result, let go on the task's side: what the task gave the job is released before it
                // resumes. The hand-over itself still touches the io_context after the task may resume.
                Resultat r = [&f] {
                    F corps = std::move(f);
                    return detail::executer_protege(corps);
                }();
                auto ex = travail.get_executor();
                boost::asio::dispatch(ex, [gestionnaire = std::move(gestionnaire), r = std::move(r),
                                           travail = std::move(travail)]() mutable {
                    std::move(gestionnaire)(std::move(r));
                });
            });
        },
        boost::asio::use_awaitable, std::move(fonction));
}

// `fonction()` on the calling thread, its result in the form `sur_pool` gives: for work too short to be
// worth the two thread wake-ups of a trip to the pool and back.
template <class F>
ResultatSurPool<F> executer_ici(F& fonction) {
    return detail::executer_protege(fonction);
}

template <class F>
void poster_sur_pool(boost::asio::thread_pool& pool, F fonction,
                     std::function<void(const std::string&)> en_erreur = detail::journaliser_erreur_pool) {
    boost::asio::post(pool, [f = std::move(fonction), en_erreur = std::move(en_erreur)]() mutable {
        auto r = detail::executer_protege(f);
        if (!r && en_erreur) en_erreur(r.error());
    });
}

}  // namespace commun::execution
