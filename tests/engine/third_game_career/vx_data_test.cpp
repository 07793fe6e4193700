/*
 * Loads career data from synthetic discs and checks what VxData then holds. A ThirdCareerDisc is
 * an editable description; files() renders it to a map from path to bytes, the load helpers hand
 * that map to VxData::load through a reader, and Loaded keeps the result beside the data. Edits
 * therefore have to be made before a load, and a disc can be edited and loaded again. Some tests
 * damage single files or configuration entries, others add mod content through loader callbacks,
 * and the last reads a configuration file written by a Python script.
 */
#include "engine/third_game_career/vx_data.h"

#include "engine/base/sha256.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_menus/menu_patches.h"
#include "tests/support/font_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_career_disc.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kelv::test::gcf_table_entry;
using kelv::test::gcf_value;
using kelv::test::gcf_words;
using kelv::test::GcfEntrySpec;
using kelv::test::GcfSectionSpec;
using kelv::test::GcfTableRecord;
using kelv::test::ThirdCareerDisc;
using kelv::test::ThirdFiles;
using torv::game::PrizeCar;
using torv::game::VxData;

// texts is keyed by the index of the word that stands for the text, and the calls here pass 0 for
// that word: rec(1, 0, 5, 1, {{1, "car1"}}) is a prize record with number 1, label "car1", colour
// 5 and param 1.
GcfTableRecord rec(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                   std::map<std::size_t, std::string> texts = {}) {
    GcfTableRecord r;
    r.words = {w0, w1, w2, w3};
    r.texts = std::move(texts);
    return r;
}

// Finds the section by id or appends an empty one, so a test can fill a section whether or not the
// disc has it. The reference points into disc.gcf; use it before anything else is appended there.
GcfSectionSpec& section(ThirdCareerDisc& disc, std::uint32_t id) {
    for (auto& s : disc.gcf)
        if (s.id == id) return s;
    disc.gcf.push_back({id, {}, {}});
    return disc.gcf.back();
}

// A failed load is judged by data.error, so the data is kept even when ok is false. Tests take
// references into it, so the owning pointer has to stay in scope while they are used.
struct Loaded {
    VxData data;
    bool ok = false;
};

std::unique_ptr<Loaded> load(const ThirdFiles& files, const torv::data::ModLoaders& loaders = {}) {
    auto out = std::make_unique<Loaded>();
    out->ok = out->data.load(kelv::test::third_files_reader(files), loaders);
    return out;
}
// The map made by files() is a temporary that lasts until the inner load has returned. It is
// rendered anew on each call, which is what lets a test change the disc between two loads.
std::unique_ptr<Loaded> load(const ThirdCareerDisc& disc, const torv::data::ModLoaders& loaders = {}) {
    return load(disc.files(), loaders);
}

// Everything the load filled but the colour table, one fact a line.
std::string dump(const VxData& d) {
    // The first test hashes this text, so a change to the order, the separators or the set of
    // facts printed here changes the expected digest as well.
    std::ostringstream o;
    o << "cars " << d.db.cars().size() << "\n";
    for (const auto& c : d.catalog.dealer_cars) o << "dealer " << c.country << "|" << c.page << "|" << c.item << "|" << c.car << "\n";
    for (const auto& s : d.catalog.series) {
        o << "series " << s.league << "|" << s.page << "|" << s.title << "|" << s.championship;
        for (const auto& e : s.events) o << "|" << e;
        o << "\n";
    }
    for (const auto& l : d.catalog.licenses) o << "licence " << l.name << " " << l.tests.size() << "\n";
    for (const auto& [k, v] : d.catalog.focus_parts) o << "focus " << k << "=" << v << "\n";
    for (const auto& s : d.prize_sets) {
        o << "prizes " << s.name;
        for (const auto& c : s.cars)
            o << "|" << c.number << "," << c.label << "," << c.color_id << "," << c.param << "," << c.arcade_class << "," << c.arcade_index;
        o << "\n";
    }
    // at() throws for a code without a value, so each code in result_codes must have its entry in
    // result_values.
    for (const auto& c : d.result_codes) o << "result " << c << "=" << d.result_values.at(c) << "\n";
    for (const auto& c : d.event_codes) o << "event " << c << "\n";
    for (const auto& m : d.demos) o << "demo " << m.name << "|" << m.text_a << "|" << m.text_b << "|" << m.number << "\n";
    for (const auto& t : d.race_tracks) o << "track " << t << "\n";
    o << "limits " << d.time_limit << " " << d.time_limit_2 << "\n";
    for (const auto& [code, keys] : d.name_entry)
        for (const auto& [k, v] : keys) o << "entry " << code << " " << k << "=" << v << "\n";
    o << "region " << d.region << " edition " << d.edition << " gcf " << d.gcf_path << " " << d.per_language_gcf << "\n";
    o << "game data " << d.game_data_text << " language " << int(d.language) << " " << d.power_unit << " " << d.money_scale << "\n";
    for (const auto& n : d.record_names) o << "holder " << n << "\n";
    for (const auto& [k, list] : d.arcade_courses)
        for (const auto& c : list) o << "course " << k << "|" << c.name << "|" << c.level << "|" << c.value << "\n";
    for (const auto& [k, list] : d.arcade_cars)
        for (const auto& c : list) o << "arcade " << k << "|" << c.label << "|" << c.text << "|" << c.level << "|" << c.race_variant << "|" << c.flag << "\n";
    o << "bonus " << d.bonus_prefix << "\n";
    for (const auto& [k, v] : d.parts_texts) o << "part " << k << "=" << v << "\n";
    for (const auto& [k, v] : d.setting_texts) o << "setting " << k << "=" << v << "\n";
    o << "prices " << d.initial_credits << " " << d.car_wash_price << " " << d.oil_change_price << " " << d.wheel_price << "\n";
    o << "default " << d.default_language_code << "\n";
    for (const auto& [id, n] : d.color_names) o << "colour " << id << "=" << n.first << "|" << n.second << "\n";
    return o.str();
}

