/*
 * Formats milliseconds as minutes, seconds and thousandths, with hours in front from one hour up;
 * the overload for seconds rounds to milliseconds first.
 */
#include "engine/race/menu_time_text.h"

#include <cmath>
#include <cstdio>

namespace torv::race {

namespace {

// Equals 99:59'59.999. Just this exact value means no time; larger ones are formatted.
constexpr unsigned int kNoTime = 359'999'999u;

std::string placeholder() { return "\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f"; }

} // namespace

std::string menu_time_text(unsigned int t) {
    if (t == kNoTime) return placeholder();
    char text[32];
    int n;
    if (t >= 3'600'000u)
        n = std::snprintf(text, sizeof text, "%u:%02u'%02u.%03u", t / 3'600'000u, (t / 60'000u) % 60u,
                          (t / 1'000u) % 60u, t % 1'000u);
    else
        n = std::snprintf(text, sizeof text, "%u'%02u.%03u", t / 60'000u, (t / 1'000u) % 60u, t % 1'000u);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string menu_time_text(double seconds) {
    // Also true for NaN.
    if (!(seconds >= 0)) return placeholder();
    const double ms = std::round(seconds * 1000);  // halves away from zero
    // Capped first, because converting a double beyond the integer's range is undefined.
    const unsigned int t = ms >= 4'294'967'295.0 ? 4'294'967'295u : static_cast<unsigned int>(ms);
    return menu_time_text(t);
}

} // namespace torv::race
