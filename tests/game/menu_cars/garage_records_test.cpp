// Garage car records over a menu Database holding the synthetic full car as a stock car:
// stock records with their owned parts, used-car conditions, shown figures, entry summaries,
// car handles of garage slots, and the part-type layout tables.

#include "game/menu_cars/car_object.h"

#include "game/db/parts.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/part_types.h"
#include "game/session/game_state.h"
#include "game/sim/engine_figures.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>

namespace kelv::menu {
namespace {

// Row id of the car labelled "full"; the paint link row must sit under the same id, or the car's
// spec finds no paints.
constexpr std::uint32_t kCar = 2;
// The car's link row holds this id in its first eight bytes and the paint rows are added under it,
// so both uses must keep the same value.
constexpr std::uint32_t kVariation = 300;

// Tests fill this with designated initialisers, which must follow declaration order: a reordered
// member breaks a call that names flags before program.
struct Options {
    std::uint8_t category = 0;       // GENERIC_CAR byte 17
    std::uint8_t flags = 0;          // GENERIC_CAR byte 18
    std::size_t paints = 0;          // VARIATION rows of the car; 0 none
    bool heavy = false;              // CHASSIS row 99: the car's chassis at 20,000 kg
    test::ProgramFlags program{};
    // Left empty, it makes Garage use condition_bytes(), so an empty map cannot ask for a program
    // without those bytes.
    std::map<std::uint32_t, std::uint8_t> bytes{};
};

// Condition bytes: run in 5 (20 thousandths), wear from 10 for 20 (50 thousandths), fresh oil
// 4 (30 thousandths), old oil from 20 (the byte at 0x620DB0) to its cap 60 (0x620DAF); the
// body limit 7,000,000 at 0x620AF6.
std::map<std::uint32_t, std::uint8_t> condition_bytes() {
    auto bytes = test::full_car_program_bytes();
    // Distances here come out in steps of 100,000: wear from 10 for 20 is full at 30, the
    // 3,000,000 expected below, and the old-oil cap of 60 gives 6,000,000.
    const std::uint8_t c[9] = {5, 20, 10, 20, 50, 4, 30, 60, 20};
    for (std::uint32_t i = 0; i < 9; ++i) bytes[0x620DA8 + i] = c[i];
    // The limit is stored in thousands as two bytes, low byte first: 7000 is 0x1B58, so 0x58 goes
    // here and 0x1B in the next byte.
    bytes[0x620AF6] = 7000 & 0xFF;
    bytes[0x620AF7] = 7000 >> 8;
    return bytes;
}

// Builds a whole database for one car in memory. Members are destroyed in reverse order, so
// database goes before the parts whose tree gave it its reader and lister; keep parts declared
// first.
struct Garage {
    test::PartDb parts;
    sim::Equipment equipment;
    Database database;

