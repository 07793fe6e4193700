/*
 * Times a car over the marks of a test course and words times and speeds for display. Each update
 * finds the lap the step ends in, places the marks from that lap's start and compares them with
 * the step's two distances, while next and done carry the progress between steps.
 */
#include "engine/third_game_overlays/machine_test.h"

#include "engine/base/saturate.h"
#include "engine/third_game_menus/lap_timing.h"
#include "engine/third_game_race/lap_timer.h"

#include <cmath>
#include <cstdio>

namespace torv::race {

namespace {
constexpr float kMilesPerKm = 0.62139f;
}

std::int32_t MachineTest::final_mark() const { return kind == 1 ? 0 : kind == 2 ? 1 : 2; }

std::vector<MachineTest::Crossing> MachineTest::update(double d0, double d1, double lap_length, double t0, double t1) {
    std::vector<Crossing> out;
    // Written as a negation so that a NaN lap length also ends here.
    if (!(lap_length > 0) || done) return out;
    const double l0 = std::floor(d0 / lap_length), l1 = std::floor(d1 / lap_length);
    if (!std::isfinite(l0) || !std::isfinite(l1)) return out;
    // Entering a later lap starts the marks again and reports nothing: a step from -5 to 3 goes
    // from lap -1 to lap 0.
    if (l1 > l0) {
        next = 0;
        return out;
    }
    if (l1 < l0 || l1 < 0) return out;
    const double base = l1 * lap_length;
    const std::int32_t f = final_mark();
    if (next < f) {
        const double mark = base + static_cast<double>(kMarks[static_cast<std::size_t>(next)]);
        // A mark exactly at the step's end belongs to this step and not to the following one, so
        // it is not reported twice.
        if (d0 < mark && mark <= d1) {
            out.push_back({next, false, track::LapTimer::crossing_ms(d0, d1, mark, t0, t1)});
            ++next;
        }
    }
    // Tested apart from next, so one step can report an earlier mark and the final one.
    const double mark = base + static_cast<double>(kMarks[static_cast<std::size_t>(f)]);
    if (d0 < mark && mark <= d1) {
        out.push_back({f, true, track::LapTimer::crossing_ms(d0, d1, mark, t0, t1)});
        done = true;
    }
    return out;
}

std::string record_speed_text(double kmh, bool mph) {
    const char* unit = mph ? "mph" : "km/h";
    if (!(kmh > 0)) return std::string("\x7f\x7f\x7f.\x7f") + unit;
    float v = static_cast<float>(kmh);
    if (mph) v *= kMilesPerKm;
    char text[64];
    // Truncates: 123.47 gives 123 and 1234 % 10 = 4, so "123.4km/h".
    std::snprintf(text, sizeof text, "%d.%1d%s", saturate_cast<int>(v), saturate_cast<int>(v * 10.0f) % 10, unit);
    return text;
}

EventDisplay::Message machine_test_message(const MachineTest::Crossing& c) {
    EventDisplay::Message m;
    m.text = c.final ? lap_time_text(c.ms) : split_text(c.mark + 1, c.ms);
    m.large = c.final;
    return m;
}

EventDisplay::Message machine_speed_message(double kmh, bool mph) {
    float v = static_cast<float>(kmh);
    if (mph) v *= kMilesPerKm;
    char text[64];
    // This one rounds: 123.47 gives "123.5km/h".
    std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(v), mph ? "mph" : "km/h");
    EventDisplay::Message m;
    m.text = text;
    return m;
}

} // namespace torv::race
