#include "tests/support/field_disc.h"

#include "tests/support/driving_car.h"
#include "game/sim/rules/slide.h"
#include "game/db/parts.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <cmath>

namespace kelv::test {

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

constexpr float kTurn = 6.2831853f;

} // namespace

Rnw4 field_ring(const FieldDiscSpec& spec) {
    const bool stadium = spec.straight > 0;
    Rnw4 road = stadium ? stadium_road(spec.radius, spec.straight, spec.gates, spec.half_width)
                        : ring_road(spec.radius, spec.gates, spec.half_width);
    add_clusters(road, 8);
    // Every cluster lists every gate for the distance along the course.
    for (int k = 0; k < spec.gates; ++k) road.index_list_1.push_back(static_cast<std::uint16_t>(k));
    for (Rnw4::Cluster& cluster : road.clusters) {
        cluster.value_at_4 = 0;
        cluster.value_at_2 = static_cast<std::uint16_t>(spec.gates);
    }
    // Three metres past the start gate (a place on the gate line lies on both quads beside it,
    // and either may measure it), facing along the ring: heading pi faces -z, the way the
    // gates run from (radius, 0, 0).
    const float past = spec.start_past / spec.radius;
    road.places = {{spec.radius * std::cos(past), 0, -spec.radius * std::sin(past), 3.14159265f + past}};
    // On the stadium's first straight, facing down it.
    if (stadium) road.places = {{spec.radius, 0, -spec.start_past, 3.14159265f}};
    if (spec.walls && stadium) {
        // As round the ring: the outer line the way the gates run, the inner one against them.
        const int n = spec.gates;
        const double lap = stadium_lap(spec.radius, spec.straight);
        for (const float side : {1.0f, -1.0f})
            for (int k = 0; k < n; ++k) {
                const float off = side * (spec.half_width - 0.5f);
                const StadiumPoint p = stadium_point(spec.radius, spec.straight, lap * (side > 0 ? k : n - k) / n);
                Rnw4::Wall w;
                w.x = p.x + off * p.out_x;
                w.z = p.z + off * p.out_z;
                w.link = static_cast<std::int16_t>(k == 0 ? n : k == n - 1 ? -n : 0);
                road.walls.push_back(w);
            }
        for (int k = 0; k < 2 * n; ++k) road.wall_list.push_back(static_cast<std::int16_t>(k));
        for (Rnw4::Triangle& t : road.triangles) t.wall_refs = static_cast<std::uint32_t>(2 * n) << 24;
    } else if (spec.walls) {
        // Two closed lines of gates points each: a line's first point links +n, its last -n.
        // A wall stops what comes from its left: the outer line runs the way the gates do,
        // the inner one against them.
        const int n = spec.gates;
        for (const float side : {1.0f, -1.0f})
            for (int k = 0; k < n; ++k) {
                const float r = spec.radius + side * (spec.half_width - 0.5f);
                const float a = side * kTurn * static_cast<float>(k) / static_cast<float>(n);
                Rnw4::Wall w;
                w.x = r * std::cos(a);
                w.z = -r * std::sin(a);
                w.link = static_cast<std::int16_t>(k == 0 ? n : k == n - 1 ? -n : 0);
                road.walls.push_back(w);
            }
        // Every road cell lists every segment.
        for (int k = 0; k < 2 * n; ++k) road.wall_list.push_back(static_cast<std::int16_t>(k));
        for (Rnw4::Triangle& t : road.triangles) t.wall_refs = static_cast<std::uint32_t>(2 * n) << 24;
    }
    if (spec.lap > 0) {
        // The lap is the last gate's distance plus the way on to the first gate: a few
        // millimetres over `lap`, so that no rounding takes it below.
        const auto& last = road.checkpoints.back();
        const auto& first = road.checkpoints.front();
        const double chord = std::hypot(double{last[3]} - first[3], double{last[5]} - first[5]);
        const double end = spec.lap - chord + 0.005;
        for (int k = 0; k < spec.gates; ++k)
            road.checkpoints[static_cast<std::size_t>(k)][9] = static_cast<float>(end * k / (spec.gates - 1));
    }
    return road;
}

