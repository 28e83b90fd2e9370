#include "strategies/commun/run.hpp"

#include <chrono>

#include "bridge/dossiers_echange.hpp"

namespace strategies::commun {

boost::asio::awaitable<std::optional<std::filesystem::path>> trouver_dossier_ea(type_strategie::StrategyKind kind,
                                                                                 ServicesStrategie services) {
    const std::optional<std::filesystem::path> base = services.base ? services.base : ::bridge::base_donnees_partagee();
    for (int essai = 0; essai < 15; ++essai) {
        if (auto trouve = ::bridge::lire_status_ea_recent(kind, base)) co_return std::move(trouve->dossier);
        co_await services.minuterie->attendre(std::chrono::milliseconds(200));
    }
    co_return std::nullopt;
}

}  // namespace strategies::commun
