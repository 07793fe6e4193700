/*
 * Runs a car's per-step preparation in a fixed order. prep first advances a running pit stop, then
 * the message count, the step length and the masses, and ends with the aero and tyre work. The pit
 * stop leads so that tyres fitted in this step are in place when prep_tires runs. A stop's
 * progress lives in the caller's records, in hold, pit_flags, pit_answer and pit_wait_steps.
 */
#include "game/sim/rules/prep.h"

#include "engine/base/ee_constants.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/tire_prep.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kSixty;
using torv::ee::constants::kStep;
} // namespace

void save_previous(Car& car, const WheelLayout& layout) { torv::sim::exact::save_previous(car, wheel_count(layout)); }

void layout7_step(const Car& car, Extra& extra) {
    if (car.p.d.layout == 7) extra.drive.hybrid.charge_word &= ~std::uint32_t{0xFF00};
}

void step_length(Car& car) {
    car.inv_dt = torv::ee::div(kSixty, car.time_scale);
    // The constant leads: the console's product of 1.0 and the step is the step itself only
    // in this order, which is what a time scale of 1.0 must give.
    car.dt = mul(kStep, car.time_scale);
}

void message_timer(PhaseExtra& phase) {
    if (phase.message_steps != 0 && phase.message_steps != 255) --phase.message_steps;
}

void masses(const Car& car, Extra& extra) {
    rules::masses(car, extra.drive.fuel, extra.chassis.mass_with_fuel, extra.body.body_mass_with_fuel);
}

void fresh_tires(Car& car, Extra& extra, int wheel, const WearRules& rules) { new_tire(car, extra.wear, wheel, rules); }

void pit_step(Car& car, Extra& extra, const WheelLayout& layout, const WearRules& rules, const PitHooks* hooks) {
    const std::uint16_t h = car.hold;
    const std::uint16_t f = extra.phase.pit_flags;
    // While the waiting bit is set the hold stays at 721, even once the wait count is 0. Nothing
    // in this function clears the bit. The hook runs on the change from 1 to 0, not on later steps
    // at 0.
    if (h == 721 && (f & pit_bit::waiting)) {
        if (extra.pit_wait_steps > 0) {
            --extra.pit_wait_steps;
            if (extra.pit_wait_steps == 0 && hooks && hooks->wait_over) hooks->wait_over(car, extra);
        }
        return;
    }
    if (h == 90 && (f & pit_bit::stay)) return;
    // The checks above saw the old count; those below see the new one. A hold of 0 would wrap to
    // 65535 here, which is why prep tests for it before the call.
    car.hold = static_cast<std::uint16_t>(h - 1);
    if (f & (pit_bit::front_tires | pit_bit::rear_tires)) {
        const bool chosen = extra.pit_answer[0] < 254 || extra.pit_answer[1] < 254;
        if (chosen && car.hold == 644) extra.pit_answer = {255, 255};
        // The count has to go from 61 to 60 for tyres to be fitted; a hold that starts at 60 goes
        // straight to 59.
        if (car.hold == 60) {
            const int n = wheel_count(layout);
            for (int i = 0; i < n; ++i) {
                const std::int8_t s = wheel_end_mark(layout, i);
                // A wheel marked 0 belongs to both ends, so an order for either one renews it.
                const std::uint16_t mask = s < 0 ? pit_bit::rear_tires : s > 0 ? pit_bit::front_tires
                                                                              : pit_bit::front_tires | pit_bit::rear_tires;
                if (f & mask) fresh_tires(car, extra, i, rules);
            }
            extra.phase.pit_flags &= static_cast<std::uint16_t>(~(pit_bit::front_tires | pit_bit::rear_tires));
        }
    }
    if (car.hold == 59) extra.phase.pit_flags |= pit_bit::done;
}

void prep(Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables, const std::array<F, 3>* aid_strength,
          const PitHooks* hooks) {
    if (car.hold != 0) pit_step(car, extra, layout, tables.wear, hooks);
    message_timer(extra.phase);
    step_length(car);
    masses(car, extra);
    aero(car, extra.chassis, extra.body.x1077, extra.body.x1084, tables.aero);
    prep_tires(car, extra, layout, tables, aid_strength);
}

} // namespace kelv::sim::rules
