#include "gestionnaire_captures/archiveur.hpp"

#include <expected>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/texte.hpp"
#include "gestionnaire_logs/session_courante.hpp"
#include "plateforme/dossiers_connus.hpp"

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

bool est_image(const fs::directory_entry& entree) {
    std::error_code ec;
    if (!entree.is_regular_file(ec) || ec) return false;
    return entree.path().extension() == ".png";
}

// Copies `source` into `dossier` under its own name, or the first free "<stem>_<n><ext>"; never
// replaces a file. Gives the name used.
std::expected<std::string, std::error_code> copier_sans_ecraser(const fs::path& source, const fs::path& dossier) {
    const auto stem = source.stem().string();
    const auto ext = source.extension().string();
    for (unsigned n = 0; n < 100'000; ++n) {
        auto nom = n == 0 ? source.filename().string() : fmt::format("{}_{}{}", stem, n, ext);
        std::error_code ec;
        if (fs::copy_file(source, dossier / nom, fs::copy_options::none, ec)) return nom;
        if (ec != std::errc::file_exists) return std::unexpected(ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// False when the picture stays in place for the next scan.
bool archiver(const fs::path& image, const fs::path& dossier_global) {
    const auto session = gestionnaire_logs::dossier_session_courante();
    const auto& destination = session ? *session : dossier_global;
    auto copie = copier_sans_ecraser(image, destination);
    if (!copie) {
        journal().debug("Lecture capture en cours d'écriture : {}", copie.error().message());
        return false;
    }
    if (session) (void)copier_sans_ecraser(image, dossier_global);
    std::error_code ec;
    fs::remove(image, ec);
    journal().info("📸 [KAVOR CAPTURE] Nouvelle capture archivée dans {} : {}",
                   commun::texte::forme_debug(destination.filename().string()), commun::texte::forme_debug(*copie));
    return true;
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
    auto commun_captures = terminaux / "Common" / "Files" / "KavorCaptures";
    if (existe(commun_captures)) dossiers.push_back(std::move(commun_captures));
    return dossiers;
}

std::size_t balayer_captures(const fs::path& dossier_global, const plateforme::Environnement& env) {
    std::size_t archivees = 0;
    for (const auto& source : dossiers_captures_mt5(env)) {
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) continue;
        std::vector<fs::path> images;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (est_image(*it)) images.push_back(it->path());
        }
        for (const auto& image : images) {
            if (archiver(image, dossier_global)) ++archivees;
        }
    }
    return archivees;
}

namespace {

boost::asio::awaitable<void> boucle_captures(ReglagesArchiveur reglages) {
    const auto dossier_global = bridge::dossier_captures();
    std::error_code ec;
    fs::create_directories(dossier_global, ec);
    journal().info("📸 [KAVOR CAPTURES] Module de surveillance actif. Destination globale : {}",
                   commun::texte::forme_debug_chemin(dossier_global));
    for (;;) {
        co_await reglages.minuterie->attendre(reglages.pause);
        balayer_captures(dossier_global);
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> surveiller_captures(ReglagesArchiveur reglages) { return boucle_captures(std::move(reglages)); }

}  // namespace gestionnaire_captures
