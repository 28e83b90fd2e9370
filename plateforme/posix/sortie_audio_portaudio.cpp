// PortAudio implementation of the audio output facility. PortAudio converts to the device's own
// format, so the default configuration is 32-bit float at the device's default rate, in stereo when
// the device has two channels or more.

#include <portaudio.h>

#include <atomic>
#include <mutex>

#include "plateforme/sortie_audio.hpp"

namespace plateforme {

namespace {

// PortAudio's API is not documented as thread-safe: every call outside the callbacks is made under
// this lock.
std::mutex& verrou_portaudio() {
    // Not recursive: a function that takes this lock must not be called by one already holding it.
    static std::mutex verrou;
    return verrou;
}

std::string texte_erreur(PaError erreur) {
    std::string texte = Pa_GetErrorText(erreur);
    // For this code the general text says little, so the host system's own message, when there is
    // one, is added in parentheses.
    if (erreur == paUnanticipatedHostError) {
        const PaHostErrorInfo* hote = Pa_GetLastHostErrorInfo();
        if (hote != nullptr && hote->errorText != nullptr && hote->errorText[0] != '\0') {
            texte += " (";
            texte += hote->errorText;
            texte += ")";
        }
    }
    return texte;
}

// Initialised once; never terminated, since streams may live until the process ends.
PaError initialiser() {
    // The static runs the call once, even if several threads arrive together. A failure is kept as
    // well: later calls return the same error without trying again.
    static const PaError resultat = [] {
        std::lock_guard garde(verrou_portaudio());
        return Pa_Initialize();
    }();
    return resultat;
}

// One output stream. `ouvrir` must succeed before `demarrer` or `mettre_en_pause` is used. From
// then on PortAudio calls `rappel` for samples and `fin` when the stream finishes, both with this
// object as their data.
class FluxPortAudio final : public FluxSortie {
public:
    FluxPortAudio(RappelRendu rendu, RappelErreur erreur, std::uint16_t canaux)
        : rendu_(std::move(rendu)), erreur_(std::move(erreur)), canaux_(canaux) {}

    ~FluxPortAudio() override {
        if (flux_ == nullptr) return;
        std::lock_guard garde(verrou_portaudio());
        // Set before the abort: `fin` would otherwise report this wanted stop as a fault.
        arret_demande_ = true;
        // Aborting drops the buffers still queued instead of playing them out, so destruction does
        // not wait for them.
        if (Pa_IsStreamActive(flux_) == 1) Pa_AbortStream(flux_);
        Pa_CloseStream(flux_);
    }

    // PortAudio holds the address of this object, and a copy would close the same stream a second
    // time.
    FluxPortAudio(const FluxPortAudio&) = delete;
    FluxPortAudio& operator=(const FluxPortAudio&) = delete;

    std::expected<void, std::string> ouvrir(PaDeviceIndex peripherique, const ConfigurationSortie& configuration) {
        PaStreamParameters parametres{};
        parametres.device = peripherique;
        parametres.channelCount = configuration.canaux;
        // Without the non-interleaved flag, `rappel` gets one buffer with the channels of each
        // frame side by side.
        parametres.sampleFormat = configuration.format == FormatEchantillon::i16 ? paInt16 : paFloat32;
        std::lock_guard garde(verrou_portaudio());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(peripherique);
        if (info == nullptr) return std::unexpected(texte_erreur(paInvalidDevice));
        parametres.suggestedLatency = info->defaultLowOutputLatency;
        PaError e = Pa_OpenStream(&flux_, nullptr, &parametres, configuration.frequence,
                                  paFramesPerBufferUnspecified, paNoFlag, &FluxPortAudio::rappel, this);
        if (e != paNoError) {
            // Leaves the destructor nothing to close after a failed open.
            flux_ = nullptr;
            return std::unexpected(texte_erreur(e));
        }
        // The finish callback receives the same data pointer as the one given at opening.
        Pa_SetStreamFinishedCallback(flux_, &FluxPortAudio::fin);
        return {};
    }

    std::expected<void, std::string> demarrer() override {
        std::lock_guard garde(verrou_portaudio());
        // Cleared before the start, so that a stream failing right away is still reported.
        arret_demande_ = false;
        PaError e = Pa_StartStream(flux_);
        if (e != paNoError) return std::unexpected(texte_erreur(e));
        return {};
    }

