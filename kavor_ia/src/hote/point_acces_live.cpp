/*
 * Turns the optional address setting into an endpoint, accepting only a loopback host with a port
 * from 1 to 65535. All refusals share one message, built before parsing starts.
 */
#include "hote/point_acces_live.hpp"

#include <charconv>

#include "authentification/gestionnaire_auth.hpp"

namespace hote {

std::expected<std::optional<cerveau_vocal::PointAccesLive>, std::string> point_acces_live_remplace(
    const std::optional<std::string>& adresse, const std::optional<std::string>& autorites) {
    if (!adresse) return std::nullopt;
    const std::string refus = "« " + *adresse + " » n'est pas de la forme hôte:port vers 127.0.0.1, [::1] ou localhost";
    // The last colon separates the port: "[::1]:8443" gives host "::1" once the brackets are
    // removed, and port "8443". Without brackets, "::1:8443" leaves a colon in the host and is
    // refused.
    const auto deux_points = adresse->rfind(':');
    if (deux_points == std::string::npos) return std::unexpected(refus);
    std::string hote = adresse->substr(0, deux_points);
    // An IPv6 host between brackets, so that its own colons are not taken for the port's.
    if (hote.size() >= 2 && hote.front() == '[' && hote.back() == ']') {
        hote = hote.substr(1, hote.size() - 2);
    } else if (hote.find(':') != std::string::npos) {
        return std::unexpected(refus);
    }
    const std::string port = adresse->substr(deux_points + 1);
    unsigned valeur = 0;
    // from_chars stops at the first non-digit without an error, so "80x" is caught only by
    // comparing the end pointer.
    const auto [fin, erreur] = std::from_chars(port.data(), port.data() + port.size(), valeur);
    if (!authentification::hote_boucle_locale(hote) || port.empty() || erreur != std::errc{} ||
        fin != port.data() + port.size() || valeur == 0 || valeur > 65535) {
        return std::unexpected(refus);
    }
    return cerveau_vocal::PointAccesLive{.hote = std::move(hote), .port = port, .autorites_pem = autorites.value_or("")};
}

}  // namespace hote
