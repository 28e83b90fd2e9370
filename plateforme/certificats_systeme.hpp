#pragma once
// Trust for the TLS clients built on OpenSSL: the system's certificate authorities.
//
// Contract: adds the authorities the system trusts to the context's verification store, or gives a
// text saying why none could be taken (OpenSSL's own reason where it has one).
// POSIX: OpenSSL's default verify paths (SSL_CTX_set_default_verify_paths). Windows: the certificates
// of the system's "ROOT" store, which OpenSSL does not read by itself.

#include <expected>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace plateforme {

std::expected<void, std::string> charger_certificats_systeme(SSL_CTX* contexte);

}  // namespace plateforme
