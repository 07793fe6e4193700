/*
 * Drives the licence object through script calls, as the menus' scripts would, and checks the
 * answers against the raw bytes of its record. A small made-up program supplies the category
 * names, medal names, blank pass code and keys; installing the licence on a game object reads them
 * into the record. Scripts then book runs, which raise a unit's detail and best points and enter a
 * ranking of ten, and the unit objects read those same bytes back. The key place is process-wide
 * state, so it has to be set before an installation that should get a pass-code coder. Further
 * tests cover the medal point rules, dates, and saving and loading the 48 units as one block.
 */
#include "game/menu_race/forelap_license.h"

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_race/pass_code.h"
#include "game/menu_race/records.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// One millisecond short of 100 hours. Empty ranking entries hold it, and a run booked at this
// value gets no rank.
constexpr std::uint32_t kNoTime = 359'999'999;
// The 13 category texts lie 0x20 apart from here and end by 0x1A0, clear of the detail texts that
// start at + 0x400.
constexpr std::uint32_t kNames = 0x560000;
constexpr std::uint32_t kKeys = 0x573300;
// With 36 characters this is longer than the 32-byte code field of an entry, so the tests can see
// where it is cut.
const std::string kBlank = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const std::vector<std::string> kDetails = {"none", "bronze", "silver", "gold"};
// The shape of a time such as 0'00.500, with byte 0x7F in each digit's place.
const std::string kEmptyTime = std::string("\x7F'\x7F\x7F.\x7F\x7F\x7F");
const std::string kNoDate = "--/--/-- --:--'--\"";

Value S(const std::string& s) { return Value::string(s); }
Value I(std::int32_t v) { return Value::of_int(v); }
Value F(float v) { return menu::args::of_float(v); }

std::string category_name(std::uint32_t i) { return "cat" + std::to_string(i); }

// The shorter edition's program as far as the licences read it: the names, the blank pass
// code and the pass keys.
ForelapProgramSpan make_license_program() {
    ForelapProgramSpan p = forelap_program_span(kForelapBase, 0x574000);
    for (std::uint32_t i = 0; i < 13; ++i) {
        // Both name tables hold 4-byte pointers to texts elsewhere in the image, so a test can
        // break one pointer and leave the rest intact.
        p.put32(menu::kForelapCategoryNames + 4 * i, kNames + 0x20 * i);
        p.put_text(kNames + 0x20 * i, category_name(i));
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        p.put32(menu::kForelapDetailNames + 4 * i, kNames + 0x400 + 0x20 * i);
        p.put_text(kNames + 0x400 + 0x20 * i, kDetails[i]);
    }
    p.put_text(menu::kForelapBlankPassCode, kBlank);
    // Sixteen key bytes that all differ (1, 4, 7 up to 46), so a coder reading them from a wrong
    // offset would not get the same key.
    for (std::uint32_t i = 0; i < 16; ++i) p.put(kKeys + i, std::vector<std::uint8_t>{static_cast<std::uint8_t>(3 * i + 1)});
    return p;
}

const ForelapProgramSpan& license_program() {
    // Built once and shared. A test that wants a damaged program changes a copy.
    static const ForelapProgramSpan p = make_license_program();
    return p;
}

menu::RuntimeConfig config_of(std::shared_ptr<const torv::CoreImage> image) {
    menu::RuntimeConfig config;
    // The lambda holds its own share of the image, so the config may outlive the caller's pointer.
    config.program_image = [image] { return image; };
    return config;
}

// Puts the Forelap key place for the scope.
struct KeyPlace {
    // The previous places are saved before the constructor body changes the Forelap one, and the
    // destructor puts them back, so one test's keys do not leak into the next.
    menu::PassKeyPlaces old = menu::pass_key_places();
    explicit KeyPlace(std::optional<std::uint32_t> place) {
        menu::PassKeyPlaces p = old;
        p.forelap = place;
        menu::set_pass_key_places(p);
    }
    ~KeyPlace() { menu::set_pass_key_places(old); }
};

// A game object with the licence object of a program, and a script machine to call it.
struct Kit {
    script::Vm vm;
    std::shared_ptr<menu::Object> game = std::make_shared<menu::Object>("MGame");
    Value license;

    Kit(const menu::RuntimeConfig& config, std::span<const sim::ForelapProgram::Routine> routines) {
        menu::install_forelap_license(*game, config, routines);
        license = game->get("license");
    }
    // Over the licence program, its keys placed while installing.
    Kit() {
        // The guard ends with this constructor. A test that installs again or wants the place set
        // for longer declares a KeyPlace of its own.
        const KeyPlace keys(kKeys);
        menu::install_forelap_license(*game, program_config(), license_program().routines);
        license = game->get("license");
    }
    static menu::RuntimeConfig program_config() { return config_of(license_program().image()); }

    // A reference to the live record: bytes that a test writes through it are what the next script
    // call reads.
    menu::LicenseRecord& record() { return *menu::license_record_of(*game); }
    Value call(const Value& object, const std::string& name, std::vector<Value> args = {}) {
        return vm.call(vm.attribute(object, name), args);
    }
    Value call(const std::string& name, std::vector<Value> args = {}) { return call(license, name, std::move(args)); }
    Value unit(std::int32_t i) { return call("getUnit", {I(i)}); }
    Value get(const Value& object, const std::string& name) { return vm.attribute(object, name); }
    void set(const Value& object, const std::string& name, const Value& value) {
        // Assigning through the member runs the property's own handling, which turns a name into
        // its index in the unit's bytes.
        object.heap->member(vm, object, name)->set(vm, value);
    }
    // A unit starts with a 16-byte head: category at 0, detail at 4 and best points at 8. The
    // bytes are copied out because the unit is a plain byte array.
    std::uint32_t word(std::size_t unit, std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, record().units[unit].data() + at, 4);
        return v;
    }
    // Ten ranking entries of 72 bytes follow the head, each with its time at + 16. Rank 1's time
    // is thus at 16 + 72 + 16 = 104, and a whole unit takes 16 + 720 = 736 bytes.
    std::uint32_t time(std::size_t unit, std::size_t k) { return word(unit, 16 + 72 * k + 16); }
    // Books a run of the unit at that time with points and a name.
    Value book(std::int32_t unit, std::int32_t time, std::int32_t points = 5, const std::string& name = "ann") {
        // Five arguments are too few for a real pass code, so runs booked this way carry the blank
        // text. The medal is "silver", which also raises the unit's detail to at least 2.
        return call("recordResult", {I(unit), S("silver"), I(time), I(points), S(name)});
    }
};

