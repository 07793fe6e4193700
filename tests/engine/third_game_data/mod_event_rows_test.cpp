// Mod events of the third game become database rows: the template event, the labels, the
// fields of each race's record, the regulation and tuned variants, and the loader of a mod's
// event files.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/third_game_data/mod_event_rows.h"
#include "engine/third_game_exact/equipment.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::CarDatabase;
using torv::data::ModEventCar;
using torv::data::ModEventDef;
using torv::data::ModEventRace;
using torv::data::TableId;

// Events, cars, courses, variants and regulations refer to each other inside the records by this
// 64-bit hash of the label, so a test compares a field with id("car_a") and not with the text. The
// label "-" hashes like any other and marks an empty reference.
std::uint64_t id(const std::string& label) { return torv::db::id_hash(label); }

using Edit = std::function<void(ThirdCarDatabaseBuilder&)>;

// Builds a disc in memory and loads it through the normal load path with the "_us" suffix. The
// edit runs after the standard rows are in place, so it can change them by label before the load
// sees them. With regulation false the disc has no regulation to build on, which Refusals needs. A
// failed load is reported but still returns the database.
CarDatabase event_disc(const Edit& edit = {}, bool regulation = true) {
    ThirdCarDatabaseBuilder b;
    kelv::test::add_third_event_disc(b, regulation);
    if (edit) edit(b);
    CarDatabase db;
    EXPECT_TRUE(db.load(kelv::test::third_files_reader(b.files()), std::string("_us"))) << db.error();
    return db;
}

// The smallest definition that add accepts on this disc: a title, one race on a known course and
// three opponents that exist. The second value of the opponents covers a small number, the unset
// -1, which is written as 0xFFFFFFFF, and a larger number. Tests change one thing at a time from
// here.
ModEventDef one_race(const std::string& course = "road") {
    ModEventDef def;
    def.label = "cup";
    def.title = "Cup";
    def.opponents = {{"car_a", 1}, {"car_b", -1}, {"car_c", 7}};
    def.races = {ModEventRace{course}};
    return def;
}

// Copies the record out, so a test can take it before an add and compare it afterwards whatever
// happens to the table. A missing record fails the test but gives an empty vector, so the fixed
// offsets read by callers depend on the record being there.
std::vector<std::uint8_t> event_bytes(const CarDatabase& db, const std::string& label) {
    const auto r = db.record(TableId::event, id(label));
    EXPECT_TRUE(r.has_value()) << label;
    return r ? std::vector<std::uint8_t>(r->begin(), r->end()) : std::vector<std::uint8_t>();
}

// Both ends are inclusive, to match the byte ranges written in the tests: 412 to 435 gives 24
// bytes.
std::vector<std::uint8_t> span_of(const std::vector<std::uint8_t>& r, std::size_t first, std::size_t last) {
    return {r.begin() + static_cast<std::ptrdiff_t>(first), r.begin() + static_cast<std::ptrdiff_t>(last + 1)};
}

// Consecutive values make a block recognisable and show whether its bytes keep their order:
// counting(7, 0x45) is 0x45 to 0x4B. Blocks with different first values can then be told apart by
// origin.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
    return out;
}

// A stand-in for the exact code's builder: the ids and parts where the real one puts them.
std::vector<std::uint8_t> fake_variant(const CarDatabase&, const std::string& label, const std::string& base,
                                       const torv::data::Parts& parts) {
    // 272 bytes are two ids and 32 part slots of 8 bytes each (16 + 8 * 32). The 0xEE filler makes
    // any byte that is not written below stand out from a zero.
    std::vector<std::uint8_t> r(272, 0xEE);
    kelv::test::put64(r, 0, id(label));
    kelv::test::put64(r, 8, id(base));
    for (std::size_t s = 0; s < parts.size(); ++s) kelv::test::put64(r, 16 + 8 * s, parts[s]);
    return r;
}

bool add(CarDatabase& db, const ModEventDef& def, std::string* error = nullptr,
         const torv::data::VariantRecordBuilder& variants = fake_variant) {
    return torv::data::add_mod_event(db, def, error, variants);
}

// The series label is X, the mod and the label joined by underscores, in lower case and with other
// characters turned into underscores. Without a mod its part and its underscore both go. The
// result is the prefix of the race, regulation and variant labels, so its length has to stay
// bounded.
TEST(ModEventRows, SeriesLabels) {
    EXPECT_EQ(torv::data::mod_event_series("My Mod", "cup"), "Xmy_mod_cup");
    EXPECT_EQ(torv::data::mod_event_series("", "Cup-1.b"), "Xcup_1_b");
    // 39 characters and the X make 40, which still passes unshortened.
    const std::string forty(39, 'a');
    EXPECT_EQ(torv::data::mod_event_series("", forty), "X" + forty);

    // The low half of the 64-bit FNV-1a hash of the whole label, from python3.
    for (const std::string& label : {std::string(40, 'b'), std::string("Championship of the Year (Long Edition)")}) {
        // Rebuilds the unshortened label by the same rules. The prefix is 13 characters, so the
        // two labels give 53 and 52, both over the limit of 40.
        std::string whole = "Xracing_club_";
        for (char c : label) whole += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
        // The expected value comes from a second implementation, so a mistake in the engine's hash
        // can't confirm itself. The first 31 characters, an underscore and 8 hex digits make 40.
        // The argument holds just letters, digits and underscores, so the shell passes it on
        // unchanged.
        const auto out = kelv::test::command_output(
            "python3 -c \"import sys,functools; s=sys.argv[1]; "
            "h=functools.reduce(lambda h,b: (h^b)*0x100000001b3 % 2**64, s.encode(), 0xcbf29ce484222325); "
            "print(s[:31] + '_%08x' % (h & 0xffffffff), end='')\" '" + whole + "'");
        // Without a working python3 there is no expected value to compare, so the test stops here.
        ASSERT_EQ(out.status, 0);
        const std::string series = torv::data::mod_event_series("Racing Club", label);
        EXPECT_EQ(series, out.out);
        EXPECT_EQ(series.size(), 40u);
    }
}

