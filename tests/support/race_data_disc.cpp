/*
 * Assembles the file list of a disc by taking the field disc's files and appending courses, cars,
 * driver sets and database tables. Small builders produce each part as bytes, and text() carries
 * them unchanged into the string that a file entry holds. Most damaged files are made from a sound
 * one by changing a single field or cutting the end, so they differ from it in one respect only.
 * Offsets written into one part often refer to where that part ends up in the finished file, so
 * the parts' sizes and positions must change together.
 */
#include "tests/support/race_data_disc.h"

#include "engine/base/bytes.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/course_files.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/rep4_builder.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_f(Bytes& bytes, std::size_t at, float value) { torv::put_le32_at(bytes, at, std::bit_cast<std::uint32_t>(value)); }
// Rounds up to the next multiple of 16 with zero bytes: 33 becomes 48, while 32 stays as it is.
void align16(Bytes& bytes) { bytes.resize((bytes.size() + 15) & ~std::size_t{15}); }

// Copies by range, so zero bytes inside the data do not end the string.
std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
// Gives the four little-endian bytes of the float, not its digits: 9.5 is 0x41180000 and comes out
// as 00 00 18 41.
std::string float_text(float value) {
    Bytes bits;
    torv::put_u32(bits, std::bit_cast<std::uint32_t>(value));
    return text(bits);
}

// Rotation by a quarter turn about z, then the translation (1, 2, 3); column-major.
constexpr std::array<float, 16> kTurnedBone{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
// Scale 2, then the translation (4, 0, 0).
constexpr std::array<float, 16> kScaledBone{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 0, 0, 1};

// Symbols and bones are added to an already complete set, one after the other, each step taking
// over the bytes of the one before.
Bytes driver_set() {
    Bytes set = box_model_set({-0.25f, 0.5f, -0.5f}, {0.25f, 1.5f, 0.5f}, {100, 120, 140, 128}, 1);
    set = with_symbols(std::move(set), {{"head", 7}, {"seat", 42}});
    return with_bones(std::move(set), {{kTurnedBone, 3, "neck"}, {kScaledBone, 12, "left_hand"}});
}

// A model set whose one model has no draw program.
Bytes empty_figure() {
    MdlsSet set;
    set.models({{}});
    return with_bones(set.finish(), {{kScaledBone, 0, "root"}});
}

} // namespace

