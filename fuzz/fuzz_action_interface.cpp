// One request line of the assistant's pipe: a request or the reader's error text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "liaison_page_connexion/action_interface.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view ligne(reinterpret_cast<const char*>(donnees), taille);
    if (auto action = liaison_page_connexion::lire_action_interface(ligne)) {
        (void)liaison_page_connexion::tag_action(*action);
    }
    return 0;
}
