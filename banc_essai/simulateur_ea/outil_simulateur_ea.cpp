// Expert Advisor simulator as a program, for end-to-end tests of the built engine:
//   simulateur_ea --appdata DIR --type scalper|step|blitz|gold|grid --instance NOM
//                 [--symbole S] [--bid X] [--ask Y] [--periode-ms N] [--encodage utf8|utf8bom|utf16]
//                 [--prix B1,B2,...] [--delai-commande-ms N] [--ecriture entiere|en_place] [--nuls N]
//                 [--retard-status-ms N] [--execution-differee-ms N] [--refus-ouvertures N]
//                 [--refus-fermetures oui|non]
// Runs the EA's timer loop (commands taken, status rewritten) until its standard input closes.
// --prix: one bid per period (the ask keeps the spread of --bid/--ask), the last one stays.
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"

// Returns 2 with the usage text when a required option or a named choice is wrong, 1 when anything
// throws later (a number that does not parse, a file that cannot be written from this thread), and
// 0 after standard input closes.
int main(int argc, char** argv) {
    using banc_essai::Encodage;
    using banc_essai::TypeEa;
    std::map<std::string, std::string> options{{"--periode-ms", "100"}, {"--encodage", "utf8"}};
    // Arguments are taken in pairs: a last option without a value is dropped, a repeated one keeps
    // its last value, and an unknown name is stored but not reported.
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    const std::map<std::string, TypeEa> types{{"gold", TypeEa::GoldSniper}, {"grid", TypeEa::SmartGrid},
                                              {"scalper", TypeEa::Scalper}, {"blitz", TypeEa::Blitz},
                                              {"step", TypeEa::Step}};
    const std::map<std::string, banc_essai::Ecriture> ecritures{{"entiere", banc_essai::Ecriture::Entiere},
                                                                {"en_place", banc_essai::Ecriture::EnPlace}};
    if (!options.contains("--ecriture")) options["--ecriture"] = "entiere";
    const std::map<std::string, Encodage> encodages{{"utf8", Encodage::Utf8}, {"utf8bom", Encodage::Utf8AvecMarque},
                                                    {"utf16", Encodage::Utf16LeAvecMarque}};
    // `contains` comes first for the required options because `operator[]` would insert them. A
    // missing --type becomes an empty string here, which no key of `types` matches, so it also
    // leads to the usage text.
    if (!options.contains("--appdata") || !options.contains("--instance") || !types.contains(options["--type"]) ||
        !encodages.contains(options["--encodage"]) || !ecritures.contains(options["--ecriture"])) {
        std::cerr << "usage : simulateur_ea --appdata DOSSIER --type scalper|step|blitz|gold|grid --instance NOM "
                     "[--symbole S] [--bid X] [--ask Y] [--periode-ms N] [--encodage utf8|utf8bom|utf16] "
                     "[--prix B1,B2,...] [--delai-commande-ms N] [--ecriture entiere|en_place] [--nuls N] "
                     "[--retard-status-ms N] [--execution-differee-ms N] [--refus-ouvertures N] "
                     "[--refus-fermetures oui|non]\n";
        return 2;
    }
    try {
        banc_essai::SimulateurEa ea(
            banc_essai::fichiers_communs_de(commun::fichiers::chemin_utf8(options["--appdata"])),
            types.at(options["--type"]), options["--instance"]);
        if (options.contains("--symbole")) ea.definir_symbole(options["--symbole"]);
        // One price without the other is ignored, and the simulator keeps its own pair.
        if (options.contains("--bid") && options.contains("--ask"))
            ea.definir_prix(std::stod(options["--bid"]), std::stod(options["--ask"]));
        // Made after the price is set, since the candles are built around the current bid: 120 of
        // them, two hours of minutes.
        ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), ea.status()["bid"]));
        if (options.contains("--prix")) {
            // The spread is read once, before the path starts. With a bid of 100 and an ask of
            // 100.5, `--prix 101,102` gives the pairs 101/101.5 and 102/102.5.
            const double bid0 = ea.status()["bid"], ask0 = ea.status()["ask"];
            std::vector<banc_essai::PrixEa> parcours;
            std::stringstream liste(options["--prix"]);
            for (std::string morceau; std::getline(liste, morceau, ',');) {
                const double bid = std::stod(morceau);
                parcours.push_back({bid, bid + (ask0 - bid0)});
            }
            ea.suivre_prix(std::move(parcours));
        }
        if (options.contains("--delai-commande-ms"))
            ea.definir_delai_commande(std::chrono::milliseconds(std::stoi(options["--delai-commande-ms"])));
        if (options.contains("--nuls")) ea.definir_nuls_finaux(std::stoul(options["--nuls"]));
        if (options.contains("--retard-status-ms"))
            ea.definir_retard_status(std::chrono::milliseconds(std::stoi(options["--retard-status-ms"])));
        if (options.contains("--execution-differee-ms"))
            ea.definir_execution_differee(std::chrono::milliseconds(std::stoi(options["--execution-differee-ms"])));
        if (options.contains("--refus-ouvertures")) ea.refuser_ouvertures(std::stoul(options["--refus-ouvertures"]));
        if (options.contains("--refus-fermetures")) ea.refuser_fermetures(options["--refus-fermetures"] == "oui");
        ea.definir_ecriture_boucle(ecritures.at(options["--ecriture"]));
        // Started last, so the very first period already runs with every setting above.
        ea.demarrer(std::chrono::milliseconds(std::stoi(options["--periode-ms"])), encodages.at(options["--encodage"]));
        // Printed with a flush once the loop is started: a parent process can wait for this line
        // to learn the instance's folder. The first status may not be written yet at that moment.
        std::cout << commun::fichiers::texte_chemin(ea.dossier()) << std::endl;
        // The lines themselves are discarded; only the end of the input matters, so the program
        // also ends when its parent dies and the pipe closes.
        for (std::string ligne; std::getline(std::cin, ligne);) {
        }
        ea.arreter();
    } catch (const std::exception& e) {
        std::cerr << "simulateur_ea : " << e.what() << "\n";
        return 1;
    }
    return 0;
}
