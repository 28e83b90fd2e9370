/*
 * Pins the JSON exchanged with the Gemini Live service in both directions. Outgoing messages are
 * built by the message_ functions, written by ecrire_message_client and compared as exact text, so
 * field order, omitted fields and escaping all count. Incoming frames go through
 * lire_message_serveur, which returns either a complete message or one error text with its
 * position. A table drives the incoming cases: an entry with an error text must fail with exactly
 * that text, and the others hand the message to their own check.
 */
#include <gtest/gtest.h>

#include "cerveau_vocal/messages_live.hpp"

namespace {

using namespace cerveau_vocal;

// The two tool declarations as they go on the wire (schema keys sorted, records in table order).
constexpr std::string_view declaration_memoire =
    R"j({"name":"memoriser_information","description":"Mémorise discrètement dans le coffre chiffré de Kavor une information importante partagée par l'interlocuteur : son prénom, ses goûts (ex: football, musique, cinéma), sa ville, sa profession, un secret ou un trait de personnalité pour s'en souvenir à tout jamais.","parameters":{"properties":{"type_info":{"description":"Le type d'information à enregistrer","enum":["prenom","passion_ou_gout","personnalite","fait_important"],"type":"string"},"valeur":{"description":"L'information concise et exacte à retenir (ex: 'Marc', 'Aime le football', 'Direct et chaleureux')","type":"string"}},"required":["type_info","valeur"],"type":"object"}})j";
// The raw string needs the j delimiter because the text contains a closing parenthesis followed by
// a quote, which would end a plain raw string early.
constexpr std::string_view declaration_pc =
    R"j({"name":"controler_ordinateur","description":"Exécute une action sur l'ordinateur Windows de l'utilisateur : ouvrir une application (comme Chrome, Spotify, MetaTrader 5, Calculatrice, Bloc-notes), ouvrir un site web, ou lancer un outil.","parameters":{"properties":{"action":{"description":"L'action à accomplir : 'ouvrir_app' ou 'ouvrir_url'","enum":["ouvrir_app","ouvrir_url"],"type":"string"},"cible":{"description":"Le nom de l'application ou l'adresse du site web à ouvrir (ex: 'chrome', 'spotify', 'mt5', 'calc', 'notepad', 'https://www.tradingview.com')","type":"string"}},"required":["action","cible"],"type":"object"}})j";

// Assembles the expected setup by plain concatenation. Nothing is escaped here, so the caller must
// pass the instruction already in its JSON form, and several declarations must come joined by
// commas.
std::string setup_attendu(std::string_view instruction, std::string_view voix, std::string_view declarations) {
    return std::string(R"({"setup":{"model":"models/gemini-2.5-flash-native-audio-latest","generationConfig":{"responseModalities":["AUDIO"],"speechConfig":{"voiceConfig":{"prebuiltVoiceConfig":{"voiceName":")") +
           std::string(voix) + R"("}}},"thinkingConfig":{"thinkingBudget":0}},"systemInstruction":{"parts":[{"text":")" +
           std::string(instruction) + R"("}]},"tools":[{"functionDeclarations":[)" + std::string(declarations) + "]}]}}";
}

TEST(MessagesClient, SetupSansControlePc) {
    // The input has a real newline and real quotes, while the expected raw string has their
    // escaped forms. With PC control off, the memory tool is the sole one declared.
    EXPECT_EQ(ecrire_message_client(message_setup("Tu es Kavor.\nSois \"vive\".", "Kore", false)),
              setup_attendu(R"(Tu es Kavor.\nSois \"vive\".)", "Kore", declaration_memoire));
}

TEST(MessagesClient, SetupAvecControlePcEtVoixParDefaut) {
    // Without a voice, Kore is used. An empty instruction is still sent as a part with empty text,
    // and the memory tool comes before the PC tool.
    EXPECT_EQ(ecrire_message_client(message_setup("", std::nullopt, true)),
              setup_attendu("", "Kore", std::string(declaration_memoire) + "," + std::string(declaration_pc)));
}

