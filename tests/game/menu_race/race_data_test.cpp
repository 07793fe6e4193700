// The script class "MRaceData" over the race data database and the race entries of race
// files: every member of a full race row, short rows, region prefixes, the allowed cars, the
// championship points from the program, and race files cut short, of both editions.

#include "game/db/forelap.h"
#include "game/menu_race/race_natives.h"

#include "tests/game/menu_race/race_data_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Joins the entrants as "label:paint" with a space between them, so one string compare checks
// order, labels and paints together. An empty list gives "", and an entrant without a label still
// leaves its mark as ":0".
std::string entries_text(const std::vector<menu::RaceEntry>& entries) {
    std::string out;
    for (const menu::RaceEntry& e : entries) out += (out.empty() ? "" : " ") + e.car + ":" + std::to_string(e.paint);
    return out;
}

TEST(RaceData, EveryMemberOfAFullRow) {
    RaceKit k;
    k.start();
    // The later tests on short rows reuse this row, event_a, and compare against the same full
    // answers, so a changed value here has to change there too.
    const Value race = k.make("MRaceData", {S("event_a")});
    ASSERT_EQ(race.kind, Kind::object) << race.to_string();
    EXPECT_EQ(menu::object_of(race)->class_name, "MRaceData");
    const std::pair<const char*, const char*> reads[] = {
        {"race_code", "s:event_a"},       {"gold_time", "s:1'02.345"},   {"silver_time", "s:1:00'00.000"},
        {"bronze_time", "s:--'--.---"},   {"entry_num", "i:6"},          {"course_code", "s:course_plain"}};
    // These six are read as plain attributes, while the members in the next table are functions
    // that must be called. The text from `shown` carries the kind as well, so an integer 6 and a
    // text "6" would not compare equal.
    for (const auto& [name, text] : reads) EXPECT_EQ(shown(k.get(race, name)), text) << name;
    const std::pair<const char*, const char*> calls[] = {
        {"getNeedLicense", "i:0"},     {"getNeedDrivetrain", "i:2"},   {"getNeedAspiration", "i:1"},
        {"getNeedCarType", "i:4"},     {"getNeedTire", "i:5"},         {"getNeedPs", "i:250"},
        {"getNeedPrice", "i:30000"},   {"getLimitedWeight", "i:1200"}, {"getLimitedLength", "i:4500"},
        {"getNeedCountryID", "i:7"},   {"getNumberOfLaps", "i:3"},     {"getLimitTime", "i:300"},
        {"getPrizeGC", "i:25000"},     {"getNeedYearRange", "[i:-5, i:2005]"},
        {"getNeedCountry", "[s:DE, s:BE, s:SE, s:FR, s:IT, s:GB, s:NL, s:ES]"},
        {"getAllowedCarList", "[s:car_a, s:car_b]"}};
    for (const auto& [name, text] : calls) EXPECT_EQ(shown(k.call(race, name)), text) << name;
}

TEST(RaceData, IndexArgumentsOfPrizesPointsAndEntrants) {
    RaceKit k;
    // The points by place of the program's tables: 10, 6, 4, 3, 2, 1.
    FakeProgram program;
    // The tables have to be in the program before image() is taken from it below.
    put_reference_tables(program, 218);
    k.start();
    // database() needs the running Runtime, so the program can only be set after start(). It is
    // set before the race object is made and asked for points.
    k.database().program = test_program(program.image());
    const Value race = k.make("MRaceData", {S("event_a")});
    struct Call {
        const char* method;
        std::vector<Value> args;
        const char* result;
    };
    // Floats are cut toward zero: 2.9 reads index 2 and gives 3000, and -0.9 reads index 0 and
    // gives 1000. A missing, nil or text argument counts as 0, so S("3") gives 1000 and not the
    // fourth prize. Outside the list, prizes and points answer 0 but car_code answers nil. The
    // INT32 limits check that extreme indexes are refused too.
    const Call calls[] = {
        {"getPrize", {I(0)}, "i:1000"},        {"getPrize", {I(5)}, "i:6000"},
        {"getPrize", {F(2.9f)}, "i:3000"},     {"getPrize", {F(-0.9f)}, "i:1000"},
        {"getPrize", {I(6)}, "i:0"},           {"getPrize", {I(-1)}, "i:0"},
        {"getPrize", {}, "i:1000"},            {"getPrize", {S("3")}, "i:1000"},
        {"getPrize", {I(INT32_MIN)}, "i:0"},   {"getPrize", {I(INT32_MAX)}, "i:0"},
        {"getAdditionalDriversPoints", {I(0)}, "i:10"}, {"getAdditionalDriversPoints", {I(4)}, "i:2"},
        {"getAdditionalDriversPoints", {I(5)}, "i:1"}, {"getAdditionalDriversPoints", {I(6)}, "i:0"},
        {"getAdditionalDriversPoints", {I(-1)}, "i:0"}, {"getAdditionalDriversPoints", {Value()}, "i:10"},
        {"car_code", {I(0)}, "s:car_a"},       {"car_code", {F(1.7f)}, "s:enemy_a"},
        {"car_code", {S("2")}, "s:car_a"},     {"car_code", {I(3)}, "s:car_b"},
        {"car_code", {I(4)}, "nil"},           {"car_code", {I(-1)}, "nil"},
        {"car_code", {I(INT32_MIN)}, "nil"},   {"car_code", {I(INT32_MAX)}, "nil"},
    };
    for (const Call& c : calls)
        EXPECT_EQ(shown(k.call(race, c.method, c.args)), c.result)
            << c.method << "(" << (c.args.empty() ? "" : c.args[0].to_string()) << ")";
}

