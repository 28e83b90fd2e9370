#pragma once
// Audio output: the default output device of the default audio host, and an output stream that asks
// a render callback for samples on the device's own thread.
//
// Contract:
// - `peripherique_par_defaut()` returns nothing when the host has no default output device.
// - The device's default configuration is the layout and rate it plays natively; the caller builds a
//   stream in exactly that configuration (its sample format decides which callback form is used).
// - A stream is created stopped; `demarrer` starts the callbacks, `mettre_en_pause` stops them (no
//   callback runs once it has returned). Destroying the stream stops and closes it; after the
//   destructor no callback runs and the callbacks given at construction have been destroyed.
// - The render callback receives an interleaved buffer of frames x channels samples to fill entirely;
//   it runs on the device's render thread and must never wait. The error callback runs on the
//   device's thread with the audio system's description of a fault of the running stream.
// - Every error is a text describing what the audio system reported.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace plateforme {

enum class FormatEchantillon { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// Short name: "I8", "I16", ... "F32", "F64".
std::string_view nom_format(FormatEchantillon format);

struct ConfigurationSortie {
    std::uint16_t canaux = 0;
    std::uint32_t frequence = 0;  // Hz
    FormatEchantillon format = FormatEchantillon::f32;
};

using RenduFlottant = std::move_only_function<void(std::span<float>)>;
using RenduEntier = std::move_only_function<void(std::span<std::int16_t>)>;
// The form must match the configuration's format: f32 with RenduFlottant, i16 with RenduEntier.
using RappelRendu = std::variant<RenduFlottant, RenduEntier>;
using RappelErreur = std::move_only_function<void(std::string_view)>;

class FluxSortie {
public:
    virtual ~FluxSortie() = default;
    virtual std::expected<void, std::string> demarrer() = 0;
    virtual std::expected<void, std::string> mettre_en_pause() = 0;
};

class PeripheriqueSortie {
public:
    virtual ~PeripheriqueSortie() = default;
    virtual std::expected<std::string, std::string> nom() const = 0;
    virtual std::expected<ConfigurationSortie, std::string> configuration_par_defaut() const = 0;
    // Fails when the configuration's format is neither f32 nor i16, or when the callback form does
    // not match it.
    virtual std::expected<std::unique_ptr<FluxSortie>, std::string> construire_flux(
        const ConfigurationSortie& configuration, RappelRendu rendu, RappelErreur erreur) = 0;
};

class SystemeAudio {
public:
    virtual ~SystemeAudio() = default;
    virtual std::unique_ptr<PeripheriqueSortie> peripherique_par_defaut() = 0;
};

// PortAudio; Windows: WASAPI shared mode, the default configuration being the device's mix format (other
// configurations are converted by the audio engine). The audio system is initialised on first use and stays so
// for the process's life.
SystemeAudio& systeme_audio_par_defaut();

}  // namespace plateforme
