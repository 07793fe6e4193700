// The third game's exact car step over arbitrary car state: a whole car image, then the
// fields kept beside it and the step's tables, run through the driveline, steering, hub,
// bookkeeping and slip operations, then the engine output and turbo torque, the engine speed
// and the gear step under each byte of the gear settings. No read outside the car, no trap,
// no hang.
//
// Input: 5,852 image bytes; then byte 0 the release, bytes 1 to 4 the overrides of "the drive
// layout", "the engine condition factor", "the slip angle's direction" and "the soft doubles"
// (255 from 128 on: the release's own), byte 5 the electric flag, bytes 6 to 13 its torque and
// power limits, bytes 14 to 21 the slip bytes, bytes 22 to 57 the nine condition values,
// bytes 58 to 61 the gear settings, byte 62 the shift-held flag, bytes 63 and 64 the steps a
// second (50 when odd) and the kick flag; then the grip preparation's input (bytes 65 to 68
// the race-hold value, 69 to 84 the slipstream, 85 to 124 the wear limits) and the rolling
// curve (bytes 125 and 126 its count, 127 to 318 sixteen speeds, sixteen factors and sixteen
// surface coefficients), run through the preparation, rolling resistance, tyre curves and
// forces, the forward step, the lateral and yaw step and the stop hold; then the chassis
// phase over the synthetic phase road: bytes 319 to 542 the surface bumps (sixteen amplitudes,
// sixteen wave numbers, sixteen ramp switches, sixteen kinds, sixteen soft words), 543 to 558
// the brake heat constants, 559 to 590 the kind-7 ride settings (bit 1 of 559: supplied),
// 591 to 602 the pit mode, 603 the ground flag, 604 to 607 the random seed's bits; run through the ground contact,
// terrain factor, suspension, view follower, wheel spin, brake heat, tyre wear, pit flags and
// flaps. Then the whole per-car tick of a race on the same road, from the image again: after
// the 608 bytes, the race's inputs as they lie in memory (RaceInputs), then byte 0 the number
// of ticks less one (0 to 3), byte 1 the course category, byte 2 the kind-7 ride (bit 0) and
// the ground flag (bit 1), bytes 4 to 15 the throttle, brake and steering, 16 to 19 the
// hold's target heading; the pit mode and seed as above. Missing bytes read as zero.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/gear_choice.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/wheel_spin.h"
#include "engine/course/road.h"
#include "tests/support/phase_road.h"
#include "tests/support/phase_road_drive.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using namespace torv::sim::exact;

void check(bool ok) {
    if (!ok) std::abort();
}

std::uint8_t override_of(std::uint8_t b) { return b >= 128 ? 255 : b; }

const CourseGround& phase_ground() {
    static const torv::course::Road road = torv::course::Road::parse(kelv::test::phase_road());
    static const CourseGround ground(road);
    return ground;
}