// Anything that is not a text comes back in angle brackets, so nil cannot pass for an empty string
// and a failure shows what arrived.
std::string text(const Value& v) { return v.kind == Kind::text ? v.as_string() : "<" + v.to_string() + ">"; }

TEST(ForelapLicense, AFreshRecordFromTheProgram) {
    const KeyPlace keys(kKeys);
    Kit k;
    const menu::Object* object = menu::object_of(k.license);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->class_name, "MForelapLicense");
    EXPECT_EQ(k.record().details, kDetails);
    ASSERT_EQ(k.record().categories.size(), 13u);
    EXPECT_EQ(k.record().categories[12], "cat12");
    EXPECT_EQ(k.record().blank_pass_code, kBlank);
    EXPECT_TRUE(k.record().coder.has_value());
    // The first unit, one in the middle and the last of the 48.
    for (std::int32_t i : {0, 17, 47}) {
        SCOPED_TRACE(i);
        const Value u = k.unit(i);
        ASSERT_EQ(menu::object_of(u)->class_name, "MLicenseUnit");
        EXPECT_EQ(k.call(u, "isPassed").integer, 0);
        EXPECT_EQ(k.call(u, "isCompletePassed").integer, 0);
        EXPECT_EQ(k.call(u, "getRankNum").integer, 0);
        EXPECT_EQ(text(k.call(u, "getBestTime")), kEmptyTime);
        EXPECT_EQ(text(k.call(u, "getDate")), kNoDate);
        // A unit without runs shows the first eight characters of the blank code, and a later part
        // at an empty rank is empty.
        EXPECT_EQ(text(k.call(u, "getPassCode")), kBlank.substr(0, 8));
        EXPECT_EQ(text(k.call(u, "getPassCode", {I(9), I(1)})), "");
        EXPECT_EQ(k.call(u, "getRankTime", {I(9)}).integer, static_cast<std::int32_t>(kNoTime));
        EXPECT_EQ(text(k.get(u, "category")), "cat0");
        EXPECT_EQ(text(k.get(u, "detail")), "none");
    }
    EXPECT_EQ(k.call("getTotalPoint").integer, 0);
    EXPECT_EQ(k.call("getUnit", {I(48)}).kind, Kind::nil);
    EXPECT_EQ(k.call("getUnit", {I(-1)}).kind, Kind::nil);
    // A float is refused even when it is a whole number; unit arguments must be integers or texts.
    EXPECT_EQ(k.call("getUnit", {F(3.0f)}).kind, Kind::nil);
    EXPECT_EQ(k.call("getUnit").kind, Kind::nil);
    // Asking twice gives the same object, so a script may keep a unit and compare it.
    EXPECT_EQ(k.unit(5).heap, k.unit(5).heap);
    // The call answers nil and passes nothing: the category check after it still gives 0.
    EXPECT_EQ(k.call("forcePassedAll", {I(1)}).kind, Kind::nil);
    EXPECT_EQ(k.call("isPassedCategory", {S("cat0")}).integer, 0);
}

TEST(ForelapLicense, ASecondInstallationKeepsTheFirstRecord) {
    Kit k;
    k.record().default_name = "kept";
    // Installing again must not replace the member, or the results booked so far would be lost.
    menu::install_forelap_license(*k.game, Kit::program_config(), license_program().routines);
    EXPECT_EQ(k.game->get("license").heap, k.license.heap);
    EXPECT_EQ(k.record().default_name, "kept");
    // Any member of that name stands, a nil one too.
    auto other = std::make_shared<menu::Object>("MGame");
    other->set("license", Value());
    menu::install_forelap_license(*other, Kit::program_config(), license_program().routines);
    EXPECT_EQ(other->get("license").kind, Kind::nil);
}

// Programs that are not accepted, or cannot be read: no names, no coder, nothing blank.
TEST(ForelapLicense, AnotherProgramLeavesNoNamesAndNoCoder) {
    const KeyPlace keys(kKeys);
    const auto image = license_program().image();
    // Entry 0 stays an empty config, and entry 3 has a program source that returns a null image.
    // Each of the four must still give a working record, just without names.
    std::vector<menu::RuntimeConfig> configs(4);
    configs[1] = config_of(image); // the shipped routine records do not know the fixture
    configs[2].read_program = [] { return std::vector<std::uint8_t>{1, 2, 3}; };
    configs[3].program_image = [] { return std::shared_ptr<const torv::CoreImage>(); };
    for (std::size_t c = 0; c < configs.size(); ++c) {
        SCOPED_TRACE(c);
        auto game = std::make_shared<menu::Object>("MGame");
        // This case leaves the routine list to its default, while the others pass the fixture's
        // list, so that only their program can be the reason for the refusal.
        if (c == 1) menu::install_forelap_license(*game, configs[c]);
        else menu::install_forelap_license(*game, configs[c], license_program().routines);
        menu::LicenseRecord* r = menu::license_record_of(*game);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->categories.empty());
        EXPECT_TRUE(r->details.empty());
        EXPECT_EQ(r->blank_pass_code, "");
        EXPECT_FALSE(r->coder.has_value());
        script::Vm vm;
        const Value license = game->get("license");
        const Value u = vm.call(vm.attribute(license, "getUnit"), std::vector<Value>{I(3)});
        EXPECT_EQ(text(vm.attribute(u, "category")), "");
        EXPECT_EQ(text(vm.attribute(u, "detail")), "");
        // Nonzero bytes are put in first, so the zeros expected below prove that the assignment
        // wrote. With no names loaded every text is unknown, and an unknown text sets index 0.
        r->units[3][0] = 9;
        r->units[3][4] = 2;
        u.heap->member(vm, u, "category")->set(vm, S("cat9"));
        u.heap->member(vm, u, "detail")->set(vm, S("gold"));
        EXPECT_EQ(r->units[3][0], 0);
        EXPECT_EQ(r->units[3][4], 0);
        EXPECT_EQ(text(vm.call(vm.attribute(u, "getPassCode"))), "");
    }
}

