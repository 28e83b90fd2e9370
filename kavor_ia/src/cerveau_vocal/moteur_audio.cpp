/*
 * Plays the decoded speech of the model through the speaker and keeps a "speaking" state with it.
 * Data enters on the caller's thread in `ajouter_audio_modele`, goes through Base64 decoding and
 * `reechantillonner`, and waits in the queue of `Etat`; the device thread takes it out in
 * `remplir_sortie_audio`, which measures the level and decides when speech has ended.
 * `demarrer_sortie_audio` builds that shared state, binds it to the render callback and starts the
 * stream before it returns an engine. The queue is touched under `verrou`; the flags and the
 * last-sound time are atomics, so the getters can read them without the lock.
 */
#include "cerveau_vocal/moteur_audio.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cerveau_vocal/file_echantillons.hpp"
#include "commun/crypto/base64.hpp"

namespace cerveau_vocal {

namespace {

constexpr double frequence_modele = 24000.0;
constexpr std::size_t capacite_file = 32768;
// Root-mean-square level on the -1 to 1 scale; 0.005 is about 164 steps of a 16-bit sample.
constexpr float seuil_son = 0.005f;
constexpr std::uint64_t silence_avant_zero_ms = 400;

std::uint64_t millisecondes_unix(const commun::temps::Horloge& horloge) {
    const auto depuis_epoque = horloge.maintenant_utc().time_since_epoch();
    // A clock set before 1970 gives 0; casting the negative count to unsigned would turn it into a
    // huge time.
    if (depuis_epoque.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(depuis_epoque).count());
}

}  // namespace

// Owned jointly by the engine and the render callback through a `shared_ptr`, so the callback's
// copy stays valid when the engine object is moved. `horloge` and `console` are plain references.
struct MoteurAudio::Etat {
    Etat(commun::temps::Horloge& h, console::Console& c, std::uint16_t nb_canaux, std::uint32_t freq)
        : horloge(h), console(c), canaux(nb_canaux), frequence(freq) {}

    commun::temps::Horloge& horloge;
    console::Console& console;
    const std::uint16_t canaux;
    const std::uint32_t frequence;

