/*
 * Lists the licence tests and reads or changes the medal and best time of each. A test lives in
 * two places: a word in license_words, found by its race unit, and a table of ten times in the
 * course_records bytes, found by its record unit. Words are read and written directly, while times
 * are read from the bytes but inserted and deleted through the game's script object. set_medal and
 * set_time change both places, so that the medal shown and the times listed agree. read_licenses
 * has to run first, since the other methods work on the tests it builds.
 */
#include "game/db/race_labels.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/medal_times.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/record_objects.h"
#include "game/menu_race/records.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <cstdio>

namespace kelv::menu {

namespace {

constexpr const char* kLicenseCodes[] = {"l0b", "l0a", "lib", "lia", "l0s", "l0c"};
constexpr std::int32_t kTestsPerLicense = 16;
constexpr std::size_t kEntries = 10;
constexpr std::size_t kEntrySize = 44;
// The lowest four bits, the type, are 0, which medal reads as no medal; the three result fields
// above them are all 15.
constexpr std::uint32_t kCleared = 0xFFF0;
constexpr const char* kNoPassCode = "--------";
constexpr const char* kMedalNames[] = {"", "bronze", "silver", "gold"};

// The race record result of a medal: 9 gold, 10 silver, 11 bronze.
std::uint32_t medal_result(SaveEditor::Medal medal) { return 12u - static_cast<std::uint32_t>(medal); }

// Bits 12 to 31 kept; type 1 and the result as result and present result.
std::uint32_t medal_word(std::uint32_t word, std::uint32_t result) {
    // A gold on a cleared word goes from 0xFFF0 to 0xF991: bits 12 to 15 stay, and 9 is written to
    // both result fields.
    return (word & 0xFFFFF000u) | result << 8 | result << 4 | 1u;
}

// Reads the time at the start of a 44-byte entry, lowest byte first. A negative unit or a place
// past the end of the block gives kNoTime, the same answer as an empty entry, so callers need only
// one test.
std::uint32_t entry_time(const GameState& state, std::int32_t record_unit, std::size_t entry) {
    const std::size_t at = static_cast<std::size_t>(record_unit) * kLicenseUnitSize + entry * kEntrySize;
    const std::vector<std::uint8_t>& block = state.course_records;
    if (record_unit < 0 || at + 4 > block.size()) return kNoTime;
    return std::uint32_t{block[at]} | std::uint32_t{block[at + 1]} << 8 | std::uint32_t{block[at + 2]} << 16 |
           std::uint32_t{block[at + 3]} << 24;
}

} // namespace

// A unit outside the table reads as a cleared word, and put_word ignores a write to it, so callers
// need no range check of their own.
std::uint32_t SaveEditor::word(std::int32_t unit) const {
    const auto& words = runtime_->state().license_words;
    return unit >= 0 && static_cast<std::size_t>(unit) < words.size() ? words[static_cast<std::size_t>(unit)]
                                                                         : kCleared;
}

void SaveEditor::put_word(std::int32_t unit, std::uint32_t value) {
    auto& words = runtime_->state().license_words;
    if (unit >= 0 && static_cast<std::size_t>(unit) < words.size()) words[static_cast<std::size_t>(unit)] = value;
}

void SaveEditor::read_licenses() {
    licenses.clear();
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    for (const char* code : kLicenseCodes) {
        // The number 0000 after a licence code names the licence as a whole; its tests count from
        // 0001.
        License license{code, text("PresentRoot", "LicenseName", std::string(code) + "0000"), {}};
        for (std::int32_t number = 1; number <= kTestsPerLicense; ++number) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%s%04d", code, static_cast<int>(number));
            LicenseTest test;
            test.code = buffer;
            test.unit = database.race_unit(test.code);
            // Tests the race database does not know are left out, and a licence left with no tests
            // is not listed at all.
            if (test.unit < 0) continue;
            test.name = text("PresentRoot", "LicenseName", test.code);
            const auto record = records::license_unit_index(test.code);
            // With -1 the test has no table of times: best_time gives kNoTime, set_time refuses,
            // and set_medal changes the word only.
            test.record_unit = record ? static_cast<std::int32_t>(*record) : -1;
            // The labels are tried in order and the first one with a RACE row supplies the medal
            // times. If none has one, the times keep their defaults.
            for (const std::string& label : db::race_labels(test.code, n.config.region)) {
                const auto row = database.row("RACE", label);
                if (!row || row->empty()) continue;
                test.times = medal_times(*row);
                break;
            }
            license.tests.push_back(std::move(test));
        }
        if (!license.tests.empty()) licenses.push_back(std::move(license));
    }
}

