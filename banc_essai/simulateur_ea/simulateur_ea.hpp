#pragma once
// Expert Advisor simulator: behaves like the system's EAs inside MetaTrader 5, through files only.
//
// One simulator is one running EA of one kind, owning one instance folder under
// <Common/Files>/KavorTrading/<kind folder>/<instance>. It writes its kind's status file (UTF-8, UTF-8
// with a byte-order mark or UTF-16LE with one; whole by rename, or torn on purpose, rewritten in place
// as a real EA may be caught), sets file times explicitly, takes the command file under the name its
// kind reads, executes it (simulated positions whose profit follows the price) and deletes it, answers
// EXPORT_HISTORY with its kind's history file, and drops PNG screenshots where the EAs put them.
//
// Field behaviours a test can switch on: a scripted price path (one price per period of the timer
// loop), a slow EA that leaves a command file in its slot for a set delay before taking it, status
// rewrites in place (truncate, then write: a reader may meet an empty or half file), a status text
// followed by NUL characters (an EA that dumps its whole char array), and a status that lags behind
// the orders executed, fills shown seconds after the command was taken (a trade server under load),
// openings refused (no margin, a requote: taken, no position) and closes refused (market shut: taken,
// the positions stay).
//
// The simulator knows the EA's file names itself (it is the peer, not the engine): a test that passes
// against it checks the engine's own tables.
//
// Thread-safety: every method may be called from any thread; `demarrer` runs the EA's timer loop on
// a thread of its own (commands taken and status rewritten every period) until `arreter` or
// destruction.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace banc_essai {

// Same order as the engine's strategy kinds.
enum class TypeEa { GoldSniper, SmartGrid, Scalper, Blitz, Step };

enum class Encodage { Utf8, Utf8AvecMarque, Utf16LeAvecMarque };

enum class Ecriture {
    Entiere,  // written under a temporary name, then renamed over the status file
    Dechiree,  // the first half of the bytes only, written in place
    EnPlace    // truncated and written in place in two halves, as EAs that rewrite their file do
};

struct PrixEa {
    double bid = 0.0;
    double ask = 0.0;
};
// Price at a time since the timer loop started.
using FonctionPrix = std::function<PrixEa(std::chrono::milliseconds depuis_demarrage)>;

struct FichiersEa {
    std::string_view dossier_type;    // kind folder under KavorTrading
    std::string_view status;          // status file the engine's scan looks for
    std::string_view status_lu;       // status file the strategy reads (the gold sniper has its own)
    std::string_view commande;        // command file the EA takes
    std::string_view historique;      // history file written on EXPORT_HISTORY ("" : none)
};
const FichiersEa& fichiers_ea(TypeEa type);

// <fichiers_communs>/KavorTrading: the exchange root.
std::filesystem::path racine_echange_simulee(const std::filesystem::path& fichiers_communs);
// <appdata>/MetaQuotes/Terminal/Common/Files.
std::filesystem::path fichiers_communs_de(const std::filesystem::path& appdata);

struct PositionSimulee {
    std::uint64_t ticket = 0;
    bool achat = true;
    double volume = 0.0;
    double prix_ouverture = 0.0;
    std::uint64_t magic = 0;
    double profit = 0.0;
};

struct BougieSimulee {
    std::int64_t temps = 0;  // Unix seconds of the candle's opening
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
    std::int64_t tick_volume = 0;
};

// `nombre` one-minute candles ending before `fin`, a gentle zigzag around `prix`.
std::vector<BougieSimulee> generer_bougies_m1(std::size_t nombre, std::chrono::system_clock::time_point fin,
                                              double prix);

struct CommandeRecue {
    std::string texte;         // the file's bytes as read
    nlohmann::json objet;      // parsed (null when the text was not JSON)
    std::string action;        // "" when absent
};

class SimulateurEa {
public:
    SimulateurEa(std::filesystem::path fichiers_communs, TypeEa type, std::string instance);
    ~SimulateurEa();
    SimulateurEa(const SimulateurEa&) = delete;
    SimulateurEa& operator=(const SimulateurEa&) = delete;

    TypeEa type() const { return type_; }
    const std::filesystem::path& dossier() const { return dossier_; }
    std::filesystem::path chemin_status() const;
    std::filesystem::path chemin_commande() const;
    std::filesystem::path chemin_historique() const;