// The number of races is checked before anything is built. The definition also asks for a
// regulation and a tuned variant, because those would be left behind in their tables if the check
// came later, as the variant is in AFailedAddKeepsItsVariantsAndRegistersNothing.
TEST(ModEventRows, ElevenRacesWriteNothing) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race();
    def.races.assign(11, ModEventRace{"road"});
    def.allowed = {"car_a"};
    def.tunes = {{"fast", "car_a", {}}};
    const std::size_t events = db.records(TableId::event).size();
    std::string error;
    EXPECT_FALSE(add(db, def, &error));
    EXPECT_EQ(error, "more than 10 races");
    EXPECT_EQ(db.records(TableId::event).size(), events);
    EXPECT_TRUE(db.records(TableId::car_variant).empty());
    // The one regulation is the disc's own.
    EXPECT_EQ(db.records(TableId::regulation).size(), 1u);
    def.races.clear();
    EXPECT_FALSE(add(db, def, &error));
    EXPECT_EQ(error, "no races");
}

// Each candidate template has its own value in byte 408, and that byte is copied when no start is
// asked for, so it tells which event was used. A usable base wins over the kind of event: GS_0002
// gives 0x44 even to a championship. An unusable or unknown base falls back to the default for the
// kind, 0x81 for single races and 0x82 for a championship.
TEST(ModEventRows, TemplateChoice) {
    struct Case {
        const char* name;
        std::string base;
        bool championship;
        std::uint8_t byte408; // the template's mark
    };
    const std::vector<Case> cases = {
        {"single", "", false, 0x81},
        {"championship", "", true, 0x82},
        {"endurance base passed over", "GE_0001", false, 0x81},
        {"unknown base", "nothing", true, 0x82},
        {"single base", "GS_0002", true, 0x44},
        {"licence-mode base passed over", "AEST0001", false, 0x81},
    };
    // The cases share the label Xcup, so each gets its own disc and no earlier row can answer for
    // a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarDatabase db = event_disc();
        ModEventDef def = one_race();
        def.base = c.base;
        def.championship = c.championship;
        kelv::test::LogCapture log;
        ASSERT_TRUE(add(db, def));
        // Races of a championship are numbered from 501 and single races from 1.
        const std::string label = c.championship ? "Xcup_0501" : "Xcup_0001";
        EXPECT_EQ(event_bytes(db, label)[408], c.byte408);
    }
}

TEST(ModEventRows, WithoutAUsableTemplate) {
    // Only G events that are endurance, have one car or are not G at all.
    const auto edit = [](ThirdCarDatabaseBuilder& b) {
        // Byte 437 is the number of cars. With 1 in it these three are no longer picked on their
        // own, and the endurance event GE_0001 is passed over anyway, so no template is left.
        for (const char* label : {"GA_0001", "GA_0501", "GS_0002"}) {
            (*b.bytes_of(TableId::event, id(label)))[437] = 1;
        }
    };
    CarDatabase db = event_disc(edit);
    std::string error;
    EXPECT_FALSE(add(db, one_race(), &error));
    EXPECT_EQ(error, "this disc has no VX Mode race to build it on");

    // Naming a base waives the two-car rule, so the same disc that refused the plain definition
    // accepts this one.
    ModEventDef based = one_race();
    based.base = "GA_0001"; // a base needs no two cars
    EXPECT_TRUE(add(db, based, &error)) << error;
}

TEST(ModEventRows, ShortTemplatesAreNeverChosen) {
    ThirdCarDatabaseBuilder b;
    kelv::test::add_third_event_disc(b);
    CarDatabase::Contents contents = b.contents();
    // One byte short of the 504 of a full event record, so the last field would lie outside it.
    for (torv::data::Event& e : contents.events)
        if (e.label == "GA_0001") e.record.resize(503);
    // Built straight from the contents, because decoding throws on an event record this short.
    // Adding an event without tunes works on the raw tables and doesn't need the decode.
    CarDatabase db(contents);
    ModEventDef def = one_race();
    def.base = "GA_0001";
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    EXPECT_EQ(event_bytes(db, "Xcup_0001")[408], 0x82); // GA_0501, the first one left
}

// Both kinds of event on one disc. A championship has a label of its own, number 0500, and races
// from 0501. Single races have no such label. A lookup by any label of the event gives the same
// ModEvent, which is how a race leads back to its series.
TEST(ModEventRows, LabelsOfRacesAndChampionship) {
    CarDatabase db = event_disc();
    ModEventDef cup = one_race();
    cup.mod = "My Mod";
    cup.championship = true;
    cup.races = {ModEventRace{"road"}, ModEventRace{"dirt"}, ModEventRace{"road"}};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, cup));
    ModEventDef single = one_race();
    single.label = "sprint";
    single.races = {ModEventRace{"road"}, ModEventRace{"dirt"}};
    ASSERT_TRUE(add(db, single));
    EXPECT_TRUE(log.has("Mod event 'Cup' (Xmy_mod_cup): 3 race(s) as a championship, built on GA_0501"));
    EXPECT_TRUE(log.has("Mod event 'Cup' (Xsprint): 2 race(s), built on GA_0001"));
    // The add writes raw event records. db.event reads decoded ones, so it finds the new races
    // after this call.
    db.decode();

    const torv::data::ModEvent* m = db.mod_event("Xmy_mod_cup_0500");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->key, "Xmy_mod_cup");
    EXPECT_EQ(m->label, "Xmy_mod_cup_0500");
    EXPECT_EQ(m->race_labels, (std::vector<std::string>{"Xmy_mod_cup_0501", "Xmy_mod_cup_0502", "Xmy_mod_cup_0503"}));
    EXPECT_EQ(db.mod_event("Xmy_mod_cup_0502"), m);
    EXPECT_EQ(db.names().name(id("Xmy_mod_cup_0500")), "Xmy_mod_cup_0500");
    const torv::data::ModEvent* s = db.mod_event("Xsprint_0002");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->race_labels, (std::vector<std::string>{"Xsprint_0001", "Xsprint_0002"}));
    // Without a championship there is no 0500 label, and the field stays empty.
    EXPECT_EQ(s->label, "");
    // Events of the disc itself are not mod events, even when one served as the template.
    EXPECT_EQ(db.mod_event("GA_0001"), nullptr);

    const torv::data::Event* e = db.event("Xmy_mod_cup_0502");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->course, "dirt");
    EXPECT_EQ(e->race_mode, "RACE_MODE_SINGLE");
    EXPECT_EQ(e->opponents, (std::vector<std::string>{"car_a", "car_b", "car_c"}));
    // The record holds the id of "-", which decodes to an empty label.
    EXPECT_EQ(e->regulation, "");
}