TEST(VxData, AWholeSyntheticDiscLoads) {
    const auto l = load(kelv::test::third_career_disc());
    ASSERT_TRUE(l->ok) << l->data.error;
    const VxData& d = l->data;
    EXPECT_EQ(d.error, "");
    ASSERT_EQ(d.db.cars().size(), 4u);
    ASSERT_EQ(d.catalog.dealer_cars.size(), 2u);
    EXPECT_EQ(d.catalog.dealer_cars[0].country, "Japan");
    EXPECT_NE(d.db.car(d.catalog.dealer_cars[1].car), nullptr);
    EXPECT_EQ(d.db.car("car2")->price, 12000u);

    const auto* set = d.prize_set("prize_beginner");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->cars.size(), 2u);
    EXPECT_EQ(set->cars[0].number, 11);
    EXPECT_EQ(set->cars[0].label, "car1");
    EXPECT_EQ(set->cars[0].color_id, 3);
    EXPECT_EQ(set->cars[0].param, 1);
    // A reference such as CLASS_B#1 is replaced by the label of the car at that index in the
    // class, counted from 0. The class and index it came from are kept beside the label.
    EXPECT_EQ(set->cars[1].label, "car2"); // CLASS_B#1
    EXPECT_EQ(set->cars[1].arcade_class, "CLASS_B");
    EXPECT_EQ(set->cars[1].arcade_index, 1);
    EXPECT_EQ(set->cars[1].color_id, -1);
    for (const auto& car : set->cars) EXPECT_NE(d.db.car(car.label), nullptr) << car.label;

    ASSERT_EQ(d.arcade_cars.at("CLASS_B").size(), 2u);
    const auto& a = d.arcade_cars.at("CLASS_B")[0];
    EXPECT_EQ(a.text, "Car A");
    EXPECT_TRUE(a.flag);
    EXPECT_EQ(a.level, 3);
    EXPECT_EQ(a.race_variant, 2);
    EXPECT_FALSE(d.arcade_cars.at("CLASS_B")[1].flag);
    ASSERT_EQ(d.arcade_courses.at("SINGLE_RACE").size(), 2u);
    EXPECT_EQ(d.arcade_courses.at("SINGLE_RACE")[1].name, "course_b");
    EXPECT_EQ(d.arcade_courses.at("SINGLE_RACE")[1].level, 5);
    EXPECT_EQ(d.arcade_courses.at("SINGLE_RACE")[1].value, 2.0f);
    ASSERT_EQ(d.demos.size(), 1u);
    EXPECT_EQ(d.demos[0].text_a, "L0S0001");
    EXPECT_EQ(d.demos[0].text_b, "course_a");
    EXPECT_EQ(d.demos[0].number, 7);
    EXPECT_EQ(d.result_codes, (std::vector<std::string>{"race_win", "race_lose"}));
    EXPECT_EQ(d.result_values.at("race_win"), 3);
    EXPECT_TRUE(d.result_code("race_lose"));
    EXPECT_FALSE(d.result_code("race_draw"));
    EXPECT_EQ(d.race_tracks, (std::vector<std::string>{"race_01.ads", "race_02.ads"}));
    EXPECT_EQ(d.time_limit, 300);
    EXPECT_EQ(d.time_limit_2, 600);
    EXPECT_EQ(d.initial_credits, 20000);
    EXPECT_EQ(d.wheel_price, 1500);
    EXPECT_EQ(d.record_names, kelv::test::third_record_names());
    EXPECT_EQ(d.bonus_prefix, "Prize bonus "); // text/realtime.dat over the program's
    // With a damaged text/realtime.dat, a test below gets "Muffler" from the program, so "Sports
    // muffler" here shows the table replacing a program text.
    EXPECT_EQ(d.parts_texts, (std::map<std::string, std::string>{{"MUFFLER", "Sports muffler"}, {"TURBO", "Turbo"}}));
    EXPECT_EQ(d.setting_texts, (std::map<std::string, std::string>{{"GEAR", "Gears"}})); // an empty text keeps it
    EXPECT_EQ(d.name_entry.at("US").at("key_b"), "B");
    // The first name is the one color_name gives, the second the one color_name_latin gives. Here
    // they are equal; on the Japanese disc below the first becomes "Aka".
    EXPECT_EQ(d.color_names.at(0x100), std::make_pair(std::string("Red"), std::string("Red")));
    EXPECT_EQ(d.gcf_path, "gameconf/product.gcf");
    EXPECT_EQ(d.region, 1u);
    EXPECT_EQ(d.edition, 0u);
    EXPECT_EQ(d.power_unit, torv::language_units(torv::text::Language::EnglishUs).power_label);

    // Each dump call makes its own string, and both live until the hash has been computed, so the
    // span stays valid. The pointer comes from one and the size from the other, which works
    // because the same data gives the same text. On a mismatch the whole text is printed.
    EXPECT_EQ(torv::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(dump(d).data()), dump(d).size())),
              "b8350b6d5102f1d6e62bf074f4f5b8a15a5168d403daf55c1c148230f08760c0")
        << dump(d);
}

TEST(VxData, LoadFailuresSayWhy) {
    struct Case {
        const char* what;
        std::function<void(ThirdFiles&)> change;
        const char* error;
    };
    // The whole error text has to match. An absent file is named by its path, while a file that is
    // present but unreadable gives the reader's message without one. Damage to these files fails
    // the load, unlike a damaged text/realtime.dat, which a later test sees logged and passed
    // over.
    const std::vector<Case> cases = {
        {"database of another layout", [](ThirdFiles& f) { f["database/paramdb_us.db"] = std::vector<std::uint8_t>(64, 7); },
         "This disc's car database isn't supported yet"},
        {"no database", [](ThirdFiles& f) { f.erase("database/paramdb_us.db"); }, "database/paramdb_us.db not found"},
        {"no configuration", [](ThirdFiles& f) { f.erase("gameconf/product.gcf"); }, "gameconf/product.gcf not found"},
        {"no flow", [](ThirdFiles& f) { f.erase("menu/vx_mode.mbl"); }, "menu/vx_mode.mbl not found"},
        {"broken configuration", [](ThirdFiles& f) { f["gameconf/product.gcf"] = {1, 2, 3}; }, "read past end of buffer"},
        {"broken flow", [](ThirdFiles& f) { f["menu/vx_mode.mbl"] = std::vector<std::uint8_t>(16, 0xEE); },
         "not an mbl menu flow file"},
        {"broken colour names", [](ThirdFiles& f) { f["database/carcolor.sdb"] = {'X', 'X', 'X', 'X'}; },
         "not an STDB string table"},
        {"colour table past the end", [](ThirdFiles& f) { f["database/carcolor.db"] = std::vector<std::uint8_t>(20, 0x40); },
         "read past end of buffer"},
        {"broken music index", [](ThirdFiles& f) { f["bgm/ads.inf"] = {'M', 'A', 'D'}; }, "not a MADS index"},
    };
    const ThirdFiles base = kelv::test::third_career_disc().files();
    for (const Case& c : cases) {
        ThirdFiles files = base;
        c.change(files);
        const auto l = load(files);
        EXPECT_FALSE(l->ok) << c.what;
        EXPECT_EQ(l->data.error, c.error) << c.what;
    }
}

