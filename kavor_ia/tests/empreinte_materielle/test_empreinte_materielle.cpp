/*
 * Checks the text that identifies a machine and the hash made from it. The first group gives fake
 * machine identities and environments to lire_empreinte_materielle and compares the whole text;
 * the others check the salt, the hash of salt plus text, and the hash of the real machine running
 * the test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commun/crypto/hexa.hpp"
#include "commun/crypto/sha256.hpp"
#include "empreinte_materielle/empreinte_materielle.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "plateforme/doubles/identite_machine_fictive.hpp"

namespace {

using empreinte_materielle::lire_empreinte_materielle;
using plateforme::EnvironnementFictif;
using plateforme::IdentiteMachineFictive;

// For guid and uuid, nullopt stands for a source that gives nothing, and an empty string for one
// that answers with no text; both lead to the next source.
struct CasEmpreinte {
    const char* nom;
    std::optional<std::string> guid;
    std::optional<std::string> uuid;
    EnvironnementFictif environnement;
    std::string attendue;
};

// GoogleTest finds this overload by the namespace of CasEmpreinte, so it has to stay beside the
// type; a failure then shows the row's name instead of raw bytes.
void PrintTo(const CasEmpreinte& cas, std::ostream* os) { *os << cas.nom; }

class Empreinte : public ::testing::TestWithParam<CasEmpreinte> {};

TEST_P(Empreinte, PremiereSourceNonVide) {
    const auto& cas = GetParam();
    IdentiteMachineFictive identite(cas.guid, cas.uuid);
    EXPECT_EQ(lire_empreinte_materielle(identite, cas.environnement), cas.attendue);
}

// A GUID that is blank once trimmed gives way to the UUID, whose prefix is WIN-UUID-. An empty
// COMPUTERNAME still counts as defined, which leaves two dashes in UNIVERSAL--trader, while one
// that is not UTF-8 is skipped in favour of HOSTNAME. A bad byte in the GUID is replaced by U+FFFD
// instead.
INSTANTIATE_TEST_SUITE_P(
    Sources, Empreinte,
    ::testing::Values(
        CasEmpreinte{"guid_rogne", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n", "UUID-1", {}, "WIN-0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        CasEmpreinte{"guid_blanc_puis_uuid", " \r\n\u00a0", "\t4C4C4544-0031 \n", {}, "WIN-UUID-4C4C4544-0031"},
        CasEmpreinte{"guid_invalide_remplace", "ab\xff" "cd\n", std::nullopt, {}, "WIN-ab\uFFFDcd"},
        CasEmpreinte{"environnement", std::nullopt, std::string(""),
                     {{"COMPUTERNAME", "POSTE-7"}, {"HOSTNAME", "h"}, {"USERNAME", "léa"}, {"USER", "u"}},
                     "UNIVERSAL-POSTE-7-léa"},
        CasEmpreinte{"replis", std::nullopt, std::nullopt, {{"HOSTNAME", "hote"}, {"USER", "marc"}},
                     "UNIVERSAL-hote-marc"},
        CasEmpreinte{"vide_compte_comme_defini", std::nullopt, std::nullopt, {{"COMPUTERNAME", ""}, {"HOSTNAME", "h"}},
                     "UNIVERSAL--trader"},
        CasEmpreinte{"non_utf8_ignore", std::nullopt, std::nullopt, {{"COMPUTERNAME", "\xc3("}, {"HOSTNAME", "h2"}},
                     "UNIVERSAL-h2-trader"},
        CasEmpreinte{"rien", std::nullopt, std::nullopt, {}, "UNIVERSAL-kavor_station-trader"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(HashEmpreinte, Sha256DuSelPuisDeLEmpreinteEnMajuscules) {
    // Salt and text are joined without a separator, "SEL" + "WIN-abc", and the salt comes first;
    // changing either changes the hash.
    const std::string hash = empreinte_materielle::calculer_hash_empreinte("SEL", "WIN-abc");
    EXPECT_EQ(hash, "HWID-" + commun::crypto::hexa_majuscules(commun::crypto::sha256(std::string_view("SELWIN-abc"))));
    // SHA-256("abc") with an empty salt: the published test vector.
    EXPECT_EQ(empreinte_materielle::calculer_hash_empreinte("", "abc"),
              "HWID-BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(HashEmpreinte, SelReglableAvecValeurParDefaut) {
    EXPECT_EQ(empreinte_materielle::sel_empreinte(EnvironnementFictif{}), "KAVOR_EMPREINTE_SEL_V01");
    // An empty salt variable falls back to the default, unlike an empty COMPUTERNAME, which is
    // taken as it is.
    EXPECT_EQ(empreinte_materielle::sel_empreinte(EnvironnementFictif{{"KAVOR_SEL_EMPREINTE", ""}}), "KAVOR_EMPREINTE_SEL_V01");
    EXPECT_EQ(empreinte_materielle::sel_empreinte(EnvironnementFictif{{"KAVOR_SEL_EMPREINTE", "AUTRE"}}), "AUTRE");
    EXPECT_EQ(empreinte_materielle::sel_par_defaut.size(), 23u);
}

TEST(HashEmpreinte, StableSurLeProcessusEtBienForme) {
    const std::string premier = empreinte_materielle::hash_empreinte_materielle();
    EXPECT_EQ(empreinte_materielle::hash_empreinte_materielle(), premier);
    // 5 characters for "HWID-" and 64 for the 32 bytes of SHA-256 in hexadecimal.
    ASSERT_EQ(premier.size(), 69u);
    EXPECT_TRUE(premier.starts_with("HWID-"));
    EXPECT_TRUE(std::none_of(premier.begin(), premier.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
}

}  // namespace
