/*
 * Opens and closes the journal folder of a trading session, and deletes a strategy's oldest
 * folders at both moments. Opening purges, picks a folder name that no listed session carries,
 * writes the header to both logs and only then starts the writer thread. Closing stops that writer
 * first, appends the summary, releases the files and renames the folder after the reason and the
 * result. File-system errors are collected in error codes, so a failed step is skipped or logged
 * while the session carries on. The suffix and paths chosen at opening stay in the
 * `JournalSession` record, from which closing builds the final name.
 */
#include "gestionnaire_logs/session.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bridge/bridge.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/temps/format_utc.hpp"
#include "commun/texte/texte.hpp"
#include "gestionnaire_logs/session_courante.hpp"
#include "plateforme/date_fichier.hpp"

namespace gestionnaire_logs {

namespace fs = std::filesystem;

namespace {

// The logger is looked up on the first call; the static keeps its handle alive, so the returned
// reference stays valid.
spdlog::logger& journal_moteur() {
    static const auto j = commun::journal::journal("kavor_trading::gestionnaire_logs");
    return *j;
}

const std::string regle(80, '=');

// Used for log text alone: the `Some(...)` wrapper never goes into a folder name.
std::string nom_debug_optionnel(const std::string& nom) { return "Some(" + commun::texte::forme_debug(nom) + ")"; }

// Reads the paths out of `j`, so they must be filled in before the call. The symbol is shown as
// the caller gave it, while the folder paths carry the cleaned form.
std::string bloc_entete(const JournalSession& j, std::string_view symbole_brut, std::string_view debut) {
    using commun::texte::forme_debug_chemin;
    std::string b;
    b += regle + "\n";
    b += "KAVOR TRADING ROBOT — JOURNAL OFFICIEL DE SESSION\n";
    b += regle + "\n";
    b += fmt::format("Stratégie        : {}\n", j.strategie);
    b += fmt::format("Symbole          : {}\n", symbole_brut);
    b += fmt::format("Démarrage (UTC)  : {}\n", debut);
    b += fmt::format("Solde Initial    : {} $\n", commun::texte::fixe(j.solde_depart, 2));
    b += fmt::format("Dossier Session  : {}\n", forme_debug_chemin(j.dossier_session));
    b += fmt::format("Dossier Captures : {}\n", forme_debug_chemin(j.dossier_captures_session));
    b += fmt::format("Journal Principal: {}\n", forme_debug_chemin(j.chemin_journal));
    b += regle + "\n";
    b += "\n";
    return b;
}

// The leading blank line sets the summary apart from the last journal line. The end time comes
// from the caller as ready text.
std::string bloc_resume(const JournalSession& j, double pnl, std::string_view raison, std::string_view fin) {
    std::string b;
    b += "\n";
    b += regle + "\n";
    b += fmt::format("RÉSUMÉ OFFICIEL DE FIN DE SESSION : {}\n", j.strategie);
    b += regle + "\n";
    b += fmt::format("Motif de Clôture       : {}\n", raison);
    b += fmt::format("PnL Réalisé Session    : {} $\n", commun::texte::fixe_signe(pnl, 2));
    b += fmt::format("Horodatage Fin (UTC)   : {}\n", fin);
    b += "Statut                 : SESSION ARCHIVÉE AVEC SUCCÈS\n";
    b += regle + "\n";
    return b;
}

// "<STRATEGY>_<symbol>_<start><suffix>": what the running and the closed folder names begin with.
std::string base_session(const JournalSession& j, std::string_view suffixe) {
    return fmt::format("{}_{}_{}{}", commun::texte::majuscules(j.strategie), j.symbole, j.horodatage, suffixe);
}

// The first attempt has no number: 1 gives "", 2 gives "_2".
std::string suffixe_numero(int numero) { return numero < 2 ? std::string() : fmt::format("_{}", numero); }

// A folder that cannot be opened gives an empty list, and an error midway ends the list with the
// names read so far.
std::vector<std::string> noms_entrees(const fs::path& dossier) {
    std::vector<std::string> noms;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        noms.push_back(::commun::fichiers::texte_chemin(it->path().filename()));
    }
    return noms;
}

// A base is taken when a session folder, running or closed, already carries it.
bool base_prise(const std::vector<std::string>& noms, const std::string& base) {
    // The marker right after the base keeps numbered sessions apart: "…_05_2_EN_COURS" does not
    // make the base "…_05" taken. A running name is compared whole, a closed one by its beginning,
    // since its tag and result vary.
    const std::string en_cours = base + "_EN_COURS";
    const std::string ferme = base + "_FIN_";
    return std::any_of(noms.begin(), noms.end(),
                       [&](const std::string& n) { return n == en_cours || n.starts_with(ferme); });
}

// The link itself is examined, not its target, so a dangling symbolic link still counts as an
// occupied name.
bool existe(const fs::path& chemin) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(chemin, ec));
}

