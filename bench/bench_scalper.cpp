// The scalper's live path: the EA renames a new status over its status file -> watcher notice -> loop
// turn -> engine -> the command file renamed in place, on a status that gives an order (a basket past
// its emergency stop: CLOSE_ALL). Median and p99 over 1,000 changes, beside the same starter polling
// every 5 ms with the watcher's notices ignored, in the same run.
//
//   build/bin/bench_scalper [changes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/journal/journal.hpp"
#include "commun/temps/horloge.hpp"
#include "db/history.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace demarreur = strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper;

// The EA's side: statuses written whole under a temporary name and renamed over the status file,
// each dated 1 ms after the previous one.
class Ea {
public:
    explicit Ea(fs::path dossier) : dossier_(std::move(dossier)), date_(std::chrono::system_clock::now()) {
        fs::create_directories(dossier_);
    }
    void status(int positions, double profit) {
        const std::string texte = fmt::format(
            R"({{"symbol":"XAUUSD","bid":2000.0,"ask":2000.2,"spread":20.0,"balance":10000.0,"equity":{},"free_margin":{},)"
            R"("profit":{},"timestamp":{},"positions_total":{}}})",
            10000.0 + profit, 10000.0 + profit, profit, std::chrono::floor<std::chrono::seconds>(date_).time_since_epoch().count(),
            positions);
        const fs::path tmp = dossier_ / "Kavor_scalper_status.json.tmp";
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << texte;
        date_ += 1ms;
        fs::last_write_time(tmp, std::chrono::file_clock::from_sys(date_));
        fs::rename(tmp, dossier_ / "Kavor_scalper_status.json");
    }
    fs::path commande() const { return dossier_ / "kavorscalpercommand.json"; }
    // Spins until the command file is there; false after `delai_max`.
    bool attendre_commande(std::chrono::milliseconds delai_max) const {
        const auto limite = std::chrono::steady_clock::now() + delai_max;
        std::error_code ec;
        while (!fs::exists(commande(), ec)) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::yield();  // leaves the core to the engine on a busy machine
        }
        return true;
    }
    void prendre() const {
        std::error_code ec;
        fs::remove(commande(), ec);
    }

private:
    fs::path dossier_;
    std::chrono::system_clock::time_point date_;
};

struct Resultat {
    std::vector<double> us;
    double quantile(double q) {
        std::sort(us.begin(), us.end());
        return us.empty() ? -1.0 : us[std::min(us.size() - 1, static_cast<std::size_t>(static_cast<double>(us.size()) * q))];
    }
};

std::int64_t positions_publiees(commun::execution::Runtime& rt, const etat_moteur::EtatPartage& etat) {
    auto lire = [etat]() -> boost::asio::awaitable<std::int64_t> {
        auto acces = co_await etat->lire();
        co_return acces->open_positions;
    };
    return rt.bloquer_sur(lire());
}

Resultat mesurer(commun::execution::Runtime& rt, const banc_essai::DossierTemporaire& temp, std::string instance,
                 demarreur::ReglagesBoucle reglages, int changements) {
    Resultat r;
    const fs::path racine = banc_essai::racine_echange_simulee(banc_essai::fichiers_communs_de(temp.roaming()));
    Ea ea(racine / "KavorScalper" / instance);
    ea.status(0, 0.0);
    etat_moteur::EngineState initial;
    initial.engine_running = true;
    initial.generation = 1;
    auto etat = etat_moteur::partager_etat(std::move(initial));
    strategies::commun::ServicesStrategie services{&rt.pool(), &commun::temps::horloge_systeme(),
                                                   &commun::execution::minuterie_systeme(), 1, temp.roaming()};
    auto fin = boost::asio::co_spawn(rt.contexte(), demarreur::demarrer_kavor_scalper({etat, 1}, services, reglages),
                                     boost::asio::use_future);
    if (!ea.attendre_commande(10s)) return r;  // the handshake
    ea.prendre();
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < changements; ++i) {
        ea.status(1, -5.0);  // past the emergency stop
        const auto debut = std::chrono::steady_clock::now();
        if (!ea.attendre_commande(5s)) {
            std::fprintf(stderr, "pas de commande au changement %d\n", i);
            break;
        }
        r.us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
        ea.prendre();
        ea.status(0, 0.0);  // the EA has closed it: the engine is ready for the next basket
        const auto limite = std::chrono::steady_clock::now() + 5s;
        while (positions_publiees(rt, etat) != 0 && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    }
    auto arret = [etat]() -> boost::asio::awaitable<void> {
        auto acces = co_await etat->ecrire();
        acces->engine_running = false;
    };
    rt.bloquer_sur(arret());
    fin.wait_for(5s);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int changements = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    banc_essai::DossierTemporaire temp;
    temp.appliquer_environnement();
    commun::journal::installer_console({commun::journal::Niveau::error, false, "kavor_trading"});
    // Limits out of reach: every basket past its emergency stop is closed, none ends the session.
    AppConfig config = sauvegarde_parametre::charger_parametres();
    config.kavor_scalper.daily_loss_limit = -1e12;
    config.kavor_scalper.session_profit_target = 1e12;
    config.kavor_scalper.daily_profit_target = 0.0;
    config.kavor_scalper.max_drawdown_limit = 100.0;
    config.kavor_scalper.basket_sl_amount = 1.0;
    if (!sauvegarde_parametre::sauvegarder_parametres(config)) return 1;
    (void)kavor_trading::db::init_db(kavor_trading::db::resolve_db_path());
    auto rt = commun::execution::Runtime::creer();
    if (!rt) return 1;

    Resultat radar = mesurer(**rt, temp, "EA_radar", {}, changements);
    Resultat sondage = mesurer(**rt, temp, "EA_sondage", {.periode = 5ms, .notices = false}, changements);
    std::printf("scalper, statut renommé -> commande renommée (%d changements, en microsecondes)\n", changements);
    std::printf("  radar (notices + 100 ms) : mediane %8.1f  p90 %8.1f  p99 %8.1f  (%zu mesures)\n",
                radar.quantile(0.5), radar.quantile(0.9), radar.quantile(0.99), radar.us.size());
    std::printf("  sondage toutes les 5 ms  : mediane %8.1f  p90 %8.1f  p99 %8.1f  (%zu mesures)\n",
                sondage.quantile(0.5), sondage.quantile(0.9), sondage.quantile(0.99), sondage.us.size());
    return 0;
}
