#pragma once
// One event of a live voice session for the interface: produced by the session task and the level
// relay, carried by the session's event channel, written on the pipe by the event forwarder.

#include <cstddef>
#include <string>
#include <variant>

namespace cerveau_vocal {

namespace evenement {

struct TexteIntermediaire {  // one model text part that passed the text filter
    std::string texte;
};
struct Interrompu {};   // the user interrupted the model
struct TourTermine {};  // the model's turn ended
struct SessionFermee {  // why the session closed
    std::string raison;
};
struct Statut {
    std::string texte;
};
struct NiveauAudioKavor {  // playback level measured by the speaker engine
    float niveau = 0.0f;
};

}  // namespace evenement

// Variants in this order.
using EvenementVocal = std::variant<evenement::TexteIntermediaire, evenement::Interrompu, evenement::TourTermine,
                                    evenement::SessionFermee, evenement::Statut, evenement::NiveauAudioKavor>;

// Capacity of a session's event channel.
inline constexpr std::size_t capacite_canal_evenements = 200;

}  // namespace cerveau_vocal