TEST(ForelapLicense, UnitPropertiesTakeNamesAndKeepOtherKinds) {
    Kit k;
    const Value u = k.unit(4);
    k.set(u, "category", S("cat7"));
    EXPECT_EQ(k.word(4, 0), 7u);
    EXPECT_EQ(text(k.get(u, "category")), "cat7");
    // A value that is not a text leaves the index alone, while an unknown text resets it to 0.
    k.set(u, "category", I(3));
    EXPECT_EQ(k.word(4, 0), 7u);
    k.set(u, "category", S("nope"));
    EXPECT_EQ(k.word(4, 0), 0u);
    k.set(u, "detail", S("gold"));
    EXPECT_EQ(k.word(4, 4), 3u);
    EXPECT_EQ(k.call(u, "isCompletePassed").integer, 1);
    // 13 is the first index past cat12 and 4 the first past gold. The names then read as empty.
    k.record().units[4][0] = 13; // past the names
    k.record().units[4][4] = 4;
    EXPECT_EQ(text(k.get(u, "category")), "");
    EXPECT_EQ(text(k.get(u, "detail")), "");
    // Any nonzero detail counts as passed, but a complete pass needs exactly 3, so 4 gives 1 here
    // and 0 for the next check.
    EXPECT_EQ(k.call(u, "isPassed").integer, 1);
    EXPECT_EQ(k.call(u, "isCompletePassed").integer, 0);
}

// A program's pointer tables: whole or nothing; names outside the image empty; a text
// without its zero ends with the image.
TEST(ProgramNames, ReadEveryPointerInsideTheImageOrNone) {
    const std::uint32_t base = 0x1000;
    // The image covers 0x1000 to 0x10FF. Its four pointers aim at a proper text, below the base,
    // at the first address past the end, and at a text cut off by the end.
    std::vector<std::uint8_t> image(0x100, 0);
    const auto word = [&](std::uint32_t address, std::uint32_t w) { std::memcpy(image.data() + (address - base), &w, 4); };
    word(0x1000, 0x1080);
    word(0x1004, 0x0FFF);   // below the base
    word(0x1008, 0x1100);   // just past the end
    word(0x100C, 0x10FE);   // "yz" without a zero
    std::memcpy(image.data() + 0x80, "abc\0", 4);
    image[0xFE] = 'y';
    image[0xFF] = 'z';
    // A bad pointer gives an empty name but keeps its slot, so the names after it hold their
    // indices.
    EXPECT_EQ(menu::program_names(image, base, 0x1000, 4), (std::vector<std::string>{"abc", "", "", "yz"}));
    EXPECT_EQ(menu::program_names(image, base, 0x1000, 0), std::vector<std::string>{});
    EXPECT_EQ(menu::program_names(image, base, 0x0FFC, 2), std::vector<std::string>{}); // the table below the base
    // Two pointers from 0x10F8 end exactly at 0x1100, the image's end, and still fit.
    EXPECT_EQ(menu::program_names(image, base, 0x10F8, 2).size(), 2u);
    EXPECT_EQ(menu::program_names(image, base, 0x10F8, 3), std::vector<std::string>{}); // the third reaches past
    EXPECT_EQ(menu::program_names(image, base, 0x10FE, 1), std::vector<std::string>{}); // half a pointer
    // Adding the pointer's four bytes to this address passes 2^32, so a check in 32 bits would
    // wrap to 2.
    EXPECT_EQ(menu::program_names(image, base, 0xFFFFFFFE, 1), std::vector<std::string>{});
    EXPECT_EQ(menu::program_names({}, 0, 0, 1), std::vector<std::string>{});
    EXPECT_EQ(menu::program_text(image, base, 0x10FF), "z");
    EXPECT_EQ(menu::program_text(image, base, 0x1100), "");
    EXPECT_EQ(menu::program_text(image, base, 0), "");
}

TEST(ForelapLicense, NamesFromAProgramWhosePointersReachOut) {
    const KeyPlace keys(kKeys);
    // A copy, as the shared program must stay intact for the other tests.
    ForelapProgramSpan p = license_program();
    p.put32(menu::kForelapCategoryNames + 4, 0xFFFFFFF0u);  // outside
    p.put32(menu::kForelapCategoryNames + 8, kForelapBase - 4);
    Kit k(config_of(p.image()), p.routines);
    // The two broken pointers empty their own names; the count stays 13 and cat3 is still at index
    // 3.
    ASSERT_EQ(k.record().categories.size(), 13u);
    EXPECT_EQ(k.record().categories[1], "");
    EXPECT_EQ(k.record().categories[2], "");
    EXPECT_EQ(k.record().categories[3], "cat3");
    // An image ending inside the detail table: no details, the blank text and coder gone too.
    ForelapProgramSpan short_one = forelap_program_span(kForelapBase, menu::kForelapDetailNames + 6);
    for (std::uint32_t i = 0; i < 13; ++i) short_one.put32(menu::kForelapCategoryNames + 4 * i, 0x500000);
    short_one.put_text(0x500000, "xy");
    Kit s(config_of(short_one.image()), short_one.routines);
    EXPECT_EQ(s.record().categories, std::vector<std::string>(13, "xy"));
    EXPECT_TRUE(s.record().details.empty());
    EXPECT_EQ(s.record().blank_pass_code, "");
    EXPECT_FALSE(s.record().coder.has_value());
    EXPECT_EQ(text(s.call(s.unit(0), "getPassCode")), "");
}

