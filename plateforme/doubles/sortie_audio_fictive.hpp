#pragma once
// Test double of the audio output facility: a device whose configuration and failures the test
// sets, and whose render callback the test drives by hand (`rendre`), on the test's own thread.

#include <mutex>
#include <optional>
#include <string>

#include "plateforme/sortie_audio.hpp"

namespace plateforme {

class SystemeAudioFictif final : public SystemeAudio {
public:
    struct Reglages {
        bool peripherique_present = true;
        std::expected<std::string, std::string> nom = std::string("Haut-parleurs de test");
        std::expected<ConfigurationSortie, std::string> configuration = ConfigurationSortie{2, 48000, FormatEchantillon::f32};
        std::optional<std::string> erreur_construction;
        std::optional<std::string> erreur_demarrage;
        std::optional<std::string> erreur_pause;
    };

    SystemeAudioFictif();
    explicit SystemeAudioFictif(Reglages reglages);

    std::unique_ptr<PeripheriqueSortie> peripherique_par_defaut() override;

    // State of the last stream built.
    bool flux_existe() const;   // built and not yet destroyed
    bool flux_en_lecture() const;
    int nombre_pauses() const;

    // One render callback of the last stream, when it exists and plays; false otherwise (the buffer
    // is then left as it was). The form must match the stream's format.
    bool rendre(std::span<float> tampon);
    bool rendre(std::span<std::int16_t> tampon);
    // Calls the stream's error callback, when the stream exists.
    bool signaler_erreur(std::string_view description);

    struct Etat;

private:
    std::shared_ptr<Etat> etat_;
};

}  // namespace plateforme
