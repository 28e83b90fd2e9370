// The audio output on WASAPI, shared mode, default render device. The default configuration is the
// device's mix format (its channels and rate; 32-bit float, or 16-bit integers when the mix is so); a
// stream in another configuration is converted by the audio engine (AUTOCONVERTPCM). Each stream has
// its own render thread woken by the engine's event: it asks the render callback for exactly the free
// part of the buffer.

#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <propsys.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "plateforme/sortie_audio.hpp"
#include "plateforme/windows/erreur_win32.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

// Documented constants, defined here so that no GUID library is needed.
constexpr GUID sous_type_flottant{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// The two sub-types differ only in their first field, which holds the matching plain format tag.
constexpr GUID sous_type_pcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr PROPERTYKEY cle_nom_convivial{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// Owns one reference to a COM object: a copy adds a reference, the destructor gives it back. The
// adresse functions are for calls that return an interface through a pointer. They release what is
// held first, so they must not be used just to look at the current pointer.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() { liberer(); }
    Com(const Com& autre) : p_(autre.p_) {
        if (p_) p_->AddRef();
    }
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** adresse() {
        liberer();
        return &p_;
    }
    void** adresse_void() { return reinterpret_cast<void**>(adresse()); }
    explicit operator bool() const { return p_ != nullptr; }
    void liberer() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Failures a user can act on get a sentence of their own. The others get the system's text and the
// code in hexadecimal, eight digits long, such as 0x80004005 for E_FAIL.
std::string texte_hresult(HRESULT resultat) {
    switch (resultat) {
        case AUDCLNT_E_DEVICE_INVALIDATED: return "le périphérique audio a été retiré ou désactivé";
        case AUDCLNT_E_SERVICE_NOT_RUNNING: return "le service audio de Windows ne fonctionne pas";
        case AUDCLNT_E_UNSUPPORTED_FORMAT: return "format audio non pris en charge par le périphérique";
        case AUDCLNT_E_DEVICE_IN_USE: return "le périphérique audio est utilisé en mode exclusif";
        default: break;
    }
    const auto texte = windows::message_win32(static_cast<unsigned long>(resultat));
    return fmt::format("{} (HRESULT 0x{:08X})", texte, static_cast<unsigned long>(resultat));
}

// COM on the calling thread, in the multithreaded apartment, for the thread's life (a thread that
// already chose another apartment keeps it: COM is usable there too).
void assurer_com() {
    // Built at a thread's first call and destroyed when that thread ends, so later calls cost
    // nothing. S_FALSE (COM already initialised here) counts as a success and must be balanced
    // too; a refused change of apartment must not be, hence the test.
    struct Garde {
        HRESULT etat = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ~Garde() {
            if (SUCCEEDED(etat)) ::CoUninitialize();
        }
    };
    thread_local Garde garde;
}

// Owns the block that GetMixFormat allocates. CoTaskMemFree accepts null, so a failed call needs
// no special case. Fill it once only: adresse() does not free an earlier block.
class FormatMixage {
public:
    ~FormatMixage() { ::CoTaskMemFree(format_); }
    WAVEFORMATEX** adresse() { return &format_; }
    const WAVEFORMATEX* get() const { return format_; }

private:
    WAVEFORMATEX* format_ = nullptr;
};

std::expected<ConfigurationSortie, std::string> configuration_du_mixage(const WAVEFORMATEX& f) {
    if (f.nChannels < 1 || f.nSamplesPerSec < 1) return std::unexpected("format de mixage du périphérique inutilisable");
    ConfigurationSortie configuration;
    configuration.canaux = f.nChannels;
    configuration.frequence = f.nSamplesPerSec;
    bool flottant = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool pcm = f.wFormatTag == WAVE_FORMAT_PCM;
    // 22 is the number of bytes WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX; with a smaller
    // cbSize the sub-format cannot be read. An extensible 16-bit PCM mix gives i16, a 24-bit PCM
    // one gives f32.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
        const auto& etendu = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        flottant = etendu.SubFormat == sous_type_flottant;
        pcm = etendu.SubFormat == sous_type_pcm;
    }
    // The engine converts anything else from float.
    configuration.format = pcm && f.wBitsPerSample == 16 && !flottant ? FormatEchantillon::i16 : FormatEchantillon::f32;
    return configuration;
}

// The derived sizes must agree with each other or Initialize refuses the format. Stereo i16 at
// 48000 Hz gives blocks of 2 * 16 / 8 = 4 bytes and 192000 bytes per second; in f32 they are 8 and
// 384000.
WAVEFORMATEXTENSIBLE format_du_flux(const ConfigurationSortie& configuration, DWORD masque) {
    const bool entier = configuration.format == FormatEchantillon::i16;
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = configuration.canaux;
    f.Format.nSamplesPerSec = configuration.frequence;
    f.Format.wBitsPerSample = entier ? 16 : 32;
    f.Format.nBlockAlign = static_cast<WORD>(configuration.canaux * f.Format.wBitsPerSample / 8);
    f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
    f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    f.Samples.wValidBitsPerSample = f.Format.wBitsPerSample;
    f.dwChannelMask = masque;
    f.SubFormat = entier ? sous_type_pcm : sous_type_flottant;
    return f;
}

// The device's own speaker layout fits only a stream with as many channels. Otherwise mono and
// stereo get their usual positions, and other counts get 0, which assigns no speaker: six channels
// on a stereo device, for example.
DWORD masque_canaux(const WAVEFORMATEX& mixage, std::uint16_t canaux) {
    if (mixage.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mixage.cbSize >= 22 && mixage.nChannels == canaux) {
        return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mixage).dwChannelMask;
    }
    if (canaux == 1) return SPEAKER_FRONT_CENTER;
    if (canaux == 2) return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    return 0;
}

