/*
 * Builds in memory the files of a small game disc for race tests: a course, a car database, car
 * models and, when asked, a drivers' file. A spec's cars are numbered from 1 in their order, and
 * that numbering ties the database rows to the stock parts added later. Database tables are first
 * gathered in a tree, then merged with the course and model files in a map keyed by path, so each
 * path comes out once. Stock parts go onto the finished list and only fill in paths it lacks. The
 * program file is made separately and is paired with the files for a world that runs a session.
 */
#include "tests/support/race_world_disc.h"

#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace kelv::test {
namespace {

constexpr const char* kFolder = "specdb/DB/";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

} // namespace

CourseBytes race_course_file(std::size_t env_size, std::uint32_t env_flags, int checkpoints,
                             const std::map<std::size_t, float>& env_floats, const CourseBytes& photo_location,
                             float ring_radius, const CourseBytes& course_sounds, const CourseBytes& vxrw_road,
                             float scenery_wall, const std::array<float, 4>& stop_box, const CourseBytes& env_sky,
                             const CourseBytes& scenery) {
    // Given scenery bytes win over a wall, and a wall over the plain sample set, so a scenery_wall
    // passed along with scenery has no effect.
    const CourseBytes scene = !scenery.empty()    ? scenery
                              : scenery_wall > 0 ? wall_model_set(scenery_wall)
                                                 : sample_model_set(0);
    Env0 env;
    env.size = env_size;
    env.flags = env_flags;
    env.floats = env_floats;
    Rnw4 road = start_road({{8, 0, 8, 0}, {16, 0, 8, 0}, {24, 0, 8, 0}, {32, 0, 8, 0}});
    road.checkpoints.resize(static_cast<std::size_t>(checkpoints));
    if (ring_radius > 0) {
        // The ring replaces the whole straight road, including the gates just resized, so the
        // checkpoint count has to be passed again here.
        road = ring_road(ring_radius, checkpoints, 5);
        add_clusters(road, 4);
        // Heading pi faces -z, the way the gates run from (radius, 0, 0); the second place
        // stands one radian of the ring behind the first, clear of a camera behind car 0.
        road.places = {{ring_radius, 0, 0, 3.14159265f},
                       {ring_radius * std::cos(1.0f), 0, ring_radius * std::sin(1.0f), 3.14159265f - 1.0f}};
    }
    // Marking comes after the choice of road, since marks put on the straight road would be lost
    // when the ring replaces it.
    mark_stop_box(road, stop_box);
    std::map<int, CourseBytes> sections{{1, scene}, {32, env.bytes()}, {55, road.bytes()}};
    if (!photo_location.empty()) sections[51] = photo_location;
    if (!course_sounds.empty()) sections[35] = course_sounds;
    if (!env_sky.empty()) sections[23] = env_sky;
    if (!vxrw_road.empty()) {
        // The course carries one road or the other, never both. The ring, its start places and the
        // stop-box marks live in section 55, so none of them reach a course given a VXRW road.
        sections.erase(55);
        sections[28] = vxrw_road;
    }
    return course_file(sections, 64);
}

CourseBytes race_drivers_file() {
    std::vector<AiPoint> line;
    // Both ends are included, which gives 17 points, and the eight lines are identical copies.
    for (int z = 0; z <= 320; z += 20) {
        AiPoint p;
        p.x = 32;
        p.z = static_cast<float>(z);
        line.push_back(p);
    }
    return drivers_file({{1, fixed_lines(std::vector<std::vector<AiPoint>>(8, line))}});
}

