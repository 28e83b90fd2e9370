// A connection's reset is seen without reading: what a peer that stopped reading learns of its client.

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "../peripheriques/attente.hpp"
#include "plateforme/etat_socket.hpp"

namespace net = boost::asio;
using tcp = net::ip::tcp;
using tests_peripheriques::attendre_que;

TEST(EtatSocket, UneRemiseAZeroSeVoitSansLireCeQuiAttend) {
    net::io_context io;
    tcp::acceptor accepteur(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(accepteur.local_endpoint());
    tcp::socket serveur = accepteur.accept();

    // Data the server never reads: it must neither pass for the end nor hide it.
    net::write(client, net::buffer(std::string(4096, 'A')));
    ASSERT_TRUE(attendre_que([&] { return serveur.available() == 4096; }));
    EXPECT_FALSE(plateforme::connexion_rompue(serveur));

    client.set_option(tcp::socket::linger(true, 0));
    client.close();
    EXPECT_TRUE(attendre_que([&] { return plateforme::connexion_rompue(serveur); }));
}