// The values are chosen to go past what their fields can hold, so the test pins the scaling and
// the clamping as well as the offsets. The template is GA_0501, since this is a championship with
// no base.
TEST(ModEventRows, RecordFields) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race("dirt");
    def.championship = true;
    // Prizes are stored in hundreds, rounded to the nearest and capped at 16 bits: 149 gives 1,
    // 150 gives 2, 49 gives 0, and 10000000 would be 100000 and becomes 65535. The largest 32-bit
    // value guards the rounding: adding 50 in 32 bits would wrap to 49 and store 0.
    def.prizes = {149, 150, 10000000, 4294967295u, 0, 49};
    def.bonus = 12345;
    def.license = 9;
    def.car_class = 2;
    // A negative value counts as unset and is written as 0 to byte 501, where a plain cast to a
    // byte would leave 253.
    def.aspiration = -3;
    def.drivetrain = 4;
    // More than two digits of laps don't fit the event, so 120 is stored as 99.
    def.races[0].laps = 120;
    // Taken before the add, so the comparison below is with the template as it was.
    const std::vector<std::uint8_t> base = event_bytes(db, "GA_0501");
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    const std::vector<std::uint8_t> r = event_bytes(db, "Xcup_0501");
    ASSERT_EQ(r.size(), 504u);
    const torv::ByteView v(r);
    EXPECT_EQ(v.u64(0), id("Xcup_0501"));
    EXPECT_EQ(v.u64(8), id("-"));
    EXPECT_EQ(v.u64(16), id("car_a"));
    EXPECT_EQ(v.u64(24), id("car_b"));
    EXPECT_EQ(v.u64(32), id("car_c"));
    // Unused car slots hold the id of "-" and not zero. The template's own cars must not show
    // through behind a shorter lineup.
    for (std::size_t k = 3; k < 32; ++k) EXPECT_EQ(v.u64(16 + 8 * k), id("-")) << k;
    EXPECT_EQ(v.u32(272), 1u);
    EXPECT_EQ(v.u32(276), 0xFFFFFFFFu);
    EXPECT_EQ(v.u32(280), 7u);
    // The second table runs parallel to the car ids, 4 bytes for each slot, and both unset values
    // and unused slots read as -1.
    for (std::size_t k = 3; k < 32; ++k) EXPECT_EQ(v.u32(272 + 4 * k), 0xFFFFFFFFu) << k;
    EXPECT_EQ(v.u64(400), id("dirt"));
    EXPECT_EQ(r[409], 99);
    EXPECT_EQ(r[411], 6);
    // Three opponents and one more car, because the race gives no number itself.
    EXPECT_EQ(r[437], 4);
    EXPECT_EQ(r[466], 9);
    const std::uint16_t prizes[6] = {1, 2, 65535, 65535, 0, 0};
    for (std::size_t p = 0; p < 6; ++p) EXPECT_EQ(v.u16(468 + 2 * p), prizes[p]) << p;
    // The bonus is in hundreds too: 12345 becomes 123.
    EXPECT_EQ(v.u16(482), 123);
    EXPECT_EQ(r[484], 0);
    EXPECT_EQ(r[485], 0);
    EXPECT_EQ(r[500], 2);
    EXPECT_EQ(r[501], 0);
    EXPECT_EQ(r[502], 4);
    // Everything else is the template's: its mode, medal times and the blocks left alone.
    EXPECT_EQ(v.u64(488), id("RACE_MODE_SINGLE"));
    for (std::size_t at : {408, 410, 436, 444, 445, 451, 452, 463, 467, 486, 498, 499, 503})
        EXPECT_EQ(r[at], base[at]) << at;
    // The race sets no skill, so the whole block is carried over.
    EXPECT_EQ(span_of(r, 412, 435), span_of(base, 412, 435));

    // The same bonus on single races is dropped, since it belongs to a championship. This also
    // shows the race's own lineup taking the place of the field's, which a championship doesn't
    // allow.
    ModEventDef single = one_race();
    single.label = "one";
    single.bonus = 12345;
    single.races[0].opponents = {{"car_d", 2}};
    ASSERT_TRUE(add(db, single));
    const std::vector<std::uint8_t> s = event_bytes(db, "Xone_0001");
    EXPECT_EQ(torv::ByteView(s).u16(482), 0);
    EXPECT_EQ(s[466], 0);
    EXPECT_EQ(torv::ByteView(s).u64(16), id("car_d")); // the race's own lineup
    EXPECT_EQ(torv::ByteView(s).u64(24), id("-"));
    // The count follows the race's own lineup of one, not the three of the field.
    EXPECT_EQ(s[437], 2);
}

