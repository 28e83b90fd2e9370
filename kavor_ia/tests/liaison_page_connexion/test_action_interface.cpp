/*
 * Checks how one line of JSON from the interface becomes a typed action, or an exact error text
 * with its column. A line may be an object carrying a type member or an array whose first element
 * is the tag, and both forms must lead to the same variant alternative. The first tests read
 * accepted lines and look into the variant. The parametrised suite then feeds refused lines from a
 * table and compares the whole message, so wording and position are part of what is pinned down.
 */
#include "liaison_page_connexion/action_interface.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace liaison_page_connexion {
namespace {

using namespace requete;

TEST(ActionInterface, LeTagPeutEtreNImporteOuEtLesMembresInconnusSontIgnores) {
    // In the second line the tag comes last, so the members before it must be kept until the tag
    // tells which action they belong to. The type nested inside autre must not be taken for the
    // tag.
    for (const char* ligne : {R"({"type":"CONNEXION","email":"a@b.fr","mot_de_passe":"x"})",
                              R"({"email":"a@b.fr","autre":{"type":[1,{"a":null}]},"mot_de_passe":"x","type":"CONNEXION"})",
                              R"(["CONNEXION","a@b.fr","x"])"}) {
        SCOPED_TRACE(ligne);
        auto action = lire_action_interface(ligne);
        ASSERT_TRUE(action) << action.error();
        const auto& c = std::get<Connexion>(*action);
        EXPECT_EQ(c.email, "a@b.fr");
        EXPECT_EQ(c.mot_de_passe, "x");
        EXPECT_EQ(tag_action(*action), "CONNEXION");
    }
}

TEST(ActionInterface, ChampsOptionnelsEtDefauts) {
    // Leaving type_otp out gives signup, in the object form here; the array form below supplies it
    // as a fourth element.
    auto otp = lire_action_interface(R"({"type":"VERIFIER_OTP","email":" A@b.fr ","token":"123456"})");
    ASSERT_TRUE(otp) << otp.error();
    EXPECT_EQ(std::get<VerifierOtp>(*otp).type_otp, "signup");
    EXPECT_EQ(std::get<VerifierOtp>(*otp).email, " A@b.fr ");  // held exactly as received
    auto recovery = lire_action_interface(R"(["VERIFIER_OTP","a@b.fr","123456","recovery"])");
    ASSERT_TRUE(recovery) << recovery.error();
    EXPECT_EQ(std::get<VerifierOtp>(*recovery).type_otp, "recovery");

    // An absent member and an explicit null both leave the optional empty, while false fills it.
    // The difference matters because an empty optional never compares equal to false, so the last
    // check also proves that a value is held.
    auto sans = lire_action_interface(R"({"type":"DEMARRER_SESSION_VOCALE"})");
    auto nul = lire_action_interface(R"({"type":"DEMARRER_SESSION_VOCALE","autoriser_controle_pc":null})");
    auto faux = lire_action_interface(R"(["DEMARRER_SESSION_VOCALE",false])");
    ASSERT_TRUE(sans && nul && faux);
    EXPECT_FALSE(std::get<DemarrerSessionVocale>(*sans).autoriser_controle_pc.has_value());
    EXPECT_FALSE(std::get<DemarrerSessionVocale>(*nul).autoriser_controle_pc.has_value());
    EXPECT_EQ(std::get<DemarrerSessionVocale>(*faux).autoriser_controle_pc, false);

    // An array cannot skip a position, so null stands for the absent full name and lets the user
    // name keep its place.
    auto inscription = lire_action_interface(R"(["INSCRIPTION","a@b.fr","secret",null,"pseudo"])");
    ASSERT_TRUE(inscription) << inscription.error();
    const auto& i = std::get<Inscription>(*inscription);
    EXPECT_FALSE(i.nom_complet.has_value());
    EXPECT_EQ(i.nom_utilisateur, "pseudo");

    // A repeated unknown member is ignored like a single one, whereas repeating type or email is
    // an error in the table below.
    auto vide = lire_action_interface(R"({"type":"VERIFICATION_SESSION","x":1,"x":2})");
    ASSERT_TRUE(vide) << vide.error();
    EXPECT_TRUE(std::holds_alternative<VerificationSession>(*vide));
}

// Holds plain pointers, so the texts must live as long as the tests; string literals and
// inconnu_minuscules do.
struct CasErreur {
    const char* ligne;
    const char* erreur;
};

// GoogleTest finds this overload through the namespace of CasErreur and shows the JSON line when a
// case fails, instead of the bytes of the struct.
void PrintTo(const CasErreur& c, std::ostream* os) { *os << c.ligne; }

class ErreursLecture : public ::testing::TestWithParam<CasErreur> {};

TEST_P(ErreursLecture, TexteExact) {
    auto action = lire_action_interface(GetParam().ligne);
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error(), GetParam().erreur);
}

