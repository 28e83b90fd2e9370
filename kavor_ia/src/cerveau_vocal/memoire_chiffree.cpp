/*
 * Loads, changes and saves the companion memory, and turns it into text for the voice model. The
 * free functions edit or print a MemoireCompagnon; CoffreMemoire adds key derivation, decryption,
 * JSON parsing and recovery from an unreadable vault. A tool call enters through
 * repondre_memoriser_information, which picks the kind of information and calls memoriser; that
 * takes the path's lock, runs charger, applies one change and saves. A session start goes through
 * instruction_systeme and charger_memoire instead. Since charger can itself write a fresh vault,
 * its callers take the lock first.
 */
#include "cerveau_vocal/memoire_chiffree.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include "cerveau_vocal/persona_kavor.hpp"
#include "commun/crypto/coffre.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/texte/unicode.hpp"
#include "empreinte_materielle/empreinte_materielle.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/dossiers_connus.hpp"

namespace cerveau_vocal {

namespace j = commun::json;

const j::Table<MemoireCompagnon>& MemoireCompagnon::table_json() {
    // The JSON keys are the stored form of the vault's content: sauvegarder_memoire writes them
    // and charger reads them back, so a renamed key would no longer match vaults already on disk.
    static const j::Table<MemoireCompagnon> t(
        "MemoireCompagnon",
        {j::champ("nom_createur", &MemoireCompagnon::nom_createur),
         j::champ("interlocuteur", &MemoireCompagnon::interlocuteur),
         j::champ("personnalite_detectee", &MemoireCompagnon::personnalite_detectee),
         j::champ("faits_memorises", &MemoireCompagnon::faits_memorises, std::vector<std::string>{}),
         j::champ("derniere_session_date", &MemoireCompagnon::derniere_session_date),
         j::champ("derniere_discussion_resume", &MemoireCompagnon::derniere_discussion_resume)});
    return t;
}

namespace {

constexpr std::string_view nom_fichier_coffre = ".kavor_memoire.vault";

// Shared by the two setters. A blank text leaves the field as it was; any other text replaces it
// and returns true, even when it equals the stored one, so memoriser then writes the vault again.
bool remplacer(std::optional<std::string>& champ, std::string_view texte) {
    const std::string_view valeur = commun::texte::rogner(texte);
    if (valeur.empty()) return false;
    champ = std::string(valeur);
    return true;
}

}  // namespace

bool ajouter_fait(MemoireCompagnon& memoire, std::string_view texte) {
    const std::string_view fait = commun::texte::rogner(texte);
    if (fait.empty()) return false;
    auto& faits = memoire.faits_memorises;
    if (std::find(faits.begin(), faits.end(), fait) != faits.end()) return false;
    faits.emplace_back(fait);
    // The new fact goes in at the back and the front holds the oldest: a full list of 25 grows to
    // 26, then loses its first entry.
    if (faits.size() > faits_maximum) faits.erase(faits.begin());
    return true;
}

bool definir_interlocuteur(MemoireCompagnon& memoire, std::string_view texte) {
    return remplacer(memoire.interlocuteur, texte);
}

bool definir_personnalite(MemoireCompagnon& memoire, std::string_view texte) {
    return remplacer(memoire.personnalite_detectee, texte);
}

void purger_faits_obsoletes(std::vector<std::string>& faits) {
    std::erase_if(faits, [](const std::string& fait) {
        return fait.find("stratégie sniper") != std::string::npos || fait.find("CapCut Desktop") != std::string::npos ||
               fait.find("Créateur et unique développeur de tout le projet KAVOR") != std::string::npos;
    });
}

std::string profil_memoire(const MemoireCompagnon& memoire) {
    std::string p = "\n[MÉMOIRE VIVANTE & DYNAMIQUE DE KAVOR] :\n";
    p += "- Créateur et développeur de KAVOR : " + memoire.nom_createur + "\n";
    if (memoire.interlocuteur) {
        p += "- Prénom de l'interlocuteur : " + *memoire.interlocuteur + " (appelle-le naturellement par son prénom)\n";
    } else {
        p += "- Prénom de l'interlocuteur : Inconnu pour l'instant (approche naturelle en 2 temps : échange d'abord "
             "chaleureusement, puis au 2ème tour de parole demande son prénom ou s'il s'agit de ton créateur Teodric)\n";
    }
    if (memoire.personnalite_detectee) {
        p += "- Profil & personnalité de l'interlocuteur : " + *memoire.personnalite_detectee + "\n";
    }
    p += "- Faits réels, passions et préférences mémorisés : ";
    if (memoire.faits_memorises.empty()) {
        p += "Aucun fait personnel mémorisé pour le moment (mémoire neuve : apprends à le connaître avec bienveillance "
             "et curiosité)";
    } else {
        for (std::size_t k = 0; k < memoire.faits_memorises.size(); ++k) {
            if (k > 0) p += " ; ";
            p += memoire.faits_memorises[k];
        }
    }
    p += "\n";
    p += "- Dernière session : " + memoire.derniere_session_date.value_or("Première rencontre") + " (Sujet : " +
         memoire.derniere_discussion_resume.value_or("Aucun échange précédent") + ")\n";
    // The tool name quoted here must stay equal to the one declared by
    // declaration_memoriser_information, or the model is told to call a function it was not given.
    p += "-> RÈGLE D'OR : Utilise cette mémoire avec naturel et complicité. Dès que l'utilisateur partage son prénom, "
         "ses goûts, ses passions (sport, musique, projets, vie) ou une information personnelle, appelle discrètement "
         "ton outil `memoriser_information` en arrière-plan sans interrompre ta voix !\n";
    return p;
}

// The console is kept by reference, so it must outlive this object.
CoffreMemoire::CoffreMemoire(std::filesystem::path chemin, std::string materiel_cle, std::string hash_machine,
                             console::Console& console)
    : chemin_(std::move(chemin)),
      materiel_cle_(std::move(materiel_cle)),
      hash_machine_(std::move(hash_machine)),
      console_(console) {}

CoffreMemoire::Chargement CoffreMemoire::charger() {
    namespace c = commun::crypto;
    // The second key ignores the setting: it uses the built-in material, which the older XOR form
    // needs, so a vault in that form can be read even when KAVOR_CLE_MEMOIRE is set.
    const c::ClesCoffre cles{c::deriver_cle_coffre(materiel_cle_, hash_machine_),
                             c::deriver_cle_coffre(materiel_cle_memoire_par_defaut, hash_machine_)};
    const c::ChargementCoffre lu = c::charger_coffre(chemin_, cles);

    std::string raison;
    std::optional<std::filesystem::path> mis_de_cote;
    if (std::holds_alternative<c::CoffreAbsent>(lu)) {
        // A failed save is ignored here because sauvegarder_memoire has already reported it; the
        // memory is still returned as savable, and the next memoriser tries again.
        Chargement nouveau;
        (void)sauvegarder_memoire(nouveau.memoire);
        return nouveau;
    }
    if (const auto* contenu = std::get_if<c::CoffreLu>(&lu)) {
        const std::string_view texte = c::vue_texte(contenu->clair);
        // Successful decryption does not prove the content is usable: bytes that are not UTF-8
        // never reach the JSON parser and take the same error path as malformed JSON.
        std::expected<MemoireCompagnon, std::string> memoire =
            commun::texte::utf8_valide(texte) ? j::lire_texte<MemoireCompagnon>(texte)
                                              : std::unexpected(std::string("texte non UTF-8"));
        if (memoire) {
            // The purge comes first so that a vault holding nothing but old phrases counts as
            // empty in the next test, which then also forgets an interlocutor equal to the
            // built-in creator name.
            purger_faits_obsoletes(memoire->faits_memorises);
            if (memoire->faits_memorises.empty() && memoire->interlocuteur == "Teodric") memoire->interlocuteur.reset();
            return {std::move(*memoire), true};
        }
        raison = memoire.error();
        // The vault was decrypted and only its content was bad, so the file has not been set aside
        // yet and this method does it. If that fails, both reasons are reported.
        auto rangement = c::mettre_de_cote_coffre(chemin_);
        if (rangement) {
            mis_de_cote = *rangement;
        } else {
            raison += " ; " + rangement.error();
        }
    } else {
        const auto& illisible = std::get<c::CoffreIllisible>(lu);
        raison = illisible.raison;
        mis_de_cote = illisible.mis_de_cote;
    }

    Chargement nouveau;
    // A new memory may be saved only once the old file is out of the way; writing it sooner would
    // replace data that may still be recoverable.
    if (mis_de_cote) {
        console_.erreur("⚠️ [Mémoire Kavor] Coffre mémoire illisible (" + raison + ") : mis de côté sous " +
                        commun::fichiers::texte_chemin(*mis_de_cote) + " ; une mémoire neuve le remplace.");
        (void)sauvegarder_memoire(nouveau.memoire);
    } else {
        console_.erreur("❌ [Mémoire Kavor] Coffre mémoire illisible (" + raison +
                        ") : laissé en place, rien ne sera enregistré tant qu'il y reste.");
        // Read by memoriser, which then refuses to save over the file still in place.
        nouveau.enregistrable = false;
    }
    return nouveau;
}

MemoireCompagnon CoffreMemoire::charger_memoire() {
    auto verrou = commun::fichiers::verrouiller_chemin(chemin_);
    return charger().memoire;
}

// Takes no lock: charger and memoriser call it with the lock already held.
std::expected<void, std::string> CoffreMemoire::sauvegarder_memoire(const MemoireCompagnon& memoire) {
    const std::string texte = j::ecrire_texte(memoire);
    auto ecrit = commun::crypto::sauvegarder_coffre(chemin_, commun::crypto::deriver_cle_coffre(materiel_cle_, hash_machine_),
                                                    commun::crypto::vue_octets(texte));
    if (!ecrit) console_.erreur("❌ [Mémoire Kavor] Échec de l'enregistrement du coffre mémoire : " + ecrit.error());
    return ecrit;
}

ResultatMemorisation CoffreMemoire::memoriser(Information information, std::string_view valeur) {
    auto verrou = commun::fichiers::verrouiller_chemin(chemin_);
    Chargement chargement = charger();
    // Tested after the load, so even an empty value creates a missing vault and reports a damaged
    // one.
    if (commun::texte::rogner(valeur).empty()) return {Memorisation::valeur_vide, {}};

    bool change = false;
    switch (information) {
        case Information::fait: change = ajouter_fait(chargement.memoire, valeur); break;
        case Information::interlocuteur: change = definir_interlocuteur(chargement.memoire, valeur); break;
        case Information::personnalite: change = definir_personnalite(chargement.memoire, valeur); break;
    }
    // The value is not blank here and the setters accept any such text, so false can only come
    // from a fact already stored.
    if (!change) return {Memorisation::deja_presente, {}};
    if (!chargement.enregistrable) {
        return {Memorisation::echec, "le coffre existant est illisible et n'a pas pu être mis de côté"};
    }
    if (auto ecrit = sauvegarder_memoire(chargement.memoire); !ecrit) return {Memorisation::echec, ecrit.error()};
    return {Memorisation::enregistree, {}};
}

std::string CoffreMemoire::instruction_systeme() {
    const MemoireCompagnon memoire = charger_memoire();
    return std::string(persona_kavor()) + "\n\n" + profil_memoire(memoire);
}

std::filesystem::path dossier_kavor(const plateforme::Environnement& environnement) {
    std::filesystem::path base;
    if (auto itinerant = plateforme::dossier_donnees_itinerantes(environnement)) {
        base = *itinerant;
    } else if (auto local = plateforme::dossier_donnees_locales(environnement)) {
        base = *local;
    } else if (auto courant = plateforme::dossier_courant()) {
        base = *courant;
    }
    // If none of the three lookups gives a folder, base stays empty and the result is the relative
    // path KAVOR.
    std::filesystem::path dossier = base / "KAVOR";
    std::error_code ignore;
    std::filesystem::create_directories(dossier, ignore);
    return dossier;
}

std::string materiel_cle_memoire(const plateforme::Environnement& environnement) {
    auto valeur = environnement.lire("KAVOR_CLE_MEMOIRE");
    if (valeur && !valeur->empty()) return *valeur;
    return std::string(materiel_cle_memoire_par_defaut);
}

CoffreMemoire coffre_memoire_par_defaut() {
    return CoffreMemoire(dossier_kavor() / nom_fichier_coffre, materiel_cle_memoire(),
                         empreinte_materielle::hash_empreinte_materielle());
}

std::string repondre_memoriser_information(CoffreMemoire& coffre, const commun::json::Valeur& args,
                                           console::Console& console) {
    const auto membre = [&](const char* cle, std::string defaut) {
        // The model chooses the arguments, so a missing member, one of another type or args that
        // is null gives the default instead of an exception.
        if (args.is_object()) {
            auto it = args.find(cle);
            if (it != args.end() && it->is_string()) return it->get<std::string>();
        }
        return defaut;
    };
    const std::string type_info = membre("type_info", "fait_important");
    const std::string valeur = membre("valeur", "");

    // Other kinds, passion_ou_gout for example, are stored as plain facts; the kind appears in the
    // console line but not in the vault.
    CoffreMemoire::Information information = CoffreMemoire::Information::fait;
    std::string ligne = "🧠 [Mémoire Kavor] Information mémorisée : [" + type_info + "] '" + valeur + "'";
    if (type_info == "prenom") {
        information = CoffreMemoire::Information::interlocuteur;
        ligne = "🧠 [Mémoire Kavor] Prénom retenu : '" + valeur + "'";
    } else if (type_info == "personnalite") {
        information = CoffreMemoire::Information::personnalite;
        ligne = "🧠 [Mémoire Kavor] Personnalité détectée : '" + valeur + "'";
    }

    const ResultatMemorisation resultat = coffre.memoriser(information, valeur);
    switch (resultat.etat) {
        case Memorisation::enregistree:
            console.sortie(ligne);
            return "Information mémorisée avec succès dans le coffre chiffré : " + valeur;
        case Memorisation::deja_presente:
            console.sortie(ligne);
            return "Cette information est déjà mémorisée dans le coffre chiffré : " + valeur;
        case Memorisation::valeur_vide:
            console.erreur("⚠️ [Mémoire Kavor] Rien à mémoriser : la valeur reçue est vide.");
            return "Rien n'a été mémorisé : la valeur à retenir est vide.";
        case Memorisation::echec:
            // No console line here: both failures were already reported by the vault, on its own
            // console.
            break;
    }
    return "Échec de la mémorisation dans le coffre chiffré : " + resultat.erreur;
}

}  // namespace cerveau_vocal
