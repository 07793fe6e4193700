/*
 * Calls the native classes of the "menu" module through the script VM, as a script would, and
 * checks their answers. A test builds its own runtime with installed(), which loads the module,
 * and then goes from a class name to a member and to the call through the small helpers below.
 * Inputs reach the natives as script values or through the runtime's shared state, such as its
 * options, language and random generator; results are read from the returned value or from that
 * state. Many cases give missing, wrongly typed or huge arguments, because the natives must answer
 * those with a fixed value and not fail.
 */
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>

namespace kelv::test {
namespace {

using script::Value;

// The module has to be loaded before a class is looked up, as class_value finds classes by name in
// the VM's root table.
std::unique_ptr<menu::Runtime> installed(RuntimeKit& kit, const std::string& region = "us",
                                         const std::optional<std::string>& language = std::nullopt) {
    menu::RuntimeConfig config = kit.config();
    config.region = region;
    // An empty language is a setting of its own and is passed on; only nullopt keeps the kit's
    // default.
    if (language) config.language = *language;
    auto rt = kit.runtime(std::move(config));
    rt->vm().require("menu");
    return rt;
}

Value class_value(menu::Runtime& rt, const std::string& name) {
    const auto cls = rt.vm().root->find(name);
    // Throwing with the name makes a misspelt class fail its test with a clear message, where a
    // null entry would crash the whole run.
    if (!cls) throw std::runtime_error("no class " + name);
    return cls->value;
}
// The object must be a heap value, since its heap pointer is used unchecked. The result is the
// member's value at this moment, so later changes need another call.
Value member(menu::Runtime& rt, const Value& object, const std::string& name) {
    auto ref = object.heap->member(rt.vm(), object, name);
    if (!ref) throw std::runtime_error("no member " + name);
    return ref->get(rt.vm());
}
Value call(menu::Runtime& rt, const Value& object, const std::string& name, std::vector<Value> args = {}) {
    return rt.vm().call(member(rt, object, name), args);
}
// A static of a class of the "menu" module.
Value call_static(menu::Runtime& rt, const std::string& cls, const std::string& name, std::vector<Value> args = {}) {
    // A class is itself a value with members, so a static is called like a method, with the class
    // in the object's place.
    return call(rt, class_value(rt, cls), name, std::move(args));
}
// Calling the class value creates an object.
Value construct(menu::Runtime& rt, const std::string& cls, std::vector<Value> args = {}) {
    return rt.vm().call(class_value(rt, cls), args);
}
Value real(float f) { return menu::args::of_float(f); }
Value text(const char* t) { return Value::string(t); }
// A value that is no number becomes -999, which no test expects, so the comparison fails visibly.
float as_float(const Value& v) { return menu::args::number_of(v).value_or(-999.0f); }

// Gives the command's output without its trailing line breaks, or an empty string if the pipe
// cannot be opened. The exit status is not looked at.
std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // Lines longer than the buffer arrive in pieces and are joined again by the appending.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct RegionCase {
    const char* region;
    const char* video;
    // The native answers with an integer, 1 for PAL and 0 otherwise, and not with a boolean.
    std::int32_t pal;
};

class SystemRegion : public testing::TestWithParam<RegionCase> {};

// The region is fixed in the config before the runtime starts. Only "uk" gives PAL here; the empty
// region counts as NTSC and is handed back unchanged.
TEST_P(SystemRegion, VideoSystemFollowsTheRegion) {
    RuntimeKit kit;
    auto rt = installed(kit, GetParam().region);
    EXPECT_EQ(call_static(*rt, "MSystem", "GetVideoSystem").as_string(), GetParam().video);
    EXPECT_EQ(call_static(*rt, "MLocale", "isPal").integer, GetParam().pal);
    EXPECT_EQ(call_static(*rt, "MSystem", "GetRegionCode").as_string(), GetParam().region);
}

// Test names may not be empty, so the empty region is shown as "empty".
INSTANTIATE_TEST_SUITE_P(Regions, SystemRegion,
                         testing::Values(RegionCase{"uk", "PAL", 1}, RegionCase{"us", "NTSC", 0},
                                         RegionCase{"jp", "NTSC", 0}, RegionCase{"", "NTSC", 0}),
                         [](const auto& info) { return *info.param.region ? std::string(info.param.region) : "empty"; });

// The mass, length and height texts expected for one value of the velocity option, which decides
// between imperial and metric for all three.
struct UnitCase {
    const char* velocity;
    const char* mass;
    const char* length;
    const char* height;
};

class UnitTexts : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitTexts, MassLengthAndHeightFollowTheVelocityOption) {
    RuntimeKit kit;
    auto rt = installed(kit);
    // An empty velocity in the table stands for an option that is not set at all, so it is erased
    // and not stored as an empty text.
    if (*GetParam().velocity) rt->state().options["unit_velocity"] = std::string(GetParam().velocity);
    else rt->state().options.erase("unit_velocity");
    EXPECT_EQ(call_static(*rt, "MUnit", "GetUnitOfMass").as_string(), GetParam().mass);
    // 1609 metres are 0.9998 miles, shown as 1.00, or 1.609 km, shown as 1.61. For the height, 100
    // m are 328.08 ft, shown as 328.1.
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseLengthString", {Value::of_int(1609)}).as_string(), GetParam().length);
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseHeightString", {real(100.0f)}).as_string(), GetParam().height);
}

