/*
 * Turns a simulated car into the records that drawing, sound and vibration read. The car's world
 * has z up, the host's has y up, so a vector (x, y, z) becomes (x, z, -y) throughout. exact_setup
 * comes first, because exact_state needs its centre offset to place the body; exact_telemetry and
 * exact_facts read the car alone. Single converted fields are stored as they are, while sums and
 * products pass through present, since those can overflow. No state is kept between calls.
 */
#include "engine/third_game_race/exact_adapters.h"

#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/turbo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torv::race {

namespace {

using sim::exact::Car;
using torv::ee::F;

constexpr float kHostMax = std::numeric_limits<float>::max();

float h(F v) { return torv::ee::to_host(v); }

// Car fields are finite host floats; sums and products of them may not be.
float present(float v) {
    // NaN must be caught before the clamp: it compares false with both limits and would come out
    // unchanged. Infinity minus infinity is one way to get here.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kHostMax, kHostMax);
}

// Unlike present, this turns an infinity into 0, so an overflow gives no vibration instead of the
// strongest.
float level_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

sim::Vec3 present(float x, float y, float z) { return {present(x), present(y), present(z)}; }

// The body's columns in host axes: lateral, up and backward.
struct Axes {
    // The first digit is the host row (x, y, z), the second the body column.
    float m00, m01, m02, m10, m11, m12, m20, m21, m22;
};

// A level car facing the car world's +y has lat (1,0,0), up (0,0,1) and fwd (0,1,0), which gives
// the identity here: host forward is -z, so the third column holds the backward axis.
Axes axes_of(const Car& car) {
    Axes m;
    m.m00 = h(car.lat.x), m.m10 = h(car.lat.z), m.m20 = -h(car.lat.y);
    m.m01 = h(car.up.x), m.m11 = h(car.up.z), m.m21 = -h(car.up.y);
    m.m02 = -h(car.fwd.x), m.m12 = -h(car.fwd.z), m.m22 = h(car.fwd.y);
    return m;
}

// Matrix to unit quaternion, computed in double. It divides by the largest usable component,
// because dividing by one near zero would magnify the rounding errors of the axes.
sim::Quat rotation_of(const Axes& m) {
    const double m00 = m.m00, m01 = m.m01, m02 = m.m02;
    const double m10 = m.m10, m11 = m.m11, m12 = m.m12;
    const double m20 = m.m20, m21 = m.m21, m22 = m.m22;
    double w, x, y, z;
    const double t = (m00 + m11) + m22;
    if (t > 0) {
        // The identity has t = 3, so s = 4 and w = 1.
        const double s = 2.0 * std::sqrt(t + 1.0);
        w = s / 4.0, x = (m21 - m12) / s, y = (m02 - m20) / s, z = (m10 - m01) / s;
    } else {
        double r;
        int axis;
        // With no positive trace, the largest diagonal term picks the component to divide by. A
        // half turn about up has the diagonal -1, 1, -1, so axis 1 is taken with r = 4, s = 4 and
        // y = 1.
        if (m.m00 > m.m11 && m.m00 > m.m22) {
            r = ((m00 + 1.0) - m11) - m22, axis = 0;
        } else if (m.m11 > m.m22) {
            r = ((m11 + 1.0) - m00) - m22, axis = 1;
        } else {
            r = ((m22 + 1.0) - m00) - m11, axis = 2;
        }
        // Written as a negation so that a NaN from broken axes also ends in the default rotation.
        if (!(r > 0)) return {};
        const double s = 2.0 * std::sqrt(r);
        if (axis == 0) {
            x = s / 4.0, w = (m21 - m12) / s, y = (m10 + m01) / s, z = (m02 + m20) / s;
        } else if (axis == 1) {
            y = s / 4.0, w = (m02 - m20) / s, x = (m10 + m01) / s, z = (m12 + m21) / s;
        } else {
            z = s / 4.0, w = (m10 - m01) / s, x = (m02 + m20) / s, y = (m12 + m21) / s;
        }
    }
    // The axes may have drifted from unit length or right angles, so the result is normalised. A
    // zero or overflowing sum cannot be divided by and gives the default rotation.
    const double sum = std::fma(z, z, std::fma(y, y, std::fma(w, w, x * x)));
    if (!(sum > 0) || !std::isfinite(sum)) return {};
    const double n = std::sqrt(sum);
    return {static_cast<float>(w / n), static_cast<float>(x / n), static_cast<float>(y / n),
            static_cast<float>(z / n)};
}

bool front_driven(const Car& car) {
    const int layout = car.p.d.layout;
    if (layout == 0 || layout == 5 || layout == 6) return false;
    // Layout 7 counts as front driven only while the car's drive_layout rule is at 2 or lower.
    if (layout == 7 && static_cast<int>(car.emulation.follows(sim::Rule::drive_layout)) > 2) return false;
    return true;
}

// A level rising from 0 at 0.85 of the limit to 0.4 at the limit.
float approach_level(float ratio) {
    // Halfway, at a ratio of 0.925, u is 0.5 and the level 0.2. Ratios past 1 stay at 0.4; the
    // callers add the rest.
    const float u = (ratio - 0.85f) / 0.15f;
    return u < 0 ? 0.0f : std::min(u, 1.0f) * 0.4f;
}

// Vibration level of a driven wheel, from 0 to 1. It joins the lengthwise slip share with the
// sideways share, so a wheel can reach its limit through cornering and drive together.
float drive_level(const Car& car, int i) {
    const auto& w = car.w[static_cast<std::size_t>(i)];
    const auto& tire = sim::exact::tire_record(car.p, i, w.surface);
    const float q = h(tire.slip_drive), r = h(tire.peak_slip);
    // Drive slip is negative in these tables, so the limit must be below zero; a record without
    // usable limits gives no level.
    if (!(q < 0 && r > 0)) return 0.0f;
    // The force as a share of what the tyre can carry now. Without a positive capacity the share
    // is 0, which avoids the division.
    const float circle = h(w.circle) * h(w.peak_force);
    const float f = circle > 0 ? std::hypot(h(w.force_a), h(w.force_b)) / circle : 0.0f;
    const float slip = h(w.slip_ratio);
    // Braking slip, above zero, counts as none here. A slip of -0.1 against a limit of -0.2 gives
    // 0.5.
    const float a = (slip > 0 ? 0.0f : -slip) / -q;
    const float b = std::max(std::fabs(h(car.t[static_cast<std::size_t>(i)].slip_angle)) * h(w.slip_fade) / r, f);
    const float d = std::hypot(a, b);
    if (d < 1) return approach_level(d);
    // Carries on from 0.4 at the limit, so there is no jump: d = 1.5 gives 0.7, and d = 2 or more
    // gives 1.
    return std::fma(std::min(d - 1.0f, 1.0f), 0.6f, 0.4f);
}

// The braking counterpart of drive_level: here slip is positive and the limit is the tyre's brake
// slip scaled per axle.
float brake_level(const Car& car, int i) {
    const auto& w = car.w[static_cast<std::size_t>(i)];
    const auto axle = static_cast<std::size_t>(i / 2);
    const auto& tire = sim::exact::tire_record(car.p, i, w.surface);
    const float limit = h(tire.slip_brake) * h(car.p.brake_slip_scale[axle]);
    const float s = h(w.slip_ratio);
    if (!(limit > 0 && s > 0)) return 0.0f;
    const float v = approach_level(s / limit);
    if (!(s - limit > 0)) return v;
    const float gain = h(car.p.abs_gain[axle]);
    // Past the limit the excess is weighed by the car's ABS gain. With no gain, twice the excess
    // is used: 0.25 over the limit gives e = 0.5 and a level of 0.7.
    const float e = gain > 0 ? (s - limit) * gain * h(w.slip_gain) : 2.0f * (s - limit);
    return std::fma(std::min(e, 1.0f), 0.6f, 0.4f);
}

} // namespace

