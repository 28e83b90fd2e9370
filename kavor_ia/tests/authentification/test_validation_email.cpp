/*
 * Feeds addresses through the e-mail check and compares the exact refusal text, or its absence.
 * The rules run in a fixed order and the first one broken gives the message, so an address that
 * breaks several also pins that order.
 */
#include "authentification/validation_email.hpp"

#include <gtest/gtest.h>

namespace {

struct Cas {
    std::string adresse;
    // No value means that the address is accepted.
    std::optional<std::string> refus;
};

// googletest finds this by its name and prints the address in place of the raw bytes of the
// struct.
void PrintTo(const Cas& cas, std::ostream* os) { *os << cas.adresse; }

class ValidationEmail : public testing::TestWithParam<Cas> {};

TEST_P(ValidationEmail, PremiereRegleQuiEchoueDecide) {
    EXPECT_EQ(authentification::valider_email(GetParam().adresse), GetParam().refus) << GetParam().adresse;
}

const std::string kVide = "L'adresse email ne peut pas être vide.";
const std::string kLongueur = "L'adresse email doit contenir entre 6 et 254 caractères.";
const std::string kSuspect = "Caractères non autorisés ou syntaxe suspecte détectée.";
const std::string kArobase = "Format d'email invalide (doit contenir un seul symbole '@').";
const std::string kFormat = "Format d'email invalide.";
const std::string kCaracteres = "L'adresse email contient des caractères invalides.";
const std::string kNonConforme = "Format d'adresse email non conforme.";
const std::string kExtensionManquante = "Le nom de domaine de l'email est invalide (manque d'extension).";
const std::string kExtension = "Extension de domaine invalide.";
const std::string kDomaine = "Nom de domaine invalide.";
const std::string kDomaineCaracteres = "Le domaine contient des caractères non autorisés.";
const std::string kJetable = "Les adresses email temporaires ou jetables ne sont pas acceptées.";

INSTANTIATE_TEST_SUITE_P(
    Regles, ValidationEmail,
    testing::Values(
        Cas{"  jean.dupont+tag@exemple.fr  ", std::nullopt}, Cas{"a@b.co", std::nullopt},
        Cas{"   ", kVide}, Cas{"a@b.c", kLongueur}, Cas{std::string(243, 'a') + "@exemple.com", kLongueur},
        Cas{std::string(242, 'a') + "@exemple.com", std::nullopt},
        Cas{"SELECT x@exemple.fr", kSuspect}, Cas{"o'neil@exemple.fr", kSuspect},
        Cas{"ab--c@exemple.fr", kSuspect}, Cas{std::string("ab\0c@exemple.fr", 15), kSuspect},
        Cas{"a@b@exemple.fr", kArobase}, Cas{"sans-arobase.fr", kArobase}, Cas{"@exemple.fr", kFormat},
        Cas{"jeanne@", kFormat}, Cas{"élodie@exemple.fr", kCaracteres}, Cas{"jean.@exemple.fr", kNonConforme},
        Cas{".jean@exemple.fr", kNonConforme}, Cas{"je..an@exemple.fr", kNonConforme},
        Cas{"jean@localhost", kExtensionManquante}, Cas{"jean@exemple.", kExtension},
        Cas{"jean@exemple.f2", kExtension}, Cas{"jean@exemple.f", kExtension}, Cas{"jean@ex..fr", kDomaine},
        Cas{"jean@-ex.fr", kDomaine}, Cas{"jean@ex-.fr", kDomaine}, Cas{"jean@ex_a.fr", kDomaineCaracteres},
        Cas{"jean@YOPMAIL.com", kJetable}, Cas{"jean@boite.mailinator.com", kJetable},
        Cas{"jean@notmailinator.com", std::nullopt}));

}  // namespace