// The same call answers 10 once the program's tables are set, so a missing program must read as no
// points and not as a failure.
TEST(RaceData, WithoutTheProgramsTablesNoPoints) {
    RaceKit k;
    k.start();
    const Value race = k.make("MRaceData", {S("event_a")});
    EXPECT_EQ(shown(k.call(race, "getAdditionalDriversPoints", {I(0)})), "i:0");
}

TEST(RaceData, RegionPrefixesResolveOnlyInTheConstructor) {
    RaceKit k;
    k.start();
    // The constructor finds the row under a prefixed code, yet race_code stays as the script gave
    // it. Since entrants are looked up by that kept code, event_r has laps but no cars, while the
    // full code usevent_r has both.
    const Value regional = k.make("MRaceData", {S("event_r")});
    EXPECT_EQ(shown(k.get(regional, "race_code")), "s:event_r");
    EXPECT_EQ(shown(k.call(regional, "getNumberOfLaps")), "i:5") << "found as usevent_r";
    EXPECT_EQ(shown(k.call(regional, "car_code", {I(0)})), "nil") << "the entrants are read for the code as given";
    EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("usevent_r")}), "car_code", {I(0)})), "s:car_b");
    EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("event_j")}), "getNumberOfLaps")), "i:7") << "found as jpevent_j";
    // `available` is looked up through the class and called without an object. It matches the
    // exact code only: event_r answers 0 here although the constructor accepts it. Empty, non-text
    // and missing arguments answer 0 as well.
    const Value available = k.vm().lookup("MRaceData::available");
    ASSERT_EQ(available.kind, Kind::function);
    const std::pair<std::vector<Value>, const char*> asks[] = {
        {{S("event_r")}, "i:0"}, {{S("usevent_r")}, "i:1"}, {{S("event_a")}, "i:1"},
        {{S("")}, "i:0"},        {{I(100)}, "i:0"},         {{}, "i:0"}};
    for (const auto& [args, answer] : asks) EXPECT_EQ(shown(k.vm().call(available, args)), answer);
}

TEST(RaceData, AnUnknownCodeAnswersEmpty) {
    RaceKit k;
    k.start();
    // Making the object succeeds for each of these codes, so a script gets an object with empty
    // answers, not an error.
    for (const Value& code : {S("nothing"), S(""), I(5), Value()}) {
        const Value race = k.make("MRaceData", {code});
        // A text code is kept even when no row has it. The number 5 and nil are not turned into
        // text and leave race_code empty.
        EXPECT_EQ(shown(k.get(race, "race_code")), code.kind == Kind::text ? "s:" + code.as_string() : "s:");
        for (const char* medal : {"gold_time", "silver_time", "bronze_time"})
            EXPECT_EQ(shown(k.get(race, medal)), "s:--'--.---");
        EXPECT_EQ(shown(k.get(race, "entry_num")), "i:0");
        EXPECT_EQ(shown(k.get(race, "course_code")), "s:");
        EXPECT_EQ(shown(k.call(race, "car_code", {I(0)})), "nil");
        // With no row the allowed cars are nil, not an empty list, whereas the countries just
        // below are an empty list. Scripts can tell the two apart, so the difference has to stay.
        EXPECT_EQ(shown(k.call(race, "getAllowedCarList")), "nil");
        EXPECT_EQ(shown(k.call(race, "getNeedCountry")), "[]");
        EXPECT_EQ(shown(k.call(race, "getNeedYearRange")), "[i:0, i:0]");
        EXPECT_EQ(shown(k.call(race, "getPrize", {I(1)})), "i:0");
    }
}

