/*
 * Keeps a failure count and a last-attempt time for each normalised address behind one mutex, and
 * answers whether a new attempt may go ahead. The caller asks first, then reports a failure, which
 * may start a block, or a success, which erases the entry. The count outlives a block: after the
 * 15 seconds earned by a third failure, the fourth costs 30.
 */
#include "authentification/limiteur_tentatives.hpp"
#include <algorithm>

#include "commun/texte/unicode.hpp"

namespace authentification {
namespace {

using namespace std::chrono_literals;

constexpr auto kIntervalleMinimal = 800ms;

std::uint64_t duree_blocage(std::uint32_t echecs) {
    switch (echecs) {
        case 0: case 1: case 2: return 0;
        case 3: return 15;
        case 4: return 30;
        case 5: return 60;
        case 6: return 120;
        default: return 300;
    }
}

}  // namespace

std::string cle_limiteur(std::string_view email) {
    return commun::texte::minuscules(commun::texte::rogner(email));
}

LimiteurTentatives::LimiteurTentatives(const commun::temps::Horloge& horloge) : horloge_(horloge) {}

ResultatVerification LimiteurTentatives::verifier_tentative(std::string_view email) {
    const std::string cle = cle_limiteur(email);
    // A blank address is let through without creating an entry.
    if (cle.empty()) return {};
    const auto maintenant = horloge_.maintenant_utc();
    std::lock_guard garde(verrou_);
    auto [it, nouvelle] = entrees_.try_emplace(cle, Entree{0, maintenant, std::nullopt});
    if (nouvelle) return {};
    Entree& entree = it->second;
    if (entree.bloque_jusqua) {
        if (*entree.bloque_jusqua > maintenant) {
            // Truncating to whole seconds would turn 400 ms left into 0, the value that means
            // allowed, so the wait is raised to at least 1.
            const auto reste = std::chrono::duration_cast<std::chrono::seconds>(*entree.bloque_jusqua - maintenant);
            return {false, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(reste.count()))};
        }
        entree.bloque_jusqua.reset();
    }
    const auto ecart = std::chrono::duration_cast<std::chrono::milliseconds>(maintenant - entree.derniere_tentative);
    // A refusal leaves the stored time as it was, so retries at 300 and 600 ms do not push back
    // the moment, 800 ms, when one passes.
    if (ecart < kIntervalleMinimal) return {false, 1};
    entree.derniere_tentative = maintenant;
    return {};
}

std::uint64_t LimiteurTentatives::enregistrer_echec(std::string_view email) {
    const std::string cle = cle_limiteur(email);
    if (cle.empty()) return 0;
    const auto maintenant = horloge_.maintenant_utc();
    std::lock_guard garde(verrou_);
    Entree& entree = entrees_.try_emplace(cle, Entree{0, maintenant, std::nullopt}).first->second;
    ++entree.echecs;
    entree.derniere_tentative = maintenant;
    const std::uint64_t duree = duree_blocage(entree.echecs);
    if (duree > 0) entree.bloque_jusqua = maintenant + std::chrono::seconds(duree);
    return duree;
}

void LimiteurTentatives::reinitialiser_tentatives(std::string_view email) {
    const std::string cle = cle_limiteur(email);
    std::lock_guard garde(verrou_);
    entrees_.erase(cle);
}

}  // namespace authentification
