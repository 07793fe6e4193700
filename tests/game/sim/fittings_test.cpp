/*
 * Tests how a car's record of fittable parts is read and what is done with it: finding a part by
 * table and kind, fitting race tyres, offering and fitting tyres in the pits, and applying a quick
 * tune. Many of the tests start from a TireCar, which builds part rows, the part record and the
 * worn tyres together so that kinds and row numbers agree. The calls change its Equipment in
 * place, and the tests then compare part ids, kinds or raw bytes. The last groups check tyre
 * records against those converted from a built spec, and the race rules taken from an event's
 * bytes and its lesson number.
 */
#include "game/sim/fittings.h"

#include "engine/base/bytes.h"
#include "game/db/mod_car_set.h"
#include "game/db/parts.h"
#include "game/sim/gears.h"
#include "game/sim/record/param_block.h"
#include "game/program/program.h"
#include "game/sim/record_build.h"
#include "game/sim/record/spec.h"
#include "tests/support/case_name.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using db::PartTable;
using test::DbBytes;

// A part id holds the table number in its high 32 bits and the row in the low 32. Front tyres are
// table 25, so front(3) is the (25 << 32) | 3 that the packed records below hold; rear tyres are
// table 26.
constexpr std::int64_t front(std::uint32_t row) { return part_id(kFrontTireTable, row); }
constexpr std::int64_t rear(std::uint32_t row) { return part_id(kRearTireTable, row); }

// Part records packed by python3's struct module from the record's layout.
constexpr const char* kPackRecords = R"(
import struct, sys, os
out = sys.argv[1]
def record(count, entries):
    b = struct.pack('<Q', count)
    for part, kind in entries:
        b += struct.pack('<qB7x', part, kind)
    return b
E = [((25 << 32) | 3, 3), ((25 << 32) | 0xFFFFFFFF, 200), (-1, 7)]
files = {
    'five_holds_three': record(5, E),
    'count_zero': record(0, E),
    'count_max': record(2**64 - 1, E),
    'count_two': record(2, E),
    'cut_inside_the_third': record(3, E)[:8 + 16 * 2 + 9],
}
for n in range(0, 24):
    files['size_%d' % n] = record(3, E)[:n]
files['size_24'] = record(3, E)[:24]
for name, data in files.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
)";

// A record is an 8-byte little-endian count followed by 16-byte entries: a signed 64-bit part id,
// a kind byte and 7 bytes of padding. The entries read are the fewer of the count and the whole
// entries present. The cut record has 8 + 32 + 9 = 49 bytes, so its third entry is dropped
// although its id and kind bytes are there.
TEST(FittingParts, ReadOnlyTheEntriesTheFileHolds) {
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    test::write_file(dir / "pack.py", kPackRecords);
    ASSERT_EQ(test::run_command("python3 '" + (dir / "pack.py").string() + "' '" + dir.path().string() + "'"), 0);
    // Row 0xFFFFFFFF fills the low half of the id without disturbing the table number, and an
    // entry whose part is -1 stays in the list as kNoPart instead of ending it.
    const std::vector<FittingPart> all = {{front(3), 3}, {front(0xFFFFFFFF), 200}, {kNoPart, 7}};
    std::map<std::string, std::vector<FittingPart>> want = {
        {"five_holds_three", all},
        {"count_zero", {}},
        {"count_max", all},
        {"count_two", {all[0], all[1]}},
        {"cut_inside_the_third", {all[0], all[1]}},
        {"size_24", {all[0]}},
    };
    // One entry needs 8 + 16 = 24 bytes, so sizes 0 to 23 give an empty list, including sizes
    // below 8 where the count itself is cut.
    for (int n = 0; n < 24; ++n) want["size_" + std::to_string(n)] = {};
    test::PartDb parts;
    db::SpecDb& db = parts.db();
    for (const auto& [name, entries] : want) {
        const auto bytes = test::read_bytes(dir / name);
        EXPECT_EQ(parse_fitting_parts(bytes), entries) << name;
        // Through the database folder's path of the car id.
        const FileRead read = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // The reader answers for one exact path, so a wrongly built name gives an empty list
            // and fails the cases that expect entries. The id is wider than 32 bits, which shows
            // that the 16 hex digits carry the full 64-bit value.
            if (path == std::string(test::kPartDbFolder) + "CARS/0000ABCD12345678") return bytes;
            return std::nullopt;
        };
        EXPECT_EQ(fitting_parts(read, db, 0x0000ABCD12345678), entries) << name;
    }
}

