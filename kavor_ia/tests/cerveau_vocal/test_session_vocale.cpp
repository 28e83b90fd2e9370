// The live voice session against the fake live service on loopback TLS, with the test audio device.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/faux_service_vocal/faux_service_vocal.hpp"
#include "cerveau_vocal/client_websocket.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "cerveau_vocal/pilote_pc.hpp"
#include "cerveau_vocal/session_vocale.hpp"
#include "commun/crypto/base64.hpp"
#include "commun/execution/execution.hpp"
#include "console/console.hpp"
#include "plateforme/doubles/injection_touches_fictive.hpp"
#include "plateforme/doubles/lanceur_fictif.hpp"
#include "plateforme/doubles/sortie_audio_fictive.hpp"

namespace {

using namespace std::chrono_literals;
using banc_essai::ActionService;
using banc_essai::FauxServiceVocal;
using banc_essai::PoigneeRecue;
using banc_essai::ScenarioConnexion;
using banc_essai::TrameRecue;
namespace msg = banc_essai::message_service;
namespace ev = cerveau_vocal::evenement;
using cerveau_vocal::EvenementVocal;
using cerveau_vocal::SessionVocaleLive;

// Flattens an event to one string, so that tests can wait for an event by equality and compare
// whole sequences. std::to_string gives six decimals, so a level of 0.5 reads "Niveau:0.500000".
std::string decrire(const EvenementVocal& e) {
    struct Visiteur {
        std::string operator()(const ev::TexteIntermediaire& t) const { return "Texte:" + t.texte; }
        std::string operator()(const ev::Interrompu&) const { return "Interrompu"; }
        std::string operator()(const ev::TourTermine&) const { return "TourTermine"; }
        std::string operator()(const ev::SessionFermee& f) const { return "SessionFermee:" + f.raison; }
        std::string operator()(const ev::Statut& s) const { return "Statut:" + s.texte; }
        std::string operator()(const ev::NiveauAudioKavor& n) const { return "Niveau:" + std::to_string(n.niveau); }
    };
    return std::visit(Visiteur{}, e);
}

// 240 samples at 24 kHz of a constant half-scale signal.
std::string audio_demi_echelle() {
    commun::crypto::Octets octets;
    for (int i = 0; i < 240; ++i) {
        // Low byte first: 0x00 then 0x40 is 0x4000, or 16384, which is 0.5 of the 32768 full
        // scale. The 240 samples make 480 bytes, hence 640 base64 characters, the size that the
        // audio log line shows.
        octets.push_back(0x00);
        octets.push_back(0x40);  // 16384 little-endian
    }
    return commun::crypto::encoder_base64(octets);
}

// Compared byte for byte by est_texte, so the order of the keys and the absence of spaces count.
const char* const greeting = R"({"clientContent":{"turns":[{"role":"user","parts":[{"text":"Salut Kavor !"}]}],"turnComplete":true}})";

// The exact frame expected for one microphone chunk. donnees is pasted in without JSON escaping,
// so it must hold nothing that needs any, which is true of base64.
std::string trame_micro(const std::string& donnees) {
    return R"({"realtimeInput":{"mediaChunks":[{"mimeType":"audio/pcm;rate=16000","data":")" + donnees + R"("}]}})";
}

// What the handle's two sending methods return once the session task has ended and its command
// channel is closed. A channel that is merely full gives another text, see sature().
std::expected<void, std::string> ferme_audio() { return std::unexpected(std::string("Erreur canal audio sortant: channel closed")); }
std::expected<void, std::string> ferme_fin_tour() { return std::unexpected(std::string("Erreur canal fin tour: channel closed")); }

// Connections count from 0, so after a reconnection a test can tell the second greeting
// (connection 1) from the first (connection 0).
bool est_texte(const TrameRecue& t, std::size_t connexion, const std::string& contenu) {
    return t.connexion == connexion && t.genre == TrameRecue::Genre::texte && t.contenu == contenu;
}

// For frames whose tail is not fixed, such as the setup, which carries the memory text and the
// tool declarations.
bool commence_par(const TrameRecue& t, std::size_t connexion, std::string_view debut) {
    return t.connexion == connexion && t.genre == TrameRecue::Genre::texte && t.contenu.starts_with(debut);
}

// Keeps every line, and lets the test wait for one.
class ConsoleTest final : public console::Console {
public:
    void sortie(std::string_view ligne) override { noter(console::Flux::sortie, ligne); }
    void erreur(std::string_view ligne) override { noter(console::Flux::erreur, ligne); }

    // Returns a copy made under the lock, so the caller can go through it while the session's
    // threads keep writing lines.
    std::vector<console::LigneConsole> lignes() const {
        std::lock_guard garde(verrou_);
        return lignes_;
    }
    // Goes through lignes(), which takes the lock itself: verrou_ must not be held here, as
    // std::mutex cannot be locked twice by one thread.
    std::vector<std::string> lignes_de(console::Flux flux) const {
        std::vector<std::string> r;
        for (const auto& l : lignes()) {
            if (l.flux == flux) r.push_back(l.texte);
        }
        return r;
    }
    // The search covers all the lines since the start, not just new ones: a line already written
    // returns at once, so this cannot wait for a second copy of the same line. Returns false when
    // the delay runs out.
    bool attendre_ligne(std::string_view debut, std::chrono::milliseconds delai = 10s) const {
        std::unique_lock verrou(verrou_);
        return change_.wait_for(verrou, delai, [&] {
            return std::any_of(lignes_.begin(), lignes_.end(), [&](const auto& l) { return l.texte.starts_with(debut); });
        });
    }

private:
    // The text is copied because a string_view may not outlive the call. Waiters are notified
    // after the lock is dropped, so that a woken one can take it straight away.
    void noter(console::Flux flux, std::string_view ligne) {
        {
            std::lock_guard garde(verrou_);
            lignes_.push_back({flux, std::string(ligne)});
        }
        change_.notify_all();
    }

    mutable std::mutex verrou_;
    mutable std::condition_variable change_;
    std::vector<console::LigneConsole> lignes_;
};

// Runs a session against the fake service and the test doubles. A test first picks the timer and
// scripts the connections, then calls ouvrir or ouvrir_pret, plays service actions with
// faux->jouer, and waits on events, console lines or received frames. These waits are what orders
// the test's thread against the session's tasks, so a plain check belongs after a wait that proves
// its subject is over.
class SessionVocale : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs; it therefore has to cope
    // with a session that was never opened.
    void SetUp() override {
        auto service = FauxServiceVocal::demarrer();
        ASSERT_TRUE(service) << service.error();
        faux = std::move(*service);
        auto rt = commun::execution::Runtime::creer(2, 2);
        ASSERT_TRUE(rt) << rt.error();
        runtime = std::move(*rt);
        // Shared with the session, so a test can fill the memory before opening, or read back what
        // a tool call stored.
        coffre = std::make_shared<cerveau_vocal::CoffreMemoire>(dossier.racine() / "memoire.vault",
                                                                 "MATERIEL_DE_CLE_POUR_LES_TESTS_0000000000", "HWID-TEST",
                                                                 console);
        pilote = std::make_unique<cerveau_vocal::PilotePc>(lanceur, touches, console);
        // The sending half waits in the fixture until ouvrir moves it into the session, so a test
        // can open one session at most. When the session lets go of it, the receiving half reports
        // the closure that jusqua_fermeture looks for.
        auto [tx, rx] = commun::execution::creer_canal<EvenementVocal>(runtime->executeur(),
                                                                       cerveau_vocal::capacite_canal_evenements);
        vers_evenements = std::move(tx);
        evenements = std::move(rx);
    }

