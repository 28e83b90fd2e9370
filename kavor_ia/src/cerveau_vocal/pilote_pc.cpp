/*
 * Carries out spoken computer commands: an action word and a target become key presses, an opened
 * address or a started program, and the outcome comes back as a French sentence for the voice
 * model. `repondre_controler_ordinateur` checks the permission and reads the arguments, then
 * `executer_action_pc` picks one handler. Key sequences all go through `jouer`, and web addresses
 * through `ouvrir_page_web`, which screens them before the launcher sees them. Handlers report
 * failure as an unexpected string, which becomes ordinary text at the outer edge. `PilotePc` holds
 * references to the launcher, key injector and console, which must outlive it.
 */
#include "cerveau_vocal/pilote_pc.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <initializer_list>
#include <thread>

#include "commun/texte/unicode.hpp"

namespace cerveau_vocal {

namespace {

using plateforme::ActionTouche;
using namespace std::chrono_literals;

// Windows virtual-key codes.
constexpr std::uint8_t vk_volume_haut = 0xAF;
constexpr std::uint8_t vk_volume_bas = 0xAE;
constexpr std::uint8_t vk_muet = 0xAD;
constexpr std::uint8_t vk_suivant = 0xB0;
constexpr std::uint8_t vk_precedent = 0xB1;
constexpr std::uint8_t vk_stop = 0xB2;
constexpr std::uint8_t vk_lecture_pause = 0xB3;
constexpr std::uint8_t vk_windows_gauche = 0x5B;
constexpr std::uint8_t vk_impression_ecran = 0x2C;
constexpr std::uint8_t vk_controle = 0x11;
// Virtual-key codes of letters equal their upper-case ASCII codes, here 'W'.
constexpr std::uint8_t vk_w = 0x57;

constexpr std::uint64_t crans_par_defaut = 5;

bool parmi(std::string_view mot, std::initializer_list<std::string_view> mots) {
    return std::find(mots.begin(), mots.end(), mot) != mots.end();
}

bool commence_par_http(std::string_view texte) {
    return texte.starts_with("http://") || texte.starts_with("https://");
}

// Digits only, one optional leading "+", at most 2^64 - 1; anything else gives 5.
std::uint64_t nombre_de_crans(std::string_view cible) {
    std::string_view chiffres = cible;
    // `from_chars` does not accept a plus sign, so one is removed first: "+12" gives 12, while
    // "++12" still holds a sign and falls back to 5.
    if (chiffres.starts_with('+')) chiffres.remove_prefix(1);
    if (chiffres.empty() || !std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return crans_par_defaut;
    }
    std::uint64_t n = 0;
    const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), n);
    // The digits are already checked, so what fails here is overflow: "20000000000000000000"
    // exceeds 64 bits and gives 5.
    if (erreur != std::errc{} || fin != chiffres.data() + chiffres.size()) return crans_par_defaut;
    return n;
}

// Calls `f` with each code point of the text (U+FFFD for a bad sequence); stops when it says so.
template <typename F>
bool aucun_point(std::string_view texte, F&& refuse) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(texte.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(texte.data(), i, n, c);
        if (c < 0) c = 0xFFFD;
        if (refuse(c)) return false;
    }
    return true;
}

// Covers ASCII controls, DEL, the C1 range and Unicode white space such as U+00A0 or U+2028. The
// last two groups take several bytes in UTF-8, which is why the address is walked by code point
// and not by byte.
bool controle_ou_blanc(UChar32 c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || u_isUWhiteSpace(c); }

bool caractere_hote(char c) {
    // Bytes from 0x80 up let host names with accented letters through. The cast is needed because
    // plain `char` may be signed, and such bytes would then compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '%' || static_cast<unsigned char>(c) >= 0x80;
}

