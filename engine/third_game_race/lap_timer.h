#pragma once

// Follows one car around a track from the positions and clock times it is fed: the race
// distance (negative behind the start line, one lap length more a lap, never wrapping), lap
// and sector times in milliseconds on its own clock (thirds of a millisecond, truncated), the
// crossings of the course's display checkpoints and a wrong-way meter. Every crossing is timed
// by interpolating between the samples on either side of it. Nothing throws; a track without
// a positive lap length is only located, and a sample that is not finite is ignored.
//
// Threads: one timer belongs to one thread; it keeps a reference to the track, which must
// outlive it.

#include "engine/third_game_race/sim_vec.h"
#include "engine/third_game_race/track.h"

#include <cstdint>
#include <vector>

namespace torv::track {

inline constexpr std::int32_t kMaxSectors = 4096;

class LapTimer {
public:
    struct Crossing {
        std::int32_t index = 0;  // display checkpoint; for a lap end the ones crossed that lap
        std::uint8_t kind = 0;   // 0 display checkpoint, 1 lap end
        std::int32_t lap = 0;    // counted from 0
        std::int64_t time_ms = 0;
        std::int64_t lap_time_ms = 0;
    };

    const Track& track;
    std::int32_t sectors = 1;
    std::vector<float> sector_ends;
    float last_distance = 0;
    bool located = false;
    bool timing = false;
    bool from_zero = false;
    bool run_before_line = true;
    bool stopped = false;
    std::int32_t laps = 0;
    double last_time = 0;
    std::int64_t lap_start_ms = 0;
    std::int64_t sector_start_ms = 0;
    std::int64_t last_lap_end_ms = -1;
    double last_lap = -1.0;
    double best_lap = -1.0;
    std::int32_t next_sector = 0;
    std::vector<double> sector_times;
    std::vector<double> last_lap_sectors;
    std::vector<float> display_points;
    std::int32_t next_display = 0;
    std::vector<Crossing> crossings;
    double race_dist = 0;
    float backwards = 0;
    bool wrong_way = false;

    // Sector counts are kept within 1 to 4,096.
    LapTimer(const Track& track, int sector_count);

    void reset(double t);
    // Sorted ascending, the last replaced by the lap length; at most 4,096 are kept and values
    // that are not finite are dropped; nothing left changes nothing.
    void set_sector_distances(std::vector<float> ends);
    // True exactly when this sample completed a lap.
    bool update(sim::Vec3 position, double t);
    void teleport(sim::Vec3 position);
    double current_lap_time(double t) const;
    float lap_progress() const;
    double race_distance() const { return race_dist; }

    // The clock in milliseconds: ticks of a third of a millisecond, rounded (NaN and negative
    // times count as 0, ticks capped at 2^53), divided by 3 and truncated.
    static std::int64_t clock_ms(double t);
    // The clock at which distance d was passed between the samples (d0, t0) and (d1, t1).
    static std::int64_t crossing_ms(double d0, double d1, double d, double t0, double t1);
};

} // namespace torv::track
