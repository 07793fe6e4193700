#include "tests/support/driving_race_disc.h"

#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/field_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"

#include <string>
#include <utility>

namespace kelv::test {

RaceDiscSpec driving_ring(RaceDiscSpec spec) {
    if (!(spec.ring_radius > 0)) spec.ring_radius = 80;
    if (spec.checkpoints == RaceDiscSpec{}.checkpoints) spec.checkpoints = 32;
    spec.drivers = true;
    return spec;
}

SessionRaceDisc driving_race_disc(const RaceDiscSpec& given, const std::map<std::uint32_t, std::uint8_t>& changes) {
    RaceDiscSpec spec = driving_ring(given);
    if (spec.body_width_mm > 0)
        for (RaceCar& car : spec.cars) car.box_mm = {1300, spec.body_width_mm, 950, 950};
    std::vector<GameFile> files = race_disc_files(spec);
    if (spec.body_width_mm > 0) {
        // Each car's variation as its fitted part: rows of the part id (8 bytes, the low word
        // the variation id race_disc_files gives car i, 101 + i).
        std::vector<DbRow> rows;
        for (std::uint32_t i = 0; i < spec.cars.size(); ++i) {
            DbBytes row(8, 0);
            poke32(row, 0, 101 + i);
            rows.push_back({i + 1, row});
        }
        for (GameFile& f : files)
            if (f.path == "specdb/DB/CAR_VARIATION_american.dbt") {
                const DbBytes table = packed_table(8, rows);
                f.bytes = std::string(table.begin(), table.end());
            }
    }
    // The course's road is the field disc's ring (its clusters list every gate, so the road
    // measures the distance along the lap; one start place 3 m past the gate) and its
    // drivers' file the field disc's, its line in every line's place.
    FieldDiscSpec ring;
    ring.radius = spec.ring_radius;
    ring.gates = spec.checkpoints;
    ring.straight = spec.ring_straight;
    ring.walls = spec.ring_walls;
    Env0 env;
    env.size = spec.env_size;
    env.flags = spec.env_flags;
    env.floats = spec.env_floats;
    Rnw4 road = field_ring(ring);
    mark_stop_box(road, spec.stop_box);
    std::map<int, CourseBytes> sections{{1, sample_model_set(0)}, {32, env.bytes()}, {55, road.bytes()}};
    if (!spec.photo_location.empty()) sections[51] = spec.photo_location;
    const CourseBytes course = course_file(sections, 64);
    const CourseBytes line = field_drivers_file(spec.ring_radius, 4 * spec.checkpoints, true, spec.ring_straight);
    for (GameFile& f : files) {
        if (f.path == "crs/" + spec.course) f.bytes = std::string(course.begin(), course.end());
        if (f.path == "crs/" + spec.course + ".ad") f.bytes = std::string(line.begin(), line.end());
    }
    // Every car is the driving car, car i's "GENERIC_CAR" row i + 1 (the ids race_disc_files
    // gives), its parts list 900 + i.
    PartDb parts;
    for (std::size_t i = 0; i < spec.cars.size(); ++i)
        list_driving_stock(parts, spec.cars[i].label, static_cast<std::uint32_t>(i + 1),
                           static_cast<std::uint32_t>(900 + i), spec.torque_times);
    add_part_files(files, parts);
    auto bytes = driving_field_program_bytes();
    if (spec.pad_steering) add_pad_steering(bytes);
    for (const auto& [address, value] : changes) bytes[address] = value;
    return {std::move(files), us_program(bytes)};
}

SessionRaceDisc driving_stock_disc(const RaceDiscSpec& spec) {
    std::vector<GameFile> files = race_disc_files(spec);
    PartDb parts;
    for (std::size_t i = 1; i < spec.cars.size(); ++i)
        list_driving_stock(parts, spec.cars[i].label, static_cast<std::uint32_t>(i + 1),
                           static_cast<std::uint32_t>(900 + i), 10);
    add_part_files(files, parts);
    return {std::move(files), us_program(driving_disc_program_bytes())};
}

} // namespace kelv::test
