/*
 * Builds the complete starting state of a car and later runs its holds. car_setup writes identity
 * first, then poses the car on the road, resets it to standstill, adds tyres and fuel, and finally
 * overlays a rolling hold or a moving start. That order matters, because standing_start clears the
 * speeds, gear, throttle and shift lockout that the later steps set, and moving_start needs the
 * body axes that pose has computed. During the race start_hold and release handle the waiting,
 * while attitude_hold uses hold_lift_body and hold_lift to raise a car whose hold counter is
 * running.
 */
#include "game/sim/rules/start.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/chassis.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/speed_part.h"

#include <algorithm>

namespace kelv::sim::rules {

using namespace torv::ee;

namespace {

using torv::ee::constants::kOne;
using torv::ee::constants::kSixty;

int wheels_of(const WheelLayout& layout) { return layout.wheel_count(); }

} // namespace

StartTables start_tables(const Program& program) {
    StartTables t;
    // The reads below use fixed program addresses that are meant for the full edition, so other
    // programs leave before them with the default tables.
    if (!program.full_game) return t;
    t.fuel_byte = program.b(kFuelByteAt);
    t.steer_mode = program.u32(kSteerModeAt);
    t.motor_store = motor_tables(program).capacity;
    return t;
}

std::int32_t rolling_start_distance(std::int32_t base, std::int32_t spacing, std::int32_t count, std::int32_t place) {
    // The unsigned arithmetic gives wrapping a defined result. With base 100, spacing 8 and count
    // 6, place 0 starts at 100 + 8 × 5 = 140 and place 5 at 100.
    const std::uint32_t rows = static_cast<std::uint32_t>(count) - static_cast<std::uint32_t>(place) - 1u;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(spacing) * rows);
}

