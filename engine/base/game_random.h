#pragma once

// The console game's random generators, reproduced exactly: its linear congruential
// generator, the random unit of the vector coprocessor VU0, and a small hardware-style random.
//
// Threads: the generators hold no lock; each instance is used by one thread at a time.
// hardware_random may be called from any thread once its source is installed.

#include <cstdint>

namespace torv {

// The game's generator: one 32-bit state word, stepped as state × 17 + 17. The static forms
// work on a bare state word; an instance passes for its state word.
struct GameRandom {
    std::uint32_t state = 0x87654321u;

    operator std::uint32_t&() { return state; }

    // Steps the state and returns it mixed with its 16-bit rotation.
    static std::uint32_t next(std::uint32_t& state);
    // Steps the state and returns a float in [0, 1) made from the mixed value's low 23 bits.
    static float rand01(std::uint32_t& state);
    // Draws a float from other, then steps state 1 to 12 extra times depending on the draw and
    // bias; returns the drawn float.
    static float stir(std::uint32_t& state, std::uint32_t bias, std::uint32_t& other);

    std::uint32_t next() { return next(state); }
    float rand01() { return rand01(state); }
};

// The process-wide generators, both starting at 0x87654321: the one the menus and races share,
// and the one of the race information.
GameRandom& shared_random();
GameRandom& race_info_random();

// The VU0 random register R: always a float pattern in [1, 2) over a 23-bit shift register.
struct Vu0Random {
    std::uint32_t r = 0x3F800000u;

    // R = the seed's 23 mantissa bits under the exponent of 1.0.
    void init(float seed);
    // Steps R (the console's RNEXT) and returns R read as a float, minus 1.0: in [0, 1).
    // A register of mantissa 0 stays 0.
    float next();
};

// The process-wide unit; it yields 0.0 until seeded.
Vu0Random& vu0_random();

using HardwareRandomSource = std::uint32_t (*)();
// A value from 0 to 47: the installed source's result when there is one, else the clock's
// nanoseconds modulo 48.
std::uint32_t hardware_random();
// Installs the source; null removes it.
void set_hardware_random_source(HardwareRandomSource source);

} // namespace torv
