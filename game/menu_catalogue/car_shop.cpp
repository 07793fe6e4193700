// The catalogue's tune-shop and event tables, the upgrade and event answers asked of the
// career scripts through the private editor, and the texts those answers are made of.

#include "game/menu_catalogue/car_database.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kelv::menu {

// The order here is the order of the answer from `upgrades`, first by category and then by type.
// Each type makes its own `PartKind`, so a category with several types, such as "Brakes" with 1
// and 2, can appear several times under the same name.
const std::vector<CarDatabase::UpgradeKind>& CarDatabase::kUpgradeKinds() {
    static const std::vector<UpgradeKind> kinds = {
        {"Muffler", "Exhaust", {20}},
        {"Brake", "Brakes", {1, 2}},
        {"Engine", "Engine", {12, 13, 15, 16, 17, 18, 27}},
        {"DriveTrain", "Drivetrain", {11, 21, 22, 24, 23}},
        {"Turbo", "Turbo", {14, 19, 28}},
        {"Suspension", "Suspension", {3}},
        {"Tire", "Tires", {25}},
        {"Others", "Other", {10, 7, 8, 31, 32}},
    };
    return kinds;
}

// A name's position is the code it stands for, so entries cannot be reordered or removed: a
// drivetrain code of 3 reads "4WD". `events` first looks for a translation under the key and the
// code, here "DrivetrainSpec_3", and uses these names only when there is none to show.
const std::vector<CarDatabase::CodeRule>& CarDatabase::kCodeRules() {
    static const std::vector<CodeRule> rules = {
        {"getNeedCarType", "CarTypeSpec", "cartype", "Car type", {"", "Production cars", "Race cars", "Convertibles"}},
        {"getNeedDrivetrain", "DrivetrainSpec", "drivetrain", "Drivetrain", {"", "FR", "FF", "4WD", "MR", "RR"}},
        {"getNeedAspiration",
         "AspirationSpec",
         "aspiration",
         "Engine type",
         {"", "Naturally aspirated", "Turbo", "Supercharged"}},
        {"getNeedTire", "TireRequired", "tiretype", "Tires", {"", "Standard", "Standard or sports", "Dirt", "Snow"}},
    };
    return rules;
}

namespace {

using script::Kind;
using script::Value;

// A script car object over its own record (no garage slot) of the stock car as sold, with
// the handle it holds; none for a car the database cannot set.
struct ShopCar {
    std::shared_ptr<CarHandle> handle;
    Value car;
};

std::optional<ShopCar> stock_car_object(SaveEditor& editor, const std::string& label) {
    GameNatives& natives = editor.natives();
    Database& database = *natives.database;
    database.get(natives.config);
    auto handle = std::make_shared<CarHandle>();
    handle->game = &editor.state();
    // The index -1 goes with the record inside the handle itself: `set_car` below fills
    // `own_record`, not a car in the garage.
    handle->index = -1;
    handle->kind = 0;
    handle->label = label;
    if (set_car(database, handle->own_record, label, 0) == 0) return std::nullopt;
    // The script value must be made before the return moves `handle` away, as a moved-from
    // shared_ptr is null.
    Value car = make_car_value(natives, handle);
    return ShopCar{std::move(handle), std::move(car)};
}

} // namespace

std::int32_t CarDatabase::script_integer(const Value& value) {
    if (value.kind == Kind::integer) return value.integer;
    // The float is held as raw bits and has to be turned into a host float before it can be
    // truncated: 2.9 gives 2 and -2.9 gives -2. The cast saturates because a plain cast of a value
    // out of range is undefined.
    if (value.kind == Kind::floating)
        return torv::saturate_cast<std::int32_t>(std::trunc(static_cast<double>(torv::ee::to_host(torv::ee::F{value.float_bits}))));
    return 0;
}