// The option is compared exactly: lower-case "mph" and a missing option both fall back to metric.
INSTANTIATE_TEST_SUITE_P(Units, UnitTexts,
                         testing::Values(UnitCase{"MPH", "lbs", "1.00miles", "328.1ft"},
                                         UnitCase{"KMPH", "kg", "1.61km", "100.0m"},
                                         UnitCase{"", "kg", "1.61km", "100.0m"},
                                         UnitCase{"mph", "kg", "1.61km", "100.0m"}),
                         [](const auto& info) { return *info.param.velocity ? std::string(info.param.velocity) : "none"; });

TEST(UnitNatives, LengthsRoundAndNumbersScale) {
    RuntimeKit kit;
    auto rt = installed(kit);
    rt->state().options["unit_velocity"] = std::string("KMPH");
    rt->state().options["unit_power"] = std::string("PS");
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseLengthString", {Value::of_int(12345)}).as_string(), "12.35km");
    // A missing length counts as 0.
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseLengthString").as_string(), "0.00km");
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseHeightString", {real(12.34f)}).as_string(), "12.3m");
    // The height is limited in tenths: 2147483647 tenths of a metre, the largest 32-bit integer,
    // read 214748364.7.
    EXPECT_EQ(call_static(*rt, "MUnit", "GetCourseHeightString", {real(1e30f)}).as_string(), "214748364.7m");
    const Value power = call_static(*rt, "MUnit", "GetPowerForDisplay", {Value::of_int(100)});
    // Power keeps the integer kind of its argument, while velocity comes back as a float even when
    // nothing is converted. Scripts can see the difference.
    EXPECT_EQ(power.kind, script::Kind::integer);
    EXPECT_EQ(power.integer, 100);
    const Value speed = call_static(*rt, "MUnit", "GetVelocityForDisplay", {Value::of_int(100)});
    EXPECT_EQ(speed.kind, script::Kind::floating);
    EXPECT_EQ(as_float(speed), 100.0f);
    rt->state().options["unit_velocity"] = std::string("MPH");
    // Speeds come in as km/h: 100 km/h are 62.1 mph, and the text drops the fraction.
    EXPECT_EQ(call_static(*rt, "MUnit", "GetVelocityString", {Value::of_int(100)}).as_string(), "62");
    EXPECT_EQ(call_static(*rt, "MUnit", "GetUnitOfVelocity").as_string(), "mph");
    // The calendar order follows the language and not the units, which stay as they were set
    // above.
    rt->set_language("US");
    EXPECT_EQ(call_static(*rt, "MUnit", "IsCalendarTypeDayFirst").integer, 1);
    rt->set_language("KR");
    EXPECT_EQ(call_static(*rt, "MUnit", "IsCalendarTypeDayFirst").integer, 0);
}