    // Market, account and the EA's clock (status "timestamp", file times, candle times).
    void definir_symbole(std::string symbole);
    void definir_prix(double bid, double ask);  // positions' profits follow
    void definir_solde(double solde);
    void definir_taille_contrat(double taille);  // profit = price move * volume * size (default 100)
    void definir_point(double point);            // spread in points = (ask - bid) / point (default 0.01)
    void definir_heure(std::chrono::system_clock::time_point heure);
    void definir_tendances(std::string m1, std::string h1);
    // Keys merged over the kind's status object (a null value removes the key).
    void surcharger_status(nlohmann::json champs);
    void definir_bougies_m1(std::vector<BougieSimulee> bougies);

    // The kind's status object for the current state, and its compact text.
    nlohmann::json status() const;
    std::string texte_status() const;

    // Writes the status file (the gold sniper writes both of its files) and sets its modification
    // time to the EA's clock. Returns the status file's path.
    std::filesystem::path ecrire_status(Encodage encodage = Encodage::Utf8, Ecriture ecriture = Ecriture::Entiere);
    // Writes `texte` as the status file, as above.
    std::filesystem::path ecrire_status_texte(std::string_view texte, Encodage encodage = Encodage::Utf8,
                                              Ecriture ecriture = Ecriture::Entiere);
    // Sets the status file's modification time.
    void dater_status(std::chrono::system_clock::time_point instant);

    // Takes the command file under the kind's name, if any: executes it, deletes it, rewrites the
    // status. Returns the command taken.
    std::optional<CommandeRecue> traiter_commande();
    // Every command taken so far, oldest first.
    std::vector<CommandeRecue> commandes_recues() const;

    // Writes the kind's history file (what EXPORT_HISTORY does).
    std::filesystem::path ecrire_historique(Encodage encodage = Encodage::Utf8);
    // The text that file would hold (UTF-8), for a test that writes it itself, in pieces.
    std::string historique() const;

    // Drops a PNG screenshot into <Common/Files>/KavorCaptures (or into `dossier_captures`).
    std::filesystem::path deposer_capture(std::string_view nom);
    std::filesystem::path deposer_capture(const std::filesystem::path& dossier_captures, std::string_view nom);

    // The broker closes positions on its own (stop loss, stop-out) between two statuses: the first
    // `nombre` positions (all when absent) vanish and the balance moves by `realise`, whatever their
    // floating profit was. Writes no status.
    void cloturer_par_courtier(double realise, std::optional<std::size_t> nombre = std::nullopt);

    std::vector<PositionSimulee> positions() const;
    double profit_flottant() const;
    double solde() const;

    // Price path of the timer loop, one price per period before the command is taken: the list in
    // order (its last price stays once it is spent), or the function at the time since `demarrer`.
    // Replaces any path set before; `definir_prix` still works between periods.
    void suivre_prix(std::vector<PrixEa> parcours);
    void suivre_prix(FonctionPrix fonction);
    // Prices of the path applied so far.
    std::size_t prix_suivis() const;

    // Slow EA: the timer loop takes a command file only once it has lain in the slot for `delai`
    // (counted from the first period that saw it; a command renamed over it keeps the count).
    // `traiter_commande` itself never waits.
    void definir_delai_commande(std::chrono::milliseconds delai);
    // Lagging EA: every status written shows the EA as it was `retard` earlier (positions, profit,
    // prices, timestamp), as a terminal whose status trails the orders it executed.
    void definir_retard_status(std::chrono::milliseconds retard);
    // Late fills: an opening taken is filled (its positions appear) only `delai` after the take, by the
    // timer loop; prices and the status stay current meanwhile.
    void definir_execution_differee(std::chrono::milliseconds delai);
    // The next `nombre` openings taken are refused: deleted, no position.
    void refuser_ouvertures(std::size_t nombre);
    // While set, every close taken (CLOSE_ALL, CLOSE_BUY, CLOSE_SELL, CLOSE_TICKET) is refused: deleted,
    // the positions stay.
    void refuser_fermetures(bool refus);
    // How the timer loop writes the status (default `Entiere`).
    void definir_ecriture_boucle(Ecriture ecriture);
    // Every status text written from now on is followed by `nombre` NUL characters (in its encoding).
    void definir_nuls_finaux(std::size_t nombre);
    // The next `nombre` EXPORT_HISTORY commands are taken (and deleted) but bring no history file, as
    // from an EA that was busy or not yet on its chart.
    void ignorer_exports_historique(std::size_t nombre);

