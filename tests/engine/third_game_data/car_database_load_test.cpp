/*
 * Builds car database files in memory, loads them through CarDatabase and compares the decoded
 * lists with what was put in. SmallDb is the common starting point: a test adds or resizes records
 * on its builder, turns them into a map of paths and bytes, may edit that map, and hands a reader
 * over it to load(). LogCapture objects check what a load writes to the log, so they must be
 * created before the load they watch. The cases cover refused files, table order, language and
 * region, medal times, mod lists and repeated loads. The last test reads a database written by a
 * Python script instead of the builder.
 */
#include "engine/third_game_data/car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/volume.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/game_text.h"
#include "engine/vfs/vfs.h"
#include "tests/support/font_files.h"
#include "tests/support/game_volume.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace kelv::test;
using torv::data::CarDatabase;
using torv::data::TableId;
using torv::text::Language;
using Bytes = std::vector<std::uint8_t>;

// The log line carries this prefix, while error() returns the text without it.
const std::string kError = "CarDatabase: ";

// A body record of the model label (id at 24).
Bytes body_of(const std::string& model) {
    Bytes r = third_record_bytes(72, 7);
    put64(r, 24, torv::db::id_hash(model));
    return r;
}

// Two cars with bodies, a variant and an arcade car of the first, a regulation, two courses
// and an event over the variant.
struct SmallDb {
    // The builder stays open after the constructor, so a test can still add records before it
    // calls files().
    ThirdCarDatabaseBuilder b;
    SmallDb() {
        torv::data::Parts alpha{};
        // Slot 5 links a car to its body record, and the body holds the model id. model_of and
        // car_by_model depend on this chain.
        alpha[5] = b.add(TableId::racing_modify, "alpha_body", body_of("model_a"));
        // The body stores just the hash of the model name. Without this label the hash could not
        // be turned back into "model_a".
        b.label("model_a");
        b.add_car_record({.label = "alpha", .parts = alpha, .maker = 3, .names = {"Alpha", "A-1"},
                          .jp_names = {"Aruha", "A-1j"}, .br_names = {"Alpha UK", "A-1 UK"}, .year = 1999,
                          .price = 123456, .extra = 9, .region = 0, .extra_text = "fast"});
        torv::data::Parts beta{};
        beta[5] = b.add(TableId::racing_modify, "beta_body", body_of("model_b"));
        b.label("model_b");
        b.add_car_record({.label = "beta", .parts = beta, .names = {"Beta", "B-2"}});
        b.add_variant_record(TableId::car_variant, "alpha_r", "alpha", alpha);
        b.add_variant_record(TableId::arcade_car, "_alpha_arc", "alpha", alpha);
        // "-----" fills an unused place in the middle, and loading must drop it without losing the
        // car behind it.
        b.add_regulation_record("reg", {"alpha", "-----", "beta"});
        b.label("-----");
        b.add_course_record("course_a", 2, "Dirt Way");
        // A name of "-" stands for no name and is read as an empty string.
        b.add_course_record("course_b", 0, "-");
        // The same opponent twice shows that repeats in an event are kept.
        b.add_event_record({.label = "ev", .regulation = "reg", .opponents = {"alpha_r", "alpha_r"},
                            .colors = {5, 6}, .course = "course_a", .laps = 4, .field_size = 5});
    }
};