// Expects the car's parameters and near.x1078 to be filled already, since the start point, the
// locks and the speed part at the end are derived from them. The numbered steps overwrite one
// another's fields in places, so moving one can undo another.
void car_setup(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables, const WearRules& wear,
               const SetupArgs& args, const SetupHooks& hooks) {
    PhaseExtra& phase = extra.phase;
    StartExtra& st = extra.start;
    // 1. Identity.
    car.index = static_cast<std::uint8_t>(args.car);
    car.ghost = args.ghost;
    // The result is 1, 2 or 3 and selects the lock and wheel handling in steer_command: byte 1
    // gives 2, byte 2 gives 3, any other byte gives 1.
    extra.input.steer_kind = args.setup_byte == 1 ? 2 : args.setup_byte == 2 ? 3 : 1;
    car.control = static_cast<std::int8_t>(args.driver);
    car.driver_kind = 0;
    // The control byte is signed here, so a driver value of 128 or more turns negative and also
    // takes the given pedal style. Control 3, or 5 and up, keeps the style the car already had.
    if (car.control < 2 || car.control == 4)
        car.pedal_style = args.pedal_style;
    else if (car.control == 2)
        car.pedal_style = 0;
    car.x535 = 0;
    extra.setup_bytes[3] = 0;
    extra.aid.aid_mode = 0; // the creep flag
    extra.input.bvex_hold = 0;
    extra.pit_answer = {255, 255};
    st.input_word = F{};
    phase.pit_flags = 0;
    phase.wheels_out = {0, 0};
    extra.pit_wait_steps = 0;
    // 2. The start point; kinds 0 and 8 put the car's front on it.
    F x = args.x, y = args.y;
    // The car's origin is moved back from the start point by body_front along the heading. At
    // heading 0 the sine is 0 and the cosine 1, so a point at y = 100 with a body_front of 2 puts
    // the car at y = 98.
    if (args.start_kind == 0 || args.start_kind == 8) {
        const F s = sin(args.heading);
        x = add(x, mul(car.p.body_front, s));
        const F c = cos(args.heading);
        y = sub(y, mul(car.p.body_front, c));
    }
    // 3.
    st.start_mode = args.mode == 0 ? 0 : args.start_kind == 2 ? 1 : args.mode;
    // 4 to 6.
    pose(car, extra, layout, tables, hooks, args.segment, x, y, args.z, args.heading);
    clear_view_lags(car);
    // Runs after the identity step because the shift lockout depends on control, driver_kind and
    // pedal_style, and before the moving start, whose values it would otherwise erase.
    standing_start(car, extra, layout);
    // 7.
    for (int w = 0; w < wheels_of(layout); ++w) fresh_tires(car, extra, w, wear);
    // 8.
    extra.setup_bytes[2] = 0;
    phase.judged_out = 0;
    extra.aid.penalty_steps = 0;
    st.penalty_byte = 0;
    phase.penalty_flag = 0;
    phase.hit_count = 0;
    phase.hit_flags = 0;
    phase.hit_steps = 0;
    // 9.
    start_fuel(car, extra, args.fuel_flag, tables);
    // 10.
    FuelState& fuel = extra.drive.fuel;
    // The bottle is filled only when the system has a strength above zero; otherwise a capacity
    // left in the record counts for nothing.
    fuel.nitrous_left = fuel.nitrous_strength > F{} ? fuel.nitrous_capacity : F{};
    fuel.nitrous_timer = 0;
    extra.setup_word = F{};
    st.block_last = 0;
    // 11, 12.
    if (extra.aid.car_category == 3) phase.mood = {};
    if (car.p.d.layout == 7) {
        extra.drive.hybrid.motor_store = mul(kOne, tables.motor_store);
        // Clears the low 16 bits and keeps the high half: 0x00051234 becomes 0x00050000.
        extra.drive.hybrid.charge_word &= 0xFFFF0000u;
    }
    if (extra.aid.car_category == 1) phase.mood[mood_at::stopped_steps] = 0;
    // 13, 14.
    step_length(car);
    extra.setup_bytes[0] = 0;
    extra.setup_bytes[1] = 0;
    extra.setup_word_b = F{};
    car.best_lap = kNoLap;
    car.race_hold = 0;
    car.hold = 0;
    phase.judge_off = 0;
    extra.setup_bytes[4] = 0;
    phase.phase_byte = 0;
    phase.message_steps = 0;
    st.start_mode2 = args.mode2;
    // The rank is the car index plus one, so car 0 starts first. It is cut to eight bits, so index
    // 255 gives 0.
    car.rank = static_cast<std::int8_t>(static_cast<std::uint8_t>(args.car + 1));
    // 15 to 18.
    if (args.start_kind == 6 || args.start_kind == 7) car.hold = kKindHold;
    extra.release_steps = 0;
    bool moves = true;
    // Kind 4 is held like the other rolling kinds but skips the moving start, so it keeps the
    // standing state. The release timer stays zero for kinds 2 and 4.
    if (args.start_kind == 2 || args.start_kind == 3 || args.start_kind == 4 || args.start_kind == 8) {
        rolling_hold(car, extra);
        if (args.start_kind == 3) extra.release_steps = 180;
        if (args.start_kind == 8) extra.release_steps = 300;
        if (args.start_kind == 4) moves = false;
    }
    if (moves) {
        const F v = mul(args.start_speed, F{start_bits::per_kmh});
        // A zero start speed leaves the standing state as it is: gear 1, engine speed 0 and clutch
        // 0.
        if (!is_zero(v) && (v.bits & kMaxMagnitude) != 0) {
            const bool full = hooks.start_throttle ? hooks.start_throttle() : true;
            moving_start(car, extra.drive, v, full);
        }
    }
    // 19, 20.
    st.throttle_word = F{};
    // Copied after the moving start so that it records the throttle the car really begins with:
    // 1.0 at full throttle, otherwise the zero from standing_start.
    st.throttle_start = car.throttle;
    extra.chassis.aero_term = F{};
    extra.near.level2 = F{};
    extra.near.speed_part_state = {0, 0};
    // Puts the speed part where the starting speed calls for it, so a car that starts fast does
    // not spend its first steps opening it. Kinds 4 and 5 need braking and therefore begin stowed.
    switch (extra.body.x1077) {
    case 1:
        // Between the retract and deploy speeds the part starts stowed, because no earlier state
        // says it was out.
        if (car.speed >= extra.near.x1078[1]) {
            extra.near.speed_part_state[0] = 1;
            extra.chassis.aero_term = kOne;
        }
        break;
    case 6:
        if (car.speed >= extra.near.x1078[1]) {
            extra.near.speed_part_state[0] = 1;
            extra.chassis.aero_term = F{start_bits::rest_level};
        }
        break;
    case 2:
        extra.chassis.aero_term = speed_part_share(extra.near, car.speed);
        break;
    default:
        break;
    }
    // 21, 22.
    if (extra.aid.car_category == 1) {
        phase.mood[mood_at::mood] = 0;
        phase.mood[mood_at::timer] = 60;
        phase.mood[mood_at::delay] = 0;
        phase.mood[mood_at::nod_phase] = 0;
        phase.mood[mood_at::lean] = 0;
        phase.mood[mood_at::event] = 0;
    }
    if (extra.drive.d.kind == 3) hybrid_start(extra.drive.hybrid);
}