// One playback stream, used in the order ouvrir, demarrer, mettre_en_pause. The buffer is filled
// from two threads, the caller's in demarrer and the stream's own in boucle, and verrou_ keeps
// them apart. The render callback runs under that lock, so it must not start or pause its own
// stream: the mutex is not recursive. The destructor joins the render thread, so neither callback
// may destroy the stream when it runs on that thread.
class FluxWasapi final : public FluxSortie {
public:
    FluxWasapi(RappelRendu rendu, RappelErreur erreur, std::uint16_t canaux)
        : rendu_(std::move(rendu)), erreur_(std::move(erreur)), canaux_(canaux) {}

    ~FluxWasapi() override {
        if (fil_.joinable()) {
            // Set before the event, so that the thread finds it true when it wakes. A stream whose
            // ouvrir failed has no thread and skips this step.
            fin_ = true;
            ::SetEvent(reveil_);
            fil_.join();
        }
        // Only after the join, since the thread uses the client without holding a reference of its
        // own. The events are closed last because the client signals one of them.
        if (client_) client_->Stop();
        rendu_client_.liberer();
        client_.liberer();
        if (evenement_ != nullptr) ::CloseHandle(evenement_);
        if (reveil_ != nullptr) ::CloseHandle(reveil_);
    }

    FluxWasapi(const FluxWasapi&) = delete;
    FluxWasapi& operator=(const FluxWasapi&) = delete;

    // To be called once, before anything else. A failure may leave some members set; the
    // destructor frees whatever was obtained.
    std::expected<void, std::string> ouvrir(IMMDevice* peripherique, const ConfigurationSortie& configuration) {
        HRESULT r = peripherique->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.adresse_void());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        FormatMixage mixage;
        r = client_->GetMixFormat(mixage.adresse());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        const auto format = format_du_flux(configuration, masque_canaux(*mixage.get(), configuration.canaux));
        // The two zeros leave the buffer's duration and period to the engine; the size it chose is
        // read back by GetBufferSize below.
        r = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                    AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                0, 0, &format.Format, nullptr);
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        // Both events reset themselves: a signal is used up by the wait it ends.
        evenement_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        reveil_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (evenement_ == nullptr || reveil_ == nullptr) return std::unexpected(windows::texte_derniere_erreur());
        // An event-driven client needs its event before Start. Each step runs only if the one
        // before succeeded, so r keeps the first failure.
        r = client_->SetEventHandle(evenement_);
        if (SUCCEEDED(r)) r = client_->GetBufferSize(&taille_tampon_);
        if (SUCCEEDED(r)) r = client_->GetService(__uuidof(IAudioRenderClient), rendu_client_.adresse_void());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        try {
            // Last, because the thread reads the members set above without the lock. It sleeps and
            // renders nothing until demarrer sets actif_.
            fil_ = std::thread([this] { boucle(); });
        } catch (const std::system_error& e) {
            return std::unexpected(e.what());
        }
        return {};
    }

    std::expected<void, std::string> demarrer() override {
        std::lock_guard garde(verrou_);
        if (actif_) return {};
        en_panne_ = false;
        // A first buffer now, so that the device does not start on an empty one.
        if (const auto rempli = remplir(); FAILED(rempli)) return std::unexpected(texte_hresult(rempli));
        const HRESULT r = client_->Start();
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        // Set only once Start has succeeded; after a failure the thread stays idle and demarrer
        // can be tried again.
        actif_ = true;
        return {};
    }

    std::expected<void, std::string> mettre_en_pause() override {
        std::lock_guard garde(verrou_);
        if (!actif_) return {};
        // Cleared before Stop, so the thread asks for no more sound even if Stop fails. Stop keeps
        // what is already queued, and the next start plays it first.
        actif_ = false;
        const HRESULT r = client_->Stop();
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        return {};
    }

