/*
 * Rebuilds a table's rows at a new size by copying byte ranges listed in a catalogue, then
 * renumbers the table references inside them. Bytes that no range covers stay zero. CHASSIS rows
 * get one more step, in which tyre widths and diameters are worked out from other tables of the
 * same database. A missing row or label on that path leaves the fields zero and raises no error.
 * Tables the catalogue does not know pass through unchanged.
 */
#include "game/db/forelap.h"

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace kelv::db::forelap {

namespace {

// Moves length bytes from source in the old row to target in the new one. For BRAKE, {0, 2, 6}
// puts old bytes 2 to 7 at 0 to 5.
struct Copy {
    std::uint16_t target;
    std::uint16_t source;
    std::uint16_t length;
};

struct Layout {
    std::string_view name; // a prefix when it ends in "_"
    // The size of the new row; the old size comes from the table itself.
    std::uint16_t row_size;
    std::vector<Copy> copies;
    // Offsets in the new row of u32 table numbers that need table_id.
    std::vector<std::uint16_t> table_fields;
};

// Gaps between targets matter: CHASSIS fills 0 to 17 and 26 to 30, and the gap from 18 to 25 is
// where fill_wheels writes its four u16 values. CAR_NAME_ uses one old text id for its first three
// fields.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> catalogue = {
        {"BRAKE", 6, {{0, 2, 6}}, {}},
        {"BRAKECONTROLLER", 11, {{0, 2, 11}}, {}},
        {"ASCC", 25, {{0, 2, 25}}, {}},
        {"TCSC", 10, {{0, 2, 10}}, {}},
        {"CLUTCH", 8, {{0, 2, 8}}, {}},
        {"LSD", 27, {{0, 2, 27}}, {}},
        {"STEER", 38, {{0, 4, 38}}, {}},
        {"SUSPENSION", 111, {{0, 4, 12}, {12, 14, 98}}, {}},
        {"CHASSIS", 37, {{0, 0, 18}, {26, 18, 5}}, {}},
        {"RACINGMODIFY", 29, {{0, 28, 24}}, {}},
        {"DRIVETRAIN", 21, {{0, 4, 12}, {14, 16, 7}}, {}},
        {"GEAR", 45, {{0, 4, 14}, {22, 18, 8}, {34, 26, 7}}, {}},
        {"ENGINE", 113, {{0, 0, 24}, {24, 28, 6}, {30, 34, 32}, {78, 66, 7}, {85, 73, 16}, {111, 89, 1}}, {}},
        {"TURBINEKIT", 18, {{0, 0, 18}}, {}},
        {"MUFFLER", 7, {{0, 4, 4}, {6, 8, 1}}, {}},
        {"FRONTTIRE", 59, {{0, 0, 58}, {58, 60, 1}}, {4, 12, 20, 28, 36, 44, 52}},
        {"REARTIRE", 57, {{0, 0, 56}, {56, 60, 1}}, {4, 12, 20, 28, 36, 44, 52}},
        {"TIRESIZE", 4, {{0, 0, 4}}, {}},
        {"TIRECOMPOUND", 90, {{0, 0, 90}}, {}},
        {"TIREFORCEVOL", 18, {{0, 0, 10}, {10, 10, 1}, {12, 11, 1}, {11, 12, 1}}, {}},
        {"GENERIC_CAR", 24, {{0, 0, 8}}, {4}},
        {"DEFAULT_PARTS", 208, {{0, 0, 208}}, {}},
        {"DEFAULT_PARAM", 37, {{0, 0, 37}}, {}},
        {"ENEMY_CARS", 24, {{0, 0, 24}}, {4, 12, 20}},
        {"VARIATION", 52, {{0, 0, 39}}, {}},
        {"CAR_VARIATION_", 8, {{0, 0, 8}}, {4}},
        {"COURSE_NAME_", 4, {{0, 0, 4}}, {}},
        {"CAR_NAME_", 16, {{0, 0, 4}, {4, 0, 4}, {8, 0, 4}, {12, 4, 4}}, {}},
        {"COURSE", 22, {{0, 0, 8}, {16, 8, 1}}, {}},
        {"RACE",
         151,
         {{0, 0, 8},
          {62, 34, 1},
          {67, 41, 1},
          {68, 42, 1},
          {75, 49, 39},
          {114, 90, 2},
          {117, 91, 1},
          {118, 92, 6},
          {26, 12, 6},
          {134, 18, 1},
          {135, 20, 1},
          {136, 26, 1},
          {138, 22, 1},
          {139, 24, 1},
          {66, 39, 1},
          {20, 30, 2}},
         {4}},
    };
    return catalogue;
}

