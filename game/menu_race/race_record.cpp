/*
 * Reads and changes the packed words in which the game state keeps the results of licence tests,
 * events and missions. The database turns a race label into an index of the words, and the rules
 * on licence categories and mission ranges then judge the type and best result found there.
 * Smaller result numbers are better, which the comparisons rest on. The script objects hold
 * pointers rather than copies, so a script's write reaches the game state at once. The database
 * has to be loaded before a label is looked up.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/record_numbers.h"
#include "game/menu_race/record_objects.h"
#include "game/menu_race/records.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <string>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// The race record unit word: bits 0-3 the type, 4-7 the best result, 8-11 the present
// result, 12-15 the spot result, 16-23 the best score; bits 24 and up are not touched.
constexpr std::array<std::string_view, 4> kUnitTypes = {"none", "license", "event", "mission"};
constexpr std::uint32_t kUnknownType = 15;
constexpr std::uint32_t kLicenseType = 1;
constexpr unsigned kResultShift = 4;
constexpr unsigned kPresentShift = 8;
constexpr unsigned kSpotShift = 12;
constexpr unsigned kScoreShift = 16;
constexpr std::uint32_t kBronze = 11;
constexpr std::uint32_t kSilver = 10;
constexpr std::uint32_t kGold = 9;
constexpr std::uint32_t kRed = 12;
constexpr std::uint32_t kHeld = 0x991; // type "license", result and present result "gold"

constexpr std::array<std::string_view, 5> kCategories = {"l0b", "l0a", "lib", "lia", "l0s"};
constexpr int kTests = 16;

// The shift comes before the mask, so the mask is given for the lowest bits: 0x991 with shift 4
// becomes 0x99, and the field is 9.
std::uint32_t field(std::uint32_t word, unsigned shift, std::uint32_t mask = 15) { return word >> shift & mask; }
// The value is masked as well, so one that is too large loses its high bits instead of spilling
// into the next field.
void set_field(std::uint32_t& word, unsigned shift, std::uint32_t value, std::uint32_t mask = 15) {
    word = (word & ~(mask << shift)) | (value & mask) << shift;
}

// A name outside kUnitTypes becomes 15, which fits the four type bits and which the "type"
// property shows as an empty text.
std::uint32_t unit_type(std::string_view name) {
    return static_cast<std::uint32_t>(name_index(kUnitTypes, name).value_or(kUnknownType));
}

// The label of a licence test or a mission, "%s%04d" of the prefix (up to a zero byte) and
// the number, built as the console does in 16 bytes: at most 15 characters.
std::string test_label(std::string_view prefix, std::int64_t number) {
    constexpr std::size_t kMost = 15;
    // Without a zero byte find gives npos, and min then cuts the prefix at 15 characters.
    std::string label(prefix.substr(0, std::min(prefix.find('\0'), kMost)));
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number < 0 ? -number : number).ptr;
    // The width of four includes the minus sign, as in printf: 7 after "l0b" gives "l0b0007",
    // while -5 is written "-005".
    const auto count = static_cast<std::size_t>(end - digits) + (number < 0 ? 1 : 0);
    if (number < 0) label += '-';
    if (count < 4) label.append(4 - count, '0');
    label.append(digits, end);
    if (label.size() > kMost) label.resize(kMost);
    return label;
}

// The unit word of a test label; none when the label names no race.
const std::uint32_t* unit_word(Database& database, const GameState& game, const std::string& label) {
    // A race index past the held words is treated like an unknown label, so callers have a single
    // null check to make.
    const std::int32_t unit = database.race_unit(label);
    return unit < 0 || static_cast<std::size_t>(unit) >= game.license_words.size()
               ? nullptr
               : &game.license_words[static_cast<std::size_t>(unit)];
}

using Rule = bool (*)(std::uint32_t type, std::uint32_t result);

// Tests 1 to `last` of the prefix all name races whose words pass the rule.
bool every_test(Database& database, const GameState& game, std::string_view prefix, int last, Rule rule) {
    // The first failure ends the walk. A label without a race fails too, so an absent test cannot
    // count as passed.
    for (int n = 1; n <= last; ++n) {
        const std::uint32_t* word = unit_word(database, game, test_label(prefix, n));
        if (!word || !rule(field(*word, 0), field(*word, kResultShift))) return false;
    }
    return true;
}

bool race_type(std::uint32_t t) { return t == 2 || t == 3; }
// The result field has two scales. For a licence test gold is 9 and red 12; for types 2 and 3 the
// value 0 is the perfect one, so the type has to be checked along with the number.
bool perfect(std::uint32_t t, std::uint32_t r) { return (t == kLicenseType && r == kGold) || (race_type(t) && r == 0); }
bool all_silver(std::uint32_t t, std::uint32_t r) {
    return r != kNoResult && ((t == kLicenseType && r <= kSilver) || (race_type(t) && r <= 1));
}
bool passed(std::uint32_t t, std::uint32_t r) { return (t == kLicenseType && r <= kRed) || (race_type(t) && r == 0); }
// The type is ignored here, so results 0 to 11 pass for a word of any type.
bool bronze(std::uint32_t, std::uint32_t r) { return r <= kBronze; }

// The leading decimal integer of a text as strtol reads it (white space and a sign first),
// saturated to 32 bits; 0 without digits.
std::int64_t leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t n = 0;
    // Capping at 2^32 after each digit keeps n * 10 + 9 inside 64 bits however long the text is.
    // The cap still lies above INT32_MAX, so the final clamp saturates correctly.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min<std::int64_t>(n * 10 + (text[i] - '0'), 1ll << 32);
    return std::clamp<std::int64_t>(negative ? -n : n, INT32_MIN, INT32_MAX);
}

bool missions_clear(Database& database, const GameState& game, std::string_view range, const Value& result) {
    // Reading stops at the first character that is no digit, so "5,8" gives 5 here and 8 from the
    // part after the comma. A text without a comma stands for one mission.
    const std::int64_t first = leading_number(range);
    const std::size_t comma = range.find(',');
    const std::int64_t last = comma == std::string_view::npos ? first : leading_number(range.substr(comma + 1));
    const std::uint32_t threshold = result_number(result);
    // The 64-bit counter lets the loop end even when last is INT32_MAX. When last lies below first
    // there is nothing to check and the answer is true.
    for (std::int64_t m = first; m <= last; ++m) {
        const std::uint32_t* word = unit_word(database, game, test_label("l0m", m));
        if (!word) return false;
        const std::uint32_t r = field(*word, kResultShift);
        // kNoResult is tested on its own, so a mission without a result fails whatever the
        // threshold is.
        if (r == kNoResult || r > threshold) return false;
    }
    return true;
}

// A result field of the unit word as a property: its name, written by `result_number`.
void result_property(Object& o, const std::string& name, std::uint32_t* word, unsigned shift) {
    // The masked field can be 0 to 15, so kResults needs a name for each of these sixteen values.
    o.property(
        name, [word, shift] { return Value::string(std::string(kResults[field(*word, shift)])); },
        [word, shift](const Value& v) { set_field(*word, shift, result_number(v)); });
}

// The accessors keep the address of the word, which must stay in place for as long as a script
// holds the object.
std::shared_ptr<Object> make_unit(std::uint32_t& unit) {
    auto object = std::make_shared<Object>("MRaceRecordUnit");
    Object& o = *object;
    std::uint32_t* word = &unit;
    o.property(
        "type",
        [word] {
            const std::uint32_t t = field(*word, 0);
            return Value::string(t < kUnitTypes.size() ? std::string(kUnitTypes[t]) : std::string());
        },
        [word](const Value& v) { set_field(*word, 0, unit_type(v.kind == Kind::nil ? std::string() : v.to_string())); });
    result_property(o, "result", word, kResultShift);
    result_property(o, "present_result", word, kPresentShift);
    result_property(o, "spot_result", word, kSpotShift);
    // Resets the spot result alone; the best and present results and the score keep their values.
    o.method("refreshResult", [word](script::Vm&, const Value&, Args) {
        set_field(*word, kSpotShift, kNoResult);
        return Value();
    });
    o.method("update", [word](script::Vm&, const Value&, Args a) {
        const std::uint32_t t = !a.empty() && a[0].kind == Kind::text ? unit_type(a[0].as_string()) : kUnknownType;
        const std::uint32_t r = result_number(a.size() > 1 ? a[1] : Value());
        const std::uint32_t held = field(*word, 0);
        // A word of type 0 has no record yet: it takes the type and stores the result as both best
        // and present. The spot result and the score, from bit 12 up, are kept.
        if (held == 0) {
            *word = (*word & ~0xFFFu) | t | r << kResultShift | r << kPresentShift;
            return Value::of_int(1);
        }
        // A word that belongs to another type is left as it is.
        if (held != t) return Value::of_int(0);
        // The present result follows each accepted call, the best one only an improvement. A
        // licence word 0xAA1 (silver twice) updated with gold becomes 0x9A1 here and 0x991 below,
        // and the answer is 1; a repeated gold then answers 0.
        set_field(*word, kPresentShift, r);
        if (r >= field(*word, kResultShift)) return Value::of_int(0);
        set_field(*word, kResultShift, r);
        return Value::of_int(1);
    });
    o.property("best_score", [word] { return Value::of_int(static_cast<std::int32_t>(field(*word, kScoreShift, 255))); });
    o.method("updateBestScore", [word](script::Vm&, const Value&, Args a) {
        const auto score = a.empty() ? std::nullopt : args::integer_of(a[0]);
        // The score can only rise: negative numbers are ignored, and 300 is stored as 255, the
        // most its eight bits hold.
        if (score && *score >= 0) {
            const auto s = static_cast<std::uint32_t>(std::min(*score, 255));
            if (s > field(*word, kScoreShift, 255)) set_field(*word, kScoreShift, s, 255);
        }
        return Value();
    });
    return object;
}

} // namespace

bool license_all_bronze(Database& database, const GameState& game, std::string_view prefix) {
    return every_test(database, game, prefix, kTests, bronze);
}

// License 0 asks for nothing, 1 to 5 select a category one place lower in kCategories (3 gives
// "lib"), and larger numbers are refused before they can index past the array.
bool event_avex_allowed(Database& database, const GameState& game, std::uint8_t license) {
    if (license == 0) return true;
    if (license > kCategories.size()) return false;
    return license_all_bronze(database, game, kCategories[license - 1u]);
}

void hold_every_license(Runtime& runtime) {
    const std::shared_ptr<CarServices> services = services_of(runtime);
    if (!services || !services->database) return;
    Database& database = *services->database;
    // Loads the database first, since the label lookups below depend on it.
    database.get(services->config);
    GameState& game = runtime.state();
    // Goes through 5 categories of 16 tests and skips labels that name no race. unit_word gives a
    // const pointer, so its distance from the start of the words serves as the index to write to.
    // Spot results and scores survive because the low 12 bits alone are replaced.
    for (const std::string_view prefix : kCategories)
        for (int n = 1; n <= kTests; ++n)
            if (const std::uint32_t* word = unit_word(database, game, test_label(prefix, n)))
                game.license_words[static_cast<std::size_t>(word - game.license_words.data())] =
                    (*word & ~0xFFFu) | kHeld;
}

namespace records {

std::shared_ptr<Object> make_race_record(CarServices& services) {
    auto object = std::make_shared<Object>("MRaceRecord");
    Object& o = *object;
    // The methods capture this pointer, so the services must outlive the script object.
    CarServices* s = &services;
    // The database loaded, or null.
    const auto database = [s]() -> Database* {
        if (!s->database) return nullptr;
        s->database->get(s->config);
        return s->database.get();
    };
    o.method("getUnit", [s, database](script::Vm&, const Value&, Args a) -> Value {
        Database* d = database();
        if (!d) return {};
        GameState& game = s->runtime->state();
        const std::uint32_t* word = unit_word(*d, game, args::text(a, 0));
        if (!word) return {};
        // The unit is made over the game state's own word, found again by index because unit_word
        // returns it as const.
        return make_unit(game.license_words[static_cast<std::size_t>(word - game.license_words.data())])->as_value();
    });
    // Builds one native per rule; the category prefix is the script's first argument. A missing
    // database answers false.
    const auto rule = [s, database](int last, Rule r) {
        return [s, database, last, r](script::Vm&, const Value&, Args a) {
            Database* d = database();
            return args::of_bool(d && every_test(*d, s->runtime->state(), args::text(a, 0), last, r));
        };
    };
    o.method("isLicensePerfect", rule(kTests, perfect));
    o.method("isLicenseAllSilver", rule(kTests, all_silver));
    o.method("isLicensePassed", rule(kTests, passed));
    o.method("isLicenseAllBronze", rule(kTests, bronze));
    // Stops at test 15, so the sixteenth test is not needed for its own admission.
    o.method("canTryLastLicense", rule(kTests - 1, bronze));
    // Takes the mission range as a text and the worst result that still counts as clear.
    o.method("isMissionClear", [s, database](script::Vm&, const Value&, Args a) {
        Database* d = database();
        return args::of_bool(d && missions_clear(*d, s->runtime->state(), args::text(a, 0), a.size() > 1 ? a[1] : Value()));
    });
    return object;
}

} // namespace records

} // namespace kelv::menu
