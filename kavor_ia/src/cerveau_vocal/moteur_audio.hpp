#pragma once
// Speaker output of one voice session: the model's audio (Base64 of 16-bit PCM, 24 kHz, mono) is
// decoded, resampled to the device's rate, copied to every channel and queued; the device's render
// callback plays the queue (silence when empty) and offers a playback level per callback.
//
// Threads: `ajouter_audio_modele`, `vider_file_audio` and the silencing calls run on the caller's
// thread; the render and error callbacks on the device's thread. The queue is behind one mutex held
// by the render callback for a whole fill and its level offer, and only for appending or clearing by
// the others (decoding and resampling happen before the lock).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/temps/horloge.hpp"
#include "console/console.hpp"
#include "plateforme/sortie_audio.hpp"

namespace cerveau_vocal {

// Receives each playback level from the render thread. Must never wait: a level that cannot be
// delivered (channel full or closed) is dropped. The render callback owns it, so releasing the engine
// releases it (which closes a level channel whose only sender it holds).
using OffreNiveau = std::move_only_function<void(float)>;

class MoteurAudio {
public:
    MoteurAudio(MoteurAudio&&) noexcept;
    MoteurAudio& operator=(MoteurAudio&&) noexcept;
    ~MoteurAudio();  // closes the stream: no callback runs afterwards

    // Queues one part of model audio. Dropped when output is disabled, when the text is not strict
    // Base64 (standard alphabet, canonical padding) or when it decodes to fewer than 2 bytes.
    void ajouter_audio_modele(std::string_view base64);

    // Empties the queue; the speaking flag and the last-sound time go back to false and 0.
    void vider_file_audio();

    // Silencing, in the order the session handle applies it: disable output (atomic swap; nothing
    // sets it back), pause the stream (a failure is ignored), empty the queue.
    void silencer();
    bool desactiver_sortie();  // returns the previous value
    void mettre_en_pause();

    bool sortie_active() const;
    bool parle() const;
    std::size_t echantillons_en_attente() const;
    std::uint16_t canaux() const;
    std::uint32_t frequence() const;

    struct Etat;

private:
    friend std::expected<MoteurAudio, std::string> demarrer_sortie_audio(OffreNiveau, plateforme::SystemeAudio&,
                                                                          commun::temps::Horloge&, console::Console&);
    MoteurAudio(std::shared_ptr<Etat> etat, std::unique_ptr<plateforme::FluxSortie> flux);

    std::shared_ptr<Etat> etat_;
    std::unique_ptr<plateforme::FluxSortie> flux_;
};

// Opens the default output device in its default configuration and starts playing. Errors, in the
// order of the steps: no device, configuration unreadable, sample format other than F32 and I16,
// stream not built, stream not started. On failure `offre` has been released. `audio`, `horloge` and
// `console` must outlive the engine (the callbacks use them until the stream is closed).
std::expected<MoteurAudio, std::string> demarrer_sortie_audio(
    OffreNiveau offre, plateforme::SystemeAudio& audio = plateforme::systeme_audio_par_defaut(),
    commun::temps::Horloge& horloge = commun::temps::horloge_systeme(),
    console::Console& console = console::console_standard());

// Number of frames at `frequence` Hz for `n` samples at 24 kHz, and the resampled frames (linear
// interpolation, each value repeated on every channel), appended to `sortie`.
std::size_t trames_reechantillonnees(std::size_t n, std::uint32_t frequence);
void reechantillonner(std::span<const float> entree, std::uint32_t frequence, std::uint16_t canaux,
                      std::vector<float>& sortie);

}  // namespace cerveau_vocal
