/*
 * Compares race times and turns the results into text. Cars passing a point are kept in order for
 * the newest lap seen there, and take_gaps later hands out the gaps not yet reported. Separately,
 * splits collect during a lap and become the reference set when that lap is the fastest so far.
 * The text helpers share one time format and one choice of sign.
 */
#include "engine/third_game_menus/lap_timing.h"

#include "engine/third_game_menus/hud.h"

#include <cstdlib>

namespace torv::race {
namespace {

std::string seconds_text(std::int64_t ms) { return Hud::format_time(static_cast<double>(ms) / 1000.0); }

std::string sign_of(bool negative) { return negative ? std::string(1, kHudDash) : std::string("+"); }

} // namespace

void PassingOrder::reset() { points = {}; }

int PassingOrder::pass(int car, int lap, int point, std::int64_t time) {
    if (point < 0 || point >= kPoints) return 0;
    Point& p = points[static_cast<std::size_t>(point)];
    // The first car on a newer lap restarts the point, which discards gaps of the old lap that
    // were not yet taken.
    if (lap > p.lap) {
        p.lap = lap;
        p.count = 1;
        p.taken = 0;
        p.times[0] = time;
        p.cars[0] = car;
        return 0;
    }
    if (lap < p.lap) return static_cast<int>(static_cast<std::int64_t>(p.lap) - lap);
    // A full point ignores further cars on that lap.
    if (p.count >= kCars) return 0;
    // Sorted by time, but not ahead of entries already reported, whose indexes must stay put. With
    // times 100 and 300 and one taken, 200 goes in at index 1. Equal times keep their order of
    // arrival.
    int at = p.count;
    while (at > p.taken && p.times[static_cast<std::size_t>(at - 1)] > time) --at;
    for (int j = p.count; j > at; --j) {
        p.times[static_cast<std::size_t>(j)] = p.times[static_cast<std::size_t>(j - 1)];
        p.cars[static_cast<std::size_t>(j)] = p.cars[static_cast<std::size_t>(j - 1)];
    }
    p.times[static_cast<std::size_t>(at)] = time;
    p.cars[static_cast<std::size_t>(at)] = car;
    ++p.count;
    return 0;
}

std::vector<PassingOrder::Gap> PassingOrder::take_gaps() {
    std::vector<Gap> out;
    for (Point& p : points) {
        for (int j = p.taken; j < p.count; ++j) {
            if (j == 0) continue;
            const auto i = static_cast<std::size_t>(j);
            out.push_back({p.cars[i], p.times[i] - p.times[0]});
            // Times 1000 and 1250 give the second car 250 and the leader -250.
            if (j == 1) out.push_back({p.cars[0], p.times[0] - p.times[1]});
        }
        p.taken = p.count;
    }
    return out;
}

void BestLapSplits::reset() {
    best_splits.fill(-1);
    splits.fill(-1);
    best_lap = -1;
}

void BestLapSplits::begin_run() { splits.fill(-1); }

void BestLapSplits::split(int index, std::int64_t time) {
    if (index >= 0 && index < kSplits) splits[static_cast<std::size_t>(index)] = time;
}

void BestLapSplits::lap_done(std::int64_t time) {
    if (best_lap == -1 || time < best_lap) {
        // The copy has to come before the splits are cleared below. An equal time keeps the older
        // set.
        best_splits = splits;
        best_lap = time;
    }
    splits.fill(-1);
}

std::optional<std::int64_t> BestLapSplits::split_gap(int index, std::int64_t time) const {
    if (index < 0 || index >= kSplits) return std::nullopt;
    const std::int64_t best = best_splits[static_cast<std::size_t>(index)];
    if (best == -1) return std::nullopt;
    return time - best;
}

std::optional<std::int64_t> BestLapSplits::lap_gap(std::int64_t time) const {
    if (best_lap == -1) return std::nullopt;
    return time - best_lap;
}

std::string lap_time_text(std::int64_t ms) { return seconds_text(ms); }

std::string split_text(int number, std::int64_t ms) {
    return "T" + std::to_string(number) + " " + seconds_text(ms);
}

int license_split_number(bool at_line, int lap, int split, int per_lap) {
    // Laps and splits count from 0 here: with 4 per lap, split 0 of lap 1 is number 5 and the line
    // ending that lap is 8.
    return at_line ? per_lap * (lap + 1) : per_lap * lap + split + 1;
}

std::string gap_text(std::int64_t ms) {
    // The magnitude of the lowest value does not fit; it is far past the cap anyway.
    const std::int64_t magnitude = ms == INT64_MIN ? INT64_MAX : std::llabs(ms);
    return sign_of(ms < 0) + seconds_text(magnitude);
}

std::string lap_diff_text(int laps, std::string_view pattern) {
    std::string out = sign_of(laps < 0);
    const auto at = pattern.find("%d");
    if (at == std::string_view::npos) return out.append(pattern);
    // Widened first, because the lowest int has no positive counterpart.
    const long long magnitude = laps < 0 ? -static_cast<long long>(laps) : laps;
    out.append(pattern.substr(0, at));
    out += std::to_string(magnitude);
    out.append(pattern.substr(at + 2));
    return out;
}

} // namespace torv::race