// The three unit options expected for one language code.
struct SyncCase {
    const char* language;
    const char* velocity;
    const char* power;
    const char* torque;
};

class SyncUnits : public testing::TestWithParam<SyncCase> {};

TEST_P(SyncUnits, TheNativesOwnTableSetsTheThreeOptions) {
    RuntimeKit kit;
    auto rt = installed(kit, "us", GetParam().language);
    // An integer is stored first, so the test also shows that the sync replaces a value of another
    // kind with a text. The region stays "us" throughout, so only the language can cause the
    // differences.
    rt->state().options["unit_velocity"] = 7;
    call_static(*rt, "MSystem", "SyncUnitWithLanguage");
    EXPECT_EQ(rt->state().options["unit_velocity"], menu::OptionValue(std::string(GetParam().velocity)));
    EXPECT_EQ(rt->state().option_text("unit_power"), GetParam().power);
    EXPECT_EQ(rt->state().option_text("unit_torque"), GetParam().torque);
}

// Codes must match as a whole: "GBR" begins with "GB" but gets the same KMPH, PS and KGFM as the
// empty language. "DE" expects those values too, so its row cannot tell an entry of its own from
// the fallback.
INSTANTIATE_TEST_SUITE_P(Languages, SyncUnits,
                         testing::Values(SyncCase{"GB", "MPH", "BHP", "KGFM"}, SyncCase{"US", "MPH", "HP", "FTLB"},
                                         SyncCase{"FR", "KMPH", "CH", "KGFM"}, SyncCase{"PT", "KMPH", "CV", "KGFM"},
                                         SyncCase{"DE", "KMPH", "PS", "KGFM"}, SyncCase{"GBR", "KMPH", "PS", "KGFM"},
                                         SyncCase{"", "KMPH", "PS", "KGFM"}),
                         [](const auto& info) { return *info.param.language ? std::string(info.param.language) : "empty"; });

TEST(SystemNatives, SetLanguageKeepsTheUnitsWithoutAUnitLanguage) {
    RuntimeKit kit;
    auto rt = installed(kit);
    // With no unit language set, changing the language must leave the units alone. FR would
    // otherwise bring KMPH, as the table above shows.
    rt->state().unit_language.clear();
    rt->state().options["unit_velocity"] = std::string("MPH");
    call_static(*rt, "MSystem", "SetLanguage", {Value::string("FR")});
    EXPECT_EQ(rt->config().language, "FR");
    EXPECT_EQ(rt->state().option_text("language"), "FR");
    EXPECT_EQ(rt->state().option_text("unit_velocity"), "MPH");
    ASSERT_FALSE(rt->notes().empty());
    // The change is also noted; other notes may be present, so the list is searched and not
    // compared whole.
    EXPECT_NE(std::find(rt->notes().begin(), rt->notes().end(), "language: FR"), rt->notes().end());
    EXPECT_EQ(call_static(*rt, "MSystem", "GetLanguage").as_string(), "FR");
    EXPECT_EQ(call_static(*rt, "MLocale", "get").as_string(), "FR");
}

TEST(SystemNatives, SetLanguageMovesTheUnitsWithAUnitLanguage) {
    RuntimeKit kit;
    auto rt = installed(kit);
    // Any difference from the previous test comes from this setting. The units then follow the new
    // language, FR, and not the JP stored here.
    rt->state().unit_language = "JP";
    rt->state().options["language"] = std::string("US");
    rt->state().options["unit_velocity"] = std::string("MPH");
    call_static(*rt, "MSystem", "SetLanguage", {Value::string("FR")});
    EXPECT_EQ(rt->state().option_text("unit_velocity"), "KMPH");
    EXPECT_EQ(rt->state().option_text("unit_power"), "CH");
}

