#pragma once
// Clock seam: every component that reads the time takes an `Horloge`, so tests can drive time.

#include <chrono>
#include <mutex>

namespace commun::temps {

// Wall-clock UTC (nanoseconds since the Unix epoch, leap seconds not counted).
using InstantUtc = std::chrono::system_clock::time_point;
// Monotonic time: only differences mean something; never goes back.
using InstantMonotone = std::chrono::steady_clock::time_point;

class Horloge {
public:
    virtual ~Horloge() = default;
    // Callable from any thread.
    virtual InstantUtc maintenant_utc() const = 0;
    virtual InstantMonotone maintenant_monotone() const = 0;
};

// The system's clocks (system_clock, steady_clock).
class HorlogeSysteme final : public Horloge {
public:
    InstantUtc maintenant_utc() const override;
    InstantMonotone maintenant_monotone() const override;
};

// The process-wide system clock, for production code that takes the default.
Horloge& horloge_systeme();

// Manual clock for tests: time moves only when the test says so. Thread-safe.
class HorlogeManuelle final : public Horloge {
public:
    // Starts at `depart` (UTC) and at an arbitrary monotonic origin.
    explicit HorlogeManuelle(InstantUtc depart = InstantUtc{});

    InstantUtc maintenant_utc() const override;
    InstantMonotone maintenant_monotone() const override;

    // Moves both clocks forward (a negative duration is refused with std::invalid_argument).
    void avancer(std::chrono::nanoseconds duree);
    // Sets the wall clock only, forward or back, as a system time change would; monotonic unchanged.
    void regler_utc(InstantUtc instant);

private:
    mutable std::mutex verrou_;
    InstantUtc utc_;
    InstantMonotone monotone_;
};

}  // namespace commun::temps
