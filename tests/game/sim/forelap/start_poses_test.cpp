/*
 * Checks how a car is set up before it moves: gear, wheel angles, wheel poses, standing and
 * rolling starts, plus the mileage meter and the hybrid start. The plain_ functions write the
 * rules out step by step, and random cars must give the same bits through them and through the
 * game functions. Hand-set cars then cover the edges. Whole cars are compared byte by byte up to
 * `later`, so a start that writes a field it should leave alone fails too.
 */
#include "game/sim/forelap/forelap.h"

#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/suspension.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
namespace plain = kelv::test::plain;

// About 2π/60, which turns revolutions per minute into radians per second. It is given as bits
// because results are compared bit for bit, and a neighbouring float could change them.
constexpr F kRpm{0x3DD6774Eu};

// A field that a start does not write keeps the pattern, which makes stray writes visible in a
// byte comparison.
std::unique_ptr<Car> patterned_car(std::uint8_t pattern) {
    auto car = std::make_unique<Car>();
    auto* bytes = reinterpret_cast<unsigned char*>(car.get());
    // Only the plain data before `later` carries the pattern; the rule set keeps its own form.
    std::memset(bytes, pattern, offsetof(Car, later));
    return car;
}

// A car of random drive, engine and steering values.
std::unique_ptr<Car> random_car(test::EeRandom& r) {
    auto car = std::make_unique<Car>();
    auto& p = car->p;
    p.d.kind = static_cast<std::uint8_t>(r.u(5));
    // One car in four gets any byte as its gear count, far past the eight entries of the gear
    // arrays, to exercise the index wrapping.
    p.d.gears = static_cast<std::uint8_t>(r.u(4) == 0 ? r.u(256) : r.u(8));
    p.d.up_rpm = static_cast<std::uint16_t>(r.u(4) == 0 ? r.u(65536) : 2000 + r.u(7000));
    p.d.down_rpm[0] = static_cast<std::uint16_t>(r.u(9000));
    p.d.unequal = static_cast<std::uint8_t>(r.u(2));
    p.d.driven_axle = static_cast<std::uint8_t>(r.u(4));
    for (auto& g : p.d.gear_speed) g = r.f(1, 120);
    for (auto& g : p.d.ratio) g = r.f(0.1f, 3);
    p.e.idle = static_cast<std::uint16_t>(r.u(2000));
    p.e.rev_limit = static_cast<std::uint16_t>(r.u(12000));
    // Zero in about half of the cars, so that both the turbo and the no-turbo path of a rolling
    // start are taken.
    p.e.boost_max = r.u(2) ? F{} : r.f(0, 2);
    // Peaks of either sign matter for the second turbo, whose lag is set just when its peak is
    // above zero.
    for (auto& t : p.e.turbo_peak) t = r.f(-1, 1);
    for (auto& t : p.e.turbo_knee) t = static_cast<std::int16_t>(r.u(9000));
    for (auto& t : p.e.turbo_rate) t = r.f(0, 1);
    for (auto& t : p.e.turbo_coef) t = r.f(0, 1);
    for (auto& t : p.steer_ratio) t = r.f(0.5f, 1.5f);
    for (auto& t : p.toe) t = r.f(-0.01f, 0.01f);
    for (auto& t : p.inv_tire_radius) t = r.f(2, 4);
    car->fwd = {r.f(-1, 1), r.f(-1, 1), r.f(-1, 1)};
    car->max_speed = r.f(0, 80);
    car->ai.mode = static_cast<std::uint8_t>(r.u(3) == 0);
    return car;
}

// Fills the layout bytes that plain_angle reads: byte 1 is the wheel count, and from 19, 27 and 43
// on come four bytes each for axle, side and lengthwise position.
CarPart random_part(test::EeRandom& r) {
    CarPart part;
    auto& b = part.layout.bytes;
    // Mostly 0 to 4 wheels, now and then any byte, so that loops over the wheels must also stop at
    // four.
    b[1] = static_cast<std::uint8_t>(r.u(6) == 0 ? r.u(256) : r.u(5));
    for (int i = 0; i < 4; ++i) {
        b[19 + i] = static_cast<std::uint8_t>(r.u(4));
        b[27 + i] = static_cast<std::uint8_t>(r.u(4));
        // A signed value from -2 to 2 stored in an unsigned byte: -2 becomes 254, and readers must
        // cast back to int8_t to see the sign.
        b[43 + i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(r.u(5)) - 2));
    }
    return part;
}

