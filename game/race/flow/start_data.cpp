/*
 * Works out how and where cars start, and prepares the event row's rule bytes. Course data comes
 * in two steps: course_start fills a CourseStart from the database, and apply_drivers_file then
 * sets its rolling and run figures from the course's file. For single cars, RowStart holds the
 * row's distances and speeds by slot, and car_start combines them with the conductor and the
 * section start. The remaining functions copy row bytes into the rule block or overwrite them in
 * place, and they check the row's length before touching it.
 */
#include "game/race/flow/start_data.h"

#include "engine/base/bytes.h"
#include "game/course/ai_data.h"
#include "game/db/spec_db.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace kelv::race {

namespace {

std::int16_t i16_at(std::span<const std::uint8_t> row, std::size_t at) {
    return torv::ByteView(row).i16(at);
}

std::uint32_t u32_at(std::span<const std::uint8_t> row, std::size_t at) {
    return torv::ByteView(row).u32(at);
}

// The three rolling figures match the fallbacks for zero bytes in apply_drivers_file, so the two
// must change together.
void drivers_defaults(CourseStart& start) {
    start.rolling_metres = 400;
    start.rolling_kmh = 80;
    start.rolling_gap = 20;
    start.run_metres = 0;
    start.run_kmh = 0;
}

// Block offset, row offset, length: the straight copies of the rule block.
struct Copy {
    std::uint8_t block, row, length;
};
// An entry {4, 75, 8} copies row bytes 75 to 82 to block bytes 4 to 11. The highest row byte named
// is 145 and the highest block byte 106, so kRowStartBytes and kRuleBlockBytes must cover them.
constexpr Copy kCopies[] = {
    {0, 133, 1}, {1, 67, 1},   {2, 68, 1},   {4, 75, 8},   {12, 95, 4},  {16, 91, 4},  {20, 87, 4},
    {24, 83, 4}, {32, 99, 1},  {34, 100, 1}, {36, 101, 1}, {37, 102, 1}, {38, 103, 1}, {40, 104, 1},
    {41, 105, 1}, {42, 106, 1}, {44, 107, 4}, {48, 111, 1}, {50, 115, 1}, {51, 112, 1}, {52, 113, 1},
    {56, 24, 1}, {57, 25, 1},  {65, 134, 1}, {68, 135, 1}, {70, 117, 1}, {72, 139, 1}, {73, 138, 1},
    {74, 136, 1}, {78, 66, 1}, {79, 128, 4}, {83, 132, 1}, {84, 20, 1},  {85, 21, 1},  {86, 46, 10},
    {96, 145, 1}, {98, 140, 1}, {100, 141, 1}, {102, 142, 1}, {104, 143, 1}, {106, 144, 1},
};

// Indexed by damage level; the nine bytes land on row bytes 107 to 115.
constexpr std::array<std::array<std::uint8_t, 9>, 3> kTireDamage{{
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {8, 40, 12, 1, 5, 5, 5, 4, 0},
    {6, 40, 12, 1, 5, 4, 5, 3, 0},
}};

} // namespace

