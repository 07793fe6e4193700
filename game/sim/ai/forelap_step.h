#pragma once

// The Forelap drivers' step record, made from the field and the driver for each call and read
// by every law, the per-car step of an active driver and its decisions. The zones and contact
// level in the driver record are read as they stand.

#include "engine/course/ai_course.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/forelap_tables.h"
#include "game/sim/forelap/forelap.h"

#include <array>
#include <cstdint>

namespace kelv::sim::ai::forelap {

struct Step {
    const torv::sim::exact::AiCourse* course = nullptr;
    const DriverTables* tables = nullptr;
    const kelv::sim::forelap::CarPart* part = nullptr;
    std::array<std::uint32_t, 10> settings{};
    std::uint32_t hold_phase = 0;
    std::uint32_t clock = 0;
    std::uint8_t front_blocked = 0, rear_blocked = 0;
    bool kind2_course = false;
    std::uint8_t start_window = 0;
};

void step(torv::sim::exact::Car& car, const Step& step);
// Puts the car's driver on a line; -1 chooses the nearest start line within 100 m, else 6.
void driver_start(torv::sim::exact::Car& car, const Step& step, const DriverTables& tables, int line);
// The line change toward a resolved line; false when the line resolves to none.
bool request_line(torv::sim::exact::Car& car, const Step& step, int line, bool at_once);
// The line (which must have points) at once.
void set_line(torv::sim::exact::Car& car, const Step& step, int line);
// The segment plan from the car's distance; an empty line keeps the plan as it is.
void replan(torv::sim::exact::Car& car, const Step& step);
// One segment on: the next kind and speed become the current ones.
void next_segment(torv::sim::exact::Car& car, const Step& step);
// One decision: steering, throttle and brake with the line and recovery state.
void decide(torv::sim::exact::Car& car, const Step& step);
// The reaction to the cars around: contact lift, passing, moving aside, back to line 6.
void traffic(torv::sim::exact::Car& car, const Step& step);

} // namespace kelv::sim::ai::forelap