// The rules written out, one console operation a line.
std::uint8_t plain_gear(const Car& car, F v) {
    const auto& d = car.p.d;
    // Tested before the kind, so a car of kind 1 or 3 also gets gear 0 when it rolls backwards.
    if (plain::negative(v)) return 0;
    if (d.kind == 1 || d.kind == 3) return 1;
    if (d.gears < 2) return d.gears < 1 ? d.gears : 1;
    // The first threshold is the speed at which first gear reaches up_rpm - 2000. With up_rpm 7000
    // and a gear_speed of 70 it is 5000 x 0.1047 / 70, about 7.5. The subtraction is done in int,
    // so an up_rpm under 2000 gives a negative threshold that every forward speed passes.
    F t1 = from_int(d.up_rpm - 2000);
    t1 = mul(t1, kRpm);
    t1 = div(t1, d.gear_speed[1]);
    if (plain::lt(v, t1)) return 1;
    // The last gear has no threshold of its own, so a two-gear car is decided by the first one
    // alone.
    if (d.gears == 2) return 2;
    for (int g = 2; g <= d.gears - 1; ++g) {
        // From second gear on the margin is 500 rpm instead of 2000.
        F tg = from_int(d.up_rpm - 500);
        tg = mul(tg, kRpm);
        // gears may be as high as 255 while gear_speed has eight entries, so the index wraps.
        tg = div(tg, d.gear_speed[g % 8]);
        if (plain::lt(v, tg)) return static_cast<std::uint8_t>(g);
    }
    return d.gears;
}

F plain_angle(const Car& car, const CarPart& part, int i, F a) {
    const auto& b = part.layout.bytes;
    const int count = b[1];
    const int side = b[27 + (i & 3)];
    const int axle = b[19 + (i & 3)];
    const auto lengthwise = static_cast<std::int8_t>(b[43 + (i & 3)]);
    // A wheel beyond the count, or one not ahead of the centre, does not steer: its input is
    // dropped and just the toe remains.
    if (i >= count || lengthwise <= 0) {
        a = F{};
    } else if (side == 0 || side == 1) {
        int k = side;
        // A negative input swaps the two ratios, so the wheels of both sides trade roles when the
        // steering turns the other way. On side 1 with ratios 1 and 0.5, an input of 0.125 gives
        // 0.0625 and -0.125 gives -0.125.
        if (plain::negative(a)) k = 1 - side;
        a = mul(a, car.p.steer_ratio[k]);
    }
    F toe = car.p.toe[0];
    // The toe is picked by axle for a wheel within the count; one beyond it takes the first
    // axle's.
    if (i < count) toe = car.p.toe[axle % 2];
    // Toe has opposite signs on the two sides, and a wheel on neither side gets none.
    if (side == 1) return add(a, toe);
    if (side == 0) return sub(a, toe);
    return a;
}

