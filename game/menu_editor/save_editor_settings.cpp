/*
 * Builds the list of tuning rows for the car in a save slot, writes one changed row back, and
 * formats a row's number as text; it also reads and changes the car's wheels and wing. Tuning goes
 * through the car's own script methods: settings() asks them for ranges and current values, and
 * set_setting() uses the key and index stored in a row to choose the setter. Some rows show a
 * converted number, so the conversions in those two functions must stay exact inverses. The
 * changing functions work on car() or the record and end with refresh(), while the reading ones
 * leave the slot alone.
 */
#include "game/menu_editor/save_editor.h"

#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace kelv::menu {

namespace {

using script::Value;

constexpr std::int32_t kWheelKind = 29;
// Position of the 8-byte wing code within a settings sheet's data; wing() reads it from the active
// sheet.
constexpr std::size_t kWingPlace = 256;
// This kind and the next two are arguments to getEquipedParts; kAycc and kMultiDamper are compared
// with its answers.
constexpr std::int32_t kSuspensionKind = 3;
constexpr std::int32_t kLsdKind = 24;
constexpr std::int32_t kNosKind = 27;
constexpr std::int32_t kAycc = 5;
constexpr std::int32_t kMultiDamper = 3;

// Anything that does not read as an integer counts as 0, so a failed script call looks the same as
// a stored 0.
std::int32_t number(const Value& value) { return args::integer_of(value).value_or(0); }

// Narrows sums made in 64 bits; a result outside the 32-bit range becomes the nearest limit
// instead of wrapping.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// Below `min` gives `min`, above `max` gives `max`.
std::int32_t held(std::int32_t v, std::int32_t min, std::int32_t max) { return v < min ? min : v > max ? max : v; }

// A value that is not an array gives an empty list, which the size checks in settings() then treat
// as a group the car lacks. Items that are not numbers become 0 and keep their place, because
// callers read ranges by position.
std::vector<std::int32_t> ints(const Value& list) {
    std::vector<std::int32_t> out;
    if (list.kind != script::Kind::array || !list.items()) return out;
    for (const Value& v : *list.items()) out.push_back(number(v));
    return out;
}

// Wraps any number, negative ones included, into 0..3: 5 gives 1, and -1 gives (-1 + 4) % 4 = 3.
// The second remainder is needed because % keeps the sign of its left side.
std::size_t family_of(std::int32_t family) { return static_cast<std::size_t>((family % 4 + 4) % 4); }

} // namespace