TEST(VxData, AMissingPriceNamesTheFileAndTheValue) {
    for (const char* name : {"initial", "car_wash", "oil_change", "wheel"}) {
        // Built again for each name, since the erase below would otherwise leave later rounds with
        // more than one price missing.
        auto disc = kelv::test::third_career_disc(2);
        auto& values = section(disc, 10).entries;
        // Each of the four prices is required: with one gone the load fails, and the message gives
        // the section's id, 10, as the tag.
        std::erase_if(values, [&](const GcfEntrySpec& e) { return e.name == name; });
        const auto l = load(disc);
        EXPECT_FALSE(l->ok);
        EXPECT_EQ(l->data.error, std::string("gameconf/product.gcf: no '") + name + "' value (tag 10)");
    }
}

TEST(VxData, JapaneseMoneyScalesThePricesAndNamesColoursFromTheThirdWord) {
    auto disc = kelv::test::third_career_disc(2);
    disc.language = "JP";
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    // The factor is applied during the load, so the fields already hold scaled prices: 20000 on
    // the disc becomes 20000 * 100 = 2000000, and the wheel's 1500 becomes 150000.
    EXPECT_EQ(l->data.money_scale, 100);
    EXPECT_EQ(l->data.initial_credits, 2000000);
    EXPECT_EQ(l->data.car_wash_price, 5000);
    EXPECT_EQ(l->data.oil_change_price, 25000);
    EXPECT_EQ(l->data.wheel_price, 150000);
    EXPECT_EQ(l->data.color_name(0x100), "Aka"); // trailing NULs removed
    EXPECT_EQ(l->data.color_name_latin(0x100), "Red");
    EXPECT_EQ(l->data.color_name(0x999), "");

    // A price past the 32-bit range after the factor is held at its top.
    section(disc, 10).entries[0] = gcf_value("initial", 0x7FFFFFFFu);
    // The disc is still Japanese, so the price would be 0x7FFFFFFF * 100 = 214748364700, far more
    // than an int32 holds.
    const auto big = load(disc);
    ASSERT_TRUE(big->ok);
    EXPECT_EQ(big->data.initial_credits, std::numeric_limits<std::int32_t>::max());
}

TEST(VxData, ClassReferencesResolveOnlyToAListedCar) {
    struct Case {
        const char* label;
        // Null means the reference must stay unresolved: the car stays in the set with its label
        // as written, an empty class and index -1.
        const char* resolved;
        std::int32_t index;
    };
    // The class below lists three cars, so 0 to 2 are valid and 3 is one too many. The number must
    // be present and make up the whole rest of the label, which rules out "CLASS_B#" and
    // "CLASS_B#1x". CLASS_S is not in the section.
    const std::vector<Case> cases = {
        {"CLASS_B#2", "car3", 2}, {"CLASS_B#0", "car1", 0}, {"CLASS_B#3", nullptr, -1}, {"CLASS_B#", nullptr, -1},
        {"CLASS_B#1x", nullptr, -1}, {"CLASS_S#0", nullptr, -1}, {"CLASS_B", nullptr, -1},
    };
    auto disc = kelv::test::third_career_disc(3);
    section(disc, 14).entries = {gcf_table_entry(
        "CLASS_B", {rec(0, 0, 1, 0, {{0, "car1"}}), rec(0, 0, 1, 0, {{0, "car2"}}), rec(0, 0, 1, 0, {{0, "car3"}})})};
    std::vector<GcfTableRecord> prizes;
    // One prize record for each case, in the same order, so cars[i] can be held against cases[i]
    // further down.
    for (const Case& c : cases) prizes.push_back(rec(1, 0, 5, 1, {{1, c.label}}));
    section(disc, 15).entries = {gcf_table_entry("set", prizes)};
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    const auto& cars = l->data.prize_set("set")->cars;
    ASSERT_EQ(cars.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cars[i].label, cases[i].resolved ? cases[i].resolved : cases[i].label) << cases[i].label;
        EXPECT_EQ(cars[i].arcade_class, cases[i].resolved ? "CLASS_B" : "") << cases[i].label;
        EXPECT_EQ(cars[i].arcade_index, cases[i].index) << cases[i].label;
        EXPECT_EQ(cars[i].color_id, 5);
    }
}

// An entry laid out by hand: count at 4, table at 8, then the words from 12 and the texts.
GcfEntrySpec prize_entry(const std::string& name, std::uint32_t count, std::uint32_t table,
                         const std::vector<std::uint32_t>& words) {
    // words holds the slots and then the records, so the texts follow right after it. A slot
    // counts from the entry's start, but a text offset counts from its own record: "car1" at 60 is
    // 60 - 28 = 32 for the record at 28.
    std::vector<std::uint32_t> all = {count, table};
    all.insert(all.end(), words.begin(), words.end());
    GcfEntrySpec e{name, gcf_words(all)};
    // text + 5 takes in the closing NUL, so a text here must have exactly four letters, and "car2"
    // starts 5 bytes after "car1".
    for (const char* text : {"car1", "car2"}) e.record.insert(e.record.end(), text, text + 5);
    return e;
}