// The RACE row's medal times (minutes, seconds, then milliseconds at 26, 28 and 30) and the
// bytes that choose the rule.
std::vector<std::uint8_t> race_row(std::uint32_t gold, std::uint32_t silver, std::uint32_t bronze, std::uint8_t b62 = 0,
                                   std::uint8_t b115 = 0, std::size_t size = 124) {
    std::vector<std::uint8_t> row(124, 0);
    // Splits a time into the fields of a row. 65,432 ms becomes 1 minute and 5 seconds, with 432 =
    // 0x01B0 stored as B0 01, low byte first.
    const auto put = [&](std::size_t minutes, std::size_t ms, std::uint32_t time) {
        row[minutes] = static_cast<std::uint8_t>(time / 60'000);
        row[minutes + 1] = static_cast<std::uint8_t>(time / 1'000 % 60);
        row[ms] = static_cast<std::uint8_t>(time % 1'000);
        row[ms + 1] = static_cast<std::uint8_t>(time % 1'000 >> 8);
    };
    put(118, 26, gold);
    put(120, 28, silver);
    put(122, 30, bronze);
    row[62] = b62;
    row[115] = b115;
    // The cut comes after filling, so a row of 123 bytes lacks just the last byte, the seconds of
    // the bronze time.
    row.resize(size);
    return row;
}

TEST(ForelapLicensePoints, FollowTheMedalRules) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> row;
        std::string medal;
        std::uint32_t time;
        std::uint32_t want;
    };
    // Mode 0 scales gold as 100 x (silver - time) / (silver - gold) and silver as 50 x (bronze -
    // time) / (bronze - silver). At 55,000 gold gives 100 x 15,000 / 10,000 = 150, and silver at
    // 75,000 gives 50 x 5,000 / 10,000 = 25. Bronze is a flat 10.
    const auto mode0 = race_row(60'000, 70'000, 80'000);
    // Mode 1 ignores the time and gives a flat 100, 50 or 10.
    const auto mode1 = race_row(60'000, 70'000, 80'000, 4);
    // Mode 2 still scales gold by time but gives silver a flat 50, as there is no bronze time to
    // measure against.
    const auto mode2 = race_row(60'000, 70'000, 0);
    // Several rows aim at the divisor. Equal medal times make it 0, and the answer is 0 instead of
    // a division. A missing silver time counts as 359,999,999, so gold at its own time still gives
    // 100. A time slower than the limit gives 0 before the unsigned subtraction could wrap.
    const Case cases[] = {
        {"gold at the gold time", mode0, "gold", 60'000, 100},
        {"gold halfway to silver", mode0, "gold", 65'000, 50},
        {"gold faster", mode0, "gold", 55'000, 150},
        {"gold at the silver time", mode0, "gold", 70'000, 0},
        {"gold slower than silver", mode0, "gold", 70'001, 0},
        {"silver at the silver time", mode0, "silver", 70'000, 50},
        {"silver between", mode0, "silver", 75'000, 25},
        {"silver slower than bronze", mode0, "silver", 90'000, 0},
        {"bronze", mode0, "bronze", 99'000, 10},
        {"a capital letter", mode0, "Gold", 60'000, 0},
        {"another medal", mode0, "red", 60'000, 0},
        {"a row of 123 bytes", race_row(60'000, 70'000, 80'000, 0, 0, 123), "gold", 60'000, 0},
        {"gold in mode 1", mode1, "gold", 99'999, 100},
        {"silver in mode 1", mode1, "silver", 1, 50},
        {"bronze in mode 1", mode1, "bronze", 0, 10},
        {"gold in mode 2", mode2, "gold", 65'000, 50},
        {"silver in mode 2", mode2, "silver", 99'000, 50},
        {"bronze in mode 2", mode2, "bronze", 99'000, 10},
        {"mode 2 by byte 115 over byte 62", race_row(60'000, 70'000, 0, 4, 1), "silver", 99'000, 50},
        {"mode 1 without bronze", race_row(60'000, 70'000, 0, 4, 0), "gold", 99'000, 100},
        {"gold with no silver time", race_row(60'000, 0, 0), "gold", 60'000, 100},
        {"gold with no silver time, faster", race_row(60'000, 0, 0), "gold", 0, 100},
        {"equal gold and silver", race_row(60'000, 60'000, 80'000), "gold", 50'000, 0},
        {"equal silver and bronze", race_row(60'000, 80'000, 80'000), "silver", 70'000, 0},
        {"no gold time", race_row(0, 70'000, 80'000), "gold", 70'000, 0},
        {"the largest time", mode0, "gold", 0xFFFFFFFFu, 0},
        {"silver before gold: the console's wrapped divisor", race_row(70'000, 60'000, 80'000), "gold", 60'000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu::forelap_license_points(c.row, c.medal, c.time), c.want) << c.what;
    // 100 x (359,999,999 - 0) / (359,999,999 - 1) does not fit 32 bits: held to its largest.
    const auto tiny = race_row(0, 0, 0);
    std::vector<std::uint8_t> fast = tiny;
    fast[26] = 1; // gold 1 ms, silver none
    // Here 100 x 359,999,999 = 35,999,999,900 needs more than 32 bits, though the quotient is just
    // 100. A product cut to 32 bits would give a different answer.
    EXPECT_EQ(menu::forelap_license_points(fast, "gold", 0), 100u);
    EXPECT_EQ(menu::forelap_license_points(fast, "gold", 1), 100u);
}

// The points of a gold run against a plain form: the product and quotient in unbounded
// arithmetic, then held to 32 bits.
TEST(ForelapLicensePoints, GoldMatchesThePlainFormForEveryTime) {
    // 15,359,535 ms is 255 minutes, 59 seconds and 535 ms, so the minutes field holds the largest
    // value a byte can.
    for (std::uint32_t gold : {1u, 999u, 60'000u, 15'359'535u})
        for (std::uint32_t silver : {0u, 2'000u, 61'000u, 15'359'535u})
            for (std::uint32_t time : {0u, 1u, 500u, 60'000u, 60'500u, 15'000'000u, 359'999'998u}) {
                const auto row = race_row(gold, silver, 100'000);
                const std::uint64_t s = silver == 0 ? kNoTime : silver;
                std::uint64_t want = 0;
                // The two cases that give 0: equal medal times, which would divide by zero, and a
                // run slower than silver.
                if (s != gold && time <= s) {
                    // The divisor is cut to 32 bits on purpose. With silver 2,000 before gold
                    // 60,000 the difference of -58,000 becomes 4,294,909,296, the wrapped divisor
                    // named in the rules test above.
                    const unsigned __int128 q =
                        static_cast<unsigned __int128>(s - time) * 100 / static_cast<std::uint32_t>(s - gold);
                    want = q > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint64_t>(q);
                }
                EXPECT_EQ(menu::forelap_license_points(row, "gold", time), want) << gold << " " << silver << " " << time;
            }
}

TEST(ForelapLicense, RecordResultBooksRanksAndPoints) {
    Kit k;
    // Too few arguments or an unknown unit: nil, nothing booked.
    EXPECT_EQ(k.call("recordResult", {I(0), S("gold"), I(1000)}).kind, Kind::nil);
    // 48 is the first number past the last unit.
    EXPECT_EQ(k.call("recordResult", {I(48), S("gold"), I(1000), I(5)}).kind, Kind::nil);
    EXPECT_EQ(k.call("recordResult", {F(1.0f), S("gold"), I(1000), I(5)}).kind, Kind::nil);
    // Not even the detail moved, so a refused call leaves the unit untouched although it named
    // "gold".
    EXPECT_EQ(k.word(0, 4), 0u);

    // A time of 0 or "no time": 1, the detail raised, no points, no ranking.
    for (std::int32_t t : {0, static_cast<std::int32_t>(kNoTime), -1}) {
        // -1 is read as unsigned, far above "no time", and is treated like it. The 40 points are
        // dropped while the bronze still counts.
        EXPECT_EQ(k.call("recordResult", {I(1), S("bronze"), I(t), I(40)}).integer, 1);
        EXPECT_EQ(k.word(1, 8), 0u);
        EXPECT_EQ(k.time(1, 0), kNoTime);
    }
    // The medal and the ranking are separate: the runs without a usable time still raised the
    // detail to bronze.
    EXPECT_EQ(k.word(1, 4), 1u);
    EXPECT_EQ(k.call("recordResult", {I(1), S("bronze"), F(5000.0f), I(40)}).integer, 1); // a float time
    EXPECT_EQ(k.time(1, 0), kNoTime);
    // The detail never falls; an unknown name leaves it.
    k.call("recordResult", {I(1), S("gold"), I(0), I(0)});
    k.call("recordResult", {I(1), S("silver"), I(0), I(0)});
    k.call("recordResult", {I(1), S("none"), I(0), I(0)});
    k.call("recordResult", {I(1), I(1), I(0), I(0)});
    EXPECT_EQ(k.word(1, 4), 3u);

    // Ten runs fill the ranking, best first.
    const std::int32_t times[] = {5000, 3000, 9000, 10000, 7000, 1000, 8000, 2000, 6000, 4000};
    for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(k.book(2, times[i], i + 1, "r" + std::to_string(i)).integer, 1);
    const Value u = k.unit(2);
    EXPECT_EQ(k.call(u, "getRankNum").integer, 10);
    for (std::size_t r = 0; r < 10; ++r) EXPECT_EQ(k.time(2, r), 1000 * (r + 1)) << r;
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(2)})), "r1");
    EXPECT_EQ(text(k.call(u, "getRankName", {I(3)})), "r9");
    EXPECT_EQ(k.call(u, "getMaxPoint").integer, 10);
    // The fastest run, 1,000 ms, is r5 with 6 points. The unit's best of 10 points came from r9,
    // so points do not follow rank.
    EXPECT_EQ(k.call(u, "getPoint", {I(0)}).integer, 6);

    // An 11th-best time: detail and best points raised, the ranking unchanged.
    const auto before = k.record().units[2];
    // 10,000 equals the time at the last rank. A tie goes behind the held entry, and there is no
    // rank behind the tenth.
    EXPECT_EQ(k.call("recordResult", {I(2), S("gold"), I(10000), I(77)}).integer, 1);
    EXPECT_EQ(k.word(2, 4), 3u);
    EXPECT_EQ(k.word(2, 8), 77u);
    EXPECT_TRUE(std::equal(before.begin() + 16, before.end(), k.record().units[2].begin() + 16));

    // A time equal to rank 2's enters at rank 3; the old rank 9 (10,000) is lost.
    EXPECT_EQ(k.book(2, 3000, 3, "tie").integer, 1);
    const std::uint32_t after[] = {1000, 2000, 3000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
    for (std::size_t r = 0; r < 10; ++r) EXPECT_EQ(k.time(2, r), after[r]) << r;
    // The earlier run of 3,000 keeps rank 2, the tie takes 3, and the entries below move down one,
    // so r2 with 9,000 goes from rank 8 to 9.
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(2)})), "r1");
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(3)})), "tie");
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(4)})), "r9");
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(9)})), "r2");
    EXPECT_EQ(k.word(2, 8), 77u); // points below the best leave it; the entry keeps its own
    EXPECT_EQ(k.call(u, "getPoint", {I(3)}).integer, 3);
    // The total sums each unit's best points. Unit 1 adds nothing, because its runs had no usable
    // time.
    EXPECT_EQ(k.call("getTotalPoint").integer, 77);
}

TEST(ForelapLicense, RecordResultFillsTheEntry) {
    Kit k;
    // Four arguments, or a fifth that is no text: no name; names keep 16 bytes.
    k.call("recordResult", {I(6), S("gold"), I(500), I(2)});
    k.call("recordResult", {I(6), S("gold"), I(400), I(2), I(77)});
    // The name is a mebibyte long to show that its length is not trusted, and the points of 2.9
    // are cut to 2.
    k.call("recordResult", {I(6), S("gold"), I(300), F(2.9f), S(std::string(1 << 20, 'n'))});
    const Value u = k.unit(6);
    // Sixteen characters fill the name field with no room for a closing zero, so reading must stop
    // at the field's end.
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(0)})), std::string(16, 'n'));
    EXPECT_EQ(k.call(u, "getPoint", {I(0)}).integer, 2);
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(1)})), "");
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(2)})), "");
    EXPECT_EQ(text(k.call(u, "getBestTime", {I(2)})), "0'00.500");
    EXPECT_EQ(text(k.call(u, "getBestTime", {F(2.7f)})), "0'00.500");
    EXPECT_EQ(text(k.call(u, "getBestTime", {I(10)})), kEmptyTime);
    // A booked code without a coder's fields is the blank text cut to 31 bytes.
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(0)})), kBlank.substr(0, 31));
    // Byte 31 of the code field stays zero, which ends the 31 characters kept from the blank text.
    EXPECT_EQ(k.record().units[6][16 + 36 + 31], 0);
    // Entry bytes after the time and the code stay zero.
    for (std::size_t at : {20u, 21u, 22u, 23u, 68u, 69u, 70u, 71u}) EXPECT_EQ(k.record().units[6][16 + at], 0) << at;
}