// Wheels 0 and 1 are the front axle, 2 and 3 the rear, so i / 2 is the axle; even wheels stand at
// negative x.
sim::VehicleSetup exact_setup(const Car& car) {
    const auto& p = car.p;
    sim::VehicleSetup s;
    for (int i = 0; i < 4; ++i) {
        const auto axle = static_cast<std::size_t>(i / 2);
        auto& wheel = s.wheels[static_cast<std::size_t>(i)];
        const float half_track = h(p.half_track[axle]);
        wheel.x = present(i % 2 == 0 ? -half_track : half_track);
        wheel.y = wheel.radius = h(p.tire_radius[axle]);
        // Host forward is -z, so the front axle gets the negative half: a wheelbase of 2.5 puts
        // the axles at -1.25 and 1.25.
        wheel.z = present(h(p.wheelbase) * (axle == 0 ? -0.5f : 0.5f));
        // Negated like the wheel travel in exact_state, so the static and the moving value share
        // one sign.
        wheel.travel = -h(p.susp[axle].x_static);
        wheel.ride_height = h(p.ride_height[axle]);
        wheel.width = h(p.width[axle]);
    }
    // The centre of gravity measured from the middle of the wheelbase. With dist_front 1.2 and
    // dist_rear 1.4, z is -0.1, which is 0.1 towards the front.
    s.centre = present(0.0f, h(p.cog_height), (h(p.dist_front) - h(p.dist_rear)) * 0.5f);
    s.body_front = h(p.body_front);
    s.body_rear = h(p.body_rear);
    s.wheelbase = h(p.wheelbase);
    s.length = present(s.body_front + s.body_rear);
    s.width = h(p.body_width);
    s.height = h(p.body_height);
    s.max_lock = h(p.max_lock);
    s.gears = std::max<std::int32_t>(p.d.gears, 1);
    s.idle_rpm = static_cast<float>(p.e.idle);
    s.rev_limit = static_cast<float>(p.e.rev_limit);
    // Rounds up to whole thousands with at least 800 to spare: a limit of 7500 gives 8300 and then
    // 9000.
    s.tach_max = std::ceil((s.rev_limit + 800.0f) / 1000.0f) * 1000.0f;
    s.shift_rpm = p.d.up_rpm != 0 ? static_cast<float>(p.d.up_rpm) : s.rev_limit - 200.0f;
    s.boost_max = h(p.e.boost_max);
    s.turbo = s.boost_max > 0;
    return s;
}

