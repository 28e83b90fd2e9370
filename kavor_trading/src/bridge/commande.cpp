/*
 * Turns an engine order into a JSON command file that the EA picks up from its instance folder.
 * The generic sender first settles which pair of file names applies, from the kind folder when the
 * path lies under the exchange root and from keywords otherwise. It then locks the final path,
 * checks whether a CLOSE_ALL still waits there, and only after that builds the text and hands it
 * to the atomic write. The lock must cover both the check and the write, since the file on disk is
 * the only record of a pending CLOSE_ALL.
 */
#include "bridge/commande.hpp"

#include <array>

#include "bridge/dossiers_echange.hpp"
#include "bridge/outils_texte.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/unicode.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/journal/journal.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/json/valeur.hpp"
#include "commun/texte/forme_debug.hpp"
#include "plateforme/lecture_partagee.hpp"

namespace bridge {
namespace fs = std::filesystem;
namespace {

constexpr NomsFichierCommande commande_blitz{"smc_blitz_command.json", "smc_blitz_command.tmp"};
constexpr NomsFichierCommande commande_scalper{"kavorscalpercommand.json", "kavorscalpercommand.tmp"};
constexpr NomsFichierCommande commande_step{"kavorstepcommand.json", "kavorstepcommand.tmp"};
constexpr NomsFichierCommande commande_defaut{"kavorcommand.json", "kavorcommand.tmp"};

// Indexed by `index_strategie`, so the order of the entries must follow that index. The first two
// kinds share the default names.
constexpr std::array<NomsFichierCommande, 5> par_type{commande_defaut, commande_defaut, commande_scalper,
                                                      commande_blitz, commande_step};

NomsFichierCommande selon_mots_cles(const fs::path& chemin) {
    // The tests run in a fixed order and the first hit wins: a path holding both "smc" and "step"
    // gets the blitz names, because "step" is looked at last.
    const std::string bas = commun::texte::minuscules(texte_chemin(chemin));
    auto contient = [&bas](std::string_view mot) { return bas.find(mot) != std::string::npos; };
    if (contient("blitz") || contient("smc")) return commande_blitz;
    if (contient("kavorscalper") || contient("scalper")) return commande_scalper;
    if (contient("step")) return commande_step;
    return commande_defaut;
}

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, so the result does not depend on the locale and other bytes must
        // match exactly: "KAVORSTEP" equals "KavorStep".
        auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (bas(a[i]) != bas(b[i])) return false;
    }
    return true;
}

// The part of `chemin` below `racine`, or nothing when it does not lie under it.
std::optional<fs::path> sous_racine(const fs::path& chemin, const fs::path& racine) {
    // Normalising is purely textual and needs no existing folder. Comparing whole components
    // rather than characters keeps a sibling such as "KavorTrading2" from passing as a folder
    // below "KavorTrading".
    const fs::path c = chemin.lexically_normal();
    const fs::path r = racine.lexically_normal();
    auto ic = c.begin();
    for (auto ir = r.begin(); ir != r.end(); ++ir, ++ic) {
        if (ir->empty()) continue;  // trailing separator
        if (ic == c.end() || *ic != *ir) return std::nullopt;
    }
    fs::path reste;
    for (; ic != c.end(); ++ic) reste /= *ic;
    return reste;
}

}  // namespace

bool est_close_all(std::string_view texte) {
    // With a repeated key the last one counts, so {"action":"BUY","action":"CLOSE_ALL"} is a
    // CLOSE_ALL. Text that does not parse, or is not an object, is not one.
    const auto valeur = commun::json::analyser_valeur(texte, commun::json::Doublons::dernier_gagne);
    if (!valeur || !valeur->is_object()) return false;
    const auto action = valeur->find("action");
    return action != valeur->end() && action->is_string() && action->get_ref<const std::string&>() == "CLOSE_ALL";
}

std::string refus_close_all_en_attente() { return "un CLOSE_ALL attend encore que l'EA le prenne"; }

bool close_all_dans_le_slot(const fs::path& fichier) {
    // When no bytes can be read, the slot counts as holding no CLOSE_ALL and the caller goes on to
    // write.
    const std::optional<std::string> octets = plateforme::lire_fichier_partage(fichier);
    return octets && est_close_all(*octets);
}

NomsFichierCommande fichier_commande(StrategyKind kind) { return par_type.at(type_strategie::index_strategie(kind)); }

