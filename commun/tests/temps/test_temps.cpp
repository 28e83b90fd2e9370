// UTC formatting and parsing, Unix times, the manual clock.

#include <gtest/gtest.h>

#include <stdexcept>

#include "commun/temps/format_utc.hpp"
#include "commun/temps/horloge.hpp"

namespace tp = commun::temps;
using namespace std::chrono;

namespace {

// 2025-03-07T14:05:09Z plus a number of nanoseconds.
tp::InstantUtc instant(std::int64_t nanos = 0) { return tp::depuis_secondes_unix(1741356309) + nanoseconds(nanos); }

}  // namespace

// Extra digits are cut, not rounded: 42'123'999 ns in milliseconds gives .042, and 999'999'999 ns
// without a fraction stays at second 09. The automatic fraction takes the shortest of 0, 3, 6 or 9
// digits that loses nothing. One nanosecond before 1970 belongs to the previous second, so it
// prints as 23:59:59.999999999.
TEST(FormatUtc, TableDesFormes) {
    struct Cas {
        tp::InstantUtc t;
        // Empty braces in a row select the defaults, which print six digits and Z.
        tp::OptionsRfc3339 options;
        std::string_view attendu;
    };
    using F = tp::Fraction;
    using D = tp::Decalage;
    const Cas cas[] = {
        {instant(42'123'456), {}, "2025-03-07T14:05:09.042123Z"},
        {instant(42'123'999), {F::millisecondes, D::z}, "2025-03-07T14:05:09.042Z"},
        {instant(42'123'456), {F::nanosecondes, D::z}, "2025-03-07T14:05:09.042123456Z"},
        {instant(999'999'999), {F::aucune, D::z}, "2025-03-07T14:05:09Z"},
        {instant(42'123'456), {F::automatique, D::plus_zero}, "2025-03-07T14:05:09.042123456+00:00"},
        {instant(42'123'000), {F::automatique, D::plus_zero}, "2025-03-07T14:05:09.042123+00:00"},
        {instant(42'000'000), {F::automatique, D::plus_zero}, "2025-03-07T14:05:09.042+00:00"},
        {instant(0), {F::automatique, D::plus_zero}, "2025-03-07T14:05:09+00:00"},
        {tp::InstantUtc{} - nanoseconds(1), {F::nanosecondes, D::z}, "1969-12-31T23:59:59.999999999Z"},
        {tp::InstantUtc{}, {}, "1970-01-01T00:00:00.000000Z"},
        {sys_days(2024y / February / 29) + 23h + 59min + 59s, {F::aucune, D::z}, "2024-02-29T23:59:59Z"},
    };
    for (const auto& c : cas) EXPECT_EQ(tp::formater_rfc3339(c.t, c.options), c.attendu);
}

