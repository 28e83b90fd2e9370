/*
 * Turns a user session into JSON text, then into an encrypted vault file, and back. Loading,
 * saving and deleting each take the path's lock first and hold it to their end, so they follow one
 * another. Loading sorts the outcome three ways: no file, a file that cannot be read, or clear
 * bytes that must still prove to be a session. The free functions at the end choose the path and
 * key material for the installation's own vault.
 */
#include "coffre_session/coffre.hpp"

#include <algorithm>
#include <variant>

#include "cerveau_vocal/memoire_chiffree.hpp"
#include "commun/crypto/coffre.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/erreur_systeme.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/texte/unicode.hpp"
#include "empreinte_materielle/empreinte_materielle.hpp"

namespace coffre_session {

namespace j = commun::json;
namespace crypto = commun::crypto;

const j::Table<SessionUtilisateur>& SessionUtilisateur::table_json() {
    // Built at the first call and shared by later ones. Loading and saving both go through this
    // table, so renaming a field here makes vaults already written unreadable under the old name.
    static const j::Table<SessionUtilisateur> table("SessionUtilisateur", {
        j::champ("user_id", &SessionUtilisateur::user_id, std::string()),
        j::champ("email", &SessionUtilisateur::email),
        j::champ("access_token", &SessionUtilisateur::access_token),
        j::champ("refresh_token", &SessionUtilisateur::refresh_token),
    });
    return table;
}

// The console is held by reference and must outlive the vault object.
CoffreSession::CoffreSession(std::filesystem::path chemin, std::string materiel_cle,
                             std::function<std::string()> hash_machine, console::Console& console)
    : chemin_(std::move(chemin)),
      materiel_cle_(std::move(materiel_cle)),
      hash_machine_(std::move(hash_machine)),
      console_(console) {}

std::optional<SessionUtilisateur> CoffreSession::charger_session() {
    // Held until the file is judged, so that a save in between is never the file set aside.
    const auto garde = commun::fichiers::verrouiller_chemin(chemin_);
    const std::string hash = hash_machine_();
    // Two keys are offered: one from the configured material, one from the built-in material that
    // the older form used. Without a setting of its own, the installation has the same material in
    // both.
    const crypto::ClesCoffre cles{crypto::deriver_cle_coffre(materiel_cle_, hash),
                                  crypto::deriver_cle_coffre(materiel_cle_session_par_defaut, hash)};
    auto chargement = crypto::charger_coffre(chemin_, cles);

    if (std::holds_alternative<crypto::CoffreAbsent>(chargement)) return std::nullopt;
    // The vault reader has already tried to set the file aside in this case, so only the report is
    // left to do.
    if (auto* illisible = std::get_if<crypto::CoffreIllisible>(&chargement)) {
        if (illisible->mis_de_cote) {
            console_.erreur("⚠️ [Session] Coffre de session illisible (" + illisible->raison + "), mis de côté : " +
                            commun::fichiers::texte_chemin(*illisible->mis_de_cote));
        } else {
            console_.erreur("⚠️ [Session] Coffre de session illisible : " + illisible->raison);
        }
        return std::nullopt;
    }

    auto& lu = std::get<crypto::CoffreLu>(chargement);
    std::string texte(lu.clair.begin(), lu.clair.end());
    // The decrypted bytes are overwritten as soon as they are copied, and the copy in `texte` once
    // it is parsed, before either buffer is released.
    std::fill(lu.clair.begin(), lu.clair.end(), std::uint8_t{0});
    std::optional<SessionUtilisateur> session;
    // Decryption proves only that the key fits. Bytes that are not UTF-8, or JSON that does not
    // match the table, leave `session` empty and go on to the set-aside below.
    if (commun::texte::utf8_valide(texte)) {
        if (auto r = j::lire_texte<SessionUtilisateur>(texte)) session = std::move(*r);
    }
    std::fill(texte.begin(), texte.end(), '\0');
    if (session) return session;

    // The vault reader succeeded, so it left the file in place; it is moved here, still under the
    // lock taken at the top.
    const auto mis_de_cote = crypto::mettre_de_cote_coffre(chemin_);
    if (mis_de_cote) {
        console_.erreur("⚠️ [Session] Coffre de session illisible (contenu qui n'est pas une session), mis de côté : " +
                        commun::fichiers::texte_chemin(*mis_de_cote));
    } else {
        console_.erreur("⚠️ [Session] Coffre de session illisible : " + mis_de_cote.error());
    }
    return std::nullopt;
}

std::expected<void, std::string> CoffreSession::sauvegarder_session(const SessionUtilisateur& session) {
    const auto garde = commun::fichiers::verrouiller_chemin(chemin_);
    std::error_code ignore;
    std::filesystem::create_directories(chemin_.parent_path(), ignore);  // the folder may have gone since start-up
    std::string texte = j::ecrire_texte(session);
    // A view on `texte`, not a copy: the text may be cleared only after the save has returned.
    const crypto::VueOctets clair(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
    // Saves use the configured material only. A vault that was opened with the built-in key
    // therefore changes key at its next save.
    auto resultat = crypto::sauvegarder_coffre(chemin_, crypto::deriver_cle_coffre(materiel_cle_, hash_machine_()), clair);
    std::fill(texte.begin(), texte.end(), '\0');
    return resultat;
}

std::expected<void, std::string> CoffreSession::supprimer_session() {
    const auto garde = commun::fichiers::verrouiller_chemin(chemin_);
    std::error_code erreur;
    // `remove` reports no error for a file that does not exist, which is why deleting twice
    // succeeds.
    std::filesystem::remove(chemin_, erreur);
    if (erreur) {
        return std::unexpected("Impossible de supprimer " + commun::fichiers::texte_chemin(chemin_) + " : " +
                               commun::fichiers::texte_erreur_systeme(erreur));
    }
    return {};
}

std::filesystem::path chemin_coffre_session(const plateforme::Environnement& environnement) {
    // The same folder as the memory vault's.
    return cerveau_vocal::dossier_kavor(environnement) / nom_fichier_coffre_session;
}

std::string materiel_cle_session(const plateforme::Environnement& environnement) {
    auto valeur = environnement.lire("KAVOR_CLE_SESSION");
    // An empty setting counts as unset, so the key is not derived from empty material.
    if (valeur && !valeur->empty()) return *valeur;
    return std::string(materiel_cle_session_par_defaut);
}

CoffreSession coffre_session_par_defaut() {
    return CoffreSession(chemin_coffre_session(), materiel_cle_session(), &empreinte_materielle::hash_empreinte_materielle);
}

}  // namespace coffre_session
