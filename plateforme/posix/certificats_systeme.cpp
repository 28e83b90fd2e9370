/*
 * Points an OpenSSL context at the library's default certificate locations, and reports a failure
 * as text.
 */
#include "plateforme/certificats_systeme.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace plateforme {

std::expected<void, std::string> charger_certificats_systeme(SSL_CTX* contexte) {
    if (::SSL_CTX_set_default_verify_paths(contexte) == 1) return {};
    // Zero means an empty error queue; then, as for a code without a reason text, the fixed
    // message is used.
    const unsigned long erreur = ::ERR_get_error();
    const char* raison = erreur != 0 ? ::ERR_reason_error_string(erreur) : nullptr;
    ::ERR_clear_error();
    return std::unexpected(raison != nullptr ? std::string(raison) : std::string("chemins par défaut d'OpenSSL illisibles"));
}

}  // namespace plateforme