// Each way of having no record ends in an empty list, not an error. The last check uses the same
// file and a real id, which shows that the earlier empty results come from the missing car, reader
// or file.
TEST(FittingParts, NoCarNoReaderOrNoFileGiveNothing) {
    test::PartDb parts;
    db::SpecDb& db = parts.db();
    int reads = 0;
    // Count 1, then row 3 of table 25 with kind 3, all little-endian.
    const DbBytes file = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 25, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    const FileRead read = [&](const std::string&) -> std::optional<std::vector<std::uint8_t>> {
        ++reads;
        return file;
    };
    EXPECT_TRUE(fitting_parts(read, db, kNoPart).empty());
    // The missing car is noticed before the reader is called, so no path is ever built from the id
    // -1.
    EXPECT_EQ(reads, 0);
    // An empty std::function throws when called, so the reader has to be tested before use.
    EXPECT_TRUE(fitting_parts(FileRead{}, db, 5).empty());
    EXPECT_TRUE(fitting_parts([](const std::string&) { return std::optional<std::vector<std::uint8_t>>{}; }, db, 5).empty());
    EXPECT_EQ(fitting_parts(read, db, 5), (std::vector<FittingPart>{{front(3), 3}}));
}

// The reader returns the disc record for whatever path it is given, so the car id alone decides
// the source. Id 0x1F4 has a record in the mod set and gives rear row 9; id 0x1F5 has none there
// and falls back to the reader's front row 3.
TEST(FittingParts, AModCarsRecordComesFirst) {
    test::PartDb parts;
    parts.db();
    test::FileTree& tree = parts.tree();
    tree.add("mods/.cars", "m1\tmods/m1/cars/a.ini\n");
    db::ModCars set;
    set.statuses.push_back({"m1", "mods/m1/cars/a.ini", "a", "", "", "", {}});
    // Count 1, then row 9 of table 26 with kind 4, chosen to differ from the disc record in table,
    // row and kind.
    set.car_files[0x1F4] = {1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 26, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    // The callback holds a reference to the set and returns a copy of it, so the set must be
    // filled in before prepare_mods and must still exist when the callback runs.
    db::SpecDb db(tree.reader(), tree.lister(), "american",
                  {[&](db::SpecDb&, std::string_view, const std::map<int, std::string>&) { return set; }, {}, {}});
    db.prepare_mods();
    const DbBytes disc = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 25, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    const FileRead read = [&](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return disc; };
    EXPECT_EQ(fitting_parts(read, db, 0x1F4), (std::vector<FittingPart>{{rear(9), 4}}));
    EXPECT_EQ(fitting_parts(read, db, 0x1F5), (std::vector<FittingPart>{{front(3), 3}}));
}

// The search relies on the list being ordered by table. Asking for table 25 and kind 3 passes
// front 2 and front 3, whose kinds differ, then meets rear 4 of table 26 and gives up, so front 5
// behind it is never reached.
TEST(FittingPart, StopsAfterTheFirstEntryOfAHigherTable) {
    const std::vector<FittingPart> list = {
        {part_id(24, 1), 3}, {front(2), 1}, {front(3), 2}, {rear(4), 3}, {front(5), 3},
    };
    EXPECT_EQ(fitting_part(list, 25, 3), kNoPart);
    EXPECT_EQ(fitting_part(list, 25, 2), front(3));
    EXPECT_EQ(fitting_part(list, 26, 3), rear(4));
    EXPECT_EQ(fitting_part(list, 24, 3), part_id(24, 1));
    EXPECT_EQ(fitting_part(list, 27, 3), kNoPart);
    const std::vector<FittingPart> twice = {{front(7), 3}, {front(8), 3}};
    // With two entries of the same table and kind, the earlier one is the answer.
    EXPECT_EQ(fitting_part(twice, 25, 3), front(7));
}

// A car (id 7) with tyre rows of each kind and a part record listing them: front rows 100 + k
// and rear rows 200 + k of kind k for k in 0, 2, 3, 4, 11, 12, and second rows 150 / 250 of
// kind 0. It wears front 100 and rear 200 (kind 0).
struct TireCar {
    test::PartDb parts;
    test::FileTree files;
    Equipment e;
    FileRead read;
    // These include 11 and 12, which courses 2 and 3 fit. The gaps, such as 1, 5 and 13, let the
    // tests ask for kinds the record lacks.
    static constexpr std::uint32_t kKinds[] = {0, 2, 3, 4, 11, 12};

    // The record starts as 8 zero bytes that keep room for the count, which is written once the
    // entries have been counted. The front entries go in before the rear ones, since the search
    // for a front part stops at the first rear entry.
    explicit TireCar(std::uint32_t car_id = 7) {
        DbBytes record(8, 0);
        std::uint64_t count = 0;
        auto entry = [&](std::int64_t id, std::uint8_t kind) {
            DbBytes b(16, 0);
            // Writes the id low byte first. The cast to unsigned keeps the shift plain for a
            // negative id.
            for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * k));
            b[8] = kind;
            record.insert(record.end(), b.begin(), b.end());
            ++count;
        };
        for (std::uint32_t k : kKinds) {
            DbBytes f(60, 0), r(60, 0);
            // The kind byte sits at offset 58 in a front tyre row but at 56 in a rear one, so the
            // two rows cannot share one buffer.
            f[58] = static_cast<std::uint8_t>(k);
            r[56] = static_cast<std::uint8_t>(k);
            parts.row(PartTable::FrontTire, 100 + k, f);
            parts.row(PartTable::RearTire, 200 + k, r);
            entry(front(100 + k), static_cast<std::uint8_t>(k));
        }
        DbBytes f(60, 0), r(60, 0);
        parts.row(PartTable::FrontTire, 150, f);
        parts.row(PartTable::RearTire, 250, r);
        // Row 150 is listed after row 100, which has the same kind 0, so a search by kind finds
        // 100 and reaches 150 never.
        entry(front(150), 0);
        for (std::uint32_t k : kKinds) entry(rear(200 + k), static_cast<std::uint8_t>(k));
        entry(rear(250), 0);
        torv::put_le64_at(record, 0, count);
        char name[32];
        // For car 7 this gives CARS/0000000000000007. The name takes 21 characters and a
        // terminator, which fits the 32 bytes.
        std::snprintf(name, sizeof name, "CARS/%016X", car_id);
        files.add(std::string(test::kPartDbFolder) + name, record);
        e.set_part(place::car, car_id);
        e.set_part(place::front_tire, front(100));
        e.set_part(place::rear_tire, rear(200));
        read = files.reader();
    }
    db::SpecDb& db() { return parts.db(); }
};

