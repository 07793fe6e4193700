/*
 * Parses rev and script text into lists kept in the order of the text, samples the rev points at a
 * chosen time, and turns seconds into ticks. rev_at scans from the front and stops at the first
 * later time, so it suits points whose times do not fall. A skipped line or item leaves no
 * message.
 */
#include "tool/sound_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelv::audio {

namespace {

constexpr double kMostSeconds = 3600;

} // namespace

std::vector<RevPoint> parse_rev_file(std::string_view text) {
    std::vector<RevPoint> points;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at)); // sscanf needs its terminator
        at = end + 1;
        RevPoint p;
        // Fields the line leaves out keep RevPoint's defaults: "2 3000 0.5" gives clutch 1 and
        // speed -1.
        float v[5] = {0, 0, p.throttle, p.clutch, p.speed};
        const int read = std::sscanf(line.c_str(), "%f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]);
        if (read < 2 || !std::all_of(v, v + 5, [](float x) { return std::isfinite(x); })) continue;
        points.push_back({v[0], v[1], v[2], v[3], v[4]});
    }
    return points;
}

RevPoint rev_at(const std::vector<RevPoint>& points, double seconds) {
    // Starting at 1 keeps points[g - 1] valid; for times 0, 2, 4 and seconds 3 it stops at g = 2,
    // and h is 0.5.
    std::size_t g = 1;
    while (g < points.size() && !(points[g].time > seconds)) ++g;
    const RevPoint& a = g < points.size() ? points[g - 1] : points.back();
    const RevPoint& b = g < points.size() ? points[g] : points.back();
    const double span = static_cast<double>(b.time) - a.time;
    const double h = span > 0 ? std::clamp((seconds - a.time) / span, 0.0, 1.0) : 0.0;
    RevPoint out;
    out.time = static_cast<float>(seconds);
    out.rpm = static_cast<float>(a.rpm + (static_cast<double>(b.rpm) - a.rpm) * h);
    out.throttle = static_cast<float>(a.throttle + (static_cast<double>(b.throttle) - a.throttle) * h);
    out.clutch = std::trunc(std::clamp(a.clutch, -1e9f, 1e9f));
    // A negative speed is a marker, so it is passed on as -1 and not blended with a real one.
    out.speed = a.speed >= 0 && b.speed >= 0 ? static_cast<float>(a.speed + (static_cast<double>(b.speed) - a.speed) * h) : -1;
    return out;
}

std::vector<Phase> parse_script(std::string_view script) {
    std::vector<Phase> phases;
    std::size_t at = 0;
    while (at <= script.size()) {
        std::size_t end = script.find(',', at);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view item = script.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        phases.push_back({std::string(item.substr(0, colon)), std::atof(std::string(item.substr(colon + 1)).c_str())});
    }
    return phases;
}

int ticks_for_seconds(double seconds, bool round) {
    // The negated test also catches NaN, whose cast to int is undefined.
    if (!(seconds > 0)) return 0;
    const double ticks = std::min(seconds, kMostSeconds) * 60.0;
    return static_cast<int>(round ? ticks + 0.5 : ticks);
}

} // namespace kelv::audio
