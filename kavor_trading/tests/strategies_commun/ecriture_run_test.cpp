// Run-guarded command writing: no order of an ended run reaches the EA, and a CLOSE_ALL in the slot is
// never replaced by anything but a CLOSE_ALL before the EA has taken it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/commun/ecriture_run.hpp"
#include "strategies/commun/lecture_ea.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using strategies::commun::IssueEcriture;

const bridge::NomsFichierCommande noms{"kavorscalpercommand.json", "kavorscalpercommand.tmp"};

// A run is current when the engine is running and the state's generation equals the run's own. In
// the last row the state has gone from 3 to 4, so the old run stays ended although the engine runs
// again.
struct EtatRun {
    bool demarre;
    std::uint64_t generation_etat;
    std::uint64_t generation_run;
    bool ecrit;
};

class EcritureRun : public testing::TestWithParam<EtatRun> {};

TEST_P(EcritureRun, WritesOnlyWhileTheRunIsCurrent) {
    const auto cas = GetParam();
    banc_essai::DossierTemporaire temp;
    etat_moteur::EngineState etat;
    etat.engine_running = cas.demarre;
    etat.generation = cas.generation_etat;
    const etat_moteur::Execution execution{etat_moteur::partager_etat(etat), cas.generation_run};
    int construits = 0;
    // The text comes from a callback, so construits can show that an ended run does not even build
    // its command.
    const auto issue = strategies::commun::ecrire_commande_du_run(execution, temp.racine(), noms, [&] {
        ++construits;
        return std::string(R"({"action":"BUY"})");
    });
    // Giving up is a normal outcome, carried as a value; the error side is for failures.
    ASSERT_TRUE(issue) << issue.error();
    EXPECT_EQ(*issue, cas.ecrit ? IssueEcriture::ecrite : IssueEcriture::abandonnee);
    EXPECT_EQ(fs::exists(temp.racine() / noms.json), cas.ecrit);
    EXPECT_EQ(construits, cas.ecrit ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cas, EcritureRun,
                         testing::Values(EtatRun{true, 3, 3, true},     // the current run
                                         EtatRun{false, 3, 3, false},   // after STOP
                                         EtatRun{true, 4, 3, false}));  // after STOP then START

// The slot as another writer (STOP, a manual order, an earlier process) left it, and what a run writes.
struct CasSlot {
    const char* nom;
    std::optional<std::string> dans_le_slot;
    std::string commande;
    IssueEcriture issue;
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const CasSlot& cas, std::ostream* flux) { *flux << cas.nom; }

class SlotCommande : public testing::TestWithParam<CasSlot> {};

TEST_P(SlotCommande, OnlyACloseAllReplacesACloseAllTheEaHasNotTaken) {
    const auto cas = GetParam();
    banc_essai::DossierTemporaire temp;
    etat_moteur::EngineState etat;
    etat.engine_running = true;
    // The state keeps its default generation, which matches the run's 0, so the slot alone decides
    // the outcome.
    const etat_moteur::Execution execution{etat_moteur::partager_etat(etat), 0};
    const auto fichier = temp.racine() / noms.json;
    if (cas.dans_le_slot) std::ofstream(fichier, std::ios::binary) << *cas.dans_le_slot;
    const auto issue =
        strategies::commun::ecrire_commande_du_run(execution, temp.racine(), noms, [&] { return cas.commande; });
    ASSERT_TRUE(issue) << issue.error();
    EXPECT_EQ(*issue, cas.issue);
    // Either the new command is there in full or the old bytes are untouched. The rows where
    // nothing is written have a filled slot, so dans_le_slot can be dereferenced.
    EXPECT_EQ(banc_essai::lire_fichier(fichier), cas.issue == IssueEcriture::ecrite ? cas.commande : *cas.dans_le_slot);
    // The exempt writer of a stopping strategy keeps the same rule.
    const auto exempte = strategies::commun::ecrire_commande_exempte(temp.racine(), noms, cas.commande);
    // This second write meets the slot as the first left it. A refusal shows here as an error, not
    // as slot_occupe.
    EXPECT_EQ(exempte.has_value(), cas.issue == IssueEcriture::ecrite);
}

const std::string close_all = R"({"action":"CLOSE_ALL","lot":0.0,"req_id":1,"timestamp":1,"volume":0.0})";

// The slot is judged by its action, not its exact text: extra spaces and another key order still
// make it a CLOSE_ALL. Text cut short in the middle of the action does not protect the slot, and
// neither does a BUY.
INSTANTIATE_TEST_SUITE_P(
    Cas, SlotCommande,
    testing::Values(CasSlot{"slot_libre", std::nullopt, R"({"action":"BUY"})", IssueEcriture::ecrite},
                    CasSlot{"close_all_garde", close_all, R"({"action":"EXPORT_HISTORY"})", IssueEcriture::slot_occupe},
                    CasSlot{"close_all_remplace_close_all", close_all, R"({"action":"CLOSE_ALL","n":2})",
                            IssueEcriture::ecrite},
                    CasSlot{"achat_non_pris_remplace", R"({"action":"BUY"})", R"({"action":"SELL"})",
                            IssueEcriture::ecrite},
                    CasSlot{"close_all_espace", R"( { "volume" : 0.0 , "action" : "CLOSE_ALL" } )",
                            R"({"action":"BUY"})", IssueEcriture::slot_occupe},
                    CasSlot{"texte_illisible", "{\"action\":\"CLO", R"({"action":"BUY"})", IssueEcriture::ecrite}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// A writer behind a CLOSE_ALL the EA has not taken: it waits (on the run's clock), warns after 2 s and
// then every 10 s, and writes once the EA has taken it; the wait ends with its run.
struct BancSlot {
    // Members are built in this order and destroyed in reverse: minuterie needs horloge, and the
    // folder outlives the pool, whose thread may still be writing there.
    banc_essai::DossierTemporaire temp;
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie{horloge};
    boost::asio::thread_pool pool{1};
    etat_moteur::EtatPartage etat = [] {
        etat_moteur::EngineState e;
        e.engine_running = true;
        return etat_moteur::partager_etat(e);
    }();
    commun::journal::CaptureJournal capture;

    // Hands out plain pointers into the bench, which must outlive the writer using them.
    strategies::commun::ServicesStrategie services() {
        strategies::commun::ServicesStrategie s;
        s.pool = &pool;
        s.horloge = &horloge;
        s.minuterie = &minuterie;
        return s;
    }
    // The writer runs on a thread of its own so that the test can drive the clock meanwhile; with
    // a deferred launch nothing would start before get(). The attempt captures copies because it
    // is moved into the wait. The future's destructor waits for the thread, so a future declared
    // after the bench is finished before the bench goes.
    std::future<std::expected<IssueEcriture, std::string>> ecrire(std::string texte) {
        const etat_moteur::Execution execution{etat, 0};
        const fs::path dossier = temp.racine();
        return std::async(std::launch::async, [this, execution, dossier, texte] {
            return banc_essai::executer_coroutine(
                [&](auto) {
                    strategies::commun::TentativeEcriture tentative = [execution, dossier, texte] {
                        return strategies::commun::ecrire_commande_du_run(execution, dossier, noms,
                                                                          [texte] { return texte; });
                    };
                    return strategies::commun::ecrire_quand_le_slot_est_libre(services(), "EXPORT_HISTORY", dossier,
                                                                              std::move(tentative));
                },
                60s);
        });
    }
    std::size_t avertissements() const {
        std::size_t n = 0;
        for (const auto& l : capture.lignes()) n += l.find("EXPORT_HISTORY en attente depuis") != std::string::npos;
        return n;
    }
    // Moves the clock by steps of the writer's pause, each once the writer sleeps again.
    void avancer(std::chrono::milliseconds duree) {
        // One step for one look: a single jump would wake the writer once and hide when a warning
        // came. 1900 ms makes 38 steps of 50 ms.
        for (auto fait = 0ms; fait < duree; fait += 50ms) {
            // A failed ASSERT returns from avancer, not from the test that called it.
            ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
            minuterie.avancer(50ms);
        }
    }
};

// The command noted waits while its file is there; once the EA has taken it, a command written after it
// is another one's and does not make it wait again.
TEST(EcritureRun, ACommandNotedWaitsUntilTheEaTakesItAndNoLonger) {
    banc_essai::DossierTemporaire temp;
    const fs::path slot = temp.racine() / noms.json;
    strategies::commun::CommandeNonPrise commande(slot);
    std::ofstream(slot) << R"({"action":"BUY"})";
    EXPECT_FALSE(commande.en_attente());  // nothing noted: a command of someone else's
    commande.noter_ecrite();
    EXPECT_TRUE(commande.en_attente());
    // Asked twice because looking at the slot must not use up the note.
    EXPECT_TRUE(commande.en_attente());
    fs::remove(slot);
    // This call finds the slot empty, which ends the wait for good: the SELL written next is not
    // taken for the noted command.
    EXPECT_FALSE(commande.en_attente());
    std::ofstream(slot) << R"({"action":"SELL"})";
    EXPECT_FALSE(commande.en_attente());
    fs::create_directory(temp.racine() / "dossier");
    strategies::commun::CommandeNonPrise dossier(temp.racine() / "dossier");
    dossier.noter_ecrite();
    EXPECT_FALSE(dossier.en_attente());  // a folder is no command
}

TEST(EcritureRun, AWriterWaitsForTheCloseAllToBeTakenAndWarnsWhileItWaits) {
    BancSlot banc;
    const auto fichier = banc.temp.racine() / noms.json;
    std::ofstream(fichier, std::ios::binary) << close_all;
    auto ecriture = banc.ecrire(R"({"action":"EXPORT_HISTORY"})");
    // Steps add up from the start of the wait: no warning at 1.9 s, the first by 2.1 s, still one
    // at 11.9 s, the second by 12.2 s.
    banc.avancer(1900ms);
    EXPECT_EQ(banc.avertissements(), 0u);
    banc.avancer(200ms);
    EXPECT_EQ(banc.avertissements(), 1u);
    banc.avancer(9800ms);
    EXPECT_EQ(banc.avertissements(), 1u);
    banc.avancer(300ms);
    EXPECT_EQ(banc.avertissements(), 2u);
    EXPECT_TRUE(banc.capture.contient("un CLOSE_ALL n'a pas encore été pris par l'EA"));
    EXPECT_EQ(banc_essai::lire_fichier(fichier), close_all);
    // The file goes while the writer sleeps, so its next look, one pause later, finds the slot
    // free.
    ASSERT_TRUE(banc.minuterie.attendre_dormeurs(1, 10s));
    fs::remove(fichier);  // the EA takes it
    banc.minuterie.avancer(50ms);
    ASSERT_EQ(ecriture.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ecriture.get().value(), IssueEcriture::ecrite);
    EXPECT_EQ(banc_essai::lire_fichier(fichier), R"({"action":"EXPORT_HISTORY"})");
}

TEST(EcritureRun, TheWaitEndsWithTheRunAndNothingIsWritten) {
    BancSlot banc;
    const auto fichier = banc.temp.racine() / noms.json;
    std::ofstream(fichier, std::ios::binary) << close_all;
    auto ecriture = banc.ecrire(R"({"action":"BUY"})");
    banc.avancer(500ms);
    ASSERT_TRUE(banc.minuterie.attendre_dormeurs(1, 10s));  // back asleep after its last look
    // STOP is played by taking write access, clearing engine_running and letting go at the end of
    // the block, before the clock wakes the writer for its next look.
    banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
        auto acces = co_await banc.etat->ecrire();
        acces->engine_running = false;  // STOP
    });
    banc.avancer(50ms);
    ASSERT_EQ(ecriture.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ecriture.get().value(), IssueEcriture::abandonnee);
    // The slot was still held when the wait ended, so it is the state of the run that ended it.
    EXPECT_EQ(banc_essai::lire_fichier(fichier), close_all);
}

// STOP holds the run's state when the attempt comes: the runtime thread does not wait for it, the pool
// does, and then finds the run over.
TEST(EcritureRun, AnAttemptWhileStopHoldsTheStateWaitsOnThePoolAndWritesNothing) {
    BancSlot banc;
    const auto fichier = banc.temp.racine() / noms.json;
    std::promise<void> tenu, relache;
    // tenu tells the test that write access is held, relache tells STOP to let go. Blocking inside
    // the coroutine keeps acces alive meanwhile, so the attempt cannot read the state before
    // engine_running is false and access is released.
    auto stop = std::async(std::launch::async, [&] {
        banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
            auto acces = co_await banc.etat->ecrire();
            acces->engine_running = false;
            tenu.set_value();
            relache.get_future().wait();
        });
    });
    tenu.get_future().wait();
    auto ecriture = banc.ecrire(R"({"action":"BUY"})");
    // Still no result after 100 ms: the attempt waits for the state. The slot is empty, so the end
    // of the run is what stops the write.
    EXPECT_EQ(ecriture.wait_for(100ms), std::future_status::timeout);
    relache.set_value();
    ASSERT_EQ(ecriture.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ecriture.get().value(), IssueEcriture::abandonnee);
    EXPECT_FALSE(fs::exists(fichier));
    // Waits for STOP's thread and rethrows what it may have thrown.
    stop.get();
}

