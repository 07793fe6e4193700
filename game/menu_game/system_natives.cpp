// The statics of "MSystem", "MLocale" and "MUnit": region, language, video system, clock
// and the units the menus show. Console services that do not exist here answer fixed values.

#include "engine/base/saturate.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_classes.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

Value nothing(script::Vm&, const Value&, Args) { return Value(); }

// Halves away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t rounded(float value) { return torv::saturate_round<std::int32_t>(value); }

std::int32_t truncated(float value) { return args::to_int(value); }

// The explicit std::string makes the stored variant hold text, the alternative that `miles` looks
// for with get_if.
void set_text_option(GameState& game, const char* name, const char* text) { game.options[name] = std::string(text); }

// A missing option, or one that does not hold text, counts as kilometres. The same answer also
// picks feet or metres and pounds or kilograms.
bool miles(const GameState& game) {
    const auto it = game.options.find("unit_velocity");
    const auto* t = it == game.options.end() ? nullptr : std::get_if<std::string>(&it->second);
    return t && *t == "MPH";
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r gives null when the moment has no calendar form; the fixed text keeps the usual
    // layout. Below, tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    if (!localtime_r(&now, &t)) return "1970/01/01 00:00:00";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

// The natives' own language table, unlike `GameState::units_by_language`.
void sync_units(GameState& game, const std::string& language) {
    const char* velocity = "KMPH";
    const char* power = "PS";
    const char* torque = "KGFM";
    // A language not named here keeps KMPH, PS and KGFM. GB changes speed and power but keeps
    // KGFM; FR, IT, ES and PT change the power unit only.
    if (language == "US") velocity = "MPH", power = "HP", torque = "FTLB";
    else if (language == "GB") velocity = "MPH", power = "BHP";
    else if (language == "FR") power = "CH";
    else if (language == "IT" || language == "ES" || language == "PT") power = "CV";
    set_text_option(game, "unit_velocity", velocity);
    set_text_option(game, "unit_power", power);
    set_text_option(game, "unit_torque", torque);
}

// Works in whole hundredths: scale, multiply by 100, add a half, cut the fraction. The kilometre
// factor is the float nearest 0.001, given by its bits. For 5,000 m, miles give 3.106855, then
// 311.19, cut to 311, shown as "3.11miles"; kilometres give 500, shown as "5.00km".
std::string course_length_text(const GameState& game, float metres) {
    const bool mi = miles(game);
    const float f = mi ? 0.000621371f : std::bit_cast<float>(0x3A83126Fu);
    const std::int32_t c = truncated(std::fmaf(metres * f, 100.0f, 0.5f));
    char buffer[64];
    // The two-digit field keeps the zero after the point: 505 hundredths read "5.05", not "5.5".
    std::snprintf(buffer, sizeof buffer, "%d.%02d%s", c / 100, std::abs(c % 100), mi ? "miles" : "km");
    return buffer;
}

// The same method in tenths: 100 m is 328.084 ft, then 3281.34, cut to 3281 and shown as
// "328.1ft". In metres the factor is 1, so 12.34 m gives 123 and "12.3m".
std::string course_height_text(const GameState& game, float metres) {
    const bool ft = miles(game);
    const float f = ft ? 3.28084f : 1.0f;
    const std::int32_t c = truncated(std::fmaf(metres * f, 10.0f, 0.5f));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d%s", c / 10, std::abs(c % 10), ft ? "ft" : "m");
    return buffer;
}

} // namespace

