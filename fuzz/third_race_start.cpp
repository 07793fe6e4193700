// The exact race's start over outside bytes: the course's shape (length, width, grid slots,
// stop points, line 6), the program's driver sets, flying start grid, initial lines and ASCC
// switches of any length, the race configuration, conductor, grid mode, level, handicap and
// start type, and 1 to 32 entries of any slots, flags, conditions and overrides. A start
// either builds one record a car or refuses with its runtime error; a short program table's
// range error passes through as the start promises.

#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/race_start.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/start_course.h"
#include "tests/support/third_car_database.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

using namespace torv::sim::exact;

namespace {

struct Car0 {
    torv::data::CarDatabase db;
    Equipment equipment;
};

const Car0& car0() {
    static const Car0 c = [] {
        kelv::test::ThirdCarDatabaseBuilder b;
        const kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 285);
        Car0 out{b.build(), {}};
        out.equipment = stock_equipment(out.db, car.label, car.parts);
        return out;
    }();
    return c;
}

void table(ProgramData& program, ProgramData::Table t, kelv::fuzz::FieldInput& in) {
    const std::size_t n = in.u8() % 40;
    program.tables[static_cast<std::size_t>(t)].bytes = in.bytes(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    kelv::test::StartCourse shape;
    shape.length = static_cast<float>(in.u8() % 4) * 250.0f + 50.0f;
    shape.width = static_cast<float>(in.u8() % 16) + 1.0f;
    shape.slots = in.u8() % 9;
    shape.slot_gap = static_cast<float>(in.u8() % 20);
    shape.stop_points = in.u8() % 12;
    shape.walls = (in.u8() & 1) != 0;
    shape.line6_x = (in.u8() & 1) != 0 ? -1.0f : static_cast<float>(in.u8() % 20);
    const auto release = static_cast<torv::sim::Program>(in.u8() % 8);
    const auto built = shape.build(release);
    ProgramData& program = built->program;
    kelv::test::put_race_counts(program);
    for (std::uint32_t i = 0; i < 96; ++i) program.poke(ProgramData::Table::driver_sets, i, in.u8());
    if ((in.u8() & 1) != 0) table(program, ProgramData::Table::driver_sets, in);
    table(program, ProgramData::Table::flying_start_grid, in);
    table(program, ProgramData::Table::stop_zone_switches, in);
    for (std::uint32_t i = 0; i < 12; ++i) program.poke(ProgramData::Table::initial_lines, i, in.u8() % 10);
    for (std::uint32_t r = 0; r < 4; ++r) {
        const std::uint8_t rule = in.u8() % torv::sim::kRuleCount;
        program.behaviour.overrides[rule] = in.u8() % 9;
    }

    StartRace race = built->race();
    race.database = &car0().db;
    in.fill(race.config);
    race.conductor = static_cast<Conductor>(in.u8() % 9);
    race.grid_mode = in.u8() % 3;
    race.level = in.u8();
    race.drive_mode = in.u8() % 4;
    race.start_type = static_cast<std::int32_t>(in.un(4));
    race.handicap = static_cast<std::int32_t>(in.un(4));
    race.slot_key = in.un(4);
    if ((in.u8() & 1) != 0) race.walls = nullptr;

    std::vector<StartEntry> entries(1 + in.u8() % 32);
    for (StartEntry& e : entries) {
        e.equipment = car0().equipment;
        e.player = in.u8();
        e.grid_slot = in.u8() % 40;
        e.pedal_style = static_cast<std::int32_t>(in.un(1));
        e.wheel_type = static_cast<std::int8_t>(in.u8());
        e.entry_flag_a = in.u8();
        e.entry_flag_b = in.u8();
        for (F& c : e.condition) c = F{in.un(4)};
        e.best_lap = in.un(4);
        e.driver_address = static_cast<std::int32_t>(in.un(4));
        e.driver_overrides_on = in.u8() % 2;
        in.fill(e.driver_overrides);
    }
    return kelv::fuzz::guarded([&] {
        try {
            const StartedCars s = start_cars(race, entries);
            if (s.images.size() != entries.size() || s.laters.size() != entries.size()) std::abort();
            for (const auto& image : s.images)
                if (image.size() != kImageSize) std::abort();
        } catch (const std::out_of_range&) {
        }
    });
}