CourseBytes field_drivers_file(float radius, int points, bool every_line, float straight) {
    return field_drivers_file(radius, points, every_line, straight, {});
}

CourseBytes field_drivers_file(float radius, int points, bool every_line, float straight,
                               const std::vector<std::pair<std::size_t, std::uint8_t>>& start_bytes) {
    std::vector<AiPoint> line(static_cast<std::size_t>(points));
    const double lap = stadium_lap(radius, straight);
    for (int k = 0; k < points; ++k) {
        AiPoint& p = line[static_cast<std::size_t>(k)];
        if (straight > 0) {
            // The file's x is the road's negated, its z the road's (the drivers read it back
            // negated and query the road at -z).
            const StadiumPoint at = stadium_point(radius, straight, lap * k / points);
            p.x = -at.x;
            p.z = at.z;
            continue;
        }
        const float a = kTurn * static_cast<float>(k) / static_cast<float>(points);
        // The drivers' file holds x and z negated: its first point is the start gate's,
        // (radius, 0, 0) on the road, and the line runs the way the gates do.
        p.x = -radius * std::cos(a);
        p.z = -radius * std::sin(a);
    }
    std::vector<std::vector<AiPoint>> lines(8);
    lines[6] = line;
    if (every_line) lines.assign(8, line);
    // The drivers' parameter block of each line set: brake, speed and throttle shares of 100,
    // a steering gain of 2 (5 x 40 %), a look ahead of 10 to 40 m, 55 % front weight and a
    // steering rate of 300 degrees a second. The program's default blocks are all zero, which
    // gives a driver that never steers.
    CourseBytes block(128, 0);
    block[0] = 100, block[1] = 100, block[2] = 100, block[3] = 40, block[4] = 100, block[5] = 100;
    block[6] = 2, block[7] = 10, block[8] = 40, block[14] = 55, block[16] = 30;
    CourseBytes first = block;
    for (const auto& [at, value] : start_bytes) first.at(at) = value;
    return drivers_file({{1, fixed_lines(lines)}, {2, first}, {3, block}, {4, block}, {5, block}});
}

std::vector<GameFile> field_disc_files(const FieldDiscSpec& spec) {
    PartDb parts;
    const sim::Equipment car = full_car(parts);
    std::uint32_t id = 900;
    for (const std::string& label : spec.cars) {
        if (spec.driving_cars) list_driving_stock(parts, label, id - 898, id, spec.torque_times);
        else list_stock(parts, label, id - 898, id, car);
        ++id;
    }
    for (const std::string& label : spec.bare_cars) parts.labels("GENERIC_CAR", {{label, id++}});
    if (spec.engine_labels && spec.driving_cars && !spec.cars.empty()) {
        PartDb scratch;
        const auto engine = static_cast<std::uint32_t>(driving_db_car(scratch).part(sim::place::engine));
        std::vector<std::pair<std::string, std::uint32_t>> names;
        for (const std::string& label : spec.cars) names.push_back({"en_" + label + "_a", engine});
        parts.labels("ENGINE", names, db::PartTable::Engine);
    }
    if (spec.database) spec.database(parts);
    (void)parts.db();
    std::vector<GameFile> files;
    for (const auto& [path, bytes] : parts.tree().files()) files.push_back({path, text(bytes), false});
    for (GameFile& f : field_course_files(spec)) files.push_back(std::move(f));
    for (const GameFile& f : spec.extra) files.push_back(f);
    return files;
}

std::vector<GameFile> field_course_files(const FieldDiscSpec& spec) {
    std::vector<GameFile> files;
    const auto road = field_ring(spec).bytes();
    if (spec.course_sounds.empty())
        files.push_back({"crs/" + spec.course, text(course_file({{1, bytes_of("VXM1")}, {55, road}}, 64)), false});
    else
        files.push_back({"crs/" + spec.course,
                         text(course_file({{1, bytes_of("VXM1")}, {35, spec.course_sounds}, {55, road}}, 64)), false});
    if (spec.drivers_file)
        files.push_back({"crs/" + spec.course + ".ad", text(field_drivers_file(spec.radius, 4 * spec.gates, false, spec.straight)), false});
    return files;
}

