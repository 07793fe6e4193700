#pragma once

// A small course file for the third game's exact race: a 192-byte section table, the VXRW
// road (section 28: one segment of two triangles, 10 m across and 100 m along z, surface 3 on
// flagged ground, two gates, a lap of 100 and a split line at 12.5), one AI line (section 31)
// and an Env0 block (section 32) whose tyre effect entries hold their own colour words and
// threshold floats. race_course_file.py writes the same bytes from the layouts on its own.
// Pure code without GoogleTest, so benchmarks and the fuzz seeds can use it too.

#include "tests/support/engine_course_files.h"

#include <cstddef>
#include <cstdint>

namespace kelv::test {

struct RaceCourseFile {
    bool ai_lines = true;
    bool env0 = true;
    std::size_t env0_size = 2540;
    // The threshold float (bytes 12..15) of tyre effect entries 0 to 3; the others hold 0.
    float thresholds[4] = {0.005f, -0.5f, 0.01f, 0.5f};
    std::uint32_t material = 3; // every triangle's surface word
    float lap = 100.0f;         // the road's lap length

    Vxrw road() const;
    CourseBytes env0_bytes() const;
    CourseBytes bytes() const;
};

// The word the fixture writes at byte `at` (0..67) of tyre effect entry k, at the bytes a
// load keeps: distinct for every place.
std::uint32_t env0_kept_word(std::size_t k, std::size_t at);
inline constexpr std::size_t kEnv0ShadeBase = 2320;
inline constexpr std::uint32_t kEnv0ShadeWord = 0x5EADBA5Eu;

// A road of columns x rows squares of 1 m in `segments` strips along x from (-columns/2, 0),
// every cell of a 1 m grid listing its own two triangles: 2 x columns x rows triangles.
CourseBytes large_race_course_file(int columns, int rows, int segments);

// A straight road 10 m across (x 0..10) and `laps` x 100 m + 50 m along z, with a lap of 100:
// gates every 25 m whose distances run z mod 100, so a car driving along z crosses the finish
// line at every 100 m; a split line at 12.5, a sector line at 60 and a logger mark at 30.
CourseBytes lap_strip_course_file(int laps);
// The same road with `slots` grid slots (at most 8) facing along +z, in two columns at x 3
// and 7 from z 60 back, 7 m apart, and seven AI lines along the middle of the road.
CourseBytes grid_strip_course_file(int laps, int slots);
// The grid strip whose AI line 3 (the pit lane) runs at x 8 and whose AI line 4 holds
// `pit_points` pit points at x 9 from z 20 on, 10 m apart, point k heading k/16 of a turn
// past a half turn (stored word 256 k). Without pit points the pit lane is empty too unless
// `lane_without_points` is set.
CourseBytes pit_strip_course_file(int laps, int slots, int pit_points, bool lane_without_points = false);

} // namespace kelv::test
