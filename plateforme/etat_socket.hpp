#pragma once
// What the owner of a connected TCP socket can learn of its connection without reading from it.

#include <boost/asio/ip/tcp.hpp>

namespace plateforme {

// True once the connection has failed or the peer has reset it, even while received data waits
// unread; false while it holds, and when the system cannot tell. Never waits. Whether an orderly
// shutdown by the peer counts differs between systems. `socket` must be open.
// (A wait for an error condition does not do here: Windows reports a reset only as readability,
// which unread data already gives.)
bool connexion_rompue(boost::asio::ip::tcp::socket& socket);

}  // namespace plateforme