std::vector<GameFile> race_disc_files(const RaceDiscSpec& spec) {
    FileTree tree;
    std::vector<SampleCar> cars;
    bool any_long = false;
    std::uint32_t id = 1;
    for (const RaceCar& car : spec.cars) {
        // The fifth value is 100 plus the car's id, so the first car gets 101 and the second 102.
        cars.push_back({car.label, id, car.name, car.model + "_01", 100 + id, car.paints});
        any_long = any_long || !car.long_name.empty();
        ++id;
    }
    add_car_tables(tree, kFolder, cars);
    // The variation rows again, with each car's box.
    std::vector<DbRow> variations;
    // One row per paint, all under the car's variation id: a car with two paints gives two rows
    // that differ only in byte 4, holding 1 and 2.
    for (std::size_t i = 0; i < spec.cars.size(); ++i)
        for (unsigned k = 0; k < spec.cars[i].paints; ++k) {
            DbBytes row(52, 0);
            row[0] = static_cast<std::uint8_t>(cars[i].variation_id);
            row[4] = static_cast<std::uint8_t>(k + 1);
            for (std::size_t b = 0; b < 4; ++b) {
                std::uint32_t bits = 0;
                // Copies the float's bit pattern, not a rounded integer; the four values land at
                // bytes 16, 20, 24 and 28.
                std::memcpy(&bits, &spec.cars[i].box_mm[b], 4);
                poke32(row, 16 + 4 * b, bits);
            }
            variations.push_back({cars[i].variation_id, row});
        }
    tree.add(std::string(kFolder) + "VARIATIONamerican.dbt", packed_table(52, variations));
    // One long name is enough to write these tables for every car; a car without one then points
    // at an empty string.
    if (any_long) {
        // Rows of 12 bytes: the name's index in the shared pool at 0, the long name's at 8.
        const auto count = static_cast<std::uint32_t>(spec.cars.size());
        std::vector<DbRow> rows;
        std::vector<std::string> pool;
        for (std::uint32_t i = 0; i < count; ++i) {
            DbBytes row(12, 0);
            poke32(row, 0, i);
            // The pool holds all the names first and then all the long names, in car order. With
            // two cars, car 0 uses entries 0 and 2, and car 1 entries 1 and 3.
            poke32(row, 8, count + i);
            rows.push_back({i + 1, row});
            pool.push_back(spec.cars[i].name);
        }
        for (const RaceCar& car : spec.cars) pool.push_back(car.long_name);
        tree.add(std::string(kFolder) + "CAR_NAME_american.dbt", packed_table(12, rows));
        tree.add(std::string(kFolder) + "american_StrDB.sdb", string_pool(pool));
        tree.add(std::string(kFolder) + "CAR_NAME_american_StrDB.sdb", string_pool(pool));
    }
    if (!spec.wings.empty()) tree.add(std::string(kFolder) + "WING.idi", label_list(spec.wings, 30));
    // Chassis rows of 26 bytes, the wheelbase in millimetres at byte 4 (table 6).
    std::vector<DbRow> chassis;
    std::vector<std::pair<std::string, std::uint32_t>> chassis_labels;
    for (const RaceCar& car : spec.cars) {
        if (car.wheelbase_mm == 0) continue;
        // Row ids count only the cars that have a wheelbase, so they can differ from car ids: if
        // only the second car has one, its row is 1.
        const auto row_id = static_cast<std::uint32_t>(chassis.size() + 1);
        DbBytes row(26, 0);
        // Low byte first: 2500 mm is 0x09C4, stored as C4 then 09.
        row[4] = static_cast<std::uint8_t>(car.wheelbase_mm);
        row[5] = static_cast<std::uint8_t>(car.wheelbase_mm >> 8);
        chassis.push_back({row_id, row});
        chassis_labels.emplace_back("ch_" + car.label, row_id);
    }
    if (!chassis.empty()) {
        tree.add(std::string(kFolder) + "CHASSIS.dbt", packed_table(26, chassis));
        tree.add(std::string(kFolder) + "CHASSIS.idi", label_list(chassis_labels, 6));
    }

    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : tree.files()) files[path] = text_of(bytes);
    files["crs/" + spec.course] =
        text_of(race_course_file(spec.env_size, spec.env_flags, spec.checkpoints, spec.env_floats, spec.photo_location,
                                 spec.ring_radius, spec.course_sounds, spec.vxrw_road, spec.scenery_wall,
                                 spec.stop_box, spec.env_sky, spec.scenery));
    // Cars that share a model write the same path, so the disc holds that model once.
    for (const RaceCar& car : spec.cars)
        if (car.has_model) files["car/lod/" + car.model] = text_of(box_car());
    if (spec.drivers) files["crs/" + spec.course + ".ad"] = text_of(race_drivers_file());
    // Extras go in last, so an extra with the path of a generated file replaces it.
    for (const GameFile& file : spec.extra) files[file.path] = file.bytes;
    std::vector<GameFile> out;
    for (auto& [path, bytes] : files) out.push_back({path, std::move(bytes)});
    return out;
}

RaceDiscSpec two_car_ring(float radius) {
    RaceDiscSpec spec;
    spec.course = "c1";
    spec.checkpoints = 16;
    spec.ring_radius = radius;
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const DbBytes courses = label_list({{"c1", 2}}, 2);
    spec.extra.push_back({std::string(kFolder) + "COURSE.idi", std::string(courses.begin(), courses.end())});
    return spec;
}

void add_stock_parts(std::vector<GameFile>& files, const RaceDiscSpec& spec) {
    PartDb parts;
    const sim::Equipment car = full_car(parts);
    // Index i + 1 repeats the id race_disc_files gave the car, so both must keep numbering the
    // spec's cars in the same order.
    for (std::size_t i = 1; i < spec.cars.size(); ++i)
        list_stock(parts, spec.cars[i].label, static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(900 + i),
                   car);
    add_part_files(files, parts);
}

void add_part_files(std::vector<GameFile>& files, PartDb& parts) {
    (void)parts.db();
    // Paths already present are kept as they are; this is why the race files must be in the list
    // before the parts are added.
    std::set<std::string> have;
    for (const auto& f : files) have.insert(f.path);
    for (const auto& [path, bytes] : parts.tree().files())
        if (!have.count(path)) files.push_back({path, std::string(bytes.begin(), bytes.end()), false});
}

std::string us_program(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    const auto image = marked_release(sim::Release::us, bytes).image();
    return program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
}

std::string race_program(const std::map<std::uint32_t, std::uint8_t>& changes) {
    auto bytes = race_program_bytes();
    // Works on a copy of the base bytes; an address the base does not hold is added, not just
    // overwritten.
    for (const auto& [address, value] : changes) bytes[address] = value;
    return us_program(bytes);
}

SessionRaceDisc session_race_disc(const RaceDiscSpec& spec) {
    std::vector<GameFile> files = race_disc_files(spec);
    add_stock_parts(files, spec);
    return {std::move(files), race_program()};
}

} // namespace kelv::test