// Rows come out in the order they are added here, group by group. A group is skipped when its
// range list is too short for the positions read from it, and a slot without a car gives an empty
// list.
std::vector<SaveEditor::Setting> SaveEditor::settings(std::int32_t slot) {
    std::vector<Setting> out;
    const Value car = unbound_car(slot);
    if (car.kind == script::Kind::nil) return out;
    const auto ask = [&](const std::string& name, std::vector<Value> arguments = {}) { return method(car, name, arguments); };
    const auto range = [&](const std::string& name, std::vector<Value> arguments = {}) { return ints(ask(name, std::move(arguments))); };
    const auto fitted = [&](std::int32_t kind) { return number(ask("getEquipedParts", {Value::of_int(kind)})); };

    // These three strings are state shared by the lambdas below: group() sets them, label() reads
    // root, and row() reads getter and group_label. A row added before its group() call would
    // therefore ask the wrong getter.
    std::string group_label;
    std::string getter;
    std::string root;
    // Reads the row's value and adds the row when `shown` holds for it and its range is not empty.
    const auto row = [&](std::string label, const char* key, std::int32_t index, std::int32_t min, std::int32_t max,
                         std::int32_t decimals, std::int32_t offset,
                         const std::function<bool(std::int32_t)>& shown = {},
                         const std::function<std::int32_t(std::int32_t)>& value_of = {}) {
        // The test on `shown` and value_of both receive the number as the car stores it; only the
        // row's value is converted.
        const std::int32_t current = number(ask(getter, {Value::of_int(index)}));
        if (shown && !shown(current)) return;
        // A range with a single value leaves nothing to adjust, so it gives no row.
        if (!(min < max)) return;
        Setting s;
        s.label = std::move(label);
        // Conversion comes before clamping because min and max are in the row's units, not the
        // stored ones.
        s.value = held(value_of ? value_of(current) : current, min, max);
        s.min = min;
        s.max = max;
        s.decimals = decimals;
        s.offset = offset;
        s.group_label = group_label;
        s.key = key;
        s.index = index;
        out.push_back(std::move(s));
    };
    const auto label = [&](const std::string& key, const char* suffix = "") { return setting_label(root, key) + suffix; };
    // Builds the getter from the name, so "Gear" asks getGearSetting. The heading may come from
    // another root than the rows, as with SettingRoot and SuspensionRoot.
    const auto group = [&](const char* group_root, const char* group_key, const char* row_root, const char* name) {
        group_label = setting_label(group_root, group_key);
        root = row_root;
        getter = std::string("get") + name + "Setting";
    };
    const char* front = ", front";
    const char* rear = ", rear";
    const auto positive = [](std::int32_t v) { return v >= 1; };

    std::vector<std::int32_t> r = range("getSuspensionRange");
    if (r.size() >= 42) {
        group("SettingRoot", "Suspension", "SuspensionRoot", "Suspension");
        // The fitted suspension decides which damper rows appear: either one combined row per
        // axle, or separate shrink and expand rows.
        const bool multi = fitted(kSuspensionKind) == kMultiDamper;
        const auto multi_shown = [multi](std::int32_t v) { return multi && v >= 1; };
        const auto single_shown = [multi](std::int32_t v) { return !multi && v >= 1; };
        row(label("spring rate", front), "Suspension", 14, r[12], r[13], 1, 0);
        row(label("spring rate", rear), "Suspension", 15, r[14], r[15], 1, 0);
        row(label("ride height", front), "Suspension", 12, r[0], r[1], 0, 0);
        row(label("ride height", rear), "Suspension", 13, r[2], r[3], 0, 0);
        // "Dampers" and "Damper" are told apart by set_setting(): the first writes four settings
        // from its index on, the second two. Index 0 here thus covers 0..3 and index 4 covers
        // 4..7, and the value shown is that of the first one.
        row(label("damper", front), "Dampers", 0, 1, r[16], 0, 0, multi_shown);
        row(label("damper", rear), "Dampers", 4, 1, r[26], 0, 0, multi_shown);
        row(label("damper shrink", front), "Damper", 0, 1, r[16], 0, 0, single_shown);
        row(label("damper shrink", rear), "Damper", 4, 1, r[26], 0, 0, single_shown);
        row(label("damper expand", front), "Damper", 2, 1, r[21], 0, 0, single_shown);
        row(label("damper expand", rear), "Damper", 6, 1, r[31], 0, 0, single_shown);
        row(label("camber", front), "Suspension", 8, r[4], r[5], 1, 0);
        row(label("camber", rear), "Suspension", 9, r[6], r[7], 1, 0);
        // The offset changes only the text: a stored 128 is shown as 0 and 130 as 2.
        row(label("toe", front), "Suspension", 10, r[8], r[9], 0, -128);
        row(label("toe", rear), "Suspension", 11, r[10], r[11], 0, -128);
        // A stored value below 1 hides the row; without that test the clamp would show it as 1.
        row(label("stabilizer", front), "Suspension", 16, 1, r[36], 0, 0, positive);
        row(label("stabilizer", rear), "Suspension", 17, 1, r[39], 0, 0, positive);
    }

    r = range("getBrakeControllerRange");
    if (r.size() >= 6) {
        group("BrakeRoot", "brake", "BrakeRoot", "BrakeController");
        row(label("brake", front), "BrakeController", 0, 1, r[0], 0, 0, positive);
        row(label("brake", rear), "BrakeController", 1, 1, r[3], 0, 0, positive);
    }

    r = range("getGearRange", {Value::of_int(0)});
    // Seven gears read up to position 7 + 2 * 7 + 1 = 22, hence at least 23 entries.
    if (r.size() >= 23 && r[2] < r[3]) {
        group("GearRoot", "Gear Ratio", "GearRoot", "Gear");
        // r[4] limits the number of gear rows, and 7 caps it so that index 8 stays with the final
        // gear and 9 with the auto setting.
        for (std::int32_t g = 1; g <= std::min(r[4], 7); ++g) {
            const std::int32_t current = number(ask(getter, {Value::of_int(g)}));
            const auto lo = static_cast<std::size_t>(7 + 2 * g);
            // The range is widened to take in the current ratio. With limits 1000 and 2000 and a
            // current 900 the row runs from 900 to 2000, so the clamp does not alter a ratio that
            // is already set.
            row(label("gear" + std::to_string(g)), "Gear", g, std::min(r[lo], current), std::max(r[lo + 1], current), 3, 0);
        }
        row(label("final"), "Gear", 8, r[0], r[1], 3, 0);
        // The offset makes the lowest step read as 1: with r[2] = 5, a value of 5 is shown as 5 +
        // (1 - 5) = 1.
        row(label("auto setting"), "GearAuto", 9, r[2], r[3], 0, saturated(std::int64_t{1} - r[2]));
    }

    r = range("getLSDRange");
    if (r.size() >= 12) {
        group("LSDRoot", "LSD", "LSDRoot", "LSD");
        row(label("initial torque", front), "LSD", 0, r[0], r[1], 0, 0);
        // Both branches edit setting 3 over the same range and differ only in label. The AYCC text
        // is fetched directly so that root stays LSDRoot for the rows below.
        if (fitted(kLsdKind) == kAycc) row(setting_label("AYCCRoot", "AYCC"), "LSD", 3, r[6], r[7], 0, 0);
        else row(label("initial torque", rear), "LSD", 3, r[6], r[7], 0, 0);
        row(label("LSD accel", front), "LSD", 1, r[2], r[3], 0, 0);
        row(label("LSD accel", rear), "LSD", 4, r[8], r[9], 0, 0);
        row(label("LSD decel", front), "LSD", 2, r[4], r[5], 0, 0);
        row(label("LSD decel", rear), "LSD", 5, r[10], r[11], 0, 0);
    }

    const std::vector<std::int32_t> a = range("getASCCRange");
    const std::vector<std::int32_t> t = range("getTCSCRange");
    group("AIDRoot", "DrivingAid", "AIDRoot", "ASCC");
    // Stored 0 and 1 both show as 0, and from 2 on the row shows one less. With a[0] = 5 the row
    // runs 0..4, and 4 is written back as 5.
    const auto ascc_shown = [](std::int32_t v) { return v < 2 ? 0 : v - 1; };
    if (a.size() >= 9 && a[0] >= 1) row(label("ASM_VSC"), "ASCC", 0, 0, saturated(std::int64_t{a[0]} - 1), 0, 0, {}, ascc_shown);
    if (a.size() >= 9 && a[6] >= 1) row(label("ASM_VUC"), "ASCC", 1, 0, saturated(std::int64_t{a[6]} - 1), 0, 0, {}, ascc_shown);
    if (!t.empty() && t[0] >= 1) {
        // Only the getter changes, so this row stays under the DrivingAid heading and its labels.
        getter = "getTCSCSetting";
        // The scale runs backwards apart from 0: with t0 = 10 a stored 1 shows as 10 and a stored
        // 10 as 1. The same formula converts back in set_setting().
        const std::int32_t t0 = t[0];
        row(label("TCSController"), "TCSC", 0, 0, t0, 0, 0, {},
            [t0](std::int32_t v) { return v == 0 ? 0 : saturated(std::int64_t{t0} - v + 1); });
    }

    r = range("getDriveTrainRange");
    if (r.size() >= 2) {
        group("DriveTrainRoot", "DriveTrain", "DriveTrainRoot", "DriveTrain");
        row(label("VariableCenterDef"), "DriveTrain", 0, r[0], r[1], 0, 0);
    }

    r = range("getRacingModifyRange");
    if (r.size() >= 4) {
        group("AeroRoot", "aero", "AeroRoot", "RacingModify");
        row(label("aero", front), "RacingModify", 0, r[0], r[1], 0, 0);
        row(label("aero", rear), "RacingModify", 1, r[2], r[3], 0, 0);
    }

    r = range("getNOSRange");
    if (r.size() >= 3) {
        group("NosRoot", "NOS TITLE", "NosRoot", "NOS");
        // The row needs a fitted part as well as a range, since the range alone does not show that
        // one is fitted.
        if (fitted(kNosKind) >= 1) row("Nitrous strength", "NOS", 0, r[1], r[2], 0, 0);
    }

    r = range("getBallastRange");
    if (r.size() >= 4) {
        group("BallastRoot", "WeightBalance", "BallastRoot", "Ballast");
        row(label("Weight", " (kg)"), "Ballast", 0, r[0], r[1], 0, 0);
        row(label("Balance"), "Ballast", 1, r[2], r[3], 0, 0);
    }
    return out;
}

