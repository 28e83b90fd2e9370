/*
 * Polls the socket without waiting; only an error or hang-up counts as broken, not pending data.
 */
#include "plateforme/etat_socket.hpp"

#include <poll.h>

namespace plateforme {

bool connexion_rompue(boost::asio::ip::tcp::socket& socket) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    return (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace plateforme