// Works in two passes. The car is first set level over the road under its centre so that the hub
// positions can be used to sample the ground beneath the wheels; the ground frame from those
// samples then gives the final pitch, roll and height, and the axes and hub offsets are computed
// again to match.
void pose(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables, const PoseHooks& hooks,
          std::int32_t segment, F x, F y, F z, F heading) {
    Ground b{};
    b.x = x;
    b.h = z;
    // Ground records use h for height and z for minus the car's y: a car at x 10, y 25, height 3
    // is looked up at x 10, h 3, z -25.
    b.z = -y;
    b.seg = segment;
    if (hooks.road) hooks.road(b);
    car.pos.x = x;
    car.pos.y = y;
    // Taken after the road call, which may have moved the segment on from the one passed in; the
    // wheel lookups start from this one.
    car.road_seg = b.seg;
    car.pitch = F{};
    car.roll = F{};
    car.heading = heading;
    car.pos.z = add(b.height, car.p.cog_height);
    body_axes(F{}, F{}, heading, car.fwd, car.lat, car.up);
    hub_offsets_z(car, layout);
    hub_offsets_xy(car, layout);
    int off = 0, pit = 0;
    for (int i = 0; i < wheels_of(layout); ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        Ground& q = car.g[static_cast<std::size_t>(i)];
        q.x = add(car.pos.x, w.hub.x);
        q.h = add(car.pos.z, w.hub.z);
        q.z = -add(car.pos.y, w.hub.y);
        q.seg = car.road_seg;
        const std::uint8_t s = hooks.road ? hooks.road(q) : 0;
        // A wheel that finds no road borrows the height under the car's centre plus its own hub
        // offset, and counts neither as off course nor as in the pit lane.
        if (q.miss != 0) {
            w.surface = 0;
            w.x25 = 0;
            w.surface_flags = 0;
            w.ground = add(b.height, w.hub.z);
        } else {
            w.ground = q.height;
            w.surface = s;
            w.x25 = q.x32;
            w.surface_flags = q.flags;
            pit += q.flags & 1;
            if (hooks.off_course && hooks.off_course(q)) ++off;
        }
    }
    // The bit is cleared first so that posing the car again outside the pit lane does not keep an
    // old mark. One wheel on a pit surface is enough to set it, unless the pit_lane hook answers
    // no.
    car.x535 = static_cast<std::uint8_t>(car.x535 & ~0x10u);
    if (pit != 0 && (!hooks.pit_lane || hooks.pit_lane())) car.x535 |= 0x10;
    extra.phase.wheels_out = {static_cast<std::uint8_t>(off), static_cast<std::uint8_t>(pit)};
    pose_wheels(car, extra, layout, tables);
    ground_frame(car, layout);
    car.pitch = car.ground_pitch;
    car.roll = car.ground_roll;
    // The difference in ride height tilts the body against the ground: 0.03 lower at index 0 over
    // a wheelbase of 2.5 adds atan2(-0.03, 2.5), about -0.012 rad, to the ground's pitch.
    const F ride = sub(car.p.ride_height[0], car.p.ride_height[1]);
    const F a = torv::sim::exact::atan2(car.emulation, ride, car.p.wheelbase);
    car.pitch = add(car.ground_pitch, a);
    body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    // The centre of gravity stands off the ground along the car's own up axis, so on a slope its
    // vertical share shrinks: up.z 0.98 with a height of 0.5 adds 0.49.
    car.pos.z = add(car.ground_pos.z, mul(car.up.z, car.p.cog_height));
    hub_offsets_z(car, layout);
    hub_offsets_xy(car, layout);
    car.f3e4 = hooks.course_distance ? hooks.course_distance(car) : F{};
    extra.input.line_point = {car.ground_pos.x, car.ground_pos.y, car.ground_pos.z};
    extra.input.line_cell = car.road_seg;
    extra.near.course_rate = F{};
}

