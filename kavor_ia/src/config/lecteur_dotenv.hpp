#pragma once
// Reader of `.env` files: `NOM=valeur` lines, `#` comments, optional `export `, quoted values.
// Pure: the caller reads the file and decides what to do with the variables.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

struct ContenuDotenv {
    // Variables in file order, up to the first line that could not be read.
    std::vector<std::pair<std::string, std::string>> variables;
    // Set when a line could not be read: its number (from 1) and why; the lines after it are lost.
    std::optional<std::pair<std::size_t, std::string>> erreur;
};

// Accepted forms, one per line (CRLF allowed):
//   NOM=valeur            value trimmed of spaces and tabs; " #" starts a comment
//   NOM="valeur"          escapes \n \r \t \" \\ ; may span several lines
//   NOM='valeur'          taken literally; may span several lines
//   export NOM=valeur
// NOM is [A-Za-z_][A-Za-z0-9_.]*. Blank lines and lines starting with '#' are skipped.
// A UTF-8 byte-order mark at the very start is skipped.
ContenuDotenv lire_dotenv(std::string_view texte);

}  // namespace config
