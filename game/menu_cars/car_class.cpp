/*
 * Installs the script class MCarGarage: a constructor that builds car objects and a set of static
 * functions that sort a script array in place. A sort computes one key per element through a
 * function from a table, orders the pairs of key and element, then writes the elements back over
 * the array. Keys come from the car handle's shown figures, from members of the element, or from
 * its GENERIC_CAR row and paint list, which need the Database loaded first. An element that is not
 * a car gets key 0 from the handle-based keys, so a mixed array still sorts.
 */
#include "game/menu_cars/car_object.h"

#include "engine/base/bytes.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/program_sort.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using KeyFunction = Value (*)(CarServices&, script::Vm&, const Value&);

Value key_of(float key) { return args::of_float(key); }

// The element's member by name, called when callable.
Value asked(script::Vm& vm, const Value& element, const char* name) {
    // The element need not be a car here: whatever object it is, a callable member is called
    // without arguments and a plain one is used as the key directly.
    const Value member = vm.attribute(element, name);
    if (member.heap && member.heap->callable()) return vm.call(member, {});
    return member;
}

// Here `end` is the number of leading bytes the caller is about to read. A shorter row counts as
// missing, so callers can index below `end` without a check of their own. The Database is loaded
// before the lookup.
std::optional<std::span<const std::uint8_t>> car_row(CarServices& natives, const CarHandle& car, std::size_t end) {
    Database& database = *natives.database;
    database.get(natives.config);
    try {
        const auto row = database.row("GENERIC_CAR", car.label);
        if (!row || row->size() < end) return std::nullopt;
        return row;
    } catch (const std::exception&) {
        // A malformed table holds no row.
        return std::nullopt;
    }
}

Value by_power(CarServices&, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    return key_of(car ? static_cast<float>(car->shown_power) : 0.0f);
}

Value by_weight(CarServices&, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    return key_of(car ? static_cast<float>(car->shown_weight) : 0.0f);
}

Value by_power_weight(CarServices&, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    // Power below 1 would divide by zero or turn the ratio negative, so such cars get key 0. The
    // power is held in hundredths: weight 1200 with power 30000 gives 1200 / 300 = 4.0, and a
    // lower key means less weight for each unit of power.
    if (!car || car->shown_power < 1) return key_of(0.0f);
    const float power = static_cast<float>(static_cast<std::uint32_t>(car->shown_power));
    return key_of(static_cast<float>(car->shown_weight) / (power / 100.0f));
}

Value by_date(CarServices&, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    return key_of(car ? static_cast<float>(static_cast<std::uint32_t>(car->obtained_day)) : 0.0f);
}

Value by_ride_history(CarServices&, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    return key_of(car ? static_cast<float>(car->ride_order) : 0.0f);
}

Value by_aspiration(CarServices&, script::Vm& vm, const Value& e) { return asked(vm, e, "getAspiration"); }

Value by_drive_train(CarServices&, script::Vm& vm, const Value& e) { return asked(vm, e, "getDTrainType"); }

Value by_name(CarServices&, script::Vm& vm, const Value& e) {
    const Value name = vm.attribute(e, "short_name");
    if (name.kind != Kind::text) return name;
    // Lowering the letters A to Z makes the order ignore case; other bytes, accented letters
    // included, keep their values. A name that isn't text is returned as it stands and left to
    // key_less.
    std::string text = name.as_string();
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Value::string(std::move(text));
}

Value by_price(CarServices& natives, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    // The price is the 32-bit value at bytes 8 to 11, hence a row of at least 12 bytes. The year,
    // country and tuner keys below follow the same pattern with their own ends.
    const auto row = car ? car_row(natives, *car, 12) : std::nullopt;
    return key_of(row ? static_cast<float>(torv::ByteView(*row).u32(8)) : 0.0f);
}

Value by_year(CarServices& natives, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    const auto row = car ? car_row(natives, *car, 14) : std::nullopt;
    return key_of(row ? static_cast<float>(static_cast<std::int16_t>(torv::ByteView(*row).u16(12))) : 0.0f);
}

Value by_country(CarServices& natives, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    const auto row = car ? car_row(natives, *car, 15) : std::nullopt;
    return key_of(row ? static_cast<float>((*row)[14]) : 0.0f);
}

Value by_tuner(CarServices& natives, script::Vm&, const Value& e) {
    const CarHandle* car = car_handle(e);
    const auto row = car ? car_row(natives, *car, 17) : std::nullopt;
    return key_of(row ? static_cast<float>((*row)[16]) : 0.0f);
}

Value by_color(CarServices& natives, script::Vm&, const Value& e) {
    CarHandle* car = car_handle(e);
    if (!car) return key_of(0.0f);
    Database& database = *natives.database;
    database.get(natives.config);
    const auto& paints = database.spec(car->label).paints;
    const CarRecord& record = *car->record();
    // The paint index is a signed byte in the sheet in force, so 0xFF reads as -1 and is turned
    // away together with indices past the paint list; both give key 0.
    const auto p = static_cast<std::int8_t>(record.sheets[record.active()][sim::place::paint]);
    if (p < 0 || static_cast<std::size_t>(p) >= paints.size()) return key_of(0.0f);
    const Database::Paint& paint = paints[static_cast<std::size_t>(p)];
    return key_of(paint_key(paint.rgb, paint.extra[3], paint.extra[7]));
}

struct SortFunction {
    const char* name;
    KeyFunction key;
};

