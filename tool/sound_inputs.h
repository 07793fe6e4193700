#pragma once

// What the sound rendering commands read from their user: rev files (drive-wav) and pedal
// scripts (session-wav), and the tick counts of typed seconds. Pure; may run concurrently.
//
// A rev file is text of lines "time revs [throttle [clutch [speed]]]" (seconds, rpm, 0 to 1,
// 0 or 1, m/s; a speed below 0 means "from the revs"); a line with fewer than two numbers, or
// with a number that is not finite, is skipped. A script is "name:seconds,name:seconds...";
// an item without ':' is skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::audio {

struct RevPoint {
    float time = 0;
    float rpm = 0;
    float throttle = 1;
    float clutch = 1;
    float speed = -1;
};

std::vector<RevPoint> parse_rev_file(std::string_view text);

// The revs, throttle, clutch (the earlier line's, whole) and speed at `seconds`: between the
// first line after the first one whose time is later and the line before it, or the last
// line alone when there is none. Needs at least one point.
RevPoint rev_at(const std::vector<RevPoint>& points, double seconds);

struct Phase {
    std::string name;
    double seconds = 0;
};

std::vector<Phase> parse_script(std::string_view script);

// Ticks of 1/60 s in typed seconds: clamped to 0 .. one hour first, then truncated (or
// rounded to nearest with `round`). NaN gives 0.
int ticks_for_seconds(double seconds, bool round);

} // namespace kelv::audio
