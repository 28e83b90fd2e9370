// Which addresses may replace the live voice service's: only a port of this machine.

#include <gtest/gtest.h>

#include "hote/point_acces_live.hpp"

namespace {

// The result has two layers: an error when the address is refused, and inside a success an
// optional that stays empty when no replacement address is given, even if authorities are.
TEST(PointAccesLive, SeuleLaBoucleLocaleRemplaceLeService) {
    EXPECT_EQ(hote::point_acces_live_remplace(std::nullopt, "PEM"), std::nullopt);
    struct Cas {
        const char* adresse;
        const char* hote;  // nullptr: refused
        const char* port;
    };
    // Ports 1 and 65535 are the accepted bounds, so 0 and 65536 fall just outside. The host must
    // match whole, which is why a name merely starting with localhost is refused. An IPv6 address
    // needs its brackets, and loses them in hote: [::1]:65535 gives ::1 and 65535.
    for (const Cas& cas : {Cas{"localhost:8443", "localhost", "8443"}, Cas{"127.0.0.1:1", "127.0.0.1", "1"},
                           Cas{"[::1]:65535", "::1", "65535"}, Cas{"generativelanguage.googleapis.com:443", nullptr, ""},
                           Cas{"localhost.exemple.fr:443", nullptr, ""}, Cas{"localhost", nullptr, ""},
                           Cas{"localhost:", nullptr, ""}, Cas{"localhost:0", nullptr, ""},
                           Cas{"localhost:65536", nullptr, ""}, Cas{"localhost:44x", nullptr, ""},
                           Cas{"::1:443", nullptr, ""}}) {
        const auto point = hote::point_acces_live_remplace(std::string(cas.adresse), std::string("PEM"));
        if (!cas.hote) {
            ASSERT_FALSE(point) << cas.adresse;
            EXPECT_EQ(point.error(), std::string("« ") + cas.adresse +
                                         " » n'est pas de la forme hôte:port vers 127.0.0.1, [::1] ou localhost");
            continue;
        }
        ASSERT_TRUE(point && *point) << cas.adresse;
        EXPECT_EQ((*point)->hote, cas.hote);
        EXPECT_EQ((*point)->port, cas.port);
        EXPECT_EQ((*point)->autorites_pem, "PEM");
    }
    // Without authorities, the system's store.
    EXPECT_EQ(hote::point_acces_live_remplace(std::string("localhost:8443"), std::nullopt).value()->autorites_pem, "");
}

}  // namespace
