/*
 * Formats the lines of a session's journal and writes them to its files. Each message function
 * builds its text and passes it to `ecrire_ligne_journal`, which adds the time and level and
 * queues the line on the deferred writer. That writer hands batches to `ecrire_lot`, which copies
 * them to the session's journal and to the latest-session file. Closing a trade also searches the
 * capture folders, so that the line can name a picture taken just before.
 */
#include "gestionnaire_logs/journal_session.hpp"

#include <algorithm>
#include <mutex>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/temps/format_utc.hpp"
#include "commun/texte/texte.hpp"
#include "plateforme/date_fichier.hpp"

namespace gestionnaire_logs {

namespace fs = std::filesystem;
using commun::texte::fixe;
using commun::texte::fixe_signe;

namespace {

// The hook is shared by all journals of the process; `mutex` guards the function object, not its
// execution.
struct Crochet {
    std::mutex mutex;
    std::function<void()> avant_ecriture;
};

Crochet& crochet() {
    static Crochet c;
    return c;
}

void ecrire_lot(FichiersSession& fichiers, std::string_view lot) {
    {
        std::function<void()> avant;
        {
            std::lock_guard verrou(crochet().mutex);
            // Copied under the lock and called outside it, so a hook may itself replace the hook
            // without deadlock. A replaced hook may therefore still be finishing its last call.
            avant = crochet().avant_ecriture;
        }
        if (avant) avant();
    }
    for (auto* fichier : {fichiers.journal.get(), fichiers.derniere.get()}) {
        if (!fichier) continue;
        fichier->write(lot.data(), static_cast<std::streamsize>(lot.size()));
        fichier->flush();
        // Without `clear`, the stream's error flags would make all later writes fail too.
        fichier->clear();  // a failed write is dropped; the next batch tries again
    }
    // An open stream has already received the batch in the loop, so going on would write it twice.
    // An empty path means there is no such file to write.
    if (fichiers.derniere || fichiers.chemin_derniere.empty()) return;
    // Not open (the session is closed, or the open failed): opened for this one batch.
    std::ofstream derniere(fichiers.chemin_derniere, std::ios::binary | std::ios::app);
    if (derniere) derniere.write(lot.data(), static_cast<std::streamsize>(lot.size()));
}

}  // namespace

std::unique_ptr<commun::journal::EcrivainDiffere> ecrivain_session(std::shared_ptr<FichiersSession> fichiers) {
    // The lambda shares ownership of the files, so they stay alive as long as the writer can still
    // deliver a batch.
    return std::make_unique<commun::journal::EcrivainDiffere>(
        [fichiers = std::move(fichiers)](std::string_view lot) { ecrire_lot(*fichiers, lot); });
}

void vider_journal(JournalSession& journal) {
    if (journal.ecrivain) journal.ecrivain->vider();
}

void definir_avant_ecriture_journal(std::function<void()> avant) {
    std::lock_guard verrou(crochet().mutex);
    crochet().avant_ecriture = std::move(avant);
}

void ecrire_ligne_journal(JournalSession& journal, std::string_view niveau, std::string_view message) {
    // A journal without a writer drops its lines silently, which lets callers log without testing
    // for one.
    if (!journal.ecrivain) return;
    // The time is taken when the line is queued, so it dates the event and not the later write to
    // disk.
    const auto horodatage = commun::temps::formater_utc(journal.horloge->maintenant_utc(), "%Y-%m-%d %H:%M:%S%.3f");
    journal.ecrivain->ajouter(fmt::format("[{}] [{}] {}\n", horodatage, niveau, message));
}

// `m1_h1` is inserted as given, without a label, so the caller must supply one; `journal_info`
// does this before delegating here.
void journal_pensee_step(JournalSession& journal, double prix, double distance_ancre, std::string_view tendance,
                         std::string_view m1_h1, std::string_view etat_30m, std::string_view pause,
                         std::string_view duo, std::int32_t positions, double pnl, double resultat_session,
                         double reference_session) {
    ecrire_ligne_journal(
        journal, "INFO",
        fmt::format("🧠 [PENSÉE STEP] Prix: {} (Δ ancr: {}) | Tendance: {} | {} | 30m: {} | Pause: {} | Duo: {} | "
                    "Pos: {} | PnL: {}$ | Session: {}$ / {}$",
                    fixe(prix, 2), fixe_signe(distance_ancre, 2), tendance, m1_h1, etat_30m, pause, duo, positions,
                    fixe_signe(pnl, 2), fixe_signe(resultat_session, 2), fixe(reference_session, 2)));
}

void journal_info(JournalSession& journal, double prix, double distance_ancre, std::string_view tendance,
                  std::string_view m1, std::string_view etat_30m, std::string_view pause, std::string_view duo,
                  std::int32_t positions, double pnl, double resultat_session, double reference_session) {
    // A caller that already composed "M1: … | H1: …" gets one M1 label, never "M1: M1: …".
    const std::string m1_h1 = m1.starts_with("M1: ") ? std::string(m1) : fmt::format("M1: {}", m1);
    journal_pensee_step(journal, prix, distance_ancre, tendance, m1_h1, etat_30m, pause, duo, positions, pnl,
                        resultat_session, reference_session);
}

void journal_pensee_scalper(JournalSession& journal, double prix, std::string_view tendance, double rsi,
                            std::string_view zone_rsi, std::string_view momentum, std::int32_t positions,
                            std::uint64_t positions_max, double pnl, double resultat_session,
                            double reference_session) {
    ecrire_ligne_journal(
        journal, "INFO",
        fmt::format("🧠 [PENSÉE SCALPER] Prix: {} | Tendance: {} | RSI: {} ({}) | Momentum: {} | Panier: {}/{} pos | "
                    "PnL: {}$ | Session: {}$ / {}$",
                    fixe(prix, 2), tendance, fixe(rsi, 1), zone_rsi, momentum, positions, positions_max,
                    fixe_signe(pnl, 2), fixe_signe(resultat_session, 2), fixe(reference_session, 2)));
}

void journal_solde_depart(JournalSession& journal, double solde) {
    // Written as a negation so that NaN is refused along with zero and negative amounts. A stored
    // 0.0 means that no balance was recorded yet: for readings of 0, 1000 and 1200, only 1000 is
    // kept and logged.
    if (!(solde > 0.0) || journal.solde_depart != 0.0) return;
    journal.solde_depart = solde;
    ecrire_ligne_journal(journal, "INFO", fmt::format("💰 Solde de départ détecté et validé : {} $", fixe(solde, 2)));
}

void journal_warn(JournalSession& journal, std::string_view message) {
    ecrire_ligne_journal(journal, "WARN", fmt::format("🛡️ [VETO SÉCURITÉ] {}", message));
}

void journal_ordre(JournalSession& journal, std::string_view action, std::string_view explication) {
    ecrire_ligne_journal(journal, "TRADE",
                         fmt::format("🎯 [ORDRE DÉCLENCHÉ] Action: {} | Explication: {}", action, explication));
}

void journal_capture(JournalSession& journal, std::string_view fichier, double pnl, std::string_view motif) {
    ecrire_ligne_journal(journal, "CAPTURE",
                         fmt::format("📸 [CAPTURE D'ÉCRAN LIÉE] Fichier: {} | PnL Clôturé: {}$ | Motif: {}", fichier,
                                     fixe_signe(pnl, 2), motif));
}

namespace {

struct CaptureRecente {
    fs::path chemin;
    commun::temps::InstantUtc modification;
};

// Compares letters in either case: ".PNG" passes, while ".jpeg" fails on its length of 5. The
// length test also makes the indexes below valid.
bool extension_png(const fs::path& chemin) {
    // path::extension() leaves a leading dot out ("x/.png" has none).
    const auto ext = ::commun::fichiers::texte_chemin(chemin.extension());
    if (ext.size() != 4) return false;
    return (ext[1] == 'p' || ext[1] == 'P') && (ext[2] == 'n' || ext[2] == 'N') && (ext[3] == 'g' || ext[3] == 'G');
}

// Pictures of `dossier` modified at most 29.9999999 s before `maintenant` and not after it.
std::vector<CaptureRecente> captures_recentes(const fs::path& dossier, commun::temps::InstantUtc maintenant) {
    using Centaines = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    std::vector<CaptureRecente> trouvees;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    // A missing or unreadable folder gives an empty list, which the caller treats like a folder
    // without recent pictures.
    if (ec) return trouvees;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code ec_entree;
        if (!it->is_regular_file(ec_entree) || ec_entree) continue;
        if (!extension_png(it->path())) continue;
        const auto temps_fichier = plateforme::date_modification(it->path(), ec_entree);
        if (ec_entree) continue;
        // File times may count from another epoch than the system clock, so they are converted
        // before being subtracted from `maintenant`.
        const auto modification =
            std::chrono::time_point_cast<commun::temps::InstantUtc::duration>(std::chrono::file_clock::to_sys(temps_fichier));
        // Counted in units of 100 ns: 29.9999999 s is 299,999,999 and passes, 30 s is 300,000,000
        // and does not. A picture dated one unit after `maintenant` gives -1 and is left out.
        const auto age = std::chrono::duration_cast<Centaines>(maintenant - modification).count();
        if (age < 0 || age > 299'999'999) continue;
        trouvees.push_back({it->path(), modification});
    }
    return trouvees;
}

}  // namespace