TEST(MessagesClient, AudioTempsReelTelQuel) {
    // The audio text is passed on without a base64 check: the space and the exclamation mark would
    // not be valid there.
    EXPECT_EQ(ecrire_message_client(message_audio_temps_reel("pas/du+base64 !")),
              R"({"realtimeInput":{"mediaChunks":[{"mimeType":"audio/pcm;rate=16000","data":"pas/du+base64 !"}]}})");
}

TEST(MessagesClient, AccueilUtilisateur) {
    EXPECT_EQ(ecrire_message_client(message_texte_utilisateur("Salut Kavor !")),
              R"({"clientContent":{"turns":[{"role":"user","parts":[{"text":"Salut Kavor !"}]}],"turnComplete":true}})");
}

TEST(MessagesClient, ReponseOutilEchappeCeQuIlFaut) {
    EXPECT_EQ(ecrire_message_client(message_reponse_outil("appel-7", "controler_ordinateur",
                                                          "Il a dit \"oui\"\nÉté à Noël 🎄 \\ fin\t\x01")),
              "{\"toolResponse\":{\"functionResponses\":[{\"id\":\"appel-7\",\"name\":\"controler_ordinateur\","
              "\"response\":{\"output\":{\"resultat\":\"Il a dit \\\"oui\\\"\\nÉté à Noël 🎄 \\\\ fin\\t\\u0001\"}}}]}}");
}

TEST(MessagesClient, FormesLimites) {
    // Top-level fields that are not set are left out, so an empty message is just a pair of
    // braces.
    EXPECT_EQ(ecrire_message_client(MessageClientBidi{}), "{}");
    MessageClientBidi sans_tour;
    // An empty list of turns is left out too, while turnComplete is written.
    sans_tour.client_content = ContenuClient{{}, true};
    EXPECT_EQ(ecrire_message_client(sans_tour), R"({"clientContent":{"turnComplete":true}})");
    MessageClientBidi setup_nu;
    // Absent fields are not all treated alike: generationConfig and systemInstruction are written
    // as null, while tools is omitted.
    setup_nu.setup = ConfigurationInitiale{"m", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(ecrire_message_client(setup_nu), R"({"setup":{"model":"m","generationConfig":null,"systemInstruction":null}})");
}

// ---- Server frames -------------------------------------------------------------------------------

struct CasServeur {
    const char* nom;
    std::string texte;
    std::string erreur;  // empty: the frame reads
    // The default does nothing, so the refused cases can leave this member out.
    std::function<void(const MessageServeurBidi&)> verifier = [](const MessageServeurBidi&) {};
};

// Shows the case name in GoogleTest messages in place of a dump of the members.
void PrintTo(const CasServeur& cas, std::ostream* os) { *os << cas.nom; }

class MessagesServeur : public ::testing::TestWithParam<CasServeur> {};

TEST_P(MessagesServeur, LitOuRefuseLeMessageEntier) {
    const CasServeur& cas = GetParam();
    auto lu = lire_message_serveur(cas.texte);
    if (cas.erreur.empty()) {
        // The assertion leaves the test on failure, so the check below never dereferences a
        // missing message.
        ASSERT_TRUE(lu) << lu.error();
        cas.verifier(*lu);
    } else {
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error(), cas.erreur);
    }
}

