#pragma once
// The pool of Gemini API keys. Copies share the key list and the current index: a switch made
// through one copy decides the key every later `cle_actuelle` returns, in every copy.
// Thread-safe without locks: the list never changes, the index is one atomic integer.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"

namespace cerveau_vocal {

class GestionnaireCles {
public:
    // Keys made only of white space (or empty) are dropped; the others keep their order and their
    // exact text, surrounding white space included.
    explicit GestionnaireCles(std::vector<std::string> cles);

    // The key at (index modulo number of keys); nothing when the pool is empty.
    std::optional<std::string> cle_actuelle() const;

    // After a quota refusal: with two keys or more, advances the index by one and returns the key
    // that takes over; with one key, warns and returns it again; empty pool: nothing, no line.
    // The announcement goes to `console` on standard output.
    std::optional<std::string> basculer_cle(console::Console& console = console::console_standard()) const;

    std::size_t nombre_cles() const { return cles_->size(); }

    // The shared index as held (never reduced modulo the number of keys).
    std::size_t index_brut() const { return index_->load(); }

private:
    std::shared_ptr<const std::vector<std::string>> cles_;
    std::shared_ptr<std::atomic<std::size_t>> index_;
};

inline GestionnaireCles nouveau_gestionnaire_cles(std::vector<std::string> cles) {
    return GestionnaireCles(std::move(cles));
}

}  // namespace cerveau_vocal
