#pragma once
// One-minute candles built from the prices the EA reports, after a seed from the EA's own history.
// A buffer belongs to the one task that feeds it; it has no lock.

#include <array>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <vector>

#include "commun/temps/horloge.hpp"

namespace kavor_trading::data {

using commun::temps::InstantUtc;

struct M1Candle {
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  InstantUtc time{};     // start of the candle's minute
  bool forming = false;  // true only for the newest candle while its minute lasts
};

// The last `capacite` candles, oldest first, in a fixed ring: dropping the oldest and appending a
// new one cost constant time and move no other candle.
class CandleBuffer {
 public:
  static constexpr std::size_t capacite = 500;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = M1Candle;
    using difference_type = std::ptrdiff_t;
    using pointer = const M1Candle*;
    using reference = const M1Candle&;

    const_iterator() = default;
    reference operator*() const { return (*tampon_)[position_]; }
    pointer operator->() const { return &(*tampon_)[position_]; }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator avant = *this;
      ++position_;
      return avant;
    }
    bool operator==(const const_iterator& autre) const { return position_ == autre.position_; }

   private:
    friend class CandleBuffer;
    const_iterator(const CandleBuffer* tampon, std::size_t position) : tampon_(tampon), position_(position) {}
    const CandleBuffer* tampon_ = nullptr;
    std::size_t position_ = 0;
  };

  // Replaces the content with the newest `capacite` candles of the list, the newest marked forming.
  void seed(std::vector<M1Candle> bougies);

  // Feeds one price: true when it opened a new candle, false when it went into the newest one.
  bool on_tick(double prix, InstantUtc instant);

  std::size_t size() const { return taille_; }
  bool empty() const { return taille_ == 0; }
  // 0 is the oldest candle.
  const M1Candle& operator[](std::size_t position) const { return anneau_[(debut_ + position) % capacite]; }
  const M1Candle& back() const { return (*this)[taille_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, taille_}; }

 private:
  M1Candle& derniere() { return anneau_[(debut_ + taille_ - 1) % capacite]; }
  void ajouter(const M1Candle& bougie);

  std::array<M1Candle, capacite> anneau_{};
  std::size_t debut_ = 0;
  std::size_t taille_ = 0;
};

}  // namespace kavor_trading::data
