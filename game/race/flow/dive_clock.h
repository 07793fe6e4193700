#pragma once

// What the music-cut director stands on apart from its shots: its random source, its ease
// curves, the clock that says when to cut and the playing song's markers.
//
// Main thread only (plain values).

#include <cstdint>
#include <optional>
#include <vector>

namespace kelv::race {

// A linear congruential source: every random value of the director comes from one of these.
struct Draws {
    std::uint32_t state = 0;

    // The next value in [0, 1) with 24 bits.
    float next();
    // A whole number in [0, n); 0 without a draw when n <= 0.
    int below(int n);
};

// The Hermite cubic from (0, 0) to (1, 1) with the start slope start_rise / start_run and the
// end slope end_rise / end_run (a run of 0 gives a slope of 0).
struct EaseCurve {
    float c3 = -2.0f;
    float c2 = 3.0f;
    float c1 = 0.0f;

    EaseCurve() = default;
    EaseCurve(float start_run, float start_rise, float end_run, float end_rise);
    // x is clamped to 0..1 (NaN counts as 0).
    float at(float x) const;
};

// The time left until the next cut.
struct DiveClock {
    float seconds = 0.0f;

    // One frame: to_next is the time to the next marker, passed whether one was passed.
    // True: cut now.
    bool step(std::optional<float> to_next, bool passed);
};

// The marker list of the playing song; the music position wraps at `length`.
struct MusicMarkers {
    std::vector<float> times; // ascending seconds from the song's start
    float length = 0.0f;

    // Seconds from now (and a frame's look-ahead) to the next marker, the song repeating.
    std::optional<float> next(float now) const;
    // Whether a marker lies between before and now (true when the music wrapped).
    bool passed(float before, float now) const;
};

} // namespace kelv::race