void pose_wheels(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables) {
    for (int i = 0; i < wheels_of(layout); ++i) {
        const auto k = static_cast<std::size_t>(i);
        auto& w = car.w[k];
        const int a = layout.wheel_axle(i) & 1;
        const auto ax = static_cast<std::size_t>(a);
        const std::uint8_t n = layout.axle_wheels(layout.wheel_axle(i));
        // The axle's weight is shared equally by its wheels and the spring preload is added to
        // each share: 6000 on two wheels with a preload of 200 gives 3200.
        const F load = add(div(extra.steer.axle_weight[ax], from_int(n)), car.p.susp[ax].preload);
        w.load = load;
        w.peak_force = load;
        w.susp = car.p.susp[ax].x_static;
        w.steer = wheel_angle(car, extra.steer, layout, i, F{});
        extra.tire.steer_offset[k] = F{};
        extra.start.wheel_loads[k] = F{};
        // In mode 2 the wheel's angle at zero steering is kept as its offset; in other modes the
        // offset stays zero.
        if (tables.steer_mode == 2) extra.tire.steer_offset[k] = w.steer;
        w.camber = wheel_camber(car, layout, i, F{}, F{});
        w.half_track = wheel_half_track(car, layout, i, F{});
    }
}

void clear_view_lags(Car& car) {
    car.lag_heading_diff = F{};
    car.lag_pitch_diff = F{};
}

