#pragma once
// The decisions of the live voice session that read texts: which model texts reach the interface,
// and which refusals and closings are the service's quota errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cerveau_vocal {

// The trimmed text of a model text part, or nothing when it is the model's own reasoning (begins
// with "**", or holds "My analysis", "I'm interpreting" or "I've noted"). An empty text passes.
std::optional<std::string> texte_modele_retenu(std::string_view texte);

// A refused connection whose error text holds "429", "quota" or "403".
bool refus_connexion_quota(std::string_view erreur);
// A read error whose text holds "429" or "ResourceExhausted".
bool erreur_lecture_quota(std::string_view erreur);
// An `error` message with code 429 or a message holding "ResourceExhausted".
bool erreur_service_quota(std::int32_t code, std::string_view message);
// A close frame whose reason holds "429", "quota" or "RESOURCE_EXHAUSTED", in any case: the way the
// service ends a session whose quota ran out.
bool fermeture_quota(std::string_view raison);

// What the interface is told of a close frame: "Code {code}: {reason}", or
// "Connexion fermée par Google" when the frame has no code.
std::string texte_fermeture(std::optional<std::uint16_t> code, std::string_view raison);

}  // namespace cerveau_vocal