// One call and what it should leave behind. In the one-kind form front_kind is asked for both
// axles and rear_kind is not passed on.
struct RaceTireCase {
    const char* note;
    int course;
    bool two;  // the two-kind form
    int front_kind, rear_kind;
    // The expected return value: true when the part of at least one axle changed.
    bool set;
    std::int64_t front_part, rear_part;
};

class FitRaceTires : public testing::TestWithParam<RaceTireCase> {};

// The equipment is changed in place, so both axles are checked even where one of them should stay
// as it was.
TEST_P(FitRaceTires, FitsTheCoursesOrTheAskedKinds) {
    const RaceTireCase& c = GetParam();
    TireCar car;
    const bool set = c.two ? fit_race_tires(car.db(), car.read, car.e, c.course, c.front_kind, c.rear_kind)
                           : fit_race_tires(car.db(), car.read, car.e, c.course, c.front_kind);
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(car.e.part(place::front_tire), c.front_part);
    EXPECT_EQ(car.e.part(place::rear_tire), c.rear_part);
}

// Courses 2 and 3 fit kinds 11 and 12 whatever kind is asked; on course 0 the asked kind counts.
// Asking 11 in front and 0 behind gives front row 111 and leaves rear row 200, and still returns
// true. A kind the record lacks, such as 5 or 13, leaves the worn tyre on and returns false.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitRaceTires,
    testing::Values(
        RaceTireCase{"course 3 fits 12 whatever is asked", 3, false, 4, 0, true, front(112), rear(212)},
        RaceTireCase{"course 3 fits 12 for the fitted kinds", 3, false, -1, 0, true, front(112), rear(212)},
        RaceTireCase{"course 2 fits 11", 2, false, 3, 0, true, front(111), rear(211)},
        RaceTireCase{"course 3 two kinds fits 12", 3, true, 0, 0, true, front(112), rear(212)},
        RaceTireCase{"course 0 asked kind 4", 0, false, 4, 0, true, front(104), rear(204)},
        RaceTireCase{"course 0 asked the fitted kinds by minus 1", 0, false, -1, 0, false, front(100), rear(200)},
        // The one-kind form checks no kinds: the record's first kind 0 entry is another row.
        RaceTireCase{"one kind 0 takes the records first kind 0 row", 0, false, 0, 0, false, front(100), rear(200)},
        RaceTireCase{"two kinds equal to the fitted do nothing", 0, true, 0, 0, false, front(100), rear(200)},
        RaceTireCase{"two kinds front only", 0, true, 11, 0, true, front(111), rear(200)},
        RaceTireCase{"two kinds rear only", 0, true, 0, 2, true, front(100), rear(202)},
        RaceTireCase{"kinds 255 fit nothing", 0, true, 255, 255, false, front(100), rear(200)},
        RaceTireCase{"negative kinds fit nothing", 0, true, -1, -2, false, front(100), rear(200)},
        RaceTireCase{"kind 13 fits nothing", 0, false, 13, 0, false, front(100), rear(200)},
        RaceTireCase{"kind not in the record", 0, false, 5, 0, false, front(100), rear(200)}),
    [](const auto& info) { return test::case_name(info.param.note); });