TEST(CarDatabaseLoad, ReadsTheBuiltFilesIntoLists) {
    SmallDb s;
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(s.b.files()), "_us")) << db.error();
    EXPECT_EQ(db.error(), "");
    EXPECT_EQ(db.language(), Language::EnglishUs);
    ASSERT_EQ(db.cars().size(), 2u);
    const auto* alpha = db.car("alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->name, "Alpha");
    EXPECT_EQ(alpha->second_name, "A-1");
    EXPECT_EQ(alpha->english_names[0], "Alpha");
    EXPECT_EQ(alpha->maker, 3);
    EXPECT_EQ(alpha->year, 1999);
    EXPECT_EQ(alpha->price, 123456u);
    EXPECT_EQ(alpha->extra, 9);
    EXPECT_EQ(alpha->extra_text, "fast");
    EXPECT_EQ(alpha->record.size(), 264u);
    EXPECT_EQ(db.model_of(*alpha), "model_a");
    // The search goes from the model name through the body record to the car that uses it.
    EXPECT_EQ(db.car_by_model("model_b")->label, "beta");
    ASSERT_NE(db.variant("alpha_r"), nullptr);
    EXPECT_EQ(db.variant("alpha_r")->base_label, "alpha");
    EXPECT_EQ(db.variant("alpha_r")->tail().size(), 40u);
    EXPECT_EQ(db.variant("alpha_r")->tail()[0], 232);
    // Arcade cars have a list of their own, so their labels are not found among the variants.
    EXPECT_EQ(db.variant("_alpha_arc"), nullptr);
    ASSERT_EQ(db.arcade_cars().size(), 1u);
    EXPECT_EQ(db.arcade_cars()[0].label, "_alpha_arc");
    ASSERT_EQ(db.regulations().size(), 1u);
    EXPECT_EQ(db.regulations()[0].cars, (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_EQ(db.courses().size(), 2u);
    EXPECT_EQ(db.courses()[0].name, "Dirt Way");
    EXPECT_EQ(db.courses()[0].category, 2);
    EXPECT_EQ(db.courses()[1].name, "");
    const auto* ev = db.event("ev");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->regulation, "reg");
    EXPECT_EQ(ev->opponents, (std::vector<std::string>{"alpha_r", "alpha_r"}));
    EXPECT_EQ(ev->course, "course_a");
    EXPECT_EQ(ev->race_mode, "RACE_MODE_SINGLE");
    EXPECT_EQ(ev->laps, 4);
    EXPECT_EQ(ev->field_size, 5);
    EXPECT_EQ(db.record_size(TableId::event), 504);
    // Places count from zero, so the event table is the 33rd of the 36.
    EXPECT_EQ(db.place_of(TableId::event), 32u);
}

TEST(CarDatabaseLoad, MissingAndMalformedFilesFailWithTheirMessage) {
    const std::string s = "_us";
    // Erasing a path that is not there does nothing, so without("none") further down yields the
    // full set of files.
    const auto without = [&](const std::string& path) {
        SmallDb db;
        auto files = db.b.files();
        files.erase(path);
        return files;
    };
    // The size is changed before files() is called, so the finished archive holds a table of the
    // wrong record size.
    const auto with_size = [&](TableId table, std::uint16_t size) {
        SmallDb db;
        db.b.set_record_size(table, size);
        return db.b.files();
    };
    // The lambda is called on the spot and leaves an archive of 35 tables. The kept tables are
    // copied out before the archive they were parsed from is replaced.
    auto thirty_five = [&] {
        SmallDb db;
        auto files = db.b.files();
        auto& archive = files["database/paramdb_us.db"];
        const auto tables = torv::db::parse_archive(archive);
        std::vector<Bytes> kept;
        for (std::size_t i = 0; i < 35; ++i) kept.emplace_back(tables[i].begin(), tables[i].end());
        archive = vxar_file(kept);
        return files;
    }();
    auto bad_pool = without("none");
    // Eight bytes in all: the tag is right, but the count cannot fit a file this short, so this
    // case gets past the tag and fails on the count.
    bad_pool["database/paramunistr_us.db"] = {'S', 'T', 'D', 'B', 9, 0, 0, 0};
    // format_error is false just for the missing paramdb file. Missing string files count as
    // format errors, as do bad sizes and counts.
    const struct {
        ThirdFiles files;
        std::string error;
        bool format_error;
    } cases[] = {
        {without("database/paramdb_us.db"), "database/paramdb_us.db not found", false},
        {without("database/paramstr_us.db"), "database/paramstr_us.db not found", true},
        {without("database/paramunistr_us.db"), "database/paramunistr_us.db not found", true},
        {thirty_five, "paramdb: expected 36 tables, found 35", true},
        {with_size(TableId::car, 263), "car record too small", true},
        {with_size(TableId::event, 503), "event record too small", true},
        {with_size(TableId::car_variant, 200), "read past end of buffer", true},
        {bad_pool, "STDB: bad count", true},
    };
    for (const auto& c : cases) {
        SmallDb good;
        CarDatabase db;
        // A good load has to come first, so that there is something for the failing load to leave
        // untouched.
        ASSERT_TRUE(db.load(third_files_reader(good.b.files()), s));
        // The capture starts after the good load, so the message it finds belongs to the failing
        // one.
        LogCapture log;
        EXPECT_FALSE(db.load(third_files_reader(c.files), s)) << c.error;
        EXPECT_EQ(db.error(), c.error);
        EXPECT_EQ(db.format_error(), c.format_error) << c.error;
        EXPECT_TRUE(log.has(kError + c.error)) << c.error;
        // The database loaded before is kept whole.
        ASSERT_NE(db.car("alpha"), nullptr) << c.error;
        EXPECT_EQ(db.events().size(), 1u);
        // The raw records must survive as well as the decoded lists.
        EXPECT_TRUE(db.record(TableId::car, torv::db::id_hash("alpha")));
    }
    // The id files are optional: without them every label falls back or stays empty.
    SmallDb s2;
    auto files = s2.b.files(ThirdCarDatabaseBuilder::FileOptions{.labels = false});
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(files), "_us")) << db.error();
    // This car has no pool label to fall back on, so its label is empty, unlike the course below.
    EXPECT_EQ(db.cars()[0].label, "");
    EXPECT_EQ(db.courses()[0].label, "course_a"); // its pool label
    // An opponent whose id has no name is kept as "?", so the number of opponents stays right.
    EXPECT_EQ(db.events()[0].opponents, (std::vector<std::string>{"?", "?"}));
}