// Why an address may not be opened, or nothing when it may: http or https with a host, and no quote,
// white space or control character anywhere.
std::optional<std::string> refus_adresse(std::string_view adresse) {
    if (!aucun_point(adresse, [](UChar32 c) { return c == '"' || c == '\'' || controle_ou_blanc(c); })) {
        return "adresse refusée (guillemet, espace ou caractère de contrôle)";
    }
    // Needs an address that contains "://"; `ouvrir_page_web` ensures it by adding a scheme when
    // there is none.
    std::string_view reste = adresse.substr(adresse.find("://") + 3);
    std::string_view autorite = reste.substr(0, reste.find_first_of("/?#"));
    if (const auto arobase = autorite.rfind('@'); arobase != std::string_view::npos) autorite.remove_prefix(arobase + 1);
    std::string_view hote = autorite;
    std::string_view port;
    // A bracketed IPv6 host contains colons itself, so it is cut at "]" before the port is sought:
    // "[::1]:8080" gives "::1" and "8080". `fin == 1` is the empty "[]".
    if (hote.starts_with('[')) {
        const auto fin = hote.find(']');
        if (fin == std::string_view::npos || fin == 1) return "adresse refusée (hôte invalide)";
        const std::string_view ipv6 = hote.substr(1, fin - 1);
        if (!std::all_of(ipv6.begin(), ipv6.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
            })) {
            return "adresse refusée (hôte invalide)";
        }
        port = hote.substr(fin + 1);
        if (!port.empty() && !port.starts_with(':')) return "adresse refusée (hôte invalide)";
        if (!port.empty()) port.remove_prefix(1);
    } else {
        // Cut at the first colon: "exemple.fr:80:90" leaves "80:90" as port, which the digit check
        // below refuses.
        if (const auto deux_points = hote.find(':'); deux_points != std::string_view::npos) {
            port = hote.substr(deux_points + 1);
            hote = hote.substr(0, deux_points);
        }
        if (hote.empty() || !std::all_of(hote.begin(), hote.end(), caractere_hote)) return "adresse refusée (hôte invalide)";
    }
    // An empty port passes, so "exemple.fr:" is accepted like "exemple.fr".
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "adresse refusée (port invalide)";
    }
    return std::nullopt;
}

std::vector<ActionTouche> appui(std::uint8_t code, std::chrono::milliseconds apres = 0ms) {
    std::vector<ActionTouche> sequence{plateforme::enfoncer(code), plateforme::attendre(15ms), plateforme::relacher(code)};
    // The optional wait after the release separates repeated presses, or gives the key time to act
    // before the next step.
    if (apres > 0ms) sequence.push_back(plateforme::attendre(apres));
    return sequence;
}

// Modifier down, 15 ms, key down, 25 ms, key up, 15 ms, modifier up.
std::vector<ActionTouche> combinaison(std::uint8_t modificateur, std::uint8_t touche) {
    // The modifier encloses the key: pressed first so that the key arrives as a shortcut, released
    // last so that it does not stay down for the user's next keystrokes.
    return {plateforme::enfoncer(modificateur), plateforme::attendre(15ms), plateforme::enfoncer(touche),
            plateforme::attendre(25ms),         plateforme::relacher(touche), plateforme::attendre(15ms),
            plateforme::relacher(modificateur)};
}

// The song text of a "musique:..." or "chanson:..." target: between the first ":" and the next.
std::string_view texte_apres_prefixe(std::string_view brut) {
    // Works on the target as received, so the song keeps its capitals: "Chanson:Berceuse:lente"
    // gives "Berceuse". Without a colon, `npos + 1` is 0 and the whole text is kept.
    std::string_view reste = brut.substr(brut.find(':') + 1);
    return reste.substr(0, reste.find(':'));
}

}  // namespace

PilotePc::PilotePc(plateforme::Lanceur& lanceur, plateforme::InjectionTouches& touches, console::Console& console,
                   ReglagesPilotePc reglages)
    : lanceur_(lanceur), touches_(touches), console_(console), reglages_(std::move(reglages)) {}

// Prints a sending failure once, here, and still returns it, so callers add their own sentence or,
// like `arreter_lecture`, ignore it.
std::expected<void, std::string> PilotePc::jouer(const std::vector<ActionTouche>& sequence) {
    auto joue = touches_.jouer(sequence);
    if (!joue) console_.erreur("❌ [Pilote PC] Erreur envoi touches : " + joue.error());
    return joue;
}