TEST(FitRaceTires, TheFirstRecordEntryOfAKindWins) {
    // Fitted row 150 is kind 0 too; asking kind 0 fits the record's first kind 0 row, 100.
    TireCar car;
    car.e.set_part(place::front_tire, front(150));
    car.e.set_part(place::rear_tire, rear(250));
    // The result follows the part id, not the kind: going from row 150 to row 100 counts as a
    // change although both rows are of kind 0.
    EXPECT_TRUE(fit_race_tires(car.db(), car.read, car.e, 0, 0));
    EXPECT_EQ(car.e.part(place::front_tire), front(100));
    EXPECT_EQ(car.e.part(place::rear_tire), rear(200));
    // The two-kind form asks the fitted kinds (0, 0) and does nothing.
    car.e.set_part(place::front_tire, front(150));
    // The call above moved both axles, so both are put back before the other form is tried.
    car.e.set_part(place::rear_tire, rear(250));
    EXPECT_FALSE(fit_race_tires(car.db(), car.read, car.e, 0, 0, 0));
    EXPECT_EQ(car.e.part(place::front_tire), front(150));
}

// Axle 0 reads the front tyre and axle 1 the rear. Having no tyre gives 255, which differs from
// the 0 given for a tyre whose row cannot be read, so callers can tell the two apart.
TEST(TireKind, FromTheFittedRowsKindByte) {
    TireCar car;
    car.e.set_part(place::front_tire, front(111));
    car.e.set_part(place::rear_tire, rear(203));
    EXPECT_EQ(tire_kind(car.db(), car.e, 0), 11);
    EXPECT_EQ(tire_kind(car.db(), car.e, 1), 3);
    car.e.set_part(place::front_tire, kNoPart);
    EXPECT_EQ(tire_kind(car.db(), car.e, 0), 255);
    // A missing row, or a table number above 33, reads as a short row.
    car.e.set_part(place::rear_tire, rear(999));
    EXPECT_EQ(tire_kind(car.db(), car.e, 1), 0);
    // Row 203 exists in the rear tyre table with kind 3. The answer 0 shows that the table number
    // is checked and the row is not looked up elsewhere.
    car.e.set_part(place::rear_tire, part_id(40, 203));
    EXPECT_EQ(tire_kind(car.db(), car.e, 1), 0);
}

// The rows are filled with 9 and end just before the kind byte: 58 bytes for offset 58, 56 bytes
// for offset 56. A result of 0 shows that the length is checked before the byte is read.
TEST(TireKind, AShortRowGivesZero) {
    test::PartDb parts;
    parts.row(PartTable::FrontTire, 1, DbBytes(58, 9)).row(PartTable::RearTire, 2, DbBytes(56, 9));
    Equipment e;
    e.set_part(place::front_tire, front(1));
    e.set_part(place::rear_tire, rear(2));
    EXPECT_EQ(tire_kind(parts.db(), e, 0), 0);
    EXPECT_EQ(tire_kind(parts.db(), e, 1), 0);
}

// Kinds on offer by fitted kind: front kind 0 gives 2 to 12 (five slots: 2, 3, 4, 5, 6), rear
// kind 0 the same tables; kind 11 offers 11 to 12.
Program pit_program() {
    std::map<std::uint32_t, std::uint8_t> bytes;
    // The byte at 0x620860 + k is the lowest kind on offer to a car wearing kind k, and the byte
    // at 0x620870 + k the highest.
    bytes[0x620860 + 0] = 2;
    bytes[0x620870 + 0] = 12;
    bytes[0x620860 + 11] = 11;
    bytes[0x620870 + 11] = 12;
    // Kind 3 gets a low of 4 above its high of 3, which makes an empty range for the test of that
    // case.
    bytes[0x620860 + 3] = 4;
    bytes[0x620870 + 3] = 3;
    return test::spec_program(bytes);
}