TEST(CarDatabaseLoad, PlacesTheLastSixTablesByTheirContents) {
    auto order = ThirdCarDatabaseBuilder::identity_order();
    // Places 30 to 35 now hold regulation, car, arcade car, variant, course and event, which is
    // why car is expected at 31 and event at 35.
    std::copy_n(std::array{TableId::regulation, TableId::car, TableId::arcade_car, TableId::car_variant,
                           TableId::course, TableId::event}.begin(),
                6, order.begin() + 30);
    {
        SmallDb s;
        LogCapture log;
        CarDatabase db;
        ASSERT_TRUE(db.load(third_files_reader(s.b.files({.order = order, .version = 0x1A2B})), "_us")) << db.error();
        EXPECT_TRUE(log.has("CarDatabase: database/paramdb_us.db (table version 0x1A2B) keeps its last six tables in "
                            "another order"));
        EXPECT_EQ(db.cars().size(), 2u);
        EXPECT_EQ(db.variant("alpha_r")->base_label, "alpha");
        EXPECT_EQ(db.arcade_cars()[0].label, "_alpha_arc");
        EXPECT_EQ(db.regulations()[0].label, "reg");
        EXPECT_EQ(db.events()[0].label, "ev");
        EXPECT_EQ(db.courses().size(), 2u);
        // layout() goes from place to table and place_of() from table to place, so the two must
        // agree.
        EXPECT_EQ(db.layout()[30], TableId::regulation);
        EXPECT_EQ(db.place_of(TableId::car), 31u);
        EXPECT_EQ(db.place_of(TableId::event), 35u);
    }
    {
        SmallDb s;
        LogCapture log;
        CarDatabase db;
        ASSERT_TRUE(db.load(third_files_reader(s.b.files()), "_us"));
        // The message is for a changed order; the usual one must load without it.
        EXPECT_EQ(log.count_containing("another order"), 0);
    }
    {
        // A record size the placement does not know keeps the archive order, quietly.
        SmallDb s;
        // This course record size is unknown to the placement, which then does not sort the tables
        // by content at all.
        s.b.set_record_size(TableId::course, 20);
        LogCapture log;
        CarDatabase db;
        ASSERT_TRUE(db.load(third_files_reader(s.b.files()), "_us")) << db.error();
        EXPECT_EQ(log.count_containing("another order"), 0);
        EXPECT_EQ(db.layout(), ThirdCarDatabaseBuilder::identity_order());
        // The swapped tables then stay where they are stored: the event position holds the
        // arcade cars' records.
        SmallDb swapped;
        swapped.b.set_record_size(TableId::course, 20);
        // Place 32 is read as events but holds arcade cars, whose records are shorter than an
        // event's, so the load is refused instead of giving wrong events.
        EXPECT_FALSE(db.load(third_files_reader(swapped.b.files({.order = order})), "_us"));
        EXPECT_EQ(db.error(), "event record too small");
        EXPECT_EQ(log.count_containing("another order"), 0);
    }
}

