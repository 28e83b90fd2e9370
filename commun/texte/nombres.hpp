#pragma once
// Number formats of log lines, journals and replies.
//
// fixe(3.14159, 2)         -> "3.14"   ({:.2}; exact rounding of the double, halves to even)
// fixe_signe(2.5, 2)       -> "+2.50"  ({:+.2}); "-0.50"; zero is "+0.00", -0.0 is "-0.00"
// debug_flottant(1.0)      -> "1.0"    ({:?}: shortest form that reads back; exponent form
//                                       below 1e-4 and from 1e16: "1e-5", "1e16", "1.5e300")
// affichage_flottant(1.0)  -> "1"      ({}: shortest digits, never an exponent: 1e16 is
//                                       "10000000000000000", 0.1 is "0.1")
// Not finite: "NaN", "inf", "-inf" ("+inf" with fixe_signe).

#include <string>

namespace commun::texte {

std::string fixe(double v, int decimales);
std::string fixe_signe(double v, int decimales);
std::string debug_flottant(double v);
std::string affichage_flottant(double v);

}  // namespace commun::texte
