// The system's certificate authorities in an OpenSSL client context.

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "plateforme/certificats_systeme.hpp"

TEST(CertificatsSysteme, ChargesDansLeContexte) {
    // The deleter frees the context on every way out, including a failed assertion.
    std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)> contexte(::SSL_CTX_new(::TLS_client_method()), &::SSL_CTX_free);
    ASSERT_NE(contexte, nullptr);
    const auto charges = plateforme::charger_certificats_systeme(contexte.get());
    // Only success is checked, not a count: authorities loaded on demand may leave the store empty
    // here.
    ASSERT_TRUE(charges) << charges.error();
}
