#pragma once
// The pipe writer of one client: the write half of its connection behind an asynchronous mutex, held
// for one whole line at a time, shared by the client task and the event forwarders of that client,
// so replies and pushed events never interleave inside a line. The connection is released with the
// last reference.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "cerveau_vocal/evenement_vocal.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/mutex_async.hpp"
#include "liaison_page_connexion/reponse_interface.hpp"
#include "plateforme/tube_local.hpp"

namespace liaison_page_connexion {

class EcrivainTube {
public:
    explicit EcrivainTube(std::shared_ptr<plateforme::ConnexionTube> connexion);

    // Writes the reply line whole under the lock; false when it was not written. The first write
    // error closes the connection at once (the client task's read ends with it); every later line is
    // then dropped without waiting on the dead client.
    boost::asio::awaitable<bool> ecrire_reponse(const ReponseInterface& reponse);

private:
    commun::execution::MutexAsync verrou_;
    std::shared_ptr<plateforme::ConnexionTube> connexion_;
    bool ferme_ = false;  // under verrou_
};

// The event forwarder of one voice session: writes every event of the channel as a reply line with
// action "EVENEMENT_VOCAL", in order, and ends once the channel is closed and drained (the events still
// queued are written first). Events that cannot be written are dropped.
boost::asio::awaitable<void> relayer_evenements_vocaux(
    commun::execution::Recepteur<cerveau_vocal::EvenementVocal> evenements, std::shared_ptr<EcrivainTube> ecrivain);

}  // namespace liaison_page_connexion