TEST(VxData, PrizeSlotsOutsideTheirEntryAreSkipped) {
    auto disc = kelv::test::third_career_disc(2);
    // Slots at 12..27, records at 28 and 44, "car1" at 60, "car2" at 65; the name "skips" makes
    // the entry 76 bytes.
    const std::vector<std::uint32_t> records = {1, 60 - 28, 0, 0, 2, 65 - 44, 0, 0};
    // A record needs 16 bytes inside the entry. Slot 0 points far outside, and slot 2 points at 76
    // - 15 = 61, where a record would end at 77, one byte too far. Slots 1 and 3 lead to the
    // records at 28 and 44.
    std::vector<std::uint32_t> skips = {0x8000001Cu, 28, 76 - 15, 44};
    skips.insert(skips.end(), records.begin(), records.end());
    // With the table at 0xFFFFFFF8, slots 2 and 3 would wrap to bytes 0 and 4 in 32-bit arithmetic
    // and be read from the start of the entry.
    std::vector<std::uint32_t> wraps = {0, 0, 0, 0};
    wraps.insert(wraps.end(), records.begin(), records.end());
    // "short" claims 40 slots, 160 bytes from byte 12 on, in an entry of 76 bytes. "tiny" has an
    // empty record, without even a count.
    section(disc, 15).entries = {prize_entry("skips", 4, 12, skips), prize_entry("wraps", 4, 0xFFFFFFF8u, wraps),
                                 prize_entry("short", 40, 12, skips), {"tiny", {}}};
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    // Joins number and label, so the first record reads "1car1". Call it only for names that are
    // in the section, as the set pointer is dereferenced.
    const auto cars = [&](const char* name) {
        std::vector<std::string> out;
        for (const auto& c : l->data.prize_set(name)->cars) out.push_back(std::to_string(c.number) + c.label);
        return out;
    };
    EXPECT_EQ(cars("skips"), (std::vector<std::string>{"1car1", "2car2"}));
    // Slots past the 32-bit range are outside the entry, not at its start.
    EXPECT_EQ(cars("wraps"), (std::vector<std::string>{}));
    ASSERT_NE(l->data.prize_set("tiny"), nullptr);
    EXPECT_TRUE(l->data.prize_set("tiny")->cars.empty());
    // Slots read on into the records until the table passes the entry's end.
    EXPECT_GE(cars("short").size(), 2u);
}

TEST(VxData, TimeLimitsKeepOnlyTheirRanges) {
    struct Case {
        std::uint32_t w0, w1;
        std::int32_t limit, limit_2;
    };
    // A limit is kept from 1 to 3599; 3600 becomes 0, and so does 0xFFFFFFFF, which must not turn
    // into a negative number. The two words are judged separately: {1, 3600} keeps the first and
    // drops the second.
    const std::vector<Case> cases = {
        {3600, 0, 0, 0}, {3599, 3599, 3599, 3599}, {1, 3600, 1, 0}, {0, 0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        auto disc = kelv::test::third_career_disc(1);
        section(disc, 0).words = {c.w0, c.w1};
        const auto l = load(disc);
        ASSERT_TRUE(l->ok) << l->data.error;
        EXPECT_EQ(l->data.time_limit, c.limit) << c.w0;
        EXPECT_EQ(l->data.time_limit_2, c.limit_2) << c.w1;
    }
}

// Mod content arrives through the database's loaders, here filled in the test.
torv::data::ModLoaders mod_loaders(std::vector<torv::data::ModCar> cars, std::vector<torv::data::ModEvent> events) {
    // The maker loader is set but adds nothing. The other two capture their lists by value, so the
    // loaders stay usable after the arguments are gone, and they put the prepared objects straight
    // into the database without reading a mod file.
    torv::data::ModLoaders loaders;
    loaders.maker = [](auto&, auto&, auto&, auto) {};
    loaders.cars = [cars](torv::data::CarDatabase& db, auto&, auto&, auto) {
        for (const auto& c : cars) db.add_mod_car(c);
    };
    loaders.events = [events](torv::data::CarDatabase& db, auto&, auto&) {
        for (const auto& e : events) db.add_mod_event(e);
    };
    return loaders;
}

// Adds the list that names one car file and one event file of the mod m. The loaders above ignore
// those paths and bring their content from the test, so the files themselves are not put into the
// map.
ThirdFiles with_mods(ThirdFiles files) {
    const std::string list = "m\t/mods/m/cars/a.ini\nm\t/mods/m/events/e.ini\n";
    files["mods/.cars"] = std::vector<std::uint8_t>(list.begin(), list.end());
    return files;
}

// Prize colours count up from 4, so the second prize has 5. champ is the championship's own label
// and is empty for a series of plain races.
torv::data::ModEvent mod_event(const std::string& series, std::vector<std::string> races, const std::string& champ,
                               std::vector<std::string> prizes) {
    torv::data::ModEvent e;
    e.key = series;
    e.race_labels = std::move(races);
    e.label = champ;
    std::int32_t paint = 4;
    for (auto& p : prizes) e.def.prize_cars.push_back({p, paint++});
    return e;
}

TEST(VxData, ModEventsGiveEventCodesAndPrizeSets) {
    const std::vector<torv::data::ModEvent> events = {
        mod_event("Xm_one", {"Xm_one_0001"}, "", {"car1"}),
        mod_event("Xm_two", {"Xm_two_0001"}, "", {"car1", "car2"}),
        mod_event("Xm_three", {"Xm_three_0001", "Xm_three_0002"}, "", {"car1", "car2"}),
        mod_event("Xm_champ", {"Xm_champ_0501"}, "Xm_champ_0500", {"car2"}),
        mod_event("Xm_none", {"Xm_none_0001"}, "", {}),
    };
    const auto l = load(with_mods(kelv::test::third_career_disc(2).files()), mod_loaders({}, events));
    ASSERT_TRUE(l->ok) << l->data.error;
    const VxData& d = l->data;
    std::vector<std::string> names;
    for (const auto& s : d.prize_sets) names.push_back(s.name);
    // The disc's own set comes first, then one for each event with prizes, in event order. The
    // championship's set takes its label. The others are named after the series with _0000, except
    // that the single race with two prize cars uses the race's label. Xm_none has no prizes and
    // gets no set.
    EXPECT_EQ(names, (std::vector<std::string>{"prize_beginner", "Xm_one_0000", "Xm_two_0001", "Xm_three_0000", "Xm_champ_0500"}));
    const auto& two = d.prize_set("Xm_two_0001")->cars;
    ASSERT_EQ(two.size(), 2u);
    // A mod prize has no number and no arcade index, so both fields are -1; its label and colour
    // come from the event.
    EXPECT_EQ(two[1].number, -1);
    EXPECT_EQ(two[1].label, "car2");
    EXPECT_EQ(two[1].color_id, 5);
    EXPECT_EQ(two[1].param, 1);
    EXPECT_EQ(two[1].arcade_index, -1);
    for (const char* code : {"Xm_one_0001", "Xm_three_0002", "Xm_champ_0500", "Xm_none_0001"}) {
        EXPECT_TRUE(d.event_codes.count(code)) << code;
        // result_code accepts event codes too, beside the result codes listed in the
        // configuration.
        EXPECT_TRUE(d.result_code(code)) << code;
    }
    // The five events have six race labels between them, and the championship's own label makes
    // seven.
    EXPECT_EQ(d.event_codes.size(), 7u);
}

torv::data::ModCar mod_car(const std::string& label, std::vector<torv::data::ModCarDef::Paint> paints,
                           const std::string& arcade_class = "") {
    torv::data::ModCar car;
    car.label = label;
    car.paints = std::move(paints);
    car.arcade_class = arcade_class;
    car.arcade_level = 4;
    car.race_variant = 9;
    return car;
}

TEST(VxData, ModCarPaintsHaveIdsColoursAndNames) {
    // The order matters: a car's place in this list is part of its paint ids, so mod_b, at place
    // 1, gets ids from 0xF0001000 on.
    const std::vector<torv::data::ModCar> cars = {
        mod_car("mod_a", {{"White", 1, 1, 1}}, "CLASS_S"),
        mod_car("mod_b", {{"Red", 1, 0, 0}, {"Green", 0, 1, 0}, {"Odd", 1.2f, 0.5f, -0.1f}}),
        mod_car("mod_c", {}),
    };
    const auto l = load(with_mods(kelv::test::third_career_disc(2).files()), mod_loaders(cars, {}));
    ASSERT_TRUE(l->ok) << l->data.error;
    const VxData& d = l->data;
    // A mod paint id has 0xF in the top four bits, the car's place from bit 12 up and the paint's
    // place in the bits below: car 1, paint 2 is 0xF0001002.
    const std::uint32_t odd = 0xF0000000u | (1u << 12) | 2u;
    EXPECT_EQ(d.color_count("mod_b"), 3u);
    EXPECT_EQ(d.color_id("mod_b", 2), odd);
    EXPECT_EQ(d.color_id("mod_b", 0), 0xF0001000u);
    EXPECT_EQ(d.color_id("mod_b", 3), 0xFFFFFFFFu);
    EXPECT_EQ(d.color_id("mod_b", -1), 0xFFFFFFFFu);
    EXPECT_EQ(d.color_id("mod_a", 0), 0xF0000000u);
    EXPECT_EQ(d.color_count("mod_c"), 0u); // no paints: the colour table, which does not know it
    EXPECT_EQ(d.color_id("mod_c", 0), 0xFFFFFFFFu);
    EXPECT_EQ(d.color_index("mod_b", static_cast<std::int32_t>(odd)), 0u);
    EXPECT_EQ(d.color_index("mod_a", static_cast<std::int32_t>(0xF0000000u)), 0u);
    // Components are clamped to 0..1 and scaled to a byte, with red lowest: 1.2 becomes 0xFF, 0.5
    // becomes 127.5 and rounds to 0x80, and -0.1 becomes 0. Together that is 0x0080FF.
    EXPECT_EQ(d.color_rgb(odd), 0x0080FFu);
    EXPECT_EQ(d.color_rgb(0xF0001000u), 0x0000FFu);
    EXPECT_EQ(d.color_rgb(0xF0001001u), 0x00FF00u);
    EXPECT_EQ(d.color_rgb(0xF0000000u | (3u << 12)), 0u); // past the list: the table, which has no such id
    // mod_b has paints 0 to 2, so paint 3 has no colour here and no name below.
    EXPECT_EQ(d.color_rgb(0xF0001003u), 0u);
    EXPECT_EQ(d.color_name(odd), "Odd");
    EXPECT_EQ(d.color_name_latin(odd), "Odd");
    EXPECT_EQ(d.color_name(0xF0001003u), "");
    // Mod cars of an arcade class follow the configuration's cars of the class.
    ASSERT_EQ(d.arcade_cars.at("CLASS_S").size(), 1u);
    const auto& a = d.arcade_cars.at("CLASS_S")[0];
    EXPECT_EQ(a.label, "mod_a");
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(a.level, 4);
    EXPECT_EQ(a.race_variant, 9);
    EXPECT_TRUE(a.flag);
}

TEST(VxData, ArcadeCarPictureNames) {
    // At most one cut is made. A leading "arm_" or "omb_" is removed and the tail then stays, so
    // "omb_nsx_00" gives "nsx_00". Otherwise a last underscore followed by digits or by nothing is
    // cut off: "a_b_12" gives "a_b", while "nsx_a1" is kept. A label without an underscore is left
    // as it is.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"arm_skyline", "skyline"}, {"nsx_00", "nsx"}, {"nsx_", "nsx"}, {"nsx_a1", "nsx_a1"},
        {"celica", "celica"}, {"a_b_12", "a_b"}, {"omb_nsx_00", "nsx_00"}, {"omb", "omb"},
    };
    for (const auto& [label, image] : cases) {
        VxData::ArcadeCar car;
        car.label = label;
        EXPECT_EQ(car.image(), image) << label;
    }
}

