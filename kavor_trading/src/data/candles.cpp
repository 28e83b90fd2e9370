/*
 * Turns timed prices into one-minute candles held in a fixed ring. seed restarts the ring from
 * history and on_tick extends it, both appending through ajouter. A minute without a price leaves
 * no candle, so neighbours can lie more than a minute apart.
 */
#include "data/candles.hpp"

#include <algorithm>

#include "commun/journal/journal.hpp"

namespace kavor_trading::data {

namespace {

spdlog::logger& journal() {
  static const auto logger = commun::journal::journal("kavor_trading::data::candles");
  return *logger;
}

}  // namespace

// When full, the start moves on first so that the write lands on the oldest slot: from debut_ 0
// and taille_ 500 to 1 and 499, then slot (1 + 499) % 500 = 0.
void CandleBuffer::ajouter(const M1Candle& bougie) {
  if (taille_ == capacite) {
    debut_ = (debut_ + 1) % capacite;
    --taille_;
  }
  anneau_[(debut_ + taille_) % capacite] = bougie;
  ++taille_;
}

void CandleBuffer::seed(std::vector<M1Candle> bougies) {
  debut_ = 0;
  taille_ = 0;
  const std::size_t gardees = std::min(bougies.size(), capacite);
  for (auto it = bougies.end() - static_cast<std::ptrdiff_t>(gardees); it != bougies.end(); ++it) ajouter(*it);
  if (taille_ > 0) derniere().forming = true;
  journal().info("✅ CandleBuffer initialisé : {} bougies M1 chargées", taille_);
}

bool CandleBuffer::on_tick(double prix, InstantUtc instant) {
  using std::chrono::floor;
  using std::chrono::minutes;
  const auto minute = floor<minutes>(instant);
  if (taille_ > 0 && floor<minutes>(derniere().time) == minute) {
    M1Candle& courante = derniere();
    if (prix > courante.high) courante.high = prix;
    if (prix < courante.low) courante.low = prix;
    courante.close = prix;
    return false;
  }
  // Must come before ajouter, after which derniere() is the new candle.
  if (taille_ > 0) derniere().forming = false;
  ajouter(M1Candle{.open = prix, .high = prix, .low = prix, .close = prix, .volume = 0.0,
                   .time = InstantUtc(minute), .forming = true});
  journal().debug("🕐 Nouvelle bougie M1 créée | Buffer : {} / {}", taille_, capacite);
  return true;
}

}  // namespace kavor_trading::data
