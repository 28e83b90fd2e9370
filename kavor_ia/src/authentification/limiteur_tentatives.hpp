#pragma once
// Slows down repeated sign-in and sign-up attempts for one e-mail address: an attempt less than
// 800 ms after the previous one is refused, and from the third failed sign-in on the address is
// blocked for a growing time. One table for the process, shared by every pipe client.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commun/temps/horloge.hpp"

namespace authentification {

struct ResultatVerification {
    bool autorise = true;
    // Seconds to wait when refused (at least 1); 0 when allowed.
    std::uint64_t secondes_attente = 0;
};

// Thread-safe. The lock is held only for the lookup and update of one entry, never across I/O, so a
// plain mutex serves the asynchronous callers without making them wait behind a backend call.
class LimiteurTentatives {
public:
    explicit LimiteurTentatives(const commun::temps::Horloge& horloge = commun::temps::horloge_systeme());

    // Before a sign-in or a sign-up.
    ResultatVerification verifier_tentative(std::string_view email);
    // After a failed sign-in: the length in seconds of the block this failure starts, or 0.
    std::uint64_t enregistrer_echec(std::string_view email);
    // After a successful sign-in.
    void reinitialiser_tentatives(std::string_view email);

private:
    struct Entree {
        std::uint32_t echecs = 0;
        commun::temps::InstantUtc derniere_tentative;
        std::optional<commun::temps::InstantUtc> bloque_jusqua;
    };

    const commun::temps::Horloge& horloge_;
    std::mutex verrou_;
    std::unordered_map<std::string, Entree> entrees_;
};

// Trimmed of Unicode White_Space, then fully lower-cased.
std::string cle_limiteur(std::string_view email);

}  // namespace authentification