TEST(VxData, PrizeCandidatesTakeTheMarketsLabel) {
    const auto l = load(kelv::test::third_career_disc(1));
    ASSERT_TRUE(l->ok) << l->data.error;
    // The fields are number, label, colour, param, arcade class and arcade index. On this disc
    // s2000_99 is exchanged for s2000_a_99, which also resets the colour to -1; the other fields
    // are carried over. A label that is not exchanged keeps its colour.
    const PrizeCar renamed = l->data.prize_candidate({7, "s2000_99", 12, 3, "CLASS_B", 1});
    EXPECT_EQ(renamed.label, "s2000_a_99");
    EXPECT_EQ(renamed.color_id, -1);
    EXPECT_EQ(renamed.number, 7);
    EXPECT_EQ(renamed.param, 3);
    EXPECT_EQ(renamed.arcade_class, "CLASS_B");
    EXPECT_EQ(renamed.arcade_index, 1);
    const PrizeCar kept = l->data.prize_candidate({7, "car1", 12, 3, "", -1});
    EXPECT_EQ(kept.label, "car1");
    EXPECT_EQ(kept.color_id, 12);
}

TEST(VxData, NameEntryFallsBackToTheDefaultLanguageThenUs) {
    auto disc = kelv::test::third_career_disc(1);
    // Makes JP the default language code, which is where a lookup goes first when the language
    // asked for has no page.
    disc.region.region = torv::Region::Japan;
    disc.name_entry["FR"] = kelv::test::pmb_text_page("name_entry", {{"key_a", "Fr"}});
    disc.name_entry["GR"] = kelv::test::pmb_text_page("name_entry", {});
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    const VxData& d = l->data;
    EXPECT_EQ(d.default_language_code, "JP");
    EXPECT_EQ(d.name_entry_chars("FR").at("key_a"), "Fr");
    EXPECT_EQ(d.name_entry_chars("KR").at("key_a"), "A");
    EXPECT_EQ(d.name_entry_chars("GR").at("key_a"), "A"); // an empty page counts as none
    // The empty page is still stored; only the lookup passes over it.
    EXPECT_EQ(d.name_entry.count("GR"), 1u);

    disc.name_entry.clear();
    const auto none = load(disc);
    ASSERT_TRUE(none->ok);
    EXPECT_TRUE(none->data.name_entry_chars("US").empty());
    // With no page to fall back on, both lookups return a reference to the same empty map,
    // whichever code is asked for.
    EXPECT_EQ(&none->data.name_entry_chars("US"), &none->data.name_entry_chars("JP"));
}