std::expected<std::string, std::string> PilotePc::executer_action_pc(std::string_view action, std::string_view cible) {
    // The trimmed lower-case copies serve for matching and for the log line. Handlers receive the
    // original `cible`, because case matters in addresses and titles.
    const std::string a = commun::texte::minuscules(commun::texte::rogner(action));
    const std::string c = commun::texte::minuscules(commun::texte::rogner(cible));
    console_.sortie("⚡ [Pilote PC] Exécution requise : action='" + a + "', cible='" + c + "'");

    // The tests run in order and the first match wins. Most look at the target too, so a command
    // word placed there works even with another action: "ouvrir_app" with "volume_up" raises the
    // volume, by 5 steps since that target is not a number. A new word must be checked against the
    // tests above it.
    if (parmi(a, {"volume_up", "monter_volume", "augmenter_volume"}) || parmi(c, {"volume_up", "augmenter_volume"})) {
        return changer_volume(cible, true);
    }
    if (parmi(a, {"baisser_volume", "volume_down", "diminuer_volume"}) || parmi(c, {"volume_down", "baisser_volume"})) {
        return changer_volume(cible, false);
    }
    if (parmi(a, {"couper_son", "mute"}) || parmi(c, {"mute", "couper_son"})) {
        return touche_media(vk_muet, "🔇 [Pilote PC] Son basculé Mute / Unmute", "Le son du PC a été coupé / rétabli.");
    }
    if (parmi(a, {"media_suivant", "morceau_suivant", "next_track"}) || parmi(c, {"suivant", "next"})) {
        return touche_media(vk_suivant, "⏭️ [Pilote PC] Morceau suivant déclenché", "Passage au morceau suivant.");
    }
    if (parmi(a, {"media_precedent", "previous_track"}) || parmi(c, {"precedent"})) {
        return touche_media(vk_precedent, "⏮️ [Pilote PC] Morceau précédent déclenché", "Retour au morceau précédent.");
    }
    if (parmi(a, {"media_pause", "pause", "play"}) || parmi(c, {"pause", "play"})) return basculer_lecture();
    if (parmi(a, {"fermer_onglet"}) || parmi(c, {"fermer_onglet", "fermer_page"})) return fermer_onglet_actif();
    if (parmi(a, {"capture_ecran", "screenshot"}) || parmi(c, {"capture_ecran", "screenshot"})) {
        return prendre_capture_ecran();
    }
    // Tested on the lower-case copy, so "Musique:" counts as well, but the song itself is cut from
    // the original target.
    const bool cible_musique = c.starts_with("musique:") || c.starts_with("chanson:");
    if (parmi(a, {"jouer_musique", "lancer_musique", "musique"}) || cible_musique) {
        return lancer_musique_youtube(cible_musique ? texte_apres_prefixe(cible) : cible);
    }
    if (parmi(a, {"naviguer", "ouvrir_url"})) return ouvrir_page_web(cible);
    if (parmi(a, {"ouvrir_app", "lancer_app"})) return lancer_application(cible);
    // An unrecognised action is decided by its target: an http address opens as a page, anything
    // else is taken as an application name.
    if (commence_par_http(cible)) return ouvrir_page_web(cible);
    return lancer_application(cible);
}

std::expected<std::string, std::string> PilotePc::changer_volume(std::string_view cible, bool monter) {
    // The cap bounds both the sequence, four entries per step, and the time it plays. Three steps
    // make 12 entries and 3 x (15 + 30) = 135 ms; a target of "0" gives an empty sequence.
    const std::uint64_t crans = std::min(nombre_de_crans(cible), crans_volume_maximum);
    std::vector<ActionTouche> sequence;
    for (std::uint64_t k = 0; k < crans; ++k) {
        auto un = appui(monter ? vk_volume_haut : vk_volume_bas, 30ms);
        sequence.insert(sequence.end(), un.begin(), un.end());
    }
    if (auto joue = jouer(sequence); !joue) return std::unexpected("Impossible d'envoyer les touches au PC : " + joue.error());
    const std::string n = std::to_string(crans);
    if (monter) {
        console_.sortie("🔊 [Pilote PC] Volume augmenté de " + n + " crans");
        return "Le volume du PC a été augmenté de " + n + " crans.";
    }
    console_.sortie("🔉 [Pilote PC] Volume baissé de " + n + " crans");
    return "Le volume du PC a été diminué de " + n + " crans.";
}

std::expected<std::string, std::string> PilotePc::touche_media(std::uint8_t code, std::string_view ligne,
                                                               std::string_view succes) {
    // The success line and sentence come after the keys were sent; on failure neither is produced.
    if (auto joue = jouer(appui(code)); !joue) return std::unexpected("Impossible d'envoyer les touches au PC : " + joue.error());
    console_.sortie(ligne);
    return std::string(succes);
}

std::expected<std::string, std::string> PilotePc::basculer_lecture() {
    return touche_media(vk_lecture_pause, "⏯️ [Pilote PC] Lecture / Pause basculée", "Lecture / Pause basculée avec succès.");
}

std::expected<std::string, std::string> PilotePc::fermer_onglet_actif() {
    // Windows delivers injected keys to the window that has the focus, so Ctrl+W closes the tab of
    // whichever program is in front.
    if (auto joue = jouer(combinaison(vk_controle, vk_w)); !joue) {
        return std::unexpected("Impossible d'envoyer les touches au PC : " + joue.error());
    }
    console_.sortie("❌ [Pilote PC] Onglet actif fermé (Ctrl+W)");
    return std::string("L'onglet actif a été fermé.");
}