// Expects a row made by settings() for the same slot, since it relies on that row's key, index and
// limits. The value is in the row's units, and one outside the limits is clamped, not refused.
void SaveEditor::set_setting(std::int32_t slot, const Setting& setting, std::int32_t value) {
    const Value car_value = car(slot);
    if (car_value.kind == script::Kind::nil) return;
    (void)method(car_value, "loadPartsInfo", {});
    value = held(value, setting.min, setting.max);
    const auto set = [&](const std::string& name, std::int32_t index, std::int32_t v) {
        (void)method(car_value, name, std::vector<Value>{Value::of_int(index), Value::of_int(v)});
    };
    const std::string& key = setting.key;
    if (key == "ASCC") {
        set("setASCCSetting", setting.index, value == 0 ? 0 : saturated(std::int64_t{value} + 1));
    } else if (key == "TCSC") {
        // The top of the scale is asked for again because the stored number counts down from it;
        // if the range is empty, 0 is written.
        const std::vector<std::int32_t> t = ints(method(car_value, "getTCSCRange", {}));
        set("setTCSCSetting", 0, value == 0 || t.empty() ? 0 : saturated(std::int64_t{t[0]} - value + 1));
    } else if (key == "Damper" || key == "Dampers") {
        // Must match the indexes given to the damper rows: "Damper" at index 2 writes settings 2
        // and 3, "Dampers" at index 4 writes 4 to 7.
        const std::int32_t count = key == "Damper" ? 2 : 4;
        for (std::int32_t i = 0; i < count; ++i) set("setSuspensionSetting", saturated(std::int64_t{setting.index} + i), value);
    } else if (key == "GearAuto") {
        set("setGearSetting", 9, value);
        (void)method(car_value, "setGearAuto", {});
    } else {
        set("set" + key + "Setting", setting.index, value);
    }
    refresh(slot);
}

