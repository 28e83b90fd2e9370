#pragma once
// PC pilot: carries out the model's tool `controler_ordinateur` (media and volume keys, closing the
// active tab, a screenshot, a song found on the video site, a web page, an application) and answers
// with a French sentence for the model. Runs on the caller's thread and blocks it while keys are
// pressed, processes started and a song searched (on an OS thread of its own).
//
// Nothing reaches a command interpreter: addresses and programs go to the launcher as arguments. A
// web address is opened only when it is http or https and holds no quote, white space or control
// character; an application outside the keyword table only when its name is a plain program name,
// and then only an installed desktop application of that name (never any program of the search path).

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cerveau_vocal/recherche_video.hpp"
#include "commun/json/valeur.hpp"
#include "console/console.hpp"
#include "plateforme/injection_touches.hpp"
#include "plateforme/lanceur.hpp"

namespace cerveau_vocal {

struct ReglagesPilotePc {
    // Host of the video site in the addresses opened (https://<host>/watch?v=..., /embed?...).
    std::string hote_video = "www.youtube.com";
    // Scheme, host (and port) the results page is fetched from.
    std::string adresse_recherche = "https://www.youtube.com";
    // Home page of the charting site.
    std::string accueil_graphiques = "https://www.tradingview.com";
    std::chrono::milliseconds delai_recherche{5000};
};

// Most volume steps one call presses.
inline constexpr std::uint64_t crans_volume_maximum = 50;

class PilotePc {
public:
    PilotePc(plateforme::Lanceur& lanceur, plateforme::InjectionTouches& touches, console::Console& console,
             ReglagesPilotePc reglages = {});

    // Recognises the request by its lower-cased, trimmed action and target and runs it; a success
    // text or an error text, both for the model.
    std::expected<std::string, std::string> executer_action_pc(std::string_view action, std::string_view cible);

    std::expected<std::string, std::string> basculer_lecture();
    std::expected<std::string, std::string> fermer_onglet_actif();
    std::expected<std::string, std::string> prendre_capture_ecran();
    std::expected<std::string, std::string> lancer_musique_youtube(std::string_view morceau);
    std::expected<std::string, std::string> ouvrir_page_web(std::string_view adresse);
    std::expected<std::string, std::string> lancer_application(std::string_view nom);

    // The first three distinct videos of the site's results page for the query (empty on any
    // failure). Blocking, at most the search time-out.
    std::vector<ResultatVideo> rechercher_video(std::string_view requete) const;

private:
    std::expected<std::string, std::string> changer_volume(std::string_view cible, bool monter);
    std::expected<std::string, std::string> touche_media(std::uint8_t code, std::string_view ligne,
                                                         std::string_view succes);
    std::expected<void, std::string> jouer(const std::vector<plateforme::ActionTouche>& sequence);
    void arreter_lecture();
    std::expected<std::string, std::string> demarrer_application(std::string_view nom_brut, std::string_view nom,
                                                                 std::expected<void, std::string> resultat);

    plateforme::Lanceur& lanceur_;
    plateforme::InjectionTouches& touches_;
    console::Console& console_;
    ReglagesPilotePc reglages_;
};

// The answer to one `controler_ordinateur` call: action = args["action"] (a string, else
// "ouvrir_app"), target = args["cible"] (a string, else empty). When the session does not allow PC
// control nothing is executed and the answer is a refusal.
std::string repondre_controler_ordinateur(PilotePc& pilote, const commun::json::Valeur& args, bool controle_autorise,
                                          console::Console& console);

// The system's launcher and key injection, the standard console, the built-in sites.
PilotePc& pilote_pc_par_defaut();

}  // namespace cerveau_vocal