// Each axle has five slots, for the kinds low to low + 4, however high the range goes. With low 2
// and high 12 the slots stand for 2, 3, 4, 5 and 6; the record has no rows of kinds 5 and 6, so
// the last two hold kNoPart.
TEST(PitTires, OfferUpToFiveKindsFromLow) {
    TireCar car;
    const auto list = fitting_parts(car.read, car.db(), 7);
    const Program program = pit_program();
    const PitTires pit = pit_tires(car.db(), program, car.e, list);
    EXPECT_EQ(pit.front_kind, 0);
    EXPECT_EQ(pit.rear_kind, 0);
    EXPECT_EQ(pit.front_low, 2);
    EXPECT_EQ(pit.front_high, 12);
    EXPECT_EQ(pit.rear_low, 2);
    EXPECT_EQ(pit.rear_high, 12);
    EXPECT_EQ(pit.front, (std::array<std::int64_t, 5>{front(102), front(103), front(104), kNoPart, kNoPart}));
    EXPECT_EQ(pit.rear, (std::array<std::int64_t, 5>{rear(202), rear(203), rear(204), kNoPart, kNoPart}));
    struct Ask {
        int axle, kind;
        std::int64_t want;
    };
    // A kind is looked up in slot kind - low, so 4 is in slot 2. Kind 1 lies below the range, and
    // kind 11 is inside 2 to 12 but past the five slots, so both give no part. An axle other than
    // 0 or 1 gives no part either.
    for (const Ask& a : {Ask{0, 2, front(102)}, Ask{0, 4, front(104)}, Ask{1, 3, rear(203)}, Ask{0, 1, kNoPart},
                         Ask{0, 5, kNoPart}, Ask{0, 7, kNoPart}, Ask{0, 11, kNoPart}, Ask{0, 13, kNoPart},
                         Ask{2, 2, kNoPart}, Ask{-1, 2, kNoPart}})
        EXPECT_EQ(pit.part(a.axle, a.kind), a.want) << a.axle << " " << a.kind;
}

TEST(PitTires, LowAboveHighOrNoTyreOfferNothing) {
    TireCar car;
    const auto list = fitting_parts(car.read, car.db(), 7);
    const Program program = pit_program();
    car.e.set_part(place::front_tire, front(103)); // kind 3: low 4, high 3
    car.e.set_part(place::rear_tire, kNoPart);     // kind 255: reads past the table, 0 and 0
    const PitTires pit = pit_tires(car.db(), program, car.e, list);
    EXPECT_EQ(pit.front_kind, 3);
    EXPECT_EQ(pit.rear_kind, 255);
    EXPECT_EQ(pit.front_low, 4);
    EXPECT_EQ(pit.front_high, 3);
    EXPECT_EQ(pit.rear_low, 0);
    EXPECT_EQ(pit.rear_high, 0);
    EXPECT_EQ(pit.front, (std::array<std::int64_t, 5>{kNoPart, kNoPart, kNoPart, kNoPart, kNoPart}));
    // The range 0 to 0 still holds one kind, so the first slot gets the record's first rear row of
    // kind 0 although the car wears no rear tyre.
    EXPECT_EQ(pit.rear, (std::array<std::int64_t, 5>{rear(200), kNoPart, kNoPart, kNoPart, kNoPart}));
    EXPECT_EQ(pit.part(0, 3), kNoPart);
    EXPECT_EQ(pit.part(0, 4), kNoPart);
}

// The result has bit 1 for a fitted front tyre and bit 2 for a rear one, so choosing 3 and 4 gives
// 3. Choice 255 leaves its axle alone. Kinds 5 and 6 fall in slots without a part, and 1 and 7
// outside the slots, so they change nothing.
TEST(FitChosenTires, FitsTheKindsOnOffer) {
    TireCar car;
    const auto list = fitting_parts(car.read, car.db(), 7);
    const Program program = pit_program();
    struct Choice {
        std::uint8_t front, rear;
        unsigned bits;
        std::int64_t front_part, rear_part;
    };
    for (const Choice& c : {Choice{3, 4, 3, front(103), rear(204)}, Choice{255, 2, 2, front(100), rear(202)},
                            Choice{4, 255, 1, front(104), rear(200)}, Choice{5, 6, 0, front(100), rear(200)},
                            Choice{1, 7, 0, front(100), rear(200)}, Choice{255, 255, 0, front(100), rear(200)}}) {
        // Each choice starts from a fresh copy, so a tyre fitted by one case cannot shift the
        // offer of the next.
        Equipment e = car.e;
        PitTires pit = pit_tires(car.db(), program, e, list);
        EXPECT_EQ(fit_chosen_tires(e, pit, c.front, c.rear), c.bits) << int{c.front} << " " << int{c.rear};
        EXPECT_EQ(e.part(place::front_tire), c.front_part);
        EXPECT_EQ(e.part(place::rear_tire), c.rear_part);
        // A fitted axle's kind in the offer moves to the chosen one; an axle left alone keeps the
        // kind 0 the car started with.
        EXPECT_EQ(pit.front_kind, c.bits & 1 ? c.front : 0);
        EXPECT_EQ(pit.rear_kind, c.bits & 2 ? c.rear : 0);
    }
}

