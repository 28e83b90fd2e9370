/*
 * Maps the messages exchanged with the Gemini Live service to JSON and builds the ones the client
 * sends. The table_json functions pair struct members with the service's camelCase names, and they
 * nest: the table of an outer message leads to those of its parts. Each message builder fills a
 * single member of MessageClientBidi, and ecrire_message_client turns the result into text. In the
 * other direction lire_message_serveur parses a server text into MessageServeurBidi. A session
 * opens with message_setup; audio, text and tool answers follow, and a tool answer repeats the id
 * of the call it replies to.
 */
#include "cerveau_vocal/messages_live.hpp"

namespace cerveau_vocal {

namespace j = commun::json;

// ---- Tables --------------------------------------------------------------------------------------

const j::Table<PartieTexte>& PartieTexte::table_json() {
    // Built once, on first use, and thread-safe by the rules for local statics; the other tables
    // follow the same pattern. The quoted member name is the one on the wire, so changing it
    // breaks the exchange, while the C++ member can be renamed freely.
    static const j::Table<PartieTexte> t("PartieTexte", {j::champ("text", &PartieTexte::text)});
    return t;
}

const j::Table<VoixPredefinie>& VoixPredefinie::table_json() {
    static const j::Table<VoixPredefinie> t("VoixPredefinie", {j::champ("voiceName", &VoixPredefinie::voice_name)});
    return t;
}

const j::Table<ConfigVoix>& ConfigVoix::table_json() {
    // ConfigParole, this type and VoixPredefinie exist to produce the nesting the service expects:
    // speechConfig, then voiceConfig, then prebuiltVoiceConfig, then voiceName.
    static const j::Table<ConfigVoix> t("ConfigVoix", {j::champ("prebuiltVoiceConfig", &ConfigVoix::prebuilt_voice_config)});
    return t;
}

const j::Table<ConfigParole>& ConfigParole::table_json() {
    static const j::Table<ConfigParole> t("ConfigParole", {j::champ("voiceConfig", &ConfigParole::voice_config)});
    return t;
}

const j::Table<ConfigReflexion>& ConfigReflexion::table_json() {
    static const j::Table<ConfigReflexion> t("ConfigReflexion",
                                             {j::champ("thinkingBudget", &ConfigReflexion::thinking_budget)});
    return t;
}

const j::Table<ConfigGeneration>& ConfigGeneration::table_json() {
    // The speech and thinking blocks are left out of the text when unset, and the service then
    // applies its own defaults; responseModalities is declared without that option.
    static const j::Table<ConfigGeneration> t(
        "ConfigGeneration", {j::champ("responseModalities", &ConfigGeneration::response_modalities),
                             j::champ("speechConfig", &ConfigGeneration::speech_config).omis_si_vide(),
                             j::champ("thinkingConfig", &ConfigGeneration::thinking_config).omis_si_vide()});
    return t;
}

const j::Table<ContenuInstruction>& ContenuInstruction::table_json() {
    static const j::Table<ContenuInstruction> t("ContenuInstruction", {j::champ("parts", &ContenuInstruction::parts)});
    return t;
}

const j::Table<DeclarationFonction>& DeclarationFonction::table_json() {
    static const j::Table<DeclarationFonction> t(
        "DeclarationFonction", {j::champ("name", &DeclarationFonction::name),
                                j::champ("description", &DeclarationFonction::description),
                                j::champ("parameters", &DeclarationFonction::parameters)});
    return t;
}

const j::Table<OutilDeclare>& OutilDeclare::table_json() {
    static const j::Table<OutilDeclare> t("OutilDeclare",
                                          {j::champ("functionDeclarations", &OutilDeclare::function_declarations)});
    return t;
}

const j::Table<ConfigurationInitiale>& ConfigurationInitiale::table_json() {
    static const j::Table<ConfigurationInitiale> t(
        "ConfigurationInitiale", {j::champ("model", &ConfigurationInitiale::model),
                                  j::champ("generationConfig", &ConfigurationInitiale::generation_config),
                                  j::champ("systemInstruction", &ConfigurationInitiale::system_instruction),
                                  j::champ("tools", &ConfigurationInitiale::tools).omis_si_vide()});
    return t;
}

const j::Table<BlocMedia>& BlocMedia::table_json() {
    static const j::Table<BlocMedia> t("BlocMedia", {j::champ("mimeType", &BlocMedia::mime_type),
                                                     j::champ("data", &BlocMedia::data)});
    return t;
}

const j::Table<EntreeTempsReel>& EntreeTempsReel::table_json() {
    static const j::Table<EntreeTempsReel> t("EntreeTempsReel", {j::champ("mediaChunks", &EntreeTempsReel::media_chunks)});
    return t;
}

const j::Table<TourClient>& TourClient::table_json() {
    static const j::Table<TourClient> t("TourClient", {j::champ("role", &TourClient::role),
                                                       j::champ("parts", &TourClient::parts)});
    return t;
}

const j::Table<ContenuClient>& ContenuClient::table_json() {
    static const j::Table<ContenuClient> t("ContenuClient", {j::champ("turns", &ContenuClient::turns).omis_si_vide(),
                                                             j::champ("turnComplete", &ContenuClient::turn_complete)});
    return t;
}

const j::Table<ReponseFonction>& ReponseFonction::table_json() {
    static const j::Table<ReponseFonction> t("ReponseFonction", {j::champ("id", &ReponseFonction::id),
                                                                 j::champ("name", &ReponseFonction::name),
                                                                 j::champ("response", &ReponseFonction::response)});
    return t;
}

const j::Table<ReponseOutil>& ReponseOutil::table_json() {
    static const j::Table<ReponseOutil> t("ReponseOutil",
                                          {j::champ("functionResponses", &ReponseOutil::function_responses)});
    return t;
}

const j::Table<MessageClientBidi>& MessageClientBidi::table_json() {
    // All four members are omitted when unset. Gemini expects a client message to hold one kind of
    // content, so message_audio_temps_reel, for example, gives a text whose sole top-level key is
    // realtimeInput.
    static const j::Table<MessageClientBidi> t(
        "MessageClientBidi", {j::champ("setup", &MessageClientBidi::setup).omis_si_vide(),
                              j::champ("realtimeInput", &MessageClientBidi::realtime_input).omis_si_vide(),
                              j::champ("clientContent", &MessageClientBidi::client_content).omis_si_vide(),
                              j::champ("toolResponse", &MessageClientBidi::tool_response).omis_si_vide()});
    return t;
}

const j::Table<DonneesEnLigne>& DonneesEnLigne::table_json() {
    static const j::Table<DonneesEnLigne> t("DonneesEnLigne", {j::champ("mimeType", &DonneesEnLigne::mime_type),
                                                               j::champ("data", &DonneesEnLigne::data)});
    return t;
}

const j::Table<PartieModele>& PartieModele::table_json() {
    static const j::Table<PartieModele> t("PartieModele", {j::champ("text", &PartieModele::text),
                                                           j::champ("inlineData", &PartieModele::inline_data)});
    return t;
}

const j::Table<TourModele>& TourModele::table_json() {
    static const j::Table<TourModele> t("TourModele", {j::champ("parts", &TourModele::parts)});
    return t;
}

const j::Table<ContenuServeur>& ContenuServeur::table_json() {
    // The flags default to false, so a message that omits them reads as neither the end of a turn
    // nor an interruption.
    static const j::Table<ContenuServeur> t("ContenuServeur",
                                            {j::champ("modelTurn", &ContenuServeur::model_turn),
                                             j::champ("turnComplete", &ContenuServeur::turn_complete, false),
                                             j::champ("interrupted", &ContenuServeur::interrupted, false)});
    return t;
}

const j::Table<AppelFonction>& AppelFonction::table_json() {
    // args defaults to null, so a call without arguments still parses;
    // repondre_memoriser_information accepts that because it tests is_object before looking up a
    // member.
    static const j::Table<AppelFonction> t("AppelFonction", {j::champ("id", &AppelFonction::id),
                                                             j::champ("name", &AppelFonction::name),
                                                             j::champ("args", &AppelFonction::args, nullptr)});
    return t;
}

const j::Table<AppelOutil>& AppelOutil::table_json() {
    static const j::Table<AppelOutil> t("AppelOutil", {j::champ("functionCalls", &AppelOutil::function_calls)});
    return t;
}

const j::Table<ErreurGemini>& ErreurGemini::table_json() {
    static const j::Table<ErreurGemini> t("ErreurGemini", {j::champ("code", &ErreurGemini::code),
                                                           j::champ("message", &ErreurGemini::message),
                                                           j::champ("status", &ErreurGemini::status)});
    return t;
}

const j::Table<MessageServeurBidi>& MessageServeurBidi::table_json() {
    static const j::Table<MessageServeurBidi> t(
        "MessageServeurBidi", {j::champ("setupComplete", &MessageServeurBidi::setup_complete),
                               j::champ("serverContent", &MessageServeurBidi::server_content),
                               j::champ("toolCall", &MessageServeurBidi::tool_call),
                               j::champ("error", &MessageServeurBidi::error)});
    return t;
}

// ---- Builders ------------------------------------------------------------------------------------

namespace {

// The braces hold pairs starting with a string, which the JSON library reads as object members,
// not as an array of arrays.
j::Valeur propriete_texte(std::string_view description) {
    return j::Valeur{{"description", description}, {"type", "string"}};
}

// Extends propriete_texte with the allowed values: choices ouvrir_app and ouvrir_url give
// "enum":["ouvrir_app","ouvrir_url"] beside the description and the string type. Starting from an
// explicit array keeps enum a list even with no choice.
j::Valeur propriete_choix(std::string_view description, std::initializer_list<std::string_view> choix) {
    j::Valeur p = propriete_texte(description);
    p["enum"] = j::Valeur::array();
    for (auto c : choix) p["enum"].push_back(c);
    return p;
}

// Describes the arguments of one function as JSON Schema. The names in requis must repeat keys of
// proprietes: nothing here checks that they match.
j::Valeur schema_objet(j::Valeur proprietes, std::initializer_list<std::string_view> requis) {
    j::Valeur schema{{"properties", std::move(proprietes)}, {"type", "object"}};
    schema["required"] = j::Valeur::array();
    for (auto r : requis) schema["required"].push_back(r);
    return schema;
}

// The two property names are the ones repondre_memoriser_information reads, and its branches test
// prenom and personnalite by exact spelling; the other two choices become facts. A rename here has
// to be made there too, or the value falls back to a default.
DeclarationFonction declaration_memoriser_information() {
    return {"memoriser_information",
            "Mémorise discrètement dans le coffre chiffré de Kavor une information importante partagée par "
            "l'interlocuteur : son prénom, ses goûts (ex: football, musique, cinéma), sa ville, sa profession, un "
            "secret ou un trait de personnalité pour s'en souvenir à tout jamais.",
            schema_objet(
                {{"type_info", propriete_choix("Le type d'information à enregistrer",
                                               {"prenom", "passion_ou_gout", "personnalite", "fait_important"})},
                 {"valeur", propriete_texte("L'information concise et exacte à retenir (ex: 'Marc', 'Aime le "
                                            "football', 'Direct et chaleureux')")}},
                {"type_info", "valeur"})};
}

// Only describes the function to the model; message_setup adds it when control of the computer is
// allowed. action is limited to two choices, while cible is free text whose meaning depends on
// action.
DeclarationFonction declaration_controler_ordinateur() {
    return {"controler_ordinateur",
            "Exécute une action sur l'ordinateur Windows de l'utilisateur : ouvrir une application (comme Chrome, "
            "Spotify, MetaTrader 5, Calculatrice, Bloc-notes), ouvrir un site web, ou lancer un outil.",
            schema_objet({{"action", propriete_choix("L'action à accomplir : 'ouvrir_app' ou 'ouvrir_url'",
                                                     {"ouvrir_app", "ouvrir_url"})},
                          {"cible", propriete_texte("Le nom de l'application ou l'adresse du site web à ouvrir (ex: "
                                                    "'chrome', 'spotify', 'mt5', 'calc', 'notepad', "
                                                    "'https://www.tradingview.com')")}},
                         {"action", "cible"})};
}

}  // namespace

// Builds the message that opens a session, before any audio or text.
MessageClientBidi message_setup(std::string instruction_systeme, std::optional<std::string> voix,
                                bool controle_pc_autorise) {
    ConfigGeneration generation;
    generation.response_modalities = {"AUDIO"};
    // value_or replaces an absent voice; an empty string counts as a voice and is sent as it is.
    generation.speech_config = ConfigParole{ConfigVoix{VoixPredefinie{voix.value_or(std::string(voix_par_defaut))}}};
    // A budget of 0 asks for answers without a thinking phase, which would delay the speech.
    generation.thinking_config = ConfigReflexion{0};

    OutilDeclare outils;
    outils.function_declarations.push_back(declaration_memoriser_information());
    // Without permission the function is not declared at all, so the model is offered one function
    // instead of two.
    if (controle_pc_autorise) outils.function_declarations.push_back(declaration_controler_ordinateur());

    ConfigurationInitiale setup;
    setup.model = std::string(modele_live);
    setup.generation_config = std::move(generation);
    setup.system_instruction = ContenuInstruction{{PartieTexte{std::move(instruction_systeme)}}};
    setup.tools = std::vector<OutilDeclare>{std::move(outils)};

    MessageClientBidi message;
    message.setup = std::move(setup);
    return message;
}

// audio_base64 must already be encoded and match the format named by type_audio_micro, since the
// label is attached without looking at the data.
MessageClientBidi message_audio_temps_reel(std::string audio_base64) {
    MessageClientBidi message;
    message.realtime_input = EntreeTempsReel{{BlocMedia{std::string(type_audio_micro), std::move(audio_base64)}}};
    return message;
}

// id and nom must be those of the received call, since the service uses the id to pair answer and
// call. A resultat of "ok" is sent as response {"output":{"resultat":"ok"}}.
MessageClientBidi message_reponse_outil(std::string id, std::string nom, std::string resultat) {
    ReponseFonction reponse{std::move(id), std::move(nom), j::Valeur{{"output", {{"resultat", std::move(resultat)}}}}};
    MessageClientBidi message;
    message.tool_response = ReponseOutil{{std::move(reponse)}};
    return message;
}

// The true for turnComplete tells the model that the user's turn is over, so it can answer at once
// instead of waiting for more.
MessageClientBidi message_texte_utilisateur(std::string texte) {
    MessageClientBidi message;
    message.client_content = ContenuClient{{TourClient{"user", {PartieTexte{std::move(texte)}}}}, true};
    return message;
}

std::string ecrire_message_client(const MessageClientBidi& message) { return j::ecrire_texte(message); }

// An unexpected value means the text could not be read as a message. An error sent by the service
// is different: it parses normally and is found in the error member, so callers have to check
// both.
std::expected<MessageServeurBidi, std::string> lire_message_serveur(std::string_view texte) {
    return j::lire_texte<MessageServeurBidi>(texte);
}

}  // namespace cerveau_vocal
