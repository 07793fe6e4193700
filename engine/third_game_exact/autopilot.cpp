#include "engine/third_game_exact/autopilot.h"

namespace torv::sim::exact {

namespace {

bool computer_driver(const Car& car) { return car.driver_kind == 2 || car.driver_kind == 3 || car.driver_kind == 4; }

} // namespace

bool drive_on(Car& car, AiPlan& plan) {
    if (computer_driver(car) || (car.driver_kind == 0 && car.control == 0))
        if (!plan.request(car, 6)) return false;
    car.driver_kind = 1;
    return true;
}

bool pit_exit(Car& car, AiPlan& plan) {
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
    if (car.finished == 0) {
        car.finished = 1;
        if (computer_driver(car)) return;
    }
    end_of_run_drive(car, kind, pit, plan);
}

// The configuration's overrides for the player's car and the slowing of kind 3 come with
// the computer drivers.
void end_of_run_drive(Car& car, int kind, const PitInputs&, AiPlan& plan) {
    switch (kind) {
    case 1:
        if (plan.request(car, kStoppingLine)) car.driver_kind = 6;
        break;
    case 2: car.driver_kind = 7; break;
    default: drive_on(car, plan); break;
    }
}

bool stop_lap(Car& car, AiPlan& plan) {
    if (!plan.request(car, kStoppingLine)) return false;
    car.driver_kind = 5;
    return true;
}

} // namespace torv::sim::exact