// The fully equipped car (id 1, its tyres of kinds 7 and 5) with an adjustable gearbox (row 17,
// six gears, slider 28 in 15 to 40), for the quick tune.
struct TunedCar : TireCar {
    // The base class is given car id 1 so that the part record is stored under the id that the
    // full car carries. With flag37 at 0 the gearbox counts as not adjustable.
    explicit TunedCar(std::uint8_t flag37 = 1) : TireCar(1) {
        // This replaces the equipment that TireCar set up, so the gearbox and slider must be set
        // after it.
        e = test::full_car(parts);
        DbBytes gear(48, 0);
        gear[36] = 6;
        gear[37] = flag37;
        gear[38] = 15;
        gear[39] = 40;
        parts.row(PartTable::Gear, 17, gear);
        e.set_part(place::gear, part_id(PartTable::Gear, 17));
        e.set_u8(place::gear_slider, 28);
        // Starts byte 357 at a nonzero value, so that the tests can see the quick tune clear it.
        e.set_u8(357, 9);
    }
};

Program gear_program() {
    auto bytes = test::full_car_program_bytes();
    // emplace keeps an entry that is already there, so where both maps name an address the full
    // car's byte wins.
    for (auto [a, v] : test::convert_program_bytes()) bytes.emplace(a, v);
    // Three rows of six bytes, each 100, 110 and so on to 150. These assignments do overwrite, so
    // they must come after the merge.
    for (std::uint32_t row : {0x620448u, 0x62044Eu, 0x620454u})
        for (std::uint32_t k = 0; k < 6; ++k) bytes[row + k] = static_cast<std::uint8_t>(100 + 10 * k);
    return test::spec_program(bytes);
}

// The result is the slider position with the lowest and highest setting from bytes 38 and 39 of
// the gear row. A fixed gearbox, no gearbox, an unknown table or a short row gives the all-zero
// result.
TEST(QuickTuneGears, PositionAndRangeOfAnAdjustableGearbox) {
    TunedCar car;
    EXPECT_EQ(quick_tune_gears(car.db(), car.e), (QuickTuneGears{28, 15, 40}));
    TunedCar fixed(0);
    EXPECT_EQ(quick_tune_gears(fixed.db(), fixed.e), QuickTuneGears{});
    car.e.set_part(place::gear, kNoPart);
    EXPECT_EQ(quick_tune_gears(car.db(), car.e), QuickTuneGears{});
    car.e.set_part(place::gear, part_id(40, 19));
    EXPECT_EQ(quick_tune_gears(car.db(), car.e), QuickTuneGears{});
    test::PartDb short_row;
    // With 39 bytes the last offset is 38, so the upper limit at 39 is missing and the whole row
    // is refused, not just that one value.
    short_row.row(PartTable::Gear, 1, DbBytes(39, 1));
    Equipment e;
    e.set_part(place::gear, part_id(PartTable::Gear, 1));
    EXPECT_EQ(quick_tune_gears(short_row.db(), e), QuickTuneGears{});
}

