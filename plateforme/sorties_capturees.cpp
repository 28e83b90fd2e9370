/*
 * Cuts the bytes of two streams into lines under one mutex, and wakes waiters when bytes arrive or
 * a stream ends. Text without a line feed stays in a partial line until later bytes or the end of
 * the stream complete it, so chunks may be split anywhere.
 */
#include "plateforme/sorties_capturees.hpp"

namespace plateforme {

void SortiesCapturees::ajouter(Flux flux, std::string_view octets) {
    std::lock_guard garde(verrou_);
    Lignes& f = de(flux);
    for (const char c : octets) {
        if (c == '\n') {
            // Looks at the stored piece, so a carriage return that came in an earlier chunk is
            // removed too.
            if (sans_retour_chariot_ && f.partiel.ends_with('\r')) f.partiel.pop_back();
            f.completes.push_back(std::move(f.partiel));
            f.partiel.clear();
        } else {
            f.partiel += c;
        }
    }
    change_.notify_all();
}

void SortiesCapturees::terminer(Flux flux) {
    std::lock_guard garde(verrou_);
    Lignes& f = de(flux);
    if (!f.partiel.empty()) f.completes.push_back(std::move(f.partiel));
    f.partiel.clear();
    change_.notify_all();
}

std::vector<std::string> SortiesCapturees::lignes(Flux flux) const {
    std::lock_guard garde(verrou_);
    return flux == Flux::sortie ? sortie_.completes : erreur_.completes;
}

bool SortiesCapturees::attendre_sortie(std::string_view morceau, std::chrono::milliseconds delai) const {
    std::unique_lock garde(verrou_);
    // Kept across wake-ups so that each complete line is searched once; lines are only appended,
    // so the index stays valid.
    std::size_t vues = 0;
    return change_.wait_for(garde, delai, [&] {
        const auto& lignes = sortie_.completes;
        for (; vues < lignes.size(); ++vues) {
            if (lignes[vues].find(morceau) != std::string::npos) return true;
        }
        return false;
    });
}

}  // namespace plateforme
