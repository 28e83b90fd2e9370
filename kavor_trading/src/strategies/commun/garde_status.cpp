/*
 * Checks the values of a status, follows the successive contents of its file and decides whether
 * entries may go, logging changes of state rather than every reading. A reader passes the text to
 * `noter` before its motif goes to `accepter_status`, because `signaler` judges a fault against
 * the current version. `autoriser_entrees` evaluates freshness first, since the start and the end
 * of a hold are both read from the reason `evaluer` stored.
 */
#include "strategies/commun/garde_status.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "commun/texte/nombres.hpp"

namespace strategies::commun {

namespace {

std::string nombre(double v) { return ::commun::texte::debug_flottant(v); }

std::size_t empreinte_texte(std::string_view texte) { return std::hash<std::string_view>{}(texte); }

}  // namespace

void ControleValeurs::refuser(std::string texte) {
    // The first fault wins: later checks of a chain still run but cannot replace it.
    if (!motif_) motif_ = std::move(texte);
}

ControleValeurs ControleValeurs::marche(double bid, double ask, double profit, double balance,
                                        std::optional<double> equity) {
    ControleValeurs controle;
    controle.cotation(bid, ask).montant("profit", profit).montant("balance", balance).montant("equity", equity);
    return controle;
}

ControleValeurs& ControleValeurs::cotation(double bid, double ask) {
    for (const auto& [cle, v] : {std::pair<std::string_view, double>{"bid", bid}, {"ask", ask}}) {
        if (!std::isfinite(v) || v <= 0.0 || v > prix_maximal)
            refuser(fmt::format("{} impossible ({})", cle, nombre(v)));
    }
    if (!motif_ && ask < bid) refuser(fmt::format("ask inférieur au bid ({} < {})", nombre(ask), nombre(bid)));
    return *this;
}

ControleValeurs& ControleValeurs::prix_facultatif(std::string_view cle, std::optional<double> valeur) {
    if (!valeur || *valeur == 0.0) return *this;
    const double v = *valeur;
    // Zero has already returned as unset, so `< 0` is enough here where `cotation` needs `<= 0`.
    if (!std::isfinite(v) || v < 0.0 || v > prix_maximal) refuser(fmt::format("{} impossible ({})", cle, nombre(v)));
    return *this;
}

ControleValeurs& ControleValeurs::compte(std::string_view cle, std::optional<double> valeur) {
    if (!valeur) return *this;
    if (!std::isfinite(*valeur) || *valeur < 0.0) refuser(fmt::format("{} négatif ou invalide ({})", cle, nombre(*valeur)));
    return *this;
}

ControleValeurs& ControleValeurs::positions(std::string_view cle, std::optional<double> valeur) {
    compte(cle, valeur);
    // Negative and non-finite values are already refused by `compte`; exactly 100000 passes.
    if (!motif_ && valeur && *valeur > positions_maximales)
        refuser(fmt::format("{} hors de toute mesure ({} positions)", cle, nombre(*valeur)));
    return *this;
}

ControleValeurs& ControleValeurs::montant(std::string_view cle, std::optional<double> valeur) {
    if (!valeur) return *this;
    // The bound applies to the absolute value, so a loss is as acceptable as a gain of the same
    // size.
    if (!std::isfinite(*valeur) || std::fabs(*valeur) > montant_maximal)
        refuser(fmt::format("{} hors de toute mesure ({})", cle, nombre(*valeur)));
    return *this;
}

bool SuiviFichier::noter(std::string_view texte) {
    const std::size_t empreinte = empreinte_texte(texte);
    // Only the previous text is compared, by hash: contents A, B, A give versions 1, 2, 3.
    if (empreinte_ && *empreinte_ == empreinte) return false;
    empreinte_ = empreinte;
    ++version_;
    return true;
}

bool SuiviFichier::signaler(std::string_view motif) {
    if (signalee_ && *signalee_ == version_) return false;
    // The version is marked before the motifs are compared, so one version gives at most one
    // report, even with two different motifs. With "bid" at version 4, "bid" at 5 and "ask" at 6,
    // the answers are true, false, true.
    signalee_ = version_;
    if (dernier_motif_ && *dernier_motif_ == motif) return false;
    dernier_motif_ = std::string(motif);
    return true;
}

std::optional<std::string> GardeFraicheur::evaluer(::commun::temps::InstantMonotone maintenant, std::uint64_t version,
                                                   std::optional<std::int64_t> horodatage,
                                                   std::optional<std::int64_t> minute_bougie) {
    const bool neuf = !version_ || *version_ != version;
    if (neuf) {
        version_ = version;
        // Moves only with new content, so re-reading an unchanged file lets the silence grow.
        vu_ = maintenant;
    }
    raison_.reset();
    recalage_.reset();
    // Re-reads are left out, or one late status read three times would count as a series. With a
    // reference of 1000 and new stamps 400, 401, 402, the series reaches 3 and 402 is above 400,
    // so the reference becomes 402. Stamps 400, 400, 400 change nothing until a later one moves
    // on.
    if (horodatage && plus_recent_ && *horodatage < *plus_recent_ && neuf) {
        // Below the reference: a lag, or the reference was a lone stamp ahead. New statuses that keep
        // agreeing with each other make their own stamps the reference.
        if (dernier_de_suite_ && *horodatage >= *dernier_de_suite_) {
            ++suite_;
        } else {
            // A stamp that goes back within the series starts it over from itself.
            suite_ = 1;
            premier_de_suite_ = *horodatage;
        }
        dernier_de_suite_ = *horodatage;
        // Their clock must move: a stamp stuck in the past is no reference.
        if (suite_ >= statuts_coherents && *horodatage > *premier_de_suite_) {
            recalage_ = Recalage{*plus_recent_, *horodatage};
            plus_recent_ = *horodatage;
            // A candle the loop built from the outlier's stamp is the outlier's too.
            if (minute_bougie && *minute_bougie > *horodatage) bougie_ignoree_ = *minute_bougie;
        }
    } else if (horodatage && (!plus_recent_ || *horodatage >= *plus_recent_)) {
        // A stamp at or above the reference ends the series; a status without a stamp leaves it as
        // it is.
        suite_ = 0;
        dernier_de_suite_.reset();
        premier_de_suite_.reset();
    }
    const auto silence = maintenant - vu_;
    // One reason is kept, silence first, then a stamp going back, then a late candle. Exactly 10 s
    // of silence is still accepted.
    if (silence > silence_max) {
        const double s = std::chrono::duration<double>(silence).count();
        raison_ = fmt::format("status inchangé depuis {} s", ::commun::texte::fixe(s, 1));
    } else if (horodatage && plus_recent_ && *horodatage < *plus_recent_) {
        raison_ = fmt::format("horodatage du status en recul de {} s ({} après {})", *plus_recent_ - *horodatage,
                              *horodatage, *plus_recent_);
    } else if (horodatage && minute_bougie && *horodatage < *minute_bougie &&
               !(bougie_ignoree_ && *minute_bougie <= *bougie_ignoree_)) {
        raison_ = fmt::format("status en retard de {} s sur la dernière bougie (horodatage {} < bougie {})",
                              *minute_bougie - *horodatage, *horodatage, *minute_bougie);
    }
    // The maximum keeps a late stamp from lowering the reference; only the series above can do
    // that.
    if (horodatage) plus_recent_ = plus_recent_ ? std::max(*plus_recent_, *horodatage) : *horodatage;
    return raison_;
}

bool GardeFraicheur::debut_attente() {
    // `signale_` remembers that the hold was announced, so a reason that changes during the same
    // hold is not announced again.
    if (!raison_ || signale_) return false;
    signale_ = true;
    return true;
}

bool GardeFraicheur::fin_attente() {
    if (raison_ || !signale_) return false;
    signale_ = false;
    return true;
}

bool accepter_status(const std::optional<std::string>& motif, SuiviFichier* suivi, spdlog::logger& journal,
                     std::string_view etiquette, std::string_view precision) {
    if (!motif) {
        if (suivi) suivi->lecture_valide();
        return true;
    }
    // Without a tracker, every refused reading is logged.
    if (!suivi || suivi->signaler(*motif))
        journal.warn("⚠️ {} Status ignoré{}, valeurs impossibles : {}", etiquette, precision, *motif);
    return false;
}

bool autoriser_entrees(GardeFraicheur& garde, spdlog::logger& journal, std::string_view etiquette,
                       ::commun::temps::InstantMonotone maintenant, std::uint64_t version,
                       std::optional<std::int64_t> horodatage, std::optional<std::int64_t> minute_bougie) {
    const auto raison = garde.evaluer(maintenant, version, horodatage, minute_bougie);
    // True only when a reason is held, which makes reading `*raison` below valid.
    if (garde.debut_attente())
        journal.warn("⏸️ {} Entrées suspendues, données en retard : {}", etiquette, *raison);
    if (const auto& recalage = garde.recalage())
        journal.warn("⏱️ {} Horodatage de référence {} abandonné : {} status cohérents depuis, à {} et au-delà. Le status "
                     "en avance de {} s était isolé ; les entrées ne l'attendent plus.",
                     etiquette, recalage->ancien, GardeFraicheur::statuts_coherents, recalage->nouveau,
                     recalage->ancien - recalage->nouveau);
    if (garde.fin_attente()) journal.info("▶️ {} Données à jour : entrées de nouveau permises.", etiquette);
    return !raison;
}

}  // namespace strategies::commun