    void TearDown() override {
        // Letting go of the handle comes first because it is what makes the task end; with the
        // handle still held, the wait for the closure below could run out.
        session.reset();
        // The session's tasks end before the runtime goes.
        if (ouverte_ && !canal_ferme) {
            // Besides proving that the task stopped, this reads the remaining events into vus, so
            // that the key check below covers them too.
            EXPECT_TRUE(jusqua_fermeture());
        }
        // The endpoint's target holds the key: it never shows in a line or an event.
        for (const auto& ligne : console.lignes()) {
            for (const auto& cle : cles_utilisees) EXPECT_EQ(ligne.texte.find(cle), std::string::npos) << ligne.texte;
            EXPECT_EQ(ligne.texte.find("?key="), std::string::npos) << ligne.texte;
        }
        for (const auto& e : vus) {
            for (const auto& cle : cles_utilisees) EXPECT_EQ(e.find(cle), std::string::npos) << e;
        }
    }

    // Builds a new context at each call, so a test can change a field and pass the result to
    // ouvrir. The raw pointers lead to objects that the fixture owns and that must outlive the
    // session.
    cerveau_vocal::ContexteSessionVocale contexte() {
        cerveau_vocal::ContexteSessionVocale c;
        c.executeur = runtime->executeur();
        c.pool = &runtime->pool();
        // The fake service's own certificate authority goes with its host name: clearing the one
        // or changing the other makes the TLS negotiation fail, which the EchecConnexion cases
        // use.
        c.reglages.point_acces = {.hote = faux->hote(), .port = faux->port(), .autorites_pem = faux->autorite_pem()};
        c.coffre = coffre;
        c.pilote = pilote.get();
        c.audio = &audio;
        c.console = &console;
        c.minuterie = minuterie;
        return c;
    }

    void ouvrir(std::vector<std::string> cles, bool permission = true,
                std::optional<cerveau_vocal::ContexteSessionVocale> c = std::nullopt) {
        // Copied before the move below empties cles; TearDown searches the console lines and the
        // events for these keys.
        cles_utilisees.insert(cles_utilisees.end(), cles.begin(), cles.end());
        auto ouverte = cerveau_vocal::ouvrir_session_vocale(cerveau_vocal::nouveau_gestionnaire_cles(std::move(cles)),
                                                           std::move(vers_evenements), permission,
                                                           c ? *c : contexte());
        ASSERT_TRUE(ouverte) << ouverte.error();
        // Set only on success. Had nothing been opened, the fixture might still hold the sending
        // half, and TearDown would wait for a closure that never comes.
        ouverte_ = true;
        session.emplace(std::move(*ouverte));
    }

    // The next event, or nothing when none comes in time or the channel has closed.
    std::optional<EvenementVocal> prochain(std::chrono::milliseconds delai = 10s) {
        // Races the next event against a delay on the system timer, even when the session runs on
        // the manual one. The wait is thus in real time and cannot hang on a clock that nobody
        // advances.
        auto recu = runtime->bloquer_sur(evenements.recevoir_ou(commun::execution::minuterie_systeme().attendre(delai)));
        // A closed channel and an expired delay both return nothing to the caller; this flag is
        // what tells them apart.
        if (recu.ferme) canal_ferme = true;
        // Records what is read whoever asked for it, including the events that attendre passes
        // over.
        if (recu.message) vus.push_back(decrire(*recu.message));
        // The move is needed: a member of a local object is not moved implicitly on return, so the
        // event would be copied.
        return std::move(recu.message);
    }

    // Reads events up to the first one described as `attendu` (levels are read past); false when the
    // channel closes or nothing more comes first.
    bool attendre(const std::string& attendu) {
        // An event passed over is gone from the channel, though vus keeps it, so waits must follow
        // the order in which events are sent. The 10 s limit applies to each event, not to the
        // whole wait.
        while (auto e = prochain()) {
            if (decrire(*e) == attendu) return true;
        }
        return false;
    }

    // Every event up to the end of the channel; false when it does not close in time.
    bool jusqua_fermeture() {
        while (!canal_ferme) {
            // prochain() has to run first, since it may be the call that sets canal_ferme. Nothing
            // received while the flag is still false means that the delay ran out.
            if (!prochain() && !canal_ferme) return false;
        }
        return true;
    }

    // The events seen, levels left out.
    std::vector<std::string> vus_sans_niveaux() const {
        // Level events can fall anywhere between the others, so exact sequences are compared
        // without them.
        std::vector<std::string> r;
        for (const auto& e : vus) {
            if (!e.starts_with("Niveau:")) r.push_back(e);
        }
        return r;
    }

    // Goes through the session handle, so it must not be called after session.reset(). The same
    // holds for fin_tour.
    std::expected<void, std::string> envoyer_micro(std::string donnees) {
        return session->envoyer_audio_micro(std::move(donnees));
    }
    std::expected<void, std::string> fin_tour() { return session->signaler_fin_tour(); }

    long compter(console::Flux flux, const std::string& texte) const {
        const auto lignes = console.lignes_de(flux);
        return std::count(lignes.begin(), lignes.end(), texte);
    }

    // Compares whole lines, on either stream, and does not wait. It belongs after an event or a
    // frame known to come later than the line.
    bool ligne_presente(const std::string& texte) const {
        const auto lignes = console.lignes();
        return std::any_of(lignes.begin(), lignes.end(), [&](const auto& l) { return l.texte == texte; });
    }

    // Refused handshakes are in the list as well, so it shows the order in which keys were tried.
    std::vector<std::string> cles_des_poignees() const {
        std::vector<std::string> r;
        for (const auto& p : faux->poignees()) r.push_back(p.cle);
        return r;
    }

    // Counts what the fake has received up to now, without waiting. An expected count of 0 means
    // something only once a later frame is known to have arrived.
    std::size_t nombre(const std::function<bool(const TrameRecue&)>& critere) const {
        const auto trames = faux->trames();
        return static_cast<std::size_t>(std::count_if(trames.begin(), trames.end(), critere));
    }

