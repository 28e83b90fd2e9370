#pragma once
// Decides whether an address typed in the interface may be sent to the account backend.

#include <optional>
#include <string>
#include <string_view>

namespace authentification {

// nullopt when valid; otherwise the French sentence for the user (the first rule that fails).
// A valid address is not rewritten: callers go on with the text they received.
std::optional<std::string> valider_email(std::string_view email);

}  // namespace authentification