    std::expected<void, std::string> mettre_en_pause() override {
        std::lock_guard garde(verrou_portaudio());
        // Pausing a stream already stopped succeeds and changes nothing; aborting it would return
        // an error.
        if (Pa_IsStreamStopped(flux_) == 1) return {};
        arret_demande_ = true;
        PaError e = Pa_AbortStream(flux_);
        if (e != paNoError) return std::unexpected(texte_erreur(e));
        return {};
    }

private:
    // Runs on PortAudio's own thread and takes no lock: waiting here for a caller that holds it
    // could starve the output.
    static int rappel(const void*, void* sortie, unsigned long trames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* donnees) {
        auto* soi = static_cast<FluxPortAudio*>(donnees);
        // The count is in samples, not frames: 256 frames in stereo make 512.
        const std::size_t n = static_cast<std::size_t>(trames) * soi->canaux_;
        // The cast of the buffer relies on `construire_flux` having matched the kind of callback
        // to the sample format.
        if (auto* flottant = std::get_if<RenduFlottant>(&soi->rendu_)) {
            (*flottant)(std::span<float>(static_cast<float*>(sortie), n));
        } else {
            std::get<RenduEntier>(soi->rendu_)(std::span<std::int16_t>(static_cast<std::int16_t*>(sortie), n));
        }
        return paContinue;
    }

    // PortAudio's only report of a fault in a running stream is that it finishes on its own.
    static void fin(void* donnees) {
        auto* soi = static_cast<FluxPortAudio*>(donnees);
        if (!soi->arret_demande_.load()) soi->erreur_("le flux audio s'est arrêté de lui-même");
    }

    RappelRendu rendu_;
    RappelErreur erreur_;
    std::uint16_t canaux_;
    // Atomic because callers write it while `fin` may read it on another thread. It starts true,
    // as nothing is running before `demarrer`.
    std::atomic<bool> arret_demande_{true};
    PaStream* flux_ = nullptr;
};

// Keeps the index alone and asks PortAudio for the details at each call. It is created after a
// successful `initialiser`, which these calls need.
class PeripheriquePortAudio final : public PeripheriqueSortie {
public:
    explicit PeripheriquePortAudio(PaDeviceIndex index) : index_(index) {}

    std::expected<std::string, std::string> nom() const override {
        std::lock_guard garde(verrou_portaudio());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr || info->name == nullptr) return std::unexpected("nom du périphérique indisponible");
        // Copied while the lock is held, since the text belongs to PortAudio.
        return std::string(info->name);
    }

    std::expected<ConfigurationSortie, std::string> configuration_par_defaut() const override {
        std::lock_guard garde(verrou_portaudio());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr) return std::unexpected(texte_erreur(paInvalidDevice));
        // An input-only device has zero output channels and is refused here.
        if (info->maxOutputChannels < 1 || info->defaultSampleRate < 1.0) {
            return std::unexpected(texte_erreur(paInvalidChannelCount));
        }
        ConfigurationSortie configuration;
        // A device with eight channels is still opened in stereo.
        configuration.canaux = static_cast<std::uint16_t>(info->maxOutputChannels >= 2 ? 2 : 1);
        // Adding 0.5 rounds to the nearest whole rate where the cast alone would truncate: 44099.6
        // gives 44100.
        configuration.frequence = static_cast<std::uint32_t>(info->defaultSampleRate + 0.5);
        configuration.format = FormatEchantillon::f32;
        return configuration;
    }

    std::expected<std::unique_ptr<FluxSortie>, std::string> construire_flux(const ConfigurationSortie& configuration,
                                                                            RappelRendu rendu,
                                                                            RappelErreur erreur) override {
        const bool entier = std::holds_alternative<RenduEntier>(rendu);
        // The format and the callback must agree: i16 with a float callback is refused (true
        // against false), and so is f32 with an integer one. The second test refuses formats other
        // than these two, which the first would let through with a float callback.
        if ((configuration.format == FormatEchantillon::i16) != entier ||
            (configuration.format != FormatEchantillon::i16 && configuration.format != FormatEchantillon::f32)) {
            return std::unexpected(texte_erreur(paSampleFormatNotSupported));
        }
        auto flux = std::make_unique<FluxPortAudio>(std::move(rendu), std::move(erreur), configuration.canaux);
        // On failure the half-built stream is destroyed here. On success it is returned stopped,
        // and sound begins with `demarrer`.
        if (auto ouvert = flux->ouvrir(index_, configuration); !ouvert) return std::unexpected(ouvert.error());
        return flux;
    }

private:
    PaDeviceIndex index_;
};

class SystemePortAudio final : public SystemeAudio {
public:
    std::unique_ptr<PeripheriqueSortie> peripherique_par_defaut() override {
        if (initialiser() != paNoError) return nullptr;
        PaDeviceIndex index;
        {
            // Taken after `initialiser` has returned, because its first call locks the same mutex
            // and would block forever under it.
            std::lock_guard garde(verrou_portaudio());
            index = Pa_GetDefaultOutputDevice();
        }
        // A null result covers both a failed initialisation and a system without an output device.
        if (index == paNoDevice) return nullptr;
        return std::make_unique<PeripheriquePortAudio>(index);
    }
};

}  // namespace

SystemeAudio& systeme_audio_par_defaut() {
    static SystemePortAudio systeme;
    return systeme;
}

}  // namespace plateforme
