// On Windows the authorities are copied from the system's ROOT store: the context's store holds them
// (POSIX loads its default paths on demand, so its store may look empty).

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "plateforme/certificats_systeme.hpp"

TEST(CertificatsWindows, LeMagasinRootEstCopie) {
    std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)> contexte(::SSL_CTX_new(::TLS_client_method()), &::SSL_CTX_free);
    ASSERT_NE(contexte, nullptr);
    ASSERT_EQ(::sk_X509_OBJECT_num(::X509_STORE_get0_objects(::SSL_CTX_get_cert_store(contexte.get()))), 0);
    ASSERT_TRUE(plateforme::charger_certificats_systeme(contexte.get()));
    EXPECT_GT(::sk_X509_OBJECT_num(::X509_STORE_get0_objects(::SSL_CTX_get_cert_store(contexte.get()))), 0);
    // A second load adds nothing new and is no failure.
    EXPECT_TRUE(plateforme::charger_certificats_systeme(contexte.get()));
}