// Writes one line for a closed trade: a capture line when a recent picture is found, a plain trade
// line otherwise.
void journal_trade_cloture(JournalSession& journal, double pnl, std::string_view motif) {
    // Read once, so both folder searches measure age from the same instant.
    const auto maintenant = journal.horloge->maintenant_utc();
    auto trouvees = captures_recentes(journal.dossier_captures_session, maintenant);
    // The global folder is searched only when the session's has no recent picture, so a picture of
    // the session wins even over a newer global one.
    if (trouvees.empty()) trouvees = captures_recentes(bridge::dossier_captures(), maintenant);
    // Newest first; pictures with equal times keep their listing order.
    std::stable_sort(trouvees.begin(), trouvees.end(),
                     [](const CaptureRecente& a, const CaptureRecente& b) { return a.modification > b.modification; });
    if (!trouvees.empty()) {
        const auto nom = ::commun::fichiers::texte_chemin(trouvees.front().chemin.filename());
        // Only the newest picture is considered. If its name is not valid UTF-8 it stays out of
        // the journal, and the plain line below is written instead.
        if (commun::texte::utf8_valide(nom)) {
            journal_capture(journal, nom, pnl, motif);
            return;
        }
    }
    ecrire_ligne_journal(journal, "TRADE", fmt::format("Trade clôturé avec PnL: {}$ (Motif: {})", fixe_signe(pnl, 2), motif));
}

}  // namespace gestionnaire_logs
