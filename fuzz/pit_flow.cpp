// The pit stops over outside bytes: a course's pit-line markers, one car's pit record, then a
// run of per-step inputs and posted choices (as recordings and peers give them) through
// `before`, the flow's step and `after` with fake hooks for 2,000 steps. A hold above 721 is
// a finding.

#include "fuzz/support/fuzz_input.h"
#include "game/sim/ai/pit_flow.h"
#include "game/sim/ai/pit_stops.h"
#include "tests/support/pit_fakes.h"

#include <bit>
#include <cstdlib>

namespace {

using torv::ee::F;

// Follows one car, `me`, of a field of one to twelve along two paths that begin from the same pit
// record. One path is the PitStops object, with the view rewritten between its two calls each
// step; the other is a separate copy of the record, handed straight to the hold, flow, choice and
// refuel functions. Both use the same stops object, whose wheels and line the copy's calls take.
// Every value comes from one byte reader, so the number of bytes drawn earlier decides what later
// bytes mean.
struct Take {
    std::span<const std::uint8_t> all, rest;
    std::size_t loop = 0; // where a finished input starts again
    // Never runs dry: at the end it starts again from `loop`, and gives 0 when `loop` is itself at
    // or past the end, as with empty input.
    std::uint8_t u8() {
        if (rest.empty()) {
            if (loop >= all.size()) return 0;
            rest = all.subspan(loop);
        }
        const std::uint8_t v = rest[0];
        rest = rest.subspan(1);
        return v;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
};

void check(const kelv::sim::ai::PitCar& c) {
    if (c.hold > 721) std::abort();
}

void run(Take& in) {
    namespace ai = kelv::sim::ai;
    // Byte 25 gives 25 % 12 + 1 = 2 cars, and `me` is then 0 or 1, always a valid index.
    const std::size_t n = 1 + in.u8() % 12;
    const std::size_t me = in.u8() % n;
    // Any bit pattern is let through, so the lap length may be NaN, infinite, zero or negative.
    const float lap = std::bit_cast<float>(in.u32());
    std::vector<float> markers(in.u8() % 24);
    for (float& m : markers) m = std::bit_cast<float>(in.u32());

    kelv::test::PitField pf(n, markers, lap);
    for (std::size_t k = 0; k < markers.size(); ++k) pf.field->lines.lines[4][k].heading = F{in.u32()};
    pf.field->drivers[me]->control = in.u8() % 3;
    kelv::test::FakePitView view(n);
    kelv::test::FakePitSim sim(n);
    sim.log_calls = false;
    sim.wear = in.u8() & 1;
    sim.grip_limit = F{in.u32()};
    auto& sc = sim.cars[me];
    sc.tank_on = in.u8() & 1;
    sc.fuel = F{in.u32()};
    sc.tank = F{in.u32()};
    sc.fuel_distance = F{in.u32()};
    sc.fuel_used = F{in.u32()};
    for (std::size_t k = in.u8() % 6; k > 0; --k) sc.grips.push_back(F{in.u32()});
    for (std::size_t k = in.u8() % 6; k > 0; --k) sc.wears.push_back(F{in.u32()});
    sc.front_kind = in.u8();
    sc.rear_kind = in.u8();

    ai::PitRace race;
    race.laps = in.u8() % 8;
    race.pits_on = in.u8() & 1 ? 1 : 0;
    race.minutes = in.u8() % 4;
    race.menu_service = in.u8() & 1;
    race.refuel_rate = in.u8();
    race.bvex_start = in.u8() & 1;
    std::array<std::uint8_t, 16> codes{};
    for (auto& c : codes) c = in.u8();

    ai::PitStops stops(*pf.field, kelv::sim::Program{}, n, sim.hooks(), race);
    const ai::PitFlow flow(codes);
    // A reference into the stops, so the checks in the loop see what `before` and `after` wrote.
    ai::PitCar& car = stops.cars[me];
    car.flags = in.u8();
    car.service = in.u16();
    // The starting hold must already lie within 0 to 721, or the first check could abort on the
    // input alone; 1000 becomes 278.
    car.hold = static_cast<std::uint16_t>(in.u16() % 722);
    car.declined = in.u8();
    car.drive_through = in.u8() % 3;
    car.wait = static_cast<std::int16_t>(in.u16());
    car.front_tire = in.u8();
    car.rear_tire = in.u8();
    // A copy: from here on the two records change independently.
    ai::PitCar alone = car;

    std::vector<kelv::race::CarInput> inputs(n);
    std::vector<ai::PitAction> actions;
    // Set-up bytes are not replayed: once the input runs out, only the part after this point
    // repeats. If set-up used up everything, each later byte reads 0.
    in.loop = in.all.size() - in.rest.size();
    for (int step = 0; step < 2000; ++step) {
        const std::uint8_t what = in.u8();
        // The index runs to n + 1, so choices for cars that do not exist are posted too.
        if (what & 1) stops.post_choice(in.u8() % (n + 2), in.u32());
        if (what & 2) stops.request(me, (what & 4) != 0);
        if (what & 8) stops.toggle_request(in.u8() % (n + 2));
        stops.before(*pf.field, inputs);
        check(car);
        auto& vc = view.cars[me];
        vc.distance = F{in.u32()};
        vc.speed = F{in.u32()};
        vc.lateral_speed = F{in.u32()};
        const std::uint8_t bits = in.u8();
        vc.any_contact = bits & 1;
        vc.wall_contact = bits & 2;
        vc.pit_ground = bits & 4;
        // Needs bits 3 to 6 all set: 0x78 poses the car, 0x38 does not. A posed step therefore
        // also counts a crossing.
        vc.posed = (bits & 0x78) == 0x78;
        if (bits & 8) ++vc.crossings;
        vc.back_crossings = bits & 0x80 ? 1 : 0;
        sc.drive_through = in.u8() % 4;
        view.steps += in.u8();
        stops.after(view, *pf.field);
        check(car);

        ai::PitInputs pin;
        pin.distance = vc.distance;
        pin.previous_distance = stops.previous_distance[me];
        pin.course_length = torv::ee::from_host(lap);
        pin.speed = vc.speed;
        pin.lateral_speed = vc.lateral_speed;
        pin.control = in.u8() % 4;
        pin.mode = in.u8() % 8;
        pin.car = static_cast<std::uint32_t>(me);
        pin.lap_state = in.u8() % 3;
        pin.any_contact = vc.any_contact;
        pin.wall_contact = vc.wall_contact;
        pin.pit_lane = !markers.empty();
        pin.crossed = bits & 8;
        pin.japan = bits & 16;
        pin.bvex_start = bits & 32;
        if (alone.hold != 0) ai::pit_hold_step(alone, stops.wheels);
        // The callback draws from the same input, so each call the flow makes shifts the bytes
        // read afterwards.
        flow.step(alone, pin, stops.line(), actions, [&] { return static_cast<std::uint16_t>(in.u16()); });
        if (alone.hold > 721) std::abort();
        // A choice on the lone car as a recording would post it.
        const std::uint32_t packed = in.u32();
        // One word carries the four arguments, lowest byte first: 0x04030201 passes 1, 2, 3, 4.
        ai::pit_choice(alone, static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                       static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24));
        F fuel{in.u32()};
        ai::pit_refuel(alone, fuel, F{in.u32()}, F{in.u32()}, in.u8());
        if (alone.hold > 721) std::abort();
        (void)stops.in_stretch(me, lap);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        // `all` stays whole because `loop` is an offset from its start; `rest` shrinks as bytes
        // are taken.
        Take in{kelv::fuzz::bytes(data, size), kelv::fuzz::bytes(data, size)};
        run(in);
    });
}
