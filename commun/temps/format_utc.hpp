#pragma once
// UTC formatting and parsing (std::chrono calendar; no locale, no TZ).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commun/temps/horloge.hpp"

namespace commun::temps {

enum class Fraction {
    aucune,          // "…:09"
    millisecondes,   // "…:09.042"
    microsecondes,   // "…:09.042123"
    nanosecondes,    // "…:09.042123000"
    automatique,     // shortest of none, 3, 6 or 9 digits that shows the nanoseconds exactly
};

enum class Decalage {
    z,          // "Z"
    plus_zero,  // "+00:00"
};

struct OptionsRfc3339 {
    Fraction fraction = Fraction::microsecondes;
    Decalage decalage = Decalage::z;
};

// "2025-03-07T14:05:09.042123Z" with the defaults; digits are truncated, never rounded.
std::string formater_rfc3339(InstantUtc instant, OptionsRfc3339 options = {});

// strftime-like pattern in UTC: %Y (4 digits; years outside 0-9999 in full with a sign), %m, %d, %H,
// %M, %S (2 digits), %.3f / %.6f / %.9f (a dot and that many truncated fraction digits), %%.
// Any other character is copied. An unknown directive throws std::invalid_argument (a programming
// error). E.g. "%Y-%m-%d %H:%M:%S%.3f" -> "2025-03-07 14:05:09.042", "%Y-%m-%d_%Hh%M_%S".
std::string formater_utc(InstantUtc instant, std::string_view motif);

// RFC 3339: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; "T" may be "t" or a space, "Z" may be "z";
// any number of fraction digits (beyond nine truncated); offsets up to ±23:59. Gives the UTC instant.
// Errors are French texts naming the fault.
std::expected<InstantUtc, std::string> lire_rfc3339(std::string_view texte);

// Unix time (floor towards the past for instants before 1970).
std::int64_t secondes_unix(InstantUtc instant);
std::int64_t millisecondes_unix(InstantUtc instant);
InstantUtc depuis_secondes_unix(std::int64_t secondes);
InstantUtc depuis_millisecondes_unix(std::int64_t millisecondes);

}  // namespace commun::temps
