#include "game/sim/ai/forelap_step.h"

#include "game/sim/ai/forelap_driver.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/pedal_curve.h"

namespace kelv::sim::ai::forelap {

namespace {

using torv::ee::F;
constexpr F kZero = 0u;
constexpr F kOne = 0x3F800000u;

} // namespace

void decide(torv::sim::exact::Car& car, const Step&) { begin(car); }

void braking(torv::sim::exact::Car&, const Step&) {}

void step(torv::sim::exact::Car& car, const Step& s) {
    car.handbrake = kZero;
    car.reverse_req = 0;
    car.shift_req = 0;
    if (car.p.d.kind == 3) {
        rules::hybrid_clutch_request(car);
        if (!torv::ee::is_zero(car.clutch_req) || car.driver_kind != 8) {
            decide(car, s);
            return;
        }
    } else if (car.race_hold != 0 || car.hold != 0) {
        hold(car, car.race_hold != 0 ? static_cast<int>(s.hold_phase) : car.hold);
        const rules::WheelLayout layout = s.part ? s.part->layout : rules::default_wheel_layout();
        rules::brake_pedal(car, layout, kZero);
        car.steer_cmd = kZero;
        return;
    } else if (car.driver_kind != 8) {
        if (car.clutch != 0)
            car.clutch_req = car.rpm < car.p.e.idle ? kZero : kOne;
        else
            car.clutch_req = car.rpm > (3 * car.p.d.up_rpm) / 4 ? kOne : kZero;
        decide(car, s);
        return;
    } else {
        car.clutch_req = kZero;
    }
    begin(car);
    // The steering law's least form leaves ai.steer as begin set it.
    car.ai.throttle = kZero;
    car.ai.brake = kZero;
}

} // namespace kelv::sim::ai::forelap
