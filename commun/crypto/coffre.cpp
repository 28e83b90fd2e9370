/*
 * Turns vault files into plaintext and back. Loading checks the path, reads the bytes, lets the
 * leading magic choose between authenticated decryption and the XOR transform, and ends as absent,
 * read or unreadable. An unreadable file is renamed away, so that a later save does not replace
 * it. Saving assembles header, nonce, ciphertext and tag in memory and passes them to the atomic
 * writer in one piece. Reader and writer rely on the same layout constants and have to change
 * together.
 */
#include "commun/crypto/coffre.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

#include "commun/crypto/aes_gcm.hpp"
#include "commun/crypto/aleatoire.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/crypto/xor_repete.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/erreur_systeme.hpp"
#include "commun/fichiers/verrou_chemin.hpp"

namespace commun::crypto {

namespace {

constexpr std::size_t taille_entete = magie_coffre.size() + 1;
// 9 header bytes + 12 + 16 = 37, the size of a vault whose plaintext is empty.
constexpr std::size_t taille_minimale = taille_entete + taille_nonce_gcm + taille_etiquette_gcm;

std::array<std::uint8_t, taille_entete> entete() {
    std::array<std::uint8_t, taille_entete> e{};
    std::copy(magie_coffre.begin(), magie_coffre.end(), e.begin());
    e.back() = version_coffre;
    return e;
}

// Looks at the magic alone, not the version, so that a file with another version is reported as
// such instead of being taken for the older form.
bool porte_la_magie(const Octets& contenu) {
    return contenu.size() >= magie_coffre.size() &&
           std::equal(magie_coffre.begin(), magie_coffre.end(), contenu.begin());
}

std::expected<Octets, std::string> lire_tout(const std::filesystem::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return std::unexpected(fmt::format("Impossible d'ouvrir {}", fichiers::texte_chemin(chemin)));
    Octets contenu((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    if (flux.bad()) return std::unexpected(fmt::format("Impossible de lire {}", fichiers::texte_chemin(chemin)));
    return contenu;
}

// Current form: header | nonce | ciphertext | tag.
std::expected<Octets, std::string> dechiffrer_forme_actuelle(const Octets& contenu, const CleCoffre& cle) {
    if (contenu.size() < taille_entete || contenu[magie_coffre.size()] != version_coffre) {
        // The version shows as -1 when the content stops right after the magic.
        const int version = contenu.size() > magie_coffre.size() ? contenu[magie_coffre.size()] : -1;
        return std::unexpected(fmt::format("version de coffre inconnue ({})", version));
    }
    // Keeps the subtraction below from wrapping around. With 40 bytes, the ciphertext is the 3
    // bytes at 21 to 23 and the tag starts at 24.
    if (contenu.size() < taille_minimale) return std::unexpected(std::string("coffre tronqué"));
    NonceGcm nonce{};
    EtiquetteGcm etiquette{};
    std::copy_n(contenu.begin() + taille_entete, nonce.size(), nonce.begin());
    std::copy_n(contenu.end() - static_cast<std::ptrdiff_t>(etiquette.size()), etiquette.size(), etiquette.begin());
    const VueOctets tout(contenu);
    const auto chiffre = tout.subspan(taille_entete + nonce.size(), contenu.size() - taille_minimale);
    // The header goes in as associated data exactly as sauvegarder_coffre gave it; any difference
    // would make the tag check fail.
    return dechiffrer_aes256_gcm(cle, nonce, chiffre, etiquette, tout.first(taille_entete));
}

}  // namespace

CleCoffre deriver_cle_coffre(std::string_view materiel_cle, std::string_view hash_machine) {
    std::string entree;
    // Reserving the full size first keeps the second append from reallocating, which would leave a
    // copy of the key material in freed memory.
    entree.reserve(materiel_cle.size() + hash_machine.size());
    // The order and the exact bytes of both parts decide the key: changing either makes existing
    // vaults undecryptable.
    entree.append(materiel_cle).append(hash_machine);
    auto cle = sha256(entree);
    std::fill(entree.begin(), entree.end(), '\0');
    return cle;
}

std::expected<CoffreLu, std::string> lire_contenu_coffre(Octets contenu, const ClesCoffre& cles) {
    if (porte_la_magie(contenu)) {
        auto clair = dechiffrer_forme_actuelle(contenu, cles.actuelle);
        if (!clair) return std::unexpected(std::move(clair.error()));
        return CoffreLu{std::move(*clair), false};
    }
    // Content without the magic, even an empty file, is taken for the older form. Once an older
    // key is set this path cannot fail, so success says nothing about the key; the true flag lets
    // the caller know.
    if (!cles.ancienne) return std::unexpected(std::string("coffre sans en-tête reconnu"));
    xor_repete_en_place(contenu, *cles.ancienne);
    return CoffreLu{std::move(contenu), true};
}

ChargementCoffre charger_coffre(const std::filesystem::path& chemin, const ClesCoffre& cles) {
    // Held until the return, so the check, the reading and a possible renaming form one step for
    // other holders of this lock. mettre_de_cote_coffre locks the same path again, so the lock has
    // to allow nesting within one thread.
    auto garde = commun::fichiers::verrouiller_chemin(chemin);

    std::error_code erreur;
    const auto etat = std::filesystem::status(chemin, erreur);
    // Tested before the error code, because status may set that code for a missing file too, and a
    // missing file is a normal outcome with nothing to set aside.
    if (etat.type() == std::filesystem::file_type::not_found) return CoffreAbsent{};

    std::string raison;
    if (erreur) {
        raison = fmt::format("Impossible d'examiner {} : {}", fichiers::texte_chemin(chemin),
                             commun::fichiers::texte_erreur_systeme(erreur));
    } else if (etat.type() != std::filesystem::file_type::regular) {
        raison = fmt::format("{} n'est pas un fichier", fichiers::texte_chemin(chemin));
    } else if (auto contenu = lire_tout(chemin); !contenu) {
        raison = contenu.error();
    } else if (auto lu = lire_contenu_coffre(std::move(*contenu), cles)) {
        return std::move(*lu);
    } else {
        raison = std::move(lu.error());
    }

    // Reached only by the failing branches above, each of which has filled raison.
    auto mis_de_cote = mettre_de_cote_coffre(chemin);
    if (!mis_de_cote) return CoffreIllisible{raison + " ; " + mis_de_cote.error(), std::nullopt};
    return CoffreIllisible{std::move(raison), std::move(*mis_de_cote)};
}

std::expected<void, std::string> sauvegarder_coffre(const std::filesystem::path& chemin, const CleCoffre& cle,
                                                    VueOctets clair) {
    NonceGcm nonce{};
    // A failure here or in the encryption returns before anything is written, so the file already
    // at the path stays as it was.
    if (auto r = remplir_aleatoire(nonce); !r) return std::unexpected(r.error());
    const auto tete = entete();
    auto chiffre = chiffrer_aes256_gcm(cle, nonce, clair, tete);
    if (!chiffre) return std::unexpected(chiffre.error());

    Octets contenu;
    contenu.reserve(taille_minimale + clair.size());
    contenu.insert(contenu.end(), tete.begin(), tete.end());
    contenu.insert(contenu.end(), nonce.begin(), nonce.end());
    contenu.insert(contenu.end(), chiffre->chiffre.begin(), chiffre->chiffre.end());
    contenu.insert(contenu.end(), chiffre->etiquette.begin(), chiffre->etiquette.end());
    commun::fichiers::OptionsEcriture options;
    options.mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    return commun::fichiers::ecrire_atomique(chemin, contenu, options);
}

std::expected<std::filesystem::path, std::string> mettre_de_cote_coffre(const std::filesystem::path& chemin) {
    auto garde = commun::fichiers::verrouiller_chemin(chemin);
    // Tries at most 999 names, then gives up and leaves the vault where it is.
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path nom = chemin.filename();
        nom += commun::fichiers::chemin_utf8(n == 1 ? std::string(".illisible") : fmt::format(".{}.illisible", n));
        const auto cible = chemin.parent_path() / nom;
        std::error_code erreur;
        // The test is needed because a POSIX rename silently replaces an existing file.
        // symlink_status does not follow links, so a dangling link counts as taken, and so does a
        // name whose status cannot be read.
        if (std::filesystem::symlink_status(cible, erreur).type() != std::filesystem::file_type::not_found) continue;
        std::filesystem::rename(chemin, cible, erreur);
        if (erreur) {
            return std::unexpected(fmt::format("Impossible de mettre de côté {} : {}", fichiers::texte_chemin(chemin),
                                               commun::fichiers::texte_erreur_systeme(erreur)));
        }
        return cible;
    }
    return std::unexpected(fmt::format("Impossible de mettre de côté {} : trop de fichiers illisibles déjà présents",
                                       fichiers::texte_chemin(chemin)));
}

}  // namespace commun::crypto
