#pragma once

// The race's step pacer: turns frame time, or a step count on a shared clock, into whole
// fixed steps and keeps the part of a step not yet run.
//
// Bad input: NaN or negative frame times run no step; an endless frame runs `max` and keeps
// nothing.
//
// Threads: a plain value.

#include <cstdint>

namespace torv::race {

struct FixedStep {
    double period = 1.0 / 60.0; // seconds
    double remainder = 0.0;     // seconds not yet run, below one period

    // Steps for `seconds` more, at most `max`; time past `max` steps is dropped.
    int advance(double seconds, int max);
    // Steps that bring `done` up to the whole part of `target`, at most `max` (they are added
    // to `done`); the remainder is the fraction of the next step already due.
    int follow(double target_steps, std::int64_t& done, int max);
};

} // namespace torv::race