void plain_moving(Car& car, const CarPart& part, F v) {
    const auto& p = car.p;
    car.yaw_rate = F{};
    car.vel.x = mul(car.fwd.x, v);
    car.vel.y = mul(car.fwd.y, v);
    car.vel.z = mul(car.fwd.z, v);
    car.speed_abs = v;
    if (plain::lt(car.max_speed, v)) car.max_speed = v;
    // The gear is needed before the engine speed, because gear_speed of that gear converts road
    // speed into engine speed.
    const std::uint8_t g = plain_gear(car, v);
    car.gear = g;
    car.later.ratio = F{0x3F800000u};
    const F w0 = mul(v, p.d.gear_speed[g % 8]);
    F w = w0;
    // A stepless car lowers its ratio so that the engine stays at down_rpm[0] as the road speed
    // rises. Once the ratio reaches the entry for its gear count it stops there, and the engine
    // speed climbs again.
    if (p.d.kind == 1) {
        F t = from_int(p.d.down_rpm[0]);
        t = mul(t, kRpm);
        if (plain::ge(w0, t)) {
            F r = div(t, w0);
            if (plain::lt(r, p.d.ratio[p.d.gears % 8])) r = p.d.ratio[p.d.gears % 8];
            car.later.ratio = r;
            w = mul(r, w0);
        }
    }
    F idle = from_int(p.e.idle);
    idle = mul(idle, kRpm);
    // Idle is checked first and the limiter sits in the else, so if idle lies above the limiter,
    // idle wins.
    if (plain::lt(w, idle)) {
        w = idle;
    } else {
        F limit = from_int(p.e.rev_limit);
        limit = mul(limit, kRpm);
        if (plain::gt(w, limit)) w = limit;
    }
    car.omega = w;
    // Back to revolutions per minute: times 60, divided by about 2π. The multiplication comes
    // first, and swapping the two steps could round to other bits.
    F turns = mul(w, F{0x42700000u});
    turns = div(turns, F{0x40C90FDAu});
    const std::int32_t whole = to_int(turns);
    // Keeps the low 16 bits and reads them as signed, so a value above 32767 would turn negative.
    car.rpm = static_cast<std::int16_t>(whole & 0xFFFF);
    // Without boost no turbo field is written, and whatever was there before stays. The block must
    // follow the rpm, as the lag, intake and pitch all start from it.
    if (!plain::zero(p.e.boost_max)) {
        car.turbo_lag[0] = car.rpm;
        if (plain::gt(p.e.turbo_peak[1], F{})) car.turbo_lag[1] = car.rpm;
        car.intake = rules::boost(part.drive.e, car.rpm, car.rpm);
        car.turbo_pitch = static_cast<std::uint16_t>(car.rpm);
        car.blowoff = F{};
        car.turbo_load_prev = F{0x3F800000u};
        car.turbo_load = F{0x3F800000u};
        car.blowoff_state = 0;
    }
    if (car.ai.mode == 0) {
        car.throttle = F{0x3F800000u};
        car.throttle_pedal = F{0x3F800000u};
    }
    car.clutch = 1;
    car.clutch_req = F{0x3F800000u};
    car.speed = v;
    car.lat_speed = F{};
    // The count byte can be up to 255 in these tests, and the car has four wheels.
    for (int i = 0; i < part.layout.bytes[1] && i < 4; ++i) {
        car.w[i].rim_speed = v;
        car.w[i].hub_vx = v;
    }
    // Normally each axle turns by its own tyre radius. With `unequal` set, both take the speed of
    // the driven axle.
    if (p.d.unequal == 0) {
        car.axle_speed[0] = mul(p.inv_tire_radius[0], v);
        car.axle_speed[1] = mul(p.inv_tire_radius[1], v);
    } else {
        car.axle_speed[0] = mul(p.inv_tire_radius[p.d.driven_axle % 2], v);
        car.axle_speed[1] = mul(p.inv_tire_radius[p.d.driven_axle % 2], v);
    }
}

std::uint16_t plain_mileage(F fuel, F distance) {
    // Distance is judged before fuel, so nothing driven on nothing burnt reads 0 and not 999.
    // Negative distances end here too.
    if (plain::lt(distance, F{0x3A83126Fu}) || plain::zero(distance)) return 0;
    // The result is a hundredth of the distance divided by fuel / 740, cut to a whole number. A
    // fuel share below one millionth, or a negative one, reads 999, which is also the ceiling.
    const F r = div(fuel, F{0x44390000u});
    if (plain::lt(r, F{0x358637BDu}) || plain::zero(r)) return 999;
    F q = mul(distance, F{0x3C23D70Au});
    q = div(q, r);
    if (plain::gt(q, F{0x4479C000u})) return 999;
    return static_cast<std::uint16_t>(to_int(q));
}

// Compares the raw bytes before `later`, then the one field of `later` that the starts set. Bytes
// tell +0 from -0, so this is stricter than comparing numbers.
bool same_bytes(const Car& a, const Car& b) {
    return std::memcmp(&a, &b, offsetof(Car, later)) == 0 && a.later.ratio.bits == b.later.ratio.bits;
}

