/*
 * Simulates a device and its stream around one mutex-protected state that the system, the device
 * and the stream share. Building a stream stores its callbacks there, starting it allows rendre to
 * call the render callback, and destroying it clears both callbacks. Callbacks run with the mutex
 * held, so they must not call back into the system, the device or the stream: that would lock the
 * same mutex twice.
 */
#include "plateforme/doubles/sortie_audio_fictive.hpp"

namespace plateforme {

// Has room for one stream: building another replaces the callbacks and resets the flags and the
// pause count.
struct SystemeAudioFictif::Etat {
    std::mutex verrou;
    Reglages reglages;
    bool flux_existe = false;
    bool en_lecture = false;
    int pauses = 0;
    std::optional<RappelRendu> rendu;
    std::optional<RappelErreur> erreur;
};

namespace {

using Etat = SystemeAudioFictif::Etat;

class FluxFictif final : public FluxSortie {
public:
    explicit FluxFictif(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}

    // Taking the lock waits for a callback running on another thread; once the destructor returns,
    // neither callback of this stream can be called.
    ~FluxFictif() override {
        std::lock_guard garde(etat_->verrou);
        etat_->flux_existe = false;
        etat_->en_lecture = false;
        etat_->rendu.reset();
        etat_->erreur.reset();
    }

    std::expected<void, std::string> demarrer() override {
        std::lock_guard garde(etat_->verrou);
        if (etat_->reglages.erreur_demarrage) return std::unexpected(*etat_->reglages.erreur_demarrage);
        etat_->en_lecture = true;
        return {};
    }

    std::expected<void, std::string> mettre_en_pause() override {
        std::lock_guard garde(etat_->verrou);
        // Counted before the error check, so a refused pause counts too, while the stream goes on
        // playing.
        ++etat_->pauses;
        if (etat_->reglages.erreur_pause) return std::unexpected(*etat_->reglages.erreur_pause);
        etat_->en_lecture = false;
        return {};
    }

private:
    std::shared_ptr<Etat> etat_;
};

class PeripheriqueFictif final : public PeripheriqueSortie {
public:
    explicit PeripheriqueFictif(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}

    std::expected<std::string, std::string> nom() const override {
        std::lock_guard garde(etat_->verrou);
        return etat_->reglages.nom;
    }

    std::expected<ConfigurationSortie, std::string> configuration_par_defaut() const override {
        std::lock_guard garde(etat_->verrou);
        return etat_->reglages.configuration;
    }

    std::expected<std::unique_ptr<FluxSortie>, std::string> construire_flux(const ConfigurationSortie& configuration,
                                                                            RappelRendu rendu,
                                                                            RappelErreur erreur) override {
        std::lock_guard garde(etat_->verrou);
        if (etat_->reglages.erreur_construction) return std::unexpected(*etat_->reglages.erreur_construction);
        // The callback's form must agree with the sample format: RenduEntier goes with i16, the
        // other form with f32. RenduEntier with f32 gives true against false and is refused; a
        // format that is neither i16 nor f32 is refused whichever form comes with it.
        const bool entier = std::holds_alternative<RenduEntier>(rendu);
        const bool format_entier = configuration.format == FormatEchantillon::i16;
        if (entier != format_entier || (!format_entier && configuration.format != FormatEchantillon::f32)) {
            return std::unexpected("format d'échantillon non pris en charge par le flux de test");
        }
        // Reached only after all the checks, so a refused build leaves the state as it was. A new
        // stream starts stopped, with no pauses counted.
        etat_->rendu.emplace(std::move(rendu));
        etat_->erreur.emplace(std::move(erreur));
        etat_->flux_existe = true;
        etat_->en_lecture = false;
        etat_->pauses = 0;
        return std::make_unique<FluxFictif>(etat_);
    }

private:
    std::shared_ptr<Etat> etat_;
};

// Forme names the callback alternative that fits the buffer's sample type. If the stream was built
// with the other form, get_if gives null and the buffer is left untouched.
template <typename Forme, typename T>
bool rendre_forme(Etat& etat, std::span<T> tampon) {
    std::lock_guard garde(etat.verrou);
    if (!etat.flux_existe || !etat.en_lecture || !etat.rendu) return false;
    auto* forme = std::get_if<Forme>(&*etat.rendu);
    if (forme == nullptr) return false;
    (*forme)(tampon);
    return true;
}

}  // namespace

SystemeAudioFictif::SystemeAudioFictif() : SystemeAudioFictif(Reglages{}) {}

SystemeAudioFictif::SystemeAudioFictif(Reglages reglages) : etat_(std::make_shared<Etat>()) {
    // No lock is needed here: nothing else holds the state yet.
    etat_->reglages = std::move(reglages);
}

// A null pointer stands for a machine without an output device. The device gets its own share of
// the state, so it may outlive this object.
std::unique_ptr<PeripheriqueSortie> SystemeAudioFictif::peripherique_par_defaut() {
    {
        std::lock_guard garde(etat_->verrou);
        if (!etat_->reglages.peripherique_present) return nullptr;
    }
    return std::make_unique<PeripheriqueFictif>(etat_);
}

bool SystemeAudioFictif::flux_existe() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->flux_existe;
}

bool SystemeAudioFictif::flux_en_lecture() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->en_lecture;
}

int SystemeAudioFictif::nombre_pauses() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->pauses;
}

bool SystemeAudioFictif::rendre(std::span<float> tampon) { return rendre_forme<RenduFlottant>(*etat_, tampon); }

bool SystemeAudioFictif::rendre(std::span<std::int16_t> tampon) { return rendre_forme<RenduEntier>(*etat_, tampon); }

bool SystemeAudioFictif::signaler_erreur(std::string_view description) {
    std::lock_guard garde(etat_->verrou);
    // Unlike rendre, this does not require the stream to be playing: an error can be reported
    // before the start or during a pause.
    if (!etat_->flux_existe || !etat_->erreur) return false;
    (*etat_->erreur)(description);
    return true;
}

}  // namespace plateforme
