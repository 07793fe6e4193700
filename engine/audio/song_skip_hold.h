#pragma once

// The hold timer of one song control: a press steps at once, a held control steps again every
// 0.3 s after it (never more than once a frame), and releasing or turning to the other
// direction ends the hold until the next press.
//
// Threads: plain data used by one thread at a time.

#include <cstdint>

namespace torv::race {

struct SongSkipHold {
    // Seconds between steps of a held control.
    static constexpr double kRepeat = 0.3;

    std::int32_t direction = 0; // +1 next, -1 previous, 0 none
    double held_for = 0;        // seconds the held step has waited since its last step

    // The step to take this frame (+1, -1 or 0). `pressed` is the direction pressed this
    // frame, `held` the direction held (each +1, -1 or 0); `dt` in seconds.
    int update(int pressed, int held, double dt);
};

} // namespace torv::race