// The order is part of the expected message, since it is compared character for character.
constexpr const char* tags =
    "`CONNEXION`, `INSCRIPTION`, `VERIFICATION_SESSION`, `DECONNEXION`, `DEMARRER_SESSION_VOCALE`, "
    "`ENVOYER_AUDIO_VOCAL`, `FIN_TOUR_VOCAL`, `ARRETER_SESSION_VOCALE`, `RAFRAICHIR_SESSION`, `VERIFIER_OTP`, "
    "`DEMANDER_REINITIALISATION_MDP`, `DEFINIR_NOUVEAU_MDP`";

// Built once at namespace scope because the table keeps only its c_str() pointer. Column 19 is the
// closing quote of the value: in {"type":"connexion"} the value starts at column 9 and is 11
// characters long with its quotes.
const std::string inconnu_minuscules =
    std::string("unknown variant `connexion`, expected one of ") + tags + " at line 1 column 19";

INSTANTIATE_TEST_SUITE_P(
    Table, ErreursLecture,
    ::testing::Values(
        CasErreur{R"({"email":"a@b.fr"})", "missing field `type` at line 1 column 18"},
        CasErreur{R"({"Type":"CONNEXION","TYPE":"CONNEXION"})", "missing field `type` at line 1 column 39"},
        CasErreur{"[]", "missing field `type` at line 1 column 1"},
        CasErreur{R"({"type":"DECONNEXION","type":"DECONNEXION"})", "duplicate field `type` at line 1 column 28"},
        CasErreur{R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        CasErreur{R"([null])", "invalid type: null, expected variant identifier at line 1 column 5"},
        CasErreur{R"({"type":"connexion"})", inconnu_minuscules.c_str()},
        CasErreur{R"("CONNEXION")",
                  "invalid type: string \"CONNEXION\", expected internally tagged enum ActionInterface at line 1 column 11"},
        CasErreur{"42", "invalid type: integer `42`, expected internally tagged enum ActionInterface at line 1 column 2"},
        CasErreur{R"({"type":"CONNEXION","email":"a@b.fr"})", "missing field `mot_de_passe` at line 1 column 37"},
        CasErreur{R"({"type":"CONNEXION","email":null,"mot_de_passe":"x"})",
                  "invalid type: null, expected a string at line 1 column 32"},
        CasErreur{R"({"type":"CONNEXION","email":"a","email":"b","mot_de_passe":"x"})",
                  "duplicate field `email` at line 1 column 39"},
        CasErreur{R"({"type":"DEMARRER_SESSION_VOCALE","autoriser_controle_pc":"oui"})",
                  "invalid type: string \"oui\", expected a boolean at line 1 column 63"},
        CasErreur{R"({"type":"VERIFIER_OTP","email":"a","token":"1","type_otp":null})",
                  "invalid type: null, expected a string at line 1 column 62"},
        CasErreur{R"(["CONNEXION","a@b.fr"])",
                  "invalid length 1, expected struct variant ActionInterface::Connexion with 2 elements at line 1 column 21"},
        CasErreur{R"(["INSCRIPTION","a@b.fr","x"])",
                  "invalid length 2, expected struct variant ActionInterface::Inscription with 4 elements at line 1 column 27"},
        CasErreur{R"(["ENVOYER_AUDIO_VOCAL"])",
                  "invalid length 0, expected struct variant ActionInterface::EnvoyerAudioVocal with 1 element at line 1 column 22"},
        CasErreur{R"(["CONNEXION",5,"x"])", "invalid type: integer `5`, expected a string at line 1 column 14"},
        CasErreur{R"(["DEMANDER_REINITIALISATION_MDP","a@b.fr",1])",
                  "invalid length 2, expected 1 element in sequence at line 1 column 43"},
        CasErreur{R"(["DECONNEXION",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 16"},
        CasErreur{R"(["VERIFIER_OTP","a","1","signup",{}])",
                  "invalid length 4, expected 3 elements in sequence at line 1 column 35"},
        CasErreur{"{", "EOF while parsing an object at line 1 column 1"},
        CasErreur{R"({"type":"CONNEXION",)", "EOF while parsing a value at line 1 column 20"},
        CasErreur{R"({"type":"DECONNEXION"} x)", "trailing characters at line 1 column 24"},
        CasErreur{R"({"type":"DECONNEXION",})", "trailing comma at line 1 column 23"},
        CasErreur{R"({"type":"CONNEXION","email":"a@b.fr"} x)", "missing field `mot_de_passe` at line 1 column 37"}),
    [](const ::testing::TestParamInfo<CasErreur>& info) { return "cas" + std::to_string(info.index); });

}  // namespace
}  // namespace liaison_page_connexion
