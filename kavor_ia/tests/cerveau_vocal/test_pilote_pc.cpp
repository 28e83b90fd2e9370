/*
 * Checks the remote control of the PC with a simulated launcher, keyboard and console, so no key
 * is pressed and no program started. A table sends an action and its target to executer_action_pc
 * and compares the reply, the keys, the launch requests and the console lines. Song requests go
 * through a local fake video site, where the number of results decides between a search page, a
 * direct launch and a list to choose from. The end of the file tests the page scan and the form
 * encoding that the search is built on.
 */
#include <gtest/gtest.h>

#include "banc_essai/faux_site_video/faux_site_video.hpp"
#include "cerveau_vocal/pilote_pc.hpp"
#include "plateforme/doubles/injection_touches_fictive.hpp"
#include "plateforme/doubles/lanceur_fictif.hpp"

namespace {

using namespace cerveau_vocal;
using namespace std::chrono_literals;
using plateforme::ActionTouche;
using Demande = plateforme::LanceurFictif::Demande;

// Expected keys for repeated presses: down, 15 ms, up, then a pause after each press. Three
// presses with a 30 ms pause make 12 actions, and zero presses give an empty list.
std::vector<ActionTouche> appuis(std::uint8_t code, int fois, std::chrono::milliseconds apres) {
    std::vector<ActionTouche> s;
    for (int k = 0; k < fois; ++k) {
        s.insert(s.end(), {plateforme::enfoncer(code), plateforme::attendre(15ms), plateforme::relacher(code)});
        // A zero pause adds no action at all, because the comparison covers the whole list and a
        // wait of 0 ms would count as a difference.
        if (apres > 0ms) s.push_back(plateforme::attendre(apres));
    }
    return s;
}

// The modifier goes down first and comes up last, so the key is pressed and released while it is
// held. The waits are part of what the tests compare.
std::vector<ActionTouche> combinaison(std::uint8_t mod, std::uint8_t touche) {
    return {plateforme::enfoncer(mod),     plateforme::attendre(15ms), plateforme::enfoncer(touche),
            plateforme::attendre(25ms),    plateforme::relacher(touche), plateforme::attendre(15ms),
            plateforme::relacher(mod)};
}

// The three kinds of request are kept apart because they are different ways to start something:
// opening an address, running a known program, or looking a name up among the installed
// applications.
Demande ouvrir(std::string adresse) { return {Demande::Genre::ouvrir, {std::move(adresse)}}; }
Demande lancer(std::string programme) { return {Demande::Genre::lancer, {std::move(programme)}}; }
Demande application(std::string nom) { return {Demande::Genre::application, {std::move(nom)}}; }

// Sent before music is opened, so that what is already playing stops; the 50 ms pause comes before
// the launch. Must be defined above cas_actions: globals of one source file are initialised in
// order, and the table copies this one.
const auto stop = appuis(0xB2, 1, 50ms);

// pilote works on the three doubles that the tests inspect afterwards, so it is declared after
// them: they are built before it and destroyed after it. The installed names are in lower case,
// like the names the driver looks up.
struct Banc {
    Banc() : pilote(lanceur, touches, console, reglages()) { lanceur.installer({"firefox", "gimp", "visual studio code"}); }
    static ReglagesPilotePc reglages() {
        ReglagesPilotePc r;
        r.adresse_recherche = "http://127.0.0.1:1";  // nothing listens: no result
        r.delai_recherche = 2s;
        return r;
    }
    plateforme::LanceurFictif lanceur;
    plateforme::InjectionTouchesFictive touches;
    console::ConsoleMemoire console;
    PilotePc pilote;
};

// One row of the table: an action and its target, then everything the call may leave behind. An
// empty list is an expectation too: no key, no launch or no line.
struct CasAction {
    const char* nom;
    std::string action;
    std::string cible;
    std::vector<ActionTouche> touches;
    std::vector<Demande> demandes;
    std::vector<std::string> lignes;  // after the "Exécution requise" line; stdout
    std::vector<std::string> erreurs;  // stderr
    // A plain text stands for a success, whereas a failure has to be wrapped in std::unexpected.
    // The comparison therefore fails if the right words come back with the wrong status.
    std::expected<std::string, std::string> resultat;
};

void PrintTo(const CasAction& cas, std::ostream* os) { *os << cas.nom; }

class ActionsPc : public ::testing::TestWithParam<CasAction> {};

// Every row gets a fresh bench, so keys, requests and lines cannot leak from one case to the next.
TEST_P(ActionsPc, ToucheLanceEtRepond) {
    const CasAction& cas = GetParam();
    Banc banc;
    EXPECT_EQ(banc.pilote.executer_action_pc(cas.action, cas.cible), cas.resultat);
    EXPECT_EQ(banc.touches.actions(), cas.touches);
    EXPECT_EQ(banc.lanceur.demandes(), cas.demandes);
    auto sortie = banc.console.lignes_sortie();
    // Has to be a fatal check: erasing the first element of an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(sortie.empty());
    // The first line announces the normalised action and target; it has its own test, so the rows
    // list only what follows it.
    sortie.erase(sortie.begin());
    EXPECT_EQ(sortie, cas.lignes);
    EXPECT_EQ(banc.console.lignes_erreur(), cas.erreurs);
}

// Made a std::string so that it can be joined to the literals of the table with +, and placed
// above the table so that it is initialised first.
const std::string introuvable(plateforme::application_introuvable);

// Volume rows show how the number of steps is read from the target. "3", "0" and "+2" are taken as
// they are, while "-2", " 3" and a word such as "volume_up" fall back to 5. 18446744073709551615
// is the largest 64-bit value: it is read and then capped at 50. One more overflows and gives 5
// again. Action names are matched without regard to case or outer spaces, and a target can select
// the action by itself, as "volume_up" does under "ouvrir_app".
const std::vector<CasAction> cas_actions = {
    {"volume_par_la_cible", "ouvrir_app", "volume_up", appuis(0xAF, 5, 30ms), {},
     {"🔊 [Pilote PC] Volume augmenté de 5 crans"}, {}, "Le volume du PC a été augmenté de 5 crans."},
    {"volume_trois", "augmenter_volume", "3", appuis(0xAF, 3, 30ms), {}, {"🔊 [Pilote PC] Volume augmenté de 3 crans"}, {},
     "Le volume du PC a été augmenté de 3 crans."},
    {"volume_zero", "augmenter_volume", "0", {}, {}, {"🔊 [Pilote PC] Volume augmenté de 0 crans"}, {},
     "Le volume du PC a été augmenté de 0 crans."},
    {"volume_negatif", "augmenter_volume", "-2", appuis(0xAF, 5, 30ms), {}, {"🔊 [Pilote PC] Volume augmenté de 5 crans"}, {},
     "Le volume du PC a été augmenté de 5 crans."},
    {"action_en_capitales", "AUGMENTER_VOLUME ", "+2", appuis(0xAF, 2, 30ms), {},
     {"🔊 [Pilote PC] Volume augmenté de 2 crans"}, {}, "Le volume du PC a été augmenté de 2 crans."},
    {"volume_plafonne", "baisser_volume", "18446744073709551615", appuis(0xAE, 50, 30ms), {},
     {"🔉 [Pilote PC] Volume baissé de 50 crans"}, {}, "Le volume du PC a été diminué de 50 crans."},
    {"volume_debordant", "volume_down", "18446744073709551616", appuis(0xAE, 5, 30ms), {},
     {"🔉 [Pilote PC] Volume baissé de 5 crans"}, {}, "Le volume du PC a été diminué de 5 crans."},
    {"volume_espace", "diminuer_volume", " 3", appuis(0xAE, 5, 30ms), {}, {"🔉 [Pilote PC] Volume baissé de 5 crans"}, {},
     "Le volume du PC a été diminué de 5 crans."},
    {"muet", "mute", "", appuis(0xAD, 1, 0ms), {}, {"🔇 [Pilote PC] Son basculé Mute / Unmute"}, {},
     "Le son du PC a été coupé / rétabli."},
    {"suivant_par_la_cible", "quelconque", "Next", appuis(0xB0, 1, 0ms), {}, {"⏭️ [Pilote PC] Morceau suivant déclenché"}, {},
     "Passage au morceau suivant."},
    {"precedent", "media_precedent", "", appuis(0xB1, 1, 0ms), {}, {"⏮️ [Pilote PC] Morceau précédent déclenché"}, {},
     "Retour au morceau précédent."},
    {"lecture_pause", "media_pause", "", appuis(0xB3, 1, 0ms), {}, {"⏯️ [Pilote PC] Lecture / Pause basculée"}, {},
     "Lecture / Pause basculée avec succès."},
    {"fermer_onglet", "x", "fermer_page", combinaison(0x11, 0x57), {}, {"❌ [Pilote PC] Onglet actif fermé (Ctrl+W)"}, {},
     "L'onglet actif a été fermé."},
    {"capture", "screenshot", "", combinaison(0x5B, 0x2C), {}, {"📸 [Pilote PC] Capture d'écran enregistrée"}, {},
     "Capture d'écran enregistrée dans votre dossier Images/Captures d'écran."},
    {"musique_vide", "jouer_musique", "musique:", {}, {}, {}, {}, std::unexpected("Aucun morceau ou artiste spécifié.")},
    {"musique_adresse", "jouer_musique", " https://www.youtube.com/watch?v=dQw4w9WgXcQ ", stop,
     {ouvrir("https://www.youtube.com/watch?v=dQw4w9WgXcQ")},
     {"✅ [Pilote PC] URL ouverte : https://www.youtube.com/watch?v=dQw4w9WgXcQ"}, {},
     "La page web 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' est ouverte."},
    {"action_inconnue_adresse", "regarder", "https://exemple.fr/a?b=1&c=2", {}, {ouvrir("https://exemple.fr/a?b=1&c=2")},
     {"✅ [Pilote PC] URL ouverte : https://exemple.fr/a?b=1&c=2"}, {},
     "La page web 'https://exemple.fr/a?b=1&c=2' est ouverte."},
    {"action_inconnue_mot", "demarrer", "Firefox", {}, {application("firefox")},
     {"✅ [Pilote PC] Application lancée avec succès : firefox"}, {}, "L'application 'Firefox' a été lancée sur l'ordinateur."},
    {"chrome_avant_youtube", "ouvrir_app", "Ouvre YouTube dans Chrome", {}, {lancer("chrome")},
     {"✅ [Pilote PC] Application lancée avec succès : ouvre youtube dans chrome"}, {},
     "L'application 'Ouvre YouTube dans Chrome' a été lancée sur l'ordinateur."},
    {"youtube", "lancer_app", "YouTube", {}, {ouvrir("https://www.youtube.com")},
     {"✅ [Pilote PC] URL ouverte : https://www.youtube.com"}, {}, "La page web 'https://www.youtube.com' est ouverte."},
    {"spotify", "ouvrir_app", "Spotify", {}, {ouvrir("spotify:")}, {"✅ [Pilote PC] Application lancée avec succès : spotify"},
     {}, "L'application 'Spotify' a été lancée sur l'ordinateur."},
    {"metatrader", "ouvrir_app", "MetaTrader 5", {}, {lancer("terminal64")},
     {"✅ [Pilote PC] Application lancée avec succès : metatrader 5"}, {},
     "L'application 'MetaTrader 5' a été lancée sur l'ordinateur."},
    {"calculatrice", "ouvrir_app", "calculatrice", {}, {lancer("calc")},
     {"✅ [Pilote PC] Application lancée avec succès : calculatrice"}, {},
     "L'application 'calculatrice' a été lancée sur l'ordinateur."},
    {"bloc_notes", "ouvrir_app", "Bloc-notes", {}, {lancer("notepad")},
     {"✅ [Pilote PC] Application lancée avec succès : bloc-notes"}, {},
     "L'application 'Bloc-notes' a été lancée sur l'ordinateur."},
    {"graphiques", "ouvrir_app", "TradingView", {}, {ouvrir("https://www.tradingview.com")},
     {"✅ [Pilote PC] URL ouverte : https://www.tradingview.com"}, {}, "La page web 'https://www.tradingview.com' est ouverte."},
    {"telegram", "ouvrir_app", "telegram", {}, {ouvrir("tg:")}, {"✅ [Pilote PC] Application lancée avec succès : telegram"},
     {}, "L'application 'telegram' a été lancée sur l'ordinateur."},
    {"discord", "ouvrir_app", "discord", {}, {ouvrir("discord:")}, {"✅ [Pilote PC] Application lancée avec succès : discord"},
     {}, "L'application 'discord' a été lancée sur l'ordinateur."},
    {"url_sans_schema", "ouvrir_url", " exemple.fr/page ", {}, {ouvrir("https://exemple.fr/page")},
     {"✅ [Pilote PC] URL ouverte : https://exemple.fr/page"}, {}, "La page web 'https://exemple.fr/page' est ouverte."},
    {"url_avec_guillemet", "naviguer", "https://a.fr/\"&calc", {}, {}, {},
     {"❌ [Pilote PC] Erreur ouverture URL 'https://a.fr/\"&calc': adresse refusée (guillemet, espace ou caractère de contrôle)"},
     std::unexpected("Impossible d'ouvrir l'URL 'https://a.fr/\"&calc' : adresse refusée (guillemet, espace ou caractère de contrôle)")},
    {"url_avec_espace", "ouvrir_url", "https://a.fr/x y", {}, {}, {},
     {"❌ [Pilote PC] Erreur ouverture URL 'https://a.fr/x y': adresse refusée (guillemet, espace ou caractère de contrôle)"},
     std::unexpected("Impossible d'ouvrir l'URL 'https://a.fr/x y' : adresse refusée (guillemet, espace ou caractère de contrôle)")},
    {"url_autre_schema", "ouvrir_url", "javascript:alert(1)", {}, {}, {},
     {"❌ [Pilote PC] Erreur ouverture URL 'https://javascript:alert(1)': adresse refusée (port invalide)"},
     std::unexpected("Impossible d'ouvrir l'URL 'https://javascript:alert(1)' : adresse refusée (port invalide)")},
    {"url_sans_hote", "ouvrir_url", "https:///etc/passwd", {}, {}, {},
     {"❌ [Pilote PC] Erreur ouverture URL 'https:///etc/passwd': adresse refusée (hôte invalide)"},
     std::unexpected("Impossible d'ouvrir l'URL 'https:///etc/passwd' : adresse refusée (hôte invalide)")},
    // Whatever the name, only the lookup of installed applications decides; nothing is screened or
    // started before it.
    {"programme_avec_chemin", "ouvrir_app", "../bin/sh", {}, {application("../bin/sh")}, {},
     {"❌ [Pilote PC] Erreur lancement application '../bin/sh': " + introuvable},
     std::unexpected("Impossible de lancer '../bin/sh' : " + introuvable)},
    {"programme_option", "ouvrir_app", "--help", {}, {application("--help")}, {},
     {"❌ [Pilote PC] Erreur lancement application '--help': " + introuvable},
     std::unexpected("Impossible de lancer '--help' : " + introuvable)},
    {"programme_metacaracteres", "ouvrir_app", "gimp;reboot", {}, {application("gimp;reboot")}, {},
     {"❌ [Pilote PC] Erreur lancement application 'gimp;reboot': " + introuvable},
     std::unexpected("Impossible de lancer 'gimp;reboot' : " + introuvable)},
    {"programme_vide", "ouvrir_app", "", {}, {application("")}, {},
     {"❌ [Pilote PC] Erreur lancement application '': " + introuvable},
     std::unexpected("Impossible de lancer '' : " + introuvable)},
    // A plain name only ever reaches an installed desktop application, never the search path.
    {"programme_simple", "ouvrir_app", " GIMP ", {}, {application("gimp")}, {"✅ [Pilote PC] Application lancée avec succès : gimp"}, {},
     "L'application ' GIMP ' a été lancée sur l'ordinateur."},
    // A name with spaces is one name, looked up whole.
    {"nom_avec_espaces", "lancer_app", "Visual Studio Code", {}, {application("visual studio code")},
     {"✅ [Pilote PC] Application lancée avec succès : visual studio code"}, {},
     "L'application 'Visual Studio Code' a été lancée sur l'ordinateur."},
    {"nom_avec_espaces_inconnu", "lancer_app", "Visual Studio", {}, {application("visual studio")}, {},
     {"❌ [Pilote PC] Erreur lancement application 'Visual Studio': " + introuvable},
     std::unexpected("Impossible de lancer 'Visual Studio' : " + introuvable)},
    {"mot_cle_avant_les_applications", "ouvrir_app", "Google Chrome", {}, {lancer("chrome")},
     {"✅ [Pilote PC] Application lancée avec succès : google chrome"}, {},
     "L'application 'Google Chrome' a été lancée sur l'ordinateur."},
};

INSTANTIATE_TEST_SUITE_P(Table, ActionsPc, ::testing::ValuesIn(cas_actions),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(ActionsPcLigne, LigneDExecutionNormalisee) {
    Banc banc;
    (void)banc.pilote.executer_action_pc("  ÉTEINDRE_ÉCRAN ", " Mon Écran\t");
    EXPECT_EQ(banc.console.lignes_sortie().front(),
              "⚡ [Pilote PC] Exécution requise : action='éteindre_écran', cible='mon écran'");
}

TEST(ActionsPcEchecs, LanceurEnEchec) {
    Banc banc;
    // The launcher's own message has to reach both the reply and the error console. "gimp" is an
    // installed name, so the failure cannot come from the lookup.
    banc.lanceur.echouer_avec("No such file or directory");
    EXPECT_EQ(banc.pilote.executer_action_pc("ouvrir_app", "gimp"),
              std::unexpected(std::string("Impossible de lancer 'gimp' : No such file or directory")));
    EXPECT_EQ(banc.pilote.executer_action_pc("ouvrir_url", "exemple.fr"),
              std::unexpected(std::string("Impossible d'ouvrir l'URL 'https://exemple.fr' : No such file or directory")));
    // Both calls share one bench, so the two error lines add up in the order of the calls.
    EXPECT_EQ(banc.console.lignes_erreur(),
              (std::vector<std::string>{"❌ [Pilote PC] Erreur lancement application 'gimp': No such file or directory",
                                        "❌ [Pilote PC] Erreur ouverture URL 'https://exemple.fr': No such file or directory"}));
}

TEST(ActionsPcEchecs, ToucheImpossibleAnnonceeCommeEchec) {
    Banc banc;
    // With the keyboard failing, the reply must be an error that carries the cause, not the usual
    // confirmation that the sound was toggled.
    banc.touches.echouer_avec("xdotool est introuvable");
    EXPECT_EQ(banc.pilote.executer_action_pc("mute", ""),
              std::unexpected(std::string("Impossible d'envoyer les touches au PC : xdotool est introuvable")));
    EXPECT_EQ(banc.console.lignes_erreur(), std::vector<std::string>{"❌ [Pilote PC] Erreur envoi touches : xdotool est introuvable"});
    // Just the execution line: the success message must not be printed when the key could not be
    // sent.
    EXPECT_EQ(banc.console.lignes_sortie().size(), 1u);
}

TEST(ControlerOrdinateur, RefuseSansPermissionEtExtraitLesArguments) {
    Banc banc;
    using commun::json::Valeur;
    // Without permission the request must stop before the driver: a refusal text for the model, a
    // line on the error console and no key pressed.
    EXPECT_EQ(repondre_controler_ordinateur(banc.pilote, Valeur{{"action", "mute"}}, false, banc.console),
              "Action refusée : le contrôle de l'ordinateur n'est pas autorisé pour cette session.");
    EXPECT_TRUE(banc.touches.actions().empty());
    EXPECT_EQ(banc.console.lignes_erreur(),
              std::vector<std::string>{"⛔ [Pilote PC] Contrôle du PC non autorisé pour cette session : action ignorée."});

    // Null arguments are accepted and become the action 'ouvrir_app' with an empty target. The
    // lookup of '' then fails, and the error comes back as ordinary text behind a fixed prefix.
    EXPECT_EQ(repondre_controler_ordinateur(banc.pilote, Valeur(nullptr), true, banc.console),
              "Erreur lors de l'exécution : Impossible de lancer '' : " + introuvable);
    // Being the first line of the output also proves that the refused call above printed no
    // execution line.
    EXPECT_EQ(banc.console.lignes_sortie().front(), "⚡ [Pilote PC] Exécution requise : action='ouvrir_app', cible=''");
    // An action that is not a text must not make the request fail: the target is still read and
    // decides what is launched.
    EXPECT_EQ(repondre_controler_ordinateur(banc.pilote, Valeur{{"action", 5}, {"cible", "Spotify"}}, true, banc.console),
              "L'application 'Spotify' a été lancée sur l'ordinateur.");
    EXPECT_EQ(repondre_controler_ordinateur(banc.pilote, Valeur{{"action", "media_pause"}, {"cible", ""}}, true, banc.console),
              "Lecture / Pause basculée avec succès.");
}

// ---- Song search --------------------------------------------------------------------------------

class Chanson : public ::testing::Test {
protected:
    // reglages(site) reads the address of the fake site, so site must already be built at this
    // point. Members are built in the order of their declaration, which is why site comes first
    // below.
    Chanson() : pilote(lanceur, touches, console, reglages(site)) {}
    static ReglagesPilotePc reglages(const banc_essai::FauxSiteVideo& site) {
        ReglagesPilotePc r;
        r.adresse_recherche = site.adresse();
        return r;
    }
    // Registers the page served for one search text, as pairs of video id and title. A search with
    // no registered page gives no result, which the first test below relies on.
    void page(const std::string& recherche, const std::vector<std::pair<std::string, std::string>>& videos) {
        site.definir_page(recherche, {banc_essai::FauxSiteVideo::page_de_resultats(videos)});
    }

    banc_essai::FauxSiteVideo site;
    plateforme::LanceurFictif lanceur;
    plateforme::InjectionTouchesFictive touches;
    console::ConsoleMemoire console;
    PilotePc pilote;
};

TEST_F(Chanson, AucunResultatOuvreLeLecteurDeRechercheEncode) {
    // The outer spaces are dropped before the search. With no result found, the driver falls back
    // to a player page that runs the same search, instead of reporting a failure.
    EXPECT_EQ(pilote.executer_action_pc("jouer_musique", " Simon & Garfunkel "),
              "La page web 'https://www.youtube.com/embed?listType=search&list=Simon+%26+Garfunkel&autoplay=1' est ouverte.");
    const auto requetes = site.requetes();
    // Exactly one request: an empty answer is not retried.
    ASSERT_EQ(requetes.size(), 1u);
    // The & has to be sent as %26; left as it is, it would end the parameter and the site would
    // search for "Simon" alone. The decoded text on the next line confirms the round trip.
    EXPECT_EQ(requetes[0].cible_brute, "/results?search_query=Simon+%26+Garfunkel");
    EXPECT_EQ(requetes[0].recherche, "Simon & Garfunkel");
    EXPECT_EQ(requetes[0].agent,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
    EXPECT_EQ(touches.actions(), stop);
    EXPECT_EQ(lanceur.demandes(),
              std::vector<Demande>{ouvrir("https://www.youtube.com/embed?listType=search&list=Simon+%26+Garfunkel&autoplay=1")});
    // The execution line shows the lower-case target, but the search keeps the capitals typed by
    // the user.
    EXPECT_EQ(console.lignes_sortie(),
              (std::vector<std::string>{
                  "⚡ [Pilote PC] Exécution requise : action='jouer_musique', cible='simon & garfunkel'",
                  "🎵 [Pilote PC] 0 résultats trouvés pour 'Simon & Garfunkel'",
                  "⚠️ [Pilote PC] Fallback : ouverture recherche YouTube pour 'Simon & Garfunkel'",
                  "✅ [Pilote PC] URL ouverte : https://www.youtube.com/embed?listType=search&list=Simon+%26+Garfunkel&autoplay=1",
              }));
}

TEST_F(Chanson, UnResultatLanceDirectement) {
    page("Daft Punk", {{"5NV6Rdv1a3I", "Daft Punk - Get Lucky"}});
    // The "Chanson:" prefix leads to the song search even though the action is unknown. The text
    // between the two colons is what gets searched: the page is registered under "Daft Punk", so
    // sending ":officiel" along would find nothing.
    EXPECT_EQ(pilote.executer_action_pc("quelconque", "Chanson:Daft Punk:officiel"), "LANCEMENT_DIRECT: 'Daft Punk - Get Lucky'");
    EXPECT_EQ(touches.actions(), stop);
    EXPECT_EQ(lanceur.demandes(), std::vector<Demande>{ouvrir("https://www.youtube.com/watch?v=5NV6Rdv1a3I&autoplay=1")});
    // Index 1, since index 0 is the execution line.
    EXPECT_EQ(console.lignes_sortie().at(1), "🎵 [Pilote PC] 1 résultats trouvés pour 'Daft Punk'");
}

TEST_F(Chanson, DeuxResultatsDonnentLaListeSansRienOuvrir) {
    // Both ids have eleven characters, and the dash at the end of the second one must be accepted
    // as part of it.
    page("jazz", {{"aaaaaaaaaa1", "Jazz du matin"}, {"bbbbbbbbbb-", "Jazz du soir"}});
    EXPECT_EQ(pilote.executer_action_pc("lancer_musique", "jazz"),
              "RESULTATS_YOUTUBE pour 'jazz' :\n"
              "1. Jazz du matin | https://www.youtube.com/watch?v=aaaaaaaaaa1&autoplay=1\n"
              "2. Jazz du soir | https://www.youtube.com/watch?v=bbbbbbbbbb-&autoplay=1\n");
    // With several results the choice goes back to the caller. The music already playing must not
    // be stopped either, so even the stop key is absent.
    EXPECT_TRUE(touches.actions().empty());
    EXPECT_TRUE(lanceur.demandes().empty());
}

TEST_F(Chanson, QuatreResultatsEnDonnentTrois) {
    // One more result than the list may hold. The page order is kept and the fourth title is
    // dropped.
    page("rock", {{"id_000000_1", "Premier titre"}, {"id_000000_2", "Deuxième titre"}, {"id_000000_3", "Troisième titre"},
                  {"id_000000_4", "Quatrième titre"}});
    EXPECT_EQ(pilote.executer_action_pc("musique", "rock"),
              "RESULTATS_YOUTUBE pour 'rock' :\n"
              "1. Premier titre | https://www.youtube.com/watch?v=id_000000_1&autoplay=1\n"
              "2. Deuxième titre | https://www.youtube.com/watch?v=id_000000_2&autoplay=1\n"
              "3. Troisième titre | https://www.youtube.com/watch?v=id_000000_3&autoplay=1\n");
    // The count announced is the one after the cut: 3, not the 4 videos on the page.
    EXPECT_EQ(console.lignes_sortie().at(1), "🎵 [Pilote PC] 3 résultats trouvés pour 'rock'");
}

TEST_F(Chanson, JeuDeCaracteresDeclare) {
    // \xe9 is é as a single ISO-8859-1 byte, which is not valid UTF-8 here. The driver has to
    // follow the declared charset and convert, or the title would come back damaged. Take care
    // when editing the text: a hexadecimal escape swallows any following letter from a to f.
    site.definir_page("ete", {banc_essai::FauxSiteVideo::page_de_resultats({{"xxxxxxxxxxx", "Chanson d'\xe9t\xe9"}}),
                              "text/html; charset=ISO-8859-1"});
    EXPECT_EQ(pilote.executer_action_pc("jouer_musique", "ete"), "LANCEMENT_DIRECT: 'Chanson d'été'");
}

TEST(RechercheVideo, SiteInjoignableNeDonneRien) {
    // A site that cannot be reached looks the same as a search without results: an empty list and
    // no exception. The short delay bounds how long the test can wait.
    EXPECT_TRUE(rechercher_video("http://127.0.0.1:1", "x", 2s).empty());
}

// ---- Page scan ----------------------------------------------------------------------------------

std::string bloc(std::string_view id, std::string_view titre) {
    // Smallest piece of a results page that the scan accepts: a video id followed by its title
    // text. Both are inserted without escaping, so a test can pass invalid ids or raw escapes.
    return std::string(R"({"videoId":")") + std::string(id) + R"(","title":{"runs":[{"text":")" + std::string(titre) + R"("}]}})";
}

TEST(ExtraireResultats, ReglesDuBalayage) {
    // A video that appears twice on the page is kept once, with its first title: "Encore lui" is
    // ignored.
    EXPECT_EQ(extraire_resultats_video(bloc("aaaaaaaaaaa", "Titre un") + bloc("aaaaaaaaaaa", "Encore lui") +
                                       bloc("bbbbbbbbbbb", "Titre deux") + "fin"),
              (std::vector<ResultatVideo>{{"Titre un", "aaaaaaaaaaa"}, {"Titre deux", "bbbbbbbbbbb"}}));
    // The id has the right length of eleven characters, so the dot alone is the reason for the
    // refusal.
    EXPECT_TRUE(extraire_resultats_video(bloc("aaaa.aaaaaa", "Titre refusé") + "fin").empty()) << "caractère d'id invalide";
    // "Mini" is four bytes long, one short of the minimum. The length is counted in bytes, so an
    // accented letter in UTF-8 counts for two.
    EXPECT_TRUE(extraire_resultats_video(bloc("aaaaaaaaaaa", "Mini") + "fin").empty()) << "titre de moins de 5 octets";
    EXPECT_TRUE(extraire_resultats_video(bloc("aaaaaaaaaaa", "https://x") + "fin").empty()) << "titre en adresse";
    // The title is searched for within a limited stretch after the id, and the 500 spaces push it
    // out of reach. Without that limit a video could pick up the title of something further down
    // the page.
    EXPECT_TRUE(extraire_resultats_video(std::string(R"("videoId":"aaaaaaaaaaa")") + std::string(500, ' ') +
                                         R"("text":"Trop loin")")
                    .empty())
        << "titre au-delà de 500 octets";
    // A page cut off in the middle of an entry must give nothing, rather than a partial title or a
    // read past the end. This one stops on the id, the next one inside the title.
    EXPECT_TRUE(extraire_resultats_video(R"("videoId":"aaaaaaaaaaa)").empty()) << "la page finit sur l'id";
    EXPECT_TRUE(extraire_resultats_video(R"("videoId":"aaaaaaaaaaa","text":"Sans fin)").empty()) << "titre sans guillemet final";
    EXPECT_EQ(extraire_resultats_video(bloc("aaaaaaaaaaa", R"(Titre \u0026 co)") + "x").at(0).titre, R"(Titre \u0026 co)");
}

TEST(EncoderFormulaire, EspacesEtReserves) {
    EXPECT_EQ(encoder_formulaire("Simon & Garfunkel"), "Simon+%26+Garfunkel");
    // Form encoding differs from ordinary URL encoding: a space becomes +, so a real + must be
    // sent as %2B, and ~ is encoded while - . _ * stay as they are. Encoding works byte by byte,
    // so é gives its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(encoder_formulaire("a+b/c?d=é-._*~"), "a%2Bb%2Fc%3Fd%3D%C3%A9-._*%7E");
}

}  // namespace
