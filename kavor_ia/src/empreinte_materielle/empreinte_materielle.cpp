/*
 * Builds the machine hash in three steps: choose a fingerprint source, choose a salt, then hash
 * the two joined together. The process-wide entry point caches the fingerprint and salt rather
 * than the hash, so a later change to the environment does not alter the result within a running
 * process. The other functions take their inputs as parameters and keep no state.
 */
#include "empreinte_materielle/empreinte_materielle.hpp"

#include <optional>

#include "commun/crypto/hexa.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/texte/conversion.hpp"
#include "commun/texte/unicode.hpp"

namespace empreinte_materielle {

namespace {

// Decodes before trimming, so trimming works on repaired text. A value made only of white space
// becomes nullopt, which sends the caller on to its next source.
std::optional<std::string> source_non_vide(const std::optional<std::string>& brut) {
    if (!brut) return std::nullopt;
    std::string texte(commun::texte::rogner(commun::texte::decoder_en_utf8(*brut)));
    if (texte.empty()) return std::nullopt;
    return texte;
}

// An empty value is accepted here, unlike in source_non_vide: COMPUTERNAME set to "" and USERNAME
// set to "ana" give "UNIVERSAL--ana".
std::string variable_ou(const plateforme::Environnement& environnement, std::string_view premiere,
                        std::string_view seconde, std::string_view defaut) {
    for (std::string_view nom : {premiere, seconde}) {
        auto valeur = environnement.lire(nom);
        if (valeur && commun::texte::utf8_valide(*valeur)) return *valeur;
    }
    return std::string(defaut);
}

struct Identite {
    std::string empreinte;
    std::string sel;
};

const Identite& identite_du_processus() {
    static const Identite identite{
        lire_empreinte_materielle(plateforme::identite_machine_systeme(), plateforme::environnement_systeme()),
        sel_empreinte(plateforme::environnement_systeme())};
    return identite;
}

}  // namespace

std::string lire_empreinte_materielle(const plateforme::IdentiteMachine& identite,
                                      const plateforme::Environnement& environnement) {
    if (auto guid = source_non_vide(identite.guid_machine())) return "WIN-" + *guid;
    if (auto uuid = source_non_vide(identite.uuid_produit())) return "WIN-UUID-" + *uuid;
    return "UNIVERSAL-" + variable_ou(environnement, "COMPUTERNAME", "HOSTNAME", "kavor_station") + "-" +
           variable_ou(environnement, "USERNAME", "USER", "trader");
}

// No separator or length goes between the two parts; adding one would change the hash of every
// machine.
std::string calculer_hash_empreinte(std::string_view sel, std::string_view empreinte) {
    std::string donnees;
    donnees.reserve(sel.size() + empreinte.size());
    donnees.append(sel).append(empreinte);
    return "HWID-" + commun::crypto::hexa_majuscules(commun::crypto::sha256(donnees));
}

// The value is used byte for byte, without trimming, so a stray space in the setting gives another
// hash.
std::string sel_empreinte(const plateforme::Environnement& environnement) {
    auto valeur = environnement.lire("KAVOR_SEL_EMPREINTE");
    if (valeur && !valeur->empty()) return *valeur;
    return std::string(sel_par_defaut);
}

std::string hash_empreinte_materielle() {
    const Identite& identite = identite_du_processus();
    return calculer_hash_empreinte(identite.sel, identite.empreinte);
}

}  // namespace empreinte_materielle
