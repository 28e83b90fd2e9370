#pragma once
// Cuts one client's byte stream into request lines.
//
// Bytes are kept across reads, so a character split between two reads arrives whole. A line ends at
// LF (the LF is not part of it; a CR before it is). Each complete line is checked alone: a line that
// is not valid UTF-8 is reported as such instead of being handed on. A line that grows beyond the
// cap without its LF is dropped whole (what came before the cap and what follows up to its LF), and
// reported once. Text left without a final LF is never handed on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ipc {

inline constexpr std::size_t taille_max_ligne = 1024 * 1024;

struct MorceauLigne {
    enum class Genre { ligne, utf8_invalide, trop_longue };
    Genre genre;
    std::string texte;        // the line (genre ligne only)
    std::size_t octets = 0;   // bytes of the line (for a line too long: those seen at the cap)
};

class DecoupeurLignes {
public:
    explicit DecoupeurLignes(std::size_t taille_max = taille_max_ligne) : taille_max_(taille_max) {}

    // Appends the bytes of one read and adds to `sortie` what they complete, in order.
    void ajouter(std::string_view octets, std::vector<MorceauLigne>& sortie);

    std::size_t en_attente() const { return attente_.size(); }

private:
    std::size_t taille_max_;
    std::string attente_;
    bool en_rejet_ = false;  // inside a line already reported too long: skip to its LF
};

}  // namespace ipc
