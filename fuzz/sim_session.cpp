// A race session over a flat road with one to eight cars of the spec fixtures' database whose
// equipment bytes, grid places, start kinds, speeds, distances, explicit places and line
// starts come from the input, with the event's rule block; construction throws one of its texts or completes, then 30 steps.

#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/spec_fixtures.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
    float f32() { return std::bit_cast<float>(u32()); }
};

struct World {
    kelv::test::PartDb db;
    kelv::sim::Equipment car;
    kelv::sim::Program program;
    std::shared_ptr<const kelv::course::Runway> runway;
    // Clusters of ten triangles or so, as course roads have them, so that a run stays quick.
    static kelv::test::Rnw4 road() {
        kelv::test::Rnw4 r = kelv::test::start_road({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
        kelv::test::add_clusters(r, 6);
        return r;
    }
    World()
        : car(kelv::test::full_car(db)), program(kelv::test::spec_program(kelv::test::race_program_bytes())),
          runway(std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(road().bytes()))) {
        (void)db.db();
    }
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    Take in{{data, size}};
    const int n = 1 + in.u8() % 8;
    std::vector<kelv::sim::Entry> entries(static_cast<std::size_t>(n));
    for (auto& e : entries) {
        e.equipment = w.car;
        const std::uint8_t flags = in.u8();
        // A few equipment bytes from the input, at places the input picks.
        for (int k = in.u8() % 8; k > 0; --k) e.equipment.bytes[in.u8() % kelv::sim::Equipment::kSize] = in.u8();
        if (flags & 1) e.grid_place = static_cast<std::int32_t>(in.u32());
        if (flags & 2) e.start_kind = static_cast<std::int32_t>(in.u32() % 12) - 1;
        if (flags & 4) e.start_speed = in.f32();
        if (flags & 8) e.start_distance = in.f32();
        if (flags & 16) e.place = kelv::course::Runway::Place{in.f32(), in.f32(), in.f32(), in.f32()};
        if (flags & 32) {
            kelv::sim::Entry::LineStart l;
            l.kind = static_cast<std::int32_t>(in.u8() % 6);
            l.x = in.u32();
            l.z = in.u32();
            l.y = in.u32();
            l.angle = in.u32();
            l.segment = static_cast<std::int32_t>(in.u32());
            l.speed = static_cast<std::int32_t>(in.u32());
            l.mode = in.u8();
            e.line_start = l;
        }
        e.driver = static_cast<std::int8_t>(in.u8());
        e.setup_byte = in.u8();
        e.fuel_flag = (flags & 64) != 0;
        e.pedal_style = (flags & 128) ? static_cast<std::int32_t>(in.u8()) : -1;
    }
    kelv::sim::Session::Options options;
    options.settle_steps = in.u8() % 4;
    for (std::uint8_t& b : options.rule_block) b = in.u8();
    kelv::fuzz::guarded([&] {
        kelv::sim::Session s(w.db.db(), w.program, w.runway, entries, std::nullopt, &options);
        if (s.cars().size() != entries.size()) __builtin_trap();
        for (int k = 0; k < 30; ++k) s.step({}, 1.0f / 60.0f);
        s.release_start(static_cast<int>(in.u8()) - 1);
    });
    return 0;
}
