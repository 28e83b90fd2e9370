#pragma once
// Guards on what an EA status says before a strategy acts on it.
//
// - `ControleValeurs`: a status that parses but describes no market (a quote of 0, negative, not
//   finite or absurd, an ask below the bid, negative counts or volumes, money beyond any account) is
//   unreadable: the reader returns nothing, so no tick, candle, publication or record comes from it.
// - `SuiviFichier`: the successive contents of one EA file as a run reads them, so that a fault is
//   logged once per change of the file, not once per reading.
// - `GardeFraicheur`: entries and reinforcements wait while the data are stale (the file has not
//   changed for 10 s, or its timestamp went backwards or is older than the newest candle's minute).
//   EA timestamps are compared with each other and with candle times, never with the local clock.
//   A lone stamp ahead (a terminal's clock that jumped, then came back) is an outlier: once a few new
//   statuses in a row agree with each other below it, their stamps are the reference again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/temps/horloge.hpp"

namespace spdlog {
class logger;
}

namespace strategies::commun {

class ControleValeurs {
public:
    // What every EA status carries: the quote, the floating profit and the account.
    static ControleValeurs marche(double bid, double ask, double profit, double balance, std::optional<double> equity);

    // A quote: finite, above 0, not absurd, ask not below bid.
    ControleValeurs& cotation(double bid, double ask);
    // A price the EA may leave unset: absent or 0.0 is accepted, anything else must be a quote.
    ControleValeurs& prix_facultatif(std::string_view cle, std::optional<double> valeur);
    // A count or a volume: finite and not negative (absent is accepted).
    ControleValeurs& compte(std::string_view cle, std::optional<double> valeur);
    // A count of positions: a count (above) that an account can hold, at most `positions_maximales`.
    ControleValeurs& positions(std::string_view cle, std::optional<double> valeur);
    // An amount of money: finite and within any account (absent is accepted).
    ControleValeurs& montant(std::string_view cle, std::optional<double> valeur);

    // The first fault found, in French, for the log line; none when every value is possible.
    const std::optional<std::string>& motif() const { return motif_; }

private:
    void refuser(std::string texte);
    std::optional<std::string> motif_;
};

inline constexpr double prix_maximal = 1e9;
inline constexpr double montant_maximal = 1e12;
// Far beyond what a trade server lets one account hold open.
inline constexpr double positions_maximales = 100000;

class SuiviFichier {
public:
    // The text a reader got from the file; true when it differs from the text before.
    bool noter(std::string_view texte);
    // Increases with each new content.
    std::uint64_t version() const { return version_; }
    // Whether the fault `motif` of the current content is to be logged: once per change of the file,
    // and not again while the EA keeps rewriting the same fault (an EA on a timer with no quote would
    // otherwise log ten lines a second).
    bool signaler(std::string_view motif);
    // A good reading: the next fault is logged whatever it is.
    void lecture_valide() { dernier_motif_.reset(); }

private:
    std::optional<std::size_t> empreinte_;
    std::uint64_t version_ = 0;
    std::optional<std::uint64_t> signalee_;
    std::optional<std::string> dernier_motif_;
};

class GardeFraicheur {
public:
    static constexpr std::chrono::seconds silence_max{10};
    // New statuses in a row, stamps not going back among themselves and moving on, that make the
    // reference again.
    static constexpr int statuts_coherents = 3;

    // The reference the guard gave up and the stamp it took instead.
    struct Recalage {
        std::int64_t ancien = 0;
        std::int64_t nouveau = 0;
    };

    // One readable status. `version` is the file's content version (`SuiviFichier::version`);
    // `horodatage` the status timestamp (EA seconds; none when the EA writes none);
    // `minute_bougie` the start of the newest candle's minute (EA seconds; none without candles).
    // Returns why entries must wait, or none when the data are fresh.
    std::optional<std::string> evaluer(::commun::temps::InstantMonotone maintenant, std::uint64_t version,
                                       std::optional<std::int64_t> horodatage,
                                       std::optional<std::int64_t> minute_bougie);

    // After `evaluer`: true once when a hold begins (log its WARN), `fin_attente` once when it ends.
    bool debut_attente();
    bool fin_attente();
    bool en_attente() const { return raison_.has_value(); }
    // After `evaluer`: set once when this status made the reference again (log its WARN).
    const std::optional<Recalage>& recalage() const { return recalage_; }

private:
    std::optional<std::uint64_t> version_;
    ::commun::temps::InstantMonotone vu_{};
    std::optional<std::int64_t> plus_recent_;
    std::optional<std::string> raison_;
    bool signale_ = false;
    // New statuses in a row below the reference whose stamps agree, the oldest and newest of them.
    int suite_ = 0;
    std::optional<std::int64_t> premier_de_suite_;
    std::optional<std::int64_t> dernier_de_suite_;
    std::optional<Recalage> recalage_;
    std::optional<std::int64_t> bougie_ignoree_;
};

// The verdict of a reader on a status that parsed: false when `motif` names an impossible value, after
// its WARN ("⚠️ <etiquette> Status ignoré<precision>, valeurs impossibles : <motif>"), written once per
// change of the file when `suivi` is given; true otherwise, the reading then counting as good.
bool accepter_status(const std::optional<std::string>& motif, SuiviFichier* suivi, spdlog::logger& journal,
                     std::string_view etiquette, std::string_view precision = {});

// Evaluates the guard for one status and logs its changes of state with the strategy's tag: one WARN
// naming the lag when entries start to wait, one INFO when they may go again. True: entries may go.
bool autoriser_entrees(GardeFraicheur& garde, spdlog::logger& journal, std::string_view etiquette,
                       ::commun::temps::InstantMonotone maintenant, std::uint64_t version,
                       std::optional<std::int64_t> horodatage, std::optional<std::int64_t> minute_bougie);

}  // namespace strategies::commun