// Only a percent sign starts a field; other characters, such as the h and the underscores, are
// copied as they are.
TEST(FormatUtc, Motifs) {
    // The fraction field writes its own point, so the pattern has none between %S and %.3f. As
    // above, 42'999'999 ns is cut to .042.
    EXPECT_EQ(tp::formater_utc(instant(42'999'999), "%Y-%m-%d %H:%M:%S%.3f"), "2025-03-07 14:05:09.042");
    EXPECT_EQ(tp::formater_utc(instant(42'999'999), "%Y-%m-%d %H:%M:%S"), "2025-03-07 14:05:09");
    EXPECT_EQ(tp::formater_utc(instant(), "%Y-%m-%d_%Hh%M_%S"), "2025-03-07_14h05_09");
    EXPECT_EQ(tp::formater_utc(instant(1'000), "%S%.6f %.9f 100%%"), "09.000001 .000001000 100%");
    // An unknown letter, a fraction width of 4 and a lone percent sign at the end throw instead of
    // being copied to the output.
    EXPECT_THROW(tp::formater_utc(instant(), "%Q"), std::invalid_argument);
    EXPECT_THROW(tp::formater_utc(instant(), "%.4f"), std::invalid_argument);
    EXPECT_THROW(tp::formater_utc(instant(), "fin %"), std::invalid_argument);
}

TEST(FormatUtc, TempsUnix) {
    EXPECT_EQ(tp::secondes_unix(instant(999'000'000)), 1741356309);
    // 42'999'999 ns holds 42 whole milliseconds; the rest is dropped.
    EXPECT_EQ(tp::millisecondes_unix(instant(42'999'999)), 1741356309042);
    EXPECT_EQ(tp::depuis_millisecondes_unix(1741356309042), instant(42'000'000));
    // Before 1970 the floor goes towards the past.
    EXPECT_EQ(tp::secondes_unix(tp::InstantUtc{} - nanoseconds(1)), -1);
    // Plain integer division would round -1 ns towards zero and give 0, placing the instant after
    // the epoch.
    EXPECT_EQ(tp::millisecondes_unix(tp::InstantUtc{} - nanoseconds(1)), -1);
    EXPECT_EQ(tp::depuis_secondes_unix(-1), tp::InstantUtc{} - seconds(1));
}

// The offset is subtracted to reach UTC: 16:35:09+02:30 is 14:05:09, and 00:05:09+10:00 falls back
// to the previous day. A short fraction is scaled, so .5 is 500'000'000 ns, and a tenth digit is
// dropped. Lower-case t and z, or a space instead of T, are accepted.
TEST(LireRfc3339, FormesAcceptees) {
    const std::pair<std::string_view, tp::InstantUtc> cas[] = {
        {"2025-03-07T14:05:09Z", instant()},
        {"2025-03-07T14:05:09.042123Z", instant(42'123'000)},
        {"2025-03-07t14:05:09.5z", instant(500'000'000)},
        {"2025-03-07 14:05:09+00:00", instant()},
        {"2025-03-07T14:05:09-00:00", instant()},
        {"2025-03-07T16:35:09.042+02:30", instant(42'000'000)},
        {"2025-03-07T13:05:09.123456789-01:00", instant(123'456'789)},
        {"2025-03-07T14:05:09.1234567891Z", instant(123'456'789)},
        {"2025-03-08T00:05:09+10:00", instant()},
        {"2024-02-29T00:00:00Z", sys_days(2024y / February / 29)},
        {"1969-12-31T23:59:59.999999999Z", tp::InstantUtc{} - nanoseconds(1)},
    };
    for (const auto& [texte, attendu] : cas) {
        auto r = tp::lire_rfc3339(texte);
        ASSERT_TRUE(r) << texte << " : " << r.error();
        EXPECT_EQ(*r, attendu) << texte;
    }
}

// Covers faults of form, then values that are well formed but impossible. Second 60 is refused, so
// leap seconds cannot be read. The year 9999 is a real date, yet the instant type cannot hold it,
// hence its own message.
TEST(LireRfc3339, FormesRefusees) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"", "date attendue sous la forme AAAA-MM-JJ"},
        {"2025-3-07T14:05:09Z", "date attendue sous la forme AAAA-MM-JJ"},
        {"2025-03-07", "« T » attendu entre la date et l'heure"},
        {"2025-03-07_14:05:09Z", "« T » attendu entre la date et l'heure"},
        {"2025-03-07T14:05Z", "heure attendue sous la forme HH:MM:SS"},
        {"2025-03-07T14:05:09", "« Z » ou un décalage ±HH:MM attendu"},
        {"2025-03-07T14:05:09.Z", "chiffres attendus après le point"},
        {"2025-03-07T14:05:09+0200", "décalage attendu sous la forme ±HH:MM"},
        {"2025-03-07T14:05:09+24:00", "décalage hors limites"},
        {"2025-03-07T14:05:09Z ", "caractères en trop après la date"},
        {"2025-03-07T14:05:09ZZ", "caractères en trop après la date"},
        {"2025-02-30T00:00:00Z", "date inexistante"},
        {"2023-02-29T00:00:00Z", "date inexistante"},
        {"2025-13-01T00:00:00Z", "date inexistante"},
        {"2025-03-07T24:00:00Z", "heure hors limites"},
        {"2025-03-07T14:60:00Z", "heure hors limites"},
        {"2025-03-07T14:05:60Z", "heure hors limites"},
        {"9999-12-31T23:59:59Z", "date hors de la plage représentable"},
    };
    for (const auto& [texte, raison] : cas) {
        auto r = tp::lire_rfc3339(texte);
        ASSERT_FALSE(r) << texte;
        // The common prefix is added here, so the table holds only the reason.
        EXPECT_EQ(r.error(), "date RFC 3339 invalide : " + std::string(raison)) << texte;
    }
}

// The automatic fraction keeps all nanoseconds, so the instant read back must be exactly equal; a
// fixed shorter fraction would lose the 1 ns case. A failed read makes value() throw, which fails
// the test.
TEST(LireRfc3339, RelitCeQuiEstEcrit) {
    for (auto t : {instant(), instant(1), instant(42'123'456), tp::InstantUtc{} - nanoseconds(7)}) {
        for (auto d : {tp::Decalage::z, tp::Decalage::plus_zero}) {
            EXPECT_EQ(tp::lire_rfc3339(tp::formater_rfc3339(t, {tp::Fraction::automatique, d})).value(), t);
        }
    }
}

TEST(HorlogeManuelle, AvanceEtReglage) {
    tp::HorlogeManuelle h(instant());
    // Monotonic readings are compared only as differences from this one, since their origin has no
    // meaning.
    const auto m0 = h.maintenant_monotone();
    // Moves both clocks by the same amount.
    h.avancer(1500ms);
    EXPECT_EQ(h.maintenant_utc(), instant(1'500'000'000));
    EXPECT_EQ(h.maintenant_monotone() - m0, 1500ms);
    // A wall-clock change does not move the monotonic clock.
    h.regler_utc(instant() - 1h);
    EXPECT_EQ(h.maintenant_utc(), instant() - 1h);
    EXPECT_EQ(h.maintenant_monotone() - m0, 1500ms);
    // Refusing a negative step keeps the monotonic clock from going backwards.
    EXPECT_THROW(h.avancer(-1ns), std::invalid_argument);
}