// Takes the medal from bits 4 to 7 of the word, so 0xF991 gives 9 and gold. A type of 0 or any
// other result counts as no medal.
SaveEditor::Medal SaveEditor::medal(const LicenseTest& test) const {
    const std::uint32_t w = word(test.unit);
    if ((w & 15u) == 0) return Medal::none;
    switch (w >> 4 & 15u) {
    case 9: return Medal::gold;
    case 10: return Medal::silver;
    case 11: return Medal::bronze;
    default: return Medal::none;
    }
}

// Entry 0 is taken to be the fastest, as the table is kept in order of time.
std::uint32_t SaveEditor::best_time(const LicenseTest& test) const {
    return entry_time(runtime_->state(), test.record_unit, 0);
}

script::Value SaveEditor::license_unit(const LicenseTest& test) {
    const script::Value record = vm().attribute(game(), "license_record");
    const script::Value code = script::Value::string(test.code);
    return method(record, "getUnit", {&code, 1});
}

// Sets the word first, then makes the times fit it: entries too good for the medal go, and the
// medal's own time is added if nothing left is good enough.
void SaveEditor::set_medal(const LicenseTest& test, Medal medal) {
    if (medal == Medal::none) put_word(test.unit, kCleared);
    else put_word(test.unit, medal_word(word(test.unit), medal_result(medal)));
    if (test.record_unit < 0) return;
    const script::Value unit = license_unit(test);
    if (unit.kind == script::Kind::nil) return;
    const std::uint32_t silver = test.times[static_cast<std::size_t>(Medal::silver)];
    const std::uint32_t gold = test.times[static_cast<std::size_t>(Medal::gold)];
    // Runs from the last entry to the first, so that a deletion cannot shift an entry that is
    // still to be looked at.
    for (std::size_t k = kEntries; k-- > 0;) {
        const std::uint32_t time = entry_time(state(), test.record_unit, k);
        if (time == kNoTime) continue;
        bool drop = false;
        if (medal == Medal::none) drop = true;
        else if (medal == Medal::bronze) drop = (silver != 0 && time <= silver) || (gold != 0 && time <= gold);
        else if (medal == Medal::silver) drop = gold != 0 && time <= gold;
        if (!drop) continue;
        const script::Value index = script::Value::of_int(static_cast<std::int32_t>(k));
        method(unit, "deleteEntry", {&index, 1});
    }
    if (medal == Medal::none) return;
    const std::uint32_t t = test.times[static_cast<std::size_t>(medal)];
    const std::uint32_t best = entry_time(state(), test.record_unit, 0);
    // Nothing is inserted when the medal's time is unknown or when a remaining time already
    // reaches it.
    if (t == 0 || (best != kNoTime && best <= t)) return;
    const script::Value entry[] = {script::Value::of_int(static_cast<std::int32_t>(t)),
                                   script::Value::string(kMedalNames[static_cast<std::size_t>(medal)]),
                                   script::Value::string(kNoPassCode)};
    method(unit, "insertEntry", entry);
}

// Makes the given time the best one and awards the medal it earns. Returns false without changing
// anything for a time of 0, a test without a table, or a time slower than bronze; a bronze time of
// 0 therefore refuses every time.
bool SaveEditor::set_time(const LicenseTest& test, std::uint32_t time) {
    if (time == 0 || test.record_unit < 0 || test.times[static_cast<std::size_t>(Medal::bronze)] < time) return false;
    const script::Value unit = license_unit(test);
    if (unit.kind == script::Kind::nil) return false;
    for (std::size_t k = kEntries; k-- > 0;) {
        const std::uint32_t entry = entry_time(state(), test.record_unit, k);
        // Only entries as fast as the new time or faster are removed; slower ones stay below it.
        if (entry == kNoTime || entry > time) continue;
        const script::Value index = script::Value::of_int(static_cast<std::int32_t>(k));
        method(unit, "deleteEntry", {&index, 1});
    }
    Medal earned = Medal::bronze;
    // Tested from the best medal down, because a gold time is also within the silver limit.
    if (time <= test.times[static_cast<std::size_t>(Medal::gold)]) earned = Medal::gold;
    else if (time <= test.times[static_cast<std::size_t>(Medal::silver)]) earned = Medal::silver;
    const script::Value entry[] = {script::Value::of_int(static_cast<std::int32_t>(time)),
                                   script::Value::string(kMedalNames[static_cast<std::size_t>(earned)]),
                                   script::Value::string(kNoPassCode)};
    method(unit, "insertEntry", entry);
    put_word(test.unit, medal_word(word(test.unit), medal_result(earned)));
    return true;
}

// Asks the game's own script rather than counting medals here, so the answer follows the game's
// rule for a passed licence.
bool SaveEditor::license_held(const License& license) {
    const script::Value record = vm().attribute(game(), "race_record");
    const script::Value code = script::Value::string(license.code);
    return method(record, "isLicensePassed", {&code, 1}).truthy();
}

} // namespace kelv::menu