// The whole tick, as the race runs it, on the image and the race inputs of the input.
void whole_tick(const std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 608>& extra, const PitMode& mode,
                std::uint32_t seed) {
    constexpr std::size_t at = kImageSize + 608;
    RaceInputs inputs;
    std::array<std::uint8_t, 20> tail{};
    if (size > at) {
        const std::size_t n = std::min(sizeof inputs, size - at);
        std::memcpy(static_cast<void*>(&inputs), data + at, n);
        // The race's own pointers are never bytes of the input.
        inputs.ground = nullptr;
        inputs.pass_by = nullptr;
        inputs.gaps = nullptr;
        if (size > at + sizeof inputs)
            std::memcpy(tail.data(), data + at + sizeof inputs, std::min(tail.size(), size - at - sizeof inputs));
    }
    auto word = [&](std::size_t k) {
        std::uint32_t v;
        std::memcpy(&v, tail.data() + k, 4);
        return torv::ee::F{v};
    };
    Car car{};
    load_image(car, std::span<const std::uint8_t>(data, kImageSize));
    car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(extra[0] % 8));
    car.emulation.steps_per_second = (extra[63] & 1) != 0 ? 50 : 60;
    static kelv::test::PhaseRoadRace race(RaceInputs{});
    race.use(inputs);
    race.pit = mode;
    race.course_category = tail[1];
    race.ride = (tail[2] & 1) != 0;
    race.ground_flag = (tail[2] & 2) != 0;
    race.target_heading = word(16);
    race.random.r = seed;
    race.enter(car);
    const kelv::test::PhaseControls controls{word(4), word(8), word(12)};
    constexpr torv::ee::F one{0x3F800000u};
    using torv::ee::compare;
    for (int t = 0; t <= (tail[0] & 3); ++t) {
        race.tick(car, controls);
        check(compare(car.steer_view, torv::ee::F{}) >= 0 && compare(car.steer_view, one) <= 0);
        for (const auto& w : car.w) {
            check(compare(w.load, torv::ee::F{}) >= 0);
            check(compare(w.brake_heat, torv::ee::F{}) >= 0 && compare(w.brake_heat, one) <= 0);
            check(compare(w.flap, torv::ee::F{0xBF800000u}) >= 0 && compare(w.flap, one) <= 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kImageSize) return 0;
    Car car{};
    load_image(car, std::span<const std::uint8_t>(data, kImageSize));
    std::array<std::uint8_t, 608> extra{};
    std::memcpy(extra.data(), data + kImageSize, std::min(extra.size(), size - kImageSize));
    auto word = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, extra.data() + at, 4);
        return torv::ee::F{v};
    };
    car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(extra[0] % 8));
    const torv::sim::Rule rules[] = {torv::sim::Rule::drive_layout, torv::sim::Rule::engine_condition,
                                     torv::sim::Rule::slip_angle_direction, torv::sim::Rule::soft_doubles};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t o = override_of(extra[1 + i]);
        car.emulation.overrides[static_cast<int>(rules[i])] = o == 255 ? 255 : static_cast<std::uint8_t>(o % 8);
    }
    car.electric.on = extra[5];
    car.electric.max_torque = word(6);
    car.electric.power = word(10);
    Statics statics;
    std::memcpy(statics.copied.data(), extra.data() + 14, 8);
    Condition condition;
    for (int i = 0; i < 9; ++i) condition.values[i] = word(22 + 4 * i);

    (void)driven_axle_speed(car);
    check(!torv::ee::is_zero(wheel_side_speed(car)) || wheel_side_speed(car).bits == 0);
    brakes_and_clutch(car);
    for (const auto& w : car.w) check(w.flags <= 3);
    if (car.electric.on != 0) check(car.clutch == 1);
    engine_rpm(car);
    wheel_steer(car);
    hub_offsets(car);
    speed_ramp(car);
    speed_bookkeeping(car, condition);
    // Moving forward, an odometer at its limit drops the carry.
    const bool backward = !torv::ee::is_zero(car.speed) && (car.speed.bits >> 31) != 0;
    if (!backward && car.odometer.bits == kOdometerLimit) check(car.odo_carry.bits == 0);
    slip_angles(car);
    for (const auto& w : car.w) {
        torv::ee::F sign;
        const torv::ee::F folded = slip_angle_fold(car.emulation, w.slip_dir, sign);
        check(sign.bits == 0x3F800000u || sign.bits == 0xBF800000u);
        (void)folded;
    }
    slip_ratios(car, statics);
    for (const auto& w : car.w) check(torv::ee::compare(w.slip_ratio, torv::ee::F{0x3F800000u}) <= 0 &&
                                      torv::ee::compare(w.slip_ratio, torv::ee::F{0xBF800000u}) >= 0);

    car.electric.shift_held = extra[62];
    car.emulation.steps_per_second = (extra[63] & 1) != 0 ? 50 : 60;
    const GearSettings settings{extra[58], extra[59], extra[60], extra[61]};
    (void)engine_output(car, car.throttle);
    const torv::ee::F boost_max = car.p.e.boost_max;
    (void)engine_torque(car, car.throttle);
    if (torv::ee::compare(boost_max, torv::ee::F{}) > 0) check(car.turbo_spool >= 1 && car.turbo_spool <= 127);
    if (!torv::ee::is_zero(boost_max))
        for (int s = 0; s < 2; ++s) check(torv::ee::is_zero(car.p.e.turbo_peak[s]) || car.turbo_lag[s] >= 0);
    engine_speed(car, Hybrid{});
    (void)gear_for_speed(car, car.speed);
    const int decision = shift_auto(car, settings, (extra[64] & 1) != 0);
    check(decision >= -1);
    const Car before = car;
    gear_step(car, settings);
    if (car.gear != before.gear && car.electric.on != 1 && before.clutch == 0) check(car.clutch == 0 || car.p.d.kind == 1);

    using torv::ee::compare;
    constexpr torv::ee::F one{0x3F800000u};
    PrepInput input;
    input.hold_input = static_cast<std::int32_t>(word(65).bits);
    for (int i = 0; i < 4; ++i) input.slipstream.values[i] = word(69 + 4 * i);
    WearParams& wp = input.wear;
    torv::ee::F* const wear[10] = {&wp.start_wear, &wp.start_grip_loss, &wp.wear_a, &wp.grip_a, &wp.wear_b,
                                   &wp.grip_b,     &wp.wear_limit,      &wp.grip_limit, &wp.grip_keep, &wp.wear_scale};
    for (int i = 0; i < 10; ++i) *wear[i] = word(85 + 4 * i);
    input.condition = condition;
    statics.point_count = static_cast<std::uint16_t>(extra[125] | extra[126] << 8);
    for (int i = 0; i < 16; ++i) {
        statics.speed_points[i] = word(127 + 4 * i);
        statics.resistance_points[i] = word(191 + 4 * i);
        statics.surface_factors[i] = word(255 + 4 * i);
    }
    const bool target = !torv::ee::is_zero(car.slip_target);
    prep(car, input);
    check(car.race_hold == (input.hold_input > 0 ? 1 : 0));
    if (target) check(compare(car.slip_filter, one) <= 0);
    else check(compare(car.slip_filter, torv::ee::F{}) >= 0);
    if (!torv::ee::is_zero(input.wear.wear_limit) && (car.x535 & 0x10) == 0)
        for (const auto& w : car.w) check(compare(w.wear, input.wear.wear_limit) <= 0);
    rolling_resistance(car, statics);
    check(car.drive_sum.bits == 0 && car.x4d0.bits == 0 && car.x4d4.bits == 0 && car.a_x.bits == 0);
    tyre_curves(car);
    tyre_long_force(car, statics);
    tyre_slip_force(car);
    for (const auto& w : car.w)
        if (torv::ee::is_zero(w.slip_fade)) check(w.force_a.bits == 0 && w.force_b.bits == 0);
    forward_step(car);
    const bool in_air = airborne(car);
    const torv::ee::F yaw = car.yaw_rate;
    lateral_yaw(car, in_air);
    if (in_air) check(car.yaw_rate.bits == yaw.bits && car.a_y.bits == 0 && car.lat_g.bits == 0);
    else check(compare(torv::ee::F{car.yaw_rate.bits & 0x7FFFFFFFu}, torv::ee::F{0x40C90FDBu}) <= 0);
    for (const auto& w : car.w) (void)low_speed_hold(w, (extra[64] & 2) != 0);
    stop_hold(car, in_air);
    if (!in_air && car.hold == 0 && (car.race_hold != 0 || car.driver_kind == 8)) check(car.speed.bits == 0 && car.yaw_rate.bits == 0);
    step_length(car);

    SurfaceBumps bumps;
    for (int i = 0; i < 16; ++i) {
        bumps.scales[i] = word(319 + 4 * i);
        bumps.rates[i] = word(383 + 4 * i);
        bumps.bytes_a[i] = extra[447 + i];
        bumps.bytes_b[i] = extra[463 + i];
        bumps.soft[i] = word(479 + 4 * i).bits;
    }
    BrakeHeatConsts heat;
    for (int i = 0; i < 4; ++i) heat.values[i] = word(543 + 4 * i);
    Kind7Ride ride;
    ride.present = extra[559];
    for (int i = 0; i < 7; ++i) ride.values[i] = word(563 + 4 * i);
    const PitMode mode{static_cast<std::uint8_t>(word(591).bits), static_cast<std::int32_t>(word(595).bits),
                       static_cast<std::uint8_t>(word(599).bits)};
    const GroundCounts counts = ground_contact(car, phase_ground(), bumps, (extra[603] & 1) != 0);
    check(counts.flagged <= 4 && counts.soft <= 4);
    const GroundCounts again = ground_counts(car, bumps);
    check(again.flagged == counts.flagged && again.soft == counts.soft);
    for (int i = 0; i < 4; ++i)
        if (car.g[i].miss != 0) check(car.w[i].bump.bits == 0);
    terrain_factor(car);
    check(car.bump_mask <= 15);
    suspension(car, (extra[559] & 2) != 0 ? &ride : nullptr);
    for (int i = 0; i < 4; ++i) {
        check(compare(car.w[i].load, torv::ee::F{}) >= 0);
        (void)damper_force(car.p.susp[i / 2], car.w[i].damper_v);
        (void)kind7_ride_force(car, i, car.susp_x[i], ride);
    }
    view_follow(car);
    wheel_spin(car);
    check(compare(car.steer_view, torv::ee::F{}) >= 0 && compare(car.steer_view, one) <= 0);
    brake_heat(car, heat);
    for (const auto& w : car.w) check(compare(w.brake_heat, torv::ee::F{}) >= 0 && compare(w.brake_heat, one) <= 0);
    const std::uint8_t flags = car.x535;
    tire_wear(car, input.wear);
    check(car.x535 == flags);
    wear_flags(car, input.wear, mode);
    check((car.x535 & flags) == flags && (car.x535 & ~flags & ~0x0Cu) == 0);
    torv::Vu0Random random;
    std::uint32_t seed;
    std::memcpy(&seed, extra.data() + 604, 4);
    random.r = 0x3F800000u | (seed & 0x7FFFFFu);
    flaps(car, random);
    for (const auto& w : car.w) check(compare(w.flap, torv::ee::F{0xBF800000u}) >= 0 && compare(w.flap, one) <= 0);
    for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{255}}) (void)tire_record_index(car.p, 3, kind);

    whole_tick(data, size, extra, mode, 0x3F800000u | (seed & 0x7FFFFFu));
    return 0;
}