// `setup` must be the one exact_setup made for this car, since its centre ties the body position
// to the car's position.
void exact_state(const Car& car, const sim::VehicleSetup& setup, sim::VehicleState& state,
                 const sim::exact::MoodTables* mood_tables) {
    const Axes m = axes_of(car);
    state.rotation = rotation_of(m);

    const sim::Vec3 c = setup.centre;
    // The centre offset is turned into world axes and taken off the car's position, so the state
    // holds the body's origin. A level car whose position is 0.5 high, with a centre 0.5 high, is
    // placed at height 0.
    const float mc0 = (m.m00 * c.x + m.m01 * c.y) + m.m02 * c.z;
    const float mc1 = (m.m10 * c.x + m.m11 * c.y) + m.m12 * c.z;
    const float mc2 = (m.m21 * c.y + m.m20 * c.x) + m.m22 * c.z;
    state.position = present(h(car.pos.x) - mc0, h(car.pos.z) - mc1, -h(car.pos.y) - mc2);
    state.velocity = {h(car.vel.x), h(car.vel.z), -h(car.vel.y)};

    const float pitch_rate = h(car.pitch_rate), roll_rate = h(car.roll_rate);
    // Pitch turns about the lateral axis and roll about the forward axis, while yaw is added
    // straight to the host's vertical. A level car that only yaws has spin (0, yaw_rate, 0).
    state.spin = present(h(car.lat.x) * pitch_rate + 0.0f + h(car.fwd.x) * roll_rate,
                         h(car.yaw_rate) + h(car.lat.z) * pitch_rate + h(car.fwd.z) * roll_rate,
                         0.0f - h(car.lat.y) * pitch_rate - h(car.fwd.y) * roll_rate);

    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto axle = static_cast<std::size_t>(i / 2);
        const auto& w = car.w[k];
        const auto& g = car.g[k];
        auto& out = state.wheels[k];
        out.contact_x = h(g.x);
        out.ground = h(w.ground);
        out.contact_z = h(g.z);
        out.steer = -h(w.steer);
        out.spin_angle = h(w.spin);
        // The turn since the car's previous step, for readers that need a step rather than the
        // running angle.
        out.spin_step = present(h(w.spin) - h(car.prev.spin[k]));
        out.angular_speed = present(h(w.rim_speed) * h(car.p.inv_tire_radius[axle]));
        out.travel = -h(w.susp);
        out.slip_ratio = h(w.slip_ratio);
        out.slip_dir = h(w.slip_dir);
        out.load = h(w.load);
        out.contact = out.load > 0;
        // Packs two values into one: material 3 with flags 2 gives 515.
        out.surface = static_cast<std::int32_t>(g.material) + 256 * static_cast<std::int32_t>(g.flags);
        out.flap = h(w.flap);
        out.camber = h(w.camber);
        out.brake_heat = h(w.brake_heat);
    }

    // Radians a second to turns a minute, 60 / (2 pi): 100 becomes about 955.
    state.rpm = present(h(car.omega) * 9.549296f);
    // Gear 0 of the car is shown as -1; the other gears keep their numbers.
    state.gear = car.gear == 0 ? -1 : static_cast<std::int32_t>(car.gear);
    state.throttle = h(car.throttle);
    state.speed_kmh = present(h(car.speedo) * 3.6f);
    state.rev_limiter = car.rev_limiter != 0;
    state.steer = -h(car.steer_cmd);
    // Without tables the look is reset, so one left in `state` from earlier does not linger.
    state.look = mood_tables ? sim::exact::special_look(car, *mood_tables) : sim::exact::SpecialLook{};
}