TEST(CarDatabaseLoad, TheLanguageFollowsTheDiscThenTheSuffix) {
    // The disc's language goes before the suffix: "FR" with "_eu" is French. An unknown code such
    // as "XX" falls back to the suffix, an empty suffix means Japanese, and an unknown suffix ends
    // at American English.
    const struct {
        std::string suffix;
        std::optional<std::string> disc_language;
        Language language;
        std::string name;
    } cases[] = {
        {"_eu", std::nullopt, Language::EnglishUk, "Alpha UK"},
        {"_eu", "FR", Language::French, "Alpha"},
        {"_eu", "XX", Language::EnglishUk, "Alpha UK"},
        {"", std::nullopt, Language::Japanese, "Aruha"},
        {"_us", "JP", Language::Japanese, "Aruha"},
        {"_zz", std::nullopt, Language::EnglishUs, "Alpha"},
    };
    for (const auto& c : cases) {
        SmallDb s;
        auto files = s.b.files({.suffix = c.suffix});
        // The language file is written just for cases that name a language, so nullopt tests a
        // disc without one.
        if (c.disc_language) files["disc/.language"] = Bytes(c.disc_language->begin(), c.disc_language->end());
        CarDatabase db;
        ASSERT_TRUE(db.load(third_files_reader(files), c.suffix)) << db.error();
        EXPECT_EQ(db.language(), c.language) << c.suffix;
        EXPECT_EQ(db.car("alpha")->name, c.name) << c.suffix;
        // A Japanese database shows the Japanese name but still keeps the English one beside it.
        // For the other languages here both are the same text.
        EXPECT_EQ(db.car("alpha")->english_names[0], c.language == Language::Japanese ? "Alpha" : c.name);
    }
}

TEST(CarDatabaseLoad, TheSuffixDefaultsToTheRegion) {
    SmallDb s;
    auto files = s.b.files({.suffix = "_eu"});
    torv::RegionData europe;
    europe.region = torv::Region::Europe;
    // The region goes in as its own text form, so this also runs the reading of that file.
    const std::string region = europe.to_text();
    files["disc/.region"] = Bytes(region.begin(), region.end());
    CarDatabase db;
    // No suffix is given. The files exist just under "_eu", so the load can succeed only if the
    // region leads to that suffix.
    ASSERT_TRUE(db.load(third_files_reader(files))) << db.error();
    EXPECT_EQ(db.language(), Language::EnglishUk);

    // The volume's own region and the file system over it.
    std::vector<TocEntry> entries;
    std::vector<std::string> stored;
    for (const auto& [path, bytes] : s.b.files({.suffix = "_eu"})) {
        stored.emplace_back(bytes.begin(), bytes.end());
        entries.push_back({path, 0, static_cast<std::uint32_t>(bytes.size())});
    }
    MemoryReader reader(toc_part(entries, stored));
    torv::Volume volume(reader, 0, reader.size(), "volume");
    // These files include no region file, so the region is set on the volume itself and load() has
    // to ask the volume for it.
    volume.set_region(europe);
    CarDatabase from_volume;
    ASSERT_TRUE(from_volume.load(volume)) << from_volume.error();
    EXPECT_EQ(from_volume.car("alpha")->name, "Alpha UK");
    const torv::Vfs vfs(&volume);
    CarDatabase from_vfs;
    ASSERT_TRUE(from_vfs.load(vfs)) << from_vfs.error();
    EXPECT_EQ(from_vfs.cars().size(), 2u);
}

