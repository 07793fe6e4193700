// One computer driver's decision over outside bytes: its parameters, a car record image, the
// tyre record and the racing lines from the input, then sixty decisions; the outputs must stay
// in their clamps and the laws must answer in range; the car ahead and the proximity records
// from the input too, whose links stay among the cars and contact levels in 0 to 1.

#include "engine/sim/exact/car.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sim/ai/field.h"
#include "game/program/program.h"
#include "tests/support/field_fakes.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

using torv::ee::F;

// Consumes the input once from the front and yields zeros afterwards, so a short input still
// completes a whole run. Adding, removing or reordering a read changes what the later bytes mean
// for existing inputs.
struct Take {
    std::span<const std::uint8_t> rest;
    std::uint8_t u8() {
        if (rest.empty()) return 0;
        const std::uint8_t v = rest[0];
        rest = rest.subspan(1);
        return v;
    }
    // The top byte becomes unsigned before its shift, because 0x80 or more shifted by 24 does not
    // fit a signed int.
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
    F f() { return F{u32()}; }
    // Returns at most what is left, possibly nothing, so callers must use the size of the result
    // and not n.
    std::span<const std::uint8_t> part(std::size_t n) {
        n = std::min(n, rest.size());
        const auto out = rest.first(n);
        rest = rest.subspan(n);
        return out;
    }
};

// Both ends count as inside, so a value clamped exactly to a limit passes.
bool between(F v, F lo, F hi) { return torv::ee::compare(v, lo) >= 0 && torv::ee::compare(v, hi) <= 0; }

