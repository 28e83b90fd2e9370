/*
 * Moves pictures out of the terminals' capture folders into the application's own. A scan finds
 * the source folders, lists the pictures of each and archives them one by one: copy first, then
 * remove the source, so a failed first copy leaves the picture for the next scan. Copies receive
 * the source's modification time, which is how a later scan recognises a picture it has already
 * archived. The background task keeps one archiver for its whole life, because that object
 * remembers which removal failures were reported.
 */
#include "gestionnaire_captures/archiveur.hpp"

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/texte.hpp"
#include "gestionnaire_logs/session_courante.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "plateforme/date_fichier.hpp"

namespace gestionnaire_captures {

namespace fs = std::filesystem;

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::gestionnaire_captures");
    return *j;
}

bool existe(const fs::path& chemin) {
    std::error_code ec;
    return fs::exists(chemin, ec);
}

// An entry whose type cannot be read is skipped rather than ending the scan.
bool est_image(const fs::directory_entry& entree) {
    std::error_code ec;
    if (!entree.is_regular_file(ec) || ec) return false;
    return entree.path().extension() == ".png";
}

// Same size and modification time: the copy made of this very picture (copies keep the time).
bool meme_image(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2, ec3, ec4;
    const auto taille_a = fs::file_size(a, ec1);
    const auto taille_b = fs::file_size(b, ec2);
    const auto date_a = plateforme::date_modification(a, ec3);
    const auto date_b = plateforme::date_modification(b, ec4);
    // A failed query counts as a difference: the picture then gets another copy instead of being
    // taken for one already archived.
    return !ec1 && !ec2 && !ec3 && !ec4 && taille_a == taille_b && date_a == date_b;
}