TEST(CarDatabaseLoad, AEuropeanDatabaseTakesTheAmericanMedalTimes) {
    SmallDb eu;
    ThirdEventRecord changed{.label = "ev2", .regulation = "reg", .opponents = {"alpha_r"}};
    // This event has the same medal times in both databases, so it must not be counted as changed.
    ThirdEventRecord same{.label = "ev3", .regulation = "reg"};
    same.medals = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    eu.b.add_event_record(changed);
    eu.b.add_event_record(same);
    auto files = eu.b.files({.suffix = "_eu"});

    SmallDb us;
    // The European file was already built from the earlier values, so changing the record here
    // affects just the American one.
    changed.medals = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
    changed.laps = 99; // outside the medal times: not copied
    us.b.add_event_record(changed);
    us.b.add_event_record(same);
    // An event that exists only in the American database must not be added to the European list.
    us.b.add_event_record({.label = "us_only"});
    // Only the American record file is added, without its string files; the merge has to work from
    // ids and bytes.
    files["database/paramdb_us.db"] = us.b.files({.suffix = "_us"}).at("database/paramdb_us.db");

    LogCapture log;
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(files), "_eu")) << db.error();
    // Of the events in both files ev2 alone differs, so the count is 1.
    EXPECT_TRUE(log.has("CarDatabase: the US medal times for 1 events (database/paramdb_us.db)"));
    const auto* ev2 = db.event("ev2");
    ASSERT_NE(ev2, nullptr);
    // The twelve medal bytes sit at 452 to 463 of the event record.
    EXPECT_EQ(Bytes(ev2->record.begin() + 452, ev2->record.begin() + 464), Bytes(changed.medals.begin(), changed.medals.end()));
    // 3 is the European value; the 99 laps of the American record lie outside the copied range.
    EXPECT_EQ(ev2->laps, 3);
    ASSERT_EQ(db.events().size(), 3u);
    EXPECT_EQ(db.events()[1].label, "ev2"); // replaced in place
    EXPECT_EQ(db.event("us_only"), nullptr);

    // Nothing differs: the count is 0 and still logged; an American disc merges nothing.
    auto plain = SmallDb().b.files({.suffix = "_eu"});
    plain["database/paramdb_us.db"] = SmallDb().b.files().at("database/paramdb_us.db");
    LogCapture log2;
    CarDatabase db2;
    ASSERT_TRUE(db2.load(third_files_reader(plain), "_eu"));
    EXPECT_TRUE(log2.has("CarDatabase: the US medal times for 0 events (database/paramdb_us.db)"));
    CarDatabase db3;
    ASSERT_TRUE(db3.load(third_files_reader(SmallDb().b.files()), "_us"));
    // log2 still listens while db3 loads, so a count of 1 means that the American load added no
    // line.
    EXPECT_EQ(log2.count_containing("US medal times"), 1);
}

TEST(CarDatabaseLoad, ListsKeepTheRulesOfRepeatsAndEmptySlots) {
    SmallDb s;
    torv::data::Parts later{};
    later[5] = s.b.add(TableId::racing_modify, "later_body", body_of("model_a"));
    // A second car with the label and the model of the first. By label the later one is found, by
    // model the earlier one, and both stay in the list.
    s.b.add_car_record({.label = "alpha", .parts = later, .names = {"Alpha again", "x"}});
    // The id of this car has no label, so it is known by its pool label instead.
    s.b.add_car_record({.label = "anon", .pool_label = "pool_anon", .labelled = false});
    // "-" marks an empty slot and is dropped, so the opponents behind it move up. As a course it
    // gives an empty text.
    s.b.add_event_record({.label = "gaps", .opponents = {"alpha_r", "-", "unlabelled", "beta"}, .course = "-"});
    auto files = s.b.files();
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(files), "_us")) << db.error();
    EXPECT_EQ(db.cars().size(), 4u);
    EXPECT_EQ(db.car("alpha")->name, "Alpha again");
    EXPECT_EQ(db.car_by_model("model_a")->name, "Alpha");
    EXPECT_EQ(db.car("pool_anon")->label, "pool_anon");
    const auto* gaps = db.event("gaps");
    ASSERT_NE(gaps, nullptr);
    EXPECT_EQ(gaps->opponents, (std::vector<std::string>{"alpha_r", "unlabelled", "beta"}));
    EXPECT_EQ(gaps->course, "");
    EXPECT_EQ(gaps->regulation, "");

    // An id without a label reads "?".
    auto record = gaps->record;
    // The first opponent's id is at byte 16. The new id has no label, so only the first name
    // changes to "?".
    put64(record, 16, 0x1234567);
    db.put_record(TableId::event, record);
    // put_record changes the stored record, and the event list follows only when decode() runs.
    db.decode();
    EXPECT_EQ(db.event("gaps")->opponents, (std::vector<std::string>{"?", "unlabelled", "beta"}));

    // Records put into a loaded table take its record size.
    const std::uint16_t size = db.record_size(TableId::racing_modify);
    EXPECT_EQ(size, 72);
    db.put_record(TableId::racing_modify, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    // The first eight bytes are the record's id, lowest byte first, so 1 to 8 read as
    // 0x0807060504030201. The short record is brought up to the table's 72 bytes.
    EXPECT_EQ(db.record(TableId::racing_modify, 0x0807060504030201ull)->size(), 72u);
}