TEST(ApplyQuickTune, LevelsWrapAndBothTyresAt255FitNothing) {
    TunedCar car;
    const Program program = gear_program();
    Equipment before = car.e;
    // Values wider than a byte keep their low byte: 0x1FF counts as 255 and 0x3FF as kind 255,
    // which asks for no tyre. The last value, 0, is the missing gear speed.
    const QuickTune tune{200, 0x1FF, 0x3FF, 255, 0};
    EXPECT_FALSE(apply_quick_tune(car.db(), program, car.read, car.e, tune, 0));
    EXPECT_EQ(car.e.u8(place::power_level), 44); // 200 + 100 wraps
    EXPECT_EQ(car.e.u8(place::weight_level), 99); // 0xFF + 100 wraps
    EXPECT_EQ(car.e.u8(place::front_tire_kind), 255);
    EXPECT_EQ(car.e.u8(place::rear_tire_kind), 255);
    EXPECT_EQ(car.e.u8(357), 0);
    // Everything else as it was: the gears untouched without a gear speed.
    before.set_u8(place::power_level, 44);
    before.set_u8(place::weight_level, 99);
    before.set_u8(place::front_tire_kind, 255);
    before.set_u8(place::rear_tire_kind, 255);
    before.set_u8(357, 0);
    // Comparing the whole equipment catches a write to a byte that the quick tune should not
    // touch.
    EXPECT_EQ(car.e.bytes, before.bytes);
}

TEST(ApplyQuickTune, AGearSpeedSetsTheSliderAndTheGears) {
    TunedCar car;
    // The same gears the gear calculation gives for that slider.
    Equipment want = car.e;
    // The tune below asks for 0x121, whose low byte 0x21 is 33, so this is the slider setting to
    // compare with.
    want.set_u8(place::gear_slider, 33);
    const Program program = gear_program();
    ASSERT_TRUE(computed_gears(car.db(), program, want));
    // Bytes 272 to 295 hold the gears. If slider 33 gave the bytes the car already has, the
    // comparison further down would pass without anything being computed.
    ASSERT_NE(std::vector<std::uint8_t>(want.bytes.begin() + 272, want.bytes.begin() + 296),
              std::vector<std::uint8_t>(car.e.bytes.begin() + 272, car.e.bytes.begin() + 296));
    const QuickTune tune{0, 0, 11, 12, 0x121};
    EXPECT_TRUE(apply_quick_tune(car.db(), program, car.read, car.e, tune, 0));
    EXPECT_EQ(car.e.u8(place::gear_slider), 33);
    for (std::uint32_t at = 272; at < 296; ++at) EXPECT_EQ(car.e.bytes[at], want.bytes[at]) << at;
    EXPECT_EQ(car.e.u8(place::power_level), 100);
    EXPECT_EQ(car.e.u8(place::weight_level), 100);
    EXPECT_EQ(car.e.part(place::front_tire), front(111));
    EXPECT_EQ(car.e.part(place::rear_tire), rear(212));
    EXPECT_EQ(car.e.u8(357), 0);
}

// Changing the tyre records should give the same bytes as building the whole spec and converting
// its tyres, for each of the three choices.
TEST(ChangeTireRecords, GivesTheBuiltSpec) {
    test::PartDb parts;
    const Equipment e = test::full_car(parts);
    const Program program = test::spec_program(test::full_car_program_bytes(), {true, false, Release::europe});
    Spec want{};
    build_spec(parts.db(), program, e, 0, want);
    for (unsigned choice : {1u, 2u, 3u}) {
        // The block's tyre records are those the conversion writes from that Spec.
        ParamBlock direct;
        convert_tire_records(want, program, direct, choice);
        ParamBlock block;
        Spec got;
        // A filler pattern, so that a spec byte left unwritten shows up as 0x55.
        got.bytes.fill(0x55);
        change_tire_records(parts.db(), program, e, 0, block, choice, &got);
        EXPECT_EQ(got.bytes, want.bytes) << choice;
        EXPECT_EQ(block.bytes, direct.bytes) << choice;
        // Guards against both blocks being equal merely because neither was written.
        EXPECT_NE(block.bytes, ParamBlock{}.bytes) << choice;
        ParamBlock again;
        // The spec output may be null; the block must come out the same without it.
        change_tire_records(parts.db(), program, e, 0, again, choice, nullptr);
        EXPECT_EQ(again.bytes, direct.bytes) << choice;
    }
}

// An event record of `size` bytes whose bytes are their offsets times 3 plus 1, with the
// lesson byte set.
std::vector<std::uint8_t> event_of(std::size_t size, std::uint8_t lesson) {
    std::vector<std::uint8_t> e(size);
    for (std::size_t i = 0; i < size; ++i) e[i] = static_cast<std::uint8_t>(3 * i + 1);
    // An event shorter than 115 bytes has no lesson byte, so nothing is written past its end.
    if (size > 114) e[114] = lesson;
    return e;
}

