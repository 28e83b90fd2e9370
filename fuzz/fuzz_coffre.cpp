// A vault file's content: any bytes are read as a vault or refused with a reason, under both keys.

#include <cstddef>
#include <cstdint>

#include "commun/crypto/coffre.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    static const commun::crypto::ClesCoffre cles{commun::crypto::deriver_cle_coffre("materiel", "empreinte"),
                                                 commun::crypto::deriver_cle_coffre("ancien", "empreinte")};
    static const commun::crypto::ClesCoffre sans_ancienne{cles.actuelle, std::nullopt};
    const commun::crypto::Octets contenu(donnees, donnees + taille);
    (void)commun::crypto::lire_contenu_coffre(contenu, cles);
    (void)commun::crypto::lire_contenu_coffre(contenu, sans_ancienne);
    return 0;
}
