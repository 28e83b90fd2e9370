/*
 * Builds a two-certificate chain in memory with OpenSSL and returns it as PEM text. Two keys are
 * made first; each certificate is then filled in, given its extensions and signed last, because
 * the signature covers everything before it. The authority must be complete before the server
 * certificate, which copies its name and key identifier. The authority's private key is not
 * returned, so nothing more can be issued under it afterwards.
 */
#include "banc_essai/faux_service_vocal/certificats_test.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace banc_essai {

namespace {

// The free function is a template argument, so the deleter holds no state and each early return
// frees what was built so far.
template <class T, void (*Liberer)(T*)>
struct Liberateur {
    void operator()(T* p) const { Liberer(p); }
};
using Cle = std::unique_ptr<EVP_PKEY, Liberateur<EVP_PKEY, EVP_PKEY_free>>;
using Certificat = std::unique_ptr<X509, Liberateur<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Liberateur<BIO, BIO_free_all>>;

// Gives an empty pointer on failure, which the caller checks.
Cle nouvelle_cle() { return Cle(EVP_EC_gen("P-256")); }

bool ajouter_extension(X509* certificat, X509* emetteur, int nid, const std::string& valeur) {
    X509V3_CTX contexte;
    X509V3_set_ctx_nodb(&contexte);
    // The subject supplies the key hashed for the subject key identifier, and the issuer supplies
    // the authority key identifier; the authority passes itself as both.
    X509V3_set_ctx(&contexte, emetteur, certificat, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &contexte, nid, valeur.c_str());
    if (!extension) return false;
    const bool ok = X509_add_ext(certificat, extension, -1) == 1;
    // `X509_add_ext` stores a copy, so this one is freed whether or not the addition succeeded.
    X509_EXTENSION_free(extension);
    return ok;
}

// Leaves the issuer name, extensions and signature to the caller.
Certificat nouveau_certificat(EVP_PKEY* cle, long numero, const char* nom_commun) {
    Certificat certificat(X509_new());
    if (!certificat) return nullptr;
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificat.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificat.get()), numero);
    // Both offsets count from now: the window runs from 3600 seconds ago to 86400 seconds ahead,
    // 25 hours in all. The early start tolerates a clock slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificat.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificat.get()), 24 * 3600);
    X509_set_pubkey(certificat.get(), cle);
    X509_NAME* nom = X509_get_subject_name(certificat.get());
    X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nom_commun), -1, -1, 0);
    return certificat;
}

std::string pem_certificat(X509* certificat) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificat);
    char* donnees = nullptr;
    const long taille = BIO_get_mem_data(bio.get(), &donnees);
    // The data pointer refers to the BIO's own buffer, so the text is copied out before the BIO is
    // freed.
    return std::string(donnees, static_cast<std::size_t>(taille));
}

std::string pem_cle(EVP_PKEY* cle) {
    Bio bio(BIO_new(BIO_s_mem()));
    // With no cipher and no passphrase, the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), cle, nullptr, nullptr, 0, nullptr, nullptr);
    char* donnees = nullptr;
    const long taille = BIO_get_mem_data(bio.get(), &donnees);
    return std::string(donnees, static_cast<std::size_t>(taille));
}

}  // namespace

std::expected<CertificatsTest, std::string> generer_certificats_test(const std::vector<std::string>& noms_dns,
                                                                     const std::vector<std::string>& adresses_ip) {
    Cle cle_autorite = nouvelle_cle();
    Cle cle_serveur = nouvelle_cle();
    if (!cle_autorite || !cle_serveur) return std::unexpected(std::string("génération des clés de test impossible"));

    Certificat autorite = nouveau_certificat(cle_autorite.get(), 1, "Autorite de test Kavor");
    if (!autorite) return std::unexpected(std::string("création du certificat d'autorité impossible"));
    // Issuer equal to subject makes this a self-signed root.
    X509_set_issuer_name(autorite.get(), X509_get_subject_name(autorite.get()));
    if (!ajouter_extension(autorite.get(), autorite.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !ajouter_extension(autorite.get(), autorite.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !ajouter_extension(autorite.get(), autorite.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(autorite.get(), cle_autorite.get(), EVP_sha256()) == 0) {
        return std::unexpected(std::string("signature du certificat d'autorité impossible"));
    }

    Certificat serveur = nouveau_certificat(cle_serveur.get(), 2, "Service de test Kavor");
    if (!serveur) return std::unexpected(std::string("création du certificat serveur impossible"));
    X509_set_issuer_name(serveur.get(), X509_get_subject_name(autorite.get()));
    std::string noms;
    for (const auto& n : noms_dns) noms += (noms.empty() ? "" : ",") + std::string("DNS:") + n;
    for (const auto& ip : adresses_ip) noms += (noms.empty() ? "" : ",") + std::string("IP:") + ip;
    if ((!noms.empty() && !ajouter_extension(serveur.get(), autorite.get(), NID_subject_alt_name, noms)) ||
        !ajouter_extension(serveur.get(), autorite.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !ajouter_extension(serveur.get(), autorite.get(), NID_ext_key_usage, "serverAuth") ||
        !ajouter_extension(serveur.get(), autorite.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(serveur.get(), cle_autorite.get(), EVP_sha256()) == 0) {
        return std::unexpected(std::string("signature du certificat serveur impossible"));
    }
    return CertificatsTest{pem_certificat(autorite.get()), pem_certificat(serveur.get()), pem_cle(cle_serveur.get())};
}

}  // namespace banc_essai