    // Opens a session whose first connection is acknowledged and greeted.
    void ouvrir_pret(std::vector<std::string> cles = {"CLE-SECRETE-A"}, bool permission = true) {
        ouvrir(std::move(cles), permission);
        ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
        // The greeting is awaited as well as the event, so that the service has received the whole
        // opening exchange before the test plays its first action.
        ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return est_texte(t, 0, greeting); }));
    }

    std::vector<float> rendre(std::size_t echantillons) {
        // Starts at -1 so that a sample left unwritten by the engine cannot pass for silence,
        // which must come out as 0.
        std::vector<float> tampon(echantillons, -1.0f);
        EXPECT_TRUE(audio.rendre(std::span<float>(tampon)));
        return tampon;
    }

    // Members are destroyed in reverse order: the session and the channel ends go first, then the
    // runtime, then the fake service, and last the doubles, the vault and the timers that they
    // borrow. A new member used by the session's tasks belongs above runtime.
    banc_essai::DossierTemporaire dossier;
    ConsoleTest console;
    // One channel at 24 kHz, the rate of the test audio, so samples come out one for one and a
    // sample of 16384 can be compared with 0.5f.
    plateforme::SystemeAudioFictif audio{plateforme::SystemeAudioFictif::Reglages{
        .configuration = plateforme::ConfigurationSortie{1, 24000, plateforme::FormatEchantillon::f32}}};
    plateforme::LanceurFictif lanceur;
    plateforme::InjectionTouchesFictive touches;
    std::unique_ptr<cerveau_vocal::PilotePc> pilote;
    std::shared_ptr<cerveau_vocal::CoffreMemoire> coffre;
    commun::temps::HorlogeManuelle horloge_manuelle;
    // Built on horloge_manuelle, so it has to be declared after it.
    commun::execution::MinuterieManuelle minuterie_manuelle{horloge_manuelle};
    // contexte() copies this pointer, so a test that wants the manual timer must switch it before
    // opening the session.
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    std::unique_ptr<FauxServiceVocal> faux;
    std::unique_ptr<commun::execution::Runtime> runtime;
    commun::execution::Emetteur<EvenementVocal> vers_evenements;
    commun::execution::Recepteur<EvenementVocal> evenements;
    std::optional<SessionVocaleLive> session;
    // Filled by prochain() on the test's own thread, so it needs no lock.
    std::vector<std::string> vus;
    bool canal_ferme = false;
    bool ouverte_ = false;
    std::vector<std::string> cles_utilisees;
};

// ---- Happy path ----------------------------------------------------------------------------------

TEST_F(SessionVocale, ConversationDeBoutEnBout) {
    ScenarioConnexion scenario;
    scenario.apres_setup = {};  // the acknowledgement comes when the test sends it
    faux->ajouter_scenario(scenario);
    ouvrir({"CLE-SECRETE-A"});

    // Sent before the service acknowledged the setup: taken and dropped.
    ASSERT_TRUE(envoyer_micro("AVANT-CONNEXION"));
    ASSERT_TRUE(attendre("Statut:Connexion audio établie."));
    auto setup = faux->attendre_trame([](const TrameRecue& t) { return commence_par(t, 0, R"({"setup":)"); });
    ASSERT_TRUE(setup);
    EXPECT_NE(setup->contenu.find("memoriser_information"), std::string::npos);
    EXPECT_NE(setup->contenu.find("[MÉMOIRE VIVANTE & DYNAMIQUE DE KAVOR]"), std::string::npos);
    // Still before the acknowledgement: this chunk must be dropped, not kept for later. Its text
    // starts with AVANT like the earlier one, so a single count further down covers both.
    ASSERT_TRUE(envoyer_micro("AVANT-ACQUITTEMENT"));
    ASSERT_TRUE(fin_tour());
    // A frame the task must log: once its line shows, the commands before it have been taken.
    faux->jouer(0, {ActionService::texte("pas du json")});
    ASSERT_TRUE(console.attendre_ligne("⚠️ [Gemini Live] Message JSON non parsé: pas du json (Erreur: "));

    // The acknowledgement, in a binary frame as the real service sends it.
    faux->jouer(0, {ActionService::binaire(msg::setup_complete())});
    // The session must accept the acknowledgement in a binary frame too; until it does, neither
    // the status nor the greeting comes out.
    ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
    ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return est_texte(t, 0, greeting); }));

    ASSERT_TRUE(envoyer_micro("QVBSRVM="));
    ASSERT_TRUE(fin_tour());
    ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return est_texte(t, 0, trame_micro("QVBSRVM=")); }));
    ASSERT_TRUE(console.attendre_ligne("🗣️ [Gemini Live] Silence utilisateur validé (VAD Google actif)."));
    // Packet #1, although two chunks were given earlier: dropped chunks are not counted. The size
    // is that of the base64 text, 8 characters, not of the 5 bytes it encodes.
    EXPECT_TRUE(ligne_presente("🎙️ [Micro Utilisateur] Audio micro transmis (paquet #1, ~8 octets)"));
    // The chunk sent after the acknowledgement has already arrived, and a connection keeps its
    // order, so an earlier chunk that had been sent would be in the list by now.
    EXPECT_EQ(nombre([](const TrameRecue& t) { return t.contenu.find("AVANT") != std::string::npos; }), 0u);

    // Model audio is queued (the text part after it shows it is), played, and measured.
    faux->jouer(0, {ActionService::binaire(msg::audio_modele(audio_demi_echelle(), "Voilà !"))});
    ASSERT_TRUE(attendre("Texte:Voilà !"));
    // 640 is the length of the base64 text; the decoded audio is 480 bytes.
    EXPECT_TRUE(ligne_presente("🔊 [Kavor Audio] Voix reçue (640 octets) -> Haut-parleurs"));
    // Takes 100 of the 240 queued samples and leaves 140, which the interruption further down has
    // to discard.
    auto joue = rendre(100);
    EXPECT_FLOAT_EQ(joue.front(), 0.5f);
    EXPECT_FLOAT_EQ(joue.back(), 0.5f);
    // For a constant signal the peak and the root mean square are both 0.5, so this check holds
    // whichever of them the level is.
    ASSERT_TRUE(attendre("Niveau:0.500000"));

    // The text filter.
    faux->jouer(0, {ActionService::texte(msg::textes_modele(
                       {"**Analysing the request**", "   My analysis: greet", "Fine, I've noted it.", "I am interpreting",
                        "  Bonjour toi !  ", " \n "}))});
    // Of the six parts, the first three are discarded without an event. The last is blank and
    // gives an empty text, so this event marks the end of the whole message.
    ASSERT_TRUE(attendre("Texte:"));

    // Barge-in empties the queue: what was left of the audio is not played.
    faux->jouer(0, {ActionService::texte(msg::interruption()), ActionService::texte(msg::tour_termine())});
    ASSERT_TRUE(attendre("TourTermine"));
    // Had the 140 samples left over stayed in the queue, all 100 read here would be 0.5 instead of
    // 0.
    auto apres = rendre(100);
    EXPECT_TRUE(std::all_of(apres.begin(), apres.end(), [](float v) { return v == 0.0f; }));

    // Comparing the full sequence also shows that the discarded parts, the early chunks and the
    // unreadable frame produced no event at all.
    EXPECT_EQ(vus_sans_niveaux(),
              (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute", "Texte:Voilà !",
                                        "Texte:I am interpreting", "Texte:Bonjour toi !", "Texte:", "Interrompu",
                                        "TourTermine"}));
    EXPECT_TRUE(ligne_presente("⚠️ [Gemini Live] Interruption détectée (Barge-in)"));
    EXPECT_TRUE(ligne_presente("🎤 [Gemini Live] Tour de parole de Kavor achevé (turn_complete)"));
    EXPECT_TRUE(ligne_presente("🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #1)..."));
    EXPECT_EQ(faux->poignees().at(0).chemin, std::string(cerveau_vocal::chemin_point_acces_live));
    EXPECT_EQ(faux->poignees().at(0).cle, "CLE-SECRETE-A");
}