TEST(RaceData, CountriesByNumber) {
    // Number 7 is the one case that stands for a group of countries. 0 and numbers past 7 name no
    // country and give an empty list, but getNeedCountryID still hands back the raw number, even
    // 255.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "[]"}, {1, "[s:JP]"}, {2, "[s:US]"}, {3, "[s:GB]"}, {4, "[s:IT]"}, {5, "[s:FR]"}, {6, "[s:DE]"},
        {7, "[s:DE, s:BE, s:SE, s:FR, s:IT, s:GB, s:NL, s:ES]"}, {8, "[]"}, {255, "[]"}};
    for (const auto& [number, codes] : cases) {
        RaceKit k;
        DbBytes row;
        row_put8(row, 150, number);
        // Rows must be replaced before start(), because start() is what copies the database's
        // files onto the disc. That is also why each case builds its own kit.
        k.db.races = {{"r", row}};
        k.start();
        const Value race = k.make("MRaceData", {S("r")});
        EXPECT_EQ(shown(k.call(race, "getNeedCountry")), codes) << int{number};
        EXPECT_EQ(shown(k.call(race, "getNeedCountryID")), "i:" + std::to_string(number));
    }
}

TEST(RaceData, TheAllowedCarsList) {
    RaceKit k;
    k.start();
    // nil and [] are different answers: event_noallow has no list at all, while event_emptyallow
    // has one with no cars in it.
    EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("event_noallow")}), "getAllowedCarList")), "nil");
    EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("event_emptyallow")}), "getAllowedCarList")), "[]")
        << "the first id ends the list";
    DbBytes unknown;
    // Only the reference to the allowed list is filled in, with an id that no row of that table
    // has.
    row_put32(unknown, 8, 99);
    // A row id the table lacks and a table of 4-byte rows give an empty list; so does a
    // database without the table.
    RaceKit cut;
    // Four bytes are too few for even one entry, so event_a, which normally lists car_a and car_b,
    // gets an empty list.
    cut.db.allow_row_bytes = 4;
    cut.db.races.push_back({"event_unknown", unknown});
    cut.start();
    EXPECT_EQ(shown(cut.call(cut.make("MRaceData", {S("event_a")}), "getAllowedCarList")), "[]");
    EXPECT_EQ(shown(cut.call(cut.make("MRaceData", {S("event_unknown")}), "getAllowedCarList")), "[]");
    RaceKit none;
    none.db.allow_entries.clear();
    none.start();
    // The empty file goes onto the disc after start() has put the database's own files there, and
    // before the first race object is made.
    none.kit.files.add("specdb/DB/ALLOW_ENTRY.dbt", DbBytes{});
    EXPECT_EQ(shown(none.call(none.make("MRaceData", {S("event_a")}), "getAllowedCarList")), "[]");
    // A row of 12 bytes: one whole entry.
    RaceKit twelve;
    twelve.db.allow_row_bytes = 12;
    twelve.start();
    EXPECT_EQ(shown(twelve.call(twelve.make("MRaceData", {S("event_a")}), "getAllowedCarList")), "[s:car_a]");
}

