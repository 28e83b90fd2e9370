/*
 * Hands out the current key of a shared pool and rotates to the next after a quota refusal, both
 * methods reducing one growing atomic index modulo the key count.
 */
#include "cerveau_vocal/gestionnaire_cles.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commun/texte/unicode.hpp"

namespace cerveau_vocal {

namespace {

std::vector<std::string> sans_cles_vides(std::vector<std::string> cles) {
    std::erase_if(cles, [](const std::string& cle) { return commun::texte::rogner(cle).empty(); });
    return cles;
}

}  // namespace

GestionnaireCles::GestionnaireCles(std::vector<std::string> cles)
    : cles_(std::make_shared<const std::vector<std::string>>(sans_cles_vides(std::move(cles)))),
      index_(std::make_shared<std::atomic<std::size_t>>(0)) {}

std::optional<std::string> GestionnaireCles::cle_actuelle() const {
    const std::size_t n = cles_->size();
    if (n == 0) return std::nullopt;
    return (*cles_)[index_->load() % n];
}

std::optional<std::string> GestionnaireCles::basculer_cle(console::Console& console) const {
    const std::size_t n = cles_->size();
    if (n == 0) return std::nullopt;
    if (n == 1) {
        console.sortie("⚠️ [Gemini Pool] Quota atteint sur la seule clé configurée.");
        return cles_->front();
    }
    // fetch_add returns the value before the step, so concurrent callers each get their own. With
    // 3 keys and an index of 5, ancien % 3 is 2: key #3 is refused, suivante wraps to 0 and #1
    // takes over; the index stays at 6.
    const std::size_t ancien = index_->fetch_add(1);
    const std::size_t refusee = ancien % n + 1;
    const std::size_t suivante = refusee == n ? 0 : refusee;
    console.sortie(fmt::format("🔄 [Gemini Pool] Quota 429 détecté sur la clé #{}. Bascule instantanée vers la clé #{} ({}/{})",
                               refusee, suivante + 1, suivante + 1, n));
    return (*cles_)[suivante];
}

}  // namespace cerveau_vocal