TEST(SystemNatives, FixedAnswersAndTheLoadingMode) {
    RuntimeKit kit;
    auto rt = installed(kit);
    EXPECT_EQ(call_static(*rt, "MSystem", "GetVersionBranch").as_string(), "vx4");
    // 32 MiB: 32 * 1024 * 1024 bytes.
    EXPECT_EQ(call_static(*rt, "MSystem", "GetMaxMemorySize").integer, 33554432);
    // Reboot answers nil and leaves the runtime usable for the calls that follow.
    EXPECT_EQ(call_static(*rt, "MSystem", "Reboot", {Value::of_int(1)}).kind, script::Kind::nil);
    call_static(*rt, "MSystem", "SetLoadingMode", {Value::string("fast")});
    EXPECT_EQ(rt->state().menu_mode, "fast");
    // An argument that is not text clears the mode, so "fast" from the call before must not
    // remain.
    call_static(*rt, "MSystem", "SetLoadingMode", {Value::of_int(3)});
    EXPECT_EQ(rt->state().menu_mode, "");
}

TEST(SystemNatives, ClockAgreesWithTheSystemDate) {
    ASSERT_TRUE(require_program("date"));
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value seconds = call_static(*rt, "MSystem", "GetCurrentDateTime");
    const long long now = std::stoll(shell_output("date +%s"));
    EXPECT_GE(seconds.integer, 0);
    // The system time is cut to 31 bits to match the non-negative script integer. Two seconds are
    // allowed because date runs after the native call.
    EXPECT_LE(std::llabs((now & 0x7FFFFFFFLL) - seconds.integer), 2);
    bool matched = false;
    // The second may change between the three readings, which would make equal clocks look
    // different, so a mismatch is tried again up to three times.
    for (int attempt = 0; attempt < 3 && !matched; ++attempt) {
        const std::string local = call_static(*rt, "MSystem", "GetCurrentDateTimeString").as_string();
        const std::string gmt = call_static(*rt, "MSystem", "GetGMTDateTimeString").as_string();
        const std::string shown = shell_output("date '+%Y/%m/%d %H:%M:%S'");
        // The GMT text has to equal the local one, so both natives are expected to show local
        // time.
        matched = local == shown && gmt == local;
    }
    EXPECT_TRUE(matched);
}

TEST(UtilityNatives, GetValueDrawsFromTheSharedGeneratorUnlessSeeded) {
    RuntimeKit kit;
    auto rt = installed(kit);
    auto natives = menu::natives_of(*rt);
    // The range is half open: 0 can come up, 10 cannot. A changed state after each draw shows that
    // the shared generator was really used.
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t before = natives->random.state;
        const Value v = call_static(*rt, "MRandom", "GetValue", {Value::of_int(0), Value::of_int(10)});
        ASSERT_EQ(v.kind, script::Kind::integer);
        EXPECT_GE(v.integer, 0);
        EXPECT_LT(v.integer, 10);
        EXPECT_NE(natives->random.state, before);
    }
    // A third argument is a seed. Equal seeds give equal values, and the shared generator does not
    // move, so seeded draws do not disturb the other random numbers.
    const std::uint32_t before = natives->random.state;
    const Value a = call_static(*rt, "MRandom", "GetValue", {Value::of_int(0), Value::of_int(10), Value::of_int(5)});
    const Value b = call_static(*rt, "MRandom", "GetValue", {Value::of_int(0), Value::of_int(10), Value::of_int(5)});
    EXPECT_EQ(a.integer, b.integer);
    EXPECT_EQ(natives->random.state, before);
    menu::ProgramRandom seeded{5};
    // The value is the first draw of a generator started at 5, scaled by the width of the range
    // and truncated.
    EXPECT_EQ(a.integer, static_cast<std::int32_t>(seeded.next01() * 10.0f));
    // One bound alone gives nil, and an empty range gives its lower bound.
    EXPECT_EQ(call_static(*rt, "MRandom", "GetValue", {Value::of_int(7)}).kind, script::Kind::nil);
    EXPECT_EQ(call_static(*rt, "MRandom", "GetValue", {Value::of_int(3), Value::of_int(3)}).integer, 3);
    // The object's method draws from the same generator.
    const Value object = construct(*rt, "MRandom");
    // Copied after the object is made and just before the draw, so the copy predicts the value and
    // must end in the same state.
    menu::ProgramRandom copy{natives->random.state};
    const float r = copy.next01();
    EXPECT_EQ(call(*rt, object, "getValue", {Value::of_int(0), Value::of_int(1000)}).integer,
              static_cast<std::int32_t>(r * 1000.0f));
    EXPECT_EQ(natives->random.state, copy.state);
}