void exact_telemetry(const Car& car, bool live, float wall_impulse, sim::VehicleTelemetry& t) {
    t = sim::VehicleTelemetry{};
    t.clutch_torque = h(car.clutch_torque);
    t.clutch_closed = car.clutch != 0 ? 1.0f : 0.0f;
    t.clutch_one = car.clutch == 1;
    t.clutch_state = car.clutch;
    t.pitch = h(car.pitch);
    t.roll = h(car.roll);
    t.pitch_rate = h(car.pitch_rate);
    t.roll_rate = h(car.roll_rate);
    // The mean of the front wheels, with the sign turned as for the wheel steer in exact_state.
    t.front_steer = present((h(car.w[0].steer) + h(car.w[1].steer)) * -0.5f);
    t.steer_rate = -h(car.steer_rate);
    t.lat_g = h(car.lat_g);
    t.yaw_accel = h(car.yaw_accel);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& w = car.w[i];
        t.slip_angle[i] = h(car.t[i].slip_angle);
        t.drive_force[i] = present(h(w.fx_drive) + h(w.fx_brake));
        t.force_a[i] = h(w.force_a);
        t.peak_force[i] = h(w.peak_force);
        t.slip_gain[i] = h(w.slip_gain);
        t.brake[i] = h(w.brake);
        t.brake_torque[i] = h(car.t[i].brake_torque);
        t.wear[i] = h(w.wear);
        t.wear_grip[i] = h(w.wear_grip);
        t.wear_level[i] = w.wear_level;
        t.slip_intensity[i] = h(w.slip_intensity);
        t.smoke_emit[i] = h(w.smoke_emit);
        t.skid_pitch[i] = h(w.skid_pitch);
        t.brake_heat[i] = h(w.brake_heat);
    }
    t.drag = h(car.drag);
    t.downforce = present(h(car.downforce[0]) + h(car.downforce[1]));

    const float throttle_pedal = h(car.throttle_pedal), brake_pedal = h(car.brake_pedal);
    const bool front = front_driven(car), rear = car.p.d.layout != 1;
    float drive = 0, brake = 0;
    for (int i = 0; i < 4; ++i) {
        // A wheel off the ground gives no vibration, whatever its slip figures say.
        if (!(h(car.w[static_cast<std::size_t>(i)].load) > 0)) continue;
        // The strongest wheel sets the level. Non-finite values are dropped before the maximum,
        // where an infinity would win over the real ones.
        if (throttle_pedal > 0.05f && (i < 2 ? front : rear)) drive = std::max(drive, level_or_zero(drive_level(car, i)));
        if (brake_pedal > 0.05f) brake = std::max(brake, level_or_zero(brake_level(car, i)));
    }
    // When traction control cuts the throttle, the cut itself is felt. Pedal 0.8 with throttle 0.4
    // is a cut of 0.5 and a level of 0.7. The test for a pressed pedal also guards the division.
    if (car.tcs_status == 2 && car.clutch != 3 && throttle_pedal > 0) {
        const float cut = std::clamp(1.0f - h(car.throttle) / throttle_pedal, 0.0f, 1.0f);
        drive = std::max(drive, level_or_zero(std::fma(cut, 0.6f, 0.4f)));
    }
    // Fades in over the first half of the pedal: at 0.25 the shake is halved, from 0.5 on it is
    // full. The brake shake is not scaled this way.
    t.drive_shake = level_or_zero(drive * std::min(2.0f * throttle_pedal, 1.0f));
    t.brake_shake = brake;

    t.tcs_active = car.tcs_status == 2;
    t.understeer = h(car.understeer);
    t.oversteer = h(car.oversteer);
    t.throttle = h(car.throttle);
    // Without boost the reset default stays.
    if (h(car.p.e.boost_max) > 0) {
        t.boost = present(h(sim::exact::boost(car.p.e, car.turbo_lag[0], car.turbo_lag[1])) - 1.0f);
    }
    t.slip_filter = h(car.slip_filter);
    t.turbo_load = h(car.turbo_load);
    t.turbo_lag = {car.turbo_lag[0], car.turbo_lag[1]};
    t.x535_bit2 = (car.x535 & 4) != 0;
    t.x535_bit4 = (car.x535 & 16) != 0;
    t.diff_lock = {car.diff_lock[0] != 0, car.diff_lock[1] != 0};
    t.wall_impulse = present(wall_impulse);
    t.tcs_status = car.tcs_status;
    t.ascc_status = car.ascc_status;
    t.rumble = car.rumble;
    t.steer_force = car.steer_force;
    t.steer_pct = car.steer_pct;
    t.throttle_pedal = throttle_pedal;
    t.brake_pedal = brake_pedal;
    t.human = car.driver_kind == 0 && car.control != 1 && car.control != 2;
    t.live = live;
    t.dirt = h(car.dirt);
}

