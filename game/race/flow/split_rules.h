#pragma once

// The two-player split-screen race's rules (SplitRules, the boost, handicap and tyre settings,
// each half's layout numbers, the ArrivalBoard of who passed each timing point first) and the
// race screen's sector timing (SplitLists, sector_color).
//
// Threads: plain values, used by one thread.

#include "game/race/flow/start_data.h"
#include "game/sim/ai/grid.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

struct SplitRules {
    std::int32_t laps = 2;
    std::int32_t tire_damage = 0;
    std::int32_t handicap = 0;
    std::int32_t boost_level = 1;

    // Each key taken only when present and holding an integer.
    static SplitRules from_options(const menu::OptionMap& options);
};

// Writes the boost level into an event row of at least 107 bytes; shorter rows stay as they are.
void put_boost(std::span<std::uint8_t> row, std::int32_t level);
// The row's catch-up bytes into the pace: row bytes 100 and 104 to 106 (race row bytes 99 to 106
// are pace bytes 136 to 143) are balance bytes 1, 5, 6 and 7. A row under 107 bytes gives none.
void take_boost(std::span<const std::uint8_t> row, sim::ai::Pace& pace);
// Where a car starts for a handicap in metres; none for 0.
std::optional<CarStart> handicap_start(std::int32_t handicap, bool this_car);
std::int32_t split_tire(std::int32_t kind, std::int32_t value);
// Lens divisor, mirror x, mirror y, two carried numbers, mirror lens, width, height.
std::array<float, 8> split_view(bool side_by_side, int half);

struct ArrivalBoard {
    struct Arrival {
        std::uint64_t car = 0;
        std::int64_t time = 0; // ms
    };
    struct Point {
        std::int32_t laps = 0;
        std::vector<Arrival> arrivals; // time order
        std::uint64_t told = 0;        // leading arrivals already announced
    };
    struct LapsDown {
        std::uint64_t car = 0;
        std::int32_t laps = 0;
    };

    std::vector<Point> points;
    std::vector<LapsDown> laps_down;

    // Ignored for a point out of range.
    void arrive(std::uint64_t car, std::int32_t laps, std::int64_t point, std::int64_t time);
};

class SplitLists {
public:
    static constexpr std::int32_t kNoBest = 359999999;

    struct List {
        std::int32_t lap = -1;
        std::vector<std::pair<std::int32_t, std::int64_t>> passes; // (car, ms), time order
    };
    struct Car {
        std::int64_t last_time = 0;
        std::vector<std::int32_t> best;
        std::vector<std::int32_t> best_round;
    };

    void reset(int columns);
    // Ignored for a negative car or column, or a column out of range.
    void pass(std::int32_t car, std::int32_t lap, std::int32_t column, std::int64_t time);
    std::int64_t time(std::int32_t column, std::int32_t car) const;
    std::int64_t best(std::int32_t car, std::int32_t column) const;
    std::int32_t best_round(std::int32_t car, std::int32_t column) const;
    bool pace_up(std::int32_t car, std::int32_t other, std::int32_t column, std::int32_t lap) const;

    const std::vector<List>& lists() const { return lists_; }
    const std::vector<Car>& cars() const { return cars_; }

private:
    std::vector<List> lists_;
    std::vector<Car> cars_;
};

// 0.19999999 and 0.39999998: the patterns that give the first position (255, 50, 50) and the
// last (0, 0, 101).
inline constexpr std::uint32_t kSectorFifth = 0x3E4CCCCCu;
inline constexpr std::uint32_t kSectorTwoFifths = 0x3ECCCCCCu;

// A sector table cell's colour, red in the low byte, alpha 128 in the high one.
std::uint32_t sector_color(std::int32_t column, bool has_value, std::int32_t position, std::int32_t count);

} // namespace kelv::race
