/*
 * Converts between UTC instants and text or Unix counts. Formatting first splits the instant into
 * date, time of day and nanoseconds, then expands a pattern from those parts; the RFC 3339 writer
 * uses the same two steps and appends its own fraction and offset. Parsing goes the other way with
 * one cursor moving left to right, and checks calendar and range before it builds the instant.
 * Splits and Unix counts round towards the past, so instants before 1970 follow the same rules as
 * later ones.
 */
#include "commun/temps/format_utc.hpp"

#include <fmt/format.h>
#include <limits>
#include <stdexcept>

namespace commun::temps {

namespace {

using namespace std::chrono;

struct Decompose {
    year_month_day date;
    hh_mm_ss<seconds> heure;
    std::int64_t nanos;  // 0..999'999'999
};

// Flooring keeps both remainders non-negative. A quarter second before the epoch gives second -1
// and nanos 750'000'000, shown as 1969-12-31 23:59:59.75; truncation towards zero would give a
// negative fraction.
Decompose decomposer(InstantUtc instant) {
    const auto jour = floor<days>(instant);
    const auto seconde = floor<seconds>(instant);
    return {year_month_day(jour), hh_mm_ss<seconds>(seconde - jour),
            duration_cast<nanoseconds>(instant - seconde).count()};
}

void ajouter_annee(std::string& sortie, int annee) {
    if (annee >= 0 && annee <= 9999) {
        fmt::format_to(std::back_inserter(sortie), "{:04}", annee);
    } else {
        // The width of 5 counts the sign: -5 becomes "-0005" and 12345 becomes "+12345".
        fmt::format_to(std::back_inserter(sortie), "{:+05}", annee);
    }
}

// Dropping 9 - chiffres digits by division truncates, and the zero padding restores leading zeros:
// 42'123'456 with 3 digits becomes 42, written ".042".
void ajouter_fraction(std::string& sortie, std::int64_t nanos, int chiffres) {
    std::int64_t valeur = nanos;
    for (int i = chiffres; i < 9; ++i) valeur /= 10;
    fmt::format_to(std::back_inserter(sortie), ".{:0{}}", valeur, chiffres);
}

std::string formater(const Decompose& d, std::string_view motif) {
    std::string sortie;
    sortie.reserve(motif.size() + 16);
    for (std::size_t i = 0; i < motif.size(); ++i) {
        if (motif[i] != '%') {
            sortie.push_back(motif[i]);
            continue;
        }
        // Checked before the increment below, which would otherwise read past the pattern's end.
        if (i + 1 >= motif.size()) throw std::invalid_argument("formater_utc : « % » final");
        const char c = motif[++i];
        auto deux = [&](long v) { fmt::format_to(std::back_inserter(sortie), "{:02}", v); };
        switch (c) {
        case 'Y': ajouter_annee(sortie, static_cast<int>(d.date.year())); break;
        case 'm': deux(static_cast<unsigned>(d.date.month())); break;
        case 'd': deux(static_cast<unsigned>(d.date.day())); break;
        case 'H': deux(d.heure.hours().count()); break;
        case 'M': deux(d.heure.minutes().count()); break;
        case 'S': deux(d.heure.seconds().count()); break;
        case '%': sortie.push_back('%'); break;
        case '.':
            // Here i is on the dot. The length test comes first so that both look-aheads stay
            // inside the pattern; "%.4f" or a cut "%.3" falls through to the unknown-directive
            // error.
            if (i + 2 < motif.size() && motif[i + 2] == 'f' &&
                (motif[i + 1] == '3' || motif[i + 1] == '6' || motif[i + 1] == '9')) {
                ajouter_fraction(sortie, d.nanos, motif[i + 1] - '0');
                // Leaves i on the 'f'; the loop's own increment then moves past it.
                i += 2;
                break;
            }
            [[fallthrough]];
        default:
            throw std::invalid_argument(fmt::format("formater_utc : directive inconnue dans « {} »", motif));
        }
    }
    return sortie;
}

}  // namespace

std::string formater_utc(InstantUtc instant, std::string_view motif) { return formater(decomposer(instant), motif); }

std::string formater_rfc3339(InstantUtc instant, OptionsRfc3339 options) {
    const auto d = decomposer(instant);
    std::string sortie = formater(d, "%Y-%m-%dT%H:%M:%S");
    int chiffres = 0;
    switch (options.fraction) {
    case Fraction::aucune: chiffres = 0; break;
    case Fraction::millisecondes: chiffres = 3; break;
    case Fraction::microsecondes: chiffres = 6; break;
    case Fraction::nanosecondes: chiffres = 9; break;
    case Fraction::automatique:
        // Picks the shortest exact form: 42'000'000 gives 3 digits, 42'123'000 gives 6, 42'123'456
        // gives 9.
        chiffres = d.nanos == 0 ? 0 : d.nanos % 1'000'000 == 0 ? 3 : d.nanos % 1'000 == 0 ? 6 : 9;
        break;
    }
    if (chiffres > 0) ajouter_fraction(sortie, d.nanos, chiffres);
    sortie += options.decalage == Decalage::z ? "Z" : "+00:00";
    return sortie;
}

// The lambdas share pos and advance it only on success, so the && and || chains stop at the first
// mismatch and the matching error is returned.
std::expected<InstantUtc, std::string> lire_rfc3339(std::string_view texte) {
    std::size_t pos = 0;
    auto erreur = [&](std::string_view raison) {
        return std::unexpected(fmt::format("date RFC 3339 invalide : {}", raison));
    };
    // Reads exactly n digits, no sign or space allowed; valeur may hold a partial number when this
    // returns false.
    auto chiffres = [&](std::size_t n, int& valeur) {
        if (pos + n > texte.size()) return false;
        valeur = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = texte[pos + k];
            if (c < '0' || c > '9') return false;
            valeur = valeur * 10 + (c - '0');
        }
        pos += n;
        return true;
    };
    auto signe = [&](char attendu) {
        if (pos >= texte.size() || texte[pos] != attendu) return false;
        ++pos;
        return true;
    };

