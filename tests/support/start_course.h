#pragma once

// A straight course for the race start's placement: the road runs along course z from 0 to
// the lap length, surface 3 from x 0 to `width` with a 2 m strip of surface 5 beyond it, flat
// at height 0, gates every 25 m counting z, a row of cells a 50 m piece; `slots` grid slots from 60 m
// before the end of the lap (clear of the line's jump back to 0 at its end, which the placement's
// look 40 m ahead would meet), `slot_gap` apart, 2 m either side of the middle in turn. The AI
// course is built in code: line 6 along the middle (or at `line6_x`), line 3 at `line3_x`, line 4 (the stop
// line) `stop_points` points along x = width - 1 from z 100 on, 10 m apart; each line kind
// resolves to its own line. Walls (a real CourseCollision over a road block of wall points
// only) run along x = wall_lo and x = wall_hi when `walls`. Plan headings along the road are
// pi (the way of travel is course +z).

#include "engine/course/ai_course.h"
#include "engine/course/course_file.h"
#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_exact/race_start.h"

#include <memory>
#include <vector>

namespace kelv::test {

struct StartCourse {
    float length = 1000;
    float width = 12;
    int slots = 2;
    float slot_gap = 10;
    float line3_x = 10;
    float line6_x = -1; // negative: the middle of the road
    int stop_points = 10;
    bool walls = true;
    float wall_lo = -0.5f, wall_hi = 14.5f;
    std::vector<std::array<float, 4>> extra_walls; // x0, z0, x1, z1 (course axes)

    struct Built {
        torv::course::Road road;
        torv::course::Road wall_road;
        std::unique_ptr<torv::sim::exact::CourseQuery> query;
        std::unique_ptr<torv::sim::CourseCollision> collision;
        torv::sim::exact::AiCourse ai;
        torv::course::DriverSets sets;
        torv::sim::exact::ProgramData program;

        // A race over the course, its program and (when present) its walls.
        torv::sim::exact::StartRace race() const;
    };
    std::unique_ptr<Built> build(torv::sim::Program release = torv::sim::Program::ntsc_u) const;
};

} // namespace kelv::test