    mutable std::mutex verrou;
    FileEchantillons file{capacite_file};  // guarded by verrou
    std::atomic<bool> sortie_active{true};
    std::atomic<bool> parle{false};
    std::atomic<std::uint64_t> dernier_son_ms{0};
};

namespace {

using Etat = MoteurAudio::Etat;

float vers_flottant(float v) { return v; }

std::int16_t vers_entier(float v) {
    // The clamp comes before the cast because converting an out-of-range float to an integer is
    // undefined. Examples: 0.5 gives 16383.5, then 16383; 1.2 gives 39320.4, clamped to 32767.
    const float mis_a_l_echelle = std::clamp(v * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(mis_a_l_echelle);  // truncates toward zero
}

// One render callback: fills the buffer from the queue (zeros past its end) and applies the level
// rule, all under the queue lock, in a single pass.
template <typename T, T (*convertir)(float)>
void remplir_sortie_audio(Etat& etat, OffreNiveau& offre, std::span<T> tampon) {
    // Once output is disabled the callback writes zeros without taking the lock, consuming the
    // queue or offering a level.
    if (!etat.sortie_active.load()) {
        std::fill(tampon.begin(), tampon.end(), T{});
        return;
    }
    std::lock_guard garde(etat.verrou);
    float somme = 0.0f;
    T* ecriture = tampon.data();
    const std::size_t pris = etat.file.consommer(tampon.size(), [&](float v) {
        *ecriture++ = convertir(v);
        somme += v * v;
    });
    std::fill(tampon.begin() + static_cast<std::ptrdiff_t>(pris), tampon.end(), T{});

    // The divisor is the whole buffer, zero-filled tail included, so a partly filled buffer gives
    // a lower level. With 120 samples at 0.1 in a buffer of 480: sum 1.2, divided by 480 is
    // 0.0025, level 0.05. An empty buffer divides by 1 and gives 0.
    const float diviseur = tampon.empty() ? 1.0f : static_cast<float>(tampon.size());
    const float niveau = std::sqrt(somme / diviseur);
    const std::uint64_t maintenant = millisecondes_unix(etat.horloge);
    const bool parlait = etat.parle.load();

    // Samples still waiting count as speech even when this buffer is quiet, so a pause inside the
    // model's audio does not end it.
    if (niveau > seuil_son || !etat.file.vide()) {
        etat.dernier_son_ms.store(maintenant);
        etat.parle.store(true);
        offre(niveau);
        return;
    }
    const std::uint64_t dernier = etat.dernier_son_ms.load();
    // A clock that steps backwards counts as no time elapsed instead of wrapping to a huge
    // unsigned value.
    const std::uint64_t ecoule = maintenant > dernier ? maintenant - dernier : 0;
    // Exactly 400 ms still counts as speaking; 401 ms ends it. Until then quiet buffers offer no
    // level, and the closing 0 is offered just on the change from speaking to silent, not on every
    // silent callback.
    if (ecoule > silence_avant_zero_ms) {
        etat.parle.store(false);
        if (parlait) offre(0.0f);
    }
}

}  // namespace

std::size_t trames_reechantillonnees(std::size_t n, std::uint32_t frequence) {
    // `r` is the number of source samples per output frame. At 48000 Hz it is 0.5, so 480 samples
    // give 960 frames; at 44100 Hz they give 882.
    const double r = frequence_modele / static_cast<double>(frequence);
    return static_cast<std::size_t>(std::round(static_cast<double>(n) / r));
}

void reechantillonner(std::span<const float> entree, std::uint32_t frequence, std::uint16_t canaux,
                      std::vector<float>& sortie) {
    const std::size_t n = entree.size();
    // Besides skipping useless work, this protects `n - 1` below from wrapping and the ratio from
    // a division by zero.
    if (n == 0 || frequence == 0 || canaux == 0) return;
    const double r = frequence_modele / static_cast<double>(frequence);
    const std::size_t m = trames_reechantillonnees(n, frequence);
    const std::size_t depart = sortie.size();
    sortie.resize(depart + m * canaux);
    float* ecriture = sortie.data() + depart;
    const float* x = entree.data();
    for (std::size_t k = 0; k < m; ++k) {
        const double p = static_cast<double>(k) * r;
        // Both neighbours are held at the last sample. At 48000 Hz, frame 3 has p = 1.5 and
        // averages x[1] and x[2]; with 480 samples, frame 959 has p = 479.5, so i and j are both
        // 479 and the last value is repeated.
        const std::size_t i = std::min(static_cast<std::size_t>(p), n - 1);
        const std::size_t j = std::min(i + 1, n - 1);
        const float f = static_cast<float>(p - static_cast<double>(i));
        const float y = f * x[j] + (1.0f - f) * x[i];
        for (std::uint16_t c = 0; c < canaux; ++c) *ecriture++ = y;
    }
}

MoteurAudio::MoteurAudio(std::shared_ptr<Etat> etat, std::unique_ptr<plateforme::FluxSortie> flux)
    : etat_(std::move(etat)), flux_(std::move(flux)) {}

// A moved-from engine has a null `etat_`, which most methods dereference, so it may just be
// destroyed or assigned to.
MoteurAudio::MoteurAudio(MoteurAudio&&) noexcept = default;
MoteurAudio& MoteurAudio::operator=(MoteurAudio&&) noexcept = default;

MoteurAudio::~MoteurAudio() { flux_.reset(); }

void MoteurAudio::ajouter_audio_modele(std::string_view base64) {
    if (!etat_->sortie_active.load()) return;

    // These buffers keep their capacity from one chunk to the next on the same thread, which
    // avoids allocating for each chunk.
    thread_local commun::crypto::Octets octets;
    thread_local std::vector<float> echantillons;
    thread_local std::vector<float> trames;

    auto decode = commun::crypto::decoder_base64_dans(base64, octets);
    if (!decode || octets.size() < 2) return;

    // Samples are little-endian, low byte first: bytes 0x00 0x40 give 0x4000 = 16384, then 0.5. An
    // odd last byte is ignored.
    const std::size_t n = octets.size() / 2;
    echantillons.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(octets[2 * k]) |
                                                 static_cast<std::uint16_t>(octets[2 * k + 1] << 8));
        echantillons[k] = static_cast<float>(s) * (1.0f / 32768.0f);
    }
    trames.clear();
    reechantillonner(echantillons, etat_->frequence, etat_->canaux, trames);

