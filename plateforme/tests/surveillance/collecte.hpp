/*
 * Gathers the events and errors of a watcher under test. The callback from `rappel` stores them
 * under a mutex and wakes the waiting test thread, whose queries take the same mutex. Breaches of
 * the calling contract are only counted during the run, and become test failures when the
 * collector is destroyed. The callback keeps a bare pointer to the collector, so the watcher must
 * be destroyed first.
 */
#pragma once
// What a watcher under test reports, gathered for the test to wait on, with every call checked against
// the contract: inside the executor given, and never two at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "plateforme/surveillance_dossier.hpp"

namespace plateforme::essai {

class Collecte {
public:
    explicit Collecte(std::function<bool()> sur_executeur) : sur_executeur_(std::move(sur_executeur)) {}
    ~Collecte() {
        EXPECT_EQ(hors_executeur_, 0) << "appelé hors de l'exécuteur donné";
        EXPECT_FALSE(chevauchement_) << "deux appels à la fois";
    }

    RappelSurveillance rappel() {
        return [this](std::expected<EvenementDossier, ErreurSurveillance> e) {
            // `fetch_add` gives the count before this call: anything but 0 means another call has
            // entered and not yet left.
            if (en_cours_.fetch_add(1) != 0) chevauchement_ = true;
            if (!sur_executeur_()) ++hors_executeur_;
            {
                std::lock_guard l(m_);
                if (e) evenements_.push_back(*e);
                else erreurs_.push_back(e.error());
            }
            cv_.notify_all();
            en_cours_.fetch_sub(1);
        };
    }
    bool attendre(TypeEvenementDossier type, const std::filesystem::path& chemin) {
        std::unique_lock l(m_);
        // The condition is tested before sleeping and after each wake-up, so an event that came
        // before the wait is found at once; after 5 s the result is false.
        return cv_.wait_for(l, std::chrono::seconds(5), [&] { return contient_(type, chemin); });
    }
    bool contient(TypeEvenementDossier type, const std::filesystem::path& chemin) {
        std::lock_guard l(m_);
        return contient_(type, chemin);
    }
    bool attendre_erreur() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(5), [&] { return !erreurs_.empty(); });
    }
    // The first error, once one came.
    std::optional<ErreurSurveillance> attendre_premiere_erreur() {
        // The lock is released between the wait and the read, which does no harm: errors are only
        // ever appended, so the first one stays the first.
        if (!attendre_erreur()) return std::nullopt;
        std::lock_guard l(m_);
        return erreurs_.front();
    }
    std::size_t nombre() {
        std::lock_guard l(m_);
        return evenements_.size();
    }
    // The entries that appeared, in the order they were reported.
    std::vector<std::filesystem::path> creations() {
        std::lock_guard l(m_);
        std::vector<std::filesystem::path> chemins;
        for (const auto& e : evenements_)
            if (e.type == TypeEvenementDossier::creation) chemins.insert(chemins.end(), e.chemins.begin(), e.chemins.end());
        return chemins;
    }

private:
    bool contient_(TypeEvenementDossier type, const std::filesystem::path& chemin) const {
        // The event must carry exactly this one path: one that lists two entries does not match,
        // even if `chemin` is among them.
        for (const auto& e : evenements_)
            if (e.type == type && e.chemins == std::vector<std::filesystem::path>{chemin}) return true;
        return false;
    }
    std::function<bool()> sur_executeur_;
    std::atomic<int> en_cours_{0};
    std::atomic<int> hors_executeur_{0};
    std::atomic<bool> chevauchement_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<EvenementDossier> evenements_;
    std::vector<ErreurSurveillance> erreurs_;
};

}  // namespace plateforme::essai