TEST(CarDatabaseLoad, ModListCallsTheLoadersInGroupOrder) {
    SmallDb s;
    auto files = s.b.files();
    // Each line is a mod name, a tab and a path, and the folder in the path decides which loader
    // gets it. Lines without a tab and empty lines are passed over.
    const std::string list = "A\tmods/A/cars/a.ini\n"
                             "B\tmods/B/makers/m.ini\n"
                             "no tab here\n"
                             "\n"
                             "A\tmods/A/events/e.ini\n"
                             "A\tmods/A/cars/b.ini\n";
    files["mods/.cars"] = Bytes(list.begin(), list.end());
    // A table cut off after its tag, which must cost a log line but not the load.
    files["font/jis2uni.dat"] = {'U', 'T', 'B', 'L', 1};

    std::vector<std::string> calls;
    // Starts as a non-null marker that is never followed. Finding nullptr later proves that the
    // loader was called and was given no table.
    const torv::text::JisTable* seen_jis = reinterpret_cast<const torv::text::JisTable*>(1);
    torv::data::ModLoaders loaders;
    const auto join = [](const std::vector<std::string>& paths) {
        std::string out;
        for (const auto& p : paths) out += (out.empty() ? "" : ",") + p;
        return out;
    };
    loaders.maker = [&](CarDatabase&, const std::string& path, const std::string& mod, const torv::text::JisTable* jis) {
        calls.push_back("maker " + mod + " " + path);
        seen_jis = jis;
    };
    loaders.cars = [&](CarDatabase& db, const std::vector<std::string>& paths, const std::string& mod,
                       const torv::text::JisTable*) {
        calls.push_back("cars " + mod + " " + join(paths));
        // Adds a car per mod, so that the events loader can check that the cars of the later mod B
        // are already there.
        db.add_mod_car({mod + "_car"});
    };
    loaders.events = [&](CarDatabase& db, const std::vector<std::string>& paths, const std::string& mod) {
        calls.push_back("events " + mod + " " + join(paths));
        EXPECT_NE(db.mod_car("B_car"), nullptr); // every mod's cars exist first
    };
    LogCapture log;
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(files), "_us", loaders)) << db.error();
    // Each mod gets its makers, then its cars in one call, and events wait until all mods are
    // done. B's cars loader runs with an empty list, whereas its events loader is not called.
    EXPECT_EQ(calls, (std::vector<std::string>{"cars A mods/A/cars/a.ini,mods/A/cars/b.ini", "maker B mods/B/makers/m.ini",
                                               "cars B ", "events A mods/A/events/e.ini"}));
    EXPECT_EQ(seen_jis, nullptr);
    EXPECT_EQ(log.count_containing("CarDatabase: font/jis2uni.dat: "), 1);
    EXPECT_NE(db.mod_car("A_car"), nullptr);

    // A good table reaches the loaders; without the list no loader runs.
    files["font/jis2uni.dat"] = utbl_file({{0x21, 0x30, 0}}, {0x4E9C}, 1);
    calls.clear();
    ASSERT_TRUE(db.load(third_files_reader(files), "_us", loaders));
    ASSERT_NE(seen_jis, nullptr);
    files.erase("mods/.cars");
    calls.clear();
    ASSERT_TRUE(db.load(third_files_reader(files), "_us", loaders));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(db.mod_car("A_car"), nullptr); // a load clears the registries
}

