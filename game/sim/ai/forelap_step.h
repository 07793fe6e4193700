#pragma once

// The Forelap drivers' step record, made from the field and the driver for each call and read
// by every law, and the per-car step of an active driver. `decide` is the least form of the
// decision: it starts the decision (`begin`) and sets nothing else.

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
// The segment plan's least form: the speeds stay.
void replan(torv::sim::exact::Car& car, const Step& step);
void decide(torv::sim::exact::Car& car, const Step& step);
// The speed suggestion of a shadowing driver: nothing in this form.
void braking(torv::sim::exact::Car& car, const Step& step);

} // namespace kelv::sim::ai::forelap
