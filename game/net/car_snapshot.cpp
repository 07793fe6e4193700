/*
 * Turns a simulated car into the record sent to other players and applies a received one to a
 * local car. On the sending side, motion, entry and recent inputs are gathered into a snapshot,
 * whose seconds and world vectors are then derived from its tick and motion. On the receiving
 * side, the validity check bounds the numbers, the motion is forced onto the car, and the input is
 * rebuilt to drive it for a step. Both sides share the fixed-point scales and the bit layout of
 * the mode byte, so packing and unpacking must change together.
 */
#include "game/net/car_snapshot.h"

#include "game/sim/rules/pad_frame.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::net {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::net::CarMotion;

namespace {

// A 16-bit value spans about ±32 at scale 1024, ±256 at 128 and ±0.5 at 65536; anything larger
// saturates.
constexpr double kRateScale = 1024, kRimScale = 128, kSuspScale = 65536;

// Maps 0 to 1 onto 0 to 4096, so 0.5 gives 2048; driver_input divides by the same 4096.
std::uint16_t pedal(float v) {
    const double x = std::clamp(static_cast<double>(v), 0.0, 1.0) * 4096.0;
    return static_cast<std::uint16_t>(std::floor(x + 0.5));
}

// Keeps the car's value when it quantises to the received number, else the received one.
void put_quantised(F& field, std::int16_t q, double scale) {
    // The local value has more precision than the received one. At scale 1024 a field of 0.5001
    // quantises to 512, so a received 512 leaves it alone instead of flattening it to 0.5.
    if (quantise(field, scale) == q) return;
    field = from_host(static_cast<float>(static_cast<double>(q) * (1.0 / scale)));
}

} // namespace

std::int16_t quantise(F value, double scale) {
    const double x = static_cast<double>(to_host(value)) * scale;
    // Negative values are mirrored before rounding, so -2.5 becomes -3 just as 2.5 becomes 3. A
    // NaN fails this comparison and the next, and ends as -32768.
    if (std::fabs(x) < 32767.0) return static_cast<std::int16_t>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
    return x > 0 ? std::int16_t{32767} : std::int16_t{-32768};
}

CarMotion car_motion(const sim::Session& session, std::size_t i) {
    CarMotion m;
    if (i >= session.sim_cars.size()) return m;
    const auto& c = session.sim_cars[i];
    m.pos = {c.pos.x, c.pos.y, c.pos.z};
    m.vel = {c.vel.x, c.vel.y, c.vel.z};
    m.heading = c.heading, m.pitch = c.pitch, m.roll = c.roll, m.yaw_rate = c.yaw_rate;
    m.omega = c.omega, m.steer_cmd = c.steer_cmd;
    m.axle_speed = c.axle_speed;
    m.pitch_rate_q = quantise(c.pitch_rate, kRateScale);
    m.roll_rate_q = quantise(c.roll_rate, kRateScale);
    for (std::size_t k = 0; k < 4; ++k) {
        m.rim_speed_q[k] = quantise(c.w[k].rim_speed, kRimScale);
        m.susp_q[k] = quantise(c.w[k].susp, kSuspScale);
    }
    m.gear = c.gear;
    m.clutch = c.clutch;
    return m;
}