TEST(CarDatabaseLoad, ASecondLoadKeepsAddedLabelsAndMakerCountries) {
    SmallDb s;
    auto files = s.b.files();
    CarDatabase db;
    db.names().add("run_time_label");
    // 3 is the maker of "alpha", which lets maker_country find the entry after loading.
    db.maker_countries()[3] = "jp";
    ASSERT_TRUE(db.load(third_files_reader(files), "_us"));
    // The second load is the point here: it must not wipe what was added at run time before the
    // first.
    ASSERT_TRUE(db.load(third_files_reader(files), "_us"));
    EXPECT_EQ(db.names().name(torv::db::id_hash("run_time_label")), "run_time_label");
    EXPECT_EQ(db.maker_country(*db.car("alpha")), "jp");
    // Without id files the earlier disc labels stay.
    ASSERT_TRUE(db.load(third_files_reader(s.b.files({.labels = false})), "_us"));
    // The car can be found by its label only if the names from the earlier loads are still known.
    EXPECT_EQ(db.car("alpha")->name, "Alpha");
}

TEST(CarDatabaseLoad, SummaryOfALoadedCar) {
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    auto engine = third_record_bytes(88, 1);
    // The engine's texts are stored as numbers of strings: most come from the unicode pool through
    // unistr, the displacement from the plain one through str.
    put16(engine, 16, b.unistr("V6"));
    put16(engine, 18, b.unistr("DOHC"));
    put16(engine, 20, b.unistr("Turbo"));
    put16(engine, 56, b.str("2,998cc"));
    put16(engine, 58, 280);
    put16(engine, 60, b.unistr("6,800rpm"));
    // Torque is stored in hundredths, so 3550 is read as 35.5.
    put16(engine, 62, 3550);
    put16(engine, 64, b.unistr("4,400rpm"));
    parts[6] = b.add(TableId::engine, "eng", engine);
    auto chassis = third_record_bytes(30, 2);
    chassis[16] = 55;
    // In this order the chassis gives length, height, wheelbase and weight. The width is not among
    // them; it comes from the body record at byte 54.
    put16(chassis, 20, 4500), put16(chassis, 22, 1300), put16(chassis, 24, 2600), put16(chassis, 26, 1400);
    parts[3] = b.add(TableId::chassis, "chs", chassis);
    auto body = body_of("sum_model");
    b.label("sum_model");
    put16(body, 54, 1800);
    parts[5] = b.add(TableId::racing_modify, "bdy", body);
    auto drive = third_record_bytes(34, 3);
    // A drive type without a name, so the summary shows "?". That differs from the empty text of a
    // car with no drivetrain record.
    drive[20] = 7;
    parts[13] = b.add(TableId::drivetrain, "drv", drive);
    auto gear = third_record_bytes(48, 4);
    // Byte 17 is the number of gears and limits how many ratios are read. The ratios and the final
    // drive are in thousandths: 3000 is 3.0 and 4100 is 4.1.
    gear[17] = 2;
    put16(gear, 20, 3000), put16(gear, 22, 2000), put16(gear, 34, 4100);
    parts[18] = b.add(TableId::gear, "gbx", gear);
    auto front = third_tyre_record(0, 0, 0, torv::db::id_hash("225/45R17"), {0, 0, 0}, {0, 0, 0}, 96);
    // A tyre's text joins two labels, the one at byte 32 and then the size, into "Sports
    // 225/45R17".
    put64(front, 32, torv::db::id_hash("Sports"));
    b.label("225/45R17");
    b.label("Sports");
    parts[22] = b.add(TableId::front_tire, "ft", front);
    auto rear = front;
    // Id 0 takes away the first text and leaves the size, so the rear tyre tests a join with one
    // half empty.
    put64(rear, 32, 0);
    parts[23] = b.add(TableId::rear_tire, "rt", rear);
    b.add_car_record({.label = "sum", .parts = parts, .names = {"Summed", "S"}, .year = 2001, .price = 5000,
                      .extra_text = "note"});
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(b.files()), "_us")) << db.error();
    const auto s = db.summarize(*db.car("sum"));
    EXPECT_EQ(s.name, "Summed");
    EXPECT_EQ(s.extra_text, "note");
    EXPECT_EQ(s.model, "sum_model");
    EXPECT_EQ(s.drive, "?");
    EXPECT_EQ(s.aspiration, "Turbo");
    EXPECT_EQ(s.engine_type, "V6 DOHC");
    EXPECT_EQ(s.displacement, "2,998cc");
    EXPECT_EQ(s.year, 2001);
    EXPECT_EQ(s.price, 5000u);
    EXPECT_EQ(s.power_ps, 280);
    EXPECT_EQ(s.torque_kgfm, 35.5f);
    EXPECT_EQ(s.power_rpm, "6,800rpm");
    EXPECT_EQ(s.torque_rpm, "4,400rpm");
    EXPECT_EQ(s.weight_kg, 1400);
    EXPECT_EQ(s.length_mm, 4500);
    EXPECT_EQ(s.height_mm, 1300);
    EXPECT_EQ(s.width_mm, 1800);
    EXPECT_EQ(s.wheelbase_mm, 2600);
    EXPECT_EQ(s.front_weight_pct, 55);
    EXPECT_EQ(s.gear_count, 2);
    EXPECT_EQ(s.final_drive, 4.1f);
    EXPECT_EQ(s.ratios, (std::vector<float>{3.0f, 2.0f}));
    EXPECT_EQ(s.front_tire, "Sports 225/45R17");
    EXPECT_EQ(s.rear_tire, " 225/45R17"); // an empty tyre text keeps its space

    // Without a drivetrain or a tyre record their texts stay empty.
    torv::data::Car bare = *db.car("sum");
    bare.parts[13] = 0;
    // The id of the front tyre is not in the rear table, so the slot is filled but leads to no
    // record.
    bare.parts[23] = parts[22];
    EXPECT_EQ(db.summarize(bare).drive, "");
    EXPECT_EQ(db.summarize(bare).rear_tire, "");
}