TEST_F(SessionVocale, TramesIlliblesIgnoreesSansCouperLaConnexion) {
    ouvrir_pret();
    // The explicit length keeps the final zero byte, at which a plain literal would stop after 2
    // bytes. The second frame repeats a key, and the third is readable despite a field that the
    // session has no event for. Reaching TourTermine, which the third one causes, shows that the
    // two before it did not end the connection.
    faux->jouer(0, {ActionService::binaire(std::string("\xff\xfe\x00", 3)), ActionService::texte(R"({"setupComplete":{},"setupComplete":{}})"),
                    ActionService::texte(R"({"serverContent":{"turnComplete":true},"voiceActivity":{"x":1}})")});
    ASSERT_TRUE(attendre("TourTermine"));
    EXPECT_TRUE(ligne_presente("⚠️ [Gemini Live] Trame binaire non-UTF8 reçue (3 octets): séquence UTF-8 invalide"));
    const auto erreurs = console.lignes_de(console::Flux::erreur);
    EXPECT_TRUE(std::any_of(erreurs.begin(), erreurs.end(), [](const std::string& l) {
        return l.starts_with(R"(⚠️ [Gemini Live] Message JSON non parsé: {"setupComplete":{},"setupComplete":{}} (Erreur: duplicate field `setupComplete`)");
    }));
    // Still a single handshake: the bad frames did not cause a reconnection either.
    EXPECT_EQ(faux->poignees().size(), 1u);
}

// ---- Tools ---------------------------------------------------------------------------------------

struct CasPermission {
    bool permission;
};

// The parameter is added through WithParamInterface because TestWithParam derives from Test as
// well, and the fixture would then have two Test bases.
class OutilsSession : public SessionVocale, public ::testing::WithParamInterface<CasPermission> {};

TEST_P(OutilsSession, MemoireEtPilotePc) {
    const bool permission = GetParam().permission;
    ouvrir_pret({"CLE-SECRETE-A"}, permission);
    const auto setup = faux->attendre_trame([](const TrameRecue& t) { return commence_par(t, 0, R"({"setup":)"); });
    ASSERT_TRUE(setup);
    // The tool that drives the PC is declared to the model only when permission was given.
    EXPECT_EQ(setup->contenu.find(R"("name":"controler_ordinateur")") != std::string::npos, permission);

    // The PC call is played in both runs, even when the tool was not declared, so the refusal is
    // checked at execution too. The third call names a tool that does not exist and has null
    // arguments; it must still get an answer.
    faux->jouer(0, {ActionService::texte(msg::appel_outil("m1", "memoriser_information",
                                                          R"({"type_info":"passion_ou_gout","valeur":"Aime le football"})")),
                    ActionService::texte(msg::appel_outil("p1", "controler_ordinateur",
                                                          R"({"action":"ouvrir_url","cible":"https://example.org"})")),
                    ActionService::texte(msg::appel_outil("x1", "danser", "null"))});
    // Builds the exact answer frame. resultat goes in unescaped, so the expected text must contain
    // no quote or backslash.
    const auto reponse = [](const char* id, const char* nom, const std::string& resultat) {
        return std::string(R"({"toolResponse":{"functionResponses":[{"id":")") + id + R"(","name":")" + nom +
               R"(","response":{"output":{"resultat":")" + resultat + R"("}}}]}})";
    };
    ASSERT_TRUE(faux->attendre_trame([&](const TrameRecue& t) {
        return est_texte(t, 0, reponse("m1", "memoriser_information",
                                       "Information mémorisée avec succès dans le coffre chiffré : Aime le football"));
    }));
    ASSERT_TRUE(faux->attendre_trame([&](const TrameRecue& t) {
        return est_texte(t, 0, reponse("x1", "danser", "Action non reconnue : danser"));
    }));
    const auto pc = faux->attendre_trame([](const TrameRecue& t) { return commence_par(t, 0, R"({"toolResponse":{"functionResponses":[{"id":"p1")"); });
    ASSERT_TRUE(pc);

    EXPECT_EQ(coffre->charger_memoire().faits_memorises, std::vector<std::string>{"Aime le football"});
    EXPECT_TRUE(ligne_presente("🧠 [Mémoire Kavor] Information mémorisée : [passion_ou_gout] 'Aime le football'"));
    EXPECT_TRUE(ligne_presente(
        R"(🛠️ [Gemini Live] Action requise : id='p1', nom='controler_ordinateur', args={"action":"ouvrir_url","cible":"https://example.org"})"));
    // The launcher double records requests instead of starting anything, so a refused action has
    // to leave this list empty.
    const auto demandes = lanceur.demandes();
    if (permission) {
        ASSERT_EQ(demandes.size(), 1u);
        EXPECT_EQ(demandes[0].argv, std::vector<std::string>{"https://example.org"});
        EXPECT_NE(pc->contenu.find("https://example.org"), std::string::npos);
    } else {
        EXPECT_TRUE(demandes.empty());
        EXPECT_NE(pc->contenu.find("Action refusée"), std::string::npos);
    }
    // One confirmation per call, so 3 in both runs: the refused call and the unknown one are
    // answered like the successful one.
    EXPECT_EQ(compter(console::Flux::sortie, "📤 [Gemini Live] Confirmation d'exécution transmise à Kavor."),
              3);
}

// The lambda names the two runs; without it gtest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Permission, OutilsSession, ::testing::Values(CasPermission{true}, CasPermission{false}),
                         [](const auto& info) { return info.param.permission ? "Autorise" : "NonAutorise"; });

// ---- Key rotation ----------------------------------------------------------------------------------