TEST(ForelapStartPoses, GearAngleAndRollingStartEqualTheirPlainForms) {
    test::EeRandom r(230);
    for (int n = 0; n < 4000; ++n) {
        const auto car = random_car(r);
        CarPart part = random_part(r);
        const F v = r.u(8) == 0 ? F{r.u(2) ? 0x7149F2CAu : 0xF149F2CAu} : r.f(-5, 90); // ±1e30 now and then
        ASSERT_EQ(gear_for_speed(*car, v), plain_gear(*car, v)) << n;
        // Wheel numbers up to 5 also cover the wrapped index of a wheel past the fourth.
        const int i = static_cast<int>(r.u(6));
        const F a = r.f(-0.6f, 0.6f);
        ASSERT_EQ(wheel_angle_by(*car, part, i, a).bits, plain_angle(*car, part, i, a).bits) << n;
        auto fast = std::make_unique<Car>(*car);
        auto slow = std::make_unique<Car>(*car);
        moving_start(*fast, part, v);
        plain_moving(*slow, part, v);
        // first_difference comes first because its message says where the cars differ; the byte
        // comparison gives just yes or no.
        ASSERT_EQ(torv::sim::exact::first_difference(*fast, *slow), "") << n;
        ASSERT_TRUE(same_bytes(*fast, *slow)) << n;
    }
}

TEST(ForelapStartPoses, GearEdges) {
    auto car = std::make_unique<Car>();
    auto& d = car->p.d;
    d.gears = 5;
    d.up_rpm = 7000;
    // The entries fall from 80 at index 0 to 10 at index 7, which gives first gear the 70 and a
    // threshold of about 7.5.
    for (std::size_t g = 0; g < 8; ++g) d.gear_speed[g] = from_int(static_cast<std::int32_t>(10 * (8 - g)));
    EXPECT_EQ(gear_for_speed(*car, F{0xBF800000u}), 0); // negative
    EXPECT_EQ(gear_for_speed(*car, F{0x80000000u}), 1); // minus zero is not negative
    EXPECT_EQ(gear_for_speed(*car, F{}), 1);
    EXPECT_EQ(gear_for_speed(*car, F{0x7F7FFFFFu}), 5); // beyond every threshold
    d.gears = 0;
    EXPECT_EQ(gear_for_speed(*car, F{}), 0);
    d.gears = 2;
    EXPECT_EQ(gear_for_speed(*car, F{0x7F7FFFFFu}), 2);
    // These kinds have a single forward gear, whatever the gear count says.
    for (std::uint8_t kind : {1, 3}) {
        d.kind = kind;
        d.gears = 6;
        EXPECT_EQ(gear_for_speed(*car, F{0x7F7FFFFFu}), 1);
        EXPECT_EQ(gear_for_speed(*car, F{0xBF800000u}), 0);
    }
    // 255 gears: every threshold index masked.
    d.kind = 0;
    d.gears = 255;
    EXPECT_EQ(gear_for_speed(*car, F{0x7F7FFFFFu}), 255);
}

TEST(ForelapStartPoses, WheelAngleEdges) {
    auto car = std::make_unique<Car>();
    // Toe of about 0.01 on the first axle and 0.005 on the second, and below it steering ratios of
    // 1 and 0.5.
    car->p.toe = {F{0x3C23D70Au}, F{0x3BA3D70Au}};
    car->p.steer_ratio = {F{0x3F800000u}, F{0x3F000000u}};
    CarPart part; // the default layout: no wheel ahead of the centre
    // Rear wheels keep their toe: + on side 1, - on side 0.
    EXPECT_EQ(wheel_angle_by(*car, part, 3, F{0x3F000000u}).bits, car->p.toe[1].bits);
    EXPECT_EQ(wheel_angle_by(*car, part, 2, F{0x3F000000u}).bits, (-car->p.toe[1]).bits);
    // A centre-line wheel returns its input.
    part.layout.bytes[27] = 2;
    part.layout.bytes[43] = 1;
    EXPECT_EQ(wheel_angle_by(*car, part, 0, F{0x3E000000u}).bits, 0x3E000000u);
    // Unequal ratios: left and right of the same input differ.
    car->p.toe = {F{}, F{}};
    part.layout.bytes[27] = 1;
    const F left = wheel_angle_by(*car, part, 0, F{0x3E000000u});
    const F right = wheel_angle_by(*car, part, 0, F{0xBE000000u});
    // The sign bit is masked to compare sizes alone: 0.0625 for the positive input against 0.125
    // for the negative one.
    EXPECT_NE(left.bits & 0x7FFFFFFFu, right.bits & 0x7FFFFFFFu);
}

