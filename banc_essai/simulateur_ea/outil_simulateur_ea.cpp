// Expert Advisor simulator as a program, for end-to-end tests of the built engine:
//   simulateur_ea --appdata DIR --type scalper|step|blitz|gold|grid --instance NOM
//                 [--symbole S] [--bid X] [--ask Y] [--periode-ms N] [--encodage utf8|utf8bom|utf16]
// Runs the EA's timer loop (commands taken, status rewritten) until its standard input closes.
#include <chrono>
#include <iostream>
#include <map>
#include <string>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

int main(int argc, char** argv) {
    using banc_essai::Encodage;
    using banc_essai::TypeEa;
    std::map<std::string, std::string> options{{"--periode-ms", "100"}, {"--encodage", "utf8"}};
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    const std::map<std::string, TypeEa> types{{"gold", TypeEa::GoldSniper}, {"grid", TypeEa::SmartGrid},
                                              {"scalper", TypeEa::Scalper}, {"blitz", TypeEa::Blitz},
                                              {"step", TypeEa::Step}};
    const std::map<std::string, Encodage> encodages{{"utf8", Encodage::Utf8}, {"utf8bom", Encodage::Utf8AvecMarque},
                                                    {"utf16", Encodage::Utf16LeAvecMarque}};
    if (!options.contains("--appdata") || !options.contains("--instance") || !types.contains(options["--type"]) ||
        !encodages.contains(options["--encodage"])) {
        std::cerr << "usage : simulateur_ea --appdata DOSSIER --type scalper|step|blitz|gold|grid --instance NOM "
                     "[--symbole S] [--bid X] [--ask Y] [--periode-ms N] [--encodage utf8|utf8bom|utf16]\n";
        return 2;
    }
    try {
        banc_essai::SimulateurEa ea(banc_essai::fichiers_communs_de(options["--appdata"]), types.at(options["--type"]),
                                    options["--instance"]);
        if (options.contains("--symbole")) ea.definir_symbole(options["--symbole"]);
        if (options.contains("--bid") && options.contains("--ask"))
            ea.definir_prix(std::stod(options["--bid"]), std::stod(options["--ask"]));
        ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), ea.status()["bid"]));
        ea.demarrer(std::chrono::milliseconds(std::stoi(options["--periode-ms"])), encodages.at(options["--encodage"]));
        std::cout << ea.dossier().string() << std::endl;
        for (std::string ligne; std::getline(std::cin, ligne);) {
        }
        ea.arreter();
    } catch (const std::exception& e) {
        std::cerr << "simulateur_ea : " << e.what() << "\n";
        return 1;
    }
    return 0;
}
