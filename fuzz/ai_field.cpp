// The computer-driver field over outside bytes: a drivers' file, four cars' records, states
// and specs from the input with their places and bodies, sixty steps of decisions, proximity
// and pace balancing, and a grid drawn from a race file and a request taken from the input.

#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "game/program/program.h"
#include "tests/support/field_fakes.h"
#include "tests/support/spec_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes taken from the front of the input, zeros once it runs out.
struct Take {
    // A view into the fuzzer's buffer that shrinks from the front; it owns nothing.
    std::span<const std::uint8_t> rest;
    std::uint8_t u8() {
        if (rest.empty()) return 0;
        const std::uint8_t v = rest[0];
        rest = rest.subspan(1);
        return v;
    }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
    // Reinterprets the bits without conversion, so NaNs, infinities and denormals reach the field
    // too.
    float f() { return std::bit_cast<float>(u32()); }
    std::span<const std::uint8_t> part(std::size_t n) {
        n = std::min(n, rest.size());
        const auto out = rest.first(n);
        rest = rest.subspan(n);
        return out;
    }
};

// Cars, driver list and pace must be ready before the Field is built from them; balance and extra
// line points are then set on the finished field.
void field_run(Take& in, const kelv::course::AiData& data) {
    using kelv::sim::ai::Field;
    kelv::test::FakeCars cars(4);
    cars.lap = in.f();
    for (std::size_t i = 0; i < 4; ++i) {
        auto& r = cars.records[i];
        for (torv::ee::F* f : {&r.a_y, &r.speed, &r.lock_hi, &r.lock_lo, &r.p.max_lock, &r.p.top_speed,
                               &r.throttle_pedal, &r.dt, &r.time_scale})
            f->bits = in.u32();
        r.race_hold = in.u8();
        r.hold = in.u8();
        r.driver_kind = in.u8();
        cars.states[i].distance = in.f();
        cars.states[i].crossings = static_cast<std::int32_t>(in.u32());
        cars.specs[i].set8(kelv::sim::spec_at::drive_layout, in.u8());
        cars.specs[i].set8(kelv::sim::spec_at::drive_layout + 1, in.u8());
    }
    std::vector<std::size_t> list;
    // Up to seven entries from 0 to 5 for four cars, so the list may be empty, repeat a car or
    // name one that does not exist: a byte of 10 gives 4.
    for (std::size_t k = in.u8() % 8; k > 0; --k) list.push_back(in.u8() % 6);
    kelv::sim::ai::Pace pace;
    for (auto& b : pace.balance_bytes) b = in.u8();
    pace.draw_keep = in.u8() & 1;
    pace.solo = in.u8() & 1;
    pace.threat_on = in.u8() & 1;
    for (std::size_t i = 0; i < 4; ++i) {
        auto& r = cars.records[i];
        for (auto* v : {&r.pos, &r.fwd, &r.lat}) *v = {torv::ee::F{in.u32()}, torv::ee::F{in.u32()}, torv::ee::F{in.u32()}};
        for (torv::ee::F* f : {&r.p.body_front, &r.p.body_rear, &r.p.body_width, &r.p.body_height}) f->bits = in.u32();
        r.ghost = in.u8() & 1;
        r.x535 = in.u8();
    }
    Field field(cars, data, kelv::sim::Program{}, list, pace);
    // Pace balancing in any mode with any spans.
    if (in.u8() & 1) {
        field.balance_on = true;
        for (auto& b : field.balance) b = in.u32();
    }
    for (std::size_t l = 0; l < 8; ++l) {
        // Adds up to four points to whatever the line already holds, so lines from a parsed file
        // grow and empty ones may stay empty.
        const std::size_t n = in.u8() % 5;
        for (std::size_t k = 0; k < n; ++k) {
            kelv::sim::ai::LinePoint p;
            p.distance.bits = in.u32();
            p.mode = in.u8() % 3;
            p.speed_offset = static_cast<std::int8_t>(in.u8());
            field.lines.lines[l].push_back(p);
        }
    }
    kelv::test::FakeSession session(cars);
    // Zero to five inputs for four cars, so the list can be too short as well as too long.
    std::vector<kelv::race::CarInput> inputs(in.u8() % 6);
    for (int step = 0; step < 60; ++step) {
        const std::uint8_t op = in.u8();
        // Ranges from -1 to 5, beyond the car indices at both ends: an op of 0 gives -1, and 6
        // gives 5.
        const int keep = static_cast<int>(op % 7) - 1;
        for (auto& d : field.drivers) {
            // A slot in the driver list may be null.
            if (!d) continue;
            if (op & 0x10) d->control = static_cast<std::int32_t>(in.u8() % 5);
            if (op & 0x20) d->kind = static_cast<std::int32_t>(in.u8() % 9);
            d->steer.bits = in.u32();
            d->throttle.bits = in.u32();
            // The line is any signed byte, and the top bit of op supplies the flag.
            if (op & 0x40) field.request_line(*d, static_cast<std::int8_t>(in.u8()), (op & 0x80) != 0);
        }
        // New distances every step can reorder the whole field between two steps.
        for (std::size_t i = 0; i < 4; ++i) cars.states[i].distance = in.f();
        field.step(session, inputs, keep, (op & 8) ? in.u8() : 0u);
        // Places count from 1, and must stay within the four cars even when distances are equal or
        // NaN.
        for (std::size_t i = 0; i < 4; ++i)
            if (field.places[i] < 1 || field.places[i] > 4) __builtin_trap();
        // Links are car indices 0 to 3 or -1 for none; a train holds at most the four cars.
        for (const auto& n : field.near)
            if (n.follow < -1 || n.follow > 3 || n.train < 0 || n.train > 4) __builtin_trap();
    }
}

