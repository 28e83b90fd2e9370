/*
 * Plays the trading side of a file exchange: it holds prices, positions and a balance, publishes
 * them as a JSON status file, and takes commands from another file that it removes. A test can
 * drive it step by step, or `demarrer` runs the same steps on a thread: next price, openings that
 * are due, a command if one is ready, then the status. `verrou_` guards the simulated state and is
 * held during the status and history writes, so files follow the state in order; methods named
 * `_sans_verrou` and the private helpers expect it to be held already. `verrou_boucle_` guards
 * only the stop flag, and the loop takes it before `verrou_`.
 */
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/date_fichier.hpp"
#include "plateforme/fichier_durable.hpp"
#include "plateforme/lecture_partagee.hpp"

namespace banc_essai {
namespace fs = std::filesystem;
using horloge = std::chrono::system_clock;

namespace {

// Indexed by the numeric value of `TypeEa`, so the rows must stay in the order of that enum. When
// a row has two different status names, both files are written; an empty history name means that
// the type exports none.
constexpr std::array<FichiersEa, 5> table{{
    {"GoldSniper", "Kavor_status.json", "Kavor_sniper_status.json", "kavorcommand.json", "Kavorsniper_startup.json"},
    {"Indice", "kavorstatus.json", "kavorstatus.json", "kavorcommand.json", "kavorhistory.json"},
    {"KavorScalper", "Kavor_scalper_status.json", "Kavor_scalper_status.json", "kavorscalpercommand.json",
     "Kavorscalper_startup.json"},
    {"RIZOrodiVudered", "smc_blitz_status.json", "smc_blitz_status.json", "smc_blitz_command.json",
     "smc_blitz_history.json"},
    {"KavorStep", "Kavor_step_status.json", "Kavor_step_status.json", "kavorstepcommand.json", ""},
}};

// A 1x1 RGB picture.
constexpr std::array<unsigned char, 69> png_minimal{
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xDF, 0xC0, 0x00, 0x00, 0x04, 0x01, 0x01, 0x80, 0xC5,
    0x2A, 0x18, 0x5D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::int64_t secondes(horloge::time_point t) {
    // `floor` rounds down for instants before 1970 too, where a plain cast would round towards
    // zero.
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

// UTF-8 text to UTF-16LE bytes (the text is the simulator's own, well formed).
std::string en_utf16le(std::string_view texte) {
    std::string octets;
    auto unite = [&octets](std::uint32_t u) {
        octets.push_back(static_cast<char>(u & 0xFF));
        octets.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (std::size_t i = 0; i < texte.size();) {
        const auto c = static_cast<unsigned char>(texte[i]);
        std::uint32_t point;
        std::size_t n;
        // The first byte gives the length and the top bits. For "é" (C3 A9), C3 leaves 0x03, then
        // the next byte makes (0x03 << 6) | 0x29 = 0xE9, written as E9 00.
        if (c < 0x80) { point = c; n = 1; }
        else if (c < 0xE0) { point = c & 0x1F; n = 2; }
        else if (c < 0xF0) { point = c & 0x0F; n = 3; }
        else { point = c & 0x07; n = 4; }
        for (std::size_t k = 1; k < n && i + k < texte.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(texte[i + k]) & 0x3F);
        i += n;
        // Beyond 16 bits a character takes two surrogates. U+1F600 leaves 0xF600: the top ten
        // bits, 0x3D, give D83D and the low ten, 0x200, give DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            unite(0xD800 + (point >> 10));
            unite(0xDC00 + (point & 0x3FF));
        } else {
            unite(point);
        }
    }
    return octets;
}

// The mark is put before the text as bytes, not as a character to convert; FF FE announces
// little-endian UTF-16.
std::string encoder(std::string_view texte, Encodage encodage) {
    switch (encodage) {
        case Encodage::Utf8: return std::string(texte);
        case Encodage::Utf8AvecMarque: return "\xEF\xBB\xBF" + std::string(texte);
        case Encodage::Utf16LeAvecMarque: return "\xFF\xFE" + en_utf16le(texte);
    }
    return std::string(texte);
}

void ecrire_octets(const fs::path& chemin, std::string_view octets) {
    std::ofstream flux(chemin, std::ios::binary | std::ios::trunc);
    flux.write(octets.data(), static_cast<std::streamsize>(octets.size()));
    // Closed before the test because buffered bytes may only reach the disk here, and a full disk
    // would otherwise go unnoticed.
    flux.close();
    if (!flux)
        throw std::runtime_error("simulateur EA : écriture impossible de " + commun::fichiers::texte_chemin(chemin));
}

void dater(const fs::path& chemin, horloge::time_point instant) {
    std::error_code erreur;
    // The file clock may count from another epoch than the system clock, hence the conversion.
    plateforme::fixer_date_modification(chemin, std::chrono::file_clock::from_sys(instant), erreur);
    if (erreur) throw std::filesystem::filesystem_error("simulateur EA : date impossible à fixer", chemin, erreur);
}

// Whole by rename, as an EA that writes a temporary file first. Dated before the rename: a reader woken
// by the rename never sees the file with the system's time instead of the EA's.
void ecrire_entier(const fs::path& chemin, std::string_view octets,
                   std::optional<horloge::time_point> instant = std::nullopt) {
    // Beside the target, so the rename stays within one volume. The name is fixed per target: two
    // writers of the same file would share it, which holding `verrou_` prevents.
    fs::path temporaire = chemin;
    temporaire += ".sim.tmp";
    ecrire_octets(temporaire, octets);
    if (instant) dater(temporaire, *instant);
    // As the engine replaces its files: Windows renames nothing over a file being read, so this waits a
    // little for the reader.
    if (auto remplace = plateforme::remplacer_fichier(temporaire, chemin); !remplace)
        throw std::runtime_error("simulateur EA : " + remplace.error());
}

// Truncated, then written in two halves with a flush between: a reader may meet it empty or half done.
void ecrire_en_place(const fs::path& chemin, std::string_view octets) {
    std::ofstream flux(chemin, std::ios::binary | std::ios::trunc);
    // An odd size puts the extra byte in the second half: 7 bytes go out as 3, then 4.
    const std::size_t moitie = octets.size() / 2;
    flux.write(octets.data(), static_cast<std::streamsize>(moitie));
    flux.flush();
    flux.write(octets.data() + moitie, static_cast<std::streamsize>(octets.size() - moitie));
    flux.close();
    if (!flux)
        throw std::runtime_error("simulateur EA : écriture impossible de " + commun::fichiers::texte_chemin(chemin));
}

std::vector<BougieSimulee> regrouper(const std::vector<BougieSimulee>& m1, std::int64_t duree) {
    std::vector<BougieSimulee> sortie;
    for (const BougieSimulee& b : m1) {
        // Start of the period that holds the candle: with 300 seconds, 1000 gives 900. The second
        // modulo keeps this right for negative times, where `%` is negative: -100 gives -300, not
        // 0.
        const std::int64_t debut = b.temps - (b.temps % duree + duree) % duree;
        // Only the last group is compared, so the input must be in time order; a candle out of
        // order would open a second group for the same period.
        if (sortie.empty() || sortie.back().temps != debut) {
            sortie.push_back(b);
            sortie.back().temps = debut;
            continue;
        }
        // The open stays that of the group's first candle, while the close is overwritten until
        // the last one.
        BougieSimulee& r = sortie.back();
        r.high = std::max(r.high, b.high);
        r.low = std::min(r.low, b.low);
        r.close = b.close;
        r.tick_volume += b.tick_volume;
    }
    return sortie;
}

nlohmann::json bougies_ohlc(const std::vector<BougieSimulee>& bougies, std::string_view cle_temps) {
    nlohmann::json liste = nlohmann::json::array();
    for (const BougieSimulee& b : bougies) {
        liste.push_back({{std::string(cle_temps), b.temps}, {"open", b.open}, {"high", b.high}, {"low", b.low},
                         {"close", b.close}, {"tick_volume", b.tick_volume}});
    }
    return liste;
}

// A value of another type counts as absent: the text "0.1" gives the default, not 0.1.
double nombre(const nlohmann::json& objet, std::string_view cle, double defaut) {
    auto it = objet.find(cle);
    return it != objet.end() && it->is_number() ? it->get<double>() : defaut;
}

// Stricter than `nombre`: a value written 2.0 is a floating-point number in JSON terms and gives
// the default.
std::uint64_t entier(const nlohmann::json& objet, std::string_view cle, std::uint64_t defaut) {
    auto it = objet.find(cle);
    return it != objet.end() && it->is_number_integer() ? it->get<std::uint64_t>() : defaut;
}

}  // namespace

const FichiersEa& fichiers_ea(TypeEa type) { return table.at(static_cast<std::size_t>(type)); }

fs::path racine_echange_simulee(const fs::path& fichiers_communs) { return fichiers_communs / "KavorTrading"; }

fs::path fichiers_communs_de(const fs::path& appdata) { return appdata / "MetaQuotes" / "Terminal" / "Common" / "Files"; }

std::vector<BougieSimulee> generer_bougies_m1(std::size_t nombre, horloge::time_point fin, double prix) {
    std::vector<BougieSimulee> bougies;
    // Start of the last complete minute: for an end at 12:34:56 this is 12:33:00, as the minute
    // 12:34 is still open.
    const std::int64_t derniere = secondes(fin) / 60 * 60 - 60;
    for (std::size_t i = 0; i < nombre; ++i) {
        // Counts back from the newest, so the list runs oldest first, the order `regrouper` and
        // the 30-candle window rely on.
        const auto k = static_cast<std::int64_t>(nombre - 1 - i);
        // A fixed pattern, so equal arguments give equal candles. Opens cycle through +0.1, +0.2,
        // -0.1 and -0.2 around the price. For a price of 100 the first candle opens at 100.1,
        // closes at 100.3, and reaches 100.35 and 100.05.
        const double ouverture = prix + ((i % 4 < 2) ? 0.1 : -0.1) * static_cast<double>(i % 2 + 1);
        const double cloture = ouverture + ((i % 3 == 0) ? 0.2 : -0.15);
        bougies.push_back({derniere - 60 * k, ouverture, std::max(ouverture, cloture) + 0.05,
                           std::min(ouverture, cloture) - 0.05, cloture, static_cast<std::int64_t>(10 + i % 7)});
    }
    return bougies;
}

// The folder is built from `communs_` because the parameter has been moved from by then;
// `communs_` must therefore stay declared before `dossier_`. The folder is created at once, so an
// engine can drop a command before any status exists.
SimulateurEa::SimulateurEa(fs::path fichiers_communs, TypeEa type, std::string instance)
    : communs_(std::move(fichiers_communs)),
      type_(type),
      dossier_(racine_echange_simulee(communs_) / fichiers_ea(type).dossier_type /
               commun::fichiers::chemin_utf8(instance)),
      heure_(horloge::now()) {
    fs::create_directories(dossier_);
}

// The loop thread uses the members, and destroying a thread that is still joinable would end the
// process.
SimulateurEa::~SimulateurEa() { arreter(); }

fs::path SimulateurEa::chemin_status() const { return dossier_ / fichiers_ea(type_).status; }
fs::path SimulateurEa::chemin_commande() const { return dossier_ / fichiers_ea(type_).commande; }
fs::path SimulateurEa::chemin_historique() const { return dossier_ / fichiers_ea(type_).historique; }

void SimulateurEa::definir_symbole(std::string symbole) {
    std::lock_guard verrou(verrou_);
    symbole_ = std::move(symbole);
}

void SimulateurEa::definir_prix(double bid, double ask) {
    std::lock_guard verrou(verrou_);
    bid_ = bid;
    ask_ = ask;
    // Done under the same lock as the price change, so no status shows new prices beside old
    // profits.
    recalculer_profits();
}

void SimulateurEa::definir_solde(double solde) {
    std::lock_guard verrou(verrou_);
    solde_ = solde;
}

void SimulateurEa::definir_taille_contrat(double taille) {
    std::lock_guard verrou(verrou_);
    taille_contrat_ = taille;
    recalculer_profits();
}

void SimulateurEa::definir_point(double point) {
    std::lock_guard verrou(verrou_);
    point_ = point;
}

// Lasts only while the loop is not running, since each period sets the time from the system clock.
void SimulateurEa::definir_heure(horloge::time_point heure) {
    std::lock_guard verrou(verrou_);
    heure_ = heure;
}

void SimulateurEa::definir_tendances(std::string m1, std::string h1) {
    std::lock_guard verrou(verrou_);
    tendance_m1_ = std::move(m1);
    tendance_h1_ = std::move(h1);
}

void SimulateurEa::surcharger_status(nlohmann::json champs) {
    std::lock_guard verrou(verrou_);
    // Calls add up. A null value removes an earlier override instead of being stored, so that
    // field goes back to its computed value.
    surcharges_.merge_patch(champs);
}

void SimulateurEa::definir_bougies_m1(std::vector<BougieSimulee> bougies) {
    std::lock_guard verrou(verrou_);
    bougies_m1_ = std::move(bougies);
}

void SimulateurEa::recalculer_profits() {
    for (PositionSimulee& p : positions_) {
        const double mouvement = p.achat ? bid_ - p.prix_ouverture : p.prix_ouverture - ask_;
        p.profit = mouvement * p.volume * taille_contrat_;
    }
}

nlohmann::json SimulateurEa::status() const {
    std::lock_guard verrou(verrou_);
    return status_sans_verrou();
}

// Needs `verrou_` held. Profits are taken as last computed by `recalculer_profits`, so whatever
// changes a price, the contract size or the list of open orders must call it.
nlohmann::json SimulateurEa::status_sans_verrou() const {
    double profit = 0.0, profit_achat = 0.0, profit_vente = 0.0;
    int achats = 0, ventes = 0;
    for (const PositionSimulee& p : positions_) {
        profit += p.profit;
        (p.achat ? profit_achat : profit_vente) += p.profit;
        ++(p.achat ? achats : ventes);
    }
    const double equity = solde_ + profit;
    // In points, rounded because the subtraction is inexact: 2000.30 - 2000.00 with a point of
    // 0.01 must give 30, not 29.999. The point must not be zero.
    const double spread = std::round((ask_ - bid_) / point_);
    const auto total = static_cast<std::int64_t>(positions_.size());
    nlohmann::json s = {{"symbol", symbole_}, {"bid", bid_},        {"ask", ask_},     {"spread", spread},
                        {"balance", solde_},  {"equity", equity},   {"profit", profit}, {"timestamp", secondes(heure_)}};
    switch (type_) {
        case TypeEa::Scalper:
        case TypeEa::Step: {
            s["free_margin"] = equity;
            s["positions_total"] = total;
            s["buy_count"] = achats;
            s["sell_count"] = ventes;
            s["buy_profit"] = profit_achat;
            s["sell_profit"] = profit_vente;
            s["m1_trend"] = tendance_m1_;
            s["h1_trend"] = tendance_h1_;
            // Starting from the current prices keeps them inside the range, and gives a range even
            // without candles.
            double haut = ask_, bas = bid_;
            // Capped at the list's size so that the unsigned start index cannot wrap: 120 candles
            // start at 90, 12 start at 0.
            const std::size_t n = std::min<std::size_t>(30, bougies_m1_.size());
            for (std::size_t i = bougies_m1_.size() - n; i < bougies_m1_.size(); ++i) {
                haut = std::max(haut, bougies_m1_[i].high);
                bas = std::min(bas, bougies_m1_[i].low);
            }
            s["m1_high_30"] = haut;
            s["m1_low_30"] = bas;
            break;
        }
        case TypeEa::Blitz: {
            s["free_margin"] = equity;
            s["positions_total"] = total;
            nlohmann::json tickets = nlohmann::json::array();
            for (const PositionSimulee& p : positions_) tickets.push_back(p.ticket);
            s["tickets"] = tickets;
            // Both fields are left out when nothing is open, and otherwise describe the newest
            // position only.
            if (!positions_.empty()) {
                s["position_type"] = positions_.back().achat ? "BUY" : "SELL";
                s["open_price"] = positions_.back().prix_ouverture;
            }
            break;
        }
        case TypeEa::SmartGrid: {
            s["positions"] = total;
            s["last_position_price"] = positions_.empty() ? 0.0 : positions_.back().prix_ouverture;
            // Null until a first closing, which tells "none yet" from a closing at zero profit.
            s["last_closed_profit"] = dernier_profit_ferme_ ? nlohmann::json(*dernier_profit_ferme_) : nlohmann::json();
            s["last_closed_time"] =
                derniere_heure_fermeture_ ? nlohmann::json(*derniere_heure_fermeture_) : nlohmann::json();
            s["connected"] = true;
            // Here an object from ticket to profit, not the array of numbers that the Blitz status
            // carries; JSON keys must be strings.
            nlohmann::json tickets = nlohmann::json::object();
            for (const PositionSimulee& p : positions_) tickets[std::to_string(p.ticket)] = p.profit;
            s["tickets"] = tickets;
            break;
        }
        case TypeEa::GoldSniper:
            s["positions_total"] = total;
            break;
    }
    // Last, so an override wins over any computed field. `surcharges_` must stay an object:
    // merging another kind of value would replace the whole status.
    s.merge_patch(surcharges_);
    return s;
}

std::string SimulateurEa::texte_status() const { return status().dump(); }

fs::path SimulateurEa::ecrire_status(Encodage encodage, Ecriture ecriture) {
    std::lock_guard verrou(verrou_);
    ecrire_fichiers_status(encodage, ecriture);
    return chemin_status();
}

// Takes any text, valid JSON or not, and writes the main status file only, even for a type that
// has two.
fs::path SimulateurEa::ecrire_status_texte(std::string_view texte, Encodage encodage, Ecriture ecriture) {
    std::lock_guard verrou(verrou_);
    ecrire_status_sans_verrou(chemin_status(), texte, encodage, ecriture);
    return chemin_status();
}

void SimulateurEa::ecrire_status_sans_verrou(const fs::path& chemin, std::string_view texte, Encodage encodage,
                                             Ecriture ecriture) {
    // Remembered for later writes: the status after a command and an exported history use the
    // encoding of the last status.
    encodage_ = encodage;
    std::string complet(texte);
    // Added before the encoding, so each takes two bytes in UTF-16: 3 of them make 6 zero bytes.
    complet.append(nuls_finaux_, '\0');
    const std::string octets = encoder(complet, encodage);
    switch (ecriture) {
        // Stops for good at half the bytes, 50 of 101, unlike `EnPlace`, which completes the file.
        case Ecriture::Dechiree: ecrire_octets(chemin, std::string_view(octets).substr(0, octets.size() / 2)); break;
        case Ecriture::EnPlace: ecrire_en_place(chemin, octets); break;
        // Returns early because the file was dated before its rename; the other two are dated
        // below, after the write that would have changed the date.
        case Ecriture::Entiere: ecrire_entier(chemin, octets, heure_); return;
    }
    dater(chemin, heure_);
}

void SimulateurEa::ecrire_fichiers_status(Encodage encodage, Ecriture ecriture) {
    std::string texte = status_sans_verrou().dump();
    // With a delay of 500 ms and a status every 200 ms, the call at 600 ms still publishes the one
    // from 0, and the call at 800 ms publishes the one from 200. The queue moves only when a
    // status is written, so the true delay can be longer.
    if (retard_status_ > std::chrono::milliseconds::zero()) {
        const auto maintenant = std::chrono::steady_clock::now();
        status_passes_.emplace_back(maintenant, texte);
        // The newest status at least `retard` old (the oldest kept while none is yet).
        while (status_passes_.size() > 1 && maintenant - status_passes_[1].first >= retard_status_)
            status_passes_.pop_front();
        texte = status_passes_.front().second;
    }
    ecrire_status_sans_verrou(chemin_status(), texte, encodage, ecriture);
    // The same text goes to both files, delayed or not, so they agree.
    if (fichiers_ea(type_).status_lu != fichiers_ea(type_).status)
        ecrire_status_sans_verrou(dossier_ / fichiers_ea(type_).status_lu, texte, encodage, ecriture);
}

// Holds until the next status write, which dates the file again; with the loop running that is one
// period at most.
void SimulateurEa::dater_status(horloge::time_point instant) {
    std::lock_guard verrou(verrou_);
    dater(chemin_status(), instant);
}

std::optional<CommandeRecue> SimulateurEa::traiter_commande() {
    std::lock_guard verrou(verrou_);
    return traiter_commande_sans_verrou();
}

std::optional<CommandeRecue> SimulateurEa::traiter_commande_sans_verrou() {
    const fs::path chemin = chemin_commande();
    // As an EA reads: never in the way of the engine's rename over the file.
    std::optional<std::string> octets = plateforme::lire_fichier_partage(chemin);
    // With no command nothing is written at all, so the caller decides whether a status is due.
    if (!octets) return std::nullopt;
    CommandeRecue commande;
    commande.texte = std::move(*octets);
    std::error_code ec;
    fs::remove(chemin, ec);  // taken: the next command gets a free slot
    // The next file must serve its own full delay, not inherit the time this one was first seen.
    commande_vue_.reset();
    // Text that is not JSON is still taken and recorded, with a null object and an empty action,
    // which matches no branch in `executer`.
    commande.objet = nlohmann::json::parse(commande.texte, nullptr, /*allow_exceptions=*/false);
    if (commande.objet.is_discarded()) commande.objet = nullptr;
    if (commande.objet.is_object() && commande.objet.contains("action") && commande.objet["action"].is_string())
        commande.action = commande.objet["action"].get<std::string>();
    // Executed before the status is written, so that status already shows the effect. Waiters need
    // `verrou_` to look, so they see the command only once all of this is done.
    executer(commande);
    recues_.push_back(commande);
    ecrire_fichiers_status(encodage_, ecriture_boucle_);
    evenement_.notify_all();
    return commande;
}

// Expects an action of BUY or SELL, as anything but BUY opens a sell. The volume comes from
// "volume", else "lot", else 0.
void SimulateurEa::ouvrir(const CommandeRecue& commande) {
    const nlohmann::json& o = commande.objet;
    const bool achat = commande.action == "BUY";
    const double volume = nombre(o, "volume", nombre(o, "lot", 0.0));
    // A count of 0 or none still opens one. A count of 3 opens three positions with consecutive
    // tickets, each of the full volume.
    const std::uint64_t combien = std::max<std::uint64_t>(1, entier(o, "count", 1));
    for (std::uint64_t i = 0; i < combien; ++i) {
        // A buy opens at the ask and a sell at the bid, so `recalculer_profits` at once shows a
        // loss equal to the spread.
        positions_.push_back({prochain_ticket_++, achat, volume, achat ? ask_ : bid_, entier(o, "magic", 0), 0.0});
    }
    recalculer_profits();
}

void SimulateurEa::executer_ouvertures_dues(std::chrono::steady_clock::time_point maintenant) {
    // Only the front is tested: a command queued with a shorter delay still waits behind those
    // before it, which keeps the order of arrival.
    while (!ouvertures_differees_.empty() && ouvertures_differees_.front().first <= maintenant) {
        ouvrir(ouvertures_differees_.front().second);
        ouvertures_differees_.pop_front();
    }
}

void SimulateurEa::executer(const CommandeRecue& commande) {
    const nlohmann::json& o = commande.objet;
    const bool fermeture = commande.action.starts_with("CLOSE_");
    // The command has already been removed from disk and is still recorded: a refusal shows only
    // in positions that stay open.
    if (fermeture && fermetures_refusees_) return;
    if (commande.action == "BUY" || commande.action == "SELL") {
        // Counts commands, not positions: one refused BUY with a count of 3 uses up one refusal.
        if (ouvertures_refusees_ > 0) {
            --ouvertures_refusees_;
        } else if (execution_differee_ > std::chrono::milliseconds::zero()) {
            // The whole command is kept and the price is read when it runs, so it opens at the
            // later price. Only the loop runs this queue; without it the opening stays pending.
            ouvertures_differees_.emplace_back(std::chrono::steady_clock::now() + execution_differee_, commande);
        } else {
            ouvrir(commande);
        }
    } else if (commande.action == "CLOSE_ALL") {
        fermer_si([](const PositionSimulee&) { return true; });
    } else if (commande.action == "CLOSE_BUY") {
        fermer_si([](const PositionSimulee& p) { return p.achat; });
    } else if (commande.action == "CLOSE_SELL") {
        fermer_si([](const PositionSimulee& p) { return !p.achat; });
    } else if (commande.action == "CLOSE_TICKET") {
        const std::uint64_t ticket = entier(o, "ticket", 0);
        fermer_si([ticket](const PositionSimulee& p) { return p.ticket == ticket; });
    } else if (commande.action == "EXPORT_HISTORY" && exports_ignores_ > 0) {
        // Tested before the export itself, so an ignored request uses up one count and leaves any
        // older history file as it was.
        --exports_ignores_;
    } else if (commande.action == "EXPORT_HISTORY" && !fichiers_ea(type_).historique.empty()) {
        // A type without a history file falls through in silence here, whereas `ecrire_historique`
        // throws.
        ecrire_entier(chemin_historique(), encoder(texte_historique(), encodage_));
    }
}

void SimulateurEa::cloturer_par_courtier(double realise, std::optional<std::size_t> nombre) {
    std::lock_guard verrou(verrou_);
    // No number means all, and a number too large is cut to what is open. The oldest positions go
    // first.
    const std::size_t n = std::min(nombre.value_or(positions_.size()), positions_.size());
    if (n == 0) return;
    positions_.erase(positions_.begin(), positions_.begin() + static_cast<std::ptrdiff_t>(n));
    // The amount is the caller's, not the sum of the removed profits, so a closing at another
    // price than the current one can be played.
    solde_ += realise;
    dernier_profit_ferme_ = realise;
    derniere_heure_fermeture_ = secondes(heure_);
}

void SimulateurEa::fermer_si(const std::function<bool(const PositionSimulee&)>& condition) {
    double realise = 0.0;
    bool ferme = false;
    std::erase_if(positions_, [&](const PositionSimulee& p) {
        if (!condition(p)) return false;
        // Summed as each position is removed, because its profit is gone from the list afterwards.
        realise += p.profit;
        ferme = true;
        return true;
    });
    // A closing that matches nothing leaves the last closed profit and time untouched.
    if (!ferme) return;
    solde_ += realise;
    dernier_profit_ferme_ = realise;
    derniere_heure_fermeture_ = secondes(heure_);
}

std::string SimulateurEa::texte_historique() const {
    nlohmann::json h;
    switch (type_) {
        case TypeEa::SmartGrid: {
            nlohmann::json bougies = nlohmann::json::array();
            for (const BougieSimulee& b : bougies_m1_) {
                // The volume is converted to a floating-point number, so 12 is written as 12.0 for
                // this type.
                bougies.push_back({{"t", b.temps}, {"o", b.open}, {"h", b.high}, {"l", b.low}, {"c", b.close},
                                   {"v", static_cast<double>(b.tick_volume)}});
            }
            h = {{"symbol", symbole_}, {"period", "M1"}, {"count", bougies_m1_.size()}, {"candles", bougies}};
            break;
        }
        case TypeEa::Blitz:
            h = {{"symbol", symbole_}, {"m1_history", bougies_ohlc(bougies_m1_, "time")}};
            break;
        default:
            // The longer candles are derived from the same minutes, so the three lists agree. The
            // first and last groups may be partial when the minutes do not fill a period of 900 or
            // 300 seconds.
            h = {{"symbol", symbole_},
                 {"m15_history", bougies_ohlc(regrouper(bougies_m1_, 900), "time")},
                 {"m5_history", bougies_ohlc(regrouper(bougies_m1_, 300), "time")},
                 {"m1_history", bougies_ohlc(bougies_m1_, "time")}};
            break;
    }
    return h.dump();
}

fs::path SimulateurEa::ecrire_historique(Encodage encodage) {
    std::lock_guard verrou(verrou_);
    // Without this check the path would be the folder itself, as joining an empty name adds no
    // file.
    if (fichiers_ea(type_).historique.empty()) throw std::logic_error("simulateur EA : ce type n'écrit pas d'historique");
    ecrire_entier(chemin_historique(), encoder(texte_historique(), encodage));
    return chemin_historique();
}

std::string SimulateurEa::historique() const {
    std::lock_guard verrou(verrou_);
    return texte_historique();
}

std::vector<CommandeRecue> SimulateurEa::commandes_recues() const {
    std::lock_guard verrou(verrou_);
    return recues_;
}

fs::path SimulateurEa::deposer_capture(std::string_view nom) { return deposer_capture(communs_ / "KavorCaptures", nom); }

fs::path SimulateurEa::deposer_capture(const fs::path& dossier_captures, std::string_view nom) {
    fs::create_directories(dossier_captures);
    const fs::path chemin = dossier_captures / commun::fichiers::chemin_utf8(nom);
    // Written directly under its final name and over any earlier file, so a watcher may see it
    // before it is complete.
    ecrire_octets(chemin, std::string_view(reinterpret_cast<const char*>(png_minimal.data()), png_minimal.size()));
    return chemin;
}

std::vector<PositionSimulee> SimulateurEa::positions() const {
    std::lock_guard verrou(verrou_);
    return positions_;
}

double SimulateurEa::profit_flottant() const {
    std::lock_guard verrou(verrou_);
    double total = 0.0;
    for (const PositionSimulee& p : positions_) total += p.profit;
    return total;
}

double SimulateurEa::solde() const {
    std::lock_guard verrou(verrou_);
    return solde_;
}

void SimulateurEa::suivre_prix(std::vector<PrixEa> parcours) {
    std::lock_guard verrou(verrou_);
    parcours_ = std::move(parcours);
    // A list and a function exclude each other, and setting either one drops the other and
    // restarts the count.
    fonction_prix_ = nullptr;
    prix_suivis_ = 0;
}

void SimulateurEa::suivre_prix(FonctionPrix fonction) {
    std::lock_guard verrou(verrou_);
    parcours_.clear();
    fonction_prix_ = std::move(fonction);
    prix_suivis_ = 0;
}

std::size_t SimulateurEa::prix_suivis() const {
    std::lock_guard verrou(verrou_);
    return prix_suivis_;
}

void SimulateurEa::definir_delai_commande(std::chrono::milliseconds delai) {
    std::lock_guard verrou(verrou_);
    delai_commande_ = delai;
}

void SimulateurEa::definir_execution_differee(std::chrono::milliseconds delai) {
    std::lock_guard verrou(verrou_);
    execution_differee_ = delai;
}

void SimulateurEa::refuser_ouvertures(std::size_t nombre) {
    std::lock_guard verrou(verrou_);
    // Sets the number left, it does not add to it: 0 cancels the refusals still pending.
    ouvertures_refusees_ = nombre;
}

void SimulateurEa::refuser_fermetures(bool refus) {
    std::lock_guard verrou(verrou_);
    fermetures_refusees_ = refus;
}

void SimulateurEa::definir_retard_status(std::chrono::milliseconds retard) {
    std::lock_guard verrou(verrou_);
    retard_status_ = retard;
    // Drops what was queued under the old delay; the next status written is then the first in the
    // queue and goes out at once.
    status_passes_.clear();
}

void SimulateurEa::definir_ecriture_boucle(Ecriture ecriture) {
    std::lock_guard verrou(verrou_);
    ecriture_boucle_ = ecriture;
}

void SimulateurEa::definir_nuls_finaux(std::size_t nombre) {
    std::lock_guard verrou(verrou_);
    nuls_finaux_ = nombre;
}

void SimulateurEa::ignorer_exports_historique(std::size_t nombre) {
    std::lock_guard verrou(verrou_);
    exports_ignores_ = nombre;
}

void SimulateurEa::appliquer_prix_suivant(std::chrono::milliseconds depuis_demarrage) {
    std::optional<PrixEa> prix;
    if (fonction_prix_) {
        // Called with `verrou_` held, so the function should not call simulator methods that lock
        // it.
        prix = fonction_prix_(depuis_demarrage);
    } else if (!parcours_.empty()) {
        // The index stops at the last price while the count goes on: with 3 prices and 7 periods
        // done, the third is applied again.
        prix = parcours_[std::min(prix_suivis_, parcours_.size() - 1)];
    }
    if (!prix) return;
    ++prix_suivis_;
    bid_ = prix->bid;
    ask_ = prix->ask;
    recalculer_profits();
}

// The delay runs from the first period that saw the file, not from its date. With 250 ms and a
// period of about 100 ms, a command seen at 0 is taken near 300.
bool SimulateurEa::commande_prete(std::chrono::steady_clock::time_point maintenant) {
    if (delai_commande_ <= std::chrono::milliseconds::zero()) return true;
    std::error_code ec;
    if (!fs::exists(chemin_commande(), ec)) {
        // A file withdrawn before its time is forgotten, so a later one starts a new wait.
        commande_vue_.reset();
        return false;
    }
    if (!commande_vue_) commande_vue_ = maintenant;
    return maintenant - *commande_vue_ >= delai_commande_;
}

void SimulateurEa::demarrer(std::chrono::milliseconds periode, Encodage encodage) {
    // Ends a loop already running: assigning over a joinable thread would end the process. The
    // flag is lowered only after that join.
    arreter();
    {
        std::lock_guard verrou(verrou_boucle_);
        arret_ = false;
    }
    boucle_ = std::thread([this, periode, encodage] {
        const auto debut = std::chrono::steady_clock::now();
        // Held except during the wait below, so a stop request is set either before the test of
        // `arret_` or while the loop sleeps.
        std::unique_lock verrou_b(verrou_boucle_);
        while (!arret_) {
            {
                std::lock_guard verrou(verrou_);
                const auto maintenant = std::chrono::steady_clock::now();
                heure_ = horloge::now();
                encodage_ = encodage;
                // The new price comes first, so openings that are due and a new command both run
                // at the price this period's status will show.
                appliquer_prix_suivant(std::chrono::duration_cast<std::chrono::milliseconds>(maintenant - debut));
                executer_ouvertures_dues(maintenant);
                const bool prise = commande_prete(maintenant) && traiter_commande_sans_verrou();
                // A command that was taken has already written the status, so each period writes
                // it once.
                if (!prise) ecrire_fichiers_status(encodage, ecriture_boucle_);
                ++periodes_;
            }
            evenement_.notify_all();
            // The pause follows the work, so the real period is a little longer than `periode`. A
            // stop request cuts it short.
            reveil_.wait_for(verrou_b, periode, [this] { return arret_; });
        }
    });
}

bool SimulateurEa::attendre_commandes(std::size_t nombre, std::chrono::milliseconds delai_max) const {
    std::unique_lock verrou(verrou_);
    // Counts every command since construction, as the list is never emptied, and returns at once
    // if there are enough. False means the delay ran out.
    return evenement_.wait_for(verrou, delai_max, [&] { return recues_.size() >= nombre; });
}

bool SimulateurEa::attendre_periodes(std::size_t nombre, std::chrono::milliseconds delai_max) const {
    std::unique_lock verrou(verrou_);
    return evenement_.wait_for(verrou, delai_max, [&] { return periodes_ >= nombre; });
}

std::optional<CommandeRecue> SimulateurEa::attendre_action(std::string_view action, std::chrono::milliseconds delai_max,
                                                          std::size_t deja) const {
    std::unique_lock verrou(verrou_);
    std::optional<CommandeRecue> trouvee;
    evenement_.wait_for(verrou, delai_max, [&] {
        // The first `deja` commands are skipped: passing the number already received waits for a
        // new one instead of finding an old one with the same action. Empty when the delay runs
        // out.
        for (std::size_t i = deja; i < recues_.size(); ++i) {
            if (recues_[i].action == action) {
                trouvee = recues_[i];
                return true;
            }
        }
        return false;
    });
    return trouvee;
}

std::size_t SimulateurEa::periodes() const {
    std::lock_guard verrou(verrou_);
    return periodes_;
}

void SimulateurEa::arreter() {
    {
        std::lock_guard verrou(verrou_boucle_);
        // Set under the lock, or the wake-up could fall between the loop's test and its sleep and
        // be lost for a whole period.
        arret_ = true;
    }
    reveil_.notify_all();
    // Waits for the current period to finish, which needs `verrou_`, so the caller must not hold
    // it. A second call finds nothing to join and does nothing.
    if (boucle_.joinable()) boucle_.join();
}

}  // namespace banc_essai