TEST(ModEventRows, NumberOfCars) {
    struct Case {
        std::size_t lineup;
        std::int32_t cars;
        std::uint8_t byte437;
    };
    // A number given by the race counts the opponents, so one is added and the sum is capped at
    // 32: 1 gives 2, 31 gives 32 and 40 gives 32. With 0 the lineup decides, again plus one but
    // capped at 6: three opponents give 4, and both 7 and 40 give 6. The lineup may be longer than
    // the number of cars, as in the case of 4 and 2.
    const std::vector<Case> cases = {{3, 0, 4}, {3, 40, 32}, {3, 31, 32}, {3, 1, 2}, {4, 2, 3}, {7, 0, 6}, {40, 0, 6}};
    for (const Case& c : cases) {
        CarDatabase db = event_disc();
        ModEventDef def = one_race();
        def.opponents.clear();
        // Cars alternate with car_a at the even indexes, so the last kept slot shows exactly where
        // the list was cut.
        for (std::size_t i = 0; i < c.lineup; ++i) def.opponents.push_back({i % 2 ? "car_b" : "car_a", -1});
        def.races[0].cars = c.cars;
        kelv::test::LogCapture log;
        ASSERT_TRUE(add(db, def));
        const std::vector<std::uint8_t> r = event_bytes(db, "Xcup_0001");
        EXPECT_EQ(r[437], c.byte437) << c.lineup << " " << c.cars;
        // Only 32 entries fit the record.
        const std::size_t kept = std::min<std::size_t>(c.lineup, 32);
        // The last index is kept - 1, so an odd count ends on car_a and an even one on car_b: 3
        // ends at index 2, and 40 is cut to 32 and ends at index 31.
        EXPECT_EQ(torv::ByteView(r).u64(16 + 8 * (kept - 1)), id(kept % 2 ? "car_a" : "car_b"));
        // With all 32 slots used the next offset would be 16 + 8 * 32 = 272, which is already the
        // second table, so there is no empty slot to look at.
        if (kept < 32) {
            EXPECT_EQ(torv::ByteView(r).u64(16 + 8 * kept), id("-"));
        }
    }
}

