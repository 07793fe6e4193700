/*
 * Turns a database car, a garage entry or an arcade label into an OnlineCar, then works out which
 * tyres, parts and settings it races with. The kind decides where an answer comes from: a garage
 * car carries its own parts and settings, an arcade car is resolved through its variant and yields
 * neither, and the rest start from the stock car in the database. Outside the garage, a negative
 * tires and an empty custom_settings stand for the default, so a choice equal to the default is
 * stored as no choice.
 */
#include "engine/third_game_cars/online_car.h"

#include "engine/base/log.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/stock_settings.h"

#include <algorithm>
#include <array>
#include <exception>

namespace torv::game {

namespace {

// Added to a tyre type to get its front goods number, so type 3 asks for goods 59. Type 0 bypasses
// this in fitted_tires.
constexpr std::int32_t kFirstTireGoods = 56;
// A tyre row keeps its tyre type there, a gearbox row its racing flag.
constexpr std::size_t kTypeByte = 16;

// Indexed by tyre type, so the order is fixed. tire_records turns the same number into a letter,
// which ties index 2 to the rows ending in _c.
constexpr std::array<std::string_view, kTireTypes> kTireNames = {
    "Stock tires",
    "Sports tires",
    "Racing Super-slick tires",
    "Racing Slick tires",
    "Racing Medium-slick tires",
    "Racing Medium tires",
    "Racing Medium-soft tires",
    "Racing Soft tires",
    "Racing Super-soft tires",
    "Simulation tires",
    "Arcade Racing tires",
    "Arcade Drift tires",
};

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Byte `at` of a record longer than `at`, or -1.
std::int32_t record_byte(const data::CarDatabase& db, data::TableId table, std::uint64_t id, std::size_t at) {
    const auto record = db.record(table, id);
    // A missing row and a short one both give -1, which no stored byte can equal.
    if (!record || record->size() <= at) return -1;
    return (*record)[at];
}

} // namespace

std::string_view tire_type_name(std::int32_t type) {
    if (type < 0 || type >= kTireTypes) return "?";
    return kTireNames[static_cast<std::size_t>(type)];
}

// A label unknown to both lookups still returns a car with that label and paint, its name left
// unset.
OnlineCar online_car_from_db(const data::CarDatabase& db, const std::string& label, std::uint8_t paint) {
    OnlineCar car;
    car.label = label;
    car.paint = paint;
    if (const data::ModCar* mod = db.mod_car(label)) {
        car.kind = OnlineCarKind::ModCar;
        car.donor = mod->donor;
    }
    if (const data::Car* known = db.car(label)) car.name = filter_car_name(known->name.empty() ? label : known->name);
    return car;
}

// Takes name and donor from the database car, then overrides the kind, so a modded car from the
// garage counts as Garage. The clamp keeps the narrowing to a byte from wrapping: 300 becomes 255
// and -5 becomes 0.
OnlineCar online_car_from_garage(const data::CarDatabase& db, const GarageCar& garage) {
    OnlineCar car = online_car_from_db(db, garage.label, static_cast<std::uint8_t>(std::clamp(garage.value, 0, 255)));
    car.kind = OnlineCarKind::Garage;
    car.parts = garage.parts;
    car.settings = garage.settings;
    car.condition = {garage.cond_a, garage.cond_b};
    car.wheel = garage.text3;
    return car;
}

OnlineCar online_car_from_arcade(const data::CarDatabase& db, const std::string& arcade_label, std::uint8_t paint) {
    for (const data::CarVariant& v : db.arcade_cars()) {
        // The match is exact here, and an entry whose base car is absent is passed over. With no
        // match the caller gets a default OnlineCar.
        if (v.label != arcade_label || !db.car(v.base_label)) continue;
        OnlineCar car = online_car_from_db(db, v.base_label, paint);
        car.kind = OnlineCarKind::Arcade;
        car.arcade_label = v.label;
        return car;
    }
    return {};
}

const data::CarVariant* online_arcade_variant(const data::CarDatabase& db, const std::string& label) {
    for (const data::CarVariant& v : db.arcade_cars()) {
        // A label may be given without the leading underscore of its table entry: abc also finds
        // _abc.
        const bool named = v.label == label || (v.label.size() == label.size() + 1 && v.label[0] == '_' &&
                                                v.label.compare(1, std::string::npos, label) == 0);
        if (named && db.car(v.base_label)) return &v;
    }
    return nullptr;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> tire_records(const data::CarDatabase& db,
                                                                    const std::string& label, std::int32_t type) {
    if (type < 0 || type >= kTireTypes) return std::nullopt;
    // Type 2 of a label abc looks up ft_abc_c and rt_abc_c, and the pair counts only if both rows
    // exist.
    const std::string letter(1, static_cast<char>('a' + type));
    const std::uint64_t front = db::id_hash("ft_" + label + "_" + letter);
    const std::uint64_t rear = db::id_hash("rt_" + label + "_" + letter);
    if (!db.record(data::TableId::front_tire, front) || !db.record(data::TableId::rear_tire, rear)) return std::nullopt;
    return std::pair{front, rear};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> fitted_tires(const data::CarDatabase& db,
                                                                    const std::string& label, std::int32_t type) {
    if (type < 0 || type >= kFittedTireTypes) return std::nullopt;
    const data::Car* car = db.car(label);
    if (!car) return std::nullopt;
    if (type == 0) return std::pair{car->parts[kFrontTireSlot], car->parts[kRearTireSlot]};
    const std::int32_t goods = kFirstTireGoods + type;
    const auto front = data::find_part(db, label, goods);
    const auto rear = data::find_part(db, label, data::rear_tire_goods(goods));
    if (!front || !rear) return std::nullopt;
    // Finding the goods isn't enough: front and rear must both be fittable on this car, or the
    // type is refused as a pair.
    if (!contains(fittable_parts(db, label, static_cast<std::int32_t>(kFrontTireSlot)), front->row_id) ||
        !contains(fittable_parts(db, label, static_cast<std::int32_t>(kRearTireSlot)), rear->row_id))
        return std::nullopt;
    return std::pair{front->row_id, rear->row_id};
}

std::vector<std::int32_t> online_tire_choices(const data::CarDatabase& db, const OnlineCar& car) {
    std::vector<std::int32_t> out;
    if (car.kind == OnlineCarKind::Arcade) {
        const data::CarVariant* v = online_arcade_variant(db, car.arcade_label);
        if (!v) return out;
        for (std::int32_t t = 0; t < kTireTypes; ++t)
            if (tire_records(db, v->base_label, t)) out.push_back(t);
        return out;
    }
    if (!db.car(car.label)) return out;
    for (std::int32_t t = 0; t < kFittedTireTypes; ++t)
        if (fitted_tires(db, car.label, t)) out.push_back(t);
    return out;
}

std::int32_t online_car_tires(const data::CarDatabase& db, const OnlineCar& car) {
    if (car.tires >= 0) return car.tires;
    if (car.kind == OnlineCarKind::Arcade) return kArcadeDefaultTire;
    // A garage car's tyre type is read back from its front tyre row; the rear isn't consulted.
    if (car.kind == OnlineCarKind::Garage)
        return record_byte(db, data::TableId::front_tire, car.parts[kFrontTireSlot], kTypeByte);
    return db.car(car.label) ? 0 : -1;
}

bool set_online_car_tires(const data::CarDatabase& db, OnlineCar& car, std::int32_t type) {
    // Checking against the choices first leaves the car untouched on a refusal.
    const std::vector<std::int32_t> choices = online_tire_choices(db, car);
    if (std::find(choices.begin(), choices.end(), type) == choices.end()) return false;
    if (car.kind == OnlineCarKind::Garage) {
        const auto fitted = fitted_tires(db, car.label, type);
        if (!fitted) return false;
        car.parts[kFrontTireSlot] = fitted->first;
        car.parts[kRearTireSlot] = fitted->second;
        return true;
    }
    const std::int32_t own = car.kind == OnlineCarKind::Arcade ? kArcadeDefaultTire : 0;
    // Picking the default stores -1, so online_car_tires falls through to it.
    car.tires = type == own ? -1 : type;
    return true;
}

std::optional<data::Parts> online_car_parts(const data::CarDatabase& db, const OnlineCar& car) {
    if (car.kind == OnlineCarKind::Arcade) return std::nullopt;
    if (car.kind == OnlineCarKind::Garage) return car.parts;
    const data::Car* known = db.car(car.label);
    if (!known) return std::nullopt;
    data::Parts parts = known->parts;
    // If the chosen tyres can't be fitted, the stock pair stays in place and the lookup still
    // succeeds.
    if (car.tires > 0) {
        if (const auto fitted = fitted_tires(db, car.label, car.tires)) {
            parts[kFrontTireSlot] = fitted->first;
            parts[kRearTireSlot] = fitted->second;
        }
    }
    return parts;
}

std::optional<sim::CarSettings> online_car_settings(const data::CarDatabase& db, const OnlineCar& car) {
    if (car.kind == OnlineCarKind::Garage) return car.settings;
    if (car.kind == OnlineCarKind::Arcade) return std::nullopt;
    if (car.custom_settings) return car.custom_settings;
    // Stock settings are worked out from the parts, chosen tyres included. A failure there is
    // logged and yields no settings.
    const std::optional<data::Parts> parts = online_car_parts(db, car);
    if (!parts) return std::nullopt;
    try {
        return sim::stock_settings(db, car.label, *parts);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "online car: no stock settings of '%s': %s", car.label.c_str(), e.what());
        return std::nullopt;
    }
}

bool online_car_tunable(const data::CarDatabase& db, const OnlineCar& car) {
    return car.kind != OnlineCarKind::Arcade && db.car(car.label) != nullptr;
}

void set_online_car_settings(const data::CarDatabase& db, OnlineCar& car, const sim::CarSettings& settings) {
    if (car.kind == OnlineCarKind::Arcade) return;
    if (car.kind == OnlineCarKind::Garage) {
        car.settings = settings;
        return;
    }
    // Cleared first because online_car_settings returns custom settings when present, and the
    // comparison below needs the stock ones. The reset also ends the old value, so settings must
    // not refer to it. If no stock settings can be computed, the given ones are kept.
    car.custom_settings.reset();
    const std::optional<sim::CarSettings> current = online_car_settings(db, car);
    if (current && *current == settings) return;
    car.custom_settings = settings;
}

bool online_car_racing_gearbox(const data::CarDatabase& db, const OnlineCar& car) {
    if (car.kind != OnlineCarKind::Garage) return false;
    // A missing gearbox row reads as -1 and so counts as not racing.
    return record_byte(db, data::TableId::gear, car.parts[data::slot::gear], kTypeByte) > 0;
}

} // namespace torv::game
