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
// second (50 when odd) and the kick flag. Missing bytes read as zero.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/gear_choice.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kImageSize) return 0;
    Car car{};
    load_image(car, std::span<const std::uint8_t>(data, kImageSize));
    std::array<std::uint8_t, 65> extra{};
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
    return 0;
}