float put_motion(sim::Session& session, std::size_t i, const CarMotion& m) {
    if (i >= session.sim_cars.size()) return 0;
    auto& c = session.sim_cars[i];
    // The old pose must be copied before the writes below: it decides whether the car moved, and
    // gives settle_moved and the returned distance their starting point.
    const torv::sim::exact::Vec3 old = c.pos;
    const F heading = c.heading, pitch = c.pitch, roll = c.roll;
    c.pos = {m.pos[0], m.pos[1], m.pos[2]};
    c.vel = {m.vel[0], m.vel[1], m.vel[2]};
    c.heading = m.heading, c.pitch = m.pitch, c.roll = m.roll, c.yaw_rate = m.yaw_rate;
    c.omega = m.omega, c.steer_cmd = m.steer_cmd;
    c.axle_speed = m.axle_speed;
    c.gear = m.gear;
    c.clutch = m.clutch;
    put_quantised(c.pitch_rate, m.pitch_rate_q, kRateScale);
    put_quantised(c.roll_rate, m.roll_rate_q, kRateScale);
    for (std::size_t k = 0; k < 4; ++k) {
        put_quantised(c.w[k].rim_speed, m.rim_speed_q[k], kRimScale);
        put_quantised(c.w[k].susp, m.susp_q[k], kSuspScale);
    }
    // Compares bit patterns, not float values, so any changed bit counts, even 0.0 against -0.0. A
    // change in velocity or wheel state alone does not trigger settling.
    const bool moved = c.pos.x.bits != old.x.bits || c.pos.y.bits != old.y.bits || c.pos.z.bits != old.z.bits ||
                       c.heading.bits != heading.bits || c.pitch.bits != pitch.bits || c.roll.bits != roll.bits;
    if (moved) session.settle_moved(i, old);
    // Measured after settle_moved has run, from the position the car holds by then.
    const float dx = to_host(c.pos.x) - to_host(old.x), dy = to_host(c.pos.y) - to_host(old.y),
                dz = to_host(c.pos.z) - to_host(old.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

torv::net::CarEntry car_entry(const sim::Session& session, std::size_t i, bool asm_aid, bool tcs) {
    torv::net::CarEntry e;
    if (i >= session.sim_cars.size()) return e;
    const auto& c = session.sim_cars[i];
    // The masks keep each value within its small field: three bits for style and steer mode, two
    // for control, four for driver kind.
    e.pedal_style = c.pedal_style & 7;
    if (i < session.extras.size()) e.steer_mode = session.extras[i].input.steer_class & 7;
    e.asm_ = asm_aid;
    e.tcs = tcs;
    e.control = static_cast<std::uint8_t>(c.control) & 3;
    e.driver_kind = c.driver_kind & 15;
    return e;
}

torv::net::PadInput pad_input(const race::CarInput& input) {
    torv::net::PadInput p;
    // A computer driver's pedals come from the float fields, so no pad bytes are needed; steering
    // stays at its default here because driver_input takes it from the motion.
    if (input.computer == 1) {
        p.throttle = pedal(input.throttle);
        p.brake = pedal(input.brake);
        p.aux_a = input.reverse != 0 ? 1 : 0;
        return p;
    }
    if (input.pad_bytes == nullptr) return p;
    const auto f = sim::rules::PadFrame::from_bytes(input.pad_bytes);
    p.buttons = f.analog & 0x1F;
    // Bits 0 to 2 hold the steer source and bit 3 the special flag: source 3 with special set
    // gives 11, which driver_input splits back into 3 and 1.
    p.modes = static_cast<std::uint8_t>((f.steer_source & 7) | (f.special != 0 ? 8 : 0));
    p.shift = f.shift;
    p.steer = f.steer;
    p.throttle = f.accel;
    p.brake = f.brake;
    p.aux_a = f.reverse;
    p.aux_b = f.side_brake;
    return p;
}

race::CarInput driver_input(const torv::net::PadInput& in, const torv::net::CarEntry& entry, const CarMotion& motion,
                            std::array<std::uint8_t, 32>& record, bool fresh) {
    race::CarInput out;
    // A quiet NaN marks the steering angle as not given; only the computer branch replaces it with
    // a number.
    out.steer_angle = std::bit_cast<float>(0x7FC00000u);
    out.control = 2;
    if (entry.control != 0) {
        out.computer = 1;
        out.control = entry.control;
        out.throttle = static_cast<float>(in.throttle) / 4096.0f;
        out.brake = static_cast<float>(in.brake) / 4096.0f;
        out.reverse = in.aux_a != 0 ? 1 : 0;
        out.steer_angle = to_host(motion.steer_cmd);
        return out;
    }
    sim::rules::PadFrame f;
    f.analog = in.buttons;
    f.steer_source = in.modes & 7;
    f.special = (in.modes >> 3) & 1;
    f.shift = fresh ? in.shift : std::int8_t{0};
    f.steer = in.steer;
    f.accel = in.throttle;
    f.brake = in.brake;
    f.reverse = in.aux_a;
    f.side_brake = in.aux_b;
    f.to_bytes(record.data());
    out.pad_bytes = record.data();
    return out;
}

torv::net::CarSnapshot make_snapshot(const sim::Session& session, std::size_t car, const torv::net::CarEntry& entry,
                                     std::uint32_t counter, std::int32_t tick, std::int32_t laps,
                                     const torv::net::PadInput* inputs, std::int32_t count) {
    torv::net::CarSnapshot s;
    s.counter = counter;
    s.tick = tick;
    s.motion = car_motion(session, car);
    s.entry = entry;
    s.laps = static_cast<std::uint8_t>(std::clamp(laps, 0, 255));
    s.rev_limit = car < session.sim_cars.size() && session.sim_cars[car].rev_limiter != 0;
    // Without an input array the count is 0, so the copy loop never reads through the null
    // pointer; otherwise at most three are taken.
    s.input_count = static_cast<std::uint8_t>(inputs == nullptr ? 0 : std::clamp(count, 0, 3));
    for (std::size_t k = 0; k < s.input_count; ++k) s.inputs[k] = inputs[k];
    // Must come after tick and motion are set, since it derives its fields from them.
    complete_snapshot(s);
    return s;
}

void complete_snapshot(torv::net::CarSnapshot& s) {
    // Ticks run at 3000 a second: tick 4500 is 1.5 s, and ticks before the start give negative
    // seconds.
    s.seconds = static_cast<float>(static_cast<double>(s.tick) / 3000.0);
    const auto& m = s.motion;
    // Swaps the simulation's axes into world order with one sign turned: (1, 2, 3) becomes (1, 3,
    // -2).
    s.world_pos = {to_host(m.pos[0]), to_host(m.pos[2]), -to_host(m.pos[1])};
    s.world_vel = {to_host(m.vel[0]), to_host(m.vel[2]), -to_host(m.vel[1])};
}

bool sane(torv::net::CarSnapshot& s, int gears) {
    const auto& m = s.motion;
    // Has to precede the limit test, because a NaN compares false with every limit and would pass
    // it.
    if (torv::net::has_non_finite(m)) return false;
    static constexpr float kLimits[14] = {100000, 100000, 100000, 500, 500, 500, 1000,
                                          7,      7,      100,    10000, 4, 10000, 10000};
    // Limit k applies to word k, so the table's order must follow that of motion_words.
    const auto words = torv::net::motion_words(m);
    for (std::size_t k = 0; k < words.size(); ++k)
        if (std::fabs(to_host(words[k])) > kLimits[k]) return false;
    // A car reported with no gears is still allowed gear 1.
    if (m.gear > std::max(gears, 1) || m.clutch > 3) return false;
    if (s.tick < -1800000 || s.tick > 259200000) return false;
    for (std::size_t k = 0; k < std::min<std::size_t>(s.input_count, 3); ++k) {
        auto& in = s.inputs[k];
        // Source values 1, 5 and 7 are replaced by 3 while the special bit is kept: 13 (8 + 5)
        // becomes 11 (8 + 3).
        if ((in.modes & 3) == 1 || (in.modes & 7) == 7) in.modes = static_cast<std::uint8_t>((in.modes & 8) | 3);
        in.steer = std::clamp<std::int16_t>(in.steer, -4096, 4096);
        for (std::uint16_t* v : {&in.throttle, &in.brake, &in.aux_a, &in.aux_b}) *v = std::min<std::uint16_t>(*v, 4096);
        in.shift = std::clamp<std::int8_t>(in.shift, -1, 1);
    }
    return true;
}

} // namespace kelv::net