// No writer runs on the files meanwhile (before it starts, or once it is gone).
void ecrire_bloc(std::ofstream* fichier, const std::string& bloc) {
    if (!fichier) return;
    fichier->write(bloc.data(), static_cast<std::streamsize>(bloc.size()));
    fichier->flush();
    // A failed write leaves error flags that would turn every later write on this stream into a
    // no-op; clearing them lets the next one try again.
    fichier->clear();
}

}  // namespace

// Works byte by byte, so "EUR/USD" becomes "EUR_USD" while the bytes of other accented or
// non-Latin characters pass through unchanged.
std::string nettoyer_symbole(std::string_view symbole) {
    constexpr std::string_view interdits = "/ <>:\"\\|?*";
    std::string sortie;
    sortie.reserve(symbole.size());
    for (std::size_t i = 0; i < symbole.size(); ++i) {
        const auto c = static_cast<unsigned char>(symbole[i]);
        if (c < 0x20 || c == 0x7F || interdits.find(static_cast<char>(c)) != std::string_view::npos) {
            sortie += '_';
        } else if (c == 0xC2 && i + 1 < symbole.size() && static_cast<unsigned char>(symbole[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(symbole[i + 1]) <= 0x9F) {
            sortie += '_';  // U+0080..U+009F, the C1 controls
            // The second byte of the pair is consumed too: one control character gives one "_".
            ++i;
        } else {
            sortie += static_cast<char>(c);
        }
    }
    // These two names mean the current and the parent folder in a path, so they cannot stay as
    // they are.
    if (sortie == ".") return "_";
    if (sortie == "..") return "__";
    return sortie;
}

std::string_view etiquette_fin(std::string_view raison) {
    // Order matters: the first word found anywhere in the upper-cased reason decides. A reason
    // holding both "OBJECTIF" and "STOP" gets "FIN_TARGET_ATTEINT"; one holding none of the words
    // falls through to "FIN_SESSION".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> regles{{
        {"OBJECTIF", "FIN_TARGET_ATTEINT"},
        {"TARGET", "FIN_TARGET_ATTEINT"},
        {"MANUEL", "FIN_ARRET_MANUEL"},
        {"STOP", "FIN_ARRET_MANUEL"},
        {"SECURITE", "FIN_STOP_SECURITE"},
        {"VETO", "FIN_STOP_SECURITE"},
        {"DRAWDOWN", "FIN_DRAWDOWN_MAX"},
    }};
    const auto haut = commun::texte::majuscules(raison);
    for (const auto& [mot, etiquette] : regles) {
        if (haut.find(mot) != std::string::npos) return etiquette;
    }
    return "FIN_SESSION";
}

