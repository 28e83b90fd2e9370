/*
 * Locates running EAs through the status files in their instance folders. One shared walk goes
 * through a kind's folder and reports each instance with its status time, and two callers use it:
 * the listing keeps the folders whose status is fresh, while the newest-status search reads and
 * parses candidates and keeps the latest valid one. Directory and file errors end or shorten the
 * walk instead of being reported, so an empty result can also mean that nothing was readable.
 */
#include "bridge/dossiers_echange.hpp"

#include <array>
#include <system_error>

#include "bridge/lecture_fichier.hpp"
#include "commun/json/valeur.hpp"
#include "commun/temps/horloge.hpp"
#include "decodeur_mt5/decode_mql5.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "plateforme/date_fichier.hpp"

namespace bridge {
namespace fs = std::filesystem;
namespace {

struct TypeEchange {
    std::string_view dossier;
    std::string_view status;
};

// Looked up by `index_strategie`, so the rows must stay in that order, which differs from both
// visiting orders below.
constexpr std::array<TypeEchange, 5> table{{
    {"GoldSniper", "Kavor_status.json"},
    {"Indice", "kavorstatus.json"},
    {"KavorScalper", "Kavor_scalper_status.json"},
    {"RIZOrodiVudered", "smc_blitz_status.json"},
    {"KavorStep", "Kavor_step_status.json"},
}};

// Step is listed before blitz here; the newest-status scan has its own order.
constexpr std::array<StrategyKind, 5> ordre_liste{StrategyKind::GoldSniper, StrategyKind::SmartGrid,
                                                  StrategyKind::KavorScalper, StrategyKind::KavorStep,
                                                  StrategyKind::RizOrodiVudered};
// The order decides ties: a later kind replaces the best status only when its file is strictly
// newer.
constexpr std::array<StrategyKind, 5> ordre_recent{StrategyKind::KavorScalper, StrategyKind::KavorStep,
                                                   StrategyKind::GoldSniper, StrategyKind::SmartGrid,
                                                   StrategyKind::RizOrodiVudered};

// 100 ns units, the resolution the liveness rule counts in.
using Centaines = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
// 30 s is 300,000,000 units of 100 ns; one less makes the limit exclusive.
constexpr std::int64_t age_vivant_max = 299'999'999;

// Calls `visiter(dossier_instance, chemin_status, modification)` for every instance folder of the
// kind whose status file's time can be read, in listing order.
template <typename Visiteur>
void parcourir_instances(const fs::path& racine, StrategyKind kind, Visiteur&& visiter,
                         const DossierAPasser& passer = {}) {
    std::error_code ec;
    // A kind folder that is missing or cannot be opened gives no visits.
    fs::directory_iterator it(racine / dossier_type(kind), ec);
    if (ec) return;
    // Advancing with an error code avoids an exception in mid-listing; instances already visited
    // stay reported.
    for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
        if (ec) return;
        std::error_code ec_entree;
        if (!it->is_directory(ec_entree) || ec_entree) continue;
        if (passer && passer(it->path())) continue;
        fs::path status = it->path() / fichier_status(kind);
        const fs::file_time_type modification = plateforme::date_modification(status, ec_entree);
        // A folder whose status time cannot be read, for example because the file does not exist,
        // is not treated as an instance.
        if (ec_entree) continue;
        visiter(it->path(), status, modification);
    }
}

}  // namespace

std::string_view dossier_type(StrategyKind kind) { return table.at(type_strategie::index_strategie(kind)).dossier; }

std::string_view fichier_status(StrategyKind kind) { return table.at(type_strategie::index_strategie(kind)).status; }

std::optional<fs::path> base_donnees_partagee() { return plateforme::dossier_donnees_itinerantes(); }

fs::path racine_echange(const fs::path& base) {
    return base / "MetaQuotes" / "Terminal" / "Common" / "Files" / "KavorTrading";
}

bool status_vivant(fs::file_time_type modification, std::chrono::system_clock::time_point maintenant) {
    // Both times are rounded down to the same unit before subtracting. An age of 299,999,999 is
    // live, 300,000,000 is not, and -1, a status from the future, is not either.
    const auto modif = std::chrono::floor<Centaines>(std::chrono::file_clock::to_sys(modification));
    const auto actuel = std::chrono::floor<Centaines>(maintenant);
    const std::int64_t age = (actuel - modif).count();
    return age >= 0 && age <= age_vivant_max;
}

std::vector<fs::path> lister_dossiers_ea_actifs(const DossierAPasser& passer) {
    return lister_dossiers_ea_actifs(base_donnees_partagee(), commun::temps::horloge_systeme(), passer);
}

std::vector<fs::path> lister_dossiers_ea_actifs(const std::optional<fs::path>& base,
                                                const commun::temps::Horloge& horloge, const DossierAPasser& passer) {
    std::vector<fs::path> vivants;
    if (!base) return vivants;
    const fs::path racine = racine_echange(*base);
    for (StrategyKind kind : ordre_liste) {
        parcourir_instances(
            racine, kind,
            [&](const fs::path& dossier, const fs::path&, fs::file_time_type modif) {
                if (status_vivant(modif, horloge.maintenant_utc())) vivants.push_back(dossier);
            },
            passer);
    }
    return vivants;
}

std::optional<StatusEaRecent> lire_status_ea_recent(std::optional<StrategyKind> kind) {
    return lire_status_ea_recent(kind, base_donnees_partagee());
}

std::optional<StatusEaRecent> lire_status_ea_recent(std::optional<StrategyKind> kind,
                                                    const std::optional<fs::path>& base) {
    if (!base) return std::nullopt;
    const fs::path racine = racine_echange(*base);
    std::optional<StatusEaRecent> meilleur;
    fs::file_time_type meilleure_modif{};
    auto visiter = [&](const fs::path& dossier, const fs::path& status, fs::file_time_type modif) {
        // Tested before the file is opened, so a status no newer than the best one costs no read.
        // The starting value of `meilleure_modif` is never compared, since `meilleur` is empty
        // until the first success.
        if (meilleur && modif <= meilleure_modif) return;
        const std::optional<std::string> octets = lire_fichier_entier(status);
        if (!octets) return;
        // The bytes are decoded to text first, because the parser is given the decoder's output
        // and not the raw file.
        auto valeur = commun::json::analyser_valeur(decodeur_mt5::decoder_texte_mql5(*octets));
        // A bad candidate leaves the best one and its time untouched. With times 10 (valid), 12
        // (broken) and 11 (valid), the 12 is dropped and the 11 still beats the 10.
        if (!valeur) return;
        meilleur = StatusEaRecent{dossier, std::move(*valeur)};
        meilleure_modif = modif;
    };
    if (kind) {
        parcourir_instances(racine, *kind, visiter);
    } else {
        for (StrategyKind k : ordre_recent) parcourir_instances(racine, k, visiter);
    }
    return meilleur;
}

std::optional<std::string> symbole_status_ea(std::optional<StatusEaRecent> trouve) {
    // The parsed status may be any JSON type, so an array or a number is turned away before the
    // key lookup.
    if (!trouve || !trouve->status.is_object()) return std::nullopt;
    const auto it = trouve->status.find("symbol");
    // {"symbol":5} gives nothing; the number is not converted to text.
    if (it == trouve->status.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace bridge
