/*
 * Loads, caches and saves the settings record held in one enciphered file. A load goes from path
 * to content, key and decoding, and falls back on the defaults at the first step that fails. A
 * save prepares the folder, key and text before an atomic write, under a lock on the file's path;
 * the read-change-save operation runs both halves under that one lock. The cached load compares
 * the file's fingerprint and a process-wide count of saves, raised by each successful save, with
 * those of its last read.
 */
#include "sauvegarde_parametre/secure.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/erreur_systeme.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/journal/journal.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "sauvegarde_parametre/cle_parametres.hpp"
#include "sauvegarde_parametre/contenu_parametres.hpp"
#include "plateforme/date_fichier.hpp"
#include "plateforme/lecture_partagee.hpp"

namespace fs = std::filesystem;

namespace sauvegarde_parametre {

namespace {

constexpr std::string_view cible_journal = "kavor_trading::sauvegarde_parametre::secure";

// The same unusable file is met by every load (the grid loads once per status record): warn once per
// state of the file, and again when it changes.
void avertir(const fs::path& chemin, const std::string& message) {
    static std::mutex verrou;
    static std::string dernier;
    // The error codes are not looked at: when size or date cannot be read, the value returned on
    // failure simply becomes part of the signature, and the warning still goes out.
    std::error_code ec;
    const auto taille = fs::file_size(chemin, ec);
    const auto date = plateforme::date_modification(chemin, ec).time_since_epoch().count();
    // The message is part of the signature, so a new reason for the same unchanged file is logged
    // too. Only the last signature is kept, for all paths together.
    auto signature = fmt::format("{}\n{}\n{}", message, taille, date);
    {
        // Compare and replace form one step, so two threads meeting the same state log it once;
        // the lock is released before the logger is called.
        std::lock_guard garde(verrou);
        if (signature == dernier) return;
        dernier = std::move(signature);
    }
    commun::journal::journal(cible_journal)->warn("{}", message);
}

void avertir_illisible(const fs::path& chemin, const std::string& raison) {
    avertir(chemin, fmt::format("Fichier de réglages {} illisible ({}) : réglages par défaut utilisés ; le fichier "
                                "reste en place jusqu'à la prochaine sauvegarde",
                                ::commun::fichiers::texte_chemin(chemin), raison));
}

// Reads errno as the failed call left it, so nothing that could change it may run in between. The
// caller sets it to 0 beforehand: a failure that sets no errno then gets the general text instead
// of an older, unrelated error.
std::string raison_lecture() {
    return errno != 0 ? commun::fichiers::texte_erreur_systeme(errno) : std::string("lecture impossible");
}

std::expected<std::string, std::string> lire_fichier(const fs::path& chemin) {
    // Shared for deletion: on Windows a save's rename would otherwise be refused while this reads, and this
    // open refused while the save holds the file for its rename.
    errno = 0;
    auto contenu = plateforme::lire_fichier_partage(chemin);
    if (!contenu) return std::unexpected(raison_lecture());
    return std::move(*contenu);
}

AppConfig charger_depuis(const fs::path& chemin, const plateforme::Environnement& env) {
    std::error_code ec;
    const auto etat = fs::status(chemin, ec);
    // Tested before ec, because a missing file may set ec as well and would then be logged as
    // unreadable.
    if (etat.type() == fs::file_type::not_found) return AppConfig::defaut();  // first run: nothing to say
    if (ec) {
        avertir_illisible(chemin, commun::fichiers::texte_erreur_systeme(ec));
        return AppConfig::defaut();
    }
    // Catches, for example, a folder bearing the file's name, before any attempt to open it.
    if (!fs::is_regular_file(etat)) {
        avertir_illisible(chemin, "ce n'est pas un fichier");
        return AppConfig::defaut();
    }
    auto contenu = lire_fichier(chemin);
    if (!contenu) {
        avertir_illisible(chemin, contenu.error());
        return AppConfig::defaut();
    }
    auto cle = cle_parametres(env);
    if (!cle) {
        avertir_illisible(chemin, cle.error());
        return AppConfig::defaut();
    }
    auto lu = decoder_contenu_parametres(*contenu, *cle);
    if (!lu) {
        avertir_illisible(chemin, lu.error());
        return AppConfig::defaut();
    }
    // Still a successful read: the warning says which settings were filled with defaults, and the
    // record is returned below like any other.
    if (lu->ancienne_forme) {
        avertir(chemin, fmt::format("Fichier de réglages {} lu sous l'ancienne forme (un seul réglage Gold Sniper) : "
                                    "les autres réglages sont par défaut ({})",
                                    ::commun::fichiers::texte_chemin(chemin), *lu->ancienne_forme));
    }
    return std::move(lu->config);
}

// Saves made by this process: a save is a new settings file even when the file system gives it the
// time, size and inode number of one seen before.
std::atomic<std::uint64_t> sauvegardes{0};

// The caller holds the file's lock.
std::expected<void, std::string> sauvegarder_vers(const fs::path& chemin, const AppConfig& config,
                                                  const plateforme::Environnement& env) {
    std::error_code ec;
    fs::create_directories(chemin.parent_path(), ec);
    if (ec) return std::unexpected("Impossible de créer le dossier KAVOR: " + commun::fichiers::texte_erreur_systeme(ec));
    // The key is checked before anything is written, so an invalid setting makes the save fail
    // with the existing file untouched.
    auto cle = cle_parametres(env);
    if (!cle) return std::unexpected(cle.error());
    if (auto ecrit = commun::fichiers::ecrire_atomique(chemin, encoder_contenu_parametres(config, *cle)); !ecrit) {
        return std::unexpected(ecrit.error());
    }
    // Raised only once the new file is in place; a failed save leaves the count, and so the cached
    // record, as they were.
    sauvegardes.fetch_add(1);
    commun::journal::journal(cible_journal)
        ->info("💾 Configuration globale sauvegardée et chiffrée avec succès dans {}",
               ::commun::fichiers::texte_chemin(chemin));
    return {};
}

}  // namespace

std::optional<fs::path> chemin_fichier_parametres(const plateforme::Environnement& env) {
    auto dossier = plateforme::dossier_donnees_itinerantes(env);
    if (!dossier) return std::nullopt;
    return *dossier / "KAVOR" / "kavor_core.sys";
}

AppConfig charger_parametres(const plateforme::Environnement& env) {
    auto chemin = chemin_fichier_parametres(env);
    if (!chemin) return AppConfig::defaut();
    return charger_depuis(*chemin, env);
}

// The caller shares ownership of a constant record: a later reload puts a new one in the cache and
// leaves those already handed out unchanged.
std::shared_ptr<const AppConfig> charger_parametres_memorises(const plateforme::Environnement& env) {
    struct Memoire {
        std::mutex mutex;
        std::optional<std::filesystem::path> chemin;
        std::optional<plateforme::EmpreinteFichier> empreinte;
        std::uint64_t sauvegardes = 0;
        std::shared_ptr<const AppConfig> config;
    };
    static Memoire memoire;
    // Read before the file: a save that lands between the two is seen at the next call.
    const std::uint64_t sauvegardes_vues = sauvegardes.load();
    auto chemin = chemin_fichier_parametres(env);
    // Also taken before the content is read: if another program replaces the file in between, the
    // new content is stored with the old fingerprint, and the next call finds a difference and
    // reads again.
    const auto empreinte = chemin ? plateforme::empreinte_fichier(*chemin) : std::nullopt;
    // Held during the load as well, so threads that arrive together after a change wait for one
    // read instead of each deciphering the file.
    std::lock_guard verrou(memoire.mutex);
    // A file that cannot be reached gives the defaults; it is looked for again at every call.
    if (memoire.config && empreinte && memoire.empreinte == empreinte && memoire.chemin == chemin &&
        memoire.sauvegardes == sauvegardes_vues)
        return memoire.config;
    memoire.config = std::make_shared<const AppConfig>(chemin ? charger_depuis(*chemin, env) : AppConfig::defaut());
    memoire.chemin = std::move(chemin);
    memoire.empreinte = empreinte;
    // The count seen at the start is stored, not the current one: if it was 3 and a save made it 4
    // during the load, the next call compares 3 with 4 and reads again.
    memoire.sauvegardes = sauvegardes_vues;
    return memoire.config;
}

std::expected<void, std::string> sauvegarder_parametres(const AppConfig& config, const plateforme::Environnement& env) {
    auto chemin = chemin_fichier_parametres(env);
    if (!chemin) return std::unexpected("Dossier AppData introuvable");
    auto verrou = commun::fichiers::verrouiller_chemin(*chemin);
    return sauvegarder_vers(*chemin, config, env);
}

std::expected<AppConfig, std::string> modifier_parametres(const std::function<void(AppConfig&)>& modification,
                                                          const plateforme::Environnement& env) {
    auto chemin = chemin_fichier_parametres(env);
    if (!chemin) return std::unexpected("Dossier AppData introuvable");
    auto verrou = commun::fichiers::verrouiller_chemin(*chemin);
    // An unusable file loads as the defaults, so the save below replaces it with the defaults plus
    // this change.
    auto config = charger_depuis(*chemin, env);
    // Runs with the file's lock held, so it must not call back into a save or another change,
    // which would ask for the same lock. If it throws, the save is not reached and the file keeps
    // its content.
    modification(config);
    if (auto sauve = sauvegarder_vers(*chemin, config, env); !sauve) return std::unexpected(sauve.error());
    return config;
}

// Takes the record by value so that both parts can be moved out of it; whatever strategy the
// gold-sniper part carried is overwritten.
GoldSniperConfig config_demarrage(AppConfig parametres) {
    auto gold = std::move(parametres.gold_sniper);
    gold.active_strategy = std::move(parametres.active_strategy);
    return gold;
}

GoldSniperConfig charger_config_demarrage(const plateforme::Environnement& env) {
    return config_demarrage(charger_parametres(env));
}

}  // namespace sauvegarde_parametre