// For each part type the car object is asked for its stage count and the fitted stage. Then one
// script function gives the condition and price of each stage, and a second one the text key of
// its name. Only stages the condition function accepts are listed.
std::vector<CarDatabase::PartKind> CarDatabase::upgrades(const std::string& label) {
    if (!editor) return {};
    std::optional<ShopCar> shop_car = stock_car_object(*editor, label);
    if (!shop_car) return {};
    const Value& car = shop_car->car;
    editor->method(car, "loadPartsInfo", {});
    // Both functions are looked up once ahead of the loops, so a missing one raises its error
    // before any stage is asked about.
    const Value condition = editor->lookup("VXmodeProject::TuningApplyRoot::getPartsCondition");
    const Value shop_name = editor->lookup("VXmodeProject::getPartsShopName");
    std::vector<PartKind> out;
    for (const UpgradeKind& kind : kUpgradeKinds()) {
        for (const std::int32_t type : kind.types) {
            std::string category = text("TuningRoot", "", kind.key);
            // A text equal to its own key means that no translation was found, so the English name
            // replaces it, as it does for a text the fonts cannot draw.
            if (category.empty() || category == kind.key || !drawable(category)) category = kind.english;
            // These defaults serve type 32, for which the car is not asked: a count of 1 leaves
            // just stage 0 to try, and -1 matches no stage, so nothing of that type is marked as
            // sold with the car.
            std::int32_t count = 1;
            std::int32_t equipped = -1;
            if (type != 32) {
                const Value t[] = {Value::of_int(type)};
                count = script_integer(editor->method(car, "getPartsTypeMax", t));
                if (type <= 31) equipped = script_integer(editor->method(car, "getEquipedParts", t));
            }
            PartKind found{category, std::to_string(type), {}};
            for (const std::int32_t stage : tried_stages(type, count)) {
                const Value asked[] = {car, Value::of_int(type), Value::of_int(stage)};
                const Value r = editor->call(condition, asked);
                const std::vector<Value>* items = r.items();
                // The answer must be a list of at least four items, the first saying whether the
                // stage is offered and the fourth its price. Anything else skips the stage without
                // ending the loop.
                if (!items || items->size() < 4 || !(*items)[0].truthy()) continue;
                Part part;
                part.price = script_integer((*items)[3]);
                part.as_sold = stage == equipped;
                const Value named[] = {Value::of_int(type), Value::of_int(stage)};
                const Value shop_value = editor->call(shop_name, named);
                const std::string shop = shop_value.kind == Kind::text ? shop_value.as_string() : std::string();
                std::string name = shop.empty() ? std::string() : text("TuningApplyRoot", "", shop);
                // The script's name is itself a text key. Without a usable translation the key is
                // made readable, and without a key the part becomes for example "Stage 2".
                if (name.empty() || name == shop || !drawable(name)) name = shop_readable(shop, stage);
                part.name = one_line(name);
                found.parts.push_back(std::move(part));
            }
            // A type with no accepted stage is left out, so callers can rely on `parts` having at
            // least one entry.
            if (!found.parts.empty()) out.push_back(std::move(found));
        }
    }
    return out;
}