    // Stamped before queueing, so if a callback drains a very quiet chunk at once, the 400 ms run
    // from its arrival and not from an older sound.
    etat_->dernier_son_ms.store(millisecondes_unix(etat_->horloge));
    std::lock_guard garde(etat_->verrou);
    etat_->file.ajouter(trames);
    etat_->parle.store(true);
}

void MoteurAudio::vider_file_audio() {
    // The callback reads and writes these three under the same lock, so it sees them either all as
    // they were or all cleared.
    std::lock_guard garde(etat_->verrou);
    etat_->file.vider();
    etat_->parle.store(false);
    etat_->dernier_son_ms.store(0);
}

bool MoteurAudio::desactiver_sortie() { return etat_->sortie_active.exchange(false); }

void MoteurAudio::mettre_en_pause() {
    if (flux_) (void)flux_->mettre_en_pause();
}

void MoteurAudio::silencer() {
    // Disabling comes first so that chunks added from then on are dropped and do not refill the
    // queue emptied at the end.
    desactiver_sortie();
    mettre_en_pause();
    vider_file_audio();
}

bool MoteurAudio::sortie_active() const { return etat_->sortie_active.load(); }
bool MoteurAudio::parle() const { return etat_->parle.load(); }

std::size_t MoteurAudio::echantillons_en_attente() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->file.taille();
}

std::uint16_t MoteurAudio::canaux() const { return etat_->canaux; }
std::uint32_t MoteurAudio::frequence() const { return etat_->frequence; }

std::expected<MoteurAudio, std::string> demarrer_sortie_audio(OffreNiveau offre, plateforme::SystemeAudio& audio,
                                                              commun::temps::Horloge& horloge,
                                                              console::Console& console) {
    auto peripherique = audio.peripherique_par_defaut();
    if (!peripherique) return std::unexpected("Aucun haut-parleur détecté sur le système.");

    auto configuration = peripherique->configuration_par_defaut();
    if (!configuration) return std::unexpected("Erreur configuration haut-parleur: " + configuration.error());

    // The name serves the log line alone; failing to read it does not stop the start.
    const std::string nom = peripherique->nom().value_or("");
    console.sortie(fmt::format("🔊 [Audio Natif] Sortie Haut-parleurs: {} ({} Hz, {} canaux)", nom,
                               configuration->frequence, configuration->canaux));

    auto etat = std::make_shared<Etat>(horloge, console, configuration->canaux, configuration->frequence);

    plateforme::RappelRendu rendu;
    // The format picks the alternative of `RappelRendu`, and with it the sample type of the
    // buffers. One case runs, so `offre` is moved once.
    switch (configuration->format) {
        case plateforme::FormatEchantillon::i16:
            rendu = plateforme::RenduEntier(
                [etat, offre = std::move(offre)](std::span<std::int16_t> tampon) mutable {
                    remplir_sortie_audio<std::int16_t, vers_entier>(*etat, offre, tampon);
                });
            break;
        case plateforme::FormatEchantillon::f32:
            rendu = plateforme::RenduFlottant([etat, offre = std::move(offre)](std::span<float> tampon) mutable {
                remplir_sortie_audio<float, vers_flottant>(*etat, offre, tampon);
            });
            break;
        default:
            return std::unexpected(std::string("Format audio sortie non supporté: ") +
                                   std::string(plateforme::nom_format(configuration->format)));
    }
    plateforme::RappelErreur erreur = [&console](std::string_view description) {
        console.erreur(fmt::format("⚠️ [Audio Sortie] Erreur lecture: {}", description));
    };

    auto flux = peripherique->construire_flux(*configuration, std::move(rendu), std::move(erreur));
    if (!flux) return std::unexpected("Impossible d'ouvrir le haut-parleur: " + flux.error());

    if (auto demarre = (*flux)->demarrer(); !demarre) {
        // Closing the stream here destroys the callback, and with it `offre`, before the error
        // reaches the caller.
        flux->reset();
        return std::unexpected("Erreur démarrage lecture audio: " + demarre.error());
    }
    console.sortie("🟢 [Audio Natif] Sortie audio haut-parleurs Kavor IA démarrée avec succès.");
    return MoteurAudio(std::move(etat), std::move(*flux));
}

}  // namespace cerveau_vocal