TEST(UtilityNatives, MoneyTimeAndPriceTexts) {
    RuntimeKit kit;
    auto rt = installed(kit, "jp");
    // A missing time and a text both give the dashed placeholder.
    EXPECT_EQ(call_static(*rt, "MUtility", "GetTimeString").as_string(), "--'--.---");
    EXPECT_EQ(call_static(*rt, "MUtility", "GetTimeString", {Value::string("x")}).as_string(), "--'--.---");
    // Fractions are cut off, not rounded: 1234.9 shows as 1,234.
    EXPECT_EQ(call_static(*rt, "MUtility", "GetMoneyString", {real(1234.9f)}).as_string(), "1,234");
    // An amount beyond 64 bits is held at the largest signed 64-bit integer, so the conversion
    // does not overflow.
    EXPECT_EQ(call_static(*rt, "MUtility", "GetMoneyString", {real(1e30f)}).as_string(), "9,223,372,036,854,775,807");
    EXPECT_EQ(call_static(*rt, "MUtility", "GetMoneyString").as_string(), "--");
    EXPECT_EQ(call_static(*rt, "MUtility", "GetPriceMagnification").integer, 100);
    EXPECT_EQ(call_static(*rt, "MUtility", "GetFormatString").as_string(), "");
}

TEST(UtilityNatives, ColoursInterpolateTowardTheFirst) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value red = construct(*rt, "MColorObject", {real(1.0f), Value::of_int(0), real(0.0f), real(0.5f)});
    // Alpha is left out here and counts as 1, which the expected alpha below depends on.
    const Value blue = construct(*rt, "MColorObject", {real(0.0f), real(0.0f), Value::of_int(1)});
    // The weight belongs to the first colour: red is 0.25 * 1 + 0.75 * 0 = 0.25, blue is 0.75, and
    // alpha is 0.25 * 0.5 + 0.75 * 1 = 0.875.
    const Value mixed = call_static(*rt, "MColorObject", "interpolate", {red, blue, real(0.25f)});
    EXPECT_EQ(as_float(member(*rt, mixed, "r")), 0.25f);
    EXPECT_EQ(as_float(member(*rt, mixed, "g")), 0.0f);
    EXPECT_EQ(as_float(member(*rt, mixed, "b")), 0.75f);
    EXPECT_EQ(as_float(member(*rt, mixed, "a")), 0.25f * 0.5f + 0.75f);
    // Without a weight there is no colour, only nil.
    EXPECT_EQ(call_static(*rt, "MColorObject", "interpolate", {red, blue}).kind, script::Kind::nil);
    // Arguments that are not colours still give a colour object, with r at 0, and raise no error.
    const Value from_numbers = call_static(*rt, "MColorObject", "interpolate", {Value::of_int(3), text("x"), real(0.5f)});
    EXPECT_EQ(as_float(member(*rt, from_numbers, "r")), 0.0f);
    const Value half = construct(*rt, "MColorObject", {real(0.5f)});
    EXPECT_EQ(as_float(member(*rt, half, "r")), 0.5f);
    // Omitted components start at 1, not 0.
    EXPECT_EQ(as_float(member(*rt, half, "g")), 1.0f);
}