// Event bytes of event_of: 117 -> 96, 139 -> 162, 138 -> 159, 136 -> 153, 66 -> 199,
// 20 -> 61, 21 -> 64.
std::array<std::uint8_t, 26> rules(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    // Positions that are not listed stay 0, so each comparison also checks that the other rule
    // bytes were left at zero.
    std::array<std::uint8_t, 26> r{};
    for (auto [at, v] : bytes) r[static_cast<std::size_t>(at)] = v;
    return r;
}

// Wraps the routine image as a program. Without the placed routines the program still loads, but
// the lesson rules cannot be found in it.
Program forelap_program(bool placed) {
    const test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    if (!placed) return Program::from_core(image, true);
    return Program::from_core(image, true, shipped_tables(), r.routines);
}

// The rules need event byte 139, so 140 bytes is the shortest event accepted. One of 139 bytes
// gives all zeros, even for rules whose own event byte is present.
TEST(RaceRules, AShortEventGivesZeros) {
    const Program full = test::spec_program({});
    EXPECT_EQ(race_rules(event_of(139, 35), full).bytes, rules({}));
    EXPECT_EQ(race_rules(event_of(0, 35), full).bytes, rules({}));
    EXPECT_EQ(race_rules(event_of(139, 35), forelap_program(true)).bytes, rules({}));
}

TEST(RaceRules, TheFullEditionStopsAfterByteSix) {
    const Program full = test::spec_program({});
    EXPECT_EQ(race_rules(event_of(140, 35), full).bytes, rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}}));
    EXPECT_EQ(race_rules(event_of(400, 35), full).bytes, rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}}));
}

// Byte 6 stays 0 here, unlike in the full edition, and so do the bytes that depend on a lesson.
TEST(RaceRules, AForelapProgramWithoutItsPlacesGivesBytesZeroToThree) {
    EXPECT_EQ(race_rules(event_of(140, 35), forelap_program(false)).bytes, rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}}));
}

struct LessonCase {
    const char* note;
    std::uint8_t lesson;
    std::array<std::uint8_t, 26> want;
};

class RaceRulesLessons : public testing::TestWithParam<LessonCase> {};

// The lesson's second value goes to byte 7, its five byte values to 9 to 13 and its 16-bit values
// to 16 onwards, low byte first: 1950 is 0x079E and gives 0x9E, 0x07, and -65 gives 0xBF, 0xFF. A
// zero among the five takes event byte 66 instead, so lesson 33 ends them with 199, 199. A lesson
// without rules gets 199 in all five.
TEST_P(RaceRulesLessons, AForelapProgramTakesTheLessonsRules) {
    const LessonCase& c = GetParam();
    EXPECT_EQ(race_rules(event_of(140, c.lesson), forelap_program(true)).bytes, c.want);
}

// Lesson 35: (0, 0, {80 x5}, {1950, 1500, 1200, 980}, 600); lesson 33: (0, 0, {150, 150, 150, 0,
// 0}, {160, 75, -65, 0}, 0); lesson 36: (0, 100, {}, {}, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceRulesLessons,
    testing::Values(
        LessonCase{"lesson 35", 35,
                   rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}, {8, 199}, {9, 80}, {10, 80}, {11, 80}, {12, 80},
                          {13, 80}, {14, 61}, {15, 64}, {16, 0x9E}, {17, 0x07}, {18, 0xDC}, {19, 0x05}, {20, 0xB0},
                          {21, 0x04}, {22, 0xD4}, {23, 0x03}, {24, 0x58}, {25, 0x02}})},
        LessonCase{"lesson 33 zeros take event byte 66", 33,
                   rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}, {8, 199}, {9, 150}, {10, 150}, {11, 150},
                          {12, 199}, {13, 199}, {14, 61}, {15, 64}, {16, 160}, {18, 75}, {20, 0xBF}, {21, 0xFF}})},
        LessonCase{"lesson 36", 36,
                   rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}, {7, 100}, {8, 199}, {9, 199}, {10, 199},
                          {11, 199}, {12, 199}, {13, 199}, {14, 61}, {15, 64}})},
        LessonCase{"lesson 0 is none", 0,
                   rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}, {8, 199}, {9, 199}, {10, 199}, {11, 199},
                          {12, 199}, {13, 199}, {14, 61}, {15, 64}})},
        LessonCase{"lesson 37 is none", 37,
                   rules({{0, 96}, {1, 162}, {2, 159}, {3, 153}, {6, 50}, {8, 199}, {9, 199}, {10, 199}, {11, 199},
                          {12, 199}, {13, 199}, {14, 61}, {15, 64}})}),
    [](const auto& info) { return test::case_name(info.param.note); });

} // namespace
} // namespace kelv::sim
