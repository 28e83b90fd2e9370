/*
 * Encrypts or decrypts one whole message in memory with AES-256-GCM. Both directions go through a
 * new OpenSSL context in the same order: key and nonce, then the associated data, then the text,
 * then the final step. They differ at the tag: encryption reads it after the final step, while
 * decryption must supply it before, because that step does the comparison. OpenSSL failures come
 * back as error texts naming the step, and no state is kept between calls.
 */
#include "commun/crypto/aes_gcm.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace commun::crypto {

namespace {

// Lets the smart pointer release the context on the early error returns as well as on success.
struct LibererContexte {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexte = std::unique_ptr<EVP_CIPHER_CTX, LibererContexte>;

std::unexpected<std::string> erreur(const char* etape) {
    return std::unexpected(std::string("AES-256-GCM : échec d'OpenSSL (") + etape + ")");
}

// OpenSSL takes int lengths; the vaults and messages are far below INT_MAX.
bool trop_long(VueOctets a, VueOctets b) {
    return a.size() > static_cast<std::size_t>(INT_MAX) || b.size() > static_cast<std::size_t>(INT_MAX);
}

}  // namespace

std::expected<ChiffreGcm, std::string> chiffrer_aes256_gcm(const CleAes256& cle, const NonceGcm& nonce,
                                                            VueOctets clair, VueOctets donnees_associees) {
    // Must come before the casts to int below: a larger size would turn into a wrong or negative
    // length.
    if (trop_long(clair, donnees_associees)) return std::unexpected(std::string("AES-256-GCM : message trop long"));
    Contexte ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return erreur("contexte");
    // The default GCM nonce length of OpenSSL is 12 bytes, the size of NonceGcm.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data()) != 1) {
        return erreur("initialisation");
    }
    int n = 0;
    // The null output pointer tells OpenSSL that these bytes are authenticated but not encrypted.
    // They have to go in before any of the text.
    if (!donnees_associees.empty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, donnees_associees.data(),
                          static_cast<int>(donnees_associees.size())) != 1) {
        return erreur("données associées");
    }
    ChiffreGcm sortie;
    // GCM adds no padding, so 100 bytes of plaintext give exactly 100 bytes of ciphertext.
    sortie.chiffre.resize(clair.size());
    int ecrit = 0;
    if (!clair.empty() &&
        EVP_EncryptUpdate(ctx.get(), sortie.chiffre.data(), &ecrit, clair.data(), static_cast<int>(clair.size())) != 1) {
        return erreur("chiffrement");
    }
    int fin = 0;
    // GCM holds no bytes back, so nothing more is written here; the call completes the tag, which
    // cannot be read before it.
    if (EVP_EncryptFinal_ex(ctx.get(), sortie.chiffre.data() + ecrit, &fin) != 1) return erreur("fin");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(sortie.etiquette.size()),
                            sortie.etiquette.data()) != 1) {
        return erreur("étiquette");
    }
    return sortie;
}

std::expected<Octets, std::string> dechiffrer_aes256_gcm(const CleAes256& cle, const NonceGcm& nonce,
                                                          VueOctets chiffre, const EtiquetteGcm& etiquette,
                                                          VueOctets donnees_associees) {
    if (trop_long(chiffre, donnees_associees)) return std::unexpected(std::string("AES-256-GCM : message trop long"));
    Contexte ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return erreur("contexte");
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data()) != 1) {
        return erreur("initialisation");
    }
    int n = 0;
    if (!donnees_associees.empty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, donnees_associees.data(),
                          static_cast<int>(donnees_associees.size())) != 1) {
        return erreur("données associées");
    }
    Octets clair(chiffre.size());
    int ecrit = 0;
    if (!chiffre.empty() &&
        EVP_DecryptUpdate(ctx.get(), clair.data(), &ecrit, chiffre.data(), static_cast<int>(chiffre.size())) != 1) {
        return erreur("déchiffrement");
    }
    // OpenSSL only reads the tag through this call, hence the copy-free const_cast.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(etiquette.size()),
                            const_cast<std::uint8_t*>(etiquette.data())) != 1) {
        return erreur("étiquette");
    }
    int fin = 0;
    // The tag is compared here. Until this returns 1 the decrypted bytes are unverified, so on a
    // mismatch they are wiped before the buffer is freed and the caller receives the error text
    // alone.
    if (EVP_DecryptFinal_ex(ctx.get(), clair.data() + ecrit, &fin) != 1) {
        OPENSSL_cleanse(clair.data(), clair.size());
        return std::unexpected(std::string("AES-256-GCM : étiquette d'authentification invalide "
                                           "(clé différente ou données altérées)"));
    }
    return clair;
}

}  // namespace commun::crypto