struct CasTexte {
    const char* nom;
    std::string octets;
    // Empty when the bytes must be refused.
    std::optional<std::string> texte;
};

void PrintTo(const CasTexte& cas, std::ostream* flux) { *flux << cas.nom; }

class LectureEa : public testing::TestWithParam<CasTexte> {};

TEST_P(LectureEa, StrictDecodingOfEaFiles) {
    banc_essai::DossierTemporaire temp;
    const auto chemin = temp.racine() / "Kavor_scalper_status.json";
    std::ofstream(chemin, std::ios::binary) << GetParam().octets;
    const auto texte = strategies::commun::lire_texte_ea(chemin);
    ASSERT_EQ(texte.has_value(), GetParam().texte.has_value());
    if (texte) {
        EXPECT_EQ(*texte, *GetParam().texte);
    }
}

const std::string bom16("\xFF\xFE", 2);
// Built by count: "\0" taken as a C string would give an empty std::string.
const std::string nul(1, '\0');

// Trailing blanks go when a NUL is among them: utf16_terminaison_nulle loses NUL and newline
// together, whereas "{} \n" has no NUL and stays whole. A NUL followed by "}" is content. In the
// odd-length row, five bytes follow the mark: two characters and a last byte that is dropped.
// Refused are the big-endian mark, whose bytes FE and FF cannot occur in UTF-8, and a lone 0x80, a
// continuation byte without its lead.
INSTANTIATE_TEST_SUITE_P(
    Cas, LectureEa,
    testing::Values(CasTexte{"utf8", R"({"bid":1.5})", R"({"bid":1.5})"},
                    CasTexte{"utf16_octet_impair_ignore", bom16 + "{" + nul + "}" + nul + "x", "{}"},
                    CasTexte{"utf8_terminaison_nulle", "{}" + nul + nul + nul, "{}"},
                    CasTexte{"utf16_terminaison_nulle", bom16 + "{" + nul + "}" + nul + nul + nul + "\n" + nul, "{}"},
                    CasTexte{"blanc_final_sans_nul_garde", "{} \n", "{} \n"},
                    CasTexte{"nul_interieur_garde", "{" + nul + "}", "{" + nul + "}"},
                    CasTexte{"marque_utf8_gardee", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
                    CasTexte{"utf16_grand_boutien", "\xFE\xFF" + nul + "{", std::nullopt},
                    CasTexte{"utf8_invalide", "{\"a\":\"\x80\"}", std::nullopt}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// Absence is reported through the return value, not by an exception, so a caller can test it like
// undecodable bytes.
TEST(LectureEa, AMissingFileIsAnError) {
    banc_essai::DossierTemporaire temp;
    EXPECT_FALSE(strategies::commun::lire_texte_ea(temp.racine() / "absent.json"));
}

}  // namespace