sim::VehicleFacts exact_facts(const Car& car) {
    const auto& p = car.p;
    sim::VehicleFacts f;
    f.mass = h(p.mass);
    f.front_weight = present(1.0f - h(p.rear_weight));
    // Moves both body ends by the same amount, so the overhangs still add up to the length. With
    // dist_front 1.2 and dist_rear 1.4, half is 0.1: ends of 2.0 and 2.2 both become 2.1.
    const float half = (h(p.dist_rear) - h(p.dist_front)) * 0.5f;
    f.front_overhang = present(half + h(p.body_front));
    f.rear_overhang = present(h(p.body_rear) - half);
    f.width = h(p.body_width);
    f.length = present(h(p.body_front) + h(p.body_rear));
    f.turbo = h(p.e.boost_max) > 0;
    const int gears = std::min<int>(p.d.gears, 7);
    f.gear_ratios.reserve(static_cast<std::size_t>(gears));
    // Index 0 of the ratio table holds the final ratio, so the gears start at 1; the list stops at
    // 7 however many gears the car claims.
    for (int g = 1; g <= gears; ++g) f.gear_ratios.push_back(h(p.d.ratio[static_cast<std::size_t>(g)]));
    f.final_ratio = std::fabs(h(p.d.ratio[0]));
    static constexpr std::array<std::uint8_t, 8> kDriveKinds{0, 1, 1, 2, 0, 0, 0, 2};
    // The layout may come from a snapshot, so one beyond the table gives 0 instead of a read past
    // its end.
    f.drive_kind = p.d.layout < kDriveKinds.size() ? kDriveKinds[p.d.layout] : 0;
    return f;
}

sim::EngineCondition exact_condition(const Car& car) {
    return {car.odometer.bits, h(car.engine_wear), h(car.oil)};
}

// The way back from exact_condition: the odometer goes through as raw bits, so it returns
// unchanged, while the other figures are turned into console floats again.
std::array<std::uint32_t, 8> exact_condition_words(const sim::EngineCondition& condition, float fourth) {
    using torv::ee::from_host;
    return {condition.odometer, from_host(condition.engine).bits, from_host(condition.oil).bits,
            from_host(fourth).bits, 0, 0, 0, 0};
}

} // namespace torv::race
