// The authorities of the Windows "ROOT" store (the machine's and the user's trusted roots, as the
// system's own TLS uses them), copied into the OpenSSL context's store.

#include "plateforme/certificats_systeme.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "plateforme/windows/erreur_win32.hpp"

namespace plateforme {

std::expected<void, std::string> charger_certificats_systeme(SSL_CTX* contexte) {
    X509_STORE* magasin_openssl = ::SSL_CTX_get_cert_store(contexte);
    if (magasin_openssl == nullptr) return std::unexpected("magasin de vérification d'OpenSSL absent");
    const HCERTSTORE magasin = ::CertOpenSystemStoreW(0, L"ROOT");
    if (magasin == nullptr) {
        return std::unexpected("magasin ROOT de Windows inaccessible : " + windows::texte_derniere_erreur());
    }
    int ajoutes = 0;
    for (PCCERT_CONTEXT certificat = ::CertEnumCertificatesInStore(magasin, nullptr); certificat != nullptr;
         certificat = ::CertEnumCertificatesInStore(magasin, certificat)) {
        if (certificat->dwCertEncodingType != X509_ASN_ENCODING) continue;
        const unsigned char* octets = certificat->pbCertEncoded;
        X509* x509 = ::d2i_X509(nullptr, &octets, static_cast<long>(certificat->cbCertEncoded));
        if (x509 == nullptr) continue;  // a certificate OpenSSL cannot read is left out, not fatal
        if (::X509_STORE_add_cert(magasin_openssl, x509) == 1) ++ajoutes;
        ::X509_free(x509);
    }
    ::CertCloseStore(magasin, 0);
    ::ERR_clear_error();  // the refusals above are not the caller's concern
    if (ajoutes == 0) return std::unexpected("aucun certificat racine lisible dans le magasin ROOT de Windows");
    return {};
}

}  // namespace plateforme