TEST(ForelapStartPoses, PoseWheelsEqualsItsPlainFormAndCountZeroWritesNothing) {
    test::EeRandom r(1152);
    for (int n = 0; n < 500; ++n) {
        auto car = random_car(r);
        for (auto& s : car->p.susp) {
            s.preload = r.f(0, 3000);
            s.x_static = r.f(0, 0.2f);
        }
        CarPart part = random_part(r);
        part.xe_pair = {r.f(0, 9000), r.f(0, 9000)};
        Tables tables;
        // Covers modes 0 to 2; mode 2 is the one that starts the steering offset at the wheel's
        // angle.
        tables.surface_steer.mode = r.u(3);
        auto fast = std::make_unique<Car>(*car);
        auto slow = std::make_unique<Car>(*car);
        CarPart fast_part = part, slow_part = part;
        pose_wheels(*fast, fast_part, tables);
        const int count = part.layout.bytes[1] < 4 ? part.layout.bytes[1] : 4;
        for (int i = 0; i < count; ++i) {
            auto& w = slow->w[i];
            const int a = part.layout.bytes[19 + i] % 2;
            w.smoke_count = 0;
            // A wheel carries half of its axle's load plus the preload: 6000 on the axle and a
            // preload of 500 give 3500.
            F L = mul(part.xe_pair[a], F{0x3F000000u});
            L = add(L, slow->p.susp[a].preload);
            w.load = L;
            w.peak_force = L;
            w.susp = slow->p.susp[a].x_static;
            // With no steering input the angle is the wheel's toe alone.
            w.steer = plain_angle(*slow, part, i, F{});
            slow_part.tire.steer_offset[i] = F{};
            slow_part.steer_offset_rate[i] = F{};
            if (tables.surface_steer.mode == 2) slow_part.tire.steer_offset[i] = w.steer;
            // Camber and half track are taken from the rules functions, so this checks that
            // pose_wheels stores those results, not the formulas themselves.
            w.camber = rules::wheel_camber(*slow, part.layout, i, F{}, F{});
            w.half_track = rules::wheel_half_track(*slow, part.layout, i, F{});
        }
        ASSERT_TRUE(same_bytes(*fast, *slow)) << n;
        ASSERT_EQ(std::memcmp(&fast_part.tire.steer_offset, &slow_part.tire.steer_offset, 16), 0) << n;
        // With no wheels the car must still equal the one it was copied from.
        if (count == 0) {
            ASSERT_TRUE(same_bytes(*fast, *car)) << n;
        }
    }
}

TEST(ForelapStartPoses, PoseWheelsStartsTheOffsetAtTheRestAngleInModeTwo) {
    auto car = std::make_unique<Car>();
    car->p.toe = {F{0x3C23D70Au}, F{0x3BA3D70Au}};
    CarPart part;
    // Filled with ones first, so that an offset which pose_wheels failed to write would show.
    part.tire.steer_offset = {F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}};
    Tables tables;
    tables.surface_steer.mode = 2;
    pose_wheels(*car, part, tables);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(part.tire.steer_offset[i].bits, car->w[i].steer.bits) << i;
        // The sign is masked because the two sides carry opposite toe. Wheels 0 and 1 belong to
        // the first axle, 2 and 3 to the second.
        EXPECT_EQ(part.tire.steer_offset[i].bits & 0x7FFFFFFFu, car->p.toe[i / 2].bits) << i;
    }
}

