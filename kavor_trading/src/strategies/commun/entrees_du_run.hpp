#pragma once
// The entries in flight of one run (or one grid chart), as its loop feeds them: what the slot holds and
// whether the status is new are seen here, the rule itself is `EntreesEnAttente`'s.

#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include "strategies/commun/suivi_ordres.hpp"

namespace spdlog {
class logger;
}

namespace strategies::commun {

class EntreesDuRun {
public:
    // `commande`: the run's command file (its slot); `etiquette`: the strategy's tag in the log.
    EntreesDuRun(std::filesystem::path commande, std::string etiquette);

    // One status read, showing `vues` positions; `version` is its content's version
    // (`SuiviFichier::version`, or any number that changes with the content). Logs each drop once.
    SuiviEntrees suivre(std::int64_t vues, std::uint64_t version, InstantMonotone maintenant, spdlog::logger& journal);

    std::uint64_t noter(std::int64_t vues, std::int64_t demandees, std::string ordre, InstantMonotone maintenant) {
        return entrees_.noter(vues, demandees, std::move(ordre), maintenant);
    }
    std::int64_t comptees(std::int64_t vues) const { return entrees_.comptees(vues); }
    bool en_attente() const { return entrees_.en_attente(); }
    void oublier() { entrees_.oublier(); }

private:
    std::filesystem::path commande_;
    std::string etiquette_;
    EntreesEnAttente entrees_;
    std::optional<std::uint64_t> version_;
};

}  // namespace strategies::commun
