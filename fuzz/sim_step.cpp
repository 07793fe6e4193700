// A six-car race session on a flat road, stepped 120 times with per-step car inputs from the
// input (every float of CarInput, recorded pad frames of any bytes, short and long spans),
// one car's state loaded as a moment and one car memory restored, both of raw input bytes,
// and the per-car operations at indices from the input.

#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/spec_fixtures.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
    float f32() { return std::bit_cast<float>(u32()); }
    // Raw bytes into a plain record; what the input lacks stays as it was.
    template <class T>
    void fill(T& out) {
        const std::size_t n = std::min(sizeof(T), bytes.size() - std::min(at, bytes.size()));
        std::memcpy(reinterpret_cast<unsigned char*>(&out), bytes.data() + at, n);
        at += n;
    }
};

struct World {
    kelv::test::PartDb db;
    kelv::sim::Equipment car;
    kelv::sim::Program program;
    std::shared_ptr<const kelv::course::Runway> runway;
    std::unique_ptr<kelv::sim::Session> start;
    static kelv::test::Rnw4 road();
    World()
        : car(kelv::test::full_car(db)), program(kelv::test::spec_program(kelv::test::race_program_bytes())),
          runway(std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(road().bytes()))) {
        std::vector<kelv::sim::Entry> entries(6);
        for (auto& e : entries) e.equipment = car;
        kelv::sim::Session::Options o;
        o.settle_steps = 0;
        start = std::make_unique<kelv::sim::Session>(db.db(), program, runway, entries, std::nullopt, &o);
    }
};

// Clusters of ten triangles or so, as course roads have them, so that a run stays quick.
kelv::test::Rnw4 World::road() {
    kelv::test::Rnw4 r = kelv::test::start_road({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
    kelv::test::add_clusters(r, 6);
    return r;
}

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    Take in{{data, size}};
    kelv::sim::Session& s = *w.start;
    // The session is rebuilt from the built one's records each run, as a rewind would.
    std::vector<kelv::sim::Session::Memory> saved(6);
    for (std::size_t i = 0; i < 6; ++i) s.save(i, saved[i]);
    const auto reset = [&] {
        for (std::size_t i = 0; i < 6; ++i) s.restore(i, saved[i]);
        s.step_work.step_accumulator = 0;
        s.published.posed.clear();
        s.published.poses.clear();
        s.published.shown_records.clear();
        s.controls.pit_hold_marks.clear();
        s.rule_state.laps_flag = false;
    };
    reset();
    kelv::fuzz::guarded([&] {
        // Raw records through the two ways in.
        auto car = std::make_unique<torv::sim::exact::Car>(s.sim_cars[0]);
        auto extra = std::make_unique<kelv::sim::Extra>(s.extras[0]);
        const std::uint8_t which = in.u8();
        if (which & 1) {
            in.fill(*car);
            in.fill(*extra);
            s.load_moment(in.u8() % 8, *car, *extra);
        }
        if (which & 2) {
            auto memory = std::make_unique<kelv::sim::Session::Memory>();
            s.save(1, *memory);
            in.fill(memory->car);
            in.fill(memory->extra);
            in.fill(memory->record);
            s.restore(in.u8() % 8, *memory);
        }
        std::array<std::uint8_t, 32> pad{};
        for (int step = 0; step < 120; ++step) {
            const std::size_t span = in.u8() % 9;
            std::vector<kelv::race::CarInput> inputs(span);
            for (auto& c : inputs) {
                const std::uint8_t f = in.u8();
                if (f & 1) c.steer = in.f32();
                if (f & 2) c.throttle = in.f32();
                if (f & 4) c.brake = in.f32();
                if (f & 8) c.steer_angle = in.f32();
                c.aux = in.u8();
                c.shift_up = f & 16;
                c.shift_down = f & 32;
                c.reverse = (f & 64) ? 1 : 0;
                c.computer = in.u8();
                c.shift_lockout = in.u8();
                c.control = in.u8();
                if (f & 128) {
                    in.fill(pad);
                    c.pad_bytes = pad.data();
                }
            }
            const std::uint8_t op = in.u8();
            const auto car_index = static_cast<std::size_t>(static_cast<std::int8_t>(in.u8()));
            switch (op % 16) {
            case 0: s.set_posed(car_index, true); break;
            case 1: s.pose(car_index, s, in.u8()); break;
            case 2: s.apply_impulse(car_index, in.f32(), in.f32(), in.f32(), in.f32()); break;
            case 3: s.release_start(static_cast<int>(car_index)); break;
            case 4: s.set_pit_hold(car_index, static_cast<std::uint16_t>(in.u32())); break;
            case 5: s.set_shown(car_index, {{in.f32(), in.f32(), in.f32()}, in.f32()}); break;
            case 6: s.place_standing(car_index, in.u32(), in.u32(), in.u32(), in.u32()); break;
            case 7: s.settle_moved(car_index, {in.u32(), in.u32(), in.u32()}); break;
            case 8: s.set_crossings(car_index, static_cast<int>(in.u32())); break;
            case 9: s.new_tire(car_index, static_cast<int>(in.u8()) - 2); break;
            case 10: {
                auto one = s.solo(car_index);
                if (one) one->step_once({});
                break;
            }
            default: break;
            }
            if (op & 16) {
                s.hold_once(inputs);
            } else {
                // A frame's time, or a value of any bits that runs at most a few steps.
                float t = (op & 32) ? in.f32() : 1.0f / 60.0f;
                if (!(std::fabs(t) <= 0.1f) && !std::isnan(t)) t = 0.05f;
                s.step(inputs, t);
            }
        }
        for (std::size_t i = 0; i < 6; ++i) (void)s.crossings(i);
        if (s.cars().size() != 6) __builtin_trap();
    });
    return 0;
}