TEST_F(SessionVocale, PoigneesRefuseesPourQuotaPuisTroisiemeCleAcceptee) {
    minuterie = &minuterie_manuelle;
    // Scripts are used up in connection order. Two are queued, so the third key meets the default
    // behaviour, which accepts the handshake and acknowledges the setup.
    faux->ajouter_scenario({.statut_poignee = 429, .corps_refus = R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})"});
    faux->ajouter_scenario({.statut_poignee = 429});
    ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B", "CLE-SECRETE-C"});

    for (std::size_t refusees = 1; refusees <= 2; ++refusees) {
        // The task sleeps the pause between keys; the next attempt waits for it.
        ASSERT_TRUE(faux->attendre([&](const auto& p, const auto&) { return p.size() == refusees; }));
        // Past the opening (whose own bound sleeps on the timer too) once the key has switched.
        ASSERT_TRUE(console.attendre_ligne("🔄 [Gemini Pool] Quota 429 détecté sur la clé #" + std::to_string(refusees)));
        // The clock may move only once the task is asleep. If it moved sooner, the task would
        // count its 500 ms from the later time and the steps below would fall short.
        ASSERT_TRUE(minuterie_manuelle.attendre_dormeurs(1, 10s));
        // 499 ms must change nothing: the sleeper is still there and no new handshake has come.
        // The last millisecond completes the 500 ms pause and lets the next key be tried.
        minuterie_manuelle.avancer(499ms);
        EXPECT_EQ(minuterie_manuelle.dormeurs(), 1u);
        EXPECT_EQ(faux->poignees().size(), refusees);
        minuterie_manuelle.avancer(1ms);
    }
    ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
    EXPECT_EQ(cles_des_poignees(), (std::vector<std::string>{"CLE-SECRETE-A", "CLE-SECRETE-B", "CLE-SECRETE-C"}));
    for (const char* ligne : {"🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #1)...",
                              "🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #2)...",
                              "🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #3)...",
                              "🔄 [Gemini Pool] Quota 429 détecté sur la clé #1. Bascule instantanée vers la clé #2 (2/3)",
                              "🔄 [Gemini Pool] Quota 429 détecté sur la clé #2. Bascule instantanée vers la clé #3 (3/3)"}) {
        EXPECT_TRUE(ligne_presente(ligne)) << ligne;
    }
    // Matches the two scripted refusals; the accepted key adds no failure line.
    EXPECT_EQ(compter(console::Flux::erreur, "❌ [Gemini Live] Échec connexion WebSocket: Poignée de main WebSocket refusée: HTTP 429 Too Many Requests"),
              2);
    // A refusal with another key left is no event for the interface, which here sees nothing but
    // the successful opening.
    EXPECT_EQ(vus_sans_niveaux(), (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute"}));
}

TEST_F(SessionVocale, LaPauseEntreClesDureAuMoins500ms) {
    auto c = contexte();
    ASSERT_EQ(c.reglages.pause_entre_cles, 500ms);  // the real value, on the system timer
    // One script for two keys: the first is refused and the second gets the default, which
    // accepts.
    faux->ajouter_scenario({.statut_poignee = 429});
    // Taken before opening, so connection time can only add to the measure. The check further down
    // sets a lower bound alone, since a busy machine may take longer but never less.
    const auto debut = std::chrono::steady_clock::now();
    ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B"}, true, c);
    ASSERT_TRUE(attendre("Statut:Connexion audio établie."));
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 500ms);
    EXPECT_EQ(cles_des_poignees(), (std::vector<std::string>{"CLE-SECRETE-A", "CLE-SECRETE-B"}));
}

TEST_F(SessionVocale, ToutesLesClesRefuseesFinissentParSessionFermee) {
    faux->ajouter_scenario({.statut_poignee = 429});
    // A 403 in the middle switches keys just like a 429, so the third key is still tried.
    faux->ajouter_scenario({.statut_poignee = 403});
    faux->ajouter_scenario({.statut_poignee = 429});
    ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B", "CLE-SECRETE-C"});
    // The reason reported is that of the last refusal; the earlier ones show up only in the
    // console.
    ASSERT_TRUE(attendre("SessionFermee:Connexion impossible: Poignée de main WebSocket refusée: HTTP 429 Too Many Requests"));
    EXPECT_EQ(cles_des_poignees(), (std::vector<std::string>{"CLE-SECRETE-A", "CLE-SECRETE-B", "CLE-SECRETE-C"}));
    EXPECT_TRUE(ligne_presente("❌ [Gemini Live] Échec connexion WebSocket: Poignée de main WebSocket refusée: HTTP 403 Forbidden"));
    // The session's last event: nothing follows it once the handle is released.
    EXPECT_EQ(envoyer_micro("QQ=="), ferme_audio());
    liberer_session_vocale(std::move(*session));
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    // That one event is the closure: the connection was never established, so there was no status
    // before it.
    EXPECT_EQ(vus_sans_niveaux().size(), 1u);
}

TEST_F(SessionVocale, UneSeuleCleRefuseePourQuota) {
    faux->ajouter_scenario({.statut_poignee = 429});
    ouvrir({"CLE-SECRETE-A"});
    ASSERT_TRUE(attendre("SessionFermee:Connexion impossible: Poignée de main WebSocket refusée: HTTP 429 Too Many Requests"));
    // With a single key there is nothing to switch to, and the console says so with its own line
    // instead of the one about switching.
    EXPECT_TRUE(ligne_presente("⚠️ [Gemini Pool] Quota atteint sur la seule clé configurée."));
    EXPECT_EQ(faux->poignees().size(), 1u);
}

// ---- Connection failures that do not switch keys ----------------------------------------------------

struct CasEchecConnexion {
    const char* nom;
    // Runs before the session opens and changes either the endpoint the client will use or the
    // script of the fake service.
    std::function<void(cerveau_vocal::PointAccesLive&, FauxServiceVocal&)> preparer;
    // Only the beginning is compared, because text from the TLS library or the name resolver may
    // follow.
    const char* debut_raison;
};

class EchecConnexion : public SessionVocale, public ::testing::WithParamInterface<CasEchecConnexion> {};

TEST_P(EchecConnexion, SessionFermeeSansAutreTentative) {
    auto c = contexte();
    GetParam().preparer(c.reglages.point_acces, *faux);
    // The second key is there to show that it is not used: these failures have nothing to do with
    // quota.
    ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B"}, true, c);
    // Reads one event instead of calling attendre, so the closure has to be the very first event,
    // with no status before it.
    auto e = prochain();
    ASSERT_TRUE(e);
    EXPECT_TRUE(decrire(*e).starts_with(std::string("SessionFermee:Connexion impossible: ") + GetParam().debut_raison))
        << decrire(*e);
    // The bound is 1 and not an exact count: a 500 answers a handshake request that was received,
    // while the name and TLS failures stop before any request is sent.
    EXPECT_LE(faux->poignees().size(), 1u);
    EXPECT_FALSE(ligne_presente("🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #2)..."));
}

// Each row breaks a different stage: the HTTP answer, the authority, the certified host name and
// the name lookup. The .invalid domain is reserved and never resolves, so the last row does not
// depend on the network.
INSTANTIATE_TEST_SUITE_P(
    Cas, EchecConnexion,
    ::testing::Values(
        CasEchecConnexion{"RefusHttp500", [](cerveau_vocal::PointAccesLive&, FauxServiceVocal& f) {
                              ScenarioConnexion refus;
                              refus.statut_poignee = 500;
                              f.ajouter_scenario(refus);
                          },
                          "Poignée de main WebSocket refusée: HTTP 500 Internal Server Error"},
        CasEchecConnexion{"AutoriteInconnue", [](cerveau_vocal::PointAccesLive& p, FauxServiceVocal&) { p.autorites_pem.clear(); },
                          "Négociation TLS impossible: certificate verify failed"},
        CasEchecConnexion{"NomDHoteNonCertifie", [](cerveau_vocal::PointAccesLive& p, FauxServiceVocal&) { p.hote = "127.0.0.1"; },
                          "Négociation TLS impossible: certificate verify failed"},
        CasEchecConnexion{"HoteIntrouvable",
                          [](cerveau_vocal::PointAccesLive& p, FauxServiceVocal&) { p.hote = "hote-inexistant.invalid"; },
                          "Résolution de l'hôte impossible: "}),
    [](const auto& info) { return info.param.nom; });

// ---- Service errors and close frames ------------------------------------------------------------

TEST_F(SessionVocale, ErreurQuotaEnCoursDeSessionReconnecteAvecLaCleSuivante) {
    ouvrir_pret({"CLE-SECRETE-A", "CLE-SECRETE-B"});
    faux->jouer(0, {ActionService::texte(msg::erreur(429, "Resource has been exhausted (e.g. check quota).", "RESOURCE_EXHAUSTED"))});
    // ouvrir_pret has already consumed the first status of this name, so this one belongs to the
    // second connection.
    ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
    ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return est_texte(t, 1, greeting); }));
    // After an error message the interface does get a SessionFermee, and then the statuses of the
    // next connection. This event is therefore not always the end of the session; a close frame
    // about quota reconnects without it, see FinDuService.
    EXPECT_EQ(vus_sans_niveaux(),
              (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute",
                                        "SessionFermee:Erreur API Google: Resource has been exhausted (e.g. check quota).",
                                        "Statut:Connexion audio établie.", "Statut:Prête à l'écoute"}));
    EXPECT_EQ(cles_des_poignees(), (std::vector<std::string>{"CLE-SECRETE-A", "CLE-SECRETE-B"}));
    // The setup does not carry over from one connection to the next, so it is sent once more on
    // connection 1.
    EXPECT_EQ(nombre([](const TrameRecue& t) { return commence_par(t, 1, R"({"setup":)"); }), 1u);
    EXPECT_TRUE(ligne_presente(
        "⚠️ [Gemini Live] Erreur API reçue (code 429): Resource has been exhausted (e.g. check quota)."));
}