// Members read only the fields a row holds whole.
TEST(RaceData, RowsShorterThanEachField) {
    // Each field is tried at two row lengths, one byte short and just long enough, which pins down
    // exactly where it ends.
    struct Field {
        const char* member;
        bool property;
        std::size_t needs; // the row length from which the full row's answer shows
        const char* full;
        const char* cut;
    };
    // `needs` is the offset just past the field's last byte. The country number sits at byte 150,
    // so it needs 151 bytes. A field cut in the middle counts as absent: at 25 bytes the limit
    // time is 0, not a part of 300.
    const Field fields[] = {
        {"course_code", true, 8, "s:course_plain", "s:"},
        {"entry_num", true, 63, "i:6", "i:0"},
        {"getLimitTime", false, 26, "i:300", "i:0"},
        {"getPrizeGC", false, 46, "i:25000", "i:0"},
        {"getNumberOfLaps", false, 68, "i:3", "i:0"},
        {"getNeedTire", false, 75, "i:5", "i:0"},
        {"getNeedCountryID", false, 151, "i:7", "i:0"},
        {"getNeedCountry", false, 151, "[s:DE, s:BE, s:SE, s:FR, s:IT, s:GB, s:NL, s:ES]", "[]"},
        {"getAllowedCarList", false, 16, "[s:car_a, s:car_b]", "nil"},
    };
    for (const Field& f : fields)
        for (const std::size_t size : {f.needs - 1, f.needs}) {
            RaceKit k;
            // The row length applies to the whole race table and must be set before start() writes
            // the files.
            k.db.race_row_bytes = static_cast<std::uint32_t>(size);
            k.start();
            const Value race = k.make("MRaceData", {S("event_a")});
            const Value got = f.property ? k.get(race, f.member) : k.call(race, f.member);
            EXPECT_EQ(shown(got), size == f.needs ? f.full : f.cut) << f.member << " of " << size << " bytes";
        }
    // Medal times: the minute and second bytes and the millisecond field each count only
    // when held; the years each read 0 when cut.
    const std::pair<std::size_t, const char*> golds[] = {{27, "s:--'--.---"}, {28, "s:0'00.345"}, {119, "s:1'00.345"},
                                                         {120, "s:1'02.345"}};
    // The gold time fills in step by step: at 27 bytes its millisecond field is cut and nothing
    // shows, 28 bytes give the 345 ms, 119 add the minute byte and 120 the second byte.
    for (const auto& [size, text] : golds) {
        RaceKit k;
        k.db.race_row_bytes = static_cast<std::uint32_t>(size);
        k.start();
        EXPECT_EQ(shown(k.get(k.make("MRaceData", {S("event_a")}), "gold_time")), text) << size;
    }
    // The two years are cut separately: 58 bytes hold the first and 60 hold both. The -5 shows
    // that years are read as signed numbers.
    const std::pair<std::size_t, const char*> years[] = {{57, "[i:0, i:0]"}, {58, "[i:-5, i:0]"}, {60, "[i:-5, i:2005]"}};
    for (const auto& [size, text] : years) {
        RaceKit k;
        k.db.race_row_bytes = static_cast<std::uint32_t>(size);
        k.start();
        EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("event_a")}), "getNeedYearRange")), text) << size;
    }
    // The first prize needs 34 bytes, and with one byte less it is 0, the same answer as for an
    // index out of range.
    const std::pair<std::size_t, const char*> prizes[] = {{33, "i:0"}, {34, "i:1000"}};
    for (const auto& [size, text] : prizes) {
        RaceKit k;
        k.db.race_row_bytes = static_cast<std::uint32_t>(size);
        k.start();
        EXPECT_EQ(shown(k.call(k.make("MRaceData", {S("event_a")}), "getPrize", {I(0)})), text) << size;
    }
}

TEST(RaceData, MedalTimesFromTheirThreeFields) {
    struct Medal {
        std::uint8_t minutes, seconds;
        std::uint16_t ms;
        const char* text;
    };
    // The three fields are added into one time and then split again, so overflow carries: 70
    // seconds give 1'10.000, and 60 minutes bring in the hour part. The largest values make 15300
    // + 255 + 65.535 = 15620.535 seconds, which is 4:20'20.535. Only a total of zero shows dashes,
    // since a single millisecond already prints as a time.
    const Medal medals[] = {{0, 0, 0, "--'--.---"},     {1, 2, 345, "1'02.345"},   {60, 0, 0, "1:00'00.000"},
                            {0, 0, 1, "0'00.001"},      {59, 59, 999, "59'59.999"}, {0, 70, 0, "1'10.000"},
                            {255, 255, 65535, "4:20'20.535"}};
    for (const Medal& m : medals) {
        RaceKit k;
        DbBytes row;
        // The silver fields lie apart in the row: milliseconds at byte 28, minutes at 120 and
        // seconds at 121.
        row_put16(row, 28, m.ms);
        row_put8(row, 120, m.minutes);
        row_put8(row, 121, m.seconds);
        k.db.races = {{"r", row}};
        k.start();
        EXPECT_EQ(shown(k.get(k.make("MRaceData", {S("r")}), "silver_time")), std::string("s:") + m.text);
    }
}

