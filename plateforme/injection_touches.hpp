#pragma once
// Key injection: plays a sequence of key presses, key releases and waits, as if typed on the keyboard
// of the session's user. Keys go to whatever window has the focus.
//
// Contract:
// - Codes are Windows virtual-key codes (VK_VOLUME_UP = 0xAF, ...); each implementation maps them.
// - `jouer` returns once the whole sequence has been played, the waits included (it blocks the calling
//   thread for their sum), or with an error text saying why it could not be played; POSIX: through
//   `xdotool` (started with an argument vector), an error when it is missing or fails, or when a
//   code has no equivalent. Windows: SendInput, each run of presses and releases between two waits in
//   one call; an error when the system refuses them (codes 0x00 and 0xFF are refused first). A
//   sequence that could not be played may have been played in part.
// - Bounded: the call gives up (and stops the helper) a few seconds after the sum of the waits.
// - Callable from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace plateforme {

struct ActionTouche {
    enum class Genre { enfoncer, relacher, attendre };
    Genre genre;
    std::uint8_t code = 0;                   // enfoncer, relacher
    std::chrono::milliseconds duree{0};      // attendre
    bool operator==(const ActionTouche&) const = default;
};

inline ActionTouche enfoncer(std::uint8_t code) { return {ActionTouche::Genre::enfoncer, code, {}}; }
inline ActionTouche relacher(std::uint8_t code) { return {ActionTouche::Genre::relacher, code, {}}; }
inline ActionTouche attendre(std::chrono::milliseconds duree) { return {ActionTouche::Genre::attendre, 0, duree}; }

class InjectionTouches {
public:
    virtual ~InjectionTouches() = default;
    virtual std::expected<void, std::string> jouer(std::span<const ActionTouche> sequence) = 0;
};

InjectionTouches& injection_touches_par_defaut();

}  // namespace plateforme
