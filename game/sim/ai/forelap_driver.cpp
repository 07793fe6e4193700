/*
 * Turns a driver's bytes into the float parameters the control laws read, then adjusts them for an
 * event and the car's weight. driver_event multiplies and adds in place, so it has to follow
 * driver_set. At run time hold works the throttle of a waiting car, and begin resets the commands
 * before a decision fills them.
 */
#include "game/sim/ai/forelap_driver.h"

#include "engine/base/ee_constants.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/rules/aid_tables.h"

#include <algorithm>
#include <span>

namespace kelv::sim::ai::forelap {

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kFive;
using torv::ee::constants::kTen;
using torv::ee::constants::kHundred;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kKmh;
using torv::ee::constants::kDegree;
constexpr F kRevUpRank = 0x3E4CCCCCu;    // 0.2
constexpr F kEaseOffRank = 0x3ECCCCCCu;  // 0.4
constexpr F kLaunch = 0x3F200000u;       // 0.625
constexpr F kLaunchRank = 0x3B03126Eu;   // 0.002

F clamp01(F v) {
    if (v < kZero) return kZero;
    if (v > kOne) return kOne;
    return v;
}

} // namespace

void driver_set(torv::sim::exact::Driver& d, const std::uint8_t* s) {
    // Kept as a reciprocal: a byte of 80 gives 1.25, and braking turns the part above one into a
    // margin where throttle tapers.
    d.brake_factor = torv::ee::div(kHundred, int_f(s[0]));
    d.speed_scale = int_f(s[1]) * kHundredth;
    d.speed_offset = s[2] == 100 ? kZero : int_f(s[2] - 100) * kKmh;
    d.yaw_gain = int_f(5 * s[3]) * kHundredth;
    d.sat_throttle = int_f(s[4]) * kHundredth;
    d.sat_brake = int_f(s[5]) * kHundredth;
    // Also a reciprocal, so lookahead needs no division; a byte of 100 puts look_max at 200 km/h.
    d.look_speed = torv::ee::div(kOne, int_f(2 * s[6]) * kKmh);
    d.look_min = int_f(s[7]);
    d.look_max = int_f(s[8]);
    d.throttle_scale = kOne;
    d.aids = rules::driver_block(std::span<const std::uint8_t, rules::kDriverRecordBytes>(s, rules::kDriverRecordBytes));
    d.front_weight = int_f(s[14]) * kHundredth;
    d.corner_bonus = int_f(s[15]) * kKmh;
    d.steer_rate = int_f(10 * s[16]) * kDegree;
    d.bonus_ticks = 10 * s[17];
    d.pit_speed = int_f(s[18] == 0 ? 80 : s[18]) * kKmh;
}

void driver_downforce(torv::sim::exact::Driver& d, const torv::sim::exact::Params& p) {
    d.downforce = torv::ee::div(p.downforce_coef[0] + p.downforce_coef[1], p.weight);
}

void driver_event(torv::sim::exact::Driver& d, int t, int b, int v, int control, int entry) {
    int g = v == 0 ? 100 : v;
    int h = b == 0 ? 100 : b;
    int l = 0;
    // Spreads the field by entry number: entry 1 gets 103% yaw gain, 4 km/h less offset, speed 4
    // points lower and brake 7 points lower.
    if (control == 2) {
        d.yaw_gain = d.yaw_gain * (int_f(97 + 3 * ((entry + 1) % 3)) * kHundredth);
        l = -2 * ((7 * entry) % 5);
        g = g - 4 * (entry & 1);
        h = h - 7 * (entry % 3);
    }
    const int throttle = t == 0 ? 100 : std::min(t, 100);
    if (throttle != 100) d.throttle_scale = int_f(throttle) * kHundredth;
    if (h != 100) d.brake_factor = d.brake_factor * torv::ee::div(kHundred, int_f(h));
    if (g != 100) d.speed_scale = d.speed_scale * (int_f(g) * kHundredth);
    if (l != 0) d.speed_offset = d.speed_offset + (int_f(l) * kKmh);
}

void hold(torv::sim::exact::Car& car, int n) {
    const F r = int_f(car.rank);
    car.clutch_req = kZero;
    const std::int32_t rpm = car.rpm;
    const std::int32_t up = car.p.d.up_rpm;
    // Two thresholds keep the revs swinging: with up_rpm 8000 the blip ends at 7500 and restarts
    // below 6000.
    if (n > 12) {
        if (car.blip != 0)
            car.blip = rpm < (15 * up) / 16 ? 1 : 0;
        else
            car.blip = rpm < (3 * up) / 4 ? 1 : 0;
        if (car.blip != 0) {
            const F rate = kFive - (r * kRevUpRank);
            car.ai.throttle = torv::ee::min(car.ai.throttle + (car.dt * rate), kOne);
        } else {
            const F rate = kTen - (r * kEaseOffRank);
            const F t = car.ai.throttle - (car.dt * rate);
            car.ai.throttle = t < kZero ? kZero : t;
        }
        return;
    }
    // Being 400 rpm over with a rev_limit of 8000 is a share of 0.05, which takes 0.1 off the
    // launch throttle; revs under up_rpm add to it.
    const F over = rpm == up ? kZero : int_f(rpm - up);
    const F share = rpm == up ? kZero : torv::ee::div(over, int_f(car.p.e.rev_limit));
    const F base = kLaunch - (r * kLaunchRank);
    car.ai.throttle = clamp01(base - (kTwo * share));
}

void begin(torv::sim::exact::Car& car) {
    car.ai.throttle = kZero;
    // steer moves on from this value at a limited rate, so it starts at the present command.
    car.ai.steer = car.steer_cmd;
    car.ai.brake = kZero;
    car.ai.reverse = 0;
    car.ai.xa9 = 0;
    car.ai.shift_lock = 0;
    if (car.ai.blend > kZero) {
        const F b = car.ai.blend - car.dt;
        car.ai.blend = b < kZero ? kZero : b;
    }
}

} // namespace kelv::sim::ai::forelap
