// What the EAs write: any bytes through both text decodings and every EA record reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"

namespace {

// Gives the same text to each reader in turn, whatever the previous ones made of it. Results are
// dropped, since a run only has to get through without crashing.
void lire_tout(std::string_view texte) {
    (void)bridge::scalper::ScalperStatus::from_json(texte);
    (void)bridge::scalper::ScalperStartupPayload::from_json(texte);
    (void)bridge::blitz::BlitzStatusPayload::from_json(texte);
    (void)bridge::blitz::BlitzHistoryPayload::from_json(texte);
    (void)bridge::Mt5Tick::from_json(texte);
    (void)bridge::HistoryFile::from_json(texte);
    (void)bridge::StartupPayload::from_json(texte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
    // This decoding always feeds the readers, whereas the strict one below does so only when it
    // yields a text.
    lire_tout(decodeur_mt5::decoder_texte_mql5(octets));
    if (auto strict = decodeur_mt5::decoder_texte_strict_non_vide(octets)) lire_tout(*strict);
    return 0;
}