TEST_F(SessionVocale, ErreurQuotaPuisReconnexionImpossibleFinitParUneSessionFermee) {
    // An empty script stands for an ordinary first connection. It is needed to keep the refusal
    // for the second one, since scripts are used in order.
    faux->ajouter_scenario({});
    ScenarioConnexion refus;
    refus.statut_poignee = 500;
    faux->ajouter_scenario(refus);
    ouvrir_pret({"CLE-SECRETE-A", "CLE-SECRETE-B"});
    faux->jouer(0, {ActionService::texte(msg::erreur(429, "Resource has been exhausted (e.g. check quota).", "RESOURCE_EXHAUSTED"))});
    const std::string fin = "SessionFermee:Connexion impossible: Poignée de main WebSocket refusée: HTTP 500 Internal Server Error";
    ASSERT_TRUE(attendre(fin));
    liberer_session_vocale(std::move(*session));
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    // Two closures in a row: the first reports the quota error and the second, which is the real
    // end, the failed reconnection.
    EXPECT_EQ(vus_sans_niveaux(),
              (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute",
                                        "SessionFermee:Erreur API Google: Resource has been exhausted (e.g. check quota).",
                                        fin}));
}

TEST_F(SessionVocale, ChaqueMessageEnUneSeuleTrame) {
    // A filled memory makes the setup far longer than one 4 KiB fragment.
    cerveau_vocal::MemoireCompagnon memoire;
    // "fait 0 " plus 300 letters is 307 bytes, and from fact 10 on it is 308, so the 25 facts come
    // to 7690 bytes. The rest of the setup takes the frame past the 8192 checked below, which is
    // two fragments of 4 KiB.
    for (int i = 0; i < 25; ++i) memoire.faits_memorises.push_back("fait " + std::to_string(i) + " " + std::string(300, 'x'));
    // Saved before opening, because the setup is built from what the vault holds.
    ASSERT_TRUE(coffre->sauvegarder_memoire(memoire));
    ScenarioConnexion brut;
    // Raw frames let the test see the final-frame bit. A fragmented message would show up as a
    // first frame with fin false and only part of the text.
    brut.trames_brutes = true;
    faux->ajouter_scenario(brut);
    ouvrir({"CLE-SECRETE-A"});
    const auto setup = faux->attendre_trame([](const TrameRecue& t) { return t.connexion == 0; });
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->genre, TrameRecue::Genre::texte);
    EXPECT_TRUE(setup->fin);
    EXPECT_TRUE(setup->contenu.starts_with(R"({"setup":)"));
    EXPECT_GT(setup->contenu.size(), 8192u);
    // Fact 24 is the last one, so its presence shows that the end of the memory is in this same
    // frame.
    EXPECT_NE(setup->contenu.find("fait 24 xxx"), std::string::npos);
}

// ---- A service that never answers the opening ------------------------------------------------------

class ServiceMuetALOuverture : public SessionVocale {
protected:
    void ouvrir_sans_reponse() {
        minuterie = &minuterie_manuelle;
        ScenarioConnexion muet;
        muet.muet = true;
        faux->ajouter_scenario(muet);
        ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B"});
        // Returns once the opening is waiting on the manual timer, so a test can then move the
        // clock, or leave it still, with a known effect.
        ASSERT_TRUE(minuterie_manuelle.attendre_dormeurs(1, 10s));
    }
};

TEST_F(ServiceMuetALOuverture, DelaiDepasseCommeToutEchecDeConnexion) {
    ouvrir_sans_reponse();
    // 9 s is still within the bound, and the further second makes 10. The wait for a sleeper in
    // between gives a task that woke up the time to go back to sleep, so that the last second is
    // not lost.
    minuterie_manuelle.avancer(9s);
    ASSERT_TRUE(minuterie_manuelle.attendre_dormeurs(1, 10s));
    EXPECT_FALSE(ligne_presente("❌ [Gemini Live] Échec connexion WebSocket: Délai de connexion dépassé (10 s)"));
    minuterie_manuelle.avancer(1s);
    ASSERT_TRUE(attendre("SessionFermee:Connexion impossible: Délai de connexion dépassé (10 s)"));
    EXPECT_TRUE(ligne_presente("❌ [Gemini Live] Échec connexion WebSocket: Délai de connexion dépassé (10 s)"));
    // A timeout is not a quota refusal, so the second key is left alone.
    EXPECT_FALSE(ligne_presente("🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #2)..."));
    // The mute service never got as far as reading a handshake, so it has none to show.
    EXPECT_TRUE(faux->poignees().empty());
}

