#pragma once
// The request dispatcher: one request of the interface in, one reply out. Account requests meet the
// e-mail check, the attempt limiter, the account backend and the session vault here; voice requests
// go to the client's session slot. It never fails: every failure is a reply with `succes` false.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "liaison_page_connexion/action_interface.hpp"
#include "liaison_page_connexion/ecrivain_tube.hpp"
#include "liaison_page_connexion/etat_partage.hpp"
#include "liaison_page_connexion/reponse_interface.hpp"

namespace liaison_page_connexion {

// `etat` must outlive the call. The pipe writer is only handed to the event forwarder of a session
// started by this request.
boost::asio::awaitable<ReponseInterface> traiter_requete_interface(ActionInterface requete, const EtatPartage& etat,
                                                                   std::shared_ptr<EmplacementSession> emplacement,
                                                                   std::shared_ptr<EcrivainTube> ecrivain);

}  // namespace liaison_page_connexion