TEST(UtilityNatives, ArrayCountsAreBounded) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value array = rt->vm().root->find("Array")->value;
    // Negative counts and texts, even "9", give an empty array. Larger counts stop at 1048576 (2
    // to the power 20), so a script cannot ask for unlimited memory; the float 1e30 meets the same
    // limit.
    for (const auto& [count, size] : {std::pair{Value::of_int(3), 3u}, {Value::of_int(-1), 0u},
                                      {Value::string("9"), 0u}, {Value::of_int(2000000), 1048576u},
                                      {real(1e30f), 1048576u}}) {
        const Value v = rt->vm().call(array, std::vector<Value>{count});
        ASSERT_NE(v.items(), nullptr);
        EXPECT_EQ(v.items()->size(), size);
        // back() may not be called on an empty array; in the others the last element is checked to
        // be nil.
        if (!v.items()->empty()) {
            EXPECT_EQ(v.items()->back().kind, script::Kind::nil);
        }
    }
    EXPECT_TRUE(rt->vm().call(array).items()->empty());
}

TEST(UtilityNatives, GamePortNamesItsController) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value port = construct(*rt, "MGamePort");
    // Reads "data" and then "name" afresh at each call, so it sees what a change of port_name
    // does.
    const auto name = [&] { return member(*rt, member(*rt, port, "data"), "name").as_string(); };
    EXPECT_EQ(name(), "DUALSHOCK 2");
    // The controller follows the port's name: only slot 1 has one here, and naming slot 1 again
    // brings it back.
    port.heap->member(rt->vm(), port, "port_name")->set(rt->vm(), Value::string("PS2 slot2"));
    EXPECT_EQ(name(), "DISCONNECT");
    port.heap->member(rt->vm(), port, "port_name")->set(rt->vm(), Value::string("PS2 slot1"));
    EXPECT_EQ(name(), "DUALSHOCK 2");
}

TEST(UtilityNatives, CardFlagActionAndQuietObjects) {
    RuntimeKit kit;
    auto rt = installed(kit);
    rt->state().loaded_flag = 0;
    call_static(*rt, "MMemoryCardManager", "setExistValidGameData");
    // Without an argument the flag is set to 1; clearing it takes an explicit 0.
    EXPECT_EQ(rt->state().loaded_flag, 1);
    call_static(*rt, "MMemoryCardManager", "setExistValidGameData", {Value::of_int(0)});
    EXPECT_EQ(call_static(*rt, "MMemoryCardManager", "getExistValidGameData").integer, 0);
    // The fraction is cut toward zero: -4.7 becomes -4, where rounding down would give -5.
    call_static(*rt, "MMemoryCardManager", "setAction", {real(-4.7f)});
    EXPECT_EQ(call_static(*rt, "MMemoryCardManager", "getAction").integer, -4);
    const Value shell = construct(*rt, "MShell");
    // The command has no result a script could use: execute answers nil, and the object's pipe is
    // nil as well.
    EXPECT_EQ(call(*rt, shell, "execute", {Value::string("rm -rf /")}).kind, script::Kind::nil);
    EXPECT_EQ(member(*rt, shell, "pipe").kind, script::Kind::nil);
    EXPECT_EQ(as_float(member(*rt, construct(*rt, "MProgress"), "value")), 0.0f);
    EXPECT_EQ(call(*rt, construct(*rt, "MGpb"), "load").kind, script::Kind::nil);
}

} // namespace
} // namespace kelv::test