TEST_F(ServiceMuetALOuverture, ArretVuAuProchainTic) {
    ouvrir_sans_reponse();
    session->arreter_session();
    // The stop request does not wake the task by itself; one tick is enough for it to be seen,
    // well before the 10 s of the opening bound.
    minuterie_manuelle.avancer(1s);
    // The task has ended once the microphone channel refuses chunks (fewer than it holds).
    bool fermee = false;
    // At most 100 sends for a channel that takes 100 commands, so a refusal here cannot come from
    // a full channel. With 20 ms between tries the loop gives up after about 2 s.
    for (int i = 0; i < 100 && !fermee; ++i) {
        fermee = !envoyer_micro("QQ==").has_value();
        if (!fermee) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(fermee);
    liberer_session_vocale(std::move(*session));
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    EXPECT_TRUE(vus_sans_niveaux().empty());  // stopped by the interface: no closure event
}

TEST_F(ServiceMuetALOuverture, DeconnexionDuClientInterromptLOuverture) {
    ouvrir_sans_reponse();  // the clock is never advanced: the release alone ends the opening
    liberer_session_vocale(std::move(*session));
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    EXPECT_TRUE(vus_sans_niveaux().empty());
}

// One way for the service to end an open connection, with what the session has to make of it.
struct CasFin {
    const char* nom;
    // The number of keys matters: a quota closure can reconnect only when another key is left.
    std::vector<std::string> cles;
    std::vector<ActionService> actions;
    const char* raison;  // nullptr: the session reconnects with the next key
};

class FinDuService : public SessionVocale, public ::testing::WithParamInterface<CasFin> {};

TEST_P(FinDuService, RaisonDeFermetureOuCleSuivante) {
    const CasFin& cas = GetParam();
    ouvrir_pret(cas.cles);
    faux->jouer(0, cas.actions);
    if (cas.raison) {
        ASSERT_TRUE(attendre(std::string("SessionFermee:") + cas.raison));
        // The end: the microphone channel is already closed and nothing reconnects.
        EXPECT_EQ(envoyer_micro("QQ=="), ferme_audio());
        EXPECT_EQ(fin_tour(), ferme_fin_tour());
        EXPECT_EQ(faux->poignees().size(), 1u);
    } else {
        // The second status of this name, as ouvrir_pret consumed the first.
        ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
        EXPECT_EQ(cles_des_poignees(), (std::vector<std::string>{"CLE-SECRETE-A", "CLE-SECRETE-B"}));
        // Switching keys after a close frame stays silent for the interface, unlike the switch
        // after a quota error message, which does send a SessionFermee.
        EXPECT_EQ(std::count_if(vus.begin(), vus.end(), [](const auto& e) { return e.starts_with("SessionFermee"); }), 0);
    }
}

// Code 1011 appears with an ordinary reason, with a quota reason and a key left, and with a quota
// reason on the last key. Just the second of these reconnects, so the text and the remaining keys
// decide, not the code. A flow cut without a close frame has a reason of its own, different from a
// close frame without a code.
INSTANTIATE_TEST_SUITE_P(
    Cas, FinDuService,
    ::testing::Values(
        CasFin{"Fermeture1011RaisonOrdinaire", {"CLE-SECRETE-A", "CLE-SECRETE-B"},
               {ActionService::fermeture(1011, "Internal error encountered.")}, "Code 1011: Internal error encountered."},
        CasFin{"FermetureSansCode", {"CLE-SECRETE-A", "CLE-SECRETE-B"}, {ActionService::fermeture_sans_code()},
               "Connexion fermée par Google"},
        CasFin{"Fermeture1011Quota", {"CLE-SECRETE-A", "CLE-SECRETE-B"},
               {ActionService::fermeture(1011, "RESOURCE_EXHAUSTED: You exceeded your current quota")}, nullptr},
        CasFin{"Fermeture1011QuotaDerniereCle", {"CLE-SECRETE-A"},
               {ActionService::fermeture(1011, "You exceeded your current Quota")}, "Code 1011: You exceeded your current Quota"},
        CasFin{"ErreurServiceNonQuota", {"CLE-SECRETE-A", "CLE-SECRETE-B"},
               {ActionService::texte(msg::erreur(400, "Invalid argument", "INVALID_ARGUMENT"))},
               "Erreur API Google: Invalid argument"},
        CasFin{"ErreurAvecContenuSeuleErreurTraitee", {"CLE-SECRETE-A"},
               {ActionService::texte(R"({"serverContent":{"turnComplete":true},"error":{"code":500,"message":"Interne"}})")},
               "Erreur API Google: Interne"},
        CasFin{"FluxCoupeSansTrameDeFermeture", {"CLE-SECRETE-A", "CLE-SECRETE-B"}, {ActionService::coupure()},
               "Flux WebSocket terminé par Google."}),
    [](const auto& info) { return info.param.nom; });

// ---- Stop and release ------------------------------------------------------------------------------

TEST_F(SessionVocale, ArretVuAuProchainTicPuisTrameDeFermeture) {
    minuterie = &minuterie_manuelle;
    ouvrir_pret();
    ASSERT_TRUE(minuterie_manuelle.attendre_dormeurs(1, 10s));  // the wait loop's tick
    session->arreter_session();
    // The audio stops within the call itself: the clock has not moved yet, so the task has not
    // seen the stop request.
    EXPECT_FALSE(audio.flux_en_lecture());
    minuterie_manuelle.avancer(1s);
    auto fermeture = faux->attendre_trame([](const TrameRecue& t) { return t.genre == TrameRecue::Genre::fermeture; });
    ASSERT_TRUE(fermeture);
    // The close frame that the session sends carries no code.
    EXPECT_EQ(fermeture->code, std::nullopt);
    EXPECT_FALSE(ligne_presente("🛑 [Gemini Live] Fermeture propre demandée par l'utilisateur."));
    // Stopped by the interface: no event, and the microphone channel is closed once the task ended.
    liberer_session_vocale(std::move(*session));
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    EXPECT_EQ(vus_sans_niveaux(), (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute"}));
}

TEST_F(SessionVocale, LiberationReveilleLaTacheEtFermeLeCanalDEvenements) {
    minuterie = &minuterie_manuelle;  // never advanced: the release alone wakes the task
    ouvrir_pret();
    liberer_session_vocale(std::move(*session));
    session.reset();
    // Releasing the handle still closes the connection properly: the service gets a close frame
    // and not just a cut.
    ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return t.genre == TrameRecue::Genre::fermeture; }));
    ASSERT_TRUE(jusqua_fermeture());
    // A release removes the audio stream altogether, whereas the test of a plain stop checks just
    // that it no longer plays.
    EXPECT_FALSE(audio.flux_existe());
    EXPECT_EQ(faux->poignees().size(), 1u);
}

TEST_F(SessionVocale, ServiceMuetALaFermeture) {
    ScenarioConnexion muet;
    muet.lire_apres_setup = false;  // the close frame is never answered
    faux->ajouter_scenario(muet);
    ouvrir({"CLE-SECRETE-A"});
    // ouvrir_pret cannot be used here: it waits for the service to receive the greeting, and this
    // one reads nothing after the setup.
    ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
    liberer_session_vocale(std::move(*session));
    session.reset();
    // Without the bound on the close reply the task would wait for ever and the channel stay open.
    ASSERT_TRUE(jusqua_fermeture());
}

// ---- A service that stops reading ------------------------------------------------------------------

const std::string ligne_saturation =
    "⚠️ [Micro Utilisateur] Canal micro saturé (100 commandes en attente) : audio ignoré jusqu'à ce que la session "
    "le reprenne.";
// The refusal of a full channel. Unlike ferme_audio() it need not last: room comes back as soon as
// the task takes commands again.
std::expected<void, std::string> sature() { return std::unexpected(std::string("Canal micro saturé : audio ignoré.")); }

// Once the greeting is in, the service reads nothing more, with a small receive buffer: the session's
// writes soon block without any error, as on a stalled network.
class ServiceSourd : public SessionVocale {
protected:
    void ouvrir_puis_saturer() {
        minuterie = &minuterie_manuelle;
        ScenarioConnexion petit_tampon;
        petit_tampon.tampon_reception = 16 * 1024;
        faux->ajouter_scenario(petit_tampon);
        ouvrir({"CLE-SECRETE-A", "CLE-SECRETE-B"});
        ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
        // The greeting has to be in before reading stops, or it could be left among the unread
        // data and never be seen.
        ASSERT_TRUE(faux->attendre_trame([](const TrameRecue& t) { return est_texte(t, 0, greeting); }));
        ASSERT_TRUE(faux->cesser_de_lire(0));
        // Until the microphone channel stays full: the session task is then stuck in a write.
        const std::string morceau(64 * 1024, 'A');
        int pleins = 0;
        const auto limite = std::chrono::steady_clock::now() + 30s;
        // Fifty refusals in a row, 10 ms apart, make about half a second without a free place. An
        // accepted chunk sets the count back to 0, because the channel can also be full for a
        // moment while writes are still going through. The 30 s limit is in real time, as the
        // session's clock stands still.
        while (pleins < 50 && std::chrono::steady_clock::now() < limite) {
            if (envoyer_micro(morceau) == sature()) {
                ++pleins;
                std::this_thread::sleep_for(10ms);
            } else {
                pleins = 0;
            }
        }
        ASSERT_EQ(pleins, 50);
    }

