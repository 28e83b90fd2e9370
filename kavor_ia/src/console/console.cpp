/*
 * Two line sinks share one interface: one writes to the process's streams, the other keeps lines
 * in memory. Each holds its own mutex for the whole of a call, and the memory sink hands out
 * copies, so a caller never reads the guarded vector directly.
 */
#include "console/console.hpp"

#include <cstdio>

namespace console {

namespace {

class ConsoleStandard final : public Console {
public:
    void sortie(std::string_view ligne) override { ecrire(stdout, ligne); }
    void erreur(std::string_view ligne) override { ecrire(stderr, ligne); }

private:
    // One mutex covers both streams, so a line, its break and its flush finish before another
    // thread's line begins on either. The length is passed because a string_view need not end in a
    // null byte.
    void ecrire(std::FILE* flux, std::string_view ligne) {
        std::lock_guard garde(verrou_);
        std::fwrite(ligne.data(), 1, ligne.size(), flux);
        std::fputc('\n', flux);
        std::fflush(flux);
    }

    std::mutex verrou_;
};

}  // namespace

Console& console_standard() {
    static ConsoleStandard instance;
    return instance;
}

void ConsoleMemoire::sortie(std::string_view ligne) {
    std::lock_guard garde(verrou_);
    lignes_.push_back({Flux::sortie, std::string(ligne)});
}

void ConsoleMemoire::erreur(std::string_view ligne) {
    std::lock_guard garde(verrou_);
    lignes_.push_back({Flux::erreur, std::string(ligne)});
}

std::vector<LigneConsole> ConsoleMemoire::lignes() const {
    std::lock_guard garde(verrou_);
    return lignes_;
}

// Takes the lock itself, so a caller must not already hold it: std::mutex is not recursive.
std::vector<std::string> ConsoleMemoire::filtrer(Flux flux) const {
    std::lock_guard garde(verrou_);
    std::vector<std::string> resultat;
    for (const auto& l : lignes_) {
        if (l.flux == flux) resultat.push_back(l.texte);
    }
    return resultat;
}

std::vector<std::string> ConsoleMemoire::lignes_sortie() const { return filtrer(Flux::sortie); }

std::vector<std::string> ConsoleMemoire::lignes_erreur() const { return filtrer(Flux::erreur); }

void ConsoleMemoire::effacer() {
    std::lock_guard garde(verrou_);
    lignes_.clear();
}

}  // namespace console