TEST(VxData, DamagedOptionalFilesAreLoggedAndPassedOver) {
    auto disc = kelv::test::third_career_disc(2);
    disc.realtime = {'M', 'L', 'T', 'X', 9, 0, 0, 0};
    disc.name_entry["JP"] = std::vector<std::uint8_t>(8, 0xEE);
    kelv::test::LogCapture log;
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    EXPECT_EQ(l->data.bonus_prefix, "Bonus: "); // the program image's
    EXPECT_EQ(l->data.parts_texts.at("MUFFLER"), "Muffler");
    EXPECT_TRUE(log.contains("vx mode: text/realtime.dat: "));
    EXPECT_TRUE(log.contains("vx mode: menu/JP/name_entry1.pmb: not a pmb menu layout"));
    // A damaged page is not stored at all, unlike the empty one in the test above.
    EXPECT_EQ(l->data.name_entry.count("JP"), 0u);

    // text/realtime.dat is still damaged, so with the program image unreadable too, no source is
    // left for the bonus prefix. The load succeeds all the same.
    disc.core = {1, 1, 0, 0};
    log.clear();
    const auto broken = load(disc);
    ASSERT_TRUE(broken->ok) << broken->data.error;
    EXPECT_TRUE(log.contains("vx mode: disc/.core.vx3: "));
    EXPECT_TRUE(broken->data.record_names.empty());
    EXPECT_EQ(broken->data.bonus_prefix, "");
}

TEST(VxData, AnEmptyRealtimePrefixKeepsTheProgramsAndTheTableFillsMissingPartTexts) {
    auto disc = kelv::test::third_career_disc(2);
    // A table key is the group and the key joined by an underscore, so DATABASEPARTS_BRAKE becomes
    // the part BRAKE. The texts stand in one row for each language; the row read here gives an
    // empty prefix, which leaves the program's in place, and "Brakes".
    disc.realtime = kelv::test::mltx_file({"PRIZE_RT_MSG_BONUS_PREFIX", "DATABASEPARTS_BRAKE"}, {{"", ""}, {"", "Brakes"}}).bytes;
    kelv::test::ProgramTextImage image(0x00200000);
    image.record_names(kelv::test::third_record_names());
    // The image has the record names and the prefix but no DATABASEPARTS group, so of these three
    // only that group may be reported missing.
    image.group("PRIZE_RT_MSG", {{"BONUS_PREFIX", "Bonus: "}});
    disc.core = image.file(0x00200000);
    kelv::test::LogCapture log;
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    EXPECT_EQ(l->data.bonus_prefix, "Bonus: ");
    EXPECT_EQ(l->data.parts_texts, (std::map<std::string, std::string>{{"BRAKE", "Brakes"}}));
    EXPECT_TRUE(log.has("vx mode: the program's DATABASEPARTS texts were not found"));
    EXPECT_FALSE(log.contains("record names were not found"));
    EXPECT_FALSE(log.contains("BONUS_PREFIX was not found"));

    disc.core = kelv::test::ProgramTextImage(0x00200000).file(0x00200000);
    log.clear();
    ASSERT_TRUE(load(disc)->ok);
    EXPECT_TRUE(log.has("vx mode: the program's built-in record names were not found"));
    EXPECT_TRUE(log.has("vx mode: the program's PRIZE_RT_MSG_BONUS_PREFIX was not found"));
}

TEST(VxData, TheFlowPatchHookSeesTheCareerFlow) {
    auto disc = kelv::test::third_career_disc(2);
    // The hook is shared state outside this test, and the lambda below refers to local variables,
    // so it must be cleared before the test returns.
    auto& hook = torv::menu::flow::menu_patches().mbl_patch;
    std::string seen;
    hook = [&](const std::string& flow, const torv::VfsReadFn& read, torv::menu::MblFile& file) {
        seen = flow;
        EXPECT_TRUE(read("menu/vx_mode.mbl").has_value());
        // The page goes in before the catalogue is built from the flow, which is why the licence
        // "a" can be found after the load.
        file.pages.push_back({"lc/lc_a", 0, 0, "", "", "", {{"la01", "", "", "go_license", "", 0, 0, {}}}});
    };
    const auto l = load(disc);
    // Cleared before the assertion, since a failing ASSERT_TRUE returns from the test at once.
    hook = nullptr;
    ASSERT_TRUE(l->ok) << l->data.error;
    EXPECT_EQ(seen, "vx_mode");
    EXPECT_NE(l->data.catalog.license("a"), nullptr);
}