// Brings the motion, engine, tyre and control values to rest, with gains such as slip_gain and
// time_scale at their neutral 1.0. It does not touch the position or the body axes, so it can
// follow pose.
void standing_start(Car& car, Extra& extra, const WheelLayout& layout) {
    StartExtra& st = extra.start;
    const int n = wheels_of(layout);
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        w.hub_vx = w.hub_vy = w.rim_speed = F{};
        w.x94 = 0;
        w.slip_dir = w.slip_fade = w.force_a = w.force_b = w.fx_drive = w.fx_brake = F{};
        w.slip_gain = kOne;
        extra.tire.slip_force_term[static_cast<std::size_t>(i)] = F{};
    }
    for (int a = 0; a < 2; ++a) {
        const std::uint8_t t = car.p.d.diff_type[static_cast<std::size_t>(a)];
        car.diff_lock[static_cast<std::size_t>(a)] = (t == 3 || t == 4) ? 1 : 0;
    }
    car.axle_speed = {F{}, F{}};
    const std::uint8_t l = car.p.d.layout;
    car.centre_locked = (l == 4 || l == 5 || l == 6 || l == 9) ? 1 : 0;
    car.clutch_torque = F{};
    car.time_scale = kOne;
    extra.body.lean_term = F{};
    car.steer_cmd = F{};
    // The full range is symmetric at the start; steer_command replaces both ends later with limits
    // that depend on speed and slip.
    car.lock_lo = -car.p.max_lock;
    car.lock_hi = car.p.max_lock;
    car.yaw_rate = F{};
    st.follow = {F{}, F{}};
    extra.tire.mean_slip = F{};
    car.slip_target = car.slip_filter = F{};
    car.vel = {};
    st.steer_figure = F{};
    car.steer_pct = 0;
    car.throttle = F{};
    car.throttle_pedal = car.brake_pedal = F{};
    for (int i = 0; i < n; ++i) car.w[static_cast<std::size_t>(i)].brake = F{};
    car.full_throttle = 0;
    car.torque_wot = car.torque_friction = F{};
    car.turbo_pitch = 0;
    car.speed_abs = car.max_speed = F{};
    car.speedo = F{};
    car.rev_limiter = 0;
    car.turbo_load_prev = car.turbo_load = F{};
    car.turbo_lag = {0, 0};
    car.blowoff_state = 0;
    car.blowoff = car.intake = F{};
    car.gear = 1;
    car.rpm = 0;
    st.aid_counter = 0;
    car.hit_rumble = F{};
    st.input_bytes = {};
    extra.force_fade_steps = kForceFadeSteps;
    car.x4e4 = car.x4e5 = 127;
    car.turbo_spool = 0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        auto& w = car.w[k];
        w.smoke_emit = F{};
        w.x28 = 255;
        w.slip_intensity = F{};
        w.skid_pitch = kOne;
        w.spin = w.damper_v = w.flap = w.flap_v = F{};
        w.bump = w.circle = w.slip_ratio = w.speed_ramp = w.spring_f = w.damper_f = F{};
        extra.tire.slip_curve_value[k] = F{};
        extra.steer.compliance_angle[k] = F{};
        extra.steer.compliance_rate[k] = F{};
        extra.chassis.lateral_force[k] = F{};
    }
    car.clutch = 0;
    car.clutch_req = F{};
    car.omega = F{};
    car.bump_mask = 0;
    car.shift_lockout = 0;
    car.pitch_rate = car.roll_rate = car.speed = car.lat_speed = F{};
    // The mask accepts pedal styles 0 and 2. Those styles, control 1 and a nonzero driver_kind all
    // begin with shifting locked for a while.
    if (car.control == 1 || car.driver_kind != 0 || (car.pedal_style & ~2u) == 0) car.shift_lockout = kStartLockout;
    st.input_byte = 0;
    car.lat_g = car.yaw_accel = F{};
    car.drive_sum = F{};
    car.antihunt = 0;
    car.kickdown = car.kickdown_timer = 0;
    car.downforce = {F{}, F{}};
    car.a_x = car.a_y = F{};
    car.kickdown_count = 0;
    car.heave_acc = F{};
    st.speed_word_b = F{};
    extra.drive.last_word = F{};
    st.aid_words = {};
}

void start_fuel(Car& car, Extra& extra, std::uint8_t fuel_flag, const StartTables& tables) {
    extra.setup_flag = 1;
    extra.start.block_bytes = {};
    FuelState& fuel = extra.drive.fuel;
    fuel_start(car, fuel, fuel_flag, tables.fuel_byte, extra.chassis.mass_with_fuel, extra.body.body_mass_with_fuel);
    // The copies must be taken after fuel_start has written the fuel state.
    keep_fuel_copies(fuel, extra.start, extra.aid);
}