TEST(ForelapLicense, UnitMembersAnswerByRank) {
    Kit k;
    k.book(9, 4000);
    k.book(9, 6000);
    const Value u = k.unit(9);
    // The answer is the rank a run of that time would take. An equal time goes behind, so 4,000
    // gives 1 and 3,999 gives 0.
    EXPECT_EQ(k.call(u, "getRankOf", {I(4000)}).integer, 1);
    EXPECT_EQ(k.call(u, "getRankOf", {I(3999)}).integer, 0);
    EXPECT_EQ(k.call(u, "getRankOf", {I(6000)}).integer, 2);
    EXPECT_EQ(k.call(u, "getRankOf", {I(-1)}).integer, 2); // unsigned: slower than both, the empties remain
    EXPECT_EQ(k.call(u, "getRankOf", {F(3000.0f)}).integer, -1);
    EXPECT_EQ(k.call(u, "getRankOf").integer, -1);
    // Eight more runs fill the ranking: 1,000 at ranks 0 to 7, then 4,000 and 6,000. Another 6,000
    // would fall behind the tenth entry and gets -1, while 5,999 would take rank 9.
    for (std::int32_t i = 0; i < 8; ++i) k.book(9, 1000);
    EXPECT_EQ(k.call(u, "getRankOf", {I(6000)}).integer, -1);
    EXPECT_EQ(k.call(u, "getRankOf", {I(5999)}).integer, 9);

    // Pass-code groups; the part is clamped, other kinds read 0; ranks out of range give "".
    std::memcpy(k.record().units[9].data() + 16 + 36, "11111111222222223333333344444444", 32);
    // Without a part the whole code comes back; with one, the eight characters of that group. Part
    // 7 is clamped to 3 and part -2 to 0.
    EXPECT_EQ(text(k.call(u, "getPassCode")), "11111111222222223333333344444444");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(0), I(7)})), "44444444");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(0), I(-2)})), "11111111");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(0), F(2.5f)})), "33333333");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(0), S("3")})), "11111111");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(10)})), "");
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(-1), I(1)})), "");
    // A rank that is neither integer nor float reads as 0, and with no part given the answer is
    // rank 0's whole code.
    EXPECT_EQ(text(k.call(u, "getPassCode", {S("x")})), "11111111222222223333333344444444");
    EXPECT_EQ(k.call(u, "getPoint", {I(10)}).integer, 0);
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(-1)})), "");
    EXPECT_EQ(text(k.call(u, "getDate", {I(12)})), kNoDate);
    EXPECT_EQ(k.call(u, "getRankTime", {I(10)}).integer, static_cast<std::int32_t>(kNoTime));
}

