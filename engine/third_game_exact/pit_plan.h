#pragma once

// The course plan as the pit lane, the race flow step and the tick ask it: a line request
// with its force flag, a replan, and the stop points of the pit line (AI line 4). The
// defaults answer as a plan without a pit line: the driver plan's own request, no replan,
// no stop points.
//
// Threads: as the plan that implements it; the calls run on the race's thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/autopilot.h"

namespace torv::sim::exact {

struct PitPlan : AiPlan {
    PitPlan() = default;
    PitPlan(const PitPlan&) = default;
    PitPlan& operator=(const PitPlan&) = default;
    virtual ~PitPlan() = default;

    // True when the car is put on the line.
    virtual bool request_line(Car& car, int line, bool) { return request(car, line); }
    virtual void replan(Car&) {}
    virtual int stop_count() const { return 0; }
    // The course distance of stop point i; 0 outside 0 .. stop_count() - 1.
    virtual F stop_distance(int) const { return F{}; }
};

} // namespace torv::sim::exact
