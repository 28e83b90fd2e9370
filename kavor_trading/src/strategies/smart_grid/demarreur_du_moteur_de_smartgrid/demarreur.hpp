#pragma once
// One smart-grid chart task, the shared strategy run on the folder it is given: the chart's EA status
// arrives through a watcher on its folder (read and parsed on the chart's strand), the candle history
// is asked for until the EA has written one, and each record runs the signal and the grid step; a
// one-second timer drives the connection watchdog and the uptime. The task ends shortly after its run
// is over (STOP, or a later START), and writes no CLOSE_ALL of its own.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/enregistrements_indice_sniper.hpp"
#include "commun/execution/canal.hpp"
#include "commun/temps/horloge.hpp"
#include "config/smart_grid_config.hpp"
#include "data/candles.hpp"
#include "etat_moteur/engine_state.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/commun/flux_records.hpp"
#include "strategies/smart_grid/bridge/writer.hpp"

namespace strategies::smart_grid::demarreur {

// The watcher callback: a create or modify event naming `chemin_status` sends its decoded record;
// anything else (other files, deletions, watcher errors, unreadable or invalid files) is dropped. A
// record whose values describe no market is dropped with a WARN, once per content of the file when
// `suivi` (used by one thread at a time) is given.
void relayer_tick_mt5(const std::filesystem::path& chemin_status,
                      const ::commun::execution::Emetteur<::bridge::Mt5Tick>& emetteur,
                      const std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance>& evenement,
                      strategies::commun::SuiviFichier* suivi = nullptr);

// Why the record describes no market; none when its values are possible.
std::optional<std::string> valeurs_impossibles(const ::bridge::Mt5Tick& tick);

// The running watcher of one chart folder and the records it delivers (`relayer_tick_mt5`'s, on a
// strand of the chart's own, on `executeur`'s threads; see `ouvrir_flux_records`). The watcher stops
// when this is dropped; the channel closes when the folder goes away.
using SurveillanceStatus = strategies::commun::FluxRecords<::bridge::Mt5Tick>;

// Error: "Erreur surveillance dossier MT5: <system text>".
std::expected<SurveillanceStatus, std::string> demarrer_surveillance_status(const std::filesystem::path& dossier,
                                                                            boost::asio::any_io_executor executeur);

// The candles of dossier/kavorhistory.json, in file order and closed (a time out of range becomes
// now); an error text when the file is missing, unreadable or invalid. The file is left in place.
std::expected<std::vector<kavor_trading::data::M1Candle>, std::string> charger_historique_indice(
    const std::filesystem::path& dossier, const ::commun::temps::Horloge& horloge);

// The chart's settings for every processed record (by default the saved ones, deciphered again only
// when the file has changed).
using LecteurReglages = std::function<SmartGridConfig()>;
// One command write, awaited (`bridge::write_grid_command` by default).
using EcrivainGrille = std::function<boost::asio::awaitable<bridge::ResultatEcriture>(
    etat_moteur::Execution, strategies::commun::ServicesStrategie, std::filesystem::path, bridge::GridOrder)>;

struct ReglagesGraphique {
    LecteurReglages lire_reglages;
    EcrivainGrille ecrire;
};

// The chart's run on records handed in (no watcher): until the run is over or `ticks` closes.
boost::asio::awaitable<void> executer_graphique(std::filesystem::path dossier, etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services,
                                                ::commun::execution::Recepteur<::bridge::Mt5Tick> ticks,
                                                ReglagesGraphique reglages = {});

// The chart task: starts the folder's watcher, then runs the chart loop on its records.
boost::asio::awaitable<void> demarrer_smart_grid(std::filesystem::path dossier, etat_moteur::Execution execution,
                                                 strategies::commun::ServicesStrategie services);

}  // namespace strategies::smart_grid::demarreur
