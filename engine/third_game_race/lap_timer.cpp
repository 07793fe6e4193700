/*
 * Measures a car's progress round the lap and times its crossings from successive position
 * samples. The first update after a reset only locates the car; later ones add the shortest signed
 * step to race_dist, which the wrong-way meter, checkpoints, sectors and lap ends are all judged
 * by. Timing begins once that distance is at or past 0. Each crossing time is interpolated between
 * the previous sample and the current one, and crossings holds just the latest update's results,
 * so read it before the next call.
 */
#include "engine/third_game_race/lap_timer.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torv::track {

namespace {

// Up to this size a double holds every whole number exactly, and the cap keeps the cast to a
// 64-bit integer in range.
constexpr double kMaxTicks = 9007199254740992.0;  // 2^53

// The negated comparison also catches NaN. For example 0.001666 s is 4.998 ticks, rounded to 5,
// which clock_ms then truncates to 1 ms.
std::int64_t ticks(double t) {
    if (!(t > 0)) return 0;
    return static_cast<std::int64_t>(std::min(std::round(t * 3000.0), kMaxTicks));
}

} // namespace

LapTimer::LapTimer(const Track& track_in, int sector_count)
    : track(track_in), sectors(std::clamp(sector_count, 1, kMaxSectors)), display_points(display_checkpoints(track_in.road)) {
    // Equal sectors by distance: three on a lap of 3000 end at 1000, 2000 and 3000.
    sector_ends.reserve(static_cast<std::size_t>(sectors));
    for (std::int32_t i = 1; i <= sectors; ++i)
        sector_ends.push_back(track.length * static_cast<float>(i) / static_cast<float>(sectors));
}

std::int64_t LapTimer::clock_ms(double t) { return ticks(t) / 3; }

// Interpolates in ticks and divides by 3 last, so truncation happens once. Passing 100 between 90
// at 1.0 s and 110 at 1.1 s gives 3000 + 150 ticks, or 1050 ms. Without forward movement the later
// sample's time is used, and a clock that ran backwards adds nothing to the earlier one.
std::int64_t LapTimer::crossing_ms(double d0, double d1, double d, double t0, double t1) {
    float f = 1.0f;
    if (d1 > d0) f = static_cast<float>(std::clamp((d - d0) / (d1 - d0), 0.0, 1.0));
    const std::int64_t k0 = ticks(t0), k1 = ticks(t1);
    const float span = static_cast<float>(std::max<std::int64_t>(k1 - k0, 0));
    const float product = f * span;
    return (k0 + saturate_cast<std::int64_t>(product)) / 3;
}

// Starts a new run but keeps the sector layout and the from_zero and run_before_line settings.
// Clearing located makes the next update search without a position hint.
void LapTimer::reset(double t) {
    located = false;
    timing = false;
    stopped = false;
    laps = 0;
    last_time = t;
    lap_start_ms = sector_start_ms = from_zero ? 0 : clock_ms(t);
    last_lap_end_ms = -1;
    last_lap = best_lap = -1.0;
    next_sector = next_display = 0;
    sector_times.clear();
    last_lap_sectors.clear();
    crossings.clear();
    race_dist = 0;
    last_distance = 0;
    backwards = 0;
    wrong_way = false;
}

void LapTimer::set_sector_distances(std::vector<float> ends) {
    // NaN has to go before the sort, whose ordering it would break.
    std::erase_if(ends, [](float v) { return !std::isfinite(v); });
    if (ends.empty()) return;
    std::sort(ends.begin(), ends.end());
    if (ends.size() > static_cast<std::size_t>(kMaxSectors)) ends.resize(static_cast<std::size_t>(kMaxSectors));
    // The final sector must end on the line: {500, 1200, 2900} on a lap of 3000 becomes {500,
    // 1200, 3000}.
    ends.back() = track.length;
    sectors = static_cast<std::int32_t>(ends.size());
    sector_ends = std::move(ends);
}