// For each event the scripts are asked twice: one function checks the car against the race and
// returns what it violates, and a race data object gives the requirements themselves. Each
// requirement that is set becomes a row with its own violated flag.
std::vector<CarDatabase::Event> CarDatabase::events(const std::string& label) {
    if (!editor) return {};
    std::optional<ShopCar> shop_car = stock_car_object(*editor, label);
    if (!shop_car) return {};
    const Value& car = shop_car->car;
    const Value regulation = editor->lookup("VXmodeProject::getViolatedRegulatoin");
    const Value race_data_class = editor->lookup("main::menu::MRaceData");
    script::Vm& vm = editor->vm();

    std::vector<Event> out;
    // This is a copy, so `hall` and `event` stay valid even if a script call inside the loop
    // changes the editor's own list.
    const SaveEditor::EventList halls = editor->events;
    for (std::size_t h = 0; h < halls.size(); ++h) {
        const SaveEditor::Hall& hall = halls[h];
        for (const SaveEditor::Event& event : hall.events) {
            // `front()` below needs at least one race. The first race alone decides the rules and
            // the eligibility shown for the whole event.
            if (event.races.empty()) continue;
            Event e;
            // The halls are numbered from 1 for display, so the first one without a drawable name
            // is "Event hall 1".
            e.hall = drawable(hall.name) ? hall.name : "Event hall " + std::to_string(h + 1);
            e.name = drawable(event.name) ? event.name : code_name(event.code);
            e.code = event.code;
            e.level = drawable(event.level) ? event.level : std::string();
            const Value race = Value::string(event.races.front().code);
            const Value checked[] = {car, race};
            const Value result = editor->call(regulation, checked);
            // The machine answers a missing member with a stub: that counts as no attribute.
            const auto attribute = [&](const std::string& name) {
                // A nil result has no attributes at all, so the car counts as eligible and no row
                // is marked.
                if (result.kind == Kind::nil) return Value{};
                Value v = vm.attribute(result, name);
                return v.heap && v.heap->type() == script::HeapType::stub ? Value{} : v;
            };
            // Here the mere presence of the attribute marks a violation, even if its value is 0 or
            // false, whereas the overall "violated" attribute has to be truthy.
            const auto is_violated = [&](const std::string& name) { return attribute(name).kind != Kind::nil; };
            e.eligible = !attribute("violated").truthy();
            const Value asked[] = {race};
            const Value data = editor->call(race_data_class, asked);
            // Since `script_integer` turns unexpected kinds into 0, a method that answers nil
            // reads as a requirement that is not set.
            const auto need_value = [&](const std::string& method) {
                return script_integer(editor->method(data, method, {}));
            };
            const auto info_text = [&](const std::string& key, const std::string& fallback) {
                const std::string t = text("EventInfoDialog", "", key);
                return !t.empty() && t != key && drawable(t) ? t : fallback;
            };
            const auto add = [&](std::string row_label, std::string value, bool violated) {
                e.rules.push_back({std::move(row_label), std::move(value), false, violated});
            };

            for (const CodeRule& rule : kCodeRules()) {
                const std::int32_t v = need_value(rule.method);
                // Codes start at 1, so 0 and negative values mean no rule; the amounts further
                // down are skipped only when exactly 0.
                if (v <= 0) continue;
                add(info_text(rule.key, rule.english), info_text(rule.key + "_" + std::to_string(v), code_text(rule.names, v)),
                    is_violated(rule.attribute));
            }
            if (const std::int32_t p = need_value("getNeedPs"); p != 0) {
                // The scripts' figure is converted to the catalogue's unit so that it can be
                // compared with the sheet. With a factor of 1, a need of 300 reads "300", the unit
                // and "or over".
                const std::string amount = std::to_string(power_amount(power_factor, p)) + " " + power_unit;
                add(info_text("NeedPower", "Power"), place(info_text("NeedPowerDoc", "%s or over"), amount),
                    is_violated("need_ps"));
            }
            // The amount goes in as plain digits without thousands separators: 25000 reads "Cr.
            // 25000 or more" in the default text.
            if (const std::int32_t v = need_value("getNeedPrice"); v != 0)
                add(info_text("NeedPrice", "Price"), place(info_text("NeedPriceDoc", "Cr. %d or more"), std::to_string(v)),
                    is_violated("need_price"));
            if (const std::int32_t v = need_value("getLimitedWeight"); v != 0)
                add(info_text("LimitedWeight", "Weight"),
                    place(info_text("LimitedWeightDoc", "%d kg or less"), std::to_string(v)), is_violated("weight"));
            if (const std::int32_t v = need_value("getLimitedLength"); v != 0)
                add(info_text("LimitedLength", "Length"),
                    place(info_text("LimitedLengthDoc", "%d mm or less"), std::to_string(v)), is_violated("length"));
            if (const std::int32_t c = need_value("getNeedCountryID"); c != 0)
                add(info_text("NeedNation", "Country"), info_text("NeedNation_" + std::to_string(c), nation_text(c)),
                    is_violated("country"));
            const Value years = editor->method(data, "getNeedYearRange", {});
            // The answer is a pair of first and last year. An end that is no number counts as 0,
            // which `year_text` treats as open, so 1990 with nil gives "1990 or later". With both
            // ends open no row is added.
            if (const std::vector<Value>* items = years.items(); items && items->size() >= 2) {
                const std::int32_t from = script_integer((*items)[0]);
                const Value& last = (*items)[1];
                const std::int32_t to = last.kind == Kind::integer || last.kind == Kind::floating ? script_integer(last) : 0;
                std::optional<std::string> value = year_text(from, to, info_text("NeedYearDoc", "From %d to %d"),
                                                             info_text("NeedYearDocMax", "Up to %d"));
                if (value) add(info_text("NeedYear", "Model year"), std::move(*value), is_violated("year"));
            }
            const Value allowed = editor->method(data, "getAllowedCarList", {});
            if (const std::vector<Value>* items = allowed.items(); items && !items->empty()) {
                std::string list;
                // At most five cars are named. A label found in the catalogue shows the car's
                // clean name, and an unknown one is shown as the label itself.
                for (std::size_t i = 0; i < items->size() && i < 5; ++i) {
                    const Value& item = (*items)[i];
                    std::string shown;
                    if (item.kind == Kind::text) {
                        const Car* known = this->car(item.as_string());
                        shown = known ? known->name : item.as_string();
                    }
                    if (i > 0) list += ", ";
                    list += shown;
                }
                // Seven allowed cars, for example, give five names followed by ", and others".
                if (items->size() > 5) list += ", " + info_text("and the others", "and others");
                add(info_text("CarsAllowed", "Cars"), std::move(list), is_violated("carlist"));
            }
            // The licence is kept apart from the rules and carries no violated flag, because it is
            // a demand on the player and not on the car.
            if (const std::int32_t n = need_value("getNeedLicense"); n != 0)
                e.license = info_text("NeedLicense_" + std::to_string(n), license_text(n));

            // Tidying happens once at the end, so it covers every row whether its text was
            // translated or built in.
            for (Row& row : e.rules) {
                row.label = tidy_label(row.label);
                row.value = one_line(row.value);
            }
            e.license = one_line(e.license);
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Type 20 with a count of 4 gives 1, 2, 3 and with a count of 1 nothing, while type 25 with a
// count of 3 gives 0, 1, 2. Raising the count to 1 matters only for the types that start at 0:
// they get stage 0 even when the count is 0 or negative.
std::vector<std::int32_t> CarDatabase::tried_stages(std::int32_t type, std::int32_t count) {
    std::vector<std::int32_t> out;
    const std::int32_t first = type == 25 || type == 32 ? 0 : 1;
    if (first < std::max(count, 1)) out.push_back(first);
    for (std::int32_t s = first + 1; s < count; ++s) out.push_back(s);
    return out;
}

std::string CarDatabase::shop_readable(const std::string& shop, std::int32_t stage) {
    if (shop.empty()) return "Stage " + std::to_string(stage);
    std::string out;
    out.reserve(shop.size());
    bool first = true;
    for (const char c : shop) {
        // toupper and tolower are undefined for negative values, which a plain char above 127 can
        // be; hence the cast.
        const auto u = static_cast<unsigned char>(c);
        // An underscore does not use up the capital: "SPORTS_MUFFLER" becomes "Sports muffler",
        // and a leading underscore still leaves the first letter upper-cased.
        if (c == '_') {
            out += ' ';
        } else if (first) {
            out += static_cast<char>(std::toupper(u));
            first = false;
        } else {
            out += static_cast<char>(std::tolower(u));
        }
    }
    return out;
}

std::string CarDatabase::code_name(const std::string& code) {
    // A code of six or more characters loses its last five, and then a prefix of three or five
    // characters depending on the third one. "am_sunday_cup_0001" becomes "am_sunday_cup", then
    // "sunday_cup", and finally "Sunday CUP". The length tests leave at least one character after
    // each cut.
    std::string t = code.size() >= 6 ? code.substr(0, code.size() - 5) : code;
    if (t.size() >= 4 && t[2] == '_')
        t.erase(0, 3);
    else if (t.size() >= 6 && t[2] == 'r')
        t.erase(0, 5);
    std::string name;
    std::size_t start = 0;
    while (true) {
        // Without a further underscore `find` gives npos, which the minimum turns into the end of
        // the text; that marks the last piece and ends the loop.
        const std::size_t end = std::min(t.find('_', start), t.size());
        std::string piece = t.substr(start, end - start);
        // Pieces of up to three characters are upper-cased whole, longer ones only in their first
        // letter, with the rest left as it is.
        for (std::size_t i = 0; i < piece.size() && (i == 0 || piece.size() < 4); ++i)
            piece[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[i])));
        if (!name.empty()) name += ' ';
        name += piece;
        if (end == t.size()) break;
        start = end + 1;
    }
    return name;
}

std::string CarDatabase::place(const std::string& caption, const std::string& value) {
    const std::size_t at = caption.find('%');
    if (at == std::string::npos || at + 1 == caption.size()) return caption;
    // Skipping two characters treats "%d" and "%s" alike: "%d kg or less" with "1200" gives "1200
    // kg or less". Only the first placeholder is filled, so a caption with two needs two calls.
    return caption.substr(0, at) + value + caption.substr(at + 2);
}

std::string CarDatabase::tidy_label(std::string_view label) {
    // Trimming comes first, so that a colon followed by a space is still found at the end: "Power:
    // " gives "Power".
    std::string out = one_line(label);
    if (!out.empty() && out.back() == ':') out.pop_back();
    return out;
}

std::int64_t CarDatabase::power_amount(float factor, std::int32_t p) {
    // The product is formed in float before rounding: a factor of 0.5 and a need of 301 give
    // 150.5, which rounds to 151.
    const float product = factor * static_cast<float>(p);
    return std::llround(product);
}

std::string CarDatabase::code_text(const std::vector<std::string>& names, std::int32_t v) {
    // Code 0 is within the list and gives its empty first entry; `events` does not ask for it. A
    // code past the end shows as its number.
    if (v >= 0 && static_cast<std::size_t>(v) < names.size()) return names[static_cast<std::size_t>(v)];
    return std::to_string(v);
}

std::string CarDatabase::nation_text(std::int32_t c) {
    // The bounds match the filled entries of `kNations`: 7 gives "Europe only", while 0 or 8 shows
    // as the bare number.
    if (c >= 1 && c <= 7) return std::string(kNations[static_cast<std::size_t>(c)]) + " only";
    return std::to_string(c);
}

std::string CarDatabase::license_text(std::int32_t n) {
    // 3 gives "International B License"; a number outside 1 to 5 is shown as it is.
    if (n >= 1 && n <= 5) return std::string(kLicenses[static_cast<std::size_t>(n)]) + " License";
    return std::to_string(n);
}

std::optional<std::string> CarDatabase::year_text(std::int32_t from, std::int32_t to, const std::string& both,
                                                  const std::string& up_to) {
    // The inner call must fill in the first year, as each call replaces the first placeholder
    // left: "From %d to %d" becomes "From 1990 to %d" and then "From 1990 to 1999".
    if (from >= 1 && to >= 1) return place(place(both, std::to_string(from)), std::to_string(to));
    if (to >= 1) return place(up_to, std::to_string(to));
    if (from >= 1) return std::to_string(from) + " or later";
    return std::nullopt;
}

} // namespace kelv::menu