TEST(RaceEntries, EveryEntrantWithTheLabelOfItsOwnList) {
    RaceKit k;
    k.start();
    menu::Database& db = k.database();
    // The order is that of the race file, and car_code uses the same order: its index 3 is car_b,
    // the last entrant here.
    EXPECT_EQ(entries_text(menu::race_entries(db, "event_a")), "car_a:0 enemy_a:2 enemy_b:-1 car_b:-1");
    EXPECT_EQ(entries_text(menu::race_entries(db, "usevent_r")), "car_b:0 enemy_b:0");
    EXPECT_TRUE(menu::race_entries(db, "event_r").empty()) << "no region prefixes";
    EXPECT_TRUE(menu::race_entries(db, "event_rule6").empty()) << "no race file";
    EXPECT_TRUE(menu::race_entries(db, "nothing").empty());
    EXPECT_TRUE(menu::race_entries(db, "").empty());
}

TEST(RaceEntries, FilesReadOnlyAsFarAsTheyHold) {
    // An entry is id, list, paint and a fourth number. The paint comes out one lower than stored,
    // so 3 gives 2, but a negative fourth number makes it -1, as for car_b.
    const std::vector<RaceFileEntry> three{{1, 0, 3, 0}, {2, 0, 3, -1}, {50, 38, 1, 0}};
    // The header takes 8 bytes and each entry 16, so this file has 56 bytes and holds three
    // entries while its count claims five.
    const DbBytes whole = race_file(5, three);
    struct Case {
        const char* name;
        DbBytes file;
        const char* entries;
    };
    DbBytes cut_inside = whole;
    // Ten more bytes make 66. After the header 58 remain, enough for three whole entries and part
    // of a fourth, which must be dropped.
    cut_inside.resize(whole.size() + 10, 0);
    poke32(cut_inside, 0, 5);
    DbBytes last_cut = whole;
    // At 55 bytes only 47 follow the header, so two entries are whole and the third is lost.
    last_cut.pop_back();
    // The number of entries read is the smaller of the count and the whole entries in the file, so
    // a count of 0xFFFFFFFF still gives three. An unknown list or id keeps its place with an empty
    // label, so later entrants do not move up. INT32_MIN as paint stays as it is because taking
    // one away would overflow.
    const Case cases[] = {
        {"five claimed, three whole", whole, "car_a:2 car_b:-1 enemy_a:0"},
        {"a fourth cut inside", cut_inside, "car_a:2 car_b:-1 enemy_a:0"},
        {"the third one byte short", last_cut, "car_a:2 car_b:-1"},
        {"a count of 0", race_file(0, three), ""},
        {"a count of 0xFFFFFFFF", race_file(0xFFFFFFFFu, three), "car_a:2 car_b:-1 enemy_a:0"},
        {"a count of 2", race_file(2, three), "car_a:2 car_b:-1"},
        {"seven bytes", DbBytes(7, 1), ""},
        {"eight bytes", race_file(3, {}), ""},
        {"an unknown list or id", race_file(3, {{1, 77, 1, 0}, {9, 0, 1, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0}}), ":0 :0 :0"},
        {"paint numbers", race_file(4, {{1, 0, 0, 0}, {1, 0, INT32_MIN, 0}, {1, 0, INT32_MAX, 0}, {1, 0, 7, INT32_MIN}}),
         "car_a:-1 car_a:-2147483648 car_a:2147483646 car_a:-1"},
    };
    for (const Case& c : cases) {
        RaceKit k;
        // This replaces the race file of event_a and leaves its row alone, so only the file
        // differs between cases.
        k.db.race_files["event_a"] = c.file;
        k.start();
        EXPECT_EQ(entries_text(menu::race_entries(k.database(), "event_a")), c.entries) << c.name;
    }
}