const Layout* layout_of(const std::string& name) {
    for (const Layout& l : layouts()) {
        // A catalogue name ending in "_" matches as a prefix, any other only as a whole, so COURSE
        // does not catch COURSE_NAME_ tables.
        if (l.name.ends_with('_') ? name.starts_with(l.name) : name == l.name) return &l;
    }
    // VARIATION tables with an ending share the plain entry, which has no "_" to make it a prefix.
    if (name.starts_with("VARIATION"))
        for (const Layout& l : layouts())
            if (l.name == "VARIATION") return &l;
    return nullptr;
}

std::uint32_t get_u32(std::span<const std::uint8_t> row, std::size_t at) {
    return torv::ByteView(row).u32(at);
}
std::uint16_t get_u16(std::span<const std::uint8_t> row, std::size_t at) {
    return torv::ByteView(row).u16(at);
}
void put_u16(std::uint8_t* row, std::size_t at, std::uint32_t value) {
    // The span is sized to fit this write, so it checks nothing about the real row; the caller
    // must know that at + 2 lies inside it. Values above 65535 keep their low 16 bits.
    torv::put_le16_at({row, at + 2}, at, static_cast<std::uint16_t>(value));
}

// The car's part of a kind, from its default-parts row: entry kind - 1 is (row id, kind).
std::optional<std::uint32_t> part_of(SpecDb& db, const std::string& car, unsigned kind) {
    Labels* cars = db.labels("GENERIC_CAR");
    Table* generic = db.table("GENERIC_CAR");
    Table* parts = db.table("DEFAULT_PARTS");
    // Kind 0 is refused because kind - 1 would wrap around.
    if (!cars || !generic || !parts || kind == 0) return std::nullopt;
    auto id = cars->id(car);
    if (!id) return std::nullopt;
    auto car_row = generic->row(*id);
    if (car_row.size() < 8) return std::nullopt;
    auto row = parts->row(get_u32(car_row, 0));
    // Kind 25 sits at byte 192, with its kind code at 196. The entry counts only if that code
    // matches.
    const std::size_t at = 8 * (kind - 1);
    if (row.size() < at + 8 || get_u32(row, at + 4) != kind) return std::nullopt;
    const std::uint32_t part = get_u32(row, at);
    if (part == 0xFFFFFFFF) return std::nullopt;
    return part;
}

// Width and diameter of one axle's tyre, written at `width_at` and `diameter_at`.
void fill_tyre(SpecDb& db, const std::string& car, unsigned kind, const char* tyres_name, Table& sizes,
               std::span<const std::uint8_t> modification, std::size_t modification_at, std::uint8_t* out,
               std::size_t width_at, std::size_t diameter_at) {
    Table* tyres = db.table(tyres_name);
    auto tyre_id = part_of(db, car, kind);
    // Returning early leaves this axle's fields at zero.
    if (!tyres || !tyre_id) return;
    auto tyre = tyres->row(*tyre_id);
    if (tyre.size() < 4) return;
    auto size = sizes.row(get_u32(tyre, 0));
    if (size.size() < 4) return;
    // Byte 3 is the width in steps of 5 mm: 41 gives 205.
    const float w = static_cast<float>(size[3]) * 5.0f;
    const auto width = static_cast<std::uint32_t>(static_cast<std::int32_t>(w));
    // Only the stored width gets the RACINGMODIFY amount; the diameter below uses the unmodified
    // w.
    put_u16(out, width_at, width + get_u16(modification, modification_at));
    // Below 61 the rim is in whole inches, otherwise in tenths: 16 stays 16, and 165 becomes 16.5.
    const float rim = size[2] < 61 ? static_cast<float>(size[2]) : static_cast<float>(size[2]) / 10.0f;
    // Two sidewalls, each the aspect percentage of the width. Byte 0 at 11 means 55 percent, so
    // 205 mm gives 55 * 410 / 100 = 225.5.
    const float sidewalls = (static_cast<float>(size[0]) * 5.0f) * (w + w) / 100.0f;
    // Adding 0.5 makes the later cut to an integer round: 16 * 25.4 + 225.5 + 0.5 = 632.4, stored
    // as 632.
    const float diameter = std::fmaf(rim, 25.4f, sidewalls) + 0.5f;
    put_u16(out, diameter_at, static_cast<std::uint32_t>(static_cast<std::int32_t>(diameter)));
}

