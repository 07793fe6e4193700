/*
 * Builds a small car and race database as a tree of in-memory files. The constructor fills three
 * editable collections with default races, allow lists and race files, and files() turns whatever
 * they hold at the time of the call into tables. Rows stay at their natural length until then,
 * when they are padded or cut to the configured widths, so a test can change a width or a row
 * between the two steps. A race's id comes from its position in the race list, and both the tables
 * and the race file names are derived from it.
 */
#include "tests/support/race_data_db.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstdio>

namespace kelv::test {

namespace {

// A row grows with zeros to hold a field written past its end.
void grow(DbBytes& row, std::size_t at, std::size_t bytes) {
    // The row only ever grows, so fields can be written in any order: a 16-bit write at 24 makes
    // an empty row 26 bytes long, and a later write at 8 leaves that length alone.
    if (row.size() < at + bytes) row.resize(at + bytes, 0);
}

// Works both ways: a short row is padded with zeros and a long one loses its tail. The row is
// taken by value, so the stored original keeps its full length.
DbBytes cut(DbBytes row, std::size_t size) {
    row.resize(size, 0);
    return row;
}

// Every field of a race row, with values that tell the fields apart.
DbBytes full_race() {
    DbBytes r(160, 0);
    // Little-endian order puts the low half first: the course row id 2 lands in bytes 0..3 and the
    // list number 34 in bytes 4..7.
    row_put64(r, 0, std::uint64_t{34} << 32 | 2); // course_plain
    row_put32(r, 8, 7);                            // ALLOW_ENTRY row 7
    row_put16(r, 24, 300);                         // limit time
    row_put16(r, 26, 345);                         // gold ms
    // Writes 10, 20, 30, 40, 50, 60 at bytes 32, 34, up to 42, so the value at 44 follows
    // directly.
    for (std::size_t p = 0; p < 6; ++p) row_put16(r, 32 + 2 * p, static_cast<std::uint16_t>(10 * (p + 1)));
    row_put16(r, 44, 250);
    // Stored as 0xFFFB; a reader gets -5 back only if it takes the field as signed.
    row_put16(r, 56, static_cast<std::uint16_t>(-5));
    row_put16(r, 58, 2005);
    row_put8(r, 62, 6);   // entries
    row_put8(r, 67, 3);   // laps
    row_put8(r, 69, 0);   // licence needed
    row_put8(r, 70, 2);   // drivetrain
    row_put8(r, 72, 1);   // aspiration
    row_put8(r, 73, 4);   // car type
    row_put8(r, 74, 5);   // tyre
    row_put8(r, 118, 1);  // gold 1'02
    row_put8(r, 119, 2);
    row_put8(r, 120, 60); // silver 60'00
    row_put8(r, 146, 25); // power
    row_put8(r, 147, 3);  // price
    row_put8(r, 148, 120);
    row_put8(r, 149, 45);
    row_put8(r, 150, 7);  // Europe
    return r;
}

// The row ends right after the byte, with zeros before it: byte 67 gives a row of 68 bytes.
// Padding to the table width happens later in files().
DbBytes with_byte(std::size_t at, std::uint8_t value) {
    DbBytes r;
    row_put8(r, at, value);
    return r;
}

} // namespace

// The count is written as given and not taken from the entries, so a caller can make a header that
// disagrees with the list. The size is 8 bytes plus 16 for each entry: four entries give 72.
DbBytes race_file(std::uint32_t count, const std::vector<RaceFileEntry>& entries) {
    DbBytes out;
    torv::put_u32(out, count);
    torv::put_u32(out, 0);
    for (const RaceFileEntry& e : entries) {
        torv::put_u32(out, e.id);
        torv::put_u32(out, e.list);
        torv::put_u32(out, static_cast<std::uint32_t>(e.paint));
        // A negative value keeps its two's complement bits, so -1 is written as FF FF FF FF.
        torv::put_u32(out, static_cast<std::uint32_t>(e.own));
    }
    return out;
}

void row_put8(DbBytes& row, std::size_t at, std::uint8_t value) {
    grow(row, at, 1);
    row[at] = value;
}
// Growing comes first because the write that follows goes to bytes by position and needs both of
// them to exist.
void row_put16(DbBytes& row, std::size_t at, std::uint16_t value) {
    grow(row, at, 2);
    torv::put_le16_at(row, at, value);
}
void row_put32(DbBytes& row, std::size_t at, std::uint32_t value) {
    grow(row, at, 4);
    torv::put_le32_at(row, at, value);
}
void row_put64(DbBytes& row, std::size_t at, std::uint64_t value) {
    grow(row, at, 8);
    torv::put_le64_at(row, at, value);
}

// The order of the pushes fixes the ids: "event_a" is 100, "usevent_r" 101, and the last,
// "usl0b0004", 115. A race added in the middle shifts the ids of all that follow.
RaceDataDb::RaceDataDb() {
    races.push_back({"event_a", full_race()});
    DbBytes regional;
    row_put8(regional, 67, 5);
    races.push_back({"usevent_r", regional});
    races.push_back({"jpevent_j", with_byte(67, 7)});
    races.push_back({"event_rule6", with_byte(69, 6)});
    DbBytes no_list;
    // All bits set here means no allow list, which differs from the short rows above, where bytes
    // 8..11 are simply 0.
    row_put32(no_list, 8, 0xFFFFFFFFu);
    races.push_back({"event_noallow", no_list});
    DbBytes empty_list;
    row_put32(empty_list, 8, 8);
    races.push_back({"event_emptyallow", empty_list});
    for (const char* test : {"l0a0004", "l0a0005", "l0a0010", "l0a0015", "l0s0005", "l0c0005", "usl0a0005"})
        races.push_back({test, with_byte(117, 0)});
    // These three differ from the tests in the loop above only in byte 117, so both values of it
    // occur among the licence tests.
    races.push_back({"l0s0006", with_byte(117, 1)});
    races.push_back({"l0a0006", with_byte(117, 1)});
    races.push_back({"usl0b0004", with_byte(117, 1)});

    DbBytes allowed;
    // Each id is followed by a filler word, so ids sit at 0, 8, 16 and 24 and the row is exactly
    // 32 bytes, the default width. The end mark falls at 16, which leaves id 3 behind it, where a
    // reader that stops at the mark never gets.
    for (const std::uint32_t id : {1u, 2u, 0xFFFFFFFFu, 3u}) {
        row_put32(allowed, allowed.size(), id);
        row_put32(allowed, allowed.size(), 0x5A5A5A5Au);
    }
    allow_entries[7] = allowed;
    DbBytes ended;
    row_put32(ended, 0, 0xFFFFFFFFu);
    // An id behind the end mark: a reader that skips the mark and goes on would wrongly allow car
    // 1.
    row_put32(ended, 8, 1);
    allow_entries[8] = ended;

    // The entries mix lists 0 and 38, and cover a negative fourth field as well as paint 0, which
    // lies below the numbering from 1.
    race_files["event_a"] =
        race_file(4, {{1, 0, 1, 0}, {50, 38, 3, 0}, {51, 38, 2, -1}, {2, 0, 0, 0}});
    race_files["usevent_r"] = race_file(2, {{2, 0, 1, 0}, {51, 38, 1, 0}});
}

// The id is 100 plus the index of the first race with that label, so 0 can never be a real id.
// With a repeated label the later race gets the id of the first.
std::uint32_t RaceDataDb::race_id(const std::string& label) const {
    for (std::size_t i = 0; i < races.size(); ++i)
        if (races[i].label == label) return 100 + static_cast<std::uint32_t>(i);
    return 0;
}

FileTree RaceDataDb::files() const {
    const std::string& f = folder;
    FileTree tree;
    // Cars: label list, 24-byte rows (list id, price, year, maker, category, flags), names
    // at column 8 of CAR_NAME, paints and their drivetrain parts.
    tree.add(f + "GENERIC_CAR.idi", label_list({{"car_a", 1}, {"car_b", 2}, {"car_hidden", 3}}, 0));
    DbBytes a(24, 0), b(24, 0), h(24, 0);
    // Word 0 leads to the drivetrain in two steps: 40 is the DEFAULT_PARTS row, whose word 0 is
    // 90, and DRIVETRAIN row 90 holds kind 3 at byte 16.
    row_put32(a, 0, 40);
    row_put16(a, 12, 1999);
    row_put8(a, 17, 205);
    row_put32(b, 0, 41);
    row_put16(b, 12, 0xFFFF);
    row_put8(b, 17, 7);
    row_put32(h, 0, 42);
    row_put8(h, 18, 8);
    tree.add(f + "GENERIC_CAR.dbt",
             plain_table(car_row_bytes, {{1, cut(a, car_row_bytes)}, {2, cut(b, car_row_bytes)}, {3, cut(h, car_row_bytes)}}));
    // Both values are indexes into the string pool below: car_a has 0 for the full name and 1 for
    // the short one. The word between them stays 0.
    const auto name_row = [](std::uint32_t full, std::uint32_t shorter) {
        DbBytes r(12, 0);
        row_put32(r, 0, full);
        row_put32(r, 8, shorter);
        return r;
    };
    tree.add(f + "CAR_NAME_american.dbt", plain_table(12, {{1, name_row(0, 1)}, {2, name_row(2, 2)}, {3, name_row(3, 3)}}));
    tree.add(f + "american_StrDB.sdb",
             string_pool({"Alpha Coupe 1999", "Alpha Coupe `99", "Beta GT", "Hidden", "Red", "Blue", "White"}));
    tree.add(f + "CAR_VARIATION_american.idi", label_list({{"car_a", 1}, {"car_b", 2}, {"car_hidden", 3}}));
    // The value is a row id in VARIATIONamerican, where an id may repeat: car_a leads to 500,
    // which has two rows, one for each paint.
    tree.add(f + "CAR_VARIATION_american.dbt",
             plain_table(4, {{1, db_row(4, {{0, 500}})}, {2, db_row(4, {{0, 501}})}, {3, db_row(4, {{0, 502}})}}));
    const auto paint = [](std::uint32_t slot, std::uint32_t name, std::uint8_t shade) {
        DbBytes r(52, 0);
        row_put32(r, 4, slot);
        row_put32(r, 12, name);
        // The 16 bytes count up from shade + 36, which gives 52..67, 100..115, 148..163 and
        // 180..195 for the four paints. No two ranges overlap, so any byte tells which paint it
        // came from.
        for (std::size_t i = 36; i < 52; ++i) r[i] = static_cast<std::uint8_t>(shade + i);
        return r;
    };
    tree.add(f + "VARIATIONamerican.dbt",
             plain_table(52, {{500, paint(1, 4, 0x10)}, {500, paint(2, 5, 0x40)}, {501, paint(1, 6, 0x70)},
                              {502, paint(1, 6, 0x90)}}));
    tree.add(f + "DEFAULT_PARTS.dbt",
             plain_table(8, {{40, db_row(8, {{0, 90}, {4, 10}})}, {41, db_row(8, {{0, 91}, {4, 10}})},
                             {42, db_row(8, {{0, 92}, {4, 10}})}}));
    const auto drivetrain = [](std::uint8_t fixed, std::uint8_t kind) {
        DbBytes r(17, 0);
        r[15] = fixed;
        r[16] = kind;
        return r;
    };
    // Row 92 has 0 at byte 15 but still 2 at byte 16, so a reader that ignores byte 15 would
    // report a kind for car_hidden.
    tree.add(f + "DRIVETRAIN.dbt", plain_table(17, {{90, drivetrain(1, 3)}, {91, drivetrain(1, 5)}, {92, drivetrain(0, 2)}}));

    tree.add(f + "ENEMY_CARS.idi", label_list({{"enemy_a", 50}, {"enemy_b", 51}}, 38));

    const auto course = [](std::uint8_t road, std::uint8_t bvex) {
        DbBytes r(24, 0);
        r[16] = road;
        r[20] = bvex;
        return r;
    };
    tree.add(f + "COURSE.idi",
             label_list({{"course_dry", 1}, {"course_plain", 2}, {"course_wet", 3}, {"course_snow", 4}}, 34));
    tree.add(f + "COURSE.dbt",
             plain_table(course_row_bytes, {{1, cut(course(0, 1), course_row_bytes)}, {2, cut(course(0, 0), course_row_bytes)},
                                            {3, cut(course(2, 1), course_row_bytes)}, {4, cut(course(3, 1), course_row_bytes)}}));

    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<DbRow> rows;
    for (const RaceDataRace& race : races) {
        labels.emplace_back(race.label, race_id(race.label));
        // The width decides which fields survive: 68 bytes keep the laps at 67 but drop everything
        // from 68 on.
        rows.push_back({race_id(race.label), cut(race.row, race_row_bytes)});
    }
    tree.add(f + "RACE.idi", label_list(labels, 35));
    tree.add(f + "RACE.dbt", plain_table(race_row_bytes, rows));

    std::vector<DbRow> allow;
    for (const auto& [id, row] : allow_entries) allow.push_back({id, cut(row, allow_row_bytes)});
    tree.add(f + "ALLOW_ENTRY.dbt", plain_table(allow_row_bytes, allow));

    for (const auto& [label, bytes] : race_files) {
        char name[32];
        // Two 8-digit hex numbers, list then race id: "event_a" gives RACES/0000002300000064. That
        // is 22 characters and the closing zero, so 32 bytes suffice. A label with no race gets id
        // 0, and two such labels would share one name.
        std::snprintf(name, sizeof name, "RACES/%08X%08X", 35u, static_cast<unsigned>(race_id(label)));
        tree.add(f + name, bytes);
    }
    return tree;
}

} // namespace kelv::test
