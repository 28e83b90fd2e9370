#pragma once
// Content of the settings file: lower-case hexadecimal text of the record's compact JSON text, each
// byte combined by exclusive-or with byte (i modulo 24) of the key. No checksum, length or version:
// whether the deciphered text reads as a record is the only test.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace sauvegarde_parametre {

std::string encoder_contenu_parametres(const AppConfig& config, std::string_view cle);

struct ContenuLu {
    AppConfig config;
    // Set when the text was not an AppConfig but the older single gold-sniper record: why the
    // AppConfig read failed.
    std::optional<std::string> ancienne_forme;
};

// The record a file's content stands for, or why it stands for none (French text). Surrounding
// Unicode white space is ignored and either case of hexadecimal digits is accepted.
std::expected<ContenuLu, std::string> decoder_contenu_parametres(std::string_view contenu, std::string_view cle);

}  // namespace sauvegarde_parametre