// Asks the database for CHASSIS labels but not the CHASSIS table, whose conversion is what calls
// this; asking for it here could lead back into that conversion.
void fill_wheels(SpecDb& db, std::uint32_t id, std::uint8_t* out) {
    Labels* chassis = db.labels("CHASSIS");
    if (!chassis) return;
    const std::string* label = chassis->label(id);
    if (!label) return;
    const std::size_t first = label->find('_');
    const std::size_t last = label->rfind('_');
    if (first == std::string::npos || first == last) return;
    // The car label is what lies between the first and last underscore and may hold underscores
    // itself: ch_a_b_01 gives a_b. With fewer than two underscores nothing is filled.
    const std::string car = label->substr(first + 1, last - first - 1);
    Table* modifications = db.table("RACINGMODIFY");
    Table* sizes = db.table("TIRESIZE");
    auto modification_id = part_of(db, car, 7);
    if (!modifications || !sizes || !modification_id) return;
    auto modification = modifications->row(*modification_id);
    // The two u16 amounts read below sit at 2 and 4, so six bytes are needed.
    if (modification.size() < 6) return;
    // The axles are independent; a front tyre that cannot be found does not stop the rear one.
    fill_tyre(db, car, 25, "FRONTTIRE", *sizes, modification, 2, out, 18, 22);
    fill_tyre(db, car, 26, "REARTIRE", *sizes, modification, 4, out, 20, 24);
}

} // namespace

bool is_forelap_folder(const std::string& folder) { return folder.find("VX4_FORELAP") != std::string::npos; }

std::string file_name(const std::string& name) { return name.starts_with("VARIATION") ? "VARIATION" : name; }

// Apply it once per number: 27 becomes 31, and a second pass would make that 35.
unsigned table_id(unsigned n) { return n >= 27 && n <= 38 ? n + 4 : n; }

// Race 5 gives RACES/0000001F00000005, 22 characters, which fit the buffer with the closing zero.
std::string races_file(std::uint32_t race_id) {
    char name[32];
    std::snprintf(name, sizeof name, "RACES/%08X%08X", 31u, static_cast<unsigned>(race_id));
    return name;
}

Table to_vx4(const std::string& name, const Table& table, SpecDb& db) {
    const Layout* layout = layout_of(name);
    if (!layout) return table;
    const std::size_t size = layout->row_size;
    const std::size_t old_size = static_cast<std::size_t>(table.row_size);
    std::vector<std::uint8_t> bytes(table.size() * size, 0);
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto old_row = table.at(i);
        std::uint8_t* row = bytes.data() + i * size;
        // Checked byte by byte, so a range running past either row copies the part that fits.
        for (const Copy& c : layout->copies)
            for (std::size_t j = 0; j < c.length; ++j)
                if (c.target + j < size && c.source + j < old_size) row[c.target + j] = old_row[c.source + j];
        // The numbers are read back from the new row, so this must follow the copying.
        for (std::uint16_t at : layout->table_fields) {
            if (at + 4u > size) continue;
            const std::uint32_t n = get_u32(std::span<const std::uint8_t>(row, size), at);
            const std::uint32_t converted = table_id(n);
            for (int b = 0; b < 4; ++b) row[at + b] = static_cast<std::uint8_t>(converted >> (8 * b));
        }
    }
    // ids[i] belongs to row i; rows are neither reordered nor dropped, so the same ids serve the
    // new table.
    if (name == "CHASSIS")
        for (std::size_t i = 0; i < table.size(); ++i) fill_wheels(db, table.ids[i], bytes.data() + i * size);
    return Table::make(table.flags, size, table.ids, std::move(bytes));
}

// Only the list's table number changes; the row ids in its entries stay.
Labels to_vx4(Labels labels) {
    labels.table_id = table_id(labels.table_id);
    return labels;
}

} // namespace kelv::db::forelap
