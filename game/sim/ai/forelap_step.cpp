#include "game/sim/ai/forelap_step.h"

#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/pedal_curve.h"

namespace kelv::sim::ai::forelap {

namespace {

using torv::ee::F;
constexpr F kZero = 0u;
constexpr F kOne = 0x3F800000u;
constexpr F kHundred = 0x42C80000u;

} // namespace

void decide(torv::sim::exact::Car& car, const Step&) { begin(car); }

void replan(torv::sim::exact::Car&, const Step&) {}

void set_line(torv::sim::exact::Car& car, const Step& s, int line) {
    car.ai.prev_line = static_cast<std::uint8_t>(line);
    car.ai.blend = kZero;
    car.ai.line = static_cast<std::uint8_t>(line);
    replan(car, s);
}

bool request_line(torv::sim::exact::Car& car, const Step& s, int line, bool at_once) {
    if (!s.course) return false;
    const int r = resolve(*s.course, line);
    if (r == -1) return false;
    if (at_once) {
        car.ai.prev_line = static_cast<std::uint8_t>(r);
        car.ai.blend = kZero;
        car.ai.line = static_cast<std::uint8_t>(r);
    } else {
        car.ai.prev_line = car.ai.line;
        car.ai.line = static_cast<std::uint8_t>(r);
        car.ai.blend = kOne;
    }
    replan(car, s);
    return true;
}

void driver_start(torv::sim::exact::Car& car, const Step& s, const DriverTables& tables, int line) {
    car.ai.state = 0;
    car.ai.v_cur = car.p.top_speed;
    car.ai.v_next = car.p.top_speed;
    if (!s.course) return;
    const auto& course = *s.course;
    if (line == -1) {
        F best = kHundred;
        int choice = 6;
        for (std::uint32_t word : tables.start_lines) {
            const int c = static_cast<int>(word);
            if (word > 7 || resolve(course, c) != c) continue;
            F x = kZero, z = kZero, y = kZero;
            (void)evaluate(course, c, 0, car.f3e4, x, z, y);
            const F dx = x - car.pos.x;
            const F dz = z - car.pos.y;
            const F d = torv::ee::sqrt((dx * dx) + (dz * dz));
            if (d < best) {
                best = d;
                choice = c;
            }
        }
        line = choice;
    }
    const int r = resolve(course, resolve(course, line));
    if (r >= 0) {
        Step quiet = s;
        quiet.settings = {};
        set_line(car, quiet, r);
    }
    car.ai.pit_limit = 0;
    car.ai.arc_ticks = 0;
    car.ai.zone = {};
    car.ai.contact = kZero;
    car.ai.gear_hint = static_cast<std::int8_t>(-1);
    car.ai.gear_braking = 0;
    car.ai.cooldown = 0;
    car.ai.stop = 0;
}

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