// "forelap::getLicenseID": "L_A05" is test 5, any other text 48 (no test).
const char* const kLicenseIds = R"(
MODULE_DEFINE forelap x
FUNCTION_DEFINE getLicenseID(t)
  VARIABLE_PUSH t 0
  EVAL
  STRING_CONST "L_A05"
  BINARY_OPERATOR ==
  JUMP_ZERO other
  INT_CONST 5
  POP
  SET_STATE 1
other:
  INT_CONST 48
  POP
end
SET_STATE 0
)";

// Running the assembled script is what defines its functions in the machine, so a test must do
// this before it uses a unit text that the script has to resolve.
void run_listing(script::Vm& vm, const std::string& listing) {
    const std::string image = assemble_adch(listing);
    const auto s = script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    vm.run(s.code);
}

TEST(ForelapLicense, TextUnitsGoThroughTheScripts) {
    const KeyPlace keys(kKeys);
    Kit k;
    // With no script function to ask, a unit text resolves to nothing: both calls answer nil, and
    // the second books no run.
    EXPECT_EQ(k.call("getUnit", {S("L_A05")}).kind, Kind::nil); // no function yet
    EXPECT_EQ(k.call("recordResult", {S("L_A05"), S("gold"), I(100), I(1)}).kind, Kind::nil);
    run_listing(k.vm, kLicenseIds);
    EXPECT_EQ(k.call("getUnit", {S("L_A05")}).heap, k.unit(5).heap);
    // The script answers 48 for other texts, which is past the last unit and so gives nil.
    EXPECT_EQ(k.call("getUnit", {S("L_A06")}).kind, Kind::nil);
    EXPECT_EQ(k.call("getUnit", {S("")}).kind, Kind::nil);

    // Seven arguments, a coder and a unit text: the code carries the run.
    EXPECT_EQ(k.call("recordResult", {S("L_A05"), S("gold"), I(65'432), I(100), S("ann"), I(17), F(42.9f)}).integer, 1);
    const std::string code = text(k.call(k.unit(5), "getPassCode"));
    ASSERT_EQ(code.size(), 30u);
    const auto fields = k.record().coder->decode(code);
    ASSERT_TRUE(fields.has_value());
    // The two ranking numbers are fields 1 and 2, with 42.9 cut to 42. Field 4 is the number in
    // the unit's text and field 7 the time in milliseconds.
    EXPECT_EQ(*fields, (std::vector<std::uint32_t>{11, 17, 42, 0, 5, 0, 0, 65'432, 0, 0}));
    // Other kinds of ranking numbers read -1 (cut to the field's width).
    k.call("recordResult", {S("L_A05"), S("gold"), I(100), I(100), S("ann"), S("x"), Value()});
    const auto other = k.record().coder->decode(text(k.call(k.unit(5), "getPassCode")));
    ASSERT_TRUE(other.has_value());
    // -1 keeps its low bits: nine of them in field 1, eight in field 2.
    EXPECT_EQ((*other)[1], 0x1FFu);
    EXPECT_EQ((*other)[2], 0xFFu);
    // Six arguments, or a number unit: the blank text.
    k.call("recordResult", {S("L_A05"), S("gold"), I(50), I(100), S("ann"), I(17)});
    EXPECT_EQ(text(k.call(k.unit(5), "getPassCode")), kBlank.substr(0, 31));
    k.call("recordResult", {I(5), S("gold"), I(40), I(100), S("ann"), I(17), I(42)});
    EXPECT_EQ(text(k.call(k.unit(5), "getPassCode")), kBlank.substr(0, 31));
}

TEST(ForelapLicense, TheNumberAfterAUnitTextsPrefix) {
    const KeyPlace keys(kKeys);
    Kit k;
    // This version answers 0 for any text, so the runs below all go to unit 0 and differ just in
    // the text itself.
    run_listing(k.vm, R"(
MODULE_DEFINE forelap x
FUNCTION_DEFINE getLicenseID(t)
  INT_CONST 0
  POP
end
SET_STATE 0
)");
    struct Case {
        std::string unit;
        std::uint32_t want;
    };
    std::int32_t time = 1000;
    // The number is read after three characters, skipping blanks and taking a sign, up to the
    // first character that is no digit. It fills 12 bits: -3 becomes 0xFFD. The long number gives
    // 0xFFF although its own low 12 bits are 0x7FF, so it is held to a limit before the cut.
    for (const Case& c : {Case{"L_A12", 12}, Case{"abc  +7x", 7}, Case{"abc-3", 0xFFD}, Case{"abcx9", 0},
                          Case{"abc 4095", 4095}, Case{"abc99999999999", 0xFFF}}) {
        SCOPED_TRACE(c.unit);
        // The time drops by one in every round, so the new code takes rank 0 and field 7 shows
        // that it belongs to this run.
        ASSERT_EQ(k.call("recordResult", {S(c.unit), S("gold"), I(--time), I(1), S(""), I(0), I(0)}).integer, 1);
        const std::string code = text(k.call(k.unit(0), "getPassCode"));
        const auto fields = k.record().coder->decode(code);
        ASSERT_TRUE(fields.has_value()) << code;
        EXPECT_EQ((*fields)[4], c.want);
        EXPECT_EQ((*fields)[7], static_cast<std::uint32_t>(time));
    }
    // A text under 4 characters gives the blank text.
    k.call("recordResult", {S("abc"), S("gold"), I(--time), I(1), S(""), I(0), I(0)});
    EXPECT_EQ(text(k.call(k.unit(0), "getPassCode")), kBlank.substr(0, 31));
}

TEST(ForelapLicense, CategoriesAndDetailCounts) {
    Kit k;
    auto& units = k.record().units;
    // Writes category and detail straight into the unit's head, without a run or its ranking.
    const auto put = [&](std::size_t u, std::uint32_t category, std::uint32_t detail) {
        std::memcpy(units[u].data(), &category, 4);
        std::memcpy(units[u].data() + 4, &detail, 4);
    };
    for (std::size_t u = 0; u < 48; ++u) put(u, u < 4 ? 2 : 0, 3); // category 0 all complete
    put(0, 2, 1);
    put(1, 2, 3);
    put(2, 2, 0);
    put(3, 2, 2);
    // Unit 2 still has detail 0, and one unpassed unit fails its whole category. Raising it to
    // bronze is enough to pass, but not for a complete pass, which needs gold in every unit.
    EXPECT_EQ(k.call("isPassedCategory", {S("cat2")}).integer, 0);
    put(2, 2, 1);
    EXPECT_EQ(k.call("isPassedCategory", {S("cat2")}).integer, 1);
    EXPECT_EQ(k.call("isCompletePassedCategory", {S("cat2")}).integer, 0);
    EXPECT_EQ(k.call("isCompletePassedCategory", {S("cat0")}).integer, 1);
    EXPECT_EQ(k.call("isCompletePassedCategory", {S("unknown")}).integer, 1); // checks category 0
    put(10, 0, 2);
    EXPECT_EQ(k.call("isCompletePassedCategory", {S("unknown")}).integer, 0);
    // A category without units counts as passed, since no unit in it fails.
    EXPECT_EQ(k.call("isPassedCategory", {S("cat9")}).integer, 1); // no unit has it
    EXPECT_EQ(k.call("isPassedCategory", {I(2)}).integer, 0);      // no text
    EXPECT_EQ(k.call("isPassedCategory").integer, 0);

    // Units 4 to 47 less unit 10, which was set to silver, make 43, and unit 1 is the 44th.
    EXPECT_EQ(k.call("getDetailCount", {S("gold")}).integer, 44);
    EXPECT_EQ(k.call("getDetailCount", {S("bronze")}).integer, 2);
    EXPECT_EQ(k.call("getDetailCount", {S("silver")}).integer, 2);
    EXPECT_EQ(k.call("getDetailCount", {S("none")}).integer, 0);
    EXPECT_EQ(k.call("getDetailCount", {S("cat0")}).integer, 0);
    EXPECT_EQ(k.call("getDetailCount", {I(3)}).integer, 0);
    // The last equal name counts: two names "gold" count the units of the second.
    k.record().details = {"gold", "x", "gold", "y"};
    EXPECT_EQ(k.call("getDetailCount", {S("gold")}).integer, 2);
}

TEST(ForelapLicense, TotalPointsAndTheDefaultName) {
    Kit k;
    for (std::int32_t u = 0; u < 48; ++u) k.book(u, 1000, u == 0 ? -1 : 1); // 2^32 - 1 wraps the sum
    // The points of unit 0 are 2^32 - 1 as unsigned, and the 47 ones bring the wrapped sum to 46.
    // The same unsigned reading lets -1 beat the initial best of 0.
    EXPECT_EQ(k.call("getTotalPoint").integer, 46);
    EXPECT_EQ(k.call(k.unit(0), "getMaxPoint").integer, -1);
    EXPECT_EQ(text(k.call("getDefaultName")), "");
    k.call("setDefaultName", {S("Ayla")});
    // A number, or no argument at all, leaves the name as it was.
    k.call("setDefaultName", {I(5)});
    k.call("setDefaultName");
    EXPECT_EQ(text(k.call("getDefaultName")), "Ayla");
}

TEST(ForelapLicense, DatesAreTheLocalWallClock) {
    // Held by pointer so that the zone can be restored halfway through the test. The C library
    // takes up a changed TZ at tzset, so that call follows both changes.
    auto zone = std::make_unique<ScopedEnv>("TZ", "JST-9");
    tzset();
    Kit k;
    // The record's clock is replaced, so the booked date does not depend on when the test runs.
    k.record().clock = [] { return static_cast<std::time_t>(1'112'417'107); }; // 2005-04-02 04:45:07 UTC
    k.book(3, 1234);
    std::uint64_t date;
    // The date is eight bytes at + 24 of the entry. It counts seconds of the local clock: nine
    // hours ahead of UTC turns 04:45:07 into 13:45:07.
    std::memcpy(&date, k.record().units[3].data() + 16 + 24, 8);
    EXPECT_EQ(date, 211'979'209'507u); // python3: calendar.timegm((2005, 4, 2, 13, 45, 7)) + 210866760000
    EXPECT_EQ(text(k.call(k.unit(3), "getDate")), "'05/04/02 13:45'07\"");
    zone.reset();
    tzset();
    // From here the test's zone is gone. A stored date is already local, so its text must come out
    // the same in whatever zone the machine uses.
    EXPECT_EQ(menu::license_date_text(menu::kJulianEpochSeconds), "'70/01/01 00:00'00\"");
    EXPECT_EQ(menu::license_date_text(menu::kJulianEpochSeconds - 1), "'69/12/31 23:59'59\"");
    // The last second of 1 January 2000: the year is printed with two digits, as 00.
    EXPECT_EQ(menu::license_date_text(menu::kJulianEpochSeconds + 946'684'800 + 86'399), "'00/01/01 23:59'59\"");
    for (std::uint64_t hostile : {std::uint64_t{1}, ~std::uint64_t{0}, std::uint64_t{1} << 63})
        EXPECT_LE(menu::license_date_text(hostile).size(), 24u) << hostile;
    // -1 is what time() returns on failure, and it is stored as date 0.
    EXPECT_EQ(menu::license_date(static_cast<std::time_t>(-1)), 0u);
}

TEST(ForelapLicense, UnitsOutAndInChangeNothing) {
    const KeyPlace keys(kKeys);
    Kit k;
    run_listing(k.vm, kLicenseIds);
    k.record().clock = [] { return static_cast<std::time_t>(1'000'000'000); };
    // Every seventh unit gets a run whose time, points and name depend on its number, so a unit
    // saved in the wrong place would be noticed.
    for (std::int32_t u = 0; u < 48; u += 7) k.book(u, 1000 + u, u, "n" + std::to_string(u));
    k.call("recordResult", {S("L_A05"), S("gold"), I(777), I(9), S("code"), I(1), I(2)});
    k.call("setDefaultName", {S("Bren")});
    const Value unit5 = k.unit(5);
    const std::vector<std::uint8_t> bytes = menu::forelap_license_units(*k.game);
    // 48 units of 736 bytes, in order, with nothing before or between them.
    ASSERT_EQ(bytes.size(), 35'328u);
    std::uint32_t at736;
    std::memcpy(&at736, bytes.data() + 736 * 7 + 8, 4);
    EXPECT_EQ(at736, 7u); // unit 7's best points at its place
    EXPECT_TRUE(menu::forelap_license_load(*k.game, bytes));
    EXPECT_EQ(menu::forelap_license_units(*k.game), bytes);

    // Spans of other sizes change nothing.
    for (std::size_t size : {0u, 736u, 35'327u, 35'329u, 70'656u})
        EXPECT_FALSE(menu::forelap_license_load(*k.game, std::vector<std::uint8_t>(size, 0xEE))) << size;
    // The refused spans were filled with 0xEE, so even a partial copy would show in this
    // comparison.
    EXPECT_EQ(menu::forelap_license_units(*k.game), bytes);

    // A load shows at once through the kept unit objects; names and the default name stay.
    std::vector<std::uint8_t> other(35'328, 0);
    // The offset is unit 5's start, its 16-byte head, then + 16 to the time of rank 0. The bytes
    // 10 27 are 0x2710, low byte first.
    std::memcpy(other.data() + 736 * 5 + 16 + 16, "\x10\x27\0\0", 4); // 10,000 ms at rank 0
    EXPECT_TRUE(menu::forelap_license_load(*k.game, other));
    // unit5 was fetched before the load, so unit objects must read the record on each call and not
    // keep a copy.
    EXPECT_EQ(k.call(unit5, "getRankTime", {I(0)}).integer, 10'000);
    EXPECT_EQ(k.unit(5).heap, unit5.heap);
    EXPECT_EQ(text(k.call("getDefaultName")), "Bren");
    EXPECT_EQ(k.record().details, kDetails);
    // The loaded category index of 0 still finds its name, since names are held outside the unit
    // bytes.
    EXPECT_EQ(text(k.get(unit5, "category")), "cat0");
}

// Loaded bytes that no booking would write still give bounded answers.
TEST(ForelapLicense, HostileUnitsGiveBoundedAnswers) {
    Kit k;
    // Each index, time and date is now the largest its field can hold, and no name or code has a
    // closing zero.
    ASSERT_TRUE(menu::forelap_license_load(*k.game, std::vector<std::uint8_t>(35'328, 0xFF)));
    const Value u = k.unit(47);
    EXPECT_EQ(text(k.get(u, "category")), "");
    EXPECT_EQ(k.call(u, "isPassed").integer, 1);
    // Entries count as taken when their time differs from "no time", and 0xFFFFFFFF does.
    EXPECT_EQ(k.call(u, "getRankNum").integer, 10);
    // With no zero to stop at, the name must end at its 16 bytes and the code at its 32.
    EXPECT_EQ(text(k.call(u, "getEntryName", {I(9)})), std::string(16, '\xFF'));
    EXPECT_EQ(text(k.call(u, "getPassCode", {I(9)})).size(), 32u);
    EXPECT_EQ(text(k.call(u, "getBestTime", {I(9)})), kEmptyTime);
    EXPECT_LE(text(k.call(u, "getDate", {I(9)})).size(), 24u);
    EXPECT_EQ(k.call(u, "getRankOf", {I(5)}).integer, 0);
    // A run still ranks: every held time is slower.
    EXPECT_EQ(k.book(47, 359'999'998).integer, 1);
    EXPECT_EQ(k.call(u, "getRankTime", {I(0)}).integer, 359'999'998);
}

} // namespace
} // namespace kelv::test
