#pragma once
// Test double of the launcher: records every request, starts nothing, answers with the error the
// test sets (success when none). Once the test names the installed applications, an application
// request for any other name gets `application_introuvable`.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/lanceur.hpp"

namespace plateforme {

class LanceurFictif final : public Lanceur {
public:
    struct Demande {
        enum class Genre { ouvrir, lancer, application };
        Genre genre;
        std::vector<std::string> argv;  // ouvrir: {adresse}; lancer: {programme, arguments...}; application: {nom}
        bool operator==(const Demande&) const = default;
    };

    std::expected<void, std::string> ouvrir(std::string_view adresse) override;
    std::expected<void, std::string> lancer(std::string_view programme, std::span<const std::string> arguments) override;
    std::expected<void, std::string> lancer_application(std::string_view nom) override;

    void echouer_avec(std::optional<std::string> erreur);
    void installer(std::vector<std::string> noms);
    std::vector<Demande> demandes() const;

private:
    mutable std::mutex verrou_;
    std::vector<Demande> demandes_;
    std::optional<std::string> erreur_;
    std::optional<std::vector<std::string>> installees_;
};

}  // namespace plateforme