// Builds a state in which road speed, gear, engine speed and wheel speeds already agree, so the
// first step sees no jump in the drivetrain. The velocity points along car.fwd, so the car must be
// posed beforehand.
void moving_start(Car& car, DriveExtra& drive, F speed, bool full_throttle) {
    car.yaw_rate = F{};
    const F v = car.p.top_speed < speed ? car.p.top_speed : speed;
    car.vel.x = mul(car.fwd.x, v);
    car.vel.y = mul(car.fwd.y, v);
    car.vel.z = mul(car.fwd.z, v);
    car.speed_abs = v;
    car.speedo = v;
    if (car.max_speed < v) car.max_speed = v;
    car.gear = static_cast<std::uint8_t>(gear_for_speed(car, drive, v));
    drive.ratio_factor = kOne;
    // The index is held to the ten entries of the table, while car.gear keeps the value it was
    // given.
    const auto g = static_cast<std::size_t>(std::min<int>(car.gear, 9));
    // The engine speed at the road speed: the gear's speed ratio (the axle ratio over the tyre radius).
    F e = mul(v, drive.d.gear_speed[g]);
    // For this kind the factor lowers the engine speed to the launch speed, but not past the last
    // gear's ratio. With e = 600 and m = 300 the factor is 0.5 and e becomes 300; a floor of 0.6
    // raises the factor and gives 360.
    if (drive.d.kind == 1) {
        const F m = mul(from_int(drive.d.launch_rpm), F{start_bits::rpm_rad});
        if (e >= m) {
            F r = div(m, e);
            drive.ratio_factor = r;
            const F floor = drive.d.ratio[static_cast<std::size_t>(std::min<int>(drive.d.gears, 9))];
            if (r < floor) {
                r = floor;
                drive.ratio_factor = floor;
            }
            e = mul(r, e);
        }
    }
    car.omega = e;
    const F idle = mul(from_int(drive.e.idle), F{start_bits::rpm_rad});
    if (car.omega < idle) {
        car.omega = idle;
    } else {
        const F l = mul(from_int(drive.e.rev_limit), F{start_bits::rpm_rad});
        if (l < car.omega) car.omega = l;
    }
    // Converts radians per second to revolutions per minute: 314.16 × 60 / 6.2832 is about 3000.
    car.rpm = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(to_int(div(mul(car.omega, kSixty), F{start_bits::two_pi}))));
    const EngineCopy& en = drive.e;
    // The turbo starts already spun up at this engine speed, so there is no lag to wait out.
    // Intake is 1 plus both boosts, limited to 1 plus boost_max: 0.5 and 0.4 with a maximum of 0.8
    // give 1.8, not 1.9.
    if (!is_zero(en.boost_max)) {
        car.turbo_lag[0] = car.rpm;
        if (en.turbo_peak[1] > F{}) car.turbo_lag[1] = car.rpm;
        F q{};
        if (!is_zero(en.turbo_peak[0])) {
            q = turbo_boost(en, car.rpm, 0);
            if (is_zero(q)) q = F{};
        }
        if (!is_zero(en.turbo_peak[1])) q = add(q, turbo_boost(en, car.rpm, 1));
        car.intake = add(q, kOne);
        const F cap = add(en.boost_max, kOne);
        if (cap < car.intake) car.intake = cap;
        car.turbo_pitch = static_cast<std::uint16_t>(car.rpm);
        car.blowoff = F{};
        car.turbo_load_prev = kOne;
        car.turbo_load = kOne;
        car.blowoff_state = 0;
    }
    if (full_throttle) {
        car.throttle = kOne;
        car.throttle_pedal = kOne;
    }
    car.clutch = 1;
    car.clutch_req = kOne;
    car.speed = v;
    car.lat_speed = F{};
    // Rim speed equals hub speed, so the wheels begin rolling without slip.
    for (auto& w : car.w) {
        w.rim_speed = v;
        w.hub_vx = v;
    }
    const std::uint8_t s1 = drive.d.unequal, s3 = drive.d.driven_axle;
    // Chooses the radius for each axle. With s1 at zero the axles use entries 0 and 1
    // respectively; otherwise both use the same entry, 1 when s3 is odd and 0 when it is even.
    const bool odd = (s3 & 1) != 0;
    const F first = mul(v, drive.inv_tire_radius[odd && s1 != 0 ? 1 : 0]);
    const F second = mul(v, drive.inv_tire_radius[s1 == 0 || odd ? 1 : 0]);
    car.axle_speed = {first, second};
}

bool rolling_hold(Car& car, Extra&) {
    // Control 4 keeps its driver kind, so for it the result tells whether that kind was already 1.
    // The lockout is set either way.
    if (car.control != 4) car.driver_kind = 1;
    car.shift_lockout = kStartLockout;
    return car.driver_kind == 1;
}

