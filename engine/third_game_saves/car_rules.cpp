/*
 * Turns class, drive, tyre and power limits into text and into a yes or no for one car. Class
 * numbers index the shared tag and name tables, with slot 0 as the empty entry, so lookups start
 * at 1. car_class decides which class counts for a car, and car_facts_meet_rules builds on it,
 * running its tests in a fixed order and stopping at the first refusal. Nothing is kept between
 * calls.
 */
#include "engine/third_game_saves/car_rules.h"

#include "engine/base/saturate.h"
#include "engine/third_game_cars/online_car.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torv::game {

namespace {

constexpr std::array<const char*, 6> kDriveNames = {"any", "FF", "FR", "4WD", "MR", "RR"};
constexpr std::array<const char*, 3> kCategoryNames = {"any", "production cars", "race and rally cars"};
constexpr std::array<const char*, 3> kAspirationNames = {"any", "NA", "turbo"};

// The sign is tested before the cast, so a negative index gives `outside` instead of becoming a
// huge unsigned one.
template <std::size_t N>
const char* name_in(const std::array<const char*, N>& names, std::int32_t index, const char* outside) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : outside;
}

// The range test comes first so that the shift stays inside the mask. Mask 0x0005 allows types 0
// and 2 only.
bool tire_allowed(std::uint16_t mask, std::int32_t type) { return type >= 0 && type < 12 && ((mask >> type) & 1u) != 0; }

std::string one_decimal(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

// "rally cars" for the rally class, else the class name and " cars".
std::string class_cars(std::int32_t index) {
    return index == kRallyClass ? "rally cars" : std::string(arcade_class_name(index)) + " cars";
}

// Returns false in every case, so a test can refuse and leave in one statement; a null `reason`
// just drops the text.
bool fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

} // namespace

const char* arcade_class_tag(std::int32_t index) { return index >= 1 ? name_in(kClassTags, index, "") : ""; }

const char* arcade_class_name(std::int32_t index) { return index >= 1 ? name_in(kClassNames, index, "") : ""; }

std::int32_t arcade_class_index(const std::string& tag) {
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(kClassTags.size()); ++i)
        if (tag == kClassTags[static_cast<std::size_t>(i)]) return i;
    return 0;
}

// A label found in several lists gets the lowest class number, and a class with no list in the
// data is skipped.
std::int32_t arcade_class_of(const VxData& data, const std::string& label) {
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(kClassTags.size()); ++i) {
        const auto list = data.arcade_cars.find(kClassTags[static_cast<std::size_t>(i)]);
        if (list == data.arcade_cars.end()) continue;
        for (const VxData::ArcadeCar& car : list->second)
            if (car.label == label) return i;
    }
    return 0;
}

const char* drive_rule_name(std::int32_t rule) { return name_in(kDriveNames, rule, "?"); }
const char* category_rule_name(std::int32_t rule) { return name_in(kCategoryNames, rule, "?"); }
const char* aspiration_rule_name(std::int32_t rule) { return name_in(kAspirationNames, rule, "?"); }

// The bounds are exclusive: exactly 3.0 is class 3, not 4. A car of 1300 kg and 250 PS has ratio
// 5.2 and falls in class 2.
std::int32_t weight_ratio_class(float ratio) {
    if (ratio < 3.0f) return 4;
    if (ratio < 5.0f) return 3;
    if (ratio < 6.3f) return 2;
    return 1;
}

std::string car_rules_summary(const CarRules& rules) {
    std::vector<std::string> items;
    if (rules.required_class != 0) items.emplace_back(arcade_class_name(rules.required_class));
    if (rules.category != 0) items.emplace_back(rules.category == 1 ? "production" : "race and rally");
    if (rules.drive != 0) items.emplace_back(drive_rule_name(rules.drive));
    if (rules.aspiration != 0) items.emplace_back(aspiration_rule_name(rules.aspiration));
    if (rules.stock_only) items.emplace_back("stock");
    if (rules.stock_settings_only) items.emplace_back("stock settings");
    // Bits 12 to 15 are dropped first, so stray high bits cannot make a full set look restricted.
    // With one bit left, countr_zero gives its type: 0x0008 is type 3.
    const std::uint16_t tires = rules.tire_types & kAllTireTypes;
    if (tires != kAllTireTypes) {
        const int count = std::popcount(tires);
        if (count == 1)
            items.push_back(std::string(tire_type_name(std::countr_zero(tires))) + " only");
        else if (count > 1)
            items.push_back(std::to_string(count) + " tire types");
        else
            items.emplace_back("no tires allowed");
    }
    // A limit below 1 is no limit, so it is not shown as one.
    if (rules.max_power >= 1) items.push_back("at most " + std::to_string(rules.max_power) + " PS");
    if (!rules.mod_cars) items.emplace_back("no mod cars");
    if (items.empty()) return "any car";
    std::string out = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) out += ", " + items[i];
    return out;
}

