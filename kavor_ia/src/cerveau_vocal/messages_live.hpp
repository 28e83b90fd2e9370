#pragma once
// Wire messages of the live voice service: the client messages the session sends (one JSON text per
// WebSocket text frame) and the server message it reads from every frame.
//
// Client records write their keys in declaration order; free values (`parameters`, `response`)
// write their object keys in ascending byte order. Server records are read strictly: keys matched
// exactly, unknown keys skipped, a repeated key, a missing required key or a wrong type fails the
// whole message; every record also reads from the array form of its members.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/json/enregistrement.hpp"

namespace cerveau_vocal {

// ---- Client side ---------------------------------------------------------------------------------

struct PartieTexte {
    std::string text;
    static const commun::json::Table<PartieTexte>& table_json();
};

struct VoixPredefinie {
    std::string voice_name;
    static const commun::json::Table<VoixPredefinie>& table_json();
};

struct ConfigVoix {
    VoixPredefinie prebuilt_voice_config;
    static const commun::json::Table<ConfigVoix>& table_json();
};

struct ConfigParole {
    ConfigVoix voice_config;
    static const commun::json::Table<ConfigParole>& table_json();
};

struct ConfigReflexion {
    std::int32_t thinking_budget = 0;
    static const commun::json::Table<ConfigReflexion>& table_json();
};

struct ConfigGeneration {
    std::vector<std::string> response_modalities;
    std::optional<ConfigParole> speech_config;        // omitted when absent
    std::optional<ConfigReflexion> thinking_config;   // omitted when absent
    static const commun::json::Table<ConfigGeneration>& table_json();
};

struct ContenuInstruction {
    std::vector<PartieTexte> parts;
    static const commun::json::Table<ContenuInstruction>& table_json();
};

struct DeclarationFonction {
    std::string name;
    std::string description;
    commun::json::Valeur parameters;  // a JSON Schema object
    static const commun::json::Table<DeclarationFonction>& table_json();
};

struct OutilDeclare {
    std::vector<DeclarationFonction> function_declarations;
    static const commun::json::Table<OutilDeclare>& table_json();
};

struct ConfigurationInitiale {
    std::string model;
    std::optional<ConfigGeneration> generation_config;       // null when absent
    std::optional<ContenuInstruction> system_instruction;    // null when absent
    std::optional<std::vector<OutilDeclare>> tools;          // omitted when absent
    static const commun::json::Table<ConfigurationInitiale>& table_json();
};

struct BlocMedia {
    std::string mime_type;
    std::string data;
    static const commun::json::Table<BlocMedia>& table_json();
};

struct EntreeTempsReel {
    std::vector<BlocMedia> media_chunks;
    static const commun::json::Table<EntreeTempsReel>& table_json();
};

struct TourClient {
    std::string role;
    std::vector<PartieTexte> parts;
    static const commun::json::Table<TourClient>& table_json();
};

struct ContenuClient {
    std::vector<TourClient> turns;  // omitted when empty
    bool turn_complete = false;
    static const commun::json::Table<ContenuClient>& table_json();
};

struct ReponseFonction {
    std::string id;
    std::string name;
    commun::json::Valeur response;
    static const commun::json::Table<ReponseFonction>& table_json();
};

struct ReponseOutil {
    std::vector<ReponseFonction> function_responses;
    static const commun::json::Table<ReponseOutil>& table_json();
};

// Exactly one member is set by each builder below.
struct MessageClientBidi {
    std::optional<ConfigurationInitiale> setup;
    std::optional<EntreeTempsReel> realtime_input;
    std::optional<ContenuClient> client_content;
    std::optional<ReponseOutil> tool_response;
    static const commun::json::Table<MessageClientBidi>& table_json();
};

inline constexpr std::string_view modele_live = "models/gemini-2.5-flash-native-audio-latest";
inline constexpr std::string_view voix_par_defaut = "Kore";
inline constexpr std::string_view type_audio_micro = "audio/pcm;rate=16000";

// The setup: model, audio responses, the voice ("Kore" when none), thinking budget 0, the system
// instruction, and the tool `memoriser_information`, then `controler_ordinateur` when PC control
// is allowed.
MessageClientBidi message_setup(std::string instruction_systeme, std::optional<std::string> voix,
                                bool controle_pc_autorise);
// One microphone chunk, moved in unchanged (never decoded nor checked).
MessageClientBidi message_audio_temps_reel(std::string audio_base64);
// The answer to one function call: response = {"output": {"resultat": <texte>}}.
MessageClientBidi message_reponse_outil(std::string id, std::string nom, std::string resultat);
// One complete user turn holding the text.
MessageClientBidi message_texte_utilisateur(std::string texte);

// Compact JSON text of a client message. Cannot fail.
std::string ecrire_message_client(const MessageClientBidi& message);

// ---- Server side ---------------------------------------------------------------------------------

struct DonneesEnLigne {
    std::string mime_type;
    std::string data;  // Base64 text as received
    static const commun::json::Table<DonneesEnLigne>& table_json();
};

struct PartieModele {
    std::optional<std::string> text;
    std::optional<DonneesEnLigne> inline_data;
    static const commun::json::Table<PartieModele>& table_json();
};

struct TourModele {
    std::vector<PartieModele> parts;
    static const commun::json::Table<TourModele>& table_json();
};

struct ContenuServeur {
    std::optional<TourModele> model_turn;
    bool turn_complete = false;
    bool interrupted = false;
    static const commun::json::Table<ContenuServeur>& table_json();
};

struct AppelFonction {
    std::string id;
    std::string name;
    commun::json::Valeur args;  // null when the key is missing
    static const commun::json::Table<AppelFonction>& table_json();
};

struct AppelOutil {
    std::vector<AppelFonction> function_calls;
    static const commun::json::Table<AppelOutil>& table_json();
};

struct ErreurGemini {
    std::int32_t code = 0;
    std::string message;
    std::optional<std::string> status;
    static const commun::json::Table<ErreurGemini>& table_json();
};

struct MessageServeurBidi {
    std::optional<commun::json::Valeur> setup_complete;  // present for any value but null
    std::optional<ContenuServeur> server_content;
    std::optional<AppelOutil> tool_call;
    std::optional<ErreurGemini> error;
    static const commun::json::Table<MessageServeurBidi>& table_json();
};

// Reads one frame text. The error names the first fault and its line and column.
std::expected<MessageServeurBidi, std::string> lire_message_serveur(std::string_view texte);

}  // namespace cerveau_vocal