int start_code_digit(std::string_view text, std::size_t position) {
    if (position >= text.size()) return -1;
    const char c = text[position];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

CourseStart course_start(db::SpecDb& db, const std::string& code) {
    CourseStart start;
    const db::Table* table = db.table("COURSE");
    const db::Labels* labels = db.labels("COURSE");
    const db::Strings* strings = db.strings("UnistrDB");
    if (!table || !labels || !strings) return start;
    const auto id = labels->id(code);
    if (!id) return start;
    const auto row = table->row(*id);
    // The code's text reference is a 32-bit number at bytes 8 to 11. Later fields have their own
    // length checks, so a shorter row still counts as found and keeps defaults for the rest.
    if (row.size() <= 11) return start;
    start.found = true;
    start.code = strings->text(u32_at(row, 8));
    const int first = start_code_digit(start.code, 0);
    // A first digit of 0, a character that is not hexadecimal or an empty code means no rolling
    // start.
    start.rolling = first >= 1 && first <= 15;
    if (row.size() >= 17) start.grid_kind = row[16] == 255 ? 0 : row[16];
    if (row.size() >= 19) start.course_form = row[18];
    if (row.size() > 19) start.flag19 = row[19] > 1;
    // Depends on grid_kind, so it has to follow that assignment.
    if (row.size() >= 21) start.flag20 = row[20] != 0 && start.grid_kind != 2 && start.grid_kind != 3;
    return start;
}

void apply_drivers_file(CourseStart& start, std::span<const std::uint8_t> bytes) {
    // Set first, so each early return below leaves usable figures.
    drivers_defaults(start);
    if (!course::AiData::looks_like(bytes)) return;
    try {
        const course::AiData data = course::AiData::parse(bytes);
        const auto& block = data.blocks[kStartBlock];
        if (!block) return;
        const auto& b = *block;
        // Distances are stored in tens of metres, so 40 means 400. Zero selects the default for
        // the rolling figures, while the run figures below keep zero as zero.
        start.rolling_metres = b[35] == 0 ? 400.0f : static_cast<float>(b[35] * 10);
        start.rolling_kmh = b[36] == 0 ? 80.0f : static_cast<float>(b[36]);
        start.rolling_gap = b[37] == 0 ? 20.0f : static_cast<float>(b[37]);
        start.run_metres = static_cast<float>(b[25] * 10);
        start.run_kmh = static_cast<float>(b[26] * 5);
    } catch (const std::exception&) {
        drivers_defaults(start);
    }
}

RowStart RowStart::from_row(std::span<const std::uint8_t> row) {
    RowStart r;
    if (row.size() < kRowStartBytes) return r;
    // Slot 0 is stored apart from the others, whose distances start at byte 46 in steps of two and
    // speeds at byte 128: slot 2 reads bytes 48 and 129.
    r.distances[0] = i16_at(row, 20);
    r.speeds[0] = row[66];
    for (std::size_t s = 1; s < kStartSlots; ++s) {
        r.distances[s] = i16_at(row, 46 + 2 * (s - 1));
        r.speeds[s] = row[128 + (s - 1)];
    }
    return r;
}

int RowStart::distance_of(Conductor conductor, int slot) const {
    if (conductor == kConductorLicence) return distances[0];
    if (slot < 0 || slot >= kStartSlots) return 0;
    return distances[static_cast<std::size_t>(slot)];
}

int RowStart::speed_of(Conductor conductor, int slot) const {
    // A slot whose speed is 0 falls through to slot 0's speed; distances have no such fallback.
    if (conductor != kConductorLicence && slot >= 0 && slot < kStartSlots &&
        speeds[static_cast<std::size_t>(slot)] != 0)
        return speeds[static_cast<std::size_t>(slot)];
    return speeds[0];
}

CarStart car_start(const RowStart& row, Conductor conductor, std::size_t car, std::int32_t section_start) {
    int e = 0;
    int c = 0;
    // A car beyond the slots gets distance 0 but still slot 0's speed.
    if (conductor == kConductorLicence || car >= kStartSlots) {
        e = conductor == kConductorLicence ? row.distance_of(conductor, 0) : 0;
        c = row.speed_of(conductor, 0);
    } else {
        e = row.distance_of(conductor, static_cast<int>(car));
        c = row.speed_of(conductor, static_cast<int>(car));
    }
    CarStart s;
    // An offset of -100 with a speed gives kind 2, the same offset at speed 0 gives kind 1, and no
    // offset gives kind 0.
    s.kind = e < 0 && c != 0 ? 2 : e != 0 ? 1 : 0;
    // Summed in 64 bits, then clamped, so extreme section starts cannot overflow.
    const std::int64_t at = std::int64_t{section_start} + e;
    s.distance = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX));
    s.speed = c;
    // With a section start of 500, an offset of -100 gives side 1, and 0 or more gives side 2.
    // Without a section start, or with a sum below 1, it is 0.
    s.side = section_start == 0 || at < 1 ? 0 : e < 0 ? 1 : 2;
    return s;
}

std::int32_t section_start_metres(float start, float lap_length) {
    // Negated tests also turn NaN into 0. On a 5000 m lap, starts from 1 to 4999 are accepted.
    if (!(start >= 1) || !(start <= lap_length - 1)) return 0;
    // This is the largest float below 2^31; anything greater would not fit the cast.
    return start >= 2147483520.0f ? INT32_MAX : static_cast<std::int32_t>(start);
}

std::array<std::uint8_t, kRuleBlockBytes> event_rule_block(std::span<const std::uint8_t> row) {
    std::array<std::uint8_t, kRuleBlockBytes> block{};
    if (row.size() < kRowStartBytes) return block;
    for (const Copy& c : kCopies)
        std::copy_n(row.begin() + c.row, c.length, block.begin() + c.block);
    // Values from 128 to 255 are negative as signed bytes and all become 255.
    block[33] = static_cast<std::int8_t>(row[137]) < 0 ? 255 : row[137];
    // A zero in byte 114 is replaced by 4 when byte 107 is set.
    block[49] = row[107] != 0 && row[114] == 0 ? 4 : row[114];
    // Wraps in the byte: 1 becomes 0 and 0 becomes 255.
    block[64] = static_cast<std::uint8_t>(row[62] - 1);
    block[75] = 50;
    block[76] = 80;
    return block;
}

void put_tire_damage(std::span<std::uint8_t> row, int damage) {
    if (row.size() < kTireRowBytes) return;
    // Any level other than 1 or 2 clears the nine bytes.
    const auto& level = kTireDamage[damage == 1 || damage == 2 ? static_cast<std::size_t>(damage) : 0];
    std::copy(level.begin(), level.end(), row.begin() + 107);
}

void arcade_rules(std::span<std::uint8_t> row, int type, int damage) {
    if (row.size() >= kArcadeRowBytes) {
        const bool arcade = type == 1 || type == 2;
        row[136] = type == 1 ? 10 : type == 2 ? 255 : 0;
        row[138] = arcade ? 8 : 255;
        row[139] = arcade ? 40 : 255;
    }
    // Outside the length test above, because put_tire_damage checks the row against its own limit.
    put_tire_damage(row, damage);
}

Conductor conductor_for(std::string_view kind, std::string_view code) {
    if (kind == "license_race" || kind == "license") {
        if (code.size() < 4) return kConductorLicence;
        int number = 0;
        // Only the last four characters count, and all must be digits: a code ending in "0010"
        // gives 10, the step conductor.
        for (char ch : code.substr(code.size() - 4)) {
            if (ch < '0' || ch > '9') return kConductorLicence;
            number = number * 10 + (ch - '0');
        }
        return number == 5 || number == 10 || number == 15 ? kConductorLicenceStep : kConductorLicence;
    }
    if (kind == "mission") return kConductorMission;
    return kConductorRace;
}

} // namespace kelv::race
