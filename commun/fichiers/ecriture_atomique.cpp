#include "commun/fichiers/ecriture_atomique.hpp"

#include <atomic>
#include <fmt/format.h>
#include <random>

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

}  // namespace

std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin,
                                                 commun::crypto::VueOctets octets, const OptionsEcriture& options) {
    if (!chemin.has_filename()) {
        return std::unexpected(fmt::format("Impossible d'écrire {} : ce chemin ne nomme pas un fichier",
                                           chemin.string()));
    }
    const auto dossier = chemin.parent_path();
    auto garde = verrouiller_chemin(chemin);

    const bool nom_fixe = options.nom_temporaire.has_value();
    std::filesystem::path temporaire;
    for (int essai = 0;; ++essai) {
        temporaire = dossier / (nom_fixe ? *options.nom_temporaire
                                         : fmt::format(".{}.{}.tmp", chemin.filename().string(), suffixe_unique()));
        auto ecrit = plateforme::ecrire_fichier_synchronise(
            temporaire, octets, nom_fixe ? plateforme::Creation::ecraser : plateforme::Creation::nouveau,
            options.mode, options.durable);
        if (ecrit) break;
        // A unique name that is already taken (left by a crashed writer) is not our file: try another.
        std::error_code e;
        if (nom_fixe || essai >= 8 || !std::filesystem::exists(temporaire, e)) {
            return std::unexpected(ecrit.error());
        }
    }
    if (auto remplace = plateforme::remplacer_fichier(temporaire, chemin); !remplace) {
        std::error_code ignore;
        std::filesystem::remove(temporaire, ignore);
        return std::unexpected(remplace.error());
    }
    if (options.durable) plateforme::synchroniser_dossier(dossier.empty() ? std::filesystem::path(".") : dossier);
    return {};
}

std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin, std::string_view texte,
                                                 const OptionsEcriture& options) {
    return ecrire_atomique(chemin, commun::crypto::vue_octets(texte), options);
}

}  // namespace commun::fichiers
