#pragma once

// Frame pacing for fixed-step simulations drawn at the display's rate: turns each frame's
// measured time into the time to advance, in whole display periods while the timing is
// steady and as the raw frame time when it is not. Debt between the two is paid back a tenth
// a frame, or at once beyond kPacerMaxDebt. No clock of its own: the caller measures.
//
// Bad input: a NaN, zero or negative frame time advances nothing and changes nothing; a
// frame longer than kPacerGap is handed out whole and forgets the period.
//
// Threads: a plain record; one caller at a time.

#include <cstdint>

namespace torv::race {

inline constexpr double kPacerGap = 0.25;
inline constexpr double kPacerMaxDebt = 0.25;
inline constexpr std::int32_t kPacerMaxSamples = 64;
inline constexpr std::int32_t kPacerRetake = 8; // consecutive outliers that set a new period

struct FramePacer {
    double period = 0;      // the estimated display interval in s; 0 while not measured
    double phase = 0;       // measured time not yet handed out in whole periods, within +-period
    double debt = 0;        // time measured minus time handed out
    double jitter = 0;      // running share of frames whose timing error passed a fifth of a period
    std::int32_t outliers = 0;   // consecutive frames outside 0.6..1.5 periods
    double outlier_sum = 0;      // the sum of their intervals
    std::int32_t samples = 0;    // samples in the running mean of period, at most kPacerMaxSamples
    std::int32_t short_frames = 0; // consecutive frames shorter than 0.6 periods
    bool locked = false;         // output quantised to whole periods

    // The time to advance for a frame of measured length `dt` seconds.
    double step(double dt);
};

} // namespace torv::race
