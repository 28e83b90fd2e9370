/*
 * Checks the text written for the interface, byte for byte: one compact JSON object per line,
 * ended by a newline. Replies keep the order succes, action, message, payload, while the members
 * inside a payload come out sorted. Voice events are first turned into JSON, then wrapped as the
 * payload of an ordinary reply.
 */
#include "liaison_page_connexion/reponse_interface.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace liaison_page_connexion {
namespace {

namespace ev = cerveau_vocal::evenement;

TEST(ReponseInterface, LigneCompacteMembresDansLOrdreChargeTriee) {
    commun::json::Valeur charge = commun::json::Valeur::object();
    charge["type_otp"] = "signup";
    charge["email"] = " A@b.fr ";
    charge["attente_otp"] = true;
    // The line break inside the message must come out escaped, since a raw one would cut the reply
    // in two for a reader that works by lines.
    ReponseInterface r{true, "INSCRIPTION", "Un code a été envoyé.\nÀ bientôt 👋", charge};
    EXPECT_EQ(ligne_reponse(r),
              "{\"succes\":true,\"action\":\"INSCRIPTION\",\"message\":\"Un code a été envoyé.\\nÀ bientôt 👋\","
              "\"payload\":{\"attente_otp\":true,\"email\":\" A@b.fr \",\"type_otp\":\"signup\"}}\n");
    EXPECT_EQ(ligne_reponse(reponse(false, "ERREUR", "x")),
              "{\"succes\":false,\"action\":\"ERREUR\",\"message\":\"x\",\"payload\":null}\n");
}

TEST(ReponseInterface, EvenementsVocaux) {
    struct Cas {
        cerveau_vocal::EvenementVocal evenement;
        const char* json;
    };
    // The float 0.1f is widened to double before it is written, hence the long decimals. NaN has
    // no JSON form and becomes null.
    const Cas cas[] = {
        {ev::TexteIntermediaire{"Bonjour \"toi\""}, R"({"donnees":"Bonjour \"toi\"","type":"TexteIntermediaire"})"},
        {ev::Interrompu{}, R"({"type":"Interrompu"})"},
        {ev::TourTermine{}, R"({"type":"TourTermine"})"},
        {ev::SessionFermee{"Code 1011: fin"}, R"({"donnees":"Code 1011: fin","type":"SessionFermee"})"},
        {ev::Statut{"Prête à l'écoute"}, R"({"donnees":"Prête à l'écoute","type":"Statut"})"},
        {ev::NiveauAudioKavor{0.1f}, R"({"donnees":0.10000000149011612,"type":"NiveauAudioKavor"})"},
        {ev::NiveauAudioKavor{0.0f}, R"({"donnees":0.0,"type":"NiveauAudioKavor"})"},
        {ev::NiveauAudioKavor{std::numeric_limits<float>::quiet_NaN()}, R"({"donnees":null,"type":"NiveauAudioKavor"})"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(commun::json::ecrire(evenement_en_json(c.evenement)), c.json);
    }
    EXPECT_EQ(ligne_reponse(reponse_evenement(ev::TourTermine{})),
              "{\"succes\":true,\"action\":\"EVENEMENT_VOCAL\",\"message\":\"Événement vocal reçu\","
              "\"payload\":{\"type\":\"TourTermine\"}}\n");
}

}  // namespace
}  // namespace liaison_page_connexion