// Each record is 20 floats, 80 bytes, so float 5 of material 2 lies at table + 180 and holds 2.05.
// A set of 1000 bytes is first padded to 1008, and 13 records then bring it to 2048. The header
// fields are patched in place, so the input must already be a whole set, and the count must fit in
// 16 bits.
std::vector<std::uint8_t> with_materials(std::vector<std::uint8_t> bytes, std::uint32_t count) {
    align16(bytes);
    const std::size_t table = bytes.size();
    bytes.resize(table + 80 * std::size_t{count});
    for (std::uint32_t m = 0; m < count; ++m)
        for (std::uint32_t k = 0; k < 20; ++k)
            put_f(bytes, table + 80 * m + 4 * k, static_cast<float>(m) + static_cast<float>(k) / 100.0f);
    torv::put_le16_at(bytes, 26, static_cast<std::uint16_t>(count));
    torv::put_le32_at(bytes, 64, static_cast<std::uint32_t>(table));
    // Written after the table is in place, since the stored size has to include the padding and
    // the records.
    torv::put_le32_at(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// The result is 96 bytes of info followed by a 0x78-byte block of 30 floats. `block_at` is the
// block's position in the finished car, not in this buffer, so the caller has to add the place
// where the info will sit.
std::vector<std::uint8_t> cockpit_info(std::uint32_t block_at) {
    Bytes info(96 + 0x78, 0);
    info[0] = 7;
    info[1] = 9;
    info[2] = 2;
    info[3] = 1;
    torv::put_le32_at(info, 80, static_cast<std::uint32_t>(block_at));
    for (std::size_t k = 0; k < 30; ++k) put_f(info, 96 + 4 * k, static_cast<float>(k) / 4.0f - 2.0f);
    // Must follow the loop: 0x6A is the upper half of float 26 (0x68..0x6B), which held 4.5.
    // Afterwards that float no longer follows the k / 4 - 2 rule.
    torv::put_le16_at(info, 96 + 0x6A, 3);
    return info;
}

// Each here() notes where the next script starts, and the model entries refer to scripts by these
// positions, with -1 for none. Position 0 is a lone return, which serves as the script that does
// nothing.
std::vector<std::uint8_t> race_script_set(bool endless) {
    ScriptCode code;
    code.ret();  // 0: changes nothing
    const std::uint16_t add = code.here();
    // Pushes register 0 and the host's time, adds them and stores the sum back, so register 0
    // accumulates from one run to the next.
    code.op16(0x12, reg_ref(0)).op16(0x12, host_ref(0)).op(0x30).op16(0x14, reg_ref(0)).ret();
    const std::uint16_t setup = code.here();
    code.push_f(0.5f).op16(0x14, reg_ref(1)).ret();
    const std::uint16_t tick = code.here();
    // Pushes the integer 5, not 5.0f as push_f would, so register 2 holds different bits from a
    // float 5.
    code.push(5).op16(0x14, reg_ref(2)).ret();
    const std::uint16_t pi = code.here();
    code.push(0x40490FDBu).op16(0x14, reg_ref(2)).ret();
    const std::uint16_t loop = code.here();
    // Jumps to its own position and has no return. The code is present in both variants; `endless`
    // only decides whether model 1 points to it.
    code.op16(0x24, loop);

    ScriptSet set;
    set.code = code.bytes;
    set.registers = 3;
    set.cells = 0;
    set.host = {{"time", 0}, {"deltaT", 1}};
    // Register 0 has two names and register 2 has none, so names and registers do not match one to
    // one.
    set.named = {{"old", 0}, {"gain", 1}, {"spin", 0}};
    for (int m = 0; m < 26; ++m) {
        // Models 3 to 25 keep this default. When `endless` is off, running every draw script once
        // therefore adds the time 23 times to register 0.
        std::int32_t draw = add;
        if (m == 0) draw = 0;
        if (m == 1) draw = endless ? loop : 0;
        if (m == 2) draw = pi;
        set.entries.push_back({m == 0 ? setup : -1, m == 0 ? tick : -1, draw});
    }
    return script_model_set(set);
}

std::vector<std::uint8_t> race_row(std::size_t size, std::uint32_t seed, std::uint32_t course) {
    Bytes row(size);
    // As 7 is odd, the pattern repeats only after 256 bytes, so within a shorter row a byte read
    // from the wrong place shows up as a wrong value. With seed 3, byte 68 would be 479 & 0xFF =
    // 223.
    for (std::size_t k = 0; k < size; ++k) row[k] = static_cast<std::uint8_t>((k * 7 + seed) & 0xFF);
    if (size >= 4) torv::put_le32_at(row, 0, static_cast<std::uint32_t>(course));
    return row;
}

std::vector<RaceDataEvent> race_data_events(std::size_t row_bytes) {
    std::vector<RaceDataEvent> events = {{"l_a01", "test", race_row(row_bytes, 3, 2)},
                                          {"l_a02", "ring", race_row(row_bytes, 9, 1)},
                                          {"r_x", "ring", race_row(row_bytes, 20, 1)}};
    // Byte 68 exists only from 69 bytes on; shorter rows go without a kind. The fixed values
    // replace the pattern, which would give 223, 229 and 240 here.
    if (row_bytes > 68) {
        events[0].row[68] = 4;
        events[1].row[68] = 0;
        events[2].row[68] = 0;
    }
    return events;
}

std::vector<GameFile> race_data_files(const RaceDataSpec& spec) {
    FieldDiscSpec field;
    field.course = "ring";
    // The ring's drivers' file is written below with its own start, so the field disc is asked to
    // leave its own out.
    field.drivers_file = false;
    std::vector<GameFile> files = field_disc_files(field);

    // The ring's drivers' file sets a 500 m rolling start at 120 km/h with a 30 m gap.
    Bytes block(128, 0);
    // Stored in units of 10 m, so 50 stands for the 500 m; the speed and the gap are stored as
    // they are.
    block[35] = 50;
    block[36] = 120;
    block[37] = 30;
    files.push_back({"crs/ring.ad", text(drivers_file({{1, fixed_lines(std::vector<std::vector<AiPoint>>(8))}, {2, block}})),
                     false});

    // The three records join without gaps: 0 to 250.5, to 600, to 1200.25, which is also the
    // script's end. The lap is 34.25 longer than that, so the stretch after the end has no record.
    Rep4Script replay;
    replay.lap = 1234.5f;
    replay.end = 1200.25f;
    replay.variants = 2;
    Rep4Record car_shot;
    car_shot.kind = 0x0101;
    car_shot.start = 0;
    car_shot.end = 250.5f;
    car_shot.eye_x = {{0, 1.5f}, {1, 9}};
    car_shot.eye_y = {{0, -2.25f}};
    car_shot.eye_z = {{0.5f, 3}};
    car_shot.target_x = {{0, 4}};
    car_shot.target_y = {{0, 5}};
    car_shot.target_z = {{0, 6}};
    car_shot.lens = {{0, 0.12345f}};
    car_shot.tilt = {{0, -3}, {1, 4}};
    car_shot.f_number = 2.8f;
    car_shot.haze = 1;
    Rep4Record scene_shot;
    scene_shot.kind = 2;
    scene_shot.start = 250.5f;
    scene_shot.end = 600;
    scene_shot.depth_of_field = 1;
    Rep4Record follow_shot;
    follow_shot.kind = 5;
    follow_shot.start = 600;
    follow_shot.end = 1200.25f;
    follow_shot.eye_x = {{0.2f, 7}};
    replay.records = {car_shot, scene_shot, follow_shot};
    const std::string rep4 = rep4_file(replay).bytes;

    const Bytes boxes = box_model_set({-1, 0, -2}, {1, 1, 2}, {200, 100, 50, 128}, 2);
    // The default set is the endless one: whoever runs the draw script of model 1 needs a step
    // limit, or has to pass race_script_set(false) in the spec.
    const Bytes scripts = spec.script_set.empty() ? race_script_set() : spec.script_set;
    files.push_back({"crs/test",
                     text(course_file({{1, boxes},
                                       {3, scripts},
                                       {32, env0_block(2.0f, 1.0f)},
                                       {44, bytes_of(rep4)},
                                       {55, field_ring(field).bytes()}},
                                      64)),
                     false});
    Bytes far = course_file({{1, boxes}, {55, field_ring(field).bytes()}}, 64);
    // The section table holds one 32-bit offset per section, so entry 55 is at byte 220. The value
    // is still positive as a signed number, but adding 16 to it would overflow one.
    torv::put_le32_at(far, 4 * 55, 0x7FFFFFF0u);
    files.push_back({"crs/far", text(far), false});
    FieldDiscSpec two = field;
    two.gates = 2;
    files.push_back({"crs/short", text(course_file({{1, boxes}, {55, field_ring(two).bytes()}}, 64)), false});
    files.push_back({"crs/plain", "not a course at all", false});

    // The painted car: info and cockpit at 64, then the body of 13 materials, two paints that
    // write material 0's first float, and the driver set.
    CarParts painted;
    // The info lies at 64 in the car and the cockpit block 96 bytes into it, so the block is at
    // 160.
    painted.info = cockpit_info(64 + 96);
    painted.body = with_materials(box_model_set({-1, 0, -2.2f}, {1, 1.2f, 2.2f}), 13);
    // Reads the table's position back from the set, so it has to come after with_materials. Float
    // 0 of material 0 is stored right there as 0.0, and the paints turn it into 9.5 or 7.25.
    const std::uint32_t material0 = torv::rd32(painted.body, 64);
    const std::string first = float_text(9.5f);
    const std::string second = float_text(7.25f);
    const std::string paints = paint_block({{Patch{material0, first}}, {Patch{material0, second}}});
    painted.paint.assign(paints.begin(), paints.end());
    painted.driver = driver_set();
    files.push_back({"car/lod/painted", text(car_of(painted)), false});

    CarParts plain;
    plain.info = cockpit_info(64 + 96);
    plain.body = with_materials(box_model_set({-1, 0, -2.2f}, {1, 1.2f, 2.2f}), 2);
    const Bytes plain_car = car_of(plain);
    files.push_back({"car/lod/plain", text(plain_car), false});
    Bytes short_car = plain_car;
    // Moves the block's start to 100 bytes before the end of the car. The start is still inside
    // the file, but the block needs 120 bytes, so its last 20 are missing.
    torv::put_le32_at(short_car, 64 + 80, static_cast<std::uint32_t>(short_car.size() - 100));
    files.push_back({"car/lod/short", text(short_car), false});
    files.push_back({"chr/figure", text(empty_figure()), false});
    files.push_back({"chr/driver", text(driver_set()), false});
    // Bad input: bone and symbol counts far beyond the set, a set cut short of its own size,
    // and a course whose section 55 entry points past the file.
    Bytes bones_past = driver_set();
    torv::put_le16_at(bones_past, 46, 0xFFFF);
    files.push_back({"chr/bones_past", text(bones_past), false});
    Bytes symbols_past = driver_set();
    torv::put_le16_at(symbols_past, 42, 0xFFFF);
    files.push_back({"chr/symbols_past", text(symbols_past), false});
    Bytes cut_set = driver_set();
    // Cut after the set is complete, so the size in its header still tells the full length.
    cut_set.resize(cut_set.size() / 2);
    files.push_back({"chr/cut", text(cut_set), false});

    const std::string db = kPartDbFolder;
    files.push_back({db + "COURSE.idi", text(label_list({{"ring", 1}, {"test", 2}})), false});
    Bytes ring_row(24, 0), test_row(24, 0);
    torv::put_le32_at(ring_row, 8, 1);
    ring_row[16] = 2;
    torv::put_le32_at(test_row, 8, 2);
    test_row[16] = 255;
    files.push_back({db + "COURSE.dbt", text(plain_table(24, {{1, ring_row}, {2, test_row}})), false});
    files.push_back({db + "UnistrDB.sdb", text(string_pool({"", "A0", "03"})), false});

    const std::vector<RaceDataEvent> events = race_data_events(spec.race_row_bytes);
    // The ids 10 to 12 pair up with the events by position. The labels are repeated here by hand,
    // so a change in race_data_events needs the same change in this list and in the rows below.
    files.push_back({db + "RACE.idi", text(label_list({{"l_a01", 10}, {"l_a02", 11}, {"r_x", 12}})), false});
    files.push_back({db + "RACE.dbt",
                     text(plain_table(static_cast<std::uint32_t>(spec.race_row_bytes),
                                      {{10, events[0].row}, {11, events[1].row}, {12, events[2].row}})),
                     false});
    return files;
}

} // namespace kelv::test