TEST(RaceEntries, TheForelapEditionsFileAndListNumbers) {
    // Without a "specdb/DB/" folder on the disc, the database has to be found in the Forelap
    // folder set on the next line.
    RaceKit k(false);
    k.db.folder = "specdb/VX4_FORELAP/";
    // With the kit's own race files gone, the two files added below are the only ones a lookup
    // could find.
    k.db.race_files.clear();
    k.start();
    const std::uint32_t id = k.db.race_id("event_a");
    // List 34 of the Forelap edition is the full edition's 38; the full edition's file name
    // is not read.
    k.kit.files.add("specdb/VX4_FORELAP/" + db::forelap::races_file(id),
                    race_file(3, {{50, 34, 2, 0}, {1, 0, 1, 0}, {3, 27, 1, 0}}));
    char full[64];
    std::snprintf(full, sizeof full, "specdb/VX4_FORELAP/RACES/%08X%08X", 35u, id);
    // This file holds car_b alone, so reading it by mistake would give "car_b:0" instead of the
    // three entrants expected at the end.
    k.kit.files.add(full, race_file(1, {{2, 0, 1, 0}}));
    menu::Database& db = k.database();
    ASSERT_NE(db.db, nullptr);
    // Checked first, because in the other edition the list numbers and the file name would mean
    // something else and the last comparison would fail for an unclear reason.
    ASSERT_TRUE(db.db->forelap());
    EXPECT_EQ(entries_text(menu::race_entries(db, "event_a")), "enemy_a:1 car_a:0 :0");
}

TEST(RaceEntries, ARaceFileWrittenByPythonReadsBackTheSameList) {
    if (!require_program("python3")) return;
    TempDir dir;
    // The script packs its random entries into the file and prints the same entries as text,
    // giving an independent account to compare with. The fixed seed keeps the list repeatable. Ids
    // 4 and 52 are included on purpose as cars without a label.
    const std::string script =
        "import random, struct, sys\n"
        "r = random.Random(218)\n"
        "ids = {0: [1, 2, 3, 4], 38: [50, 51, 52]}\n"
        "entries = []\n"
        "for i in range(40):\n"
        "    lst = r.choice([0, 38])\n"
        "    entries.append((r.choice(ids[lst]), lst, r.randint(-3, 40), r.choice([-1, 0, 1, -2**31])))\n"
        "data = struct.pack('<II', len(entries), 0) + b''.join(struct.pack('<IIii', *e) for e in entries)\n"
        "open(sys.argv[1], 'wb').write(data)\n"
        "for e in entries: print(*e)\n";
    write_file(dir / "race.py", script);
    const CommandOutput run = command_output("python3 " + (dir / "race.py").string() + " " + (dir / "race").string());
    // A failed script may leave no file or half of one, so the test stops before reading it.
    ASSERT_EQ(run.status, 0);
    const DbBytes bytes = read_bytes(dir / "race");
    RaceKit k;
    k.db.race_files["event_a"] = bytes;
    k.start();
    const std::vector<menu::RaceEntry> read = menu::race_entries(k.database(), "event_a");
    std::istringstream lines(run.out);
    // Labels are keyed by id and list together, since an id means something only within its list.
    // Pairs absent from this map, such as 4 in list 0, are expected to come back with an empty
    // label.
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> labels{
        {{1, 0}, "car_a"}, {{2, 0}, "car_b"}, {{3, 0}, "car_hidden"}, {{50, 38}, "enemy_a"}, {{51, 38}, "enemy_b"}};
    std::size_t n = 0;
    std::uint32_t id = 0, list = 0;
    std::int64_t paint = 0, own = 0;
    while (lines >> id >> list >> paint >> own) {
        // Stops the test before read[n] would run past the end if fewer entries came back than
        // were written.
        ASSERT_LT(n, read.size());
        const auto label = labels.find({id, list});
        EXPECT_EQ(read[n].car, label == labels.end() ? "" : label->second) << n;
        // A negative fourth number gives -1 whatever the paint is; 0 and 1 both leave it at paint
        // - 1. A stored paint of -3 therefore reads as -4, with no lower limit applied.
        EXPECT_EQ(read[n].paint, own < 0 ? -1 : paint - 1) << n;
        ++n;
    }
    // The loop also ends on a line it cannot parse, or at once on empty output, so the count
    // proves that all 40 entries were compared. The next check catches extra entries at the end of
    // the list.
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(read.size(), n);
}

} // namespace
} // namespace kelv::test