TEST(ForelapStartPoses, StandingStartChangesExactlyItsFields) {
    const auto before = patterned_car(0xA5);
    auto car = std::make_unique<Car>(*before);
    CarPart part;
    // Non-zero beforehand, so the check at the end proves that the terms are cleared.
    part.tire.slip_force_term = {F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}};
    standing_start(*car, part);
    // Every field the start writes, with its value; the rest must keep the pattern.
    auto expect = std::make_unique<Car>(*before);
    Car& e = *expect;
    const F one{0x3F800000u};
    for (auto& w : e.w) {
        w.hub_vx = w.hub_vy = w.rim_speed = F{};
        w.flags = 0;
        w.slip_dir = w.slip_fade = w.force_a = w.force_b = w.fx_drive = w.fx_brake = w.brake = F{};
        w.slip_gain = one;
        w.smoke_emit = w.slip_intensity = w.spin = w.damper_v = w.flap = w.flap_v = F{};
        w.bump = w.circle = w.slip_ratio = w.speed_ramp = w.spring_f = w.damper_f = F{};
        w.skid_pitch = one;
        w.x29 = 255;
    }
    e.diff_lock = {0, 0}; // 0xA5 is neither 3 nor 4
    e.centre_locked = 0;
    // The steering limits come from the car's own max_lock, which still holds the pattern and must
    // not change.
    e.lock_lo = -e.p.max_lock;
    e.lock_hi = e.p.max_lock;
    e.time_scale = one;
    e.gear = 1;
    e.x4e4 = e.x4e5 = 127;
    e.vel = {F{}, F{}, F{}};
    e.axle_speed = {F{}, F{}};
    e.yaw_rate = e.pitch_rate = e.roll_rate = e.speed = e.lat_speed = e.speed_abs = e.max_speed = F{};
    e.lat_g = e.yaw_accel = F{};
    e.steer_cmd = e.x420 = e.steer_rate = e.throttle_pedal = e.brake_pedal = e.throttle = F{};
    e.steer_pct = 0;
    e.full_throttle = 0;
    e.clutch = 0;
    e.clutch_req = F{};
    e.omega = F{};
    e.rpm = 0;
    e.clutch_torque = e.inv_mass_eff = e.torque_wot = e.torque_friction = F{};
    e.rev_limiter = 0;
    e.turbo_load_prev = e.turbo_load = F{};
    e.turbo_lag = {0, 0};
    e.turbo_pitch = 0;
    e.turbo_spool = e.blowoff_state = 0;
    e.blowoff = e.intake = F{};
    e.slip_target = e.slip_filter = F{};
    e.off_count = e.course_out = e.blip = e.ascc_status = e.tcs_status = 0;
    e.hit_rumble = F{};
    e.wheel_pos = e.wheel_pos_prev = 0;
    e.bump_mask = 0;
    e.antihunt = 0;
    e.kickdown = e.kickdown_timer = e.kickdown_count = 0;
    e.downforce = {F{}, F{}};
    e.a_x = e.a_y = e.heave_acc = e.x4d0 = e.x4d4 = e.drive_sum = F{};
    e.shift_lockout = 12; // driver_kind 0xA5
    EXPECT_EQ(torv::sim::exact::first_difference(*car, e), "");
    EXPECT_TRUE(same_bytes(*car, e));
    for (const F v : part.tire.slip_force_term) EXPECT_EQ(v.bits, 0u);
}

TEST(ForelapStartPoses, StandingStartLockoutAndLocks) {
    struct Case {
        std::int8_t control;
        std::uint8_t driver_kind, pedal_style, lockout;
    };
    // The lockout is 0 just when control is not 1, driver_kind is 0 and pedal_style is odd; the
    // other cases give 12.
    const Case cases[] = {{0, 0, 1, 0}, {1, 0, 1, 12}, {0, 3, 1, 12}, {0, 3, 3, 12},
                          {0, 0, 0, 12}, {0, 0, 2, 12}, {0, 0, 3, 0}, {2, 0, 1, 0}};
    for (const Case& c : cases) {
        auto car = std::make_unique<Car>();
        car->control = c.control;
        car->driver_kind = c.driver_kind;
        car->pedal_style = c.pedal_style;
        // 99 is neither expected result, so a start that skipped the field would fail in both
        // cases.
        car->shift_lockout = 99;
        CarPart part;
        standing_start(*car, part);
        EXPECT_EQ(car->shift_lockout, c.lockout) << int(c.control) << " " << int(c.driver_kind) << " "
                                                 << int(c.pedal_style);
    }
    for (std::uint8_t layout = 0; layout < 12; ++layout) {
        auto car = std::make_unique<Car>();
        car->p.d.layout = layout;
        // Types 3 and 4 lock an axle. The second axle gets the next type up, so its lock shows at
        // layouts 2 and 3 and the first axle's at 3 and 4.
        car->p.d.diff_type = {layout, static_cast<std::uint8_t>(layout + 1)};
        CarPart part;
        standing_start(*car, part);
        const bool centre = layout == 4 || layout == 5 || layout == 6 || layout == 9;
        EXPECT_EQ(car->centre_locked, centre ? 1 : 0) << int(layout);
        EXPECT_EQ(car->diff_lock[0], layout == 3 || layout == 4 ? 1 : 0) << int(layout);
        EXPECT_EQ(car->diff_lock[1], layout == 2 || layout == 3 ? 1 : 0) << int(layout);
    }
}

