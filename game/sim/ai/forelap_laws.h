#pragma once

// The Forelap drivers' control laws on the core car record: the tyre block of a wheel, the
// corner speed of a line point, the braking ceiling with the segment advance, the speed and
// steering laws, the look-ahead and the target and heading of a line. Console float
// arithmetic (torv::ee) in the console program's grouping; comparisons follow
// torv::ee::compare. Calls touch only the car passed.
//
// Bounds: a compound map index outside 0 to 31 reads compound 0, a compound above 5 reads
// block 5; a surface grip beyond the sixteen surfaces reads the tyre block's word at that
// place (0 for the block's gaps and outside it). An empty line gives the top speed (corner
// speed) and a ceiling of 1.0 (braking).

#include "engine/base/ee_float.h"
#include "engine/course/ai_course.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/forelap_step.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::ai::forelap {

using torv::ee::F;

const torv::sim::exact::TireRecord& tire(const torv::sim::exact::Params& p, const rules::WheelLayout& layout, int wheel,
                                         signed char surface);
// The block's grip for a surface: mu below 16, else the block's word at that place.
F tire_grip(const torv::sim::exact::TireRecord& block, int surface);

F corner_speed(const torv::sim::exact::Car& car, const Step& step, int point);
F braking(torv::sim::exact::Car& car, const Step& step);
F throttle_for(F speed, F target, F base, F gain);
F speed_control(torv::sim::exact::Car& car, F target_speed, F gain);
F lookahead(const torv::sim::exact::Driver& driver, F speed);
F target(const torv::sim::exact::Car& car, const torv::sim::exact::AiCourse& course, int line, int hint, F lookahead,
         F& dx, F& dz);
F line_heading(const torv::sim::exact::AiCourse& course, int line, int hint, F s, F& x, F& z, F& y);
void steer(torv::sim::exact::Car& car, F target);
void stop(torv::sim::exact::Car& car, F steer_target);

// The wheel layout of the step's part, or the default layout.
const rules::WheelLayout& step_layout(const Step& step);

} // namespace kelv::sim::ai::forelap
