/*
 * Supplies time from the system clocks or from a clock moved by hand, whose two times are guarded
 * by one lock.
 */
#include "commun/temps/horloge.hpp"

#include <stdexcept>

namespace commun::temps {

InstantUtc HorlogeSysteme::maintenant_utc() const { return std::chrono::system_clock::now(); }

InstantMonotone HorlogeSysteme::maintenant_monotone() const { return std::chrono::steady_clock::now(); }

// The single instance is built on the first call, and callers share it by reference.
Horloge& horloge_systeme() {
    static HorlogeSysteme horloge;
    return horloge;
}

HorlogeManuelle::HorlogeManuelle(InstantUtc depart) : utc_(depart), monotone_(InstantMonotone{}) {}

InstantUtc HorlogeManuelle::maintenant_utc() const {
    std::scoped_lock garde(verrou_);
    return utc_;
}

InstantMonotone HorlogeManuelle::maintenant_monotone() const {
    std::scoped_lock garde(verrou_);
    return monotone_;
}

// Refusing negative durations keeps the monotonic time from going back; zero is accepted.
void HorlogeManuelle::avancer(std::chrono::nanoseconds duree) {
    if (duree < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("HorlogeManuelle::avancer : durée négative");
    }
    std::scoped_lock garde(verrou_);
    utc_ += std::chrono::duration_cast<InstantUtc::duration>(duree);
    monotone_ += std::chrono::duration_cast<InstantMonotone::duration>(duree);
}

// Moves UTC alone, backwards if asked; the monotonic time stays put.
void HorlogeManuelle::regler_utc(InstantUtc instant) {
    std::scoped_lock garde(verrou_);
    utc_ = instant;
}

}  // namespace commun::temps