std::expected<std::string, std::string> PilotePc::prendre_capture_ecran() {
    // Windows itself saves the picture on Win + Print Screen. Success here means that the keys
    // were sent; the file is not looked up.
    if (auto joue = jouer(combinaison(vk_windows_gauche, vk_impression_ecran)); !joue) {
        return std::unexpected("Impossible d'envoyer les touches au PC : " + joue.error());
    }
    console_.sortie("📸 [Pilote PC] Capture d'écran enregistrée");
    return std::string("Capture d'écran enregistrée dans votre dossier Images/Captures d'écran.");
}

// Stops what is playing before a song is opened. Opening goes on when the key cannot be sent (the
// error line is printed): the song is what was asked for.
void PilotePc::arreter_lecture() { (void)jouer(appui(vk_stop, 50ms)); }

std::expected<std::string, std::string> PilotePc::lancer_musique_youtube(std::string_view morceau) {
    const std::string texte(commun::texte::rogner(morceau));
    if (texte.empty()) return std::unexpected("Aucun morceau ou artiste spécifié.");
    // A direct address needs no search and opens as it is.
    if (commence_par_http(texte)) {
        arreter_lecture();
        return ouvrir_page_web(texte);
    }

    std::vector<ResultatVideo> resultats;
    try {
        // The thread is joined at once, so this call still waits for the search and capturing
        // locals by reference is sound. The inner catch is required: an exception leaving a thread
        // function ends the program. The outer one handles a thread that cannot be created. Either
        // way the result is an empty list, which leads to the search page below.
        std::thread recherche([&] {
            try {
                resultats = rechercher_video(texte);
            } catch (const std::exception&) {
                resultats.clear();
            }
        });
        recherche.join();
    } catch (const std::system_error&) {
        resultats.clear();  // no thread to run the search: no result
    }
    console_.sortie("🎵 [Pilote PC] " + std::to_string(resultats.size()) + " résultats trouvés pour '" + texte + "'");

    const std::string site = "https://" + reglages_.hote_video;
    // The number of results decides: none opens a search page, one plays at once, several open
    // nothing. The text is encoded because it may hold spaces or "&", which would break the query
    // string.
    if (resultats.empty()) {
        arreter_lecture();
        console_.sortie("⚠️ [Pilote PC] Fallback : ouverture recherche YouTube pour '" + texte + "'");
        return ouvrir_page_web(site + "/embed?listType=search&list=" + encoder_formulaire(texte) + "&autoplay=1");
    }
    if (resultats.size() == 1) {
        arreter_lecture();
        auto ouverte = ouvrir_page_web(site + "/watch?v=" + resultats.front().id + "&autoplay=1");
        if (!ouverte) return ouverte;
        // The persona tells the model to announce the title when a result starts with this prefix.
        return "LANCEMENT_DIRECT: '" + resultats.front().titre + "'";
    }
    // Playback is not stopped here since nothing is opened yet. The model reads the list aloud and
    // calls back with "ouvrir_url" and the chosen address, which is why each entry carries its
    // full link. Numbering starts at 1.
    std::string liste = "RESULTATS_YOUTUBE pour '" + texte + "' :\n";
    for (std::size_t k = 0; k < resultats.size(); ++k) {
        liste += std::to_string(k + 1) + ". " + resultats[k].titre + " | " + site + "/watch?v=" + resultats[k].id +
                 "&autoplay=1\n";
    }
    return liste;
}

std::expected<std::string, std::string> PilotePc::ouvrir_page_web(std::string_view adresse_brute) {
    std::string adresse(commun::texte::rogner(adresse_brute));
    if (!commence_par_http(adresse)) adresse = "https://" + adresse;

    std::expected<void, std::string> ouverte;
    // A refused address and a launcher failure end in the same `ouverte`, so both are logged and
    // reported alike, and a refused address does not reach the launcher.
    if (auto refus = refus_adresse(adresse)) {
        ouverte = std::unexpected(*refus);
    } else {
        ouverte = lanceur_.ouvrir(adresse);
    }
    if (!ouverte) {
        console_.erreur("❌ [Pilote PC] Erreur ouverture URL '" + adresse + "': " + ouverte.error());
        return std::unexpected("Impossible d'ouvrir l'URL '" + adresse + "' : " + ouverte.error());
    }
    console_.sortie("✅ [Pilote PC] URL ouverte : " + adresse);
    return "La page web '" + adresse + "' est ouverte.";
}