// Builds a small database in memory, with one race and two enemy cars, so that the input varies
// the race file and the request while the tables stay well formed.
void grid_run(Take& in) {
    kelv::test::FileTree tree;
    const std::string f = "specdb/DB/";
    // The length must match the row width of 151 given to the RACE table below.
    kelv::test::DbBytes row(151, 0);
    row[62] = in.u8();
    tree.add(f + "RACE.idi", kelv::test::label_list({{"race_a", 5}}, 35));
    tree.add(f + "RACE.dbt", kelv::test::plain_table(151, {{5, row}}));
    tree.add(f + "ENEMY_CARS.idi", kelv::test::label_list({{"e1", 1}, {"e2", 2}}));
    tree.add(f + "ENEMY_CARS.dbt", kelv::test::plain_table(24, {{1, kelv::test::DbBytes(24, 0)}, {2, kelv::test::DbBytes(24, 0)}}));
    // Asks for 0 to 1020 bytes in steps of four, but gets fewer when the input runs out.
    const auto file = in.part(in.u8() * 4u);
    // Read as hexadecimal, the halves of the name are 35 and 5, the same numbers the RACE label
    // list uses above; change them together.
    tree.add(f + "RACES/0000002300000005", kelv::test::DbBytes(file.begin(), file.end()));
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    kelv::db::RaceEvents events(db, tree.reader());
    kelv::sim::ai::GridRequest request;
    request.race_code = (in.u8() & 1) ? "race_a" : "";
    request.car_code = (in.u8() & 1) ? "mine" : "";
    request.max_entry = static_cast<std::int32_t>(in.u32());
    request.overwrite_enemy_num = static_cast<std::int32_t>(in.u32());
    for (std::size_t k = in.u8() % 6; k > 0; --k) request.entry_cars.push_back((in.u8() & 1) ? "nil" : "c");
    const auto grid = kelv::sim::ai::grid_for(events, request, in.u32());
    // The limit grows with the request: three entry cars allow a grid of up to 259.
    if (grid.size() > 256 + request.entry_cars.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{kelv::fuzz::bytes(data, size)};
    // The first four bytes choose a length of 0 to 4095, so 4100 gives 4; what follows the file
    // drives both runs.
    const std::size_t file_size = in.u32() % 4096;
    const auto file = in.part(file_size);
    return kelv::fuzz::guarded([&] {
        kelv::course::AiData ai;
        // Caught here and not by the outer guard, so a refused file leaves ai as it was and the
        // runs below still happen.
        try {
            ai = kelv::course::AiData::parse(file);
        } catch (const torv::FormatError&) {
        }
        // Takes its bytes first; grid_run works on what remains, or on zeros, and is not reached
        // if this throws.
        field_run(in, ai);
        grid_run(in);
    });
}