TEST(ForelapStartPoses, MovingStartIdleLimitSteplessTurboAndThrottle) {
    auto car = std::make_unique<Car>();
    auto& p = car->p;
    p.d.gears = 5;
    p.d.up_rpm = 7000;
    // Gives 50 for first gear down to 10 for fifth.
    for (std::size_t g = 0; g < 8; ++g) p.d.gear_speed[g] = from_int(static_cast<std::int32_t>(10 * (6 - g)));
    p.e.idle = 800;
    p.e.rev_limit = 8000;
    car->fwd = {F{0x3F800000u}, F{}, F{}};
    CarPart part;
    const F idle = mul(from_int(800), kRpm), limit = mul(from_int(8000), kRpm);
    moving_start(*car, part, F{0x3C23D70Au}); // 0.01 m/s: below idle
    EXPECT_EQ(car->omega.bits, idle.bits);
    // At 100 every threshold is passed and fifth gear applies: 100 x 10 = 1000 radians per second,
    // against a limiter of about 838.
    moving_start(*car, part, F{0x42C80000u}); // 100 m/s in first... held at the limiter
    EXPECT_EQ(car->omega.bits, limit.bits);
    EXPECT_EQ(car->turbo_load.bits, 0u); // no turbo: untouched
    // Marks the turbo fields with values of their own; boost_max is zero here, so the next start
    // must leave them as they are.
    car->turbo_lag = {7, 7};
    car->intake = F{0x40000000u};
    moving_start(*car, part, F{0x41A00000u});
    EXPECT_EQ(car->turbo_lag[0], 7);
    EXPECT_EQ(car->intake.bits, 0x40000000u);
    EXPECT_EQ(car->throttle.bits, 0x3F800000u);
    // A computer that follows its own line is not forced to full throttle.
    auto other = std::make_unique<Car>(*car);
    other->ai.mode = 1;
    other->throttle = F{};
    other->throttle_pedal = F{};
    moving_start(*other, part, F{0x41A00000u});
    EXPECT_EQ(other->throttle.bits, 0u);
    EXPECT_EQ(other->throttle_pedal.bits, 0u);
    // A stepless car's factor never falls below the ratio of its gear count.
    p.d.kind = 1;
    // 3000 rpm is about 314 radians per second and gear 1 has 50. At a speed of 10 the engine
    // would turn at 500, so the ratio becomes about 0.63. At 20 it would be 0.31 and is raised to
    // the floor of 0.5 set below.
    p.d.down_rpm[0] = 3000;
    p.d.ratio[5] = F{0x3F000000u};
    test::EeRandom r(5);
    for (int n = 0; n < 200; ++n) {
        const F v = r.f(0, 300);
        moving_start(*car, part, v);
        EXPECT_FALSE(plain::lt(car->later.ratio, F{0x3F000000u})) << n;
    }
    // ±1e30 with 255 gears: the rpm saturates, nothing reads outside its arrays.
    p.d.kind = 0;
    p.d.gears = 255;
    p.e.rev_limit = 65535;
    // Nothing is compared here; the calls just have to return for both signs.
    for (const std::uint32_t bits : {0x7149F2CAu, 0xF149F2CAu}) moving_start(*car, part, F{bits});
}

TEST(ForelapMileage, EqualsItsPlainFormAndItsTable) {
    test::EeRandom r(104);
    for (int n = 0; n < 20000; ++n) {
        const F fuel = r.f(-1, 2), distance = r.f(-10, 3000);
        ASSERT_EQ(mileage(fuel, distance), plain_mileage(fuel, distance)) << fuel.bits << " " << distance.bits;
    }
    const F one{0x3F800000u};
    // One bit step below the 0.001 limit, so it still counts as no distance.
    EXPECT_EQ(mileage(one, F{0x3A83126Eu}), 0);  // 0.001: not above the floor
    EXPECT_EQ(mileage(one, F{0x00000001u}), 0);  // zero exponent
    EXPECT_EQ(mileage(one, F{0xC2C80000u}), 0);  // negative distance
    EXPECT_EQ(mileage(F{}, F{0x447A0000u}), 999); // no fuel used
    EXPECT_EQ(mileage(F{0xBF800000u}, F{0x447A0000u}), 999); // negative fuel
    EXPECT_EQ(mileage(F{0x3A000000u}, F{0x447A0000u}), 999); // quotient above 999
    // 740 units of fuel over 1000 m: (1000 x 0.01) / 1, the console's 0.01 just below a
    // hundredth, truncates to 9; 1500 m give 14.
    EXPECT_EQ(mileage(F{0x44390000u}, F{0x447A0000u}), 9);
    EXPECT_EQ(mileage(F{0x44390000u}, F{0x44BB8000u}), 14);
}

