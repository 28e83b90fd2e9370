#pragma once
// Threshold tests on money and price distances. Values come from an EA as two-decimal (or few-decimal)
// numbers; their sums, differences and products carry binary rounding (0.8 * 1.5 = 1.2000000000000002,
// 2651.2 - 2650.0 = 1.1999999999998), so a value that is the threshold as written must count as the
// threshold. Both are decided to a millionth of their unit: far below a cent or any symbol's point, so
// no decision moves by a real amount, and far above the rounding of sums of account-sized values.

namespace strategies::commun::seuils {

enum class Mesure { montant, prix };

inline constexpr double tolerance_montant = 1e-6;
inline constexpr double tolerance_prix = 1e-6;

constexpr double tolerance(Mesure mesure) {
    return mesure == Mesure::montant ? tolerance_montant : tolerance_prix;
}

// valeur >= seuil ("at least", "reaches").
constexpr bool atteint(Mesure mesure, double valeur, double seuil) { return valeur >= seuil - tolerance(mesure); }
// valeur <= seuil ("at most").
constexpr bool au_plus(Mesure mesure, double valeur, double seuil) { return valeur <= seuil + tolerance(mesure); }
// valeur > seuil: beyond the threshold, not merely on it.
constexpr bool depasse(Mesure mesure, double valeur, double seuil) { return valeur > seuil + tolerance(mesure); }
// valeur < seuil: short of the threshold, not merely on it.
constexpr bool sous(Mesure mesure, double valeur, double seuil) { return valeur < seuil - tolerance(mesure); }
// valeur == seuil ("exactly").
constexpr bool egal(Mesure mesure, double valeur, double seuil) {
    return atteint(mesure, valeur, seuil) && au_plus(mesure, valeur, seuil);
}

}  // namespace strategies::commun::seuils
