/*
 * Links the strategy to its EA's folder: one function starts the folder watch and hands the radar
 * to the caller, the other consumes the history file into the candle buffers. Loading goes through
 * read, decode, parse, fill and delete, and an error can only come out before the first buffer is
 * touched. The two functions share no state, and the loader reports on the console while the watch
 * uses the logger.
 */
#include "strategies/gold_sniper/bridge/lecteur_de_sniper/lecteur.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "bridge/enregistrements_indice_sniper.hpp"
#include "bridge/lecture_fichier.hpp"
#include "bridge/outils_texte.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/erreur_systeme.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/forme_debug.hpp"
#include "decodeur_mt5/decode_mql5.hpp"

namespace strategies::gold_sniper::bridge::lecteur_de_sniper {

namespace {

namespace fs = std::filesystem;

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::gold_sniper::bridge::lecteur_de_sniper::lecteur");
    return *j;
}

// The loader's lines go to standard output, not through the logger.
void imprimer(const std::string& ligne) { ::commun::journal::ecrire_ligne_console(ligne); }

// Two attempts: the shared read first, then a plain C open whose main use is to leave an `errno`
// to report. If that second open succeeds after all, its content is returned as a normal result.
std::expected<std::string, std::string> lire_octets(const fs::path& chemin) {
    // With every kind of sharing: on Windows, a plain open fails while the EA's handle on the file it has
    // just renamed into place is still open.
    if (auto octets = ::bridge::lire_fichier_entier(chemin)) return std::move(*octets);
    // The reason, as the system gives it.
    errno = 0;
    // `errno` was cleared just before, so an older error cannot be reported for this open. The
    // smart pointer closes the file on each return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fichier(
        std::fopen(::commun::fichiers::texte_chemin(chemin).c_str(), "rb"), &std::fclose);
    if (!fichier) return std::unexpected(::commun::fichiers::texte_erreur_systeme(errno));
    std::string contenu;
    char tampon[8192];
    for (;;) {
        // A short read ends the loop, whether from end of file or an error. A file of exactly 8192
        // bytes takes two reads, the second adding nothing.
        const std::size_t lus = std::fread(tampon, 1, sizeof tampon, fichier.get());
        contenu.append(tampon, lus);
        if (lus < sizeof tampon) break;
    }
    // Tells a read error from a normal end of file; what was read so far is then dropped rather
    // than returned as a truncated history.
    if (std::ferror(fichier.get())) return std::unexpected(::commun::fichiers::texte_erreur_systeme(errno));
    return contenu;
}

// The braces fill `SniperCandle` by position, so the values must follow its field order. An empty
// source leaves the list empty.
void remplir(std::deque<core::SniperCandle>& liste, const std::vector<::bridge::CandleData>& bougies) {
    liste.clear();
    for (const auto& b : bougies) liste.push_back({b.open, b.high, b.low, b.close, b.tick_volume, b.time});
}

}  // namespace

std::expected<strategies::commun::Radar, std::string> activer_bridge_sniper(
    const fs::path& dossier, strategies::commun::NomsSuivis noms, std::optional<boost::asio::any_io_executor> executeur) {
    auto radar = strategies::commun::activer_radar(
        dossier,
        [](const plateforme::ErreurSurveillance& erreur) {
            journal().error("Erreur Watcher: {}", strategies::commun::forme_debug_erreur_surveillance(erreur));
        },
        std::move(noms), std::move(executeur));
    if (!radar) return std::unexpected(radar.error());
    journal().info("🎧 Bridge activé : En écoute HFT du dossier MT5 -> {}", ::bridge::texte_chemin(dossier));
    return radar;
}

std::expected<void, std::string> charger_historique_sniper(const fs::path& chemin, core::SniperBuffers& buffers) {
    auto octets = lire_octets(chemin);
    if (!octets) return std::unexpected(octets.error());
    const std::string texte = decodeur_mt5::decoder_texte_mql5(*octets);
    auto historique = ::bridge::StartupPayload::from_json(texte);
    if (!historique) return std::unexpected(historique.error());
    // The whole payload has been parsed by now, so the three lists are replaced from one file and
    // never mix old and new history.
    remplir(buffers.m15, historique->m15_history);
    remplir(buffers.m5, historique->m5_history);
    remplir(buffers.m1, historique->m1_history);
    std::error_code erreur;
    // This overload reports through `erreur` instead of throwing, so a failed delete cannot undo a
    // successful load.
    if (fs::remove(chemin, erreur)) {
        imprimer("🗑️  Consume & Destroy : Historique JSON effacé du disque avec succès.");
    } else {
        // `remove` returns false without an error when the file was already gone; a code is set so
        // that the message has a reason to show.
        if (!erreur) erreur = std::make_error_code(std::errc::no_such_file_or_directory);
        imprimer("⚠️ Impossible de supprimer l'historique : " + ::commun::fichiers::texte_erreur_systeme(erreur));
    }
    return {};
}

}  // namespace strategies::gold_sniper::bridge::lecteur_de_sniper
