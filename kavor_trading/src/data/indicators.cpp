/*
 * Computes two indicators from price series. The average true range smooths over the whole series,
 * so old candles still weigh in, while the relative strength index looks only at the last changes.
 * Neither keeps state between calls.
 */
#include "data/indicators.hpp"

#include <cmath>
#include <vector>

namespace kavor_trading::data {

std::optional<double> compute_atr(std::span<const double> highs, std::span<const double> lows,
                                  std::span<const double> closes, std::size_t periode) {
  const std::size_t longueur = closes.size();
  // This also keeps longueur - 1 below from wrapping on empty series.
  if (highs.size() != longueur || lows.size() != longueur || longueur < periode + 1) return std::nullopt;

  // fmax lets a number win over a value that is not one.
  std::vector<double> vrais;
  vrais.reserve(longueur - 1);
  for (std::size_t i = 1; i < longueur; ++i) {
    vrais.push_back(std::fmax(std::fmax(highs[i] - lows[i], std::fabs(highs[i] - closes[i - 1])),
                              std::fabs(lows[i] - closes[i - 1])));
  }

  const double n = static_cast<double>(periode);
  double somme = 0.0;
  for (std::size_t i = 0; i < periode; ++i) somme += vrais[i];
  double moyenne = somme / n;
  // Smoothing starts from the simple mean of the first periode ranges: with periode 2 and ranges
  // 2, 4 and 6, the mean is 3, then (3 * 1 + 6) / 2 = 4.5.
  for (std::size_t i = periode; i < vrais.size(); ++i) moyenne = (moyenne * (n - 1.0) + vrais[i]) / n;
  return moyenne;
}

std::optional<double> compute_rsi(std::span<const double> closes, std::size_t periode) {
  if (closes.size() < periode + 1) return std::nullopt;
  const auto fenetre = closes.last(periode + 1);

  std::vector<double> gains;
  std::vector<double> pertes;
  gains.reserve(periode);
  pertes.reserve(periode);
  for (std::size_t i = 1; i < fenetre.size(); ++i) {
    const double variation = fenetre[i] - fenetre[i - 1];
    if (variation >= 0.0) {
      gains.push_back(variation);
      pertes.push_back(0.0);
    } else {  // a fall, or a change that is not a number
      gains.push_back(0.0);
      // fabs keeps a NaN, so one such change in the window makes the result NaN.
      pertes.push_back(std::fabs(variation));
    }
  }

  const double n = static_cast<double>(periode);
  double somme_pertes = 0.0;
  for (double perte : pertes) somme_pertes += perte;
  const double perte_moyenne = somme_pertes / n;
  // Avoids a division by zero; a flat window has no losses either, so it also gives 100.
  if (perte_moyenne == 0.0) return 100.0;
  double somme_gains = 0.0;
  for (double gain : gains) somme_gains += gain;
  const double gain_moyen = somme_gains / n;
  // Gains of 3 and 0 with losses of 0 and 1 give means 1.5 and 0.5, a ratio of 3, and 100 - 100 /
  // 4 = 75.
  return 100.0 - 100.0 / (gain_moyen / perte_moyenne + 1.0);
}

}  // namespace kavor_trading::data
