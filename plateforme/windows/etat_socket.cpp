/*
 * Polls the socket with a zero time-out, so the check neither waits nor consumes pending bytes.
 */
#include "plateforme/etat_socket.hpp"

#include <winsock2.h>

namespace plateforme {

bool connexion_rompue(boost::asio::ip::tcp::socket& socket) {
    WSAPOLLFD p{};
    p.fd = socket.native_handle();
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, 0) != 1) return false;
    return (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace plateforme