// The disc's four cars are made by makers 1 (car1, car3) and 2 (car2, car4). A dealer page
// takes the country of the cd/cd item that leads to it; a maker takes the country of its first
// dealer car with one, and the side a disc car is driven from follows that country.
TEST(VxData, EachDealerCarsMakerTakesItsCountryAndTheDriversSideFollows) {
    using torv::data::DriverSide;
    using Pages = std::vector<kelv::test::MblPageSpec>;
    const auto country = [](const std::string& name, const std::string& dealer) {
        return Pages{{"cd/" + name, {{name + " dealer", "", dealer}}}};
    };
    struct Case {
        const char* what;
        Pages flow;
        std::map<std::uint16_t, std::string> countries;
        std::vector<DriverSide> sides; // car1 .. car4 without a preferred side
    };
    // uk, jp and aus give the right side, de the left. In the second case no country leads to
    // cd/loose, so maker 2 stays without one, and the unknown car "ghost" changes nothing. In the
    // third, maker 1 is met first under de through car3, so car1 gets the left side too, although
    // it is listed under aus.
    const Case cases[] = {
        {"two countries",
         Pages{{"cd/cd", {{"uk", "", "cd/uk"}, {"de", "", "cd/de"}}},
               {"cd/d_uk", {{"car1", "set_car_code", ""}}},
               {"cd/d_de", {{"car2", "set_car_code", ""}, {"car4", "set_car_code", ""}}}},
         {{1, "uk"}, {2, "de"}},
         {DriverSide::right, DriverSide::left, DriverSide::right, DriverSide::left}},
        {"a dealer page no country leads to",
         Pages{{"cd/cd", {{"jp", "", "cd/jp"}}},
               {"cd/d_jp", {{"car3", "set_car_code", ""}}},
               {"cd/loose", {{"car2", "set_car_code", ""}, {"ghost", "set_car_code", ""}}}},
         {{1, "jp"}},
         {DriverSide::right, DriverSide::unset, DriverSide::right, DriverSide::unset}},
        {"a maker listed under two countries",
         Pages{{"cd/cd", {{"de", "", "cd/de"}, {"aus", "", "cd/aus"}}},
               {"cd/d_de", {{"car3", "set_car_code", ""}}},
               {"cd/d_aus", {{"car1", "set_car_code", ""}, {"car2", "set_car_code", ""}}}},
         {{1, "de"}, {2, "aus"}},
         {DriverSide::left, DriverSide::right, DriverSide::left, DriverSide::right}},
        {"no cd/cd page", Pages{{"cd/d_uk", {{"car1", "set_car_code", ""}}}}, {},
         std::vector<DriverSide>(4, DriverSide::unset)},
    };
    for (const Case& c : cases) {
        auto disc = kelv::test::third_career_disc();
        disc.flow = c.flow;
        // The country pages lead to the dealer pages named after them.
        const std::pair<std::string, std::string> dealers[] = {
            {"uk", "cd/d_uk"}, {"de", "cd/d_de"}, {"jp", "cd/d_jp"}, {"aus", "cd/d_aus"}};
        // The four country pages are added in every case, also where cd/cd has no item for them.
        // In the last case they show that a country counts only when cd/cd leads to it.
        for (const auto& [code, dealer] : dealers)
            for (const auto& page : country(code, dealer)) disc.flow.push_back(page);
        const auto l = load(disc);
        ASSERT_TRUE(l->ok) << c.what << ": " << l->data.error;
        const torv::data::CarDatabase& db = l->data.db;
        EXPECT_EQ(db.maker_countries(), c.countries) << c.what;
        for (std::size_t i = 0; i < 4; ++i) {
            const torv::data::Car* car = db.car("car" + std::to_string(i + 1));
            ASSERT_NE(car, nullptr) << c.what;
            const auto found = c.countries.find(car->maker);
            EXPECT_EQ(db.maker_country(*car), found == c.countries.end() ? "" : found->second)
                << c.what << " " << car->label;
            EXPECT_EQ(db.driver_side(*car, DriverSide::unset), c.sides[i]) << c.what << " " << car->label;
            // A side the car's record asks for wins over the country's.
            EXPECT_EQ(db.driver_side(*car, DriverSide::left), DriverSide::left) << c.what << " " << car->label;
        }
    }
}

TEST(VxData, TheShortEditionTakesItsGameDataTitle) {
    auto disc = kelv::test::third_career_disc(1);
    disc.region.game = torv::GameKind::Ombrel;
    disc.language = "US";
    kelv::test::ProgramTextImage image(0x00200000);
    image.group("MEMORYCARDTEXT", {{"OTHER", "x"}, {std::string(torv::game::kOmbrelGameDataKey), "Short data"}});
    disc.core = image.file(0x00200000);
    disc.realtime.clear();
    const auto program = load(disc);
    ASSERT_TRUE(program->ok) << program->data.error;
    EXPECT_EQ(program->data.edition, 1u);
    EXPECT_EQ(program->data.game_data_text, "Short data");

    // The table's text wins over the program's. The second row is the one read for US, so "Card
    // title" is taken and not "JP title".
    disc.realtime = kelv::test::mltx_file({"MEMORYCARDTEXT_" + std::string(torv::game::kOmbrelGameDataKey)},
                                          {{"JP title"}, {"Card title"}})
                        .bytes;
    const auto table = load(disc);
    ASSERT_TRUE(table->ok) << table->data.error;
    EXPECT_EQ(table->data.game_data_text, "Card title");

    // Both sources still hold the title, but the full edition leaves the field empty.
    disc.region.game = torv::GameKind::Full;
    const auto full = load(disc);
    ASSERT_TRUE(full->ok);
    EXPECT_EQ(full->data.game_data_text, "");
}

TEST(VxData, TheShortEditionBuildsItsRulesWhileLoading) {
    auto disc = kelv::test::third_career_disc(1);
    disc.region.game = torv::GameKind::Ombrel;
    disc.language = "US";
    // The loop variable hides the helper function section() inside the loop. The new entry is
    // appended, so the disc's own prize_beginner set stays beside it.
    for (kelv::test::GcfSectionSpec& section : disc.gcf)
        if (section.id == 15) {
            kelv::test::GcfTableRecord prize;
            prize.words = {12, 0, 0xFFFFFFFFu, 0};
            prize.texts = {{1, "CLASS_B#1"}};
            section.entries.push_back(kelv::test::gcf_table_entry("C01N0", {prize}));
        }
    const auto l = load(disc);
    ASSERT_TRUE(l->ok) << l->data.error;
    const torv::game::OmbrelRules& rules = l->data.ombrel_rules;
    EXPECT_EQ(rules.courses, (std::vector<std::string>{"course_a", "course_b"}));
    ASSERT_EQ(rules.keys.size(), 1u); // "prize_beginner" is not a key
    EXPECT_EQ(rules.keys[0].name, "C01N0");
    EXPECT_EQ(rules.keys[0].course, 1);
    // The class and the slot are the two parts of the prize's reference, CLASS_B#1.
    EXPECT_EQ(rules.keys[0].car_class, "CLASS_B");
    EXPECT_EQ(rules.keys[0].car_slot, 1);

    disc.region.game = torv::GameKind::Full;
    const auto full = load(disc);
    ASSERT_TRUE(full->ok);
    // The disc still has the C01N0 entry, but for the full edition the rules stay as constructed.
    EXPECT_EQ(full->data.ombrel_rules, torv::game::OmbrelRules());
}