// Skill, start and tyre wear are not computed: each is a group of bytes copied from some event of
// the disc that already has the wanted setting. The cases change one setting at a time and check
// all three groups, so a copy that spills into a neighbour's bytes shows up. A setting of -1
// leaves the template's bytes.
TEST(ModEventRows, SkillStartAndTyreWearBlocks) {
    struct Case {
        const char* name;
        std::string course;
        std::int32_t skill, start, tire_wear;
        std::vector<std::uint8_t> skill_block; // 412..435
        std::vector<std::uint8_t> start_bytes; // 408, 498, 499
        std::vector<std::uint8_t> wear_block;  // 445..451
    };
    const std::vector<std::uint8_t> template_skill = counting(24, 0xB0);
    const std::vector<std::uint8_t> template_start = {0x81, 0xA1, 0};
    const std::vector<std::uint8_t> template_wear = counting(7, 0x91);
    // The source without wear has 0 in byte 445 and its own values after it. Expecting those
    // values shows that the whole block was copied and not just the first byte cleared.
    std::vector<std::uint8_t> wear_off = counting(7, 0x45);
    wear_off[0] = 0;
    // Skill follows the surface of the course as well as the level, so the same level 0 gives 0xE0
    // on road and 0xD0 on dirt. The start sources are told by byte 499, 3 for rolling and 1 for
    // standing, and bytes 408 and 498 come along with it.
    const std::vector<Case> cases = {
        {"all left", "road", -1, -1, -1, template_skill, template_start, template_wear},
        {"easy", "road", 0, -1, -1, counting(24, 0xE0), template_start, template_wear},
        {"easy on dirt", "dirt", 0, -1, -1, counting(24, 0xD0), template_start, template_wear},
        {"professional", "road", 3, -1, -1, counting(24, 0xF0), template_start, template_wear},
        {"normal has no event", "road", 1, -1, -1, template_skill, template_start, template_wear},
        {"rolling", "road", -1, 1, -1, template_skill, {0, 0x55, 3}, template_wear},
        {"standing", "road", -1, 0, -1, template_skill, {0x44, 0x45, 1}, template_wear},
        {"wear on", "road", -1, -1, 1, template_skill, template_start, counting(7, 0x71)},
        {"wear off", "road", -1, -1, 0, template_skill, template_start, wear_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarDatabase db = event_disc();
        ModEventDef def = one_race(c.course);
        def.races[0].skill = c.skill;
        def.races[0].start = c.start;
        def.races[0].tire_wear = c.tire_wear;
        kelv::test::LogCapture log;
        ASSERT_TRUE(add(db, def));
        const std::vector<std::uint8_t> r = event_bytes(db, "Xcup_0001");
        EXPECT_EQ(span_of(r, 412, 435), c.skill_block);
        EXPECT_EQ((std::vector<std::uint8_t>{r[408], r[498], r[499]}), c.start_bytes);
        EXPECT_EQ(span_of(r, 445, 451), c.wear_block);
        // A start that was found must not also be reported as missing.
        EXPECT_EQ(log.count_containing("start to copy"), 0);
    }
}

TEST(ModEventRows, MissingSourcesLeaveTheTemplate) {
    // No rolling start (no 499 = 3), no standing start (every 499 is 0), no E event with tyre
    // wear and no G event without.
    const auto edit = [](ThirdCarDatabaseBuilder& b) {
        for (const char* label : {"GE_0001", "GA_0001", "GA_0501", "GS_0002", "ER_0001"}) {
            std::vector<std::uint8_t>& r = *b.bytes_of(TableId::event, id(label));
            // Neither 1 nor 3, so no event can serve as a source for either start.
            r[499] = 0;
            // Wear is on in the G events and off in ER_0001, the reverse of what each search looks
            // for first.
            r[445] = label[0] == 'G' ? 5 : 0;
        }
        (*b.bytes_of(TableId::event, id("GE_0001")))[445] = 6;
    };
    CarDatabase db = event_disc(edit);
    ModEventDef def = one_race();
    // The last two values are the start and the tyre wear. Race 1 asks for a rolling start without
    // wear, race 2 for a standing start with wear, so the four searches are covered by one add.
    def.races = {ModEventRace{"road", 3, {}, 0, -1, 1, 0}, ModEventRace{"road", 3, {}, 0, -1, 0, 1}};
    const std::vector<std::uint8_t> base = event_bytes(db, "GA_0001");
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    EXPECT_TRUE(log.has("Mod event cup: race 1: this disc has no rolling start to copy"));
    EXPECT_TRUE(log.has("Mod event cup: race 2: this disc has no standing start to copy"));
    const std::vector<std::uint8_t> first = event_bytes(db, "Xcup_0001");
    const std::vector<std::uint8_t> second = event_bytes(db, "Xcup_0002");
    // A missing start is a warning and not a refusal: the race is still written, with the
    // template's start.
    EXPECT_EQ(first[408], base[408]);
    EXPECT_EQ(first[498], base[498]);
    EXPECT_EQ(first[445], 0); // wear off without a source: only 445 cleared
    EXPECT_EQ(span_of(first, 446, 451), span_of(base, 446, 451));
    // Wear on: the first race event with wear is a G event when no E event has it.
    const std::vector<std::uint8_t> ge = event_bytes(db, "GE_0001");
    // GE_0001 has 6 in byte 445 where the other G events have 5, so this match proves which of
    // them was copied.
    EXPECT_EQ(span_of(second, 445, 451), span_of(ge, 445, 451));
}

// Each case breaks one thing in a definition that is otherwise accepted. The message numbers races
// from 1. In the case of the second course race 1 is good, and still its record must not exist
// afterwards, so the races have to be checked before any of them is written.
TEST(ModEventRows, Refusals) {
    struct Case {
        const char* name;
        std::function<void(ModEventDef&)> edit;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"course", [](ModEventDef& d) { d.races[0].course = "x"; }, "race 1: no course 'x' on this disc"},
        {"second course",
         [](ModEventDef& d) { d.races.push_back(ModEventRace{"nowhere"}); }, "race 2: no course 'nowhere' on this disc"},
        {"no opponents", [](ModEventDef& d) { d.opponents.clear(); }, "race 1: no opponents"},
        {"opponents not on the disc", [](ModEventDef& d) { d.opponents = {{"ghost", -1}}; }, "race 1: no opponents"},
        {"championship ignores race lineups",
         [](ModEventDef& d) {
             // Moves the lineup from the field to the race. Single races would accept that, but a
             // championship runs one lineup through all its races and so finds no opponents.
             d.championship = true;
             d.races[0].opponents = d.opponents;
             d.opponents.clear();
         },
         "race 1: no opponents"},
        {"allowed", [](ModEventDef& d) { d.allowed = {"ghost", "tune:x"}; }, "none of its allowed cars is on this disc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarDatabase db = event_disc();
        ModEventDef def = one_race();
        c.edit(def);
        std::string error;
        kelv::test::LogCapture log;
        EXPECT_FALSE(add(db, def, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(db.mod_event("Xcup_0001") == nullptr);
        // Looks in the raw table as well, since a record could be there without being registered
        // as a mod event.
        EXPECT_FALSE(db.record(TableId::event, id("Xcup_0001")).has_value());
    }

    // A new regulation is modelled on one of the disc. Without any, a list of allowed cars is
    // refused, while an event that asks for none goes through.
    CarDatabase bare = event_disc({}, false);
    ModEventDef def = one_race();
    def.allowed = {"car_a"};
    std::string error;
    EXPECT_FALSE(add(bare, def, &error));
    EXPECT_EQ(error, "this disc has no regulations to build one on");
    def.allowed.clear();
    EXPECT_TRUE(add(bare, def, &error)) << error; // no regulation asked for
}

// The allowed cars become a regulation record of their own, labelled with the series and "_reg",
// and each race points to it. Cars the disc lacks are dropped and the rest keep the order of the
// definition, with no gap.
TEST(ModEventRows, RegulationOfTheAllowedCars) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race();
    def.allowed = {"car_b", "ghost", "car_a"};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    const auto reg = db.record(TableId::regulation, id("Xcup_reg"));
    ASSERT_TRUE(reg.has_value());
    ASSERT_EQ(reg->size(), 264u);
    const torv::ByteView v(*reg);
    EXPECT_EQ(v.u64(8), id("car_b"));
    EXPECT_EQ(v.u64(16), id("car_a"));
    // Unused slots are zero here, unlike the car slots of an event, which hold the id of "-".
    for (std::size_t at = 24; at < 264; ++at) EXPECT_EQ((*reg)[at], 0) << at;
    // The temporary vector lives until the end of this expression, which is long enough for the
    // view on it.
    EXPECT_EQ(torv::ByteView(event_bytes(db, "Xcup_0001")).u64(8), id("Xcup_reg"));
    db.decode();
    // The registered definition is the trimmed one, so it agrees with what the records hold.
    EXPECT_EQ(db.mod_event("Xcup_0001")->def.allowed, (std::vector<std::string>{"car_b", "car_a"}));
    EXPECT_EQ(db.event("Xcup_0001")->regulation, "Xcup_reg");
    const auto regs = db.regulations();
    // The disc's own regulation and the new one, which comes after it.
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[1].label, "Xcup_reg");
    EXPECT_EQ(regs[1].cars, (std::vector<std::string>{"car_b", "car_a"}));
    EXPECT_EQ(log.count_containing("allowed cars"), 0);
}

TEST(ModEventRows, TooManyAllowedCarsKeepTheFirstThatFit) {
    // The capacity comes from the record size of the table: after the leading 8 bytes, 32 leave
    // room for (32 - 8) / 8 = 3 cars.
    CarDatabase db = event_disc([](ThirdCarDatabaseBuilder& b) { b.set_record_size(TableId::regulation, 32); });
    ModEventDef def = one_race();
    def.allowed = {"car_d", "car_c", "car_b", "car_a"};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    EXPECT_TRUE(log.has("Mod event cup: 4 allowed cars, only the first 3 fit"));
    const auto reg = db.record(TableId::regulation, id("Xcup_reg"));
    ASSERT_TRUE(reg.has_value());
    ASSERT_EQ(reg->size(), 32u);
    // The third and last slot. The fourth car would start at 32, the end of the record.
    EXPECT_EQ(torv::ByteView(*reg).u64(24), id("car_b"));
    EXPECT_EQ(db.mod_event("Xcup_0001")->def.allowed, (std::vector<std::string>{"car_d", "car_c", "car_b"}));
}

// Cars that are not on the disc are dropped with a warning, and the event is still added as long
// as a lineup remains. The kinds of list differ: a variant such as car_a_v may race as an opponent
// but can't be given as a prize.
TEST(ModEventRows, LineupsAndPrizeCarsKeepWhatTheDiscHas) {
    CarDatabase db = event_disc([](ThirdCarDatabaseBuilder& b) {
        b.add_variant_record(TableId::car_variant, "car_a_v", "car_a", {});
    });
    ModEventDef def = one_race();
    def.opponents = {{"ghost", -1}, {"car_a_v", 3}, {"car_b", -1}};
    def.races = {ModEventRace{"road"}, ModEventRace{"road", 2, {{"phantom", 1}, {"car_c", 2}}}};
    // Two of the four survive the check, car_d and car_c. As this definition has two single races,
    // they are then cut to the first.
    def.prize_cars = {{"car_a_v", -1}, {"car_d", 1}, {"gone", -1}, {"car_c", 2}};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    EXPECT_TRUE(log.has("Mod event cup: field: no car 'ghost' here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: race 2: no car 'phantom' here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: no prize car 'car_a_v' here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: no prize car 'gone' here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: single races of more than one race give one prize car, the first"));
    const torv::data::ModEvent* m = db.mod_event("Xcup_0002");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->def.opponents, (std::vector<ModEventCar>{{"car_a_v", 3}, {"car_b", -1}}));
    EXPECT_EQ(m->def.races[1].opponents, (std::vector<ModEventCar>{{"car_c", 2}}));
    EXPECT_EQ(m->def.prize_cars, (std::vector<torv::data::ModEventPrize>{{"car_d", 1}}));
    const std::vector<std::uint8_t> second = event_bytes(db, "Xcup_0002");
    // The dropped car leaves no gap: car_c moves to the first slot and its value 2 moves with it.
    EXPECT_EQ(torv::ByteView(second).u64(16), id("car_c"));
    EXPECT_EQ(torv::ByteView(second).u32(272), 2u);

    ModEventDef cup = def;
    cup.label = "big";
    cup.championship = true;
    // The first add logged the message that the next check expects to be absent.
    log.clear();
    ASSERT_TRUE(add(db, cup));
    EXPECT_EQ(log.count_containing("give one prize car"), 0);
    // A championship may give more than one prize car, so car_d and car_c both stay.
    EXPECT_EQ(db.mod_event("Xbig_0500")->def.prize_cars.size(), 2u);
}