void purger_anciennes_sessions(const fs::path& dossier_sessions, std::string_view strategie, std::size_t a_garder) {
    struct Candidat {
        fs::path chemin;
        std::string nom;
        fs::file_time_type modification;
    };
    std::error_code ec;
    fs::directory_iterator it(dossier_sessions, ec);
    if (ec) return;
    const auto prefixe = commun::texte::majuscules(strategie);
    std::vector<Candidat> candidats;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Kept apart from `ec`, which steers the iteration: one unreadable entry is passed over
        // without ending the scan.
        std::error_code ec_entree;
        if (!it->is_directory(ec_entree) || ec_entree) continue;
        auto unicode = ::commun::fichiers::texte_chemin_unicode(it->path().filename());
        // A name with no Unicode form is left alone, neither counted nor deleted.
        if (!unicode) continue;
        auto nom = std::move(*unicode);
        if (!commun::texte::majuscules(nom).starts_with(prefixe)) continue;
        const auto modification = plateforme::date_modification(it->path(), ec_entree);
        if (ec_entree) continue;
        candidats.push_back({it->path(), std::move(nom), modification});
    }
    // Newest first, so the folders to keep occupy the first `a_garder` places.
    std::stable_sort(candidats.begin(), candidats.end(),
                     [](const Candidat& a, const Candidat& b) { return a.modification > b.modification; });
    // With 32 candidates and 30 to keep, indexes 30 and 31 are removed; with 30 or fewer the loop
    // does not run.
    for (std::size_t i = a_garder; i < candidats.size(); ++i) {
        std::error_code ec_suppression;
        fs::remove_all(candidats[i].chemin, ec_suppression);
        journal_moteur().info("🧹 [SESSION PURGE] Ancienne session archivée/supprimée (> {} sessions) : {}", a_garder,
                              nom_debug_optionnel(candidats[i].nom));
    }
}

JournalSession ouvrir_session_journal(std::string_view strategie, std::string_view symbole, double solde_depart,
                                      const commun::temps::Horloge& horloge) {
    const auto dossier_logs = bridge::dossier_logs();
    const auto dossier_sessions = bridge::dossier_sessions();
    std::error_code ec;
    fs::create_directories(dossier_sessions, ec);

    // Done before the new folder exists, so that folder is not among the candidates.
    purger_anciennes_sessions(dossier_sessions, strategie, sessions_conservees);

    // A single clock reading serves both the folder name and the header, so the two cannot
    // disagree.
    const auto maintenant = horloge.maintenant_utc();
    JournalSession j;
    j.horloge = &horloge;
    j.strategie = std::string(strategie);
    j.symbole = nettoyer_symbole(symbole);
    j.horodatage = commun::temps::formater_utc(maintenant, "%Y-%m-%d_%Hh%M_%S");
    j.solde_depart = solde_depart;
    // Two sessions started in the same second would share their folder: the later one would fail
    // its closing rename and a third would reopen (and empty) the second's journal.
    const auto existants = noms_entrees(dossier_sessions);
    // If the plain base is taken, "_2" is tried, then "_3", and so on. The suffix is stored in `j`
    // because closing needs the same base again.
    for (int numero = 1; numero < 10000; ++numero) {
        j.suffixe = suffixe_numero(numero);
        if (!base_prise(existants, base_session(j, j.suffixe))) break;
    }
    j.dossier_session =
        dossier_sessions / ::commun::fichiers::chemin_utf8(base_session(j, j.suffixe) + "_EN_COURS");
    j.dossier_captures_session = j.dossier_session / "captures";
    j.chemin_journal = j.dossier_session / "journal_session.log";
    j.chemin_derniere_session = dossier_logs / "derniere_session.log";

    // Also creates the session folder above it, which must exist before the journal can be opened
    // inside.
    fs::create_directories(j.dossier_captures_session, ec);
    definir_dossier_session(j.dossier_captures_session);

    auto fichiers = std::make_shared<FichiersSession>();
    fichiers->chemin_derniere = j.chemin_derniere_session;
    auto fichier = std::make_unique<std::ofstream>(j.chemin_journal, std::ios::binary | std::ios::trunc);
    // A stream that failed to open is not kept; the null pointer then makes `ecrire_bloc` skip the
    // file.
    if (*fichier) fichiers->journal = std::move(fichier);

    const auto entete = bloc_entete(j, symbole, commun::temps::formater_utc(maintenant, "%Y-%m-%d %H:%M:%S"));
    // Written directly because no writer thread exists yet, which also puts the header ahead of
    // every line.
    ecrire_bloc(fichiers->journal.get(), entete);
    {
        // Truncation drops the previous session's text, so this copy starts again with the new
        // header.
        auto derniere = std::make_unique<std::ofstream>(j.chemin_derniere_session, std::ios::binary | std::ios::trunc);
        if (*derniere) {
            ecrire_bloc(derniere.get(), entete);
            fichiers->derniere = std::move(derniere);
        }
    }
    // The record and the writer share ownership of the files: closing can still reach them after
    // the writer is destroyed.
    j.fichiers = fichiers;
    j.ecrivain = ecrivain_session(std::move(fichiers));

    journal_moteur().info("📝 [SESSION LOGGER] Nouvelle session ouverte dans le dossier : {}",
                          commun::texte::forme_debug_chemin(j.dossier_session));
    return j;
}

