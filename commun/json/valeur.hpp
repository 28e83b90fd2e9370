#pragma once
// Valeur: the run-time JSON value (nlohmann::json), for values built by the program (reply
// payloads, tool schemas, command files, trade rows) and for requests read as free values.
//
// Contract:
//   - objects keep their keys in ascending byte order (std::map), so a written Valeur lists them
//     sorted whatever order they were added in;
//   - numbers keep their kind: number_integer (signed), number_unsigned, number_float; a float
//     that is not finite is written as null;
//   - text is ours both ways: read a Valeur with analyser_valeur, write it with ecrire
//     (ecrivain.hpp). Never use nlohmann's parse or dump for wire texts (their errors and float
//     forms are not the system's).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace commun::json {

using Valeur = nlohmann::json;

// Reads one whole text (one value, white space around it allowed) into a Valeur. Strict, with the
// reader's error texts and positions; a key repeated in one object fails with
// "duplicate field `<key>`". A non-negative integer becomes number_unsigned, a negative one
// number_integer, anything with a fraction or exponent number_float.
// `Doublons::dernier_gagne` reads a repeated key as a plain JSON reading does: the later value
// replaces the earlier one (requests and replies of peers that read them as plain values).
enum class Doublons { refuses, dernier_gagne };
std::expected<Valeur, std::string> analyser_valeur(std::string_view texte, Doublons doublons = Doublons::refuses);

// The found-value description of a value, as error messages show it ("null", "integer `5`",
// "string \"x\"", "sequence", "map", ...).
std::string decrire(const Valeur& v);

}  // namespace commun::json
