/*
 * Turns a settings record into the text kept on disk and back. Encoding goes from JSON through the
 * exclusive-or to hexadecimal; decoding undoes this in reverse order, and the first step that
 * fails supplies the error. Exclusive-or is its own inverse, so both directions apply the same
 * operation with the same key.
 */
#include "sauvegarde_parametre/contenu_parametres.hpp"

#include <fmt/format.h>

#include "commun/crypto/hexa.hpp"
#include "commun/crypto/xor_repete.hpp"
#include "commun/texte/unicode.hpp"

namespace sauvegarde_parametre {

using commun::crypto::vue_octets;
using commun::crypto::vue_texte;

std::string encoder_contenu_parametres(const AppConfig& config, std::string_view cle) {
    return commun::crypto::hexa_minuscules(commun::crypto::xor_repete(vue_octets(config.to_json()), vue_octets(cle)));
}

std::expected<ContenuLu, std::string> decoder_contenu_parametres(std::string_view contenu, std::string_view cle) {
    if (!commun::texte::utf8_valide(contenu)) return std::unexpected("le contenu n'est pas du texte UTF-8");
    const auto hexa = commun::texte::rogner(contenu);
    // Counted after trimming, so a final newline does not turn 10 digits into an odd 11.
    if (hexa.size() % 2 != 0) {
        return std::unexpected(fmt::format("nombre impair de chiffres hexadécimaux ({})", hexa.size()));
    }
    auto octets = commun::crypto::decoder_hexa(hexa);
    if (!octets) return std::unexpected(octets.error());
    commun::crypto::xor_repete_en_place(*octets, vue_octets(cle));
    const auto texte = vue_texte(*octets);
    if (!commun::texte::utf8_valide(texte)) return std::unexpected("le texte déchiffré n'est pas du texte UTF-8");
    auto config = AppConfig::from_json(texte);
    if (config) return ContenuLu{std::move(*config), std::nullopt};
    // The older file held the gold-sniper record alone.
    auto gold = GoldSniperConfig::from_json_texte(texte);
    if (!gold) return std::unexpected(config.error());
    ContenuLu lu{AppConfig::defaut(), config.error()};
    // Copied before the next line moves gold away; the strategy is held at both levels of the
    // record.
    lu.config.active_strategy = gold->active_strategy;
    lu.config.gold_sniper = std::move(*gold);
    return lu;
}

}  // namespace sauvegarde_parametre
