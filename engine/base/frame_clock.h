#pragma once

// The engine's time source. In the fixed mode (for reproducible runs) time advances only when
// stepped and seeds are constant.
//
// Threads: any thread may read the clock; the fixed time steps atomically. set_fixed is
// called before any other thread reads the clock.

#include <cstdint>

namespace torv::frame_clock {

// Nanoseconds: the fixed time in the fixed mode (one second at start), else SDL's tick count.
std::uint64_t now_ns();
// The fixed time in the fixed mode, else SDL's performance counter.
std::uint64_t counter();
// Ticks of counter() a second: 1e9 in the fixed mode, else SDL's performance frequency.
std::uint64_t counter_frequency();
// 0x6A09E667 in the fixed mode, else 32 bits from the system's random device.
std::uint32_t random_seed();

bool fixed();
// Enters the fixed mode for the rest of the process.
void set_fixed();
// Advances the fixed time; does nothing outside the fixed mode.
void step(std::uint64_t ns);

} // namespace torv::frame_clock
