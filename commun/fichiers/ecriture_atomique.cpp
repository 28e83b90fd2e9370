#include "commun/fichiers/ecriture_atomique.hpp"

#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "plateforme/fichier_durable.hpp"

namespace commun::fichiers {

namespace {

// Unique per write within the process (counter) and across processes (random start).
std::string suffixe_unique() {
    static std::atomic<std::uint64_t> compteur{[] {
        std::random_device source;
        return (std::uint64_t{source()} << 32) ^ source();
    }()};
    return fmt::format("{:016x}", compteur.fetch_add(1, std::memory_order_relaxed));
}

// ".<final name>.<16 hex digits>.tmp": a unique temporary name of `final`.
bool temporaire_de(std::string_view nom, std::string_view final) {
    constexpr std::size_t chiffres = 16;
    if (nom.size() != 1 + final.size() + 1 + chiffres + 4) return false;
    if (!nom.starts_with('.') || nom.substr(1, final.size()) != final || nom[1 + final.size()] != '.' ||
        !nom.ends_with(".tmp"))
        return false;
    const auto hexa = nom.substr(2 + final.size(), chiffres);
    return hexa.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A write cut short by a kill leaves its temporary file: the next write of the same file removes
// them (every writer of a path in this process waits on the path's lock, so none is in flight).
void retirer_temporaires_abandonnes(const std::filesystem::path& dossier, const std::string& final) {
    std::error_code e;
    std::filesystem::directory_iterator it(dossier.empty() ? std::filesystem::path(".") : dossier, e);
    if (e) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(e)) {
        if (e) return;
        if (temporaire_de(texte_chemin(it->path().filename()), final)) {
            std::error_code ignore;
            std::filesystem::remove(it->path(), ignore);
        }
    }
}

// The temporaries made ahead, by path, each for the next write of its file (which holds the path's lock).
class TemporairesPrepares {
public:
    std::optional<plateforme::FichierPrepare> prendre(const std::filesystem::path& temporaire) {
        std::lock_guard verrou(mutex_);
        const auto it = prepares_.find(temporaire.native());
        if (it == prepares_.end()) return std::nullopt;
        const auto prepare = it->second;
        prepares_.erase(it);
        return prepare;
    }
    void garder(const std::filesystem::path& temporaire, plateforme::FichierPrepare prepare) {
        std::lock_guard verrou(mutex_);
        prepares_.insert_or_assign(temporaire.native(), prepare);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::filesystem::path::string_type, plateforme::FichierPrepare> prepares_;
};

TemporairesPrepares& temporaires_prepares() {
    static TemporairesPrepares t;
    return t;
}

}  // namespace

std::string EchecEcriture::texte_systeme() const {
    // The platform writes "<action> <path> : <system text>"; a path may hold " : " too, the system's
    // "<message> (os error <code>)" does not.
    const auto separateur = texte.rfind(" : ");
    return separateur == std::string::npos ? texte : texte.substr(separateur + 3);
}

std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin,
                                                 commun::crypto::VueOctets octets, const OptionsEcriture& options) {
    auto ecrit = ecrire_atomique_par_etape(chemin, octets, options);
    if (!ecrit) return std::unexpected(std::move(ecrit.error().texte));
    return {};
}

std::expected<void, EchecEcriture> ecrire_atomique_par_etape(const std::filesystem::path& chemin,
                                                            commun::crypto::VueOctets octets,
                                                            const OptionsEcriture& options) {
    if (!chemin.has_filename()) {
        return std::unexpected(EchecEcriture{
            EtapeEcriture::temporaire,
            fmt::format("Impossible d'écrire {} : ce chemin ne nomme pas un fichier", texte_chemin(chemin))});
    }
    const auto dossier = chemin.parent_path();
    auto garde = verrouiller_chemin(chemin);

    const bool nom_fixe = options.nom_temporaire.has_value();
    const std::string final = texte_chemin(chemin.filename());
    const bool preparer = plateforme::fichiers_prepares && nom_fixe && options.preparer_temporaire;
    std::filesystem::path temporaire;
    for (int essai = 0;; ++essai) {
        temporaire = dossier / chemin_utf8(nom_fixe ? *options.nom_temporaire
                                                    : fmt::format(".{}.{}.tmp", final, suffixe_unique()));
        auto ecrit = plateforme::ecrire_fichier_synchronise(
            temporaire, octets, nom_fixe ? plateforme::Creation::remplacer : plateforme::Creation::nouveau,
            options.mode, options.durable,
            preparer && essai == 0 ? temporaires_prepares().prendre(temporaire) : std::nullopt);
        if (ecrit) break;
        std::error_code e;
        if (options.creer_dossier && essai == 0 && !dossier.empty() && !std::filesystem::exists(dossier, e)) {
            // A folder that cannot be made fails the next try with the system's own text.
            std::filesystem::create_directories(dossier, e);
            continue;
        }
        // A unique name that is already taken (left by a crashed writer) is not our file: try another.
        if (nom_fixe || essai >= 8 || !std::filesystem::exists(temporaire, e)) {
            return std::unexpected(EchecEcriture{EtapeEcriture::temporaire, std::move(ecrit.error())});
        }
    }
    if (options.nom_version_remplacee) {
        // Fails harmlessly when there is no version to keep yet.
        (void)plateforme::lier_fichier(chemin, dossier / chemin_utf8(*options.nom_version_remplacee));
    }
    if (auto remplace = plateforme::remplacer_fichier(temporaire, chemin); !remplace) {
        std::error_code ignore;
        std::filesystem::remove(temporaire, ignore);
        return std::unexpected(EchecEcriture{EtapeEcriture::remplacement, std::move(remplace.error())});
    }
    if (!nom_fixe) retirer_temporaires_abandonnes(dossier, final);
    // After the replacement, which is what a reader waits for. Failing, the next write creates its own.
    if (preparer) {
        if (auto prepare = plateforme::preparer_fichier(temporaire, options.mode))
            temporaires_prepares().garder(temporaire, *prepare);
    }
    if (options.durable) plateforme::synchroniser_dossier(dossier.empty() ? std::filesystem::path(".") : dossier);
    return {};
}

std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin, std::string_view texte,
                                                 const OptionsEcriture& options) {
    return ecrire_atomique(chemin, commun::crypto::vue_octets(texte), options);
}

}  // namespace commun::fichiers
