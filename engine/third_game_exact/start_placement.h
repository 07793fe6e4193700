#pragma once

// The race start's placement, private to the start: the point of an AI line at a course
// distance, a place on a line a number of metres from the start line, the road across line 6
// with its edges, the course walls near a point as plan segments, grid slots made behind the
// course's own (grid mode 2, the current rules, with walls; grid mode 1, the earlier rules,
// without), a car posed at rest at a place, and the computer-driver set of a drive class.
//
// Plan axes: a course point (X, height, Z) is the plan point (X, -Z). Everything is a console
// float in the console's order. The race's course and AI course may be null: then no line
// resolves. A null collision means no walls; null driver sets mean program table 5.
//
// Bounds: a lap length not above 0 resolves no line (line_position false), and bringing a
// distance into the lap stops after 64 turns; place_on_line takes its metres in 64 bits and
// clamps them to 32; a wall candidate whose point or next point lies outside the wall table
// is skipped. driver_set passes program table 5's range error on.
//
// Threads: free functions over the caller's values; ee::sin and ee::cos use their cache.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_start.h"

#include <array>
#include <cstdint>
#include <vector>

namespace torv::sim::exact {

// The point, height, segment and heading of AI line `line` at course distance `distance`;
// false (outputs untouched) when the line does not resolve.
bool line_position(const StartRace& race, int line, F distance, std::int32_t& segment, F& x, F& y, F& height,
                   F& heading);
// The place `metres` along the line (negative: before the start line), held 20 m inside the
// lap: 0 when the line does not resolve, -1 when placed with negative metres, else +1.
int place_on_line(const StartRace& race, std::int64_t metres, std::int32_t& segment, F& x, F& y, F& height, F& heading,
                  int line);

// The road across line 6 at one course distance.
struct Across {
    F x, y, height, heading;
    F edge_lo, edge_hi; // across offsets of the road's edges; 0 when none was found
    std::int32_t segment = -1;
    std::uint8_t material = 0;
    std::uint8_t miss = 0;
};
// False only when line 6 does not resolve.
bool road_across(const StartRace& race, F distance, std::uint8_t material, Across& across);
// The earlier rules' road width across a point on ground of `material`, without walls.
void v080_road_span(const StartRace& race, F x, F y, F height, F heading, std::int32_t segment, std::uint8_t material,
                    F& lo, F& hi);

// The course walls whose points fall near the square of half side `radius` around (x, y).
class Walls {
public:
    struct Segment {
        F x0, y0, x1, y1;
    };

    Walls(const StartRace& race, F x, F y, F radius, std::int32_t segment);
    // Whether a wall touches (a zero orientation counts) or crosses the segment.
    bool between(F x0, F y0, F x1, F y1) const;
    bool empty() const { return segments_.empty(); }
    const std::vector<Segment>& segments() const { return segments_; }

private:
    std::vector<Segment> segments_;
};

// Grid slot `slot` behind the course's own slots (current rules); false when line 6 does not
// resolve, the course has no slots, the slot is one of its own or lies more than the lap less
// 30 m before the start line. Outputs untouched on false.
bool made_grid_slot(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading);
// The same under the earlier rules; also false when line 6 has no points.
bool v080_made_grid_slot(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading);

// Sets the car at rest at the place: body and wheel grounds, suspension at rest, pitch from
// the road and the ride heights, the pit-lane bit of x535 and the course progress.
void pose(Car& car, const StartRace& race, std::int32_t segment, F x, F y, F height, F heading);

// The 32-byte computer-driver set of a drive class: the course's set for the class (class 0
// for a class outside 0 to 3), else program table 5 from byte 32 (level 1), 64 (level 2) or
// 0. All zeros without either.
std::array<std::uint8_t, 32> driver_set(const StartRace& race, int drive_class);

} // namespace torv::sim::exact
