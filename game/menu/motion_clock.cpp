/*
 * Adds up ticks over several runs and turns the sum into seconds on request. Asking for the time
 * changes nothing, so the owner has to call stop itself once the motion has run out.
 */
#include "game/menu/motion_clock.h"

#include <cmath>

namespace kelv::menu {

void MotionClock::play(std::uint64_t now) {
    if (running) return;
    running = true;
    started = now;
}

void MotionClock::stop(std::uint64_t now) {
    if (running && now > started) elapsed = static_cast<std::uint32_t>(elapsed + (now - started));
    running = false;
}

float MotionClock::time(std::uint64_t now, float end, float loop_start, bool* running_out) const {
    const std::uint64_t run = running && now > started ? now - started : 0;
    const std::uint32_t ticks = static_cast<std::uint32_t>(elapsed + run);
    float t = static_cast<float>(ticks) / 60.0f;
    bool still = running;
    if (t > end) {
        if (loop) {
            // With loop_start 1 and end 3, a t of 6 gives 1 + fmod(5, 2) = 2.
            t = end - loop_start > 0.0001f ? loop_start + std::fmod(t - loop_start, end - loop_start) : end;
        } else {
            // With end 1.01 this is floor(61.6) / 60, so 61/60 s however late the call comes.
            t = std::floor(std::fma(end, 60.0f, 1.0f)) / 60.0f;
            still = false;
        }
    }
    if (running_out) *running_out = still;
    return t;
}

} // namespace kelv::menu
