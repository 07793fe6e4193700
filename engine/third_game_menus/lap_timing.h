#pragma once

// Who passed each timing point in which order on the leading lap, the split times of the best
// lap, and the text forms of lap times, splits, gaps and lap differences. Times are whole
// milliseconds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::race {

class PassingOrder {
public:
    static constexpr int kPoints = 4;
    static constexpr int kCars = 32;

    struct Gap {
        std::int32_t car = 0;
        std::int64_t gap = 0; // behind the first car; negative for the first car's lead

        friend bool operator==(const Gap&, const Gap&) = default;
    };

    struct Point {
        std::int32_t lap = -1;   // leading lap seen here, -1 for none
        std::int32_t count = 0;  // cars recorded on that lap
        std::int32_t taken = 0;  // how many take_gaps has reported
        std::array<std::int64_t, kCars> times{};
        std::array<std::int32_t, kCars> cars{};
    };

    void reset();
    // How many laps the car is behind the point's leading lap (0 otherwise).
    int pass(int car, int lap, int point, std::int64_t time);
    // Each car's gap once; the leader's when the second car arrives.
    std::vector<Gap> take_gaps();

    std::array<Point, kPoints> points{};
};

struct BestLapSplits {
    static constexpr int kSplits = 4;

    void reset();
    void begin_run();
    void split(int index, std::int64_t time);
    void lap_done(std::int64_t time);
    std::optional<std::int64_t> split_gap(int index, std::int64_t time) const;
    std::optional<std::int64_t> lap_gap(std::int64_t time) const;

    std::array<std::int64_t, kSplits> best_splits{-1, -1, -1, -1};
    std::array<std::int64_t, kSplits> splits{-1, -1, -1, -1};
    std::int64_t best_lap = -1; // -1: none
};

std::string lap_time_text(std::int64_t ms);
// "T", the number, a space and the time.
std::string split_text(int number, std::int64_t ms);
// Splits of a multi-lap run numbered from 1; at the line the last split of the lap.
int license_split_number(bool at_line, int lap, int split, int per_lap);
// "+" (or the dash byte below 0) and the absolute time.
std::string gap_text(std::int64_t ms);
// The sign as in gap_text, then the pattern with its first "%d" replaced by |laps|.
std::string lap_diff_text(int laps, std::string_view pattern);

} // namespace torv::race
