#pragma once
// What every pipe client shares, built once at start-up, and the per-client session slot.

#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "authentification/gestionnaire_auth.hpp"
#include "authentification/limiteur_tentatives.hpp"
#include "coffre_session/coffre.hpp"
#include "commun/execution/mutex_async.hpp"
#include "console/console.hpp"
#include "liaison_page_connexion/service_vocal.hpp"

namespace liaison_page_connexion {

struct EtatPartage {
    authentification::BackendAuth backend;  // configuration, the one HTTP client, call bounds
    std::shared_ptr<ServiceVocal> service_vocal;  // holds the Gemini key pool
    std::shared_ptr<authentification::LimiteurTentatives> limiteur;
    std::shared_ptr<coffre_session::CoffreSession> coffre;
    // The vault's reads, saves and deletions run there: file work and key derivation (required).
    boost::asio::thread_pool* pool = nullptr;
    console::Console* console = &console::console_standard();
};

// At most one running voice session per client, behind the client's asynchronous mutex.
using EmplacementSession = commun::execution::ProtegeExclusif<std::unique_ptr<SessionVocale>>;

}  // namespace liaison_page_connexion