constexpr SortFunction kSorts[] = {
    {"sortByPower", &by_power},
    {"sortByWeight", &by_weight},
    {"sortByPWR", &by_power_weight},
    {"sortByDate", &by_date},
    {"sortByRideHistory", &by_ride_history},
    {"sortByAspiration", &by_aspiration},
    {"sortByName", &by_name},
    {"sortByPrice", &by_price},
    {"sortByYear", &by_year},
    {"sortByCountry", &by_country},
    {"sortByTuner", &by_tuner},
    {"sortByDriveTrain", &by_drive_train},
    {"sortByColor", &by_color},
};

float number(const Value& v) { return args::number_of(v).value_or(0.0f); }

} // namespace

// Turns a paint into a position on one scale: greys from light to dark first, then colours by hue
// starting at blue. White gives 0, black 152 / 512 = 0.297, pure red (0 + 120 + 152) / 512 =
// 0.531. Without the final step the key stays below 1.
float paint_key(const std::array<std::uint8_t, 3>& rgb, std::uint8_t byte39, std::uint8_t byte43) {
    const float r = static_cast<float>(rgb[0]) / 255.0f;
    const float g = static_cast<float>(rgb[1]) / 255.0f;
    const float b = static_cast<float>(rgb[2]) / 255.0f;
    const float v = std::max({r, g, b});
    const float m = std::min({r, g, b});
    const float d = v - m;
    float h = 0.0f;
    // With equal channels `d` is 0 and would be a divisor, so the hue stays 0.
    if (v > m) {
        if (v == r)
            h = std::fmod((g - b) / d, 6.0f);
        else if (v == g)
            h = (b - r) / d + 2.0f;
        else
            h = (r - g) / d + 4.0f;
        h = h * 60.0f;
    }
    float key;
    // Testing `v` first keeps black from dividing by zero. Paints with a saturation under 0.25
    // count as greys. When red leads and blue exceeds green, fmod leaves a negative hue, which the
    // added 360 brings back into the circle.
    if (v > 0.0f && d / v >= 0.25f)
        key = std::fmod((h < 0.0f ? h + 360.0f : h) + 120.0f, 360.0f) + 152.0f;
    else
        key = (1.0f - v) * 152.0f;
    key = key * 0.001953125f;
    // Adding 1 moves the paints marked this way behind all unmarked ones while keeping the hue
    // order among themselves.
    if ((byte43 & 1) && !(byte39 & 4)) key = key + 1.0f;
    return key;
}

// Two keys that aren't text compare as numbers, and one with no numeric reading counts as 0. If
// either is text, both compare as text, so the number 10 sorts before the text "9".
bool key_less(const Value& x, const Value& y) {
    if (x.kind != Kind::text && y.kind != Kind::text) return number(x) < number(y);
    const std::string a = x.kind == Kind::text ? x.as_string() : x.to_string();
    const std::string b = y.kind == Kind::text ? y.as_string() : y.to_string();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        // Bytes compare as unsigned, so those above 127 sort after ASCII whether or not the
        // platform's char is signed.
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}

void install_car_class(CarServices& natives, script::Module& module) {
    // The class keeps a share of the services, as the game natives' other classes do.
    const std::shared_ptr<CarServices> keep = natives.weak_from_this().lock();
    // The closures use this plain pointer and capture `keep` beside it, which holds the services
    // alive as long as the class functions exist. If no shared pointer owns `natives`, `keep` is
    // empty and the caller must make it outlive them.
    CarServices* services = &natives;
    script::Vm& vm = services->runtime->vm();
    const std::shared_ptr<script::Module> cls = make_class(module, "MCarGarage");
    cls->constructor = [keep, services](script::Vm&, Args args) {
        auto handle = std::make_shared<CarHandle>();
        handle->game = &services->runtime->state();
        // Without a text label the handle keeps its default label and no record is filled in. With
        // one, the Database must be loaded before set_car reads from it.
        if (!args.empty() && args[0].kind == Kind::text) {
            handle->label = args[0].as_string();
            Database& database = *services->database;
            database.get(services->config);
            set_car(database, handle->own_record, handle->label, args::integer(args, 1, 0));
        }
        return make_car_value(*services, std::move(handle));
    };
    for (const SortFunction& sort : kSorts) {
        const KeyFunction key = sort.key;
        static_fn(vm, *cls, sort.name, [keep, services, key](script::Vm& machine, const Value&, Args args) {
            if (args.empty() || args[0].kind != Kind::array) return Value();
            std::vector<Value>* items = args[0].items();
            if (!items) return Value();
            // A missing second argument means ascending order.
            const bool ascending = args.size() < 2 || args[1].truthy();
            // The elements as they are now: a key member that changes the array sorts none of
            // its changes, and a key that throws leaves the array as it was.
            const std::vector<Value> elements = *items;
            // Keys are computed once per element, up front, so the comparisons call no script code
            // and see one fixed key for an element throughout the sort.
            std::vector<std::pair<Value, Value>> pairs;
            pairs.reserve(elements.size());
            for (const Value& element : elements) pairs.emplace_back(key(*services, machine, element), element);
            program_sort(pairs, [ascending](const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) {
                // Descending order swaps the operands instead of negating the result. A negated
                // test would call two equal keys each less than the other, which breaks the
                // ordering rule a sort relies on.
                return ascending ? key_less(a.first, b.first) : key_less(b.first, a.first);
            });
            // Element i becomes pair i's; an array the keys made longer keeps its tail.
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                // If a key member made the array shorter, the remaining elements are appended, so
                // no element of the snapshot is lost.
                if (i < items->size())
                    (*items)[i] = std::move(pairs[i].second);
                else
                    items->push_back(std::move(pairs[i].second));
            }
            return Value();
        });
    }
}

} // namespace kelv::menu
