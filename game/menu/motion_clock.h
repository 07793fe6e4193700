#pragma once

// How long a menu model's motion has played, in ticks of 1/60 s from a tick source that the
// owner supplies, turned into a motion time that stops at the end of a clip or wraps back to
// its loop start. Starts stopped with no ticks.

#include <cstdint>

namespace kelv::menu {

struct MotionClock {
    bool running = false;
    bool loop = false;
    std::uint64_t started = 0; // tick at which the current run began
    std::uint32_t elapsed = 0; // ticks of the earlier runs

    void play(std::uint64_t now);
    void stop(std::uint64_t now);
    // Seconds into the motion. Past `end` a looping clock wraps to `loop_start` (or stays at
    // `end` when the loop is shorter than 0.0001 s); a clock that does not loop gives the
    // first tick past the end and reports itself stopped, without stopping.
    float time(std::uint64_t now, float end, float loop_start, bool* running_out = nullptr) const;
};

} // namespace kelv::menu
