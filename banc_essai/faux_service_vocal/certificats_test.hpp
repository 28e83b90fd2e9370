#pragma once
// Certificates made at test time: a test certificate authority and a server certificate it signs,
// for TLS fakes on loopback. Nothing is read from or written to disk.

#include <expected>
#include <string>
#include <vector>

namespace banc_essai {

struct CertificatsTest {
    std::string autorite_pem;    // what clients trust
    std::string certificat_pem;  // the server's certificate
    std::string cle_pem;         // the server's private key
};

// The server certificate names `noms_dns` and `adresses_ip` (subject alternative names); both
// certificates hold P-256 keys, are valid from an hour ago for a day, and are signed with SHA-256.
std::expected<CertificatsTest, std::string> generer_certificats_test(const std::vector<std::string>& noms_dns,
                                                                     const std::vector<std::string>& adresses_ip);

}  // namespace banc_essai