// A tune is a base car with some parts replaced. It becomes a variant labelled with the series and
// the tune's name, and a "tune:" opponent is rewritten to that label, so the tunes have to be
// built before the lineups are resolved. A tune of an unknown car is left out, and its opponent
// then goes the way of any missing car.
TEST(ModEventRows, TunedCarsBecomeVariants) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race();
    def.tunes = {{"Fast One", "car_a", {"sus_sports", "nat_1", "tir_sports"}}, {"ghost", "nobody", {}}};
    def.opponents = {{"tune:Fast One", 4}, {"tune:ghost", -1}, {"car_b", -1}};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def));
    EXPECT_TRUE(log.has("Mod event cup: tune Fast One: no part 'nat_1' for car_a, left out"));
    EXPECT_TRUE(log.has("Mod event cup: tune ghost: no car 'nobody' here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: field: no car 'tune:ghost' here, left out"));

    const torv::data::CarVariant* v = db.variant("Xcup_fast_one");
    ASSERT_NE(v, nullptr); // the add decoded the new variant
    EXPECT_EQ(v->base_label, "car_a");
    // Starts from the parts of the base car, since slots that no tune part names keep them. One
    // name may fill two slots: tir_sports sets both 22 and 23.
    torv::data::Parts parts = db.car("car_a")->parts;
    parts[19] = id("sus_a1");
    parts[22] = id("ft_a1");
    parts[23] = id("rt_a1");
    EXPECT_EQ(v->parts, parts);
    const std::vector<std::uint8_t> r = event_bytes(db, "Xcup_0001");
    EXPECT_EQ(torv::ByteView(r).u64(16), id("Xcup_fast_one"));
    // The opponent's own value survives the change of label.
    EXPECT_EQ(torv::ByteView(r).u32(272), 4u);
    EXPECT_EQ(torv::ByteView(r).u64(24), id("car_b"));
    EXPECT_EQ(db.mod_event("Xcup_0001")->def.opponents[0].label, "Xcup_fast_one");

    const auto tuned = torv::data::mod_event_tune_parts(db, {"t", "car_a", {"tir_sports", "bogus", "sus_racing"}});
    ASSERT_TRUE(tuned.has_value());
    EXPECT_EQ((*tuned)[22], id("ft_a1"));
    EXPECT_EQ((*tuned)[23], id("rt_a1"));
    // The car has no sus_racing, so the slot keeps the part of the base car.
    EXPECT_EQ((*tuned)[19], id("sus_a0"));
    std::vector<std::string> missing;
    // The optional list collects the names that matched nothing, in the order of the tune. Leaving
    // it out, as above, gives the same parts.
    torv::data::mod_event_tune_parts(db, {"t", "car_a", {"tir_sports", "bogus", "sus_racing"}}, &missing);
    EXPECT_EQ(missing, (std::vector<std::string>{"bogus", "sus_racing"}));
    // An unknown car gives no parts at all, which a caller can tell from a tune that changes
    // nothing.
    EXPECT_FALSE(torv::data::mod_event_tune_parts(db, {"t", "nobody", {}}).has_value());
}

