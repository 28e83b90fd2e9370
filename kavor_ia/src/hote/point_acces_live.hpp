#pragma once
// Where the live voice sessions connect. By default the service's own host. KAVOR_LIVE_ADRESSE
// ("hôte:port") and KAVOR_LIVE_AUTORITES (PEM text of the authorities to trust, else the system's)
// put a service of this machine in its place, for the test bench: any other host is refused, so that
// the keys never leave for an address that the environment alone chose.

#include <expected>
#include <optional>
#include <string>

#include "cerveau_vocal/client_websocket.hpp"

namespace hote {

inline constexpr const char* variable_adresse_live = "KAVOR_LIVE_ADRESSE";
inline constexpr const char* variable_autorites_live = "KAVOR_LIVE_AUTORITES";

// Nothing without an address; the replacing endpoint; or why the address is refused (French).
std::expected<std::optional<cerveau_vocal::PointAccesLive>, std::string> point_acces_live_remplace(
    const std::optional<std::string>& adresse, const std::optional<std::string>& autorites);

}  // namespace hote