bool release(Car& car, Extra& extra, bool force) {
    if (car.driver_kind != 1) return false;
    // Any control other than 0 is released even when not forced. Control 0 without force has its
    // timer cleared but stays under driver kind 1, and the result is false.
    if (car.control != 0) force = true;
    if (force) {
        car.driver_kind = 0;
        extra.force_fade_steps = kForceFadeSteps;
    }
    extra.release_steps = 0;
    return force;
}

// While held the counter stands still; afterwards it runs down with the car still held. From 2,
// the first call leaves 1, the second reaches 0 and returns true once, and the third clears
// race_hold.
bool start_hold(Car& car, bool held, std::uint32_t& counter) {
    if (held) {
        car.race_hold = 1;
        return false;
    }
    if (counter == 0) {
        car.race_hold = 0;
        return false;
    }
    counter -= 1;
    if (counter == 0) return true;
    car.race_hold = 1;
    return false;
}

// With t falling, the lift rises from 720 to 660, stays full down to 60 and then drops to zero at
// once. At t = 690 it is half: (720 - 690) / 60.
F hold_lift(std::uint32_t t, F lift, std::uint32_t& phase) {
    if (t >= 720) {
        phase = 0;
        return F{};
    }
    if (t >= 660) {
        phase = 1;
        return div(mul(lift, from_int(static_cast<std::int32_t>(720 - t))), kSixty);
    }
    if (t >= 60) {
        phase = 2;
        return lift;
    }
    phase = 0;
    return F{};
}

bool hold_lift_body(Car& car, const BodyExtra& body, F lift) {
    std::uint32_t phase = 0;
    const F a = hold_lift(car.hold, lift, phase);
    // The rear reads the curve 15 steps behind the front as the hold counter falls, so the front
    // rises first and also comes down first. At 715 the front has 5/60 of the lift and the rear
    // none.
    const F b = hold_lift(std::uint32_t{car.hold} + 15u, lift, phase);
    const F f = add(car.ground_pos.z, a);
    const F r = add(car.ground_pos.z, b);
    const F front = add(car.pos.z, mul(car.fwd.z, car.p.dist_front));
    const F rear = sub(car.pos.z, mul(car.fwd.z, car.p.dist_rear));
    // When both ends are already at or above their lifted heights, nothing is changed and the
    // caller gets false.
    if (!(front < f) && !(rear < r)) return false;
    const F P = front < f ? f : front;
    const F R = rear < r ? r : rear;
    const F old = car.pos.z;
    // The height at the centre of gravity is the weighted mean of the two ends: 0.46 and 0.40 with
    // equal weights give 0.43.
    car.pos.z = add(mul(P, body.front_weight), mul(R, car.p.rear_weight));
    car.pitch = torv::sim::exact::atan2(car.emulation, sub(P, R), car.p.wheelbase);
    car.heave_acc = mul(sub(car.pos.z, old), car.inv_dt);
    // The lift now dictates height and pitch, so roll and the vertical and angular motion are
    // cleared and cannot carry on against it.
    car.roll = F{};
    car.vel.z = F{};
    car.pitch_rate = F{};
    car.roll_rate = F{};
    return true;
}

bool attitude_hold(Car& car, const BodyExtra& body, F heading) {
    if (car.hold == 0) return false;
    const F lift = sub(F{start_bits::hold_height}, sub(car.p.susp[0].offset, body.x1060));
    if (!hold_lift_body(car, body, lift)) return false;
    const F d = angle_diff(heading, car.heading);
    if (!is_zero(d)) {
        // The heading turns by a limited amount per step, about 0.0087 rad at a dt of 1/60. A
        // remaining difference no larger than that is closed exactly, so the car does not swing
        // around the target.
        const F m = mul(car.dt, F{start_bits::turn_rate});
        if (m < d)
            car.heading = add(car.heading, m);
        else if (d < -m)
            car.heading = sub(car.heading, m);
        else
            car.heading = heading;
    }
    // Pitch, roll and heading have changed, and the next lift reads fwd.z for the end heights, so
    // the axes must be rebuilt here.
    body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    return true;
}

} // namespace kelv::sim::rules