// Registers the natives on the class. Most capture the Runtime pointer and read its configuration
// or state at each call, so a later change shows at once; the Runtime must outlive the module.
void install_system_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    // `text` and `number` build natives that ignore their arguments and give the same value at
    // each call.
    const auto text = [](std::string t) {
        return [t = std::move(t)](script::Vm&, const Value&, Args) { return Value::string(t); };
    };
    const auto number = [](std::int32_t n) { return [n](script::Vm&, const Value&, Args) { return Value::of_int(n); }; };
    static_fn(vm, cls, "GetRegionCode", [rt](script::Vm&, const Value&, Args) { return Value::string(rt->config().region); });
    static_fn(vm, cls, "GetLanguage", [rt](script::Vm&, const Value&, Args) { return Value::string(rt->config().language); });
    static_fn(vm, cls, "GetStaticLanguage", [rt](script::Vm&, const Value&, Args) { return Value::string(rt->config().language); });
    static_fn(vm, cls, "SetLanguage", [rt](script::Vm&, const Value&, Args a) {
        const std::string code = args::text(a, 0);
        rt->note("language: " + code);
        GameState& game = rt->state();
        // Must come before the option is overwritten below, because the old option text tells
        // whether the language really changes. With the same code as before, or an empty
        // `unit_language`, the units stay as they are.
        if (!game.unit_language.empty() && game.option_text("language") != code) game.units_by_language(code);
        rt->set_language(code);
        rt->state().options["language"] = code;
        return Value();
    });
    static_fn(vm, cls, "SyncUnitWithLanguage", [rt](script::Vm&, const Value&, Args) {
        // Takes the language from the configuration, not from the "language" option, and
        // overwrites all three unit options whatever they held.
        sync_units(rt->state(), rt->config().language);
        return Value();
    });
    static_fn(vm, cls, "GetVideoSystem", [rt](script::Vm&, const Value&, Args) {
        // Region codes are compared in lower case here, while the language codes in these natives
        // are upper case. Any region but "uk" counts as NTSC.
        return Value::string(rt->config().region == "uk" ? "PAL" : "NTSC");
    });
    static_fn(vm, cls, "GetVersionString", text(""));
    static_fn(vm, cls, "GetVersionBranch", text("vx4"));
    static_fn(vm, cls, "GetBuildNumber", number(0));
    static_fn(vm, cls, "GetStaticWideMode", number(0));
    static_fn(vm, cls, "GetMaxMemorySize", number(33554432));
    static_fn(vm, cls, "IsOEM", number(0));
    static_fn(vm, cls, "IsDrawPerfMeter", number(0));
    static_fn(vm, cls, "SetLoadingMode", [rt](script::Vm&, const Value&, Args a) {
        rt->state().menu_mode = args::text(a, 0);
        return Value();
    });
    static_fn(vm, cls, "SetDrawPerfMeter", nothing);
    static_fn(vm, cls, "DumpMemoryBlock", nothing);
    static_fn(vm, cls, "Reboot", nothing);
    static_fn(vm, cls, "GetCurrentDateTime", [](script::Vm&, const Value&, Args) {
        const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
        // Keeping the low 31 bits means the script never sees a negative time. The count starts
        // again from 0 at 2,147,483,648 seconds, in January 2038.
        return Value::of_int(static_cast<std::int32_t>(seconds & 0x7FFF'FFFFu));
    });
    static_fn(vm, cls, "GetCurrentDateTimeString", [](script::Vm&, const Value&, Args) { return Value::string(local_time_text()); });
    static_fn(vm, cls, "GetGMTDateTimeString", [](script::Vm&, const Value&, Args) { return Value::string(local_time_text()); });
}

// `get` follows the configuration's language while `set` ignores its argument; a script changes
// the language through SetLanguage of the system class instead.
void install_locale_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    static_fn(vm, cls, "get", [rt](script::Vm&, const Value&, Args) { return Value::string(rt->config().language); });
    static_fn(vm, cls, "set", nothing);
    static_fn(vm, cls, "isPal", [rt](script::Vm&, const Value&, Args) { return Value::of_int(rt->config().region == "uk" ? 1 : 0); });
}

// The unit pairs of the game state hold the factor first and the unit's name second. Display
// natives multiply their argument by the factor, so a script passes the game's base unit and must
// not convert it beforehand. Velocity and torque come back as floats, power as a whole number.
void install_unit_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    static_fn(vm, cls, "GetUnitOfVelocity", [rt](script::Vm&, const Value&, Args) {
        return Value::string(rt->state().velocity_unit().second);
    });
    static_fn(vm, cls, "GetVelocityForDisplay", [rt](script::Vm&, const Value&, Args a) {
        return args::of_float(args::number(a, 0) * rt->state().velocity_unit().first);
    });
    static_fn(vm, cls, "GetVelocityString", [rt](script::Vm&, const Value&, Args a) {
        // Rounds to the nearest whole number before making the text: a product of 99.5 reads "100"
        // and 99.4 reads "99".
        return Value::string(std::to_string(rounded(args::number(a, 0) * rt->state().velocity_unit().first)));
    });
    static_fn(vm, cls, "GetUnitOfPower", [rt](script::Vm&, const Value&, Args) {
        return Value::string(rt->state().power_unit().second);
    });
    static_fn(vm, cls, "GetPowerForDisplay", [rt](script::Vm&, const Value&, Args a) {
        return Value::of_int(rounded(args::number(a, 0) * rt->state().power_unit().first));
    });
    static_fn(vm, cls, "GetUnitOfTorque", [rt](script::Vm&, const Value&, Args) {
        return Value::string(rt->state().torque_unit().second);
    });
    static_fn(vm, cls, "GetTorqueForDisplay", [rt](script::Vm&, const Value&, Args a) {
        return args::of_float(args::number(a, 0) * rt->state().torque_unit().first);
    });
    static_fn(vm, cls, "GetUnitOfMass", [rt](script::Vm&, const Value&, Args) {
        // Mass has no option of its own and follows the velocity unit: "MPH" gives pounds,
        // anything else kilograms.
        return Value::string(miles(rt->state()) ? "lbs" : "kg");
    });
    static_fn(vm, cls, "GetCourseLengthString", [rt](script::Vm&, const Value&, Args a) {
        return Value::string(course_length_text(rt->state(), args::number(a, 0)));
    });
    static_fn(vm, cls, "GetCourseHeightString", [rt](script::Vm&, const Value&, Args a) {
        return Value::string(course_height_text(rt->state(), args::number(a, 0)));
    });
    static_fn(vm, cls, "SetUnitSystemByLanguage", nothing);
    static_fn(vm, cls, "IsCalendarTypeDayFirst", [rt](script::Vm&, const Value&, Args) {
        const std::string& l = rt->config().language;
        // Only JP, KR and TW give 0; an unknown or empty language counts as day first.
        return Value::of_int(l == "JP" || l == "KR" || l == "TW" ? 0 : 1);
    });
}

} // namespace kelv::menu