bool LapTimer::update(sim::Vec3 position, double t) {
    crossings.clear();
    const float length = track.length;
    if (!(length > 0)) return false;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) || !std::isfinite(t))
        return false;
    const double len = length;
    if (!located) {
        const TrackPlace p = track.locate(position, -1.0f, 150.0f);
        last_distance = p.distance;
        // A car first seen in the second half of the lap counts as behind the line: 3900 on a lap
        // of 4000 becomes -100, and timing waits until it crosses. One seen at 300 is timed at
        // once.
        race_dist = p.distance > length * 0.5f ? static_cast<double>(p.distance) - len : p.distance;
        located = true;
        if (race_dist >= 0) {
            timing = true;
            lap_start_ms = sector_start_ms = from_zero ? 0 : clock_ms(t);
        }
        last_time = t;
        return false;
    }
    const double t0 = last_time;
    last_time = t;
    const TrackPlace p = track.locate(position, last_distance, 150.0f);
    float step = p.distance - last_distance;
    // Takes the shorter way round, so moving from 3990 to 10 on a lap of 4000 is a step of 20, not
    // -3980.
    if (step > length * 0.5f) step -= length;
    if (step < -length * 0.5f) step += length;
    last_distance = p.distance;
    const double d0 = race_dist, d1 = d0 + step;
    race_dist = d1;

    // Reversing fills the meter up to 30 and driving forwards drains it to 0. The warning comes on
    // above 15 and goes off below 5; between the two it keeps its state, which stops flicker.
    const float m = backwards - step;
    backwards = step < 0 ? std::min(m, 30.0f) : std::max(m, 0.0f);
    if (backwards > 15.0f)
        wrong_way = true;
    else if (backwards < 5.0f)
        wrong_way = false;

    if (timing) {
        // Placed after the distance and wrong-way updates, so those still follow the car once
        // timing has stopped.
        if (stopped) return false;
        const double lap_base = len * laps;
        if (next_display < static_cast<std::int32_t>(display_points.size())) {
            const double v = lap_base + display_points[static_cast<std::size_t>(next_display)];
            // The interval excludes the earlier sample and includes the later one, so a point
            // landing exactly on a sample is not counted twice.
            if (d0 < v && v <= d1) {
                const std::int64_t ms = crossing_ms(d0, d1, v, t0, t);
                crossings.push_back({next_display, 0, laps, ms, ms - lap_start_ms});
                ++next_display;
            }
        }
        // One step may finish several sectors. The last sector is left out because the lap end
        // below closes it.
        while (next_sector + 1 < sectors && d1 - lap_base >= sector_ends[static_cast<std::size_t>(next_sector)]) {
            const std::int64_t ms =
                crossing_ms(d0, d1, lap_base + sector_ends[static_cast<std::size_t>(next_sector)], t0, t);
            sector_times.push_back(static_cast<double>(ms - sector_start_ms) / 1000.0);
            sector_start_ms = ms;
            ++next_sector;
        }
        const double c = len * (laps + 1);
        if (d1 >= c) {
            const std::int64_t ms = crossing_ms(d0, d1, c, t0, t);
            sector_times.push_back(static_cast<double>(ms - sector_start_ms) / 1000.0);
            last_lap_sectors = sector_times;
            sector_times.clear();
            const std::int64_t lap = ms - lap_start_ms;
            last_lap = static_cast<double>(lap) / 1000.0;
            if (best_lap < 0 || last_lap < best_lap) best_lap = last_lap;
            crossings.push_back({next_display, 1, laps, ms, lap});
            ++laps;
            // One instant ends this lap and starts the next, so no time is lost between them.
            sector_start_ms = last_lap_end_ms = lap_start_ms = ms;
            next_sector = 0;
            next_display = 0;
            return true;
        }
        return false;
    }
    if (d0 < 0 && 0 <= d1) {
        timing = true;
        lap_start_ms = sector_start_ms = from_zero ? 0 : crossing_ms(d0, d1, 0, t0, t);
        next_sector = 0;
        sector_times.clear();
        next_display = 0;
    }
    return false;
}

// Moves the car without timing anything, choosing the race distance nearest the old one that
// matches the new place. With a lap of 4000, going from 8100 to place 3900 first gives 11900, then
// 7900. The lap count stays as it was.
void LapTimer::teleport(sim::Vec3 position) {
    const TrackPlace p = track.locate(position, -1.0f, 150.0f);
    last_distance = p.distance;
    backwards = 0;
    wrong_way = false;
    const double len = track.length;
    if (!(len > 0)) return;
    const double r = race_dist;
    double e = std::floor(r / len) * len + p.distance;
    if (e - r > len * 0.5) e -= len;
    if (r - e > len * 0.5) e += len;
    race_dist = e;
}

double LapTimer::current_lap_time(double t) const {
    // With both flags set the clock runs from time 0, even before the line is reached.
    const bool running = (from_zero && run_before_line) ? t > 0 : timing;
    if (!running) return 0;
    return static_cast<double>(std::max<std::int64_t>(clock_ms(t) - lap_start_ms, 0)) / 1000.0;
}

float LapTimer::lap_progress() const {
    const double len = track.length;
    if (!(len > 0) || !timing) return 0;
    return static_cast<float>(std::clamp((race_dist - laps * len) / len, 0.0, 1.0));
}

} // namespace torv::track
