#pragma once
// One folder watcher's caller, as both systems' watchers hand their reports over to it: on the executor
// the caller gave, in the order they were read, and never once the watcher has stopped.

#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/dispatch.hpp>

#include "plateforme/surveillance_dossier.hpp"

namespace plateforme {

class DestinataireSurveillance : public std::enable_shared_from_this<DestinataireSurveillance> {
public:
    DestinataireSurveillance(boost::asio::any_io_executor executeur, RappelSurveillance rappel)
        : executeur_(std::move(executeur)), rappel_(std::move(rappel)) {}

    const boost::asio::any_io_executor& executeur() const { return executeur_; }

    // Called by one reader at a time, in the order of the changes. A reader already running inside the
    // caller's executor calls straight away (no hand-over, no wake-up of another thread); otherwise the
    // report is queued on it, and a strand runs its queue in order.
    void remettre(std::expected<EvenementDossier, ErreurSurveillance> compte_rendu) {
        boost::asio::dispatch(executeur_, [moi = shared_from_this(), c = std::move(compte_rendu)]() mutable {
            moi->appeler(std::move(c));
        });
    }

    // Once it returns no call starts, and the handler is released; a call in progress on another thread
    // is waited for (it must not call this itself).
    void couper() {
        RappelSurveillance lache;
        {
            std::lock_guard verrou(mutex_);
            actif_ = false;
            lache = std::move(rappel_);
            rappel_ = nullptr;
        }
    }

private:
    void appeler(std::expected<EvenementDossier, ErreurSurveillance> compte_rendu) {
        std::lock_guard verrou(mutex_);
        if (!actif_) return;
        // Nothing follows an error that ends the watch, whichever read would still tell something.
        if (!compte_rendu && compte_rendu.error().fin) actif_ = false;
        rappel_(std::move(compte_rendu));
    }

    boost::asio::any_io_executor executeur_;
    std::mutex mutex_;
    bool actif_ = true;
    RappelSurveillance rappel_;
};

}  // namespace plateforme