// A script of its own writes a database from the layouts and prints what it holds.
TEST(CarDatabaseLoad, ReadsADatabaseWrittenByAnOutsideScript) {
    // Without Python there is no second writer to compare with, so the test ends here.
    if (!require_program("python3")) return;
    TempDir dir;
    const std::string script = std::string(KELV_THIRD_DATA_TEST_DIR) + "/write_database.py";
    const std::string hash = std::string(KELV_THIRD_DATA_TEST_DIR) + "/../base/id_hash.py";
    // The script writes the files into the temporary directory and prints one line for each item
    // it stored; those lines are the expected values.
    const auto out = command_output("python3 " + script + " " + hash + " " + dir.path().string());
    ASSERT_EQ(out.status, 0) << out.out;
    ThirdFiles files;
    for (const char* name : {"paramdb_us.db", "paramstr_us.db", "paramunistr_us.db", ".id_db_idx_us.db",
                             ".id_db_str_us.db"})
        files[std::string("database/") + name] = read_bytes(dir / name);
    CarDatabase db;
    ASSERT_TRUE(db.load(third_files_reader(files), "_us")) << db.error();
    std::istringstream lines(out.out);
    std::string kind;
    int checked = 0;
    // The first word of a line tells which fields follow, and each branch has to read all of them
    // or the next kind would be read from the middle of a line.
    while (lines >> kind) {
        if (kind == "car") {
            std::string label, name, id_hex;
            lines >> label >> name >> id_hex;
            ASSERT_NE(db.car(label), nullptr) << label;
            EXPECT_EQ(db.car(label)->name, name);
            // The script prints the id in hexadecimal, so the record lookup also compares its hash
            // with the one the database uses.
            EXPECT_TRUE(db.record(TableId::car, std::stoull(id_hex, nullptr, 16))) << label;
        } else if (kind == "event") {
            std::string label, opponents;
            lines >> label >> opponents;
            ASSERT_NE(db.event(label), nullptr) << label;
            std::string joined;
            for (const auto& o : db.event(label)->opponents) joined += (joined.empty() ? "" : ",") + o;
            EXPECT_EQ(joined, opponents);
        } else if (kind == "variant") {
            std::string label, car;
            lines >> label >> car;
            ASSERT_NE(db.variant(label), nullptr) << label;
            EXPECT_EQ(db.variant(label)->base_label, car);
        }
        ++checked;
    }
    // With no output the loop would check nothing and still pass, so a minimum number of lines is
    // required.
    EXPECT_GE(checked, 5);
}

} // namespace