TEST(ForelapMileage, TheMeterUpdatesOnTheThirtiethTickAndEveryThirtyAfter) {
    auto car = std::make_unique<Car>();
    car->p.d.kind = 3;
    CarPart part;
    // Must be overwritten: hybrid_start sets the countdown to 30 whatever it held before.
    part.mileage_countdown = 7;
    part.fuel_total = F{0x3F800000u};
    hybrid_start(*car, part);
    EXPECT_EQ(part.mileage_countdown, 30);
    EXPECT_EQ(part.fuel_total.bits, 0u);
    EXPECT_EQ(part.hybrid.charge().bits, 0x3F800000u);
    std::vector<int> updates;
    for (int tick = 1; tick <= 95; ++tick) {
        // Distance and fuel change on each tick, so a changed dist_mark is a sure sign of an
        // update.
        car->dist_total = from_int(100 * tick);
        part.fuel_total = from_int(tick);
        const F mark = part.dist_mark;
        mileage_tick(*car, part);
        if (part.dist_mark.bits != mark.bits) updates.push_back(tick);
    }
    EXPECT_EQ(updates, (std::vector<int>{30, 60, 90}));
    EXPECT_EQ(part.fuel_mark.bits, from_int(90).bits);
    // The meter covers the last window alone, not the whole drive: 30 units of fuel over 3000 of
    // distance, which comes to about 740.
    EXPECT_EQ(part.mileage, mileage(sub(from_int(90), from_int(60)), sub(from_int(9000), from_int(6000))));
}

TEST(ForelapHybrid, StartLeavesOtherKindsAlone) {
    // Every kind here differs from 3, the one that hybrid_start acts on in the test above.
    for (std::uint8_t kind : {0, 1, 2, 4, 255}) {
        auto car = std::make_unique<Car>();
        car->p.d.kind = kind;
        CarPart part;
        // A fill pattern makes any write to the hybrid state show up in the byte comparison with
        // the copy.
        std::memset(static_cast<void*>(&part.hybrid), 0x5A, sizeof part.hybrid);
        part.fuel_total = F{0x3F800000u};
        part.mileage = 77;
        part.mileage_countdown = 3;
        const CarPart before = part;
        hybrid_start(*car, part);
        EXPECT_EQ(std::memcmp(&part.hybrid, &before.hybrid, sizeof part.hybrid), 0);
        EXPECT_EQ(part.fuel_total.bits, 0x3F800000u);
        EXPECT_EQ(part.mileage, 77);
        EXPECT_EQ(part.mileage_countdown, 3);
    }
}

TEST(ForelapHybrid, EngineSpeedOfNoCurveIsZeroAndOtherwiseTheBisectedSpeedCurve) {
    auto car = std::make_unique<Car>();
    // A new car has an empty torque curve, and the answer is then zero for any input.
    EXPECT_EQ(hybrid_engine_speed(*car, F{0x42C80000u}).bits, 0u);
    test::EeRandom r(24);
    for (int n = 0; n < 200; ++n) {
        car->p.e.torque.n = static_cast<std::int16_t>(r.u(18));
        for (int k = 0; k < 16; ++k) {
            car->p.e.torque.x[k] = from_int(50 * (k + 1));
            car->p.e.torque.y[k] = r.f(0, 500);
        }
        // The torque curve is copied point by point into a larger table, the form that
        // hybrid_engine_speeds takes.
        torv::sim::exact::Table<24> t{};
        t.n = car->p.e.torque.n;
        for (int k = 0; k < 16; ++k) {
            t.x[k] = car->p.e.torque.x[k];
            t.y[k] = car->p.e.torque.y[k];
        }
        const auto s = rules::hybrid_engine_speeds(t);
        const F x = r.f(0, 300);
        // The lookup needs at least one point, so an empty curve is answered with zero before it
        // is called.
        const F want = s.n >= 1 ? torv::sim::exact::lookup_bisect(s.n, s.x.data(), s.y.data(), x) : F{};
        ASSERT_EQ(hybrid_engine_speed(*car, x).bits, want.bits) << n;
    }
}

} // namespace
} // namespace kelv::sim::forelap