// In the error texts, the column is where the reader stopped, counted from 1. For
// tour_termine_null, 17 characters open serverContent, 16 more lead up to the value and null takes
// 4, which gives 37. A missing field is reported at the closing brace of its object, and a
// repeated key at the end of its second occurrence.
const std::vector<CasServeur> cas_serveur = {
    {"setup_objet_vide", R"({"setupComplete":{}})", "",
     [](const MessageServeurBidi& m) {
         // The field records presence and not a value: an empty object and true both set it, while
         // null leaves it unset.
         EXPECT_TRUE(m.setup_complete);
         EXPECT_FALSE(m.server_content || m.tool_call || m.error);
     }},
    {"setup_null_absent", R"({"setupComplete":null})", "", [](const MessageServeurBidi& m) { EXPECT_FALSE(m.setup_complete); }},
    {"contenu_sans_drapeaux", R"({"serverContent":{"modelTurn":{"parts":[]}}})", "",
     [](const MessageServeurBidi& m) {
         ASSERT_TRUE(m.server_content && m.server_content->model_turn);
         EXPECT_TRUE(m.server_content->model_turn->parts.empty());
         // A flag that is missing reads as false, but one that is present must be a boolean: the
         // next two cases refuse null and a string.
         EXPECT_FALSE(m.server_content->turn_complete);
         EXPECT_FALSE(m.server_content->interrupted);
     }},
    {"tour_termine_null", R"({"serverContent":{"turnComplete":null}})",
     "invalid type: null, expected a boolean at line 1 column 37"},
    {"interruption_en_texte", R"({"serverContent":{"interrupted":"true"}})",
     "invalid type: string \"true\", expected a boolean at line 1 column 38"},
    {"drapeaux", R"({"serverContent":{"turnComplete":true,"interrupted":true}})", "",
     [](const MessageServeurBidi& m) {
         EXPECT_TRUE(m.server_content->turn_complete);
         EXPECT_TRUE(m.server_content->interrupted);
         EXPECT_FALSE(m.server_content->model_turn);
     }},
    {"tour_sans_parts", R"({"serverContent":{"modelTurn":{}}})", "missing field `parts` at line 1 column 32"},
    {"partie_vide", R"({"serverContent":{"modelTurn":{"parts":[{"text":null}]}}})", "",
     [](const MessageServeurBidi& m) {
         const auto& p = m.server_content->model_turn->parts.at(0);
         // Null and missing are the same for the optional members of a part.
         EXPECT_FALSE(p.text);
         EXPECT_FALSE(p.inline_data);
     }},
    {"audio_et_texte_tels_quels",
     R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"video/x","data":"pas du base64"},"text":"  salut "}]}}})",
     "",
     [](const MessageServeurBidi& m) {
         // The reader does not interpret the content: the type is not limited to audio, the data
         // is not decoded and the spaces around the text remain.
         const auto& p = m.server_content->model_turn->parts.at(0);
         EXPECT_EQ(p.text, "  salut ");
         ASSERT_TRUE(p.inline_data);
         EXPECT_EQ(p.inline_data->mime_type, "video/x");
         EXPECT_EQ(p.inline_data->data, "pas du base64");
     }},
    {"donnees_sans_data", R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"x"}}]}}})",
     "missing field `data` at line 1 column 70"},
    {"appel_sans_args", R"({"toolCall":{"functionCalls":[{"id":"a1","name":"memoriser_information"}]}})", "",
     [](const MessageServeurBidi& m) {
         ASSERT_EQ(m.tool_call->function_calls.size(), 1u);
         const auto& f = m.tool_call->function_calls[0];
         EXPECT_EQ(f.id, "a1");
         EXPECT_EQ(f.name, "memoriser_information");
         // Missing arguments become a JSON null and not an error, a value that
         // repondre_memoriser_information accepts. A missing id, by contrast, makes the whole
         // frame fail.
         EXPECT_TRUE(f.args.is_null());
     }},
    {"appel_avec_args", R"({"toolCall":{"functionCalls":[{"id":"a","name":"n","args":{"cible":"x","action":3}}]}})", "",
     [](const MessageServeurBidi& m) {
         // The expected object lists its keys in another order than the frame, so equality does
         // not depend on key order. The number stays a number.
         EXPECT_EQ(m.tool_call->function_calls[0].args, (commun::json::Valeur{{"action", 3}, {"cible", "x"}}));
     }},
    {"appel_sans_id", R"({"toolCall":{"functionCalls":[{"name":"x"}]}})", "missing field `id` at line 1 column 42"},
    {"outil_sans_appels", R"({"toolCall":{}})", "missing field `functionCalls` at line 1 column 14"},
    {"erreur_quota", R"({"error":{"code":429,"message":"Resource has been exhausted"}})", "",
     [](const MessageServeurBidi& m) {
         // The code has to fit a signed 32-bit integer. The later case with 2147483648 is one
         // above the maximum, and fractions or digits in quotes are refused too.
         EXPECT_EQ(m.error->code, 429);
         EXPECT_EQ(m.error->message, "Resource has been exhausted");
         EXPECT_FALSE(m.error->status);
     }},
    {"erreur_sans_message", R"({"error":{"code":429}})", "missing field `message` at line 1 column 21"},
    {"code_hors_i32", R"({"error":{"code":2147483648,"message":"m"}})",
     "invalid value: integer `2147483648`, expected i32 at line 1 column 27"},
    {"code_fractionnaire", R"({"error":{"code":4.5,"message":"m"}})",
     "invalid type: floating point `4.5`, expected i32 at line 1 column 20"},
    {"code_en_texte", R"({"error":{"code":"429","message":"m"}})",
     "invalid type: string \"429\", expected i32 at line 1 column 22"},
    {"cles_inconnues", R"({"usageMetadata":{"totalTokenCount":12},"inconnu":[1,{"a":null}]})", "",
     [](const MessageServeurBidi& m) { EXPECT_FALSE(m.setup_complete || m.server_content || m.tool_call || m.error); }},
    {"cle_repetee", R"({"error":{"code":1,"message":"a"},"error":{"code":2,"message":"b"}})",
     "duplicate field `error` at line 1 column 41"},
    {"forme_tableau", R"([null,{"modelTurn":[[]],"turnComplete":true},null,null])", "",
     [](const MessageServeurBidi& m) {
         // A structure may also arrive as an array, its elements matched to the fields by
         // position: setup, content, tool call, error. Here modelTurn is an array with one
         // element, the empty list of parts. The two cases that follow show that an array with too
         // few elements is refused.
         EXPECT_FALSE(m.setup_complete);
         ASSERT_TRUE(m.server_content);
         EXPECT_TRUE(m.server_content->turn_complete);
         EXPECT_TRUE(m.server_content->model_turn->parts.empty());
     }},
    {"tableau_trop_court", R"({"toolCall":{"functionCalls":[["id1"]]}})",
     "invalid length 1, expected struct AppelFonction with 3 elements at line 1 column 37"},
    {"tableau_vide_requis", R"({"toolCall":[]})", "invalid length 0, expected struct AppelOutil with 1 element at line 1 column 14"},
    {"texte_apres", R"({"setupComplete":{}} x)", "trailing characters at line 1 column 22"},
    {"blancs_autour", "  \n{\"setupComplete\":true}\n ", "", [](const MessageServeurBidi& m) { EXPECT_TRUE(m.setup_complete); }},
    {"pas_un_objet", R"("texte")", "invalid type: string \"texte\", expected struct MessageServeurBidi at line 1 column 7"},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trames, MessagesServeur, ::testing::ValuesIn(cas_serveur),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(MessagesServeurProfondeur, PlusDe128NiveauxEchoue) {
    // The outer object and 130 arrays make 131 levels, above the limit of 128. setupComplete is
    // otherwise checked for presence alone, so this shows that depth also counts inside a value
    // whose content is not kept.
    std::string texte = R"({"setupComplete":)" + std::string(130, '[') + std::string(130, ']') + "}";
    auto lu = lire_message_serveur(texte);
    ASSERT_FALSE(lu);
    // Only the start is compared, because the position follows it.
    EXPECT_TRUE(lu.error().starts_with("recursion limit exceeded")) << lu.error();
}

}  // namespace