// Without a builder the tune is dropped with a warning and the event goes on with the remaining
// opponent. If the tune were the whole lineup, the add would end in "no opponents".
TEST(ModEventRows, WithoutABuilderTunesAreLeftOut) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race();
    def.tunes = {{"fast", "car_a", {}}};
    def.opponents = {{"tune:fast", -1}, {"car_b", -1}};
    kelv::test::LogCapture log;
    ASSERT_TRUE(torv::data::add_mod_event(db, def));
    EXPECT_TRUE(log.has("Mod event cup: tune fast: no car variants can be built here, left out"));
    EXPECT_TRUE(log.has("Mod event cup: field: no car 'tune:fast' here, left out"));
    EXPECT_TRUE(db.records(TableId::car_variant).empty());
}

TEST(ModEventRows, TheExactBuilderMakesTheVariant) {
    kelv::test::ThirdCar donor;
    // The donor's label is known once the builder has added the car, so the edit hands it out
    // through the captured variable.
    CarDatabase db = event_disc([&](ThirdCarDatabaseBuilder& b) { donor = kelv::test::add_donor_third_car(b, 3); });
    ModEventDef def = one_race();
    def.tunes = {{"fast", donor.label, {}}};
    def.opponents = {{"tune:fast", -1}};
    kelv::test::LogCapture log;
    ASSERT_TRUE(add(db, def, nullptr, torv::sim::exact::variant_record));
    const auto r = db.record(TableId::car_variant, id("Xcup_fast"));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 272u);
    const torv::ByteView v(*r);
    EXPECT_EQ(v.u64(0), id("Xcup_fast"));
    EXPECT_EQ(v.u64(8), id(donor.label));
    // The tune names no parts, so the variant repeats the base car's parts slot by slot.
    for (std::size_t s = 0; s < torv::data::kPartSlots; ++s) EXPECT_EQ(v.u64(16 + 8 * s), db.car(donor.label)->parts[s]);
    EXPECT_EQ(db.variant("Xcup_fast")->base_label, donor.label);
}

// Tunes are built before the races are checked, so a bad course leaves the new variant in its
// table. What must not remain is a registered event.
TEST(ModEventRows, AFailedAddKeepsItsVariantsAndRegistersNothing) {
    CarDatabase db = event_disc();
    ModEventDef def = one_race("x");
    def.tunes = {{"fast", "car_a", {}}};
    std::string error;
    kelv::test::LogCapture log;
    EXPECT_FALSE(add(db, def, &error));
    EXPECT_EQ(error, "race 1: no course 'x' on this disc");
    EXPECT_TRUE(db.record(TableId::car_variant, id("Xcup_fast")).has_value());
    EXPECT_TRUE(db.record(TableId::regulation, id("Xcup_reg")) == std::nullopt);
    EXPECT_EQ(db.mod_event("Xcup_0001"), nullptr);
}

// The last argument asks for dirt. Levels outside 0 to 3 still give an event, -2 the easy one and
// 7 the professional one, so the -1 that means "leave the template" has to be handled before this
// is called. An empty label means there is nothing to copy, as for level 1 or for level 3 on dirt.
TEST(ModEventRows, SkillEvents) {
    const CarDatabase db = event_disc();
    EXPECT_EQ(torv::data::mod_event_skill_event(db, -2, false), "AEST0001");
    EXPECT_EQ(torv::data::mod_event_skill_event(db, 0, true), "AEAD0001");
    EXPECT_EQ(torv::data::mod_event_skill_event(db, 1, false), "");
    EXPECT_EQ(torv::data::mod_event_skill_event(db, 7, false), "APST0001");
    EXPECT_EQ(torv::data::mod_event_skill_event(db, 3, true), "");
}

// A disc and a folder for mod files that live as long as the test. The loader opens real files, so
// the texts have to be on disk, and write returns the full path because the loader's messages
// begin with it.
struct Loaded {
    kelv::test::TempDir dir;
    CarDatabase db = event_disc();
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        kelv::test::write_file(dir / name, text);
        return path(name);
    }
};

