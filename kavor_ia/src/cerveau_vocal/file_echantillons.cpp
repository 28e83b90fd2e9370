/*
 * Ring buffer of float samples that grows when an addition does not fit, so queued samples are not
 * overwritten. They start at debut_, run for taille_ and may wrap past the end.
 */
#include "cerveau_vocal/file_echantillons.hpp"

#include <algorithm>

namespace cerveau_vocal {

// At least one slot, since doubling a capacity of zero would never end.
FileEchantillons::FileEchantillons(std::size_t capacite_initiale) : anneau_(std::max<std::size_t>(capacite_initiale, 1)) {}

void FileEchantillons::agrandir(std::size_t minimum) {
    std::size_t capacite = anneau_.size();
    while (capacite < minimum) capacite *= 2;
    std::vector<float> nouvel(capacite);
    // Copies the part up to the ring's end, then the wrapped part, so the oldest sample lands at
    // index 0.
    const std::size_t premier = std::min(taille_, anneau_.size() - debut_);
    std::copy_n(anneau_.begin() + static_cast<std::ptrdiff_t>(debut_), premier, nouvel.begin());
    std::copy_n(anneau_.begin(), taille_ - premier, nouvel.begin() + static_cast<std::ptrdiff_t>(premier));
    anneau_ = std::move(nouvel);
    debut_ = 0;
}

void FileEchantillons::ajouter(std::span<const float> echantillons) {
    if (taille_ + echantillons.size() > anneau_.size()) agrandir(taille_ + echantillons.size());
    const std::size_t capacite = anneau_.size();
    std::size_t fin = debut_ + taille_;
    if (fin >= capacite) fin -= capacite;
    // With capacity 8, debut_ 6 and taille_ 1, three samples go to 7, 0 and 1.
    const std::size_t premier = std::min(echantillons.size(), capacite - fin);
    std::copy_n(echantillons.begin(), premier, anneau_.begin() + static_cast<std::ptrdiff_t>(fin));
    std::copy(echantillons.begin() + static_cast<std::ptrdiff_t>(premier), echantillons.end(), anneau_.begin());
    taille_ += echantillons.size();
}

}  // namespace cerveau_vocal
