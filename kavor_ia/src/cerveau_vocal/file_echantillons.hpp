#pragma once
// Playback queue of the speaker engine: a ring of float samples that grows when full and never
// allocates when samples are taken out, so the render thread never allocates. Not synchronised:
// the engine guards it with its mutex.

#include <cstddef>
#include <span>
#include <vector>

namespace cerveau_vocal {

class FileEchantillons {
public:
    explicit FileEchantillons(std::size_t capacite_initiale);

    void ajouter(std::span<const float> echantillons);
    // Takes up to `maximum` samples from the front, handing each to `f` in order; returns how many.
    template <typename Fonction>
    std::size_t consommer(std::size_t maximum, Fonction&& f) {
        const std::size_t n = maximum < taille_ ? maximum : taille_;
        const std::size_t capacite = anneau_.size();
        const std::size_t premier = n < capacite - debut_ ? n : capacite - debut_;
        const float* a = anneau_.data() + debut_;
        for (std::size_t k = 0; k < premier; ++k) f(a[k]);
        const float* b = anneau_.data();
        for (std::size_t k = 0; k < n - premier; ++k) f(b[k]);
        debut_ += n;
        if (debut_ >= capacite) debut_ -= capacite;
        taille_ -= n;
        if (taille_ == 0) debut_ = 0;
        return n;
    }
    void vider() { debut_ = 0; taille_ = 0; }

    std::size_t taille() const { return taille_; }
    bool vide() const { return taille_ == 0; }

private:
    void agrandir(std::size_t minimum);

    std::vector<float> anneau_;
    std::size_t debut_ = 0;
    std::size_t taille_ = 0;
};

}  // namespace cerveau_vocal