    // EA timer loop: every `periode`, advance the EA's clock to the system time, apply the next price
    // of the path, take a command if there is one (and its delay has passed) and rewrite the status.
    void demarrer(std::chrono::milliseconds periode, Encodage encodage = Encodage::Utf8);
    void arreter();

    // For test threads: block until at least `nombre` commands have been taken, or `nombre` periods
    // of the timer loop have run, or `delai_max` has passed; true when reached.
    bool attendre_commandes(std::size_t nombre, std::chrono::milliseconds delai_max) const;
    bool attendre_periodes(std::size_t nombre, std::chrono::milliseconds delai_max) const;
    // Same, for the first command taken with this action after the first `deja` commands; gives it.
    std::optional<CommandeRecue> attendre_action(std::string_view action, std::chrono::milliseconds delai_max,
                                                 std::size_t deja = 0) const;
    std::size_t periodes() const;

private:
    nlohmann::json status_sans_verrou() const;
    void ecrire_status_sans_verrou(const std::filesystem::path& chemin, std::string_view texte, Encodage encodage,
                                   Ecriture ecriture);
    void ecrire_fichiers_status(Encodage encodage, Ecriture ecriture);
    void executer(const CommandeRecue& commande);
    void ouvrir(const CommandeRecue& commande);
    void executer_ouvertures_dues(std::chrono::steady_clock::time_point maintenant);
    std::optional<CommandeRecue> traiter_commande_sans_verrou();
    void fermer_si(const std::function<bool(const PositionSimulee&)>& condition);
    void recalculer_profits();
    void appliquer_prix_suivant(std::chrono::milliseconds depuis_demarrage);
    bool commande_prete(std::chrono::steady_clock::time_point maintenant);
    std::string texte_historique() const;

    const std::filesystem::path communs_;
    const TypeEa type_;
    const std::filesystem::path dossier_;

    mutable std::mutex verrou_;
    std::string symbole_ = "XAUUSD";
    double bid_ = 2000.0, ask_ = 2000.2;
    double solde_ = 10000.0;
    double taille_contrat_ = 100.0;
    double point_ = 0.01;
    std::chrono::system_clock::time_point heure_;
    std::string tendance_m1_ = "UP", tendance_h1_ = "UP";
    nlohmann::json surcharges_ = nlohmann::json::object();
    std::vector<BougieSimulee> bougies_m1_;
    std::vector<PositionSimulee> positions_;
    std::uint64_t prochain_ticket_ = 100001;
    std::optional<double> dernier_profit_ferme_;
    std::optional<std::int64_t> derniere_heure_fermeture_;
    std::vector<CommandeRecue> recues_;
    Encodage encodage_ = Encodage::Utf8;
    std::vector<PrixEa> parcours_;
    FonctionPrix fonction_prix_;
    std::size_t prix_suivis_ = 0;
    std::chrono::milliseconds delai_commande_{0};
    std::optional<std::chrono::steady_clock::time_point> commande_vue_;
    Ecriture ecriture_boucle_ = Ecriture::Entiere;
    std::size_t nuls_finaux_ = 0;
    std::size_t exports_ignores_ = 0;
    std::chrono::milliseconds retard_status_{0};
    std::chrono::milliseconds execution_differee_{0};
    std::deque<std::pair<std::chrono::steady_clock::time_point, CommandeRecue>> ouvertures_differees_;
    std::size_t ouvertures_refusees_ = 0;
    bool fermetures_refusees_ = false;
    // Status texts written, newest last, kept for the lag.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> status_passes_;
    std::size_t periodes_ = 0;
    mutable std::condition_variable evenement_;  // a command taken, a period done (under verrou_)

    std::mutex verrou_boucle_;
    std::condition_variable reveil_;
    bool arret_ = false;
    std::thread boucle_;
};

}  // namespace banc_essai
