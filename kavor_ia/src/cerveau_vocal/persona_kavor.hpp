#pragma once
// The persona of the assistant: the fixed French text that opens the system instruction of every
// voice session, before the memory profile.

#include <string_view>

namespace cerveau_vocal {

std::string_view persona_kavor();

}  // namespace cerveau_vocal