private:
    // Under the lock: asks the callback for the free part of the buffer.
    HRESULT remplir() {
        UINT32 occupe = 0;
        HRESULT r = client_->GetCurrentPadding(&occupe);
        if (FAILED(r)) return r;
        // The padding is what is queued but not yet played, in frames. With a buffer of 1056
        // frames and 480 queued, 576 are asked for, which makes 1152 samples in stereo.
        const UINT32 trames = taille_tampon_ - occupe;
        // A full buffer is not an error: demarrer can meet one after a pause or after a Start that
        // failed.
        if (trames == 0) return S_OK;
        BYTE* donnees = nullptr;
        r = rendu_client_->GetBuffer(trames, &donnees);
        if (FAILED(r)) return r;
        const std::size_t n = static_cast<std::size_t>(trames) * canaux_;
        // construire_flux has checked that the kind of callback matches the sample format, so the
        // cast below fits the stream's data.
        if (auto* flottant = std::get_if<RenduFlottant>(&rendu_)) {
            (*flottant)(std::span<float>(reinterpret_cast<float*>(donnees), n));
        } else {
            std::get<RenduEntier>(rendu_)(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(donnees), n));
        }
        // Each successful GetBuffer needs this call before the next one. With no flag set the data
        // is played as it stands, so the callback must write the whole span, with zeros where it
        // has no sound.
        return rendu_client_->ReleaseBuffer(trames, 0);
    }

    // Runs on the stream's own thread from ouvrir until the destructor, through pauses as well.
    void boucle() {
        assurer_com();
        DWORD tache = 0;
        // Asks Windows to schedule the thread as audio work. A refusal gives null and the loop
        // runs at its ordinary priority.
        const HANDLE priorite = ::AvSetMmThreadCharacteristicsW(L"Audio", &tache);
        // The order matters: index 0, the engine's event, is the one compared with WAIT_OBJECT_0
        // below. reveil_ serves only to end the wait at destruction.
        const HANDLE attentes[] = {evenement_, reveil_};
        while (!fin_) {
            const DWORD reveil = ::WaitForMultipleObjects(2, attentes, FALSE, INFINITE);
            if (fin_) break;
            if (reveil != WAIT_OBJECT_0) continue;
            HRESULT r = S_OK;
            {
                std::lock_guard garde(verrou_);
                // The engine's event may still arrive just after a pause; it is dropped here, and
                // continue releases the lock on its way out.
                if (!actif_ || en_panne_) continue;
                r = remplir();
                // Reported once; the stream stays silent until it is started again.
                if (FAILED(r)) en_panne_ = true;
            }
            // Outside the lock, so that the callback may pause or restart the stream.
            if (FAILED(r)) erreur_(texte_hresult(r));
        }
        if (priorite != nullptr) ::AvRevertMmThreadCharacteristics(priorite);
    }

    RappelRendu rendu_;
    RappelErreur erreur_;
    std::uint16_t canaux_;
    Com<IAudioClient> client_;
    Com<IAudioRenderClient> rendu_client_;
    // In frames, not samples or bytes.
    UINT32 taille_tampon_ = 0;
    HANDLE evenement_ = nullptr;
    HANDLE reveil_ = nullptr;
    std::mutex verrou_;
    // This flag and the next are read and written under verrou_ only.
    bool actif_ = false;
    bool en_panne_ = false;
    // Atomic because the destructor sets it and the loop reads it without the lock.
    std::atomic<bool> fin_{false};
    std::thread fil_;
};