std::map<std::uint32_t, std::uint8_t> field_program_bytes() {
    std::map<std::uint32_t, std::uint8_t> bytes = race_program_bytes();
    // The drivers' line fallbacks, line order and pace levels at their places.
    const std::int8_t fallbacks[8][6] = {{-1, 0, 0, 0, 0, 0}, {1, 6, 2, -1, 0, 0}, {2, 6, 1, -1, 0, 0},
                                         {3, -1, 0, 0, 0, 0},  {4, -1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0},
                                         {6, 1, 2, -1, 0, 0},  {7, 6, -1, 0, 0, 0}};
    for (std::uint32_t row = 0; row < 8; ++row)
        for (std::uint32_t k = 0; k < 6; ++k) bytes[0x624030u + 6 * row + k] = static_cast<std::uint8_t>(fallbacks[row][k]);
    const std::uint8_t order[8] = {6, 0, 1, 2, 5, 3, 4, 7};
    for (std::uint32_t k = 0; k < 8; ++k) bytes[0x624018u + k] = order[k];
    bytes[0x622080u] = 2;
    bytes[0x622081u] = 2;
    for (std::uint32_t l = 0; l < 5; ++l) {
        bytes[0x622090u + l] = 100;
        bytes[0x622098u + l] = 100;
    }
    // The steering law's gains and dampings (tenths).
    const std::pair<std::uint32_t, std::uint8_t> tuning[] = {
        {0x02, 1}, {0x09, 2}, {0x0A, 1}, {0x0B, 10}, {0x0C, 5}, {0x0D, 10}, {0x10, 1}, {0x11, 1},
        {0x12, 1}, {0x13, 1}, {0x14, 1}, {0x15, 1}, {0x1C, 50}, {0x25, 20}};
    for (const auto& [offset, value] : tuning) bytes[0x623FB8u + offset] = value;
    return bytes;
}

namespace {

std::string us_program_file(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    const auto image = marked_release(sim::Release::us, bytes).image();
    return program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
}

} // namespace

std::string field_program_file() { return us_program_file(field_program_bytes()); }

std::map<std::uint32_t, std::uint8_t> driving_field_program_bytes() {
    auto bytes = field_program_bytes();
    for (const auto& [at, v] : driving_disc_program_bytes()) bytes[at] = v;
    return bytes;
}

void add_pad_steering(std::map<std::uint32_t, std::uint8_t>& bytes) {
    // The follower: gains 30 on the error and 20 on its own rate, rates of 115 degrees a
    // second below 36 km/h rising to 229 at 144 km/h.
    for (std::uint32_t i = 0; i < 4; ++i) bytes[0x62212Cu + i] = 30;
    bytes[0x622134u] = bytes[0x622135u] = 200;
    for (std::uint32_t i = 0; i < 12; ++i) {
        bytes[0x62214Cu + i] = 115;
        bytes[0x62215Cu + i] = 229;
    }
    bytes[0x622146u] = bytes[0x622147u] = 36;
    bytes[0x622148u] = bytes[0x622149u] = 144;
}

std::string field_program_file(const FieldDiscSpec& spec) {
    auto bytes = spec.driving_cars ? driving_field_program_bytes() : field_program_bytes();
    if (spec.pad_steering) add_pad_steering(bytes);
    if (spec.engine_sound_cues) {
        // The cue bytes of the slide block: engine and exhaust levels in hundredths, the
        // spool's decay in hundredths and the blow-off's in tenths.
        const std::uint32_t cues = sim::rules::kSlideBlockAddress + sim::rules::kCueBytesAt;
        bytes[cues + 28] = 100;
        bytes[cues + 29] = 100;
        bytes[cues + 30] = 90;
        bytes[cues + 31] = 9;
    }
    return us_program_file(bytes);
}

} // namespace kelv::test
