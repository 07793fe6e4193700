/*
 * Supplies the random values and ease curves of the shots and turns marker times into cuts. Both
 * `MusicMarkers` queries look 1/30 s ahead and give `DiveClock::step` its two inputs. With the
 * next marker absent or over 8 s off, the clock counts down by itself.
 */
#include "game/race/flow/dive_clock.h"

#include <algorithm>

namespace kelv::race {
namespace {

constexpr float kFrame = 1.0f / 60.0f;     // 0.016666668
constexpr float kLookAhead = 1.0f / 30.0f; // 0.033333335
constexpr float kLongGap = 8.0f;

// Clamp to 0..1 with NaN taken as 0.
float unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

} // namespace

float Draws::next() {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves a value that a float holds exactly; all 32 could round up to
    // 1.0.
    return static_cast<float>(state >> 8) * 0x1p-24f;
}

int Draws::below(int n) {
    if (n <= 0) return 0;
    const float scaled = next() * static_cast<float>(n);
    return std::min(static_cast<int>(scaled), n - 1);
}

EaseCurve::EaseCurve(float start_run, float start_rise, float end_run, float end_rise) {
    const float s = start_run == 0.0f ? 0.0f : start_rise / start_run;
    const float e = end_run == 0.0f ? 0.0f : end_rise / end_run;
    c3 = s + e - 2.0f;
    c2 = 3.0f - 2.0f * s - e;
    c1 = s;
}

float EaseCurve::at(float x) const {
    const float u = unit(x);
    return u * ((c3 * u + c2) * u + c1);
}

bool DiveClock::step(std::optional<float> to_next, bool passed) {
    if (to_next && *to_next <= kLongGap) {
        seconds = *to_next;
        return passed;
    }
    seconds -= kFrame;
    if (seconds < 0.0f) {
        seconds = kLongGap;
        return true;
    }
    return to_next ? passed : false;
}

std::optional<float> MusicMarkers::next(float now) const {
    if (times.empty()) return std::nullopt;
    const float t = now + kLookAhead;
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    if (it != times.end()) return *it - t;
    // Past the last marker, the first one of the next round counts: with length 100, first marker
    // 2 and t = 99, the result is 3.
    return (times.front() + length) - t;
}

bool MusicMarkers::passed(float before, float now) const {
    if (now < before) return true;
    if (times.empty()) return false;
    const auto it = std::upper_bound(times.begin(), times.end(), before + kLookAhead);
    return it != times.end() && *it <= now + kLookAhead;
}

} // namespace kelv::race
