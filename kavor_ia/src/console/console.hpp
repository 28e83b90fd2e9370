#pragma once
// Where the program's own console lines go. Each call writes one whole line (the line break is added
// here) on standard output (`sortie`) or standard error (`erreur`). Lines from several threads never
// interleave inside a line. Components take a `Console&` so tests can read back the exact lines.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace console {

class Console {
public:
    virtual ~Console() = default;
    virtual void sortie(std::string_view ligne) = 0;
    virtual void erreur(std::string_view ligne) = 0;
};

// The process's standard output and standard error, flushed after every line.
Console& console_standard();

enum class Flux { sortie, erreur };

struct LigneConsole {
    Flux flux;
    std::string texte;
    bool operator==(const LigneConsole&) const = default;
};

// Test double: keeps every line in order, with its stream. Safe to use from several threads.
class ConsoleMemoire final : public Console {
public:
    void sortie(std::string_view ligne) override;
    void erreur(std::string_view ligne) override;

    std::vector<LigneConsole> lignes() const;
    std::vector<std::string> lignes_sortie() const;
    std::vector<std::string> lignes_erreur() const;
    void effacer();

private:
    std::vector<std::string> filtrer(Flux flux) const;

    mutable std::mutex verrou_;
    std::vector<LigneConsole> lignes_;
};

}  // namespace console
