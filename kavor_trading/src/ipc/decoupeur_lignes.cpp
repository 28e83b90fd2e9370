/*
 * Rebuilds lines from reads of any size: bytes wait in `attente_` until an LF completes them, and
 * the rejection flag likewise survives between calls.
 */
#include "ipc/decoupeur_lignes.hpp"

#include "commun/texte/unicode.hpp"

namespace ipc {

void DecoupeurLignes::ajouter(std::string_view octets, std::vector<MorceauLigne>& sortie) {
    while (!octets.empty()) {
        const auto fin = octets.find('\n');
        const auto morceau = octets.substr(0, fin);
        if (en_rejet_) {
            // Still inside the line reported too long.
        } else if (attente_.size() + morceau.size() > taille_max_) {
            // Reported when the cap is crossed, not when (if ever) its LF comes.
            sortie.push_back({MorceauLigne::Genre::trop_longue, {}, attente_.size() + morceau.size()});
            // With a cap of 4, "ab" waiting and "cde" arriving, 5 bytes are reported and the
            // waiting text is dropped.
            attente_.clear();
            attente_.shrink_to_fit();
            en_rejet_ = true;
        } else {
            attente_.append(morceau);
        }
        if (fin == std::string_view::npos) return;
        octets.remove_prefix(fin + 1);

        // This LF ends the rejected line, so the next byte starts a fresh one.
        if (en_rejet_) {
            en_rejet_ = false;
            continue;
        }
        std::string ligne;
        // The swap also leaves `attente_` empty for the next line.
        ligne.swap(attente_);
        if (commun::texte::utf8_valide(ligne)) {
            const auto n = ligne.size();
            sortie.push_back({MorceauLigne::Genre::ligne, std::move(ligne), n});
        } else {
            sortie.push_back({MorceauLigne::Genre::utf8_invalide, {}, ligne.size()});
        }
    }
}

}  // namespace ipc