void run(Take& in) {
    using kelv::sim::ai::Field;
    kelv::test::FakeCars cars(2);
    cars.lap = std::bit_cast<float>(in.u32());
    cars.loose_byte = in.u8() & 1;
    cars.wear = (in.u8() & 1) != 0;
    cars.japan_flag = (in.u8() & 1) != 0;
    // Full size and zeroed first: when the input has fewer bytes, the rest of the image stays
    // zero.
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
    const auto given = in.part(image.size());
    std::copy(given.begin(), given.end(), image.begin());
    torv::sim::exact::load_image(cars.records[0], image);
    // The step time is the session's, never the image's.
    cars.records[0].dt = F{0x3C888889u};
    // These bits are 60.0, the reciprocal of the 1/60 set above. The pair must agree and must be
    // set after load_image, which fills the record from outside bytes.
    cars.records[0].inv_dt = F{0x42700000u};
    // Copied after the times are fixed, so the second car has them too. It starts as a twin of the
    // first and gets its own position, directions and body further down.
    cars.records[1] = cars.records[0];
    auto& tire = cars.extras[0].tire;
    for (auto& t : tire.tire) {
        t.grip = in.f();
        t.peak_slip = in.f();
        t.brake_peak = in.f();
        // The right side of an assignment is evaluated first, so the value's four bytes come
        // before the index byte. A repeated index overwrites the earlier value; slots not drawn
        // keep what they had.
        for (int k = 0; k < 4; ++k) t.mu[static_cast<std::size_t>(in.u8() % 24)] = in.f();
        t.load_curve.n = static_cast<std::int16_t>(in.u8() | in.u8() << 8);
        for (auto& x : t.load_curve.x) x = in.f();
        for (auto& y : t.load_curve.y) y = in.f();
    }
    for (auto& row : tire.tire_index)
        for (auto& b : row) b = in.u8();
    tire.mean_slip = in.f();
    cars.extras[0].steer.axle_weight = {in.f(), in.f()};
    for (std::size_t i = 0; i < 2; ++i) {
        cars.states[i].distance = std::bit_cast<float>(in.u32());
        cars.states[i].speed = std::bit_cast<float>(in.u32());
        cars.states[i].position = {std::bit_cast<float>(in.u32()), 0, std::bit_cast<float>(in.u32())};
        for (auto& w : cars.states[i].wheels) w.surface = in.u8();
    }
    kelv::sim::ai::Pace pace;
    pace.solo = in.u8();
    pace.draw_keep = in.u8() & 1;
    for (auto& s : pace.start_delays) s = static_cast<std::int16_t>(in.u8() | in.u8() << 8);
    // Only car 0 is listed as a driver; car 1 serves as the other car for the proximity records.
    const std::vector<std::size_t> list{0};
    Field field(cars, kelv::course::AiData{}, kelv::sim::Program{}, list, pace);
    // Selectors are reduced to small ranges, for example a byte of 7 gives steer_law 3, while the
    // gains and limits below take any 32 bits.
    auto& u = field.tables.tuning;
    u.steer_law = in.u8() % 4;
    u.aim_flags = in.u8();
    u.lat_limit_on = in.u8() & 1;
    u.blend_hold = in.u8() % 3;
    u.corner_draw = in.u8() & 1;
    u.braking_draw = in.u8() & 1;
    u.side_slowdown = in.u8() & 1;
    for (F* f : {&u.wheel_gain, &u.yaw_boost, &u.track_gain, &u.offset_gain, &u.heading_gain, &u.rate_damping,
                 &u.wheel_damping, &u.yaw_damping, &u.track_damping, &u.offset_damping, &u.heading_damping,
                 &u.offset_limit, &u.shift_rate, &u.lat_limit, &u.lat_low, &u.lat_high, &u.blend_rate})
        *f = in.f();
    field.tables.loaded = (in.u8() & 1) != 0;
    field.tables.japan = (in.u8() & 1) != 0;
    field.lines.lap = cars.lap;
    // Each line is refilled with 0 to 5 points, so empty and single-point lines occur as well; a
    // byte of 11 gives 5.
    for (auto& line : field.lines.lines) {
        line.clear();
        const std::size_t n = in.u8() % 6;
        for (std::size_t k = 0; k < n; ++k) {
            kelv::sim::ai::LinePoint p;
            p.mode = in.u8() % 3;
            p.brake_percent = static_cast<std::int8_t>(in.u8());
            p.speed_offset = static_cast<std::int8_t>(in.u8());
            p.surface = static_cast<std::int32_t>(in.u32());
            p.crest = in.u8();
            for (F* f : {&p.x, &p.z, &p.distance, &p.radius, &p.pitch, &p.bank}) *f = in.f();
            line.push_back(p);
        }
    }
    Field::Driver& d = *field.drivers[0];
    for (F* f : {&d.params.brake_factor, &d.params.speed_scale, &d.params.speed_offset, &d.params.steer_gain,
                 &d.params.look_speed, &d.params.look_min, &d.params.look_max, &d.params.front_weight,
                 &d.params.throttle_scale, &d.params.downforce, &d.params.grip_bonus})
        *f = in.f();
    // The rate comes from a parameter byte in tenths of a turn of degrees, as the setup makes it.
    d.params.steer_rate = torv::ee::mul(torv::ee::from_int(10 * in.u8()), F{0x3C8EFA34u});
    for (auto& b : d.wheel_layout.wheels.bytes) b = in.u8();
    // Any signed byte is allowed here, so negative line numbers and ones beyond the last line
    // reach the decision code.
    d.line = static_cast<std::int8_t>(in.u8());
    d.prev_line = static_cast<std::int8_t>(in.u8());
    d.segment = static_cast<std::int8_t>(in.u8());
    d.control = in.u8() % 5;
    d.bvex_level = static_cast<std::int8_t>(in.u8());
    d.line_change = in.f();
    // The pedal half's parameters and the car ahead.
    d.params.pit_speed = in.f();
    d.params.corner_bonus = in.f();
    d.params.bonus_ticks = static_cast<std::int32_t>(in.u32());
    d.params.line_aim = (in.u8() & 1) != 0;
    d.params.aim_angle = in.f();
    d.params.aim_speed = in.f();
    field.tables.raw_excess = in.u8() & 1;
    field.pace.threat_on = in.u8() & 1;
    field.pace.no_passing = in.u8() & 1;
    // Car 0 gets new directions but keeps the position from its image, while car 1 gets both, so
    // the two can lie anywhere relative to each other.
    for (auto* v : {&cars.records[1].pos, &cars.records[1].fwd, &cars.records[1].lat, &cars.records[0].fwd,
                    &cars.records[0].lat})
        *v = {in.f(), in.f(), in.f()};
    for (std::size_t i = 0; i < 2; ++i) {
        auto& body = cars.records[i].p;
        for (F* f : {&body.body_front, &body.body_rear, &body.body_width, &body.body_height}) *f = in.f();
        cars.records[i].x535 = in.u8();
    }

    auto& car = cars.records[0];
    // About 0.785, the least steering lock that the check below assumes.
    const F max_steer{0x3F490FD9u};
    // Driver and car state carry over from step to step, so a later decision starts from whatever
    // the earlier ones left behind.
    for (int step = 0; step < 60; ++step) {
        // Each bit lets one change or extra call happen in this step. With 0x85 the kind, the
        // speed and the larger group under 128 are replaced, and the rest stays as the last step
        // left it.
        const std::uint8_t op = in.u8();
        if (op & 1) d.kind = in.u8() % 9;
        if (op & 2) d.recovery = in.u8() % 3;
        if (op & 4) car.speed = in.f();
        if (op & 8) car.heading = in.f();
        if (op & 16) d.position = in.f();
        // A multiple of four from 0 to 1020. It is drawn afresh each step, so it may also go
        // backwards.
        field.steps = in.u8() * 4u;
        field.clock = in.u32();
        if (op & 128) {
            cars.records[1].speed = in.f();
            cars.records[0].gear = in.u8();
            d.cooldown = static_cast<std::int16_t>(in.u8() | in.u8() << 8);
            d.corner_steps = static_cast<std::uint16_t>(in.u8() | in.u8() << 8);
            d.last_kind = in.u8() % 6;
            field.places[0] = static_cast<std::int32_t>(in.u32());
            field.lat_pos[0] = in.f();
            field.course_rate[0] = in.f();
            field.course_rate[1] = in.f();
            d.countdown = in.u8();
        }
        // Runs before decide_car so that the proximity records reflect the cars as changed for
        // this step.
        field.proximity();
        for (const auto& n : field.near) {
            // With two cars a link is index 0 or 1, or -1 for none, and a train cannot count more
            // than both cars.
            if (n.follow < -1 || n.follow > 1 || n.train < 0 || n.train > 2) __builtin_trap();
            if (!between(n.contact, F{0u}, F{0x3F800000u})) __builtin_trap();
        }
        // Saved before the decision, because the steering bounds below are built from the previous
        // command.
        const F cmd = car.steer_cmd;
        kelv::race::CarInput input;
        field.decide_car(0, input);
        // Masking the top bit gives the absolute value, as the outside image may hold a negative
        // lock. The result is never below max_steer.
        const F lock = torv::ee::max(F{car.p.max_lock.bits & 0x7FFFFFFFu}, max_steer);
        // The range widens to include the old command: with a lock of 1.0 and a command of 2.0,
        // steering may lie from -1.0 to 2.0. A command that began outside the lock is therefore no
        // failure.
        const F lo = torv::ee::min(cmd, -lock);
        const F hi = torv::ee::max(cmd, lock);
        if (!between(d.steer, lo, hi)) __builtin_trap();
        if (!between(d.throttle, F{0u}, F{0x3F800000u})) __builtin_trap();
        if (!between(d.brake, F{0u}, F{0x3F800000u})) __builtin_trap();
        if (d.recovery < 0 || d.recovery > 2) __builtin_trap();
        if (d.braking_state < 0 || d.braking_state > 5) __builtin_trap();
        if (d.line >= 0 && !field.lines.lines[static_cast<std::size_t>(d.line & 7)].empty()) {
            const F s = field.corner_speed(d, in.u8());
            // The answer is either the car's top speed bit for bit, which outside data may make
            // very low, or at least about 5.56.
            if (s.bits != car.p.top_speed.bits && torv::ee::compare(s, F{0x40B1C71Bu}) < 0) __builtin_trap();
        }
        if (op & 32) field.bvex_experience(d, in.u8() % 3, in.f());
        if (op & 64) field.blip(d, in.u8());
        // Checked again because the optional calls above take the driver and must also leave the
        // throttle within 0 to 1.
        if (!between(d.throttle, F{0u}, F{0x3F800000u})) __builtin_trap();
        // Cleared so that suggest starts without the previous step's result.
        d.suggestion = {};
        field.suggest(d);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{kelv::fuzz::bytes(data, size)};
    return kelv::fuzz::guarded([&] { run(in); });
}
