/*
 * Lets the input code work out a car's controller feel from a running simulation session.
 * session_car_feel wraps the session in a SessionFeel, an adapter that input::car_feel queries for
 * cars, contacts and tyres. The adapter copies values out on request and never changes the
 * session. Lists that run beside sim_cars may be shorter than it, so they are checked before use
 * and missing entries leave defaults.
 */
#include "game/race/screen/session_feel.h"

#include "game/sim/rules/tire.h"
#include "game/sim/session.h"

#include <algorithm>
#include <vector>

namespace kelv {

namespace {

using input::ConsoleFloat;
using input::FeelCar;

// One wheel's layout byte: negative behind the centre of gravity, positive ahead of it, the
// lowest bit the wheel's axle.
std::int8_t layout_byte(const sim::rules::WheelLayout& layout, int wheel) {
    // The sign is worth 2 so that adding the axle bit cannot flip it: ahead gives 2 or 3, behind
    // gives -2 or -1. In two's complement -1 is odd and -2 even, so the lowest bit still names the
    // axle. A mark of 0 gives 0 or 1.
    const int mark = layout.wheel_end_mark(wheel);
    const int axle = layout.wheel_axle(wheel) & 1;
    const int sign = mark > 0 ? 2 : mark < 0 ? -2 : 0;
    return static_cast<std::int8_t>(sign + axle);
}

// Keeps a reference to the session, which must outlive the adapter.
class SessionFeel final : public input::FeelSession {
public:
    explicit SessionFeel(const sim::Session& session) : s_(session) {}

    std::size_t car_count() const override { return s_.sim_cars.size(); }

    // The result refers to the one shared car_, so the next call overwrites it; copy what is
    // needed before asking for another car. The index must be below car_count().
    const FeelCar& car(std::size_t i) const override {
        // Without this reset the layout bytes would pile up from call to call, and a car with no
        // extras would show the values of the car asked for before it.
        car_ = {};
        const torv::sim::exact::Car& car = s_.sim_cars[i];
        car_.state = {car.driver_kind, static_cast<std::uint8_t>(car.control)};
        car_.speed = car.speed;
        car_.throttle = car.throttle_pedal;
        car_.brake = car.brake_pedal;
        car_.pad_motor = car.rumble;
        car_.steer_force = car.steer_force;
        car_.mode = car.throttle_state;
        car_.drive = car.drive_sum;
        car_.shock_divisor = car.p.mass;
        for (std::size_t w = 0; w < car_.wheels.size(); ++w) {
            const torv::sim::exact::Wheel& in = car.w[w];
            input::FeelWheel& out = car_.wheels[w];
            out.contact = in.load;
            out.slip = in.slip_ratio;
            out.side_slip = car.t[w].slip_angle;
            out.w = {in.force_a, in.force_b, in.peak_force, in.wear_grip, car.t[w].slip_angle, in.slip_gain, in.slip_fade};
            out.surface = in.surface;
        }
        // The contact force is a host float and is converted to the console's format, as is the
        // contact strength in contacts().
        if (i < s_.states.size()) car_.collision = torv::ee::from_host(s_.states[i].contact_force);
        if (i < s_.extras.size()) {
            const sim::Extra& extra = s_.extras[i];
            car_.motor_level = extra.rumble[1];
            car_.motor_on = extra.rumble[0];
            car_.drive_kind = extra.drive.d.layout;
            car_.drive_kind2 = extra.drive.d.kind;
            car_.k1 = extra.tire.axle_grip;
            car_.k2 = extra.tire.xfc8;
            car_.understeer = extra.aid.indicator_a;
            car_.load_loss = extra.aid.indicator_b;
        }
        if (i < s_.wheel_layouts.size()) {
            const sim::rules::WheelLayout& layout = s_.wheel_layouts[i];
            // One byte per wheel the layout counts, in wheel order.
            for (int w = 0; w < layout.wheel_count(); ++w) car_.layout.push_back(layout_byte(layout, w));
        }
        return car_;
    }

    // The span looks into contacts_, so it is good only until the next call. Cars without a
    // contact are left out, so each entry carries its car's index.
    std::span<const input::FeelContact> contacts() const override {
        contacts_.clear();
        for (std::size_t i = 0; i < s_.car_extras.size(); ++i) {
            const sim::Session::Extra& e = s_.car_extras[i];
            if (e.contact_kind != 0) contacts_.push_back({i, e.contact_kind, torv::ee::from_host(e.contact_strength)});
        }
        return contacts_;
    }

    input::FeelTyre tyre(std::size_t car, std::size_t wheel, std::uint8_t surface) const override {
        // A car without extras or a layout gets a default tyre, as the record lookup needs both.
        if (car >= s_.extras.size() || car >= s_.wheel_layouts.size()) return {};
        const sim::rules::Tire& t =
            sim::rules::tire_record(s_.extras[car].tire, s_.wheel_layouts[car], static_cast<int>(wheel), surface);
        return {t.slip_drive, t.peak_slip, t.slip_brake};
    }

    bool rules() const override { return s_.rules_on; }
    bool console_rumble() const override { return false; }

private:
    const sim::Session& s_;
    // Mutable because the const queries fill it, so even const calls on one adapter must not run
    // on two threads at once.
    mutable FeelCar car_;
    mutable std::vector<input::FeelContact> contacts_;
};

} // namespace

// The adapter lives only for this call and the feel is returned by value.
input::CarFeel session_car_feel(const sim::Session& session, std::size_t car) {
    const SessionFeel feel(session);
    return input::car_feel(feel, car);
}

} // namespace kelv
