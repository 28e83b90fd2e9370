#pragma once
// Replies of kavor_ia on the pipe, also the envelope of every pushed voice event. Written as one
// compact JSON object per line, members in this order; the payload's object members in ascending
// byte order of their keys.

#include <string>
#include <string_view>

#include "cerveau_vocal/evenement_vocal.hpp"
#include "commun/json/enregistrement.hpp"

namespace liaison_page_connexion {

struct ReponseInterface {
    bool succes = false;
    std::string action;
    std::string message;
    commun::json::Valeur payload;  // null when the reply carries none

    static const commun::json::Table<ReponseInterface>& table_json();
};

// A reply with a null payload.
ReponseInterface reponse(bool succes, std::string_view action, std::string message);

// Compact JSON text plus one line feed; never holds another line break.
std::string ligne_reponse(const ReponseInterface& reponse);

// The JSON object of an event: "type" holds the variant's name, "donnees" its value (absent for
// the variants without one; a level widened to 64 bits, null when not finite).
commun::json::Valeur evenement_en_json(const cerveau_vocal::EvenementVocal& evenement);

// The reply that carries an event to the interface.
ReponseInterface reponse_evenement(const cerveau_vocal::EvenementVocal& evenement);

}  // namespace liaison_page_connexion
