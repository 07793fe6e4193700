/*
 * Turns one car of a race session into rumble and force-feedback values and keeps them flowing to
 * the player's devices. car_feel reduces the console record to a CarFeel; tyre measures and
 * impacts are worked out just under the full rules. A simulation step stores that CarFeel, feeds
 * the rumble model and sets since to 0; a displayed frame then sends what the last step left,
 * until since passes 0.1. Impacts between two frames gather in hit, which a frame clears once it
 * has used them.
 */
#include "game/input/race_feedback.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kelv::input {

namespace {

// Console floats are finite on the host and their products stay finite in double, so the
// measures are worked in double and only the stored results are brought into range.
double host(ConsoleFloat f) { return static_cast<double>(torv::ee::to_host(f)); }

float unit(double x) {
    if (!(x > 0.0)) return 0.0f;
    return x < 1.0 ? static_cast<float>(x) : 1.0f;
}

// NaN is caught before the clamp, which would pass it through. Limiting to FLT_MAX first keeps the
// narrowing to float in range.
float finite(double x) {
    if (std::isnan(x)) return 0.0f;
    return static_cast<float>(std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

bool rough_surface(std::uint8_t code) { return code == 1 || code == 10 || code == 11 || code == 21; }

bool driven(std::uint8_t drive_kind, std::int8_t layout) {
    switch (drive_kind) {
    case 0:
    case 5:
    case 6:
    case 7: return layout < 0;
    case 1: return layout > 0;
    default: return true;
    }
}

// Measures how near a wheel is to spinning as a ratio r to its tyre limits, 1 being the limit. Up
// to 0.85 gives 0, then the result rises to 0.4 at the limit and to 1 at twice the limit: r =
// 0.925 gives 0.2, r = 1.5 gives 0.7. Both branches meet at 0.4, so the feel does not jump.
double spin_measure(const FeelWheel& wheel, const FeelTyre& tyre) {
    const double t1 = host(tyre.t1), t2 = host(tyre.t2);
    // Spin slip is negative, so its limit t1 must be negative too. The test also keeps t1 and t2
    // from dividing by zero below.
    if (t1 >= 0.0 || t2 <= 0.0) return 0.0;
    const double w1 = host(wheel.slip);
    const double w2 = host(wheel.w[0]), w3 = host(wheel.w[1]), w4 = host(wheel.w[2]), w5 = host(wheel.w[3]);
    const double w6 = host(wheel.w[4]), w7 = host(wheel.w[5]);
    const double u1 = std::max(-w1, 0.0) / -t1;
    const double load = w4 * w5;
    const double u2 = load > 0.0 ? std::hypot(w2, w3) / load : 0.0;
    const double u3 = std::fabs(w6) * w7 / t2;
    const double r = std::hypot(u1, std::max(u2, u3));
    if (r < 1.0) return unit((r - 0.85) / 0.15) * 0.4;
    return 0.4 + 0.6 * std::min(r - 1.0, 1.0);
}

// The braking counterpart of spin_measure, with the same ramp up to 0.4 at the limit c. Beyond it
// the excess is scaled by k2 and w[6], or doubled when k2 is not positive: c = 0.2, a = 0.3 and k2
// = 0 give e = 0.2 and a result of 0.52.
double lock_measure(const FeelWheel& wheel, const FeelTyre& tyre, const FeelCar& car, std::size_t axle) {
    const double a = host(wheel.slip);
    const double c = host(tyre.t3) * host(car.k1[axle]);
    if (c <= 0.0 || a <= 0.0) return 0.0;
    double m = unit((a / c - 0.85) / 0.15) * 0.4;
    if (a - c > 0.0) {
        const double k2 = host(car.k2[axle]);
        const double e = k2 > 0.0 ? (a - c) * k2 * host(wheel.w[6]) : (a - c) * 2.0;
        m = 0.4 + 0.6 * std::min(e, 1.0);
    }
    return m;
}

} // namespace

// An index outside the session gives a default CarFeel, which is not valid. Without the rules the
// reading ends after shock, so impact, brake_lock, wheel_spin, understeer and load_loss stay 0.
CarFeel car_feel(const FeelSession& session, std::size_t index) {
    CarFeel feel;
    if (index >= session.car_count()) return feel;
    const FeelCar& car = session.car(index);
    const bool rules = session.rules();

    feel.valid = car.state[0] == 0 && car.state[1] != 1 && car.state[1] != 2;
    feel.speed = finite(std::fabs(host(car.speed)));
    feel.throttle = unit(host(car.throttle));
    feel.brake = unit(host(car.brake));
    feel.torque = finite(std::clamp((128.0 - car.steer_force) / 127.0, -1.0, 1.0));
    if (rules || session.console_rumble()) {
        feel.motor_level = car.motor_level;
        feel.motor_on = car.motor_on;
    } else {
        feel.motor_level = car.pad_motor;
    }

    // The layout may hold fewer than four bytes and is indexed by wheel further down, so under the
    // rules a wheel without a layout byte keeps its defaults.
    const std::size_t wheels = rules ? std::min<std::size_t>(car.layout.size(), 4) : 4;
    for (std::size_t w = 0; w < wheels; ++w) {
        const FeelWheel& in = car.wheels[w];
        CarFeel::Wheel& out = feel.wheels[w];
        out.contact = host(in.contact) > 0.0;
        out.slip = finite(host(in.slip));
        out.side_slip = finite(host(in.side_slip));
        out.rough = rough_surface(in.surface);
    }
    feel.strip = car.strip;

    if (!rules) {
        feel.shock = finite(8.0 * host(car.collision));
        return feel;
    }

    double impact = 0.0;
    for (const FeelContact& c : session.contacts()) {
        if (c.car != index || c.kind == 2) continue;
        const double strength = std::fabs(host(c.impulse)) * (c.kind == 1 ? 15000.0 : 1.0);
        impact = std::max(impact, strength);
    }
    feel.impact = finite(impact);
    const double divisor = host(car.shock_divisor);
    feel.shock = divisor > 0.0 ? finite(impact / divisor) : 0.0f;

    const double throttle = feel.throttle;
    double spin = 0.0, lock = 0.0;
    for (std::size_t w = 0; w < wheels; ++w) {
        if (!feel.wheels[w].contact) continue;
        const std::int8_t layout = car.layout[w];
        const FeelTyre tyre = session.tyre(index, w, car.wheels[w].surface);
        if (throttle > 0.05 && driven(car.drive_kind, layout)) spin = std::max(spin, spin_measure(car.wheels[w], tyre));
        // The lowest layout bit is 0 or 1 for negative bytes too, so it is a valid axle index into
        // k1 and k2.
        if (feel.brake > 0.05f) lock = std::max(lock, lock_measure(car.wheels[w], tyre, car, layout & 1));
    }
    // The throttle test also guards the division. With throttle 0.8 and drive 0.4 the shortfall is
    // 0.5, and spin becomes at least 0.7.
    if (car.drive_kind2 == 2 && car.mode != 3 && throttle > 0.0) {
        spin = std::max(spin, 0.4 + 0.6 * unit(1.0 - host(car.drive) / throttle));
    }
    feel.brake_lock = unit(lock);
    feel.wheel_spin = unit(std::min(2.0 * throttle, 1.0) * spin);
    feel.understeer = unit(host(car.understeer));
    feel.load_loss = unit(host(car.load_loss));
    return feel;
}

FeedbackOptions FeedbackOptions::from(const PortConfig& port, std::uint8_t wheel_kind) {
    const Device wheel = wheel_kind == 1 ? Device::cougar : wheel_kind == 2 ? Device::jaguar : Device::cheetah;
    FeedbackOptions o;
    o.vibration = get_feedback(port[Device::pad], Device::pad, "ON") != 0;
    o.wheel_feedback = get_feedback(port[wheel], wheel, "ON") != 0;
    return o;
}

void RaceFeedback::step(const CarFeel& next, float dt) {
    feel = next;
    torv::race::RumbleState state;
    torv::race::RumbleTelemetry telemetry;
    torv::race::RumbleModel::Events events;
    for (std::size_t w = 0; w < state.wheels.size(); ++w) {
        state.wheels[w].contact = feel.wheels[w].contact;
        state.wheels[w].slip = feel.wheels[w].slip;
        telemetry.second_slip[w] = feel.wheels[w].side_slip;
        events.rough = events.rough || (feel.wheels[w].contact && feel.wheels[w].rough);
    }
    state.speed_kmh = finite(static_cast<double>(feel.speed) * 3.6);
    telemetry.valid = feel.valid;
    telemetry.motor_level = feel.motor_level;
    events.strip = feel.strip;
    events.impact = feel.shock;
    const torv::race::RumbleControls controls{feel.throttle, feel.brake};
    model.update(state, &telemetry, events, controls, dt);
    // Several steps may pass between two frames, so the strongest impact is held: 2500 gives 0.5,
    // 5000 and above give 1.
    hit = std::max(hit, unit(static_cast<double>(feel.impact) / 5000.0));
    since = 0.0;
}

torv::PadRumble RaceFeedback::rumble(bool console, bool dualsense) const {
    if (console) return torv::PadRumble{static_cast<std::uint8_t>((feel.motor_on & 1u) ? 255 : 0), feel.motor_level};
    return model.rumble(false, dualsense);
}

torv::ForceFeedbackState RaceFeedback::force(const FeedbackOptions& options) const {
    torv::ForceFeedbackState s;
    s.speed = finite(static_cast<double>(feel.speed) * 3.6);
    s.brake_input = feel.brake;
    if (feel.valid) {
        s.brake_slip = feel.brake_lock;
        s.torque = feel.torque;
        s.impact = hit;
        s.wheel_spin = feel.wheel_spin;
        s.understeer_level = feel.understeer;
        s.load_loss = feel.load_loss;
    }
    s.triggers_on = options.vibration;
    s.wheel_on = options.wheel_feedback;
    return s;
}

void RaceFeedback::frame(torv::InputManager& input, int player, const FeedbackOptions& options, double dt) {
    // With dt = 0.03 and no further step, four frames see 0, 0.03, 0.06 and 0.09 and still send;
    // the fifth sees 0.12 and falls silent. Before the first step since is 1e9, so nothing is
    // sent.
    if (since <= 0.1 && feel.valid) {
        since += std::isfinite(dt) ? dt : 0.0;
        sent = true;
        torv::PadRumble pair;
        if (options.vibration) {
            pair = rumble(torv::vx3_rumble(input.player(player).rumble_mode), input.dualsense(player));
        }
        input.set_rumble(player, pair);
        if (!options.vibration && !options.wheel_feedback) {
            input.player(player).feedback_age = 1e9;
            hit = 0.0f;
            return;
        }
        input.set_force_feedback(player, force(options));
        hit = 0.0f;
        return;
    }
    silence(input, player);
}

void RaceFeedback::stop(torv::InputManager& input, int player) { silence(input, player); }

// May run on every frame: once sent is false the devices are left alone until a frame sends again.
// Setting since to 1e9 keeps later frames silent until the next step.
void RaceFeedback::silence(torv::InputManager& input, int player) {
    since = 1e9;
    hit = 0.0f;
    model.reset();
    if (!sent) return;
    sent = false;
    input.set_rumble(player, torv::PadRumble{});
    input.player(player).feedback_age = 1e9;
}

} // namespace kelv::input