    // Moves the clock a second at a time until the console shows a line beginning with `debut`.
    bool avancer_jusqua_ligne(std::string_view debut) {
        // Twenty steps go well past the 5 s bound on a blocked write. The clock moves in small
        // steps because a task that wakes must have time to log and sleep again before the next
        // one. When nothing sleeps on the timer any more, moving it is pointless, and the last
        // wait below decides.
        for (int i = 0; i < 20; ++i) {
            if (console.attendre_ligne(debut, 100ms)) return true;
            if (!minuterie_manuelle.attendre_dormeurs(1, 10s)) break;
            minuterie_manuelle.avancer(1s);
        }
        return console.attendre_ligne(debut);
    }
};

TEST_F(ServiceSourd, EnvoiSansProgresFinitLaSessionEtLeCanalPleinNAttendPas) {
    ouvrir_puis_saturer();
    // A full channel drops at once, with one line for a whole run of drops.
    const long lignes = compter(console::Flux::erreur, ligne_saturation);
    // At least one and not exactly one: a chunk accepted while the channel was filling up ends a
    // run of drops, and the next refusal then logs a new line.
    EXPECT_GE(lignes, 1);
    // The clock stands still, so the task stays blocked and no place is freed. These ten refusals
    // and the refused end of turn belong to the run already logged, so the number of lines must
    // not change.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(envoyer_micro("QQ=="), sature());
    EXPECT_EQ(fin_tour(), std::unexpected(std::string("Canal micro saturé : fin de tour ignorée.")));
    EXPECT_EQ(compter(console::Flux::erreur, ligne_saturation), lignes);

    const std::string raison = "Envoi bloqué : le service n'accepte plus rien depuis 5 s";
    // The same reason has to reach both the console and the interface: the failed write is logged
    // first, then reported as the closure.
    ASSERT_TRUE(avancer_jusqua_ligne("❌ [Gemini Live] Erreur envoi chunk audio: " + raison));
    ASSERT_TRUE(attendre("SessionFermee:" + raison));
    // The reset reaches a service that reads nothing; no other connection, no other key.
    EXPECT_TRUE(faux->attendre_fin_connexion(0));
    EXPECT_EQ(faux->poignees().size(), 1u);
    // The same call that was refused for a full channel is now refused for a closed one, which
    // shows that the task has ended.
    EXPECT_EQ(envoyer_micro("QQ=="), ferme_audio());
}

// The parameter chooses how the session is ended: true releases the handle, false requests a stop
// and keeps the handle for now.
class ArretPendantUnEnvoiBloque : public ServiceSourd, public ::testing::WithParamInterface<bool> {};

TEST_P(ArretPendantUnEnvoiBloque, LaConnexionEstLibereeAuTicSuivant) {
    ouvrir_puis_saturer();
    if (GetParam()) {
        liberer_session_vocale(std::move(*session));  // the interface disconnected
        session.reset();
    } else {
        session->arreter_session();
    }
    ASSERT_TRUE(minuterie_manuelle.attendre_dormeurs(1, 10s));
    // One second is enough in both cases: a blocked write must notice the end at the next tick and
    // not hold out for its own 5 s bound.
    minuterie_manuelle.avancer(1s);
    // The lambda runs only if the check fails, and then adds all the console lines to the message.
    EXPECT_TRUE(faux->attendre_fin_connexion(0)) << [&] {
        std::string t;
        for (const auto& l : console.lignes()) t += l.texte + "\n";
        return t;
    }();
    // Does nothing after a release, which has already emptied the optional. After a plain stop, it
    // is what gives up the handle so that the event channel can close.
    session.reset();
    ASSERT_TRUE(jusqua_fermeture());
    // Stopped by the interface: no closure event.
    EXPECT_EQ(vus_sans_niveaux(), (std::vector<std::string>{"Statut:Connexion audio établie.", "Statut:Prête à l'écoute"}));
    // Giving up a blocked connection must not lead to a new attempt with the second key.
    EXPECT_EQ(faux->poignees().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cas, ArretPendantUnEnvoiBloque, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Deconnexion" : "Arret"; });

TEST_F(SessionVocale, NiveauxRelayesPuisZeroApresLeSilence) {
    auto c = contexte();
    // Only the engine's clock is manual here; the session's timer stays the system one, so waits
    // still go by without help from the test.
    c.horloge = &horloge_manuelle;  // the engine's last-sound time
    ouvrir({"CLE-SECRETE-A"}, true, c);
    ASSERT_TRUE(attendre("Statut:Prête à l'écoute"));
    faux->jouer(0, {ActionService::texte(msg::audio_modele(audio_demi_echelle(), "go"))});
    ASSERT_TRUE(attendre("Texte:go"));
    // Plays all 240 queued samples, so the queue is empty afterwards. The second call, 401 ms
    // later on the manual clock, finds no sound left, and the level has to fall to zero.
    rendre(240);
    horloge_manuelle.avancer(401ms);
    rendre(240);
    ASSERT_TRUE(attendre("Niveau:0.500000"));
    // Awaited second, as the order matters: the level of the sound must come before the zero that
    // follows the silence.
    ASSERT_TRUE(attendre("Niveau:0.000000"));
}

// Does not use the fixture, because the opening has to fail before any service is needed: the
// context names no endpoint, timer or pilot.
TEST(OuvertureSession, EchecsSansRienLaisserTourner) {
    auto rt = commun::execution::Runtime::creer(1, 1);
    ASSERT_TRUE(rt);
    console::ConsoleMemoire console;
    struct Cas {
        std::vector<std::string> cles;
        bool peripherique;
        const char* erreur;
    };
    // A list of blank or empty keys counts as no key at all and gives the same error as an empty
    // list. The last row has a usable key, so that the missing loudspeaker is what stops the
    // opening.
    for (const Cas& cas : {Cas{{}, true, "Aucune clé API Gemini configurée dans backend_ia/.env"},
                           Cas{{" ", ""}, true, "Aucune clé API Gemini configurée dans backend_ia/.env"},
                           Cas{{"CLE"}, false, "Aucun haut-parleur détecté sur le système."}}) {
        plateforme::SystemeAudioFictif audio{plateforme::SystemeAudioFictif::Reglages{.peripherique_present = cas.peripherique}};
        // A new channel for each row, since its sending half is moved into the call and cannot be
        // used again.
        auto [tx, rx] = commun::execution::creer_canal<EvenementVocal>((*rt)->executeur(), 200);
        cerveau_vocal::ContexteSessionVocale c;
        c.executeur = (*rt)->executeur();
        c.audio = &audio;
        c.console = &console;
        c.coffre = std::make_shared<cerveau_vocal::CoffreMemoire>("/nonexistent/memoire.vault", "M", "HWID-TEST", console);
        auto ouverte = cerveau_vocal::ouvrir_session_vocale(cerveau_vocal::nouveau_gestionnaire_cles(cas.cles),
                                                           std::move(tx), true, c);
        ASSERT_FALSE(ouverte);
        EXPECT_EQ(ouverte.error(), cas.erreur);
        // A failed opening must not leave an audio stream behind, even when the device is present.
        EXPECT_FALSE(audio.flux_existe());
        // The sender passed in was released: the channel is closed and empty.
        auto recu = (*rt)->bloquer_sur(rx.recevoir());
        // The receive above has no time limit: had a failed opening kept the sending half, it
        // would wait for ever instead of returning nothing.
        EXPECT_FALSE(recu);
    }
}

}  // namespace