TEST(ModEventLoader, FilesAreReadParsedAndAdded) {
    Loaded l;
    const std::string race = "[field]\nopponents = car_a, car_b\n[race1]\ncourse = road\n";
    // The unknown licence earns a warning, not a refusal, so this file still has to give an event.
    const std::string cup = l.write("mods/m/events/cup.ini",
                                    "[event]\ntitle = Cup\npicture = pics/cup.png\nicon = /abs/i.png\n"
                                    "[entry]\nlicense = q\n" + race);
    const std::string ab = l.write("mods/m/events/ab", "[event]\nicon = http://host/i.png\npicture = p.png\n" + race);
    // Lies outside an events folder, which changes the folder its picture is looked up from.
    const std::string loose = l.write("mods/m/other/loose.txt", "[event]\npicture = p.png\n" + race);
    const std::string empty = l.write("mods/m/events/empty.ini", "[event]\ntitle = x\n");
    const std::string far = l.write("mods/m/events/far.ini", "[field]\nopponents = car_a\n[race1]\ncourse = x\n");
    const std::string missing = l.path("mods/m/events/missing.ini");
    kelv::test::LogCapture log;
    // Good and bad files are mixed, so one that fails must not stop those after it.
    torv::data::load_mod_event_files(l.db, {missing, cup, ab, empty, loose, far}, "m");

    // Errors keep the order of the files. The licence warning of cup.ini is not among them, as
    // that event was added.
    EXPECT_EQ(std::vector<std::string>(l.db.mod_car_errors().begin(), l.db.mod_car_errors().end()),
              (std::vector<std::string>{missing + ": cannot read", empty + ": no races ([race1] with a course)",
                                        far + ": race 1: no course 'x' on this disc"}));
    EXPECT_TRUE(log.has("Mod event " + cup + ": [entry] license: unknown licence 'q'"));
    EXPECT_TRUE(log.has("Mod event " + empty + ": no races ([race1] with a course)"));
    // The unreadable file appears in the error list but not in the log.
    EXPECT_EQ(log.count_containing(missing), 0);

    // Decoded after the last file.
    ASSERT_NE(l.db.event("Xm_cup_0001"), nullptr);
    ASSERT_NE(l.db.event("Xm_ab_0001"), nullptr);
    const torv::data::ModEvent* c = l.db.mod_event("Xm_cup_0001");
    ASSERT_NE(c, nullptr);
    // The file gives no label, so its name without the extension is used.
    EXPECT_EQ(c->def.label, "cup");
    EXPECT_EQ(c->def.mod, "m");
    EXPECT_EQ(c->def.path, cup);
    // A file in the events folder has its relative pictures looked up from the folder above, the
    // root of the mod. Absolute paths and web addresses are kept as written.
    EXPECT_EQ(c->def.picture, l.path("mods/m/pics/cup.png"));
    EXPECT_EQ(c->def.icon, "/abs/i.png");
    const torv::data::ModEvent* a = l.db.mod_event("Xm_ab_0001");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->def.label, "ab");
    EXPECT_EQ(a->def.icon, "http://host/i.png");
    EXPECT_EQ(a->def.picture, l.path("mods/m/p.png"));
    const torv::data::ModEvent* o = l.db.mod_event("Xm_loose_0001");
    ASSERT_NE(o, nullptr);
    // Elsewhere the picture is looked up next to the file itself.
    EXPECT_EQ(o->def.picture, l.path("mods/m/other/p.png"));
}

TEST(ModEventLoader, OnlyAnAddedEventDecodes) {
    // A table record that decode refuses shows whether the loader decoded.
    ThirdCarDatabaseBuilder b;
    kelv::test::add_third_event_disc(b);
    // Decoding throws on a record of 503 bytes. GE_0001 is an endurance event and so is not wanted
    // as a template, which lets the good file still be added.
    b.bytes_of(TableId::event, id("GE_0001"))->resize(503);
    Loaded l;
    // Made from the contents, as a normal load would decode and fail on the short record.
    l.db = CarDatabase(b.contents());
    const std::string bad = l.write("mods/m/events/bad.ini", "[field]\nopponents = car_a\n[race1]\ncourse = x\n");
    const std::string good = l.write("mods/m/events/good.ini", "[field]\nopponents = car_a\n[race1]\ncourse = road\n");
    kelv::test::LogCapture log;
    // A refused file and an empty list both leave the tables as they were, so neither leads to a
    // decode.
    EXPECT_NO_THROW(torv::data::load_mod_event_files(l.db, {bad}, "m"));
    EXPECT_NO_THROW(torv::data::load_mod_event_files(l.db, {}, "m"));
    EXPECT_EQ(l.db.mod_car_errors().size(), 1u);
    try {
        // One added event among the files is enough for the decode at the end, even though the
        // first file is refused.
        torv::data::load_mod_event_files(l.db, {bad, good}, "m");
        ADD_FAILURE() << "no decode";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "event record too small");
    }
    // The event was registered before the decode threw, so the add comes first.
    EXPECT_NE(l.db.mod_event("Xm_good_0001"), nullptr);
}

TEST(ModEventLoader, TunesUseTheDatabaseBuilder) {
    Loaded l;
    // The loader takes no builder as an argument and uses the one set on the database, so it has
    // to be set before the files are loaded.
    l.db.set_variant_builder(fake_variant);
    const std::string good = l.write("mods/m/events/good.ini",
                                     "[tune:fast]\ncar = car_a\n[field]\nopponents = tune:fast\n[race1]\ncourse = road\n");
    kelv::test::LogCapture log;
    torv::data::load_mod_event_files(l.db, {good}, "m");
    ASSERT_NE(l.db.event("Xm_good_0001"), nullptr);
    // The variant's label is built on the series, here the mod m and the file name good.
    EXPECT_EQ(l.db.event("Xm_good_0001")->opponents, (std::vector<std::string>{"Xm_good_fast"}));
}

TEST(ModEventLoader, TheDatabaseLoadRunsTheEventFilesOfEachMod) {
    kelv::test::TempDir dir;
    const std::string path = (dir / "mods/m/events/cup.ini").string();
    kelv::test::write_file(dir / "mods/m/events/cup.ini", "[field]\nopponents = car_c\n[race1]\ncourse = dirt\n");
    ThirdCarDatabaseBuilder b;
    kelv::test::add_third_event_disc(b);
    kelv::test::ThirdFiles files = b.files();
    // Each line of the list is the mod's name, a tab and the path of an event file. The list
    // itself is served by the reader, while the path leads to the real file in the temporary
    // folder.
    const std::string list = "m\t" + path + "\n";
    files["mods/.cars"] = std::vector<std::uint8_t>(list.begin(), list.end());
    CarDatabase db;
    kelv::test::LogCapture log;
    // One load does it all: it reads the list, adds the events and decodes them, so the event is
    // there without a further call.
    ASSERT_TRUE(db.load(kelv::test::third_files_reader(files), std::string("_us"))) << db.error();
    ASSERT_NE(db.event("Xm_cup_0001"), nullptr);
    EXPECT_EQ(db.event("Xm_cup_0001")->course, "dirt");
}

} // namespace
