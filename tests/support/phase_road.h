#pragma once

// A small synthetic road for the third game's chassis phase: 300 m along x from -50 and 30 m
// across z from -15, in 5 m squares cut into three segments, rising gently along x. The
// squares come in bands of four columns: material 3 on flagged ground (flags bit 0), then
// material 7 with flags bit 1 (read as surface 12), then material 0x13 (wrapping to 3). A grid
// cell per column lists that column's triangles. Pure code without GoogleTest.

#include "tests/support/engine_course_files.h"

namespace kelv::test {

inline constexpr float kPhaseRoadX0 = -50.0f, kPhaseRoadX1 = 250.0f;
inline constexpr float kPhaseRoadZ0 = -15.0f, kPhaseRoadZ1 = 15.0f;

Vxrw phase_road_vxrw();
CourseBytes phase_road();

} // namespace kelv::test
