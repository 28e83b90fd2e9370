/*
 * Filters folder notices down to status texts and moves their handling onto a strand, so that one
 * run's notices are handled one at a time even when the executor has several threads. The
 * watcher's callback only posts; the file is read later, in the posted handler, so the text is the
 * content at that moment, not at the notice.
 */
#include "strategies/commun/flux_records.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "bridge/lecture_fichier.hpp"

namespace strategies::commun {

std::optional<std::string> texte_notifie(const std::filesystem::path& chemin_status, const NoticeDossier& notice,
                                         const std::function<std::string(std::string_view)>& texte) {
    if (!notice) return std::nullopt;
    if (notice->type != plateforme::TypeEvenementDossier::creation &&
        notice->type != plateforme::TypeEvenementDossier::modification)
        return std::nullopt;
    const auto& chemins = notice->chemins;
    // Paths are compared as spelled: a notice naming the same file in another form is dropped.
    if (std::find(chemins.begin(), chemins.end(), chemin_status) == chemins.end()) return std::nullopt;
    const auto octets = ::bridge::lire_fichier_entier(chemin_status);
    if (!octets) return std::nullopt;
    return texte(*octets);
}

std::expected<std::unique_ptr<plateforme::SurveillanceDossier>, std::string> surveiller_sur_un_brin(
    const std::filesystem::path& dossier, const std::filesystem::path& nom, boost::asio::any_io_executor executeur,
    std::function<void(const NoticeDossier&)> relayer, std::function<void()> fermer) {
    // Only ever used on the strand.
    struct Relais {
        std::function<void(const NoticeDossier&)> relayer;
        std::function<void()> fermer;
        bool fini = false;
    };
    auto relais = std::make_shared<Relais>(Relais{std::move(relayer), std::move(fermer)});
    auto brin = boost::asio::make_strand(executeur);
    return plateforme::SurveillanceDossier::demarrer(
        dossier,
        [relais, brin](NoticeDossier notice) {
            // The handler owns a share of the state, so one still queued stays valid after the
            // watcher is gone.
            boost::asio::post(brin, [relais, notice = std::move(notice)] {
                if (relais->fini) return;
                if (!notice && notice.error().fin) {
                    // Set before closing: notices queued behind this one must return early,
                    // because `relayer` may use what `fermer` releases. Other watcher errors go on
                    // to `relayer`.
                    relais->fini = true;
                    relais->fermer();
                    return;
                }
                relais->relayer(notice);
            });
        },
        std::move(executeur), plateforme::NomsEntrees{nom});
}

}  // namespace strategies::commun