std::string SaveEditor::setting_text(const Setting& setting) {
    // Added in 64 bits so that a large value plus its offset cannot overflow.
    const std::int64_t v = std::int64_t{setting.value} + setting.offset;
    char text[32];
    if (setting.decimals == 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        return text;
    }
    // The power wraps as an unsigned 32-bit number and is 0 from 32 places on; then, as below
    // one place, the value is not divided. More places than the buffer holds are cut off.
    std::uint32_t power = 1;
    // One factor of ten per decimal place: value 125 with one place is divided by 10 and gives
    // "12.5".
    for (std::int32_t i = 0; i < std::min(setting.decimals, 32); ++i) power *= 10;
    const int places = std::clamp(setting.decimals, 0, static_cast<std::int32_t>(sizeof text));
    std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(v) / (power == 0 ? 1 : power));
    return text;
}

// A slot without a car answers false, as does a car whose script reports the change as disabled.
bool SaveEditor::wheels_allowed(std::int32_t slot) {
    const Value car = unbound_car(slot);
    return car.kind != script::Kind::nil && !method(car, "isChangeWheelDisabled", {}).truthy();
}

bool SaveEditor::wing_allowed(std::int32_t slot) {
    const Value car = unbound_car(slot);
    return car.kind != script::Kind::nil && !method(car, "isChangeWingDisabled", {}).truthy();
}

// Gives the label of the stored wheel code, or an empty string when the slot has no entry, no
// record or no wheel in that family.
std::string SaveEditor::wheel(std::int32_t slot, std::int32_t family) {
    const GarageEntry* e = entry(slot);
    if (!e || e->has_record != 1) return {};
    const std::int64_t code = e->record.wheels[family_of(family)];
    if (code == sim::kNoPart) return {};
    GameNatives& n = natives();
    // Must run before the lookup, since it is the call that gets the database loaded.
    n.database->get(n.config);
    return n.database->label(code);
}

// Writes the code straight into the record and then calls syncWheel on the car, so the record has
// to be changed first. An empty name removes the wheel by storing kNoPart.
void SaveEditor::set_wheel(std::int32_t slot, std::int32_t family, const std::string& name) {
    CarRecord* r = record(slot, true);
    if (!r) return;
    GameNatives& n = natives();
    n.database->get(n.config);
    r->wheels[family_of(family)] = name.empty() ? sim::kNoPart : n.database->code(kWheelKind, name);
    (void)method(car(slot), "syncWheel", {});
    refresh(slot);
}

std::string SaveEditor::wing(std::int32_t slot) {
    const GarageEntry* e = entry(slot);
    if (!e || e->has_record != 1) return {};
    std::int64_t code;
    // Copied as bytes because the sheet is raw data with no typed field here; only the active
    // sheet is read.
    std::memcpy(&code, e->record.sheets[e->record.active()].data() + kWingPlace, 8);
    if (code == sim::kNoPart) return {};
    GameNatives& n = natives();
    n.database->get(n.config);
    return n.database->label(code);
}

// Unlike set_wheel(), leaves the record to the car's setWing method.
void SaveEditor::set_wing(std::int32_t slot, const std::string& name) {
    const Value car_value = car(slot);
    if (car_value.kind == script::Kind::nil) return;
    // An empty name is passed as a default Value, not as an empty text.
    const Value argument[] = {name.empty() ? Value{} : Value::string(name)};
    (void)method(car_value, "setWing", argument);
    refresh(slot);
}

} // namespace kelv::menu