// Keeps its own reference to the device, so it outlives the enumerator that found it. Its methods
// may be called from different threads, hence the assurer_com at the start of those that use COM.
class PeripheriqueWasapi final : public PeripheriqueSortie {
public:
    explicit PeripheriqueWasapi(const Com<IMMDevice>& peripherique) : peripherique_(peripherique) {}

    std::expected<std::string, std::string> nom() const override {
        assurer_com();
        Com<IPropertyStore> proprietes;
        HRESULT r = peripherique_->OpenPropertyStore(STGM_READ, proprietes.adresse());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        PROPVARIANT valeur;
        ::PropVariantInit(&valeur);
        r = proprietes->GetValue(cle_nom_convivial, &valeur);
        std::expected<std::string, std::string> nom = std::unexpected(std::string("nom du périphérique indisponible"));
        // A missing property comes back as a success with an empty variant, so the type is checked
        // too. The text belongs to valeur and must be read before PropVariantClear frees it.
        if (SUCCEEDED(r) && valeur.vt == VT_LPWSTR && valeur.pwszVal != nullptr) nom = windows::vers_utf8(valeur.pwszVal);
        ::PropVariantClear(&valeur);
        return nom;
    }

    std::expected<ConfigurationSortie, std::string> configuration_par_defaut() const override {
        assurer_com();
        // Used only to read the mix format: it is never initialised, opens no stream and is
        // released on return.
        Com<IAudioClient> client;
        HRESULT r = peripherique_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.adresse_void());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        FormatMixage mixage;
        r = client->GetMixFormat(mixage.adresse());
        if (FAILED(r)) return std::unexpected(texte_hresult(r));
        return configuration_du_mixage(*mixage.get());
    }

    std::expected<std::unique_ptr<FluxSortie>, std::string> construire_flux(const ConfigurationSortie& configuration,
                                                                            RappelRendu rendu,
                                                                            RappelErreur erreur) override {
        const bool entier = std::holds_alternative<RenduEntier>(rendu);
        // i16 goes with an integer callback and f32 with a float one; an i16 configuration with a
        // float callback is refused. remplir relies on this when it casts the buffer.
        if ((configuration.format == FormatEchantillon::i16) != entier ||
            (configuration.format != FormatEchantillon::i16 && configuration.format != FormatEchantillon::f32)) {
            return std::unexpected(fmt::format("format d'échantillon {} non pris en charge avec ce rendu",
                                               nom_format(configuration.format)));
        }
        if (configuration.canaux < 1 || configuration.frequence < 1) {
            return std::unexpected("configuration de sortie invalide (canaux ou fréquence nuls)");
        }
        assurer_com();
        auto flux = std::make_unique<FluxWasapi>(std::move(rendu), std::move(erreur), configuration.canaux);
        // On failure flux is destroyed on return, which frees what ouvrir had obtained. On success
        // the stream is handed over silent, until demarrer is called.
        if (auto ouvert = flux->ouvrir(peripherique_.get(), configuration); !ouvert) return std::unexpected(ouvert.error());
        return flux;
    }

private:
    Com<IMMDevice> peripherique_;
};

class SystemeWasapi final : public SystemeAudio {
public:
    // Asks the system at each call, so a later call sees a change of default device; objects
    // already handed out keep theirs. Null means that there is no default output or that COM could
    // not give the enumerator.
    std::unique_ptr<PeripheriqueSortie> peripherique_par_defaut() override {
        assurer_com();
        Com<IMMDeviceEnumerator> enumerateur;
        if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      enumerateur.adresse_void()))) {
            return nullptr;
        }
        Com<IMMDevice> peripherique;
        if (FAILED(enumerateur->GetDefaultAudioEndpoint(eRender, eConsole, peripherique.adresse())) || !peripherique) {
            return nullptr;
        }
        return std::make_unique<PeripheriqueWasapi>(peripherique);
    }
};

}  // namespace

SystemeAudio& systeme_audio_par_defaut() {
    // Built at the first call, which the language makes safe between threads, and kept until the
    // program ends.
    static SystemeWasapi systeme;
    return systeme;
}

}  // namespace plateforme
