/*
 * Paces the retries while no history with candles is loaded, and tells whether a file is there.
 */
#include "strategies/commun/historique_demarrage.hpp"

#include <system_error>

namespace strategies::commun {

RelanceHistorique::RelanceHistorique(::commun::temps::InstantMonotone depart, std::chrono::nanoseconds periode)
    : periode_(periode), derniere_(depart) {}

void RelanceHistorique::noter_chargement(std::size_t bougies) {
    if (bougies > 0) charge_ = true;
}

bool RelanceHistorique::relance_due(::commun::temps::InstantMonotone maintenant) {
    if (charge_ || maintenant - derniere_ < periode_) return false;
    // Counted from this call, not from the missed deadline: with 5 s periods, a call at 7 s makes
    // the next due at 12 s.
    derniere_ = maintenant;
    return true;
}

bool fichier_present(const std::filesystem::path& chemin) {
    std::error_code ec;
    return std::filesystem::is_regular_file(chemin, ec);
}

}  // namespace strategies::commun
