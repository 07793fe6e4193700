/*
 * Moves a car between drivers by changing driver_kind. Where a course line is needed the plan is
 * asked first, so a refusal leaves driver_kind as it was. end_of_run settles the kind and the
 * finished mark, then passes to end_of_run_drive, whose default path ends in drive_on.
 */
#include "engine/third_game_exact/autopilot.h"

#include "engine/third_game_exact/car_start.h"
#include "engine/third_game_exact/pit_lane.h"
#include "engine/third_game_exact/race_field.h"

namespace torv::sim::exact {

namespace {

// Kinds 1, 5, 6 and 7, assigned by the hand-overs below, do not count, so drive_on asks for no
// line when the car is already of kind 1.
bool computer_driver(const Car& car) { return car.driver_kind == 2 || car.driver_kind == 3 || car.driver_kind == 4; }

} // namespace

bool drive_on(Car& car, AiPlan& plan) {
    if (computer_driver(car) || (car.driver_kind == 0 && car.control == 0))
        if (!plan.request(car, 6)) return false;
    car.driver_kind = 1;
    return true;
}

bool pit_exit(Car& car, AiPlan& plan) {
    // This reset stays even when the plan refuses the line below.
    car.ai.state = 0;
    if (car.control != 0 && !computer_driver(car)) {
        car.driver_kind = 0;
        return true;
    }
    if (!plan.request(car, car.control != 0 ? 6 : 7)) return false;
    car.driver_kind = 0;
    return true;
}

void end_of_run(Car& car, int kind, const PitInputs& pit, AiPlan& plan) {
    if (kind == 4) kind = (car.x535 & 16u) != 0 ? 2 : 0;
    // Only the first call stops here for a computer driver; a later one finds the mark set and
    // goes on to end_of_run_drive.
    if (car.finished == 0) {
        car.finished = 1;
        if (computer_driver(car)) return;
    }
    end_of_run_drive(car, kind, pit, plan);
}

void end_of_run_drive(Car& car, int kind, const PitInputs& pit, AiPlan& plan) {
    if (car.control == 0 && pit.config != nullptr) event_overrides(car, *pit.config, pit.drive_mode, car.p.drive_class);
    switch (kind) {
    case 1:
        if (plan.request(car, 6)) car.driver_kind = 6;
        return;
    case 2: car.driver_kind = 7; return;
    case 3: slow_down(car.ai, car.emulation.follows(Rule::finish_run_on)); break;
    default: break;
    }
    drive_on(car, plan);
}

bool stop_lap(Car& car, AiPlan& plan) {
    if (!plan.request(car, 6)) return false;
    car.driver_kind = 5;
    return true;
}

} // namespace torv::sim::exact
