/*
 * Builds reply envelopes and turns them into pipe lines. A voice event is visited into a tagged
 * JSON object, which becomes the payload of a successful reply; the field table then drives the
 * writing of that reply as text.
 */
#include "liaison_page_connexion/reponse_interface.hpp"

#include <cmath>

namespace liaison_page_connexion {

namespace j = commun::json;

const j::Table<ReponseInterface>& ReponseInterface::table_json() {
    // A function-local static: built once on the first call, even with concurrent callers, and the
    // returned reference stays valid afterwards.
    static const j::Table<ReponseInterface> table("ReponseInterface", {
        j::champ("succes", &ReponseInterface::succes),
        j::champ("action", &ReponseInterface::action),
        j::champ("message", &ReponseInterface::message),
        j::champ("payload", &ReponseInterface::payload),
    });
    return table;
}

ReponseInterface reponse(bool succes, std::string_view action, std::string message) {
    return ReponseInterface{succes, std::string(action), std::move(message), nullptr};
}

std::string ligne_reponse(const ReponseInterface& reponse) {
    std::string ligne = j::ecrire_texte(reponse);
    ligne += '\n';
    return ligne;
}

namespace {

// Visitor with one overload per event kind. std::visit must be able to call it for each
// alternative, so an alternative without a matching overload stops the build instead of being lost
// at run time.
struct EnJson {
    static j::Valeur type_seul(const char* type) {
        j::Valeur objet = j::Valeur::object();
        objet["type"] = type;
        return objet;
    }
    static j::Valeur avec_donnees(const char* type, j::Valeur donnees) {
        j::Valeur objet = type_seul(type);
        objet["donnees"] = std::move(donnees);
        return objet;
    }

    j::Valeur operator()(const cerveau_vocal::evenement::TexteIntermediaire& e) const {
        return avec_donnees("TexteIntermediaire", e.texte);
    }
    j::Valeur operator()(const cerveau_vocal::evenement::Interrompu&) const { return type_seul("Interrompu"); }
    j::Valeur operator()(const cerveau_vocal::evenement::TourTermine&) const { return type_seul("TourTermine"); }
    j::Valeur operator()(const cerveau_vocal::evenement::SessionFermee& e) const {
        return avec_donnees("SessionFermee", e.raison);
    }
    j::Valeur operator()(const cerveau_vocal::evenement::Statut& e) const { return avec_donnees("Statut", e.texte); }
    j::Valeur operator()(const cerveau_vocal::evenement::NiveauAudioKavor& e) const {
        const double niveau = static_cast<double>(e.niveau);
        // JSON has no notation for NaN or infinity, so such a level becomes null while the
        // "donnees" key stays present. A level of 0.5 gives
        // {"donnees":0.5,"type":"NiveauAudioKavor"}.
        return avec_donnees("NiveauAudioKavor", std::isfinite(niveau) ? j::Valeur(niveau) : j::Valeur(nullptr));
    }
};

}  // namespace

j::Valeur evenement_en_json(const cerveau_vocal::EvenementVocal& evenement) { return std::visit(EnJson{}, evenement); }

ReponseInterface reponse_evenement(const cerveau_vocal::EvenementVocal& evenement) {
    return ReponseInterface{true, "EVENEMENT_VOCAL", "Événement vocal reçu", evenement_en_json(evenement)};
}

}  // namespace liaison_page_connexion