// Copies `source` into `dossier` under its own name, or the first free "<stem>_<n><ext>"; never
// replaces a file. Gives the name used, or nothing when one of those names already holds this
// picture (same size and modification time).
std::expected<std::optional<std::string>, std::error_code> copier_sans_ecraser(const fs::path& source,
                                                                               const fs::path& dossier) {
    for (unsigned n = 0; n < 100'000; ++n) {
        // Built as a path, so that the name on disk is the source's own, whatever the OS's encoding.
        fs::path nom = n == 0 ? source.filename() : source.stem();
        if (n != 0) {
            nom += ::commun::fichiers::chemin_utf8(fmt::format("_{}", n));
            nom += source.extension();
        }
        const auto cible = dossier / nom;
        std::error_code ec;
        if (fs::exists(cible, ec)) {
            // Comparing at every taken name matters: the earlier copy may be "a_1.png" while
            // "a.png" holds another picture.
            if (meme_image(source, cible)) return std::nullopt;
            continue;
        }
        // `copy_options::none` refuses to overwrite, so a file created after the `exists` test
        // gives `file_exists` and the loop moves on to the next suffix. Other errors end the
        // attempt.
        if (fs::copy_file(source, cible, fs::copy_options::none, ec)) {
            std::error_code ec_date;
            const auto date = plateforme::date_modification(source, ec_date);
            // Without this the copy could carry the time of copying, and `meme_image` would not
            // match it at the next scan. A failure here does not cancel the copy.
            if (!ec_date) plateforme::fixer_date_modification(cible, date, ec_date);
            return ::commun::fichiers::texte_chemin(nom);
        }
        if (ec != std::errc::file_exists) return std::unexpected(ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// `fs::remove` reports no error for a file that is already gone, so that case counts as a
// successful removal.
std::error_code retirer_fichier(const fs::path& chemin) {
    std::error_code ec;
    fs::remove(chemin, ec);
    return ec;
}

}  // namespace

std::vector<fs::path> dossiers_captures_mt5(const plateforme::Environnement& env) {
    std::vector<fs::path> dossiers;
    const auto base = plateforme::dossier_donnees_itinerantes(env);
    if (!base) return dossiers;
    const auto terminaux = *base / "MetaQuotes" / "Terminal";
    if (!existe(terminaux)) return dossiers;
    std::error_code ec;
    fs::directory_iterator it(terminaux, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code ec_entree;
            if (!it->is_directory(ec_entree) || ec_entree) continue;
            auto captures = it->path() / "MQL5" / "Files" / "KavorCaptures";
            if (existe(captures)) dossiers.push_back(std::move(captures));
        }
    }
    // The shared folder has no `MQL5` level, so the loop above does not find it and it is looked
    // up separately.
    auto commun_captures = terminaux / "Common" / "Files" / "KavorCaptures";
    if (existe(commun_captures)) dossiers.push_back(std::move(commun_captures));
    return dossiers;
}

// An empty `retirer` selects the real file removal, so `retirer_` can be called without a test.
ArchiveurCaptures::ArchiveurCaptures(fs::path dossier_global, Retrait retirer)
    : dossier_global_(std::move(dossier_global)), retirer_(retirer ? std::move(retirer) : Retrait(retirer_fichier)) {}

// Returns true only when the main destination, the open session's folder or else the global one,
// received a new copy. A picture already held there gives false, though its removal is still
// attempted.
bool ArchiveurCaptures::archiver(const fs::path& image) {
    const auto session = gestionnaire_logs::dossier_session_courante();
    const auto& destination = session ? *session : dossier_global_;
    auto copie = copier_sans_ecraser(image, destination);
    if (!copie) {
        journal().debug("Lecture capture en cours d'écriture : {}", copie.error().message());
        return false;
    }
    if (session) (void)copier_sans_ecraser(image, dossier_global_);
    if (const auto ec = retirer_(image)) {
        // Left in place, it is found again at every scan: it is archived once and reported once.
        std::error_code ignore;
        // Size and time are part of the key, so a new picture that reuses an old name gets its own
        // warning.
        const auto cle = fmt::format("{}|{}|{}", ::commun::fichiers::texte_chemin(image), fs::file_size(image, ignore),
                                     plateforme::date_modification(image, ignore).time_since_epoch().count());
        if (signalees_.insert(cle).second) {
            journal().warn("⚠️ [KAVOR CAPTURE] Capture impossible à retirer du dossier de l'EA : {} ({}). Elle reste "
                           "archivée une seule fois.",
                           commun::texte::forme_debug_chemin(image), ec.message());
        }
    }
    if (!*copie) return false;
    journal().info("📸 [KAVOR CAPTURE] Nouvelle capture archivée dans {} : {}",
                   commun::texte::forme_debug(::commun::fichiers::texte_chemin(destination.filename())),
                   commun::texte::forme_debug(**copie));
    return true;
}

std::size_t ArchiveurCaptures::balayer(const plateforme::Environnement& env) {
    std::size_t archivees = 0;
    for (const auto& source : dossiers_captures_mt5(env)) {
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) continue;
        // The paths are collected before any is archived, because archiving removes files from the
        // directory being listed and the iterator need not cope with that.
        std::vector<fs::path> images;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (est_image(*it)) images.push_back(it->path());
        }
        for (const auto& image : images) {
            if (archiver(image)) ++archivees;
        }
    }
    return archivees;
}

// The archiver lives for this call only, so a removal failure is reported again by the next call.
std::size_t balayer_captures(const fs::path& dossier_global, const plateforme::Environnement& env) {
    ArchiveurCaptures archiveur(dossier_global);
    return archiveur.balayer(env);
}

namespace {

// The settings are held by value in the coroutine, but `minuterie` is a plain pointer whose timer
// must outlive the task.
boost::asio::awaitable<void> boucle_captures(ReglagesArchiveur reglages) {
    const auto dossier_global = bridge::dossier_captures();
    std::error_code ec;
    fs::create_directories(dossier_global, ec);
    journal().info("📸 [KAVOR CAPTURES] Module de surveillance actif. Destination globale : {}",
                   commun::texte::forme_debug_chemin(dossier_global));
    ArchiveurCaptures archiveur(dossier_global);
    for (;;) {
        // The wait comes first, so pictures already present at start are archived after one pause.
        co_await reglages.minuterie->attendre(reglages.pause);
        archiveur.balayer();
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> surveiller_captures(ReglagesArchiveur reglages) { return boucle_captures(std::move(reglages)); }

}  // namespace gestionnaire_captures