NomsFichierCommande fichier_commande_pour_dossier(const fs::path& dossier, const std::optional<fs::path>& racine) {
    if (!racine) return selon_mots_cles(dossier);
    const std::optional<fs::path> reste = sous_racine(dossier, *racine);
    if (!reste) return selon_mots_cles(dossier);
    // root / <kind folder> / <instance>: the kind folder decides.
    std::vector<std::string> composants;
    // With root/KavorStep/smc_1 this yields "KavorStep" and "smc_1": two components, so the kind
    // folder picks the step names although the keywords would have picked blitz.
    for (const auto& c : *reste) {
        if (!c.empty()) composants.push_back(::commun::fichiers::texte_chemin(c));
    }
    if (composants.size() == 2) {
        for (StrategyKind kind : type_strategie::toutes_les_strategies) {
            if (egal_sans_casse_ascii(composants[0], dossier_type(kind))) return fichier_commande(kind);
        }
    }
    // Only the part below the root is searched here, so a word such as "smc" in the root's own
    // path cannot sway the choice.
    return selon_mots_cles(*reste);
}

std::expected<void, commun::fichiers::EchecEcriture> ecrire_fichier_commande_par_etape(const fs::path& dossier,
                                                                                       NomsFichierCommande noms,
                                                                                       std::string_view texte,
                                                                                       bool creer_dossier) {
    commun::fichiers::OptionsEcriture options;
    options.nom_temporaire = std::string(noms.tmp);
    options.creer_dossier = creer_dossier;
    options.preparer_temporaire = true;  // the EA ignores its temporary name
    options.durable = false;  // the EA takes it within a tick; a power cut loses the order anyway
    return commun::fichiers::ecrire_atomique_par_etape(dossier / noms.json, commun::crypto::vue_octets(texte), options);
}

std::expected<void, std::string> ecrire_fichier_commande(const fs::path& dossier, NomsFichierCommande noms,
                                                         std::string_view texte) {
    auto ecrit = ecrire_fichier_commande_par_etape(dossier, noms, texte);
    // Callers of this form get the text alone; which step failed is dropped.
    if (!ecrit) return std::unexpected(std::move(ecrit.error().texte));
    return {};
}

std::string texte_commande_generique(std::string_view action, double volume, std::int64_t req_id_ms,
                                     std::int64_t timestamp_s) {
    // The writer emits keys in call order, so the sorted order is kept by hand and a new key must
    // go in its alphabetical place. A volume of 0.25 is written twice, under "lot" and under
    // "volume".
    std::string texte;
    commun::json::Ecrivain ecrivain(texte);
    ecrivain.debut_objet();
    ecrivain.cle("action");
    ecrivain.chaine(action);
    ecrivain.cle("lot");
    ecrivain.flottant(volume);
    ecrivain.cle("req_id");
    ecrivain.entier(req_id_ms);
    ecrivain.cle("timestamp");
    ecrivain.entier(timestamp_s);
    ecrivain.cle("volume");
    ecrivain.flottant(volume);
    ecrivain.fin_objet();
    return texte;
}

std::expected<void, std::string> envoyer_commande_dossier(const fs::path& dossier, std::string_view action,
                                                          double volume) {
    return envoyer_commande_dossier(dossier, action, volume, commun::temps::horloge_systeme(),
                                    base_donnees_partagee());
}

std::expected<void, std::string> envoyer_commande_dossier(const fs::path& dossier, std::string_view action,
                                                          double volume, const commun::temps::Horloge& horloge,
                                                          const std::optional<fs::path>& base) {
    using namespace std::chrono;
    // Without a shared base there is no root to compare with, and the file name comes from
    // keywords of the whole path.
    const std::optional<fs::path> racine = base ? std::optional(racine_echange(*base)) : std::nullopt;
    const NomsFichierCommande noms = fichier_commande_pour_dossier(dossier, racine);
    // The id counts milliseconds since the epoch and the timestamp below counts seconds, both
    // rounded down: an instant 1700000000.1239 s gives 1700000000123 and 1700000000.
    const auto req_id = floor<milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
    const auto timestamp = floor<seconds>(horloge.maintenant_utc()).time_since_epoch().count();
    // Taken before the slot is looked at and held until return. Otherwise another writer could
    // place a CLOSE_ALL between the check and the rename, and this command would replace it.
    const auto verrou = commun::fichiers::verrouiller_chemin(dossier / noms.json);
    std::expected<void, std::string> resultat;
    // A CLOSE_ALL skips the check, since replacing one with another loses nothing.
    if (action != "CLOSE_ALL" && close_all_dans_le_slot(dossier / noms.json)) {
        resultat = std::unexpected(refus_close_all_en_attente());
    } else {
        resultat = ecrire_fichier_commande(dossier, noms, texte_commande_generique(action, volume, req_id, timestamp));
    }
    // A refusal and a failed write both end here, so each leaves a WARN as well as the returned
    // error.
    if (!resultat) {
        commun::journal::journal("kavor_trading::bridge")
            ->warn("⚠️ [BRIDGE] Commande {} non écrite dans {} : {}", action, commun::texte::forme_debug_chemin(dossier),
                   resultat.error());
    }
    return resultat;
}

}  // namespace bridge
