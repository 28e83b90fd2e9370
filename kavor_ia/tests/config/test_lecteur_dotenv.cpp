/*
 * Feeds short texts to config::lire_dotenv and compares the variables it returns, in their order,
 * with the expected pairs, then the line of the first error if one is expected. Each row of the
 * table becomes one named test through the Cas parameter.
 */
#include "config/lecteur_dotenv.hpp"

#include <gtest/gtest.h>

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Cas {
    const char* nom;
    const char* texte;
    Variables attendu;
    // Counted from 1; empty when the whole text is readable.
    std::optional<std::size_t> ligne_erreur;
};

class LecteurDotenv : public testing::TestWithParam<Cas> {};

TEST_P(LecteurDotenv, LitLesVariablesJusquALaPremiereLigneIllisible) {
    const Cas& cas = GetParam();
    const auto contenu = config::lire_dotenv(cas.texte);
    EXPECT_EQ(contenu.variables, cas.attendu);
    if (cas.ligne_erreur) {
        // Fatal, because the next line dereferences the error.
        ASSERT_TRUE(contenu.erreur.has_value());
        EXPECT_EQ(contenu.erreur->first, *cas.ligne_erreur);
    } else {
        EXPECT_FALSE(contenu.erreur.has_value()) << contenu.erreur->second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formes, LecteurDotenv,
    testing::Values(
        Cas{"simple", "A=1\nB = deux mots  \n", {{"A", "1"}, {"B", "deux mots"}}, {}},
        Cas{"commentaires_et_vides", "# tête\n\n  \nA=x # fin\nB=y#z\n", {{"A", "x"}, {"B", "y#z"}}, {}},
        Cas{"crlf", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, {}},
        Cas{"export", "export CLE=abc\n", {{"CLE", "abc"}}, {}},
        Cas{"guillemets_doubles", "A=\"l1\\nl2 \\\"q\\\" # pas un commentaire\"\n",
            {{"A", "l1\nl2 \"q\" # pas un commentaire"}}, {}},
        Cas{"guillemets_simples", "A='\\n littéral'\n", {{"A", "\\n littéral"}}, {}},
        Cas{"multiligne", "A=\"un\ndeux\"\nB=3", {{"A", "un\ndeux"}, {"B", "3"}}, {}},
        Cas{"valeur_vide", "A=\nB=\"\"\n", {{"A", ""}, {"B", ""}}, {}},
        Cas{"ligne_illisible_au_milieu", "A=1\nceci n'est pas une variable\nB=2\n", {{"A", "1"}}, 2},
        Cas{"guillemet_non_ferme", "A=1\nB=\"ouvert\nC=3\n", {{"A", "1"}}, 2},
        Cas{"texte_apres_guillemets", "A=\"x\" y\n", {}, 1},
        Cas{"nom_invalide", "1A=2\n", {}, 1},
        // Windows editors save with a byte-order mark; only the one that opens the file is skipped.
        Cas{"marque_utf8_en_tete", "\xEF\xBB\xBF" "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, {}},
        Cas{"marque_utf8_ailleurs", "A=1\n\xEF\xBB\xBF" "B=2\n", {{"A", "1"}}, 2}),
    [](const auto& p) { return std::string(p.param.nom); });

}  // namespace