// An outside script writes the configuration file from its layout: named entries (each its
// name-offset word first), record tables of 16-byte records with texts relative to the record,
// and raw words; it prints what the career data must read from it.
TEST(VxData, ReadsAConfigurationWrittenByAnOutsideScript) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The file starts with the section count and the offset of the section table, both filled in
    // at the end. Prize words are number, label, colour and param. Arcade word 2 holds the flag in
    // its low half and the level in its high half, so 1 | (6 << 16) is flag 1, level 6. In "solo"
    // the word for the demo's second text falls on byte 8, the letters "D000", which as an offset
    // lies far outside the entry, so text_b comes out empty.
    kelv::test::write_file(dir / "gcf.py", R"PY(
import struct, sys
out = bytearray(8)
table = []
def section(number, data):
    table.append((number, len(out)))
    out.extend(data)
def named(entries):
    head = struct.pack("<II", len(entries), 8)
    body = bytearray()
    starts = []
    for e in entries:
        starts.append(8 + 4 * len(entries) + len(body))
        body.extend(e)
        while len(body) % 4: body.append(0)
    return head + b"".join(struct.pack("<I", s) for s in starts) + body
def entry(name, words, texts=()):
    # words after the name-offset word; texts: (word index, text) at offsets from the entry start
    w = list(words)
    tail = bytearray()
    size = 4 + 4 * len(w)
    for i, t in texts:
        w[i - 1] = size + len(tail)
        tail.extend(t.encode() + b"\0")
    n = size + len(tail)
    return struct.pack("<I", n) + b"".join(struct.pack("<I", x) for x in w) + tail + name.encode() + b"\0"
def records(name, recs):
    # recs: (four words, {word: text}) with text offsets from the record's start
    count = len(recs)
    first = 12 + 4 * count
    body = bytearray(first + 16 * count)
    texts = bytearray()
    struct.pack_into("<II", body, 4, count, 12)
    for j, (words, strs) in enumerate(recs):
        r = first + 16 * j
        struct.pack_into("<I", body, 12 + 4 * j, r)
        ws = list(words)
        for i, t in strs.items():
            ws[i] = len(body) + len(texts) - r
            texts.extend(t.encode() + b"\0")
        struct.pack_into("<IIII", body, r, *ws)
    whole = body + texts
    struct.pack_into("<I", whole, 0, len(whole))
    return bytes(whole) + name.encode() + b"\0"
section(0, struct.pack("<II", 120, 3599))
section(4, named([entry("win", [7]), entry("lose", [2]), entry("short", [])]))
section(8, named([records("TIME_TRIAL", [((0, 3 << 16, struct.unpack("<I", struct.pack("<f", 0.25))[0], 0), {0: "tt_course"})])]))
section(10, named([entry("initial", [15000]), entry("car_wash", [40]), entry("oil_change", [300]), entry("wheel", [900])]))
section(12, named([entry("intro", [0, 0, 0, 42], [(1, "D0001"), (2, "dm_course")]), entry("solo", [0], [(1, "D0002")])]))
section(14, named([records("CLASS_A", [((0, 0, 1 | (6 << 16), 3), {0: "car1", 1: "Car One"}), ((0, 0, 0, 1), {0: "car2", 1: "Car Two"})])]))
section(15, named([records("gift", [((5, 0, 9, 1), {1: "CLASS_A#1"}), ((6, 0, 2, 0), {1: "car1"})])]))
t = len(out)
for number, offset in table: out.extend(struct.pack("<II", number, offset))
struct.pack_into("<II", out, 0, len(table), t)
open(sys.argv[1], "wb").write(out)
print("limits 120 3599")
# an entry of no words holds its name where word 1 would be
print("result win=7"); print("result lose=2"); print("result short=%d" % struct.unpack("<I", b"shor")[0])
print("course TIME_TRIAL|tt_course|3|0.25")
print("prices 15000 40 300 900")
# "solo" ends in padding at byte 20: its word 4 is the end of its name
print("demo intro|D0001|dm_course|42"); print("demo solo|D0002||%d" % struct.unpack("<I", b"lo\0\0")[0])
print("arcade CLASS_A|car1|Car One|6|3|1"); print("arcade CLASS_A|car2|Car Two|0|1|0")
print("prizes gift|5,car2,9,1,CLASS_A,1|6,car1,2,0,,-1")
)PY");
    const auto out =
        kelv::test::command_output("python3 '" + (dir / "gcf.py").string() + "' '" + (dir / "conf.gcf").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    // Only the configuration is exchanged; the other files stay those of the synthetic disc.
    ThirdFiles files = kelv::test::third_career_disc(2).files();
    files["gameconf/product.gcf"] = kelv::test::read_bytes(dir / "conf.gcf");
    const auto l = load(files);
    ASSERT_TRUE(l->ok) << l->data.error;
    const VxData& d = l->data;
    ASSERT_EQ(d.prize_sets.size(), 1u);
    // The lines have to come in the order the script prints them and in the same form: a bool
    // prints as 0 or 1, and 0.25 is exact as a float. The whole output is compared, so an extra
    // record fails as well as a missing one.
    std::ostringstream ours;
    ours << "limits " << d.time_limit << " " << d.time_limit_2 << "\n";
    for (const auto& c : d.result_codes) ours << "result " << c << "=" << d.result_values.at(c) << "\n";
    for (const auto& [k, list] : d.arcade_courses)
        for (const auto& c : list) ours << "course " << k << "|" << c.name << "|" << c.level << "|" << c.value << "\n";
    ours << "prices " << d.initial_credits << " " << d.car_wash_price << " " << d.oil_change_price << " " << d.wheel_price << "\n";
    for (const auto& m : d.demos) ours << "demo " << m.name << "|" << m.text_a << "|" << m.text_b << "|" << m.number << "\n";
    for (const auto& [k, list] : d.arcade_cars)
        for (const auto& c : list)
            ours << "arcade " << k << "|" << c.label << "|" << c.text << "|" << c.level << "|" << c.race_variant << "|" << c.flag << "\n";
    for (const auto& s : d.prize_sets) {
        ours << "prizes " << s.name;
        for (const auto& c : s.cars)
            ours << "|" << c.number << "," << c.label << "," << c.color_id << "," << c.param << "," << c.arcade_class << "," << c.arcade_index;
        ours << "\n";
    }
    EXPECT_EQ(ours.str(), out.out);
}

} // namespace
