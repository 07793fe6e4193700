#include "tests/support/forelap_steps.h"

#include "game/sim/rules/behaviour.h"

namespace kelv::test {

ForelapField::ForelapField(std::size_t n)
    : cars(n), parts(n), feels(n), speed(n) {
    for (auto& car : cars) car.emulation = sim::rules::behaviour();
    random.init(0.1f);
}

void forelap_prep_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i)
        sim::forelap::prep(f.cars[i], f.parts[i], f.feels[i], f.step, f.start_hold, f.wear);
}

void forelap_part_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i) sim::forelap::part_step(f.cars[i], f.parts[i], f.feels[i]);
}

void forelap_chassis_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i)
        sim::forelap::speeds(f.cars[i], f.feels[i], f.parts[i].layout, f.speed[i], f.step.condition);
}

void forelap_wear_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        sim::forelap::tire_wear(f.cars[i], f.parts[i], f.wear);
        sim::forelap::wear_flags(f.cars[i], f.parts[i], f.wear, f.pit);
        sim::forelap::flaps(f.cars[i], f.parts[i], f.step, f.random);
    }
}

void forelap_step(ForelapField& f) {
    forelap_prep_stage(f);
    forelap_part_stage(f);
    forelap_chassis_stage(f);
    forelap_wear_stage(f);
}

void forelap_place(ForelapField& f, std::size_t i) {
    sim::forelap::tyres_start(f.cars[i], f.parts[i], f.wear);
    sim::forelap::part_start(f.cars[i], f.parts[i], f.feels[i]);
}

} // namespace kelv::test