// Reports a launch that has already happened: `resultat` is computed by the caller as an argument.
// The reply repeats the name as the user gave it, while the success line in the console shows the
// normalised one.
std::expected<std::string, std::string> PilotePc::demarrer_application(std::string_view nom_brut, std::string_view nom,
                                                                       std::expected<void, std::string> resultat) {
    if (!resultat) {
        console_.erreur("❌ [Pilote PC] Erreur lancement application '" + std::string(nom_brut) + "': " + resultat.error());
        return std::unexpected("Impossible de lancer '" + std::string(nom_brut) + "' : " + resultat.error());
    }
    console_.sortie("✅ [Pilote PC] Application lancée avec succès : " + std::string(nom));
    return "L'application '" + std::string(nom_brut) + "' a été lancée sur l'ordinateur.";
}

std::expected<std::string, std::string> PilotePc::lancer_application(std::string_view nom_brut) {
    const std::string nom = commun::texte::minuscules(commun::texte::rogner(nom_brut));
    const auto contient = [&](std::initializer_list<std::string_view> mots) {
        return std::any_of(mots.begin(), mots.end(), [&](std::string_view m) { return nom.find(m) != std::string::npos; });
    };
    // Names are matched by substring and the first hit wins, so "google chrome" finds "chrome" and
    // "bloc-notes" already matches "note". A new keyword that contains an earlier one must be
    // placed before it. `lancer` takes a program name, `ouvrir` an address whose scheme selects
    // the application.
    if (contient({"chrome"})) return demarrer_application(nom_brut, nom, lanceur_.lancer("chrome"));
    if (contient({"spotify"})) return demarrer_application(nom_brut, nom, lanceur_.ouvrir("spotify:"));
    if (contient({"mt5", "metatrader"})) return demarrer_application(nom_brut, nom, lanceur_.lancer("terminal64"));
    if (contient({"calc", "calculatrice"})) return demarrer_application(nom_brut, nom, lanceur_.lancer("calc"));
    if (contient({"note", "bloc-notes", "notepad"})) return demarrer_application(nom_brut, nom, lanceur_.lancer("notepad"));
    if (contient({"tradingview"})) return ouvrir_page_web(reglages_.accueil_graphiques);
    if (contient({"youtube"})) return ouvrir_page_web("https://" + reglages_.hote_video);
    if (contient({"discord"})) return demarrer_application(nom_brut, nom, lanceur_.ouvrir("discord:"));
    if (contient({"telegram"})) return demarrer_application(nom_brut, nom, lanceur_.ouvrir("tg:"));
    // Only an installed application, looked up by its whole name ("visual studio code"): a name the
    // model read somewhere must never start an arbitrary program of the search path (poweroff,
    // reboot...), and it is never a command line, so it needs no screening of its own.
    return demarrer_application(nom_brut, nom, lanceur_.lancer_application(nom));
}

std::vector<ResultatVideo> PilotePc::rechercher_video(std::string_view requete) const {
    // The qualification is needed: inside the class the bare name would find this member and not
    // the free function that does the search.
    return cerveau_vocal::rechercher_video(reglages_.adresse_recherche, requete, reglages_.delai_recherche);
}

std::string repondre_controler_ordinateur(PilotePc& pilote, const commun::json::Valeur& args, bool controle_autorise,
                                          console::Console& console) {
    // Checked before the arguments are read, so without permission no action is started, whatever
    // the model asked for.
    if (!controle_autorise) {
        console.erreur("⛔ [Pilote PC] Contrôle du PC non autorisé pour cette session : action ignorée.");
        return "Action refusée : le contrôle de l'ordinateur n'est pas autorisé pour cette session.";
    }
    // A missing key, a value that is not a string, or arguments that are not an object (null, for
    // example) give the default. With {"cible": "calculatrice"} the action becomes "ouvrir_app"
    // and the calculator starts.
    const auto membre = [&](const char* cle, std::string defaut) {
        if (args.is_object()) {
            auto it = args.find(cle);
            if (it != args.end() && it->is_string()) return it->get<std::string>();
        }
        return defaut;
    };
    auto resultat = pilote.executer_action_pc(membre("action", "ouvrir_app"), membre("cible", ""));
    // Errors also become plain text, since the reply to the model is a single string and it has to
    // be able to tell the user what went wrong.
    if (!resultat) return "Erreur lors de l'exécution : " + resultat.error();
    return *resultat;
}

PilotePc& pilote_pc_par_defaut() {
    // Built on the first call and shared by later ones. C++ makes this initialisation thread-safe,
    // but it does not serialise the actions that callers then run on the shared object.
    static PilotePc pilote(plateforme::lanceur_par_defaut(), plateforme::injection_touches_par_defaut(),
                           console::console_standard());
    return pilote;
}

}  // namespace cerveau_vocal