void fermer_session_journal(JournalSession& j, double pnl, std::string_view raison) {
    const auto fin = commun::temps::formater_utc(j.horloge->maintenant_utc(), "%Y-%m-%d %H:%M:%S");
    const auto resume = bloc_resume(j, pnl, raison, fin);
    // Every line handed over reaches the files before the summary.
    j.ecrivain.reset();
    if (j.fichiers) {
        ecrire_bloc(j.fichiers->journal.get(), resume);
        ecrire_bloc(j.fichiers->derniere.get(), resume);
        // Both streams are closed before the rename, since Windows refuses to rename a folder that
        // contains an open file.
        j.fichiers->journal.reset();
        j.fichiers->derniere.reset();
        // Later lines reach only derniere_session.log.
        j.ecrivain = ecrivain_session(j.fichiers);
    }
    // Emptied before the rename, so the slot no longer hands out a path that is about to change.
    effacer_dossier_session();

    // `fixe` supplies the minus sign itself, so only the plus is added: 12.5 gives "+12.50$" and
    // -3 gives "-3.00$".
    const auto resultat = (pnl >= 0.0 ? "+" : "") + commun::texte::fixe(pnl, 2) + "$";
    const auto dossier_sessions = bridge::dossier_sessions();
    const auto nom_ferme_pour = [&](std::string_view suffixe) {
        return fmt::format("{}_{}_{}", base_session(j, suffixe), etiquette_fin(raison), resultat);
    };
    // The suffix from opening is tried first; if that name exists, numbering restarts at "_2" and
    // climbs until a free name is found.
    std::string nom_ferme = nom_ferme_pour(j.suffixe);
    // A rename never lands on another session's folder (another process may have taken the name).
    for (int numero = 2; existe(dossier_sessions / ::commun::fichiers::chemin_utf8(nom_ferme)) && numero < 10000;
         ++numero) {
        nom_ferme = nom_ferme_pour(suffixe_numero(numero));
    }
    const auto nouveau = dossier_sessions / ::commun::fichiers::chemin_utf8(nom_ferme);
    std::error_code ec;
    fs::rename(j.dossier_session, nouveau, ec);
    if (ec) {
        journal_moteur().info("⚠️ [SESSION LOGGER] Dossier conservé avec nom d'origine ({}) : {}",
                              ::commun::fichiers::texte_chemin(j.dossier_session), ec.message());
    } else {
        // The stored paths follow the folder only after a successful rename; on failure they still
        // point to the original, existing location.
        j.dossier_session = nouveau;
        j.chemin_journal = nouveau / "journal_session.log";
        j.dossier_captures_session = nouveau / "captures";
        journal_moteur().info("🏁 [SESSION LOGGER] Dossier de session archivé et renommé : {}",
                              nom_debug_optionnel(nom_ferme));
    }
    // Runs after the rename, so the folder just closed is counted under its final name.
    purger_anciennes_sessions(dossier_sessions, j.strategie, sessions_conservees);
}

}  // namespace gestionnaire_logs
