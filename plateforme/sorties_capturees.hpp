#pragma once
// The standard output and error of a child process, cut into lines as its reader threads receive
// them (see processus_enfant.hpp for what a line is). Every member is callable from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

class SortiesCapturees {
public:
    enum class Flux { sortie, erreur };

    // With `sans_retour_chariot`, a carriage return just before a line feed is part of the line ending.
    explicit SortiesCapturees(bool sans_retour_chariot) : sans_retour_chariot_(sans_retour_chariot) {}

    void ajouter(Flux flux, std::string_view octets);
    // The stream has ended: a final piece without a line feed becomes a line.
    void terminer(Flux flux);

    std::vector<std::string> lignes(Flux flux) const;
    // Whether a line of the standard output holding `morceau` is there within `delai`.
    bool attendre_sortie(std::string_view morceau, std::chrono::milliseconds delai) const;

private:
    struct Lignes {
        std::vector<std::string> completes;
        std::string partiel;
    };
    Lignes& de(Flux flux) { return flux == Flux::sortie ? sortie_ : erreur_; }

    const bool sans_retour_chariot_;
    mutable std::mutex verrou_;
    mutable std::condition_variable change_;
    Lignes sortie_;
    Lignes erreur_;
};

}  // namespace plateforme
