/*
 * Opens addresses, programs and named desktop applications by turning each request into an
 * argument vector and passing it to one private start routine. That routine starts the process and
 * leaves its reaping to a background thread, so callers never wait for the program. Success
 * therefore means that the process started: a failure it meets later, such as xdg-open finding no
 * handler, is not reported.
 */
#include "plateforme/applications_bureau.hpp"
#include "plateforme/lanceur.hpp"
#include "plateforme/posix/processus.hpp"

namespace plateforme {

namespace {

class LanceurPosix final : public Lanceur {
public:
    std::expected<void, std::string> ouvrir(std::string_view adresse) override {
        return demarrer({"xdg-open", std::string(adresse)});
    }

    std::expected<void, std::string> lancer(std::string_view programme, std::span<const std::string> arguments) override {
        std::vector<std::string> argv{std::string(programme)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return demarrer(argv);
    }

    std::expected<void, std::string> lancer_application(std::string_view nom) override {
        const auto entree = trouver_application(nom);
        if (!entree) return std::unexpected(std::string(application_introuvable));
        // The application's command can itself be refused, and its error goes back unchanged
        // before anything is started.
        auto argv = commande_entree(entree->exec, entree->nom);
        if (!argv) return std::unexpected(argv.error());
        return demarrer(*argv);
    }

private:
    static std::expected<void, std::string> demarrer(const std::vector<std::string>& argv) {
        auto pid = posix::demarrer_processus(argv);
        if (!pid) return std::unexpected(pid.error().message());
        posix::recolter_en_arriere_plan(*pid);
        return {};
    }
};

}  // namespace

Lanceur& lanceur_par_defaut() {
    static LanceurPosix lanceur;
    return lanceur;
}

}  // namespace plateforme
