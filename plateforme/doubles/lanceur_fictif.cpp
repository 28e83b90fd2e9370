/*
 * Records each request under a mutex and only then decides the answer, so a test also finds the
 * requests that were refused. The error a test sets applies to all three kinds of request and
 * stays until it is replaced or cleared with nullopt.
 */
#include "plateforme/doubles/lanceur_fictif.hpp"

#include <algorithm>

namespace plateforme {

std::expected<void, std::string> LanceurFictif::ouvrir(std::string_view adresse) {
    std::lock_guard garde(verrou_);
    demandes_.push_back({Demande::Genre::ouvrir, {std::string(adresse)}});
    if (erreur_) return std::unexpected(*erreur_);
    return {};
}

std::expected<void, std::string> LanceurFictif::lancer(std::string_view programme, std::span<const std::string> arguments) {
    std::lock_guard garde(verrou_);
    Demande demande{Demande::Genre::lancer, {std::string(programme)}};
    // The program stays first: lancer("a", {"b", "c"}) is recorded as {"a", "b", "c"}.
    demande.argv.insert(demande.argv.end(), arguments.begin(), arguments.end());
    demandes_.push_back(std::move(demande));
    if (erreur_) return std::unexpected(*erreur_);
    return {};
}

std::expected<void, std::string> LanceurFictif::lancer_application(std::string_view nom) {
    std::lock_guard garde(verrou_);
    demandes_.push_back({Demande::Genre::application, {std::string(nom)}});
    if (erreur_) return std::unexpected(*erreur_);
    // Until installer is called every name is accepted; after it, an empty list refuses them all.
    // The match is exact: with {"Notes"} installed, "notes" is refused.
    if (installees_ && std::find(installees_->begin(), installees_->end(), nom) == installees_->end()) {
        return std::unexpected(std::string(application_introuvable));
    }
    return {};
}

void LanceurFictif::echouer_avec(std::optional<std::string> erreur) {
    std::lock_guard garde(verrou_);
    erreur_ = std::move(erreur);
}

void LanceurFictif::installer(std::vector<std::string> noms) {
    std::lock_guard garde(verrou_);
    installees_ = std::move(noms);
}

std::vector<LanceurFictif::Demande> LanceurFictif::demandes() const {
    std::lock_guard garde(verrou_);
    return demandes_;
}

}  // namespace plateforme