    int an = 0, mois = 0, jour = 0, heure = 0, minute = 0, seconde = 0;
    if (!chiffres(4, an) || !signe('-') || !chiffres(2, mois) || !signe('-') || !chiffres(2, jour)) {
        return erreur("date attendue sous la forme AAAA-MM-JJ");
    }
    if (pos >= texte.size() || (texte[pos] != 'T' && texte[pos] != 't' && texte[pos] != ' ')) {
        return erreur("« T » attendu entre la date et l'heure");
    }
    ++pos;
    if (!chiffres(2, heure) || !signe(':') || !chiffres(2, minute) || !signe(':') || !chiffres(2, seconde)) {
        return erreur("heure attendue sous la forme HH:MM:SS");
    }
    std::int64_t nanos = 0;
    if (pos < texte.size() && texte[pos] == '.') {
        ++pos;
        const std::size_t debut = pos;
        int rang = 0;
        while (pos < texte.size() && texte[pos] >= '0' && texte[pos] <= '9') {
            // Digits past the ninth are still consumed, but no longer change nanos, which
            // therefore cannot overflow.
            if (rang < 9) {
                nanos = nanos * 10 + (texte[pos] - '0');
                ++rang;
            }
            ++pos;
        }
        if (pos == debut) return erreur("chiffres attendus après le point");
        // Scales to nanoseconds: ".5" leaves nanos 5 and rang 1, and eight multiplications give
        // 500'000'000.
        for (; rang < 9; ++rang) nanos *= 10;
    }
    int decalage_minutes = 0;
    if (pos < texte.size() && (texte[pos] == 'Z' || texte[pos] == 'z')) {
        ++pos;
    } else if (pos < texte.size() && (texte[pos] == '+' || texte[pos] == '-')) {
        const int sens = texte[pos] == '+' ? 1 : -1;
        ++pos;
        int dh = 0, dm = 0;
        if (!chiffres(2, dh) || !signe(':') || !chiffres(2, dm)) return erreur("décalage attendu sous la forme ±HH:MM");
        if (dh > 23 || dm > 59) return erreur("décalage hors limites");
        // The sign covers hours and minutes together: "-05:30" is -330.
        decalage_minutes = sens * (dh * 60 + dm);
    } else {
        return erreur("« Z » ou un décalage ±HH:MM attendu");
    }
    if (pos != texte.size()) return erreur("caractères en trop après la date");

    // Building the date does not validate it; ok() does, leap years included, so 2024-02-29 passes
    // and 2025-02-29 fails. It must come before the sys_days conversion.
    const year_month_day date{year{an}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
    if (!date.ok()) return erreur("date inexistante");
    if (heure > 23 || minute > 59 || seconde > 59) return erreur("heure hors limites");

    // The offset is subtracted to reach UTC and may change the day: 2025-01-01T00:30:00+01:00 is
    // 2024-12-31T23:30:00Z. The LL factors keep the sums in 64 bits.
    const std::int64_t secondes_totales = sys_days(date).time_since_epoch() / seconds(1) + heure * 3600LL +
                                          minute * 60LL + seconde - decalage_minutes * 60LL;
    // Bounds the seconds so that their count in nanoseconds fits 64 bits; the extra -1 leaves room
    // for the fraction added afterwards.
    constexpr std::int64_t limite = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (secondes_totales > limite || secondes_totales < -limite) return erreur("date hors de la plage représentable");
    return InstantUtc{duration_cast<InstantUtc::duration>(seconds(secondes_totales) + nanoseconds(nanos))};
}

std::int64_t secondes_unix(InstantUtc instant) {
    // Half a second before the epoch gives -1, where a plain duration_cast would give 0.
    return floor<seconds>(instant).time_since_epoch().count();
}

std::int64_t millisecondes_unix(InstantUtc instant) {
    return floor<milliseconds>(instant).time_since_epoch().count();
}

InstantUtc depuis_secondes_unix(std::int64_t secondes) {
    return InstantUtc{duration_cast<InstantUtc::duration>(seconds(secondes))};
}

InstantUtc depuis_millisecondes_unix(std::int64_t millisecondes) {
    return InstantUtc{duration_cast<InstantUtc::duration>(milliseconds(millisecondes))};
}

}  // namespace commun::temps
