// The assistant's .env reader: any text gives its variables, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/lecteur_dotenv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    (void)config::lire_dotenv(std::string_view(reinterpret_cast<const char*>(donnees), taille));
    return 0;
}
