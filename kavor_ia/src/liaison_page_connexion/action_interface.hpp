#pragma once
// Requests of the desktop interface on the pipe: one JSON value per line, an object tagged by its
// member "type" (the tag may stand anywhere among the members), or an array whose first element is
// the tag and whose following elements are the variant's fields in declaration order.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commun/json/enregistrement.hpp"

namespace liaison_page_connexion {

namespace requete {

// Each variant: its tag, its name in messages, its table (fields in declaration order) and the
// number of leading fields the array form must give.
struct Connexion {
    static constexpr std::string_view tag = "CONNEXION", nom = "Connexion";
    static constexpr std::size_t elements_requis = 2;
    std::string email;
    std::string mot_de_passe;
    static const commun::json::Table<Connexion>& table_json();
};

struct Inscription {
    static constexpr std::string_view tag = "INSCRIPTION", nom = "Inscription";
    static constexpr std::size_t elements_requis = 4;  // the names are given as null when absent
    std::string email;
    std::string mot_de_passe;
    std::optional<std::string> nom_complet;
    std::optional<std::string> nom_utilisateur;
    static const commun::json::Table<Inscription>& table_json();
};

struct VerificationSession {
    static constexpr std::string_view tag = "VERIFICATION_SESSION", nom = "VerificationSession";
    static constexpr std::size_t elements_requis = 0;
    static const commun::json::Table<VerificationSession>& table_json();
};

struct Deconnexion {
    static constexpr std::string_view tag = "DECONNEXION", nom = "Deconnexion";
    static constexpr std::size_t elements_requis = 0;
    static const commun::json::Table<Deconnexion>& table_json();
};

struct DemarrerSessionVocale {
    static constexpr std::string_view tag = "DEMARRER_SESSION_VOCALE", nom = "DemarrerSessionVocale";
    static constexpr std::size_t elements_requis = 0;
    std::optional<bool> autoriser_controle_pc;  // not given counts as true
    static const commun::json::Table<DemarrerSessionVocale>& table_json();
};

struct EnvoyerAudioVocal {
    static constexpr std::string_view tag = "ENVOYER_AUDIO_VOCAL", nom = "EnvoyerAudioVocal";
    static constexpr std::size_t elements_requis = 1;
    std::string audio_base64;
    static const commun::json::Table<EnvoyerAudioVocal>& table_json();
};

struct FinTourVocal {
    static constexpr std::string_view tag = "FIN_TOUR_VOCAL", nom = "FinTourVocal";
    static constexpr std::size_t elements_requis = 0;
    static const commun::json::Table<FinTourVocal>& table_json();
};

struct ArreterSessionVocale {
    static constexpr std::string_view tag = "ARRETER_SESSION_VOCALE", nom = "ArreterSessionVocale";
    static constexpr std::size_t elements_requis = 0;
    static const commun::json::Table<ArreterSessionVocale>& table_json();
};

struct RafraichirSession {
    static constexpr std::string_view tag = "RAFRAICHIR_SESSION", nom = "RafraichirSession";
    static constexpr std::size_t elements_requis = 0;
    static const commun::json::Table<RafraichirSession>& table_json();
};

struct VerifierOtp {
    static constexpr std::string_view tag = "VERIFIER_OTP", nom = "VerifierOtp";
    static constexpr std::size_t elements_requis = 2;
    std::string email;
    std::string token;
    std::string type_otp;  // "signup" when the key is missing
    static const commun::json::Table<VerifierOtp>& table_json();
};

struct DemanderReinitialisationMdp {
    static constexpr std::string_view tag = "DEMANDER_REINITIALISATION_MDP", nom = "DemanderReinitialisationMdp";
    static constexpr std::size_t elements_requis = 1;
    std::string email;
    static const commun::json::Table<DemanderReinitialisationMdp>& table_json();
};

struct DefinirNouveauMdp {
    static constexpr std::string_view tag = "DEFINIR_NOUVEAU_MDP", nom = "DefinirNouveauMdp";
    static constexpr std::size_t elements_requis = 2;
    std::string access_token;
    std::string nouveau_mot_de_passe;
    static const commun::json::Table<DefinirNouveauMdp>& table_json();
};

}  // namespace requete

// Variants in declaration order (the order in which error texts list the tags).
using ActionInterface =
    std::variant<requete::Connexion, requete::Inscription, requete::VerificationSession, requete::Deconnexion,
                 requete::DemarrerSessionVocale, requete::EnvoyerAudioVocal, requete::FinTourVocal,
                 requete::ArreterSessionVocale, requete::RafraichirSession, requete::VerifierOtp,
                 requete::DemanderReinitialisationMdp, requete::DefinirNouveauMdp>;

// Reads the trimmed text of one request line. The error is the reader's text, ending in
// " at line 1 column C" (C: the byte of the line where the fault was found).
std::expected<ActionInterface, std::string> lire_action_interface(std::string_view ligne);

// The tag of the request ("CONNEXION", ...).
std::string_view tag_action(const ActionInterface& action);

// "signup".
std::string type_otp_par_defaut();

}  // namespace liaison_page_connexion