    explicit Garage(const Options& o = {}) {
        equipment = test::full_stock_car(parts, "full", kCar, o.category, o.flags);
        if (o.heavy)
            for (const test::PartDb::Entry& e : parts.rows())
                if (e.table == "CHASSIS" && e.id == 12) {
                    test::DbBytes heavy = e.bytes;
                    // The mass is the 16-bit field at byte 6. Row 99 is only added beside row 12
                    // and fitted to nothing, so a test that wants the heavy chassis must write its
                    // id into the sheet itself.
                    test::put16(heavy, 6, 20000);
                    parts.row(db::PartTable::Chassis, 99, heavy);
                }
        if (o.paints > 0) {
            test::DbBytes link(8, 0);
            test::put64(link, 0, kVariation);
            parts.table_row("CAR_VARIATION_american", kCar, link);
            // The loop adds one row fewer than asked for: with paints at 3 it adds two, and
            // PaintIndexes still counts three paints in the spec, the first one coming from
            // outside this loop.
            for (std::size_t i = 1; i < o.paints; ++i) parts.variation(kVariation, test::DbBytes(52, 0));
            parts.tree().add(std::string(test::kPartDbFolder) + "CAR_VARIATION_american.idi",
                             test::label_list({{"full", kCar}}, 0));
        }
        // The result is not used; the call is made for its effect on the parts. Rows go in before
        // it and the reader is taken after it, so new rows belong above this line.
        parts.db();
        database.db = std::make_unique<db::SpecDb>(parts.tree().reader(), parts.tree().lister(), "american",
                                                   db::ModBuilders{});
        database.program = test::spec_program(o.bytes.empty() ? condition_bytes() : o.bytes, o.program);
    }
};

// Bits count from the lowest bit of the first byte: bit 95 is byte 11, bit 7.
bool owned(const CarRecord& r, int bit) { return (r.parts[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1; }
int owned_count(const CarRecord& r) {
    int n = 0;
    // The mask is read as 96 bits, twelve bytes. The Japanese layout uses 94 of them, so a stray
    // bit 94 or 95 is counted here too.
    for (int b = 0; b < 96; ++b) n += owned(r, b);
    return n;
}
// The distance is the first four bytes of the condition block. They are copied out because the
// block is an array of bytes, which should not be read through a pointer to a wider type.
std::uint32_t odometer(const CarRecord& r) {
    std::uint32_t v;
    std::memcpy(&v, r.condition_block.data(), 4);
    return v;
}

// --- set_car ---

TEST(SetCar, PaintIndexes) {
    struct Case {
        std::size_t paints;
        std::int32_t paint;
        std::uint8_t want;
    };
    // A paint index holds only from 0 to the number of paints less one. With three paints, 2 is
    // kept while 3 and -1 fall back to 0; with no paints, 0 and 1 both give 0.
    for (const Case c : {Case{0, -1, 0}, Case{0, 0, 0}, Case{0, 1, 0}, Case{3, -1, 0}, Case{3, 2, 2}, Case{3, 3, 0},
                         Case{3, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.paints) + " paints, paint " + std::to_string(c.paint));
        Garage g(Options{.paints = c.paints});
        // Checked first because most wanted values are 0: a car whose paints were not found would
        // pass those cases without testing the range.
        ASSERT_EQ(g.database.spec("full").paints.size(), c.paints);
        CarRecord r;
        ASSERT_EQ(set_car(g.database, r, "full", c.paint), 1);
        for (const auto& sheet : r.sheets) EXPECT_EQ(sheet[sim::place::paint], c.want);
    }
}

TEST(SetCar, NoWearFromTheCarsCategory) {
    struct Case {
        std::uint8_t category;
        bool no_wear;
    };
    // The limit lies between 99 and 100. Category 255 shows that the byte is compared unsigned,
    // since read as signed it would be -1 and fall on the other side.
    for (const Case c : {Case{100, true}, Case{255, true}, Case{99, false}, Case{0, false}}) {
        SCOPED_TRACE(int{c.category});
        Garage g(Options{.category = c.category});
        CarRecord r;
        ASSERT_EQ(set_car(g.database, r, "full", 0), 1);
        // The same mark is kept in two places, byte 20 of the condition block and byte 358 of the
        // sheet, and the two must agree. A car that wears starts its first condition below zero,
        // at -300,000, not at 0.
        EXPECT_EQ(r.condition_block[20], c.no_wear ? 1 : 0);
        EXPECT_EQ(r.sheets[0][358], c.no_wear ? 1 : 0);
        EXPECT_EQ(r.condition(1), c.no_wear ? 0.0f : -300000.0f);
        EXPECT_EQ(r.selector, 0);
        for (auto w : r.wheels) EXPECT_EQ(w, -1);
    }
}

TEST(SetCar, TheStockSheetsAndOwnedParts) {
    Garage g;
    CarRecord r;
    // Leftovers of an earlier car. If set_car only added bits to the mask, the filled bytes would
    // survive and the comparison at the end would fail.
    r.selector = 2;
    r.parts.fill(0xFF);
    ASSERT_EQ(set_car(g.database, r, "full", 0), 1);
    sim::Equipment stock;
    ASSERT_TRUE(sim::stock_car(*g.database.db, g.database.program, "full", stock));
    // set_car writes these two bytes itself. Paint 0 and category 0 make both 0, so the expected
    // equipment is brought to the same values before the sheets are compared.
    stock.bytes[sim::place::paint] = 0;
    stock.bytes[358] = 0;
    // This form of std::equal takes its length from the sheet alone, so the equipment must hold at
    // least as many bytes as a sheet.
    for (const auto& sheet : r.sheets) EXPECT_TRUE(std::equal(sheet.begin(), sheet.end(), stock.bytes.begin()));
    // Exactly the bits of the fitted parts' variants (the record was cleared first).
    CarRecord by_hand;
    by_hand.parts.fill(0);
    // Works out the mask a second way, from the sheet through the part rows to the variants, so
    // that an error in mark_stock_owned is not repeated in the expected value.
    for (const std::int32_t type : kOrder) {
        const PartType& t = kTypes[static_cast<std::size_t>(type)];
        // Tyre size has no part row: its place in the sheet holds one byte, not an eight-byte id.
        // Leaving it out is right only while the stock car's byte is one that gives no bit.
        if (type == 31) continue;
        const std::int64_t id = stock.part(static_cast<std::uint32_t>(t.sheet_place));
        if (id == -1) continue;
        // A part id holds the table number in its high 32 bits and the row id in its low 32:
        // 0x200000005 is row 5 of table 2.
        const auto row = db::part_row(*g.database.db, static_cast<unsigned>(id >> 32), static_cast<std::uint32_t>(id));
        // This also drops types without a variant column: -1 cast to an unsigned size becomes the
        // largest value, which no row exceeds. Without the test the next line would read outside
        // the row.
        if (row.size() <= static_cast<std::size_t>(t.variant_column)) continue;
        const int v = row[static_cast<std::size_t>(t.variant_column)];
        // Variants run from 0 to one below the count. Suspension, type 3 with a count of 5 and
        // base 4, can set bits 4 to 8.
        if ((type == 3 && v >= 128) || v >= t.owned_count) continue;
        const int bit = t.owned_base + v;
        by_hand.parts[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1 << (bit % 8));
    }
    EXPECT_EQ(r.parts, by_hand.parts);
}

// Both failures return 0 and also clear the record, so a caller cannot go on with the previous
// car's data after a failed call.
TEST(SetCar, UnknownCarOrNoDatabaseGivesAFreshRecord) {
    Garage g;
    CarRecord r;
    r.selector = 1;
    r.parts.fill(1);
    EXPECT_EQ(set_car(g.database, r, "nobody", 0), 0);
    EXPECT_EQ(r, CarRecord());
    Database empty;
    r.selector = 1;
    EXPECT_EQ(set_car(empty, r, "full", 0), 0);
    EXPECT_EQ(r, CarRecord());
}

// Sheets made by hand, then marked: the table of the cases that give a bit and those that do not.
TEST(MarkStockOwned, CasesByLayout) {
    // One part in one sheet place, with the single bit it should set in each layout. When table is
    // 0 the variant is written straight into the sheet as a byte, with no row behind it.
    struct Case {
        const char* name;
        std::uint32_t place;
        unsigned table;
        std::size_t variant_at;
        std::uint8_t variant; // the row's byte at its variant column
        int bit, bit_japan;    // -1 none
        bool short_row = false; // the table's rows end just before the variant column
    };
    // A bit is the base of the place plus the variant: front tyre 12 gives 64 + 12 = 76, or 62 +
    // 12 = 74 in Japan. The place decides, not the row's table, so an LSD row in the brake place
    // gives 0 + 1 = 1, yet a CHASSIS row there gives nothing. Suspension 4 and turbine 5 have no
    // Japanese bit because those counts are one lower.
    const Case cases[] = {
        {"tire_size_none", sim::place::spec_offset, 0, 0, 0, -1, -1},
        {"tire_size_second", sim::place::spec_offset, 0, 0, 1, 95, 93},
        {"suspension_200", sim::place::suspension, db::PartTable::Suspension, 14, 200, -1, -1},
        {"suspension_3", sim::place::suspension, db::PartTable::Suspension, 14, 3, 7, 7},
        {"suspension_4", sim::place::suspension, db::PartTable::Suspension, 14, 4, 8, -1},
        {"front_tire_12", sim::place::front_tire, db::PartTable::FrontTire, 58, 12, 76, 74},
        {"front_tire_13", sim::place::front_tire, db::PartTable::FrontTire, 58, 13, -1, -1},
        {"turbine_5", sim::place::turbine_kit, db::PartTable::TurbineKit, 8, 5, 32, -1},
        {"chassis_in_brake_place", sim::place::brake, db::PartTable::Chassis, 2, 0, -1, -1},
        {"lsd_in_brake_place", sim::place::brake, db::PartTable::Lsd, 2, 1, 1, 1},
        {"front_tire_short_row", sim::place::front_tire, db::PartTable::FrontTire, 58, 12, -1, -1, true},
        {"no_part", sim::place::brake, db::PartTable::Brake, 2, 1, -1, -1, true},
    };
    for (const Case& c : cases) {
        for (const bool japan : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (japan ? " japan" : ""));
            Garage g(Options{.program = test::ProgramFlags{true, false, japan ? sim::Release::japan : sim::Release::us}});
            CarRecord r;
            // Eight bytes of 0xFF read as -1, the id for no part, so the place filled below is the
            // only one that can set a bit.
            for (auto& sheet : r.sheets) std::fill(sheet.begin(), sheet.end(), 0xFF);
            // Tyre size is a byte, not an id, so the fill does not mean "none" here; 0 is the
            // value that gives no bit.
            r.sheets[0][sim::place::spec_offset] = 0;
            test::PartDb rows;
            if (c.table == 0) {
                r.sheets[0][c.place] = c.variant;
            } else {
                // The row ends right after its variant byte, the shortest length that still gives
                // a bit. Cutting off one more byte, as short_row does, must give none.
                test::DbBytes row(c.variant_at + 1, 0);
                row[c.variant_at] = c.variant;
                rows.row(c.table, 77, row);
                if (c.short_row) rows.short_rows(c.table, static_cast<std::uint32_t>(c.variant_at));
                rows.db();
                g.database.db = std::make_unique<db::SpecDb>(rows.tree().reader(), rows.tree().lister(), "american",
                                                             db::ModBuilders{});
                // This case is picked by its name, so renaming it in the table would make it fit
                // row 77 instead of leaving the place without a part.
                const std::int64_t id = std::string(c.name) == "no_part" ? -1 : sim::part_id(c.table, 77);
                std::memcpy(r.sheets[0].data() + c.place, &id, 8);
            }
            r.parts.fill(0);
            mark_stock_owned(g.database, r);
            const int want = japan ? c.bit_japan : c.bit;
            // Counting the whole mask catches extra bits that a look at the wanted bit alone would
            // miss.
            EXPECT_EQ(owned_count(r), want < 0 ? 0 : 1);
            if (want >= 0) {
                EXPECT_TRUE(owned(r, want));
            }
        }
    }
}

// --- make_used_condition ---

TEST(MakeUsedCondition, LimitsAndZeros) {
    Garage g;
    const sim::ConditionLimits l = sim::condition_limits(g.database.program);
    CarRecord r;
    // Byte 20 must be 0 here, since with it set the call leaves conditions 1, 2 and 4 as they
    // were.
    r.condition_block[20] = 0;
    r.set_condition(3, 5.0f);
    // Each value takes the distance up to its own limit: 150,000,000 is cut to 100,000,000 for the
    // odometer and to 3, 6 and 7 million for conditions 1, 2 and 4. Condition 3 takes no distance
    // and drops from 5 to 0.
    make_used_condition(g.database, r, 150'000'000);
    EXPECT_EQ(odometer(r), 100'000'000u);
    EXPECT_EQ(r.condition(1), torv::ee::to_host(l.wear_full));
    EXPECT_EQ(r.condition(1), 3'000'000.0f);
    EXPECT_EQ(r.condition(2), 6'000'000.0f); // where old oil costs its whole effect
    EXPECT_EQ(r.condition(4), 7'000'000.0f);
    EXPECT_EQ(r.condition(3), 0.0f);

    // Below every limit the distance goes in unchanged, and it replaces the larger values of the
    // call before.
    make_used_condition(g.database, r, 2'000'000);
    EXPECT_EQ(r.condition(1), 2'000'000.0f);
    EXPECT_EQ(r.condition(4), 2'000'000.0f);

    make_used_condition(g.database, r, 0);
    EXPECT_EQ(odometer(r), 0u);
    for (std::uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(r.condition(i), 0.0f) << i;

    // Above 2^31 the distance reads as a negative number: each condition takes it.
    make_used_condition(g.database, r, 0x80000000u);
    // The odometer's limit compares the distance unsigned, so it is still cut to 100,000,000,
    // while the signed reading lies below every condition limit and passes through uncut.
    EXPECT_EQ(odometer(r), 100'000'000u);
    EXPECT_EQ(r.condition(1), -2147483648.0f);
}

TEST(MakeUsedCondition, ForelapOrNoWearOnlyMovesTheOdometer) {
    // Each pass has just one of the two reasons: a Forelap program with byte 20 clear, or the
    // usual program with byte 20 set. Either is enough by itself.
    for (const bool forelap : {true, false}) {
        SCOPED_TRACE(forelap);
        Garage g(Options{.program = forelap ? test::ProgramFlags{false, true, sim::Release::us} : test::ProgramFlags{}});
        CarRecord r;
        r.condition_block[20] = forelap ? 0 : 1;
        r.set_condition(1, 11.0f);
        r.set_condition(2, 12.0f);
        r.set_condition(3, 13.0f);
        r.set_condition(4, 14.0f);
        make_used_condition(g.database, r, 5000);
        EXPECT_EQ(odometer(r), 5000u);
        EXPECT_EQ(r.condition(1), 11.0f);
        EXPECT_EQ(r.condition(2), 12.0f);
        // Condition 3 is the exception: it is set to 0 even when the other three keep their
        // values.
        EXPECT_EQ(r.condition(3), 0.0f);
        EXPECT_EQ(r.condition(4), 14.0f);
    }
}

// --- car_figures and entry_from_record ---

TEST(CarFigures, TheShowroomsFiguresOfTheSheetInForce) {
    Garage g;
    CarRecord r;
    ASSERT_EQ(set_car(g.database, r, "full", 0), 1);
    r.condition_block[20] = 1; // perfect condition
    std::int32_t power = -1, torque = -1, weight = -1;
    car_figures(g.database, r, power, torque, weight);
    // 0x3F800000 is 1.0 as single-precision bits. With byte 20 set, car_figures must give what the
    // showroom gives for that argument.
    const auto f = g.database.showroom()->figures(record_equipment(r), torv::ee::F{0x3F800000u});
    ASSERT_TRUE(f.has_value());
    // Figures are whole hundredths with the rest cut off, not rounded: 123.456 would show as
    // 12345.
    EXPECT_EQ(power, static_cast<std::int32_t>(torv::ee::to_double(f->power) * 100.0));
    EXPECT_NEAR(power, torv::ee::to_double(f->power) * 100.0, 1.0);
    EXPECT_NEAR(torque, torv::ee::to_double(f->torque) * 100.0, 1.0);
    EXPECT_EQ(weight, f->weight);
    EXPECT_GT(power, 0);

    // A worn engine shows less power.
    r.condition_block[20] = 0;
    // 3,000,000 is the distance at which wear is full under condition_bytes(), so the drop in
    // power is as large as wear can make it.
    r.set_condition(1, 3e6f);
    std::int32_t worn = 0;
    car_figures(g.database, r, worn, torque, weight);
    EXPECT_LT(worn, power);

    // A broken sheet in force shows zeros, whatever the outputs held.
    r.selector = 9;
    // The selector is 9 but the sheet broken is 2, which the test takes as the one in force for
    // such a selector.
    for (auto& b : r.sheets[2]) b = 0xFF;
    power = torque = weight = 7;
    car_figures(g.database, r, power, torque, weight);
    // The OR of the three is 0 only when each of them is 0, negative values included.
    EXPECT_EQ(power | torque | weight, 0);
}

TEST(CarFigures, NoFiguresBitAndNoShowroomGiveZeros) {
    for (const bool forelap : {false, true}) {
        // Bit 3 of GENERIC_CAR byte 18 hides the figures. The Forelap pass leaves that bit clear,
        // so its zeros come from the program alone.
        Garage g(Options{.flags = static_cast<std::uint8_t>(forelap ? 0 : 0x08),
                         .program = forelap ? test::ProgramFlags{false, true, sim::Release::us} : test::ProgramFlags{}});
        CarRecord r;
        ASSERT_EQ(set_car(g.database, r, "full", 0), 1);
        std::int32_t power = 7, torque = 7, weight = 7;
        car_figures(g.database, r, power, torque, weight);
        EXPECT_EQ(power | torque | weight, 0);
    }
    Garage other(Options{.flags = 0xF7}); // every bit but bit 3
    CarRecord r;
    ASSERT_EQ(set_car(other.database, r, "full", 0), 1);
    std::int32_t power = 0, torque = 0, weight = 0;
    car_figures(other.database, r, power, torque, weight);
    EXPECT_GT(power, 0);
}

TEST(EntryFromRecord, PacksTheFigures) {
    Garage g;
    GarageEntry entry;
    entry.has_record = 1;
    ASSERT_EQ(set_car(g.database, entry.record, "full", 0), 1);
    // The sheets get different paints and the selector points at sheet 1, so a summary that
    // followed the selector would show 3 instead of 200.
    entry.record.sheets[0][sim::place::paint] = 200;
    entry.record.sheets[1][sim::place::paint] = 3;
    entry.record.selector = 1;
    make_used_condition(g.database, entry.record, 4321);
    entry_from_record(g.database, entry);
    std::int32_t power = 0, torque = 0, weight = 0;
    car_figures(g.database, entry.record, power, torque, weight);
    // The entry keeps 18 bits of power, up to 262,143 hundredths, and 13 bits of weight, up to
    // 8,191 kg.
    EXPECT_EQ(entry.shown_power, static_cast<std::uint32_t>(power) & 0x3FFFFu);
    EXPECT_EQ(entry.shown_weight, weight & 0x1FFF);
    EXPECT_EQ(entry.paint, 200u); // sheet 0's, whatever the selector says
    EXPECT_EQ(entry.odometer, 4321u);

    GarageEntry without;
    without.shown_power = 9;
    // Only 1 counts as having a record; with 3 the entry must stay as it was, so the 9 set above
    // survives.
    without.has_record = 3;
    entry_from_record(g.database, without);
    EXPECT_EQ(without.shown_power, 9u);
}

// A weight past 32,767 kg after the weight level wraps negative as the console's 16-bit
// store does; the entry then shows 0, and of the power its low 18 bits.
TEST(EntryFromRecord, NegativeWeightShowsZero) {
    Garage g(Options{.heavy = true});
    GarageEntry entry;
    entry.has_record = 1;
    ASSERT_EQ(set_car(g.database, entry.record, "full", 0), 1);
    const std::int64_t chassis = sim::part_id(db::PartTable::Chassis, 99);
    std::memcpy(entry.record.sheets[0].data() + sim::place::chassis, &chassis, 8);
    // The level raises the 20,000 kg past the signed 16-bit range. A weight of 40,000 would read
    // as 40,000 - 65,536 = -25,536, and masking that to 13 bits would show a false positive
    // weight, hence the zero.
    entry.record.sheets[0][sim::place::weight_level] = 255;
    // A value that is neither 0 nor the real weight, so the check below proves that the field was
    // written.
    entry.shown_weight = 77;
    std::int32_t power = 0, torque = 0, weight = 0;
    car_figures(g.database, entry.record, power, torque, weight);
    ASSERT_LT(weight, 0);
    ASSERT_GT(power, 0);
    entry_from_record(g.database, entry);
    EXPECT_EQ(entry.shown_weight, 0);
    // This car's power also passes 18 bits (2,621.43 PS): only the low 18 are kept.
    ASSERT_GT(power, 0x3FFFF);
    // Shifting down and up by 18 leaves the part above the field, and subtracting it leaves the
    // rest: 300,000 would keep 300,000 - 262,144 = 37,856.
    EXPECT_EQ(entry.shown_power, static_cast<std::uint32_t>(power) - (static_cast<std::uint32_t>(power) >> 18 << 18));
}

// --- car_from_entry ---

GarageEntry used_entry(std::uint32_t odometer) {
    GarageEntry e;
    e.used = 1;
    e.label = "full";
    e.paint = 0;
    e.odometer = odometer;
    e.shown_power = 12345;
    e.shown_weight = 1100;
    e.obtained_day = 2453500;
    e.ride_order = 4;
    return e;
}

TEST(CarFromEntry, OutsideOrUnusedSlotsGiveAnEmptyHandle) {
    Garage g;
    GameState game;
    game.garage.push_back(used_entry(0));
    GarageEntry unused = used_entry(0);
    unused.used = 2;
    game.garage.push_back(unused);
    // With two slots, 2 is the first index past the end. Slot 1 exists but its used value is 2,
    // and only 1 counts as used. The handle still keeps the index it was asked for, even a bad
    // one.
    for (const std::int32_t slot : {-1, 2, 1000, 1}) {
        SCOPED_TRACE(slot);
        const auto h = car_from_entry(g.database, game, slot, true);
        EXPECT_EQ(h->game, &game);
        EXPECT_EQ(h->index, slot);
        EXPECT_EQ(h->record(), &h->own_record);
        EXPECT_EQ(h->own_record, CarRecord());
        EXPECT_TRUE(h->label.empty());
        EXPECT_EQ(h->shown_power, 0);
    }
}

TEST(CarFromEntry, BindBuildsOnceThenAttaches) {
    Garage g;
    GameState game;
    game.garage.push_back(used_entry(250'000'000));
    const auto first = car_from_entry(g.database, game, 0, true);
    // A bound handle's record() is this entry's own record, so no slot is added to the garage
    // while the reference and the handles are in use.
    GarageEntry& entry = game.garage[0];
    EXPECT_EQ(entry.has_record, 1);
    EXPECT_EQ(first->kind, 1);
    EXPECT_EQ(first->record(), &entry.record);
    EXPECT_EQ(first->label, "full");
    EXPECT_EQ(first->shown_power, 12345);
    // The entry stores no torque, so a handle made from it shows 0 until the figures are worked
    // out.
    EXPECT_EQ(first->shown_torque, 0);
    EXPECT_EQ(odometer(entry.record), 100'000'000u);
    EXPECT_EQ(entry.record.condition(1), 3'000'000.0f);

    entry.record.selector = 2; // an edit the second handle must see, not a rebuilt record
    const auto second = car_from_entry(g.database, game, 0, true);
    EXPECT_EQ(second->record(), &entry.record);
    EXPECT_EQ(entry.record.selector, 2);

    // Without bind the handle takes a copy even though the entry has a record, so the edit below
    // must not reach the garage.
    const auto copy = car_from_entry(g.database, game, 0, false);
    EXPECT_EQ(copy->record(), &copy->own_record);
    EXPECT_EQ(copy->own_record, entry.record);
    copy->own_record.selector = 0;
    EXPECT_EQ(entry.record.selector, 2);
}

TEST(CarFromEntry, WithoutBindTheEntryIsLeftAlone) {
    Garage g;
    GameState game;
    game.garage.push_back(used_entry(1000));
    const GarageEntry before = game.garage[0];
    // The entry has no record, so the car is built from its label and distance into the handle's
    // own record; has_record and everything else in the entry stay as they were.
    const auto h = car_from_entry(g.database, game, 0, false);
    EXPECT_EQ(game.garage[0], before);
    EXPECT_EQ(h->record(), &h->own_record);
    EXPECT_EQ(odometer(h->own_record), 1000u);
    EXPECT_NE(h->own_record.sheets[0], CarRecord().sheets[0]); // the stock car
}

// --- The layout tables ---

TEST(PartTypes, OwnedFrom) {
    // Valid types are 1 to 31, and anything outside gives -1. The Japanese base of type 14 is one
    // lower because suspension, earlier in the mask, has one bit fewer.
    EXPECT_EQ(parts_owned_from(0, false), -1);
    EXPECT_EQ(parts_owned_from(32, true), -1);
    EXPECT_EQ(parts_owned_from(-5, false), -1);
    EXPECT_EQ(parts_owned_from(14, true), 26);
    EXPECT_EQ(parts_owned_from(14, false), 27);
}

// The layout as its table is written: type, name, count, flags, base, variant column, price
// column, price width, sheet place; the Japanese values in brackets.
constexpr const char* kLayoutText = R"(
1 BRAKE 2 1100 0 2 0 2 32
2 BRAKECONTROLLER 2 1100 2 2 0 2 40
3 SUSPENSION 5(4) 1100 4 14 12 2 80
4 ASCC 2 1100 9(8) 2 0 2 224
5 TCSC 2 1100 11(10) 2 0 2 232
6 CHASSIS 0 1000 -1 -1 -1 0 48
7 RACINGMODIFY 0 1000 -1 10 -1 0 128
8 LIGHTWEIGHT 4 0000 13(12) 4 2 2 120
9 STEER 0 1000 -1 -1 -1 0 112
10 DRIVETRAIN 2 1100 17(16) 14 12 2 64
11 GEAR 4 1100 19(18) 34 32 2 72
12 ENGINE 0 1000 -1 -1 -1 0 56
13 NATUNE 4 0110 23(22) 8 0 4 168
14 TURBINEKIT 6(5) 1100 27(26) 8 0 4 176
15 PORTPOLISH 2 0000 33(31) 6 4 2 136
16 ENGINEBALANCE 2 0000 35(33) 6 4 2 144
17 DISPLACEMENT 2 0000 37(35) 6 4 2 152
18 COMPUTER 2 0110 39(37) 6 4 2 160
19 INTERCOOLER 3 0110 41(39) 6 4 2 216
20 MUFFLER 4 0110 44(42) 6 4 2 208
21 CLUTCH 4 1100 48(46) 2 0 2 192
22 FLYWHEEL 4 0110 52(50) 2 0 2 184
23 PROPELLERSHAFT 2 0110 56(54) 2 0 2 200
24 LSD 6 1100 58(56) 2 0 2 88
25 FRONTTIRE 13 1100 64(62) 58 56 2 96
26 REARTIRE 13 1100 77(75) 56 -1 0 104
27 NOS 2 0110 90(88) 4 2 2 248
28 SUPERCHARGER 2 0110 92(90) 6 4 2 264
29 WHEEL 0 0000 -1 -1 -1 0 240
30 WING 0 0000 -1 -1 -1 0 256
31 TIRESIZE 2 0000 94(92) -1 -1 0 360
)";

// "5(4)": 5, or 4 in the Japanese layout.
int value(const std::string& text, bool japan) {
    const auto open = text.find('(');
    if (open == std::string::npos) return std::stoi(text);
    // stoi stops at the first character that is not part of a number, so "4)" reads as 4 and the
    // closing bracket needs no trimming.
    return japan ? std::stoi(text.substr(open + 1)) : std::stoi(text.substr(0, open));
}

TEST(PartTypes, TablesHoldTheLayoutRowByRow) {
    for (const bool japan : {false, true}) {
        SCOPED_TRACE(japan);
        const PartTypes& table = japan ? kTypesJapan : kTypes;
        const PartType zero = table[0];
        EXPECT_EQ(zero.owned_count, 0);
        EXPECT_EQ(zero.owned_base, -1);
        EXPECT_EQ(zero.variant_column, -1);
        EXPECT_EQ(zero.price_column, -1);
        EXPECT_EQ(zero.price_width | zero.sheet_place, 0);
        std::istringstream in(kLayoutText);
        std::string line;
        int rows = 0;
        while (std::getline(in, line)) {
            // The raw string starts with a line break, so its first line is empty.
            if (line.empty()) continue;
            std::istringstream f(line);
            std::string type, name, count, flags, base, variant, price, width, place;
            f >> type >> name >> count >> flags >> base >> variant >> price >> width >> place;
            const PartType& row = table.at(static_cast<std::size_t>(std::stoi(type)));
            SCOPED_TRACE(name);
            // The type number is also the number of the part's database table, which is what lets
            // a part id's high half name its type.
            EXPECT_STREQ(db::part_table_name(static_cast<unsigned>(std::stoi(type))), name.c_str());
            EXPECT_EQ(row.owned_count, value(count, japan));
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(row.type_flags[k], flags[k] - '0');
            EXPECT_EQ(row.owned_base, value(base, japan));
            EXPECT_EQ(row.variant_column, std::stoi(variant));
            EXPECT_EQ(row.price_column, std::stoi(price));
            EXPECT_EQ(row.price_width, std::stoi(width));
            EXPECT_EQ(row.sheet_place, std::stoi(place));
            ++rows;
        }
        // Guards the loop itself: if the text failed to parse into rows, the checks above would
        // pass by never running.
        EXPECT_EQ(rows, 31);
    }
    // Not in number order. Types 6, 7, 9, 12, 29 and 30 are absent, and these are the ones with an
    // owned count of 0.
    EXPECT_EQ((std::vector<int>(kOrder.begin(), kOrder.end())),
              (std::vector<int>{1, 2, 11, 3, 25, 26, 10, 24, 4, 5, 8, 15, 16, 17, 18, 13, 14, 22, 21, 23, 19, 20, 27,
                                28, 31}));
}

// The owned bits of the types in order fill 96 bits (94 Japanese) without gaps or overlaps.
TEST(PartTypes, OwnedBitsTileTheMask) {
    for (const bool japan : {false, true}) {
        const PartTypes& table = japan ? kTypesJapan : kTypes;
        std::vector<int> users(96, 0);
        // Types with a count of 0 have base -1 but never enter the inner loop. For the others,
        // at() throws if a base and count run past bit 95.
        for (std::size_t t = 1; t < 32; ++t)
            for (int v = 0; v < table[t].owned_count; ++v) ++users.at(static_cast<std::size_t>(table[t].owned_base + v));
        // The Japanese layout loses one suspension and one turbine kit bit, 96 - 2 = 94, and the
        // last two bits must then have no user.
        const int bits = japan ? 94 : 96;
        for (int b = 0; b < 96; ++b) EXPECT_EQ(users[static_cast<std::size_t>(b)], b < bits ? 1 : 0) << b;
    }
}

} // namespace
} // namespace kelv::menu