// A class list wins even on dirt. Without a list or a spec the class is 0, which fails any
// required class.
std::int32_t car_class(const CarFacts& facts, bool dirt) {
    if (facts.arcade_class != 0) return facts.arcade_class;
    if (facts.has_spec) return dirt ? kRallyClass : facts.weight_class;
    return 0;
}

// Follows the same precedence as car_class; keep the two in step, or the text shown will disagree
// with the class tested.
std::string car_class_text(const CarFacts& facts, bool dirt) {
    if (facts.arcade_class != 0) return std::string(arcade_class_name(facts.arcade_class)) + ", class list";
    if (!facts.has_spec) return {};
    if (dirt) return std::string(kClassNames[kRallyClass]) + ", dirt course";
    if (facts.weight_class == 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%s, %.1f kg/PS", arcade_class_name(facts.weight_class),
                  static_cast<double>(facts.weight_ratio));
    return text;
}

bool car_facts_meet_rules(const CarFacts& facts, const CarRules& rules, std::string* reason) {
    // This comes before the `known` test because it needs no database entry; every later test
    // relies on facts that an unknown car does not have.
    if (!rules.mod_cars && facts.mod) return fail(reason, "mod cars are not allowed");
    if (!facts.known) return true;
    if (!facts.setup_problem.empty()) return fail(reason, "not a legal setup: " + facts.setup_problem);

    const std::int32_t h = car_class(facts, rules.dirt);
    if (rules.required_class != 0 && rules.required_class != h) {
        // The branches follow the order in car_class, so the last one is reached only when the
        // weight class decided. Requiring class 3 of a car at 5.2 kg/PS gives "only Class A cars
        // (this is a Class B car: 5.2 kg/PS)".
        std::string why;
        if (h == 0)
            why = " (its class is unknown here)";
        else if (facts.arcade_class != 0)
            why = " (this is one of the " + class_cars(h) + ")";
        else if (rules.dirt)
            why = " (on dirt every car without a class list is a rally car)";
        else
            why = " (this is a " + std::string(arcade_class_name(h)) + " car: " + one_decimal(facts.weight_ratio) + " kg/PS)";
        return fail(reason, "only " + class_cars(rules.required_class) + why);
    }
    // These two course tests look at the class list alone and apply even when no class is
    // required. A car without a list passes both.
    if (facts.arcade_class == kRallyClass && !rules.dirt)
        return fail(reason, "rally cars are not available on road courses");
    if (facts.arcade_class >= 1 && facts.arcade_class <= 4 && rules.dirt)
        return fail(reason, std::string(arcade_class_name(facts.arcade_class)) + " cars are not available on dirt courses");

    if (rules.category == 1 && facts.category != 0) return fail(reason, "production cars only");
    if (rules.category == 2 && facts.category == 0) return fail(reason, "race and rally cars only");
    if (rules.drive != 0 && rules.drive != facts.drive)
        return fail(reason, std::string(drive_rule_name(rules.drive)) + " cars only (this is " + drive_rule_name(facts.drive) + ")");
    // With aspiration 1 the comparison is against false, so a turbo car is refused; with 2 it is
    // against true, so a car without one is.
    if (rules.aspiration != 0 && facts.turbo != (rules.aspiration == 2))
        return fail(reason, std::string(aspiration_rule_name(rules.aspiration)) + " cars only");
    if (rules.stock_only && facts.tuned) return fail(reason, "tuned garage cars are not allowed (stock cars only)");
    if (rules.stock_settings_only && facts.custom_settings)
        return fail(reason, "changed settings are not allowed (stock settings only)");

    // Tyre rules are not applied on dirt. A negative type means no tyre is recorded and is
    // skipped, while a type above 11 is refused by tire_allowed.
    if (!rules.dirt) {
        for (const std::int32_t tire : {facts.front_tire, facts.rear_tire})
            if (tire >= 0 && !tire_allowed(rules.tire_types, tire))
                return fail(reason, std::string(tire_type_name(tire)) + " are not allowed");
    }

    // The half PS of slack matches the rounding in the message. With a limit of 300, 300.5 passes
    // and 300.6 is refused as 301 PS, so the text never shows a figure equal to the limit.
    if (rules.max_power >= 1 && facts.has_spec && static_cast<double>(facts.power) > rules.max_power + 0.5)
        return fail(reason, std::to_string(saturate_cast<std::int64_t>(static_cast<double>(facts.power) + 0.5)) +
                                " PS is over the " + std::to_string(rules.max_power) + " PS limit");
    return true;
}

} // namespace torv::game
