/*
 * Resolves arcade codes and car labels to races, computer-driver data and garage cars. A lookup
 * walks the class lists to an item, derives an event name from its text and accepts it only if the
 * database has that event. On the garage side a code leads to an arcade record, ombrel_new_car
 * builds a car from it, and the fitting functions change parts first and then derive settings from
 * the new parts. Exceptions from the equipment calculation are caught and logged here, so callers
 * get none or keep the settings they had.
 */
#include "engine/third_game_career/ombrel_cars.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/race_modes.h"

#include <algorithm>
#include <exception>

namespace torv::game {

namespace {

using data::TableId;

// Goods numbers fitted in this order. The last two, 56 and 67, are the front and rear tyre bases
// that ombrel_set_tire adds its level to, so both fits put on level 0 tyres.
constexpr std::array<std::int32_t, 5> kNormalFit = {2, 50, 19, 56, 67};
constexpr std::array<std::int32_t, 5> kCustomFit = {3, 51, 22, 56, 67};
// Indexed by byte 16 of a tyre row: 0 gives 1, 3 gives 2, 7 gives 0 and the other indexes give -1.
constexpr std::array<std::int32_t, 11> kTirePosition = {1, -1, -1, 2, -1, -1, -1, 0, -1, -1, -1};

const std::vector<VxData::ArcadeCar>* class_list(const VxData& data, const std::string& name) {
    const auto it = data.arcade_cars.find(name);
    return it == data.arcade_cars.end() ? nullptr : &it->second;
}

// The first arcade record labelled exactly `code`, or null.
const data::CarVariant* record_labelled(const data::CarDatabase& db, const std::string& code) {
    for (const data::CarVariant& v : db.arcade_cars())
        if (v.label == code) return &v;
    return nullptr;
}

// Tries all plain class lists before any "_UK" list, so a plain item wins over its "_UK" twin.
// With both names empty the first item of the wanted surface is returned. With both given, the
// first item that matches either one wins, so list order decides and not the code. Items without
// text are passed over because their text is the base of the race code.
const VxData::ArcadeCar* find_item(const VxData& data, const std::string& code, const std::string& car, bool dirt) {
    for (const char* suffix : {"", "_UK"})
        for (std::string_view base : kOmbrelClasses) {
            const auto* list = class_list(data, std::string(base) + suffix);
            if (list == nullptr) continue;
            for (const VxData::ArcadeCar& item : *list) {
                if (item.text.empty() || ombrel_dirt_entry(item.label) != dirt) continue;
                if (code.empty() && car.empty()) return &item;
                if (!code.empty() && code == item.label) return &item;
                if (!car.empty()) {
                    const data::CarVariant* record = record_labelled(data.db, item.label);
                    if (record != nullptr && record->base_label == car) return &item;
                }
            }
        }
    return nullptr;
}

// The record of the part in the car's slot for a table, or none.
std::optional<std::span<const std::uint8_t>> slot_row(const VxMode& mode, const GarageCar& car, TableId table) {
    // The car stores a row id per slot, so the table number is first turned into a slot; a table
    // without a slot gives none.
    const std::int32_t slot = data::part_slot(static_cast<std::int32_t>(table));
    if (slot < 0) return std::nullopt;
    return mode.data->db.record(table, car.parts[static_cast<std::size_t>(slot)]);
}

// Computed from the parts now on the car, so after a fit it already reflects the new part. None
// means the calculation threw; callers then leave the settings alone.
std::optional<sim::CarSettings> stock_settings_of(const VxMode& mode, const GarageCar& car) {
    try {
        return ombrel_settings(sim::exact::stock_equipment(mode.data->db, car.label, car.parts));
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "vx mode: stock equipment of '%s': %s", car.label.c_str(), e.what());
        return std::nullopt;
    }
}

bool has_part(const VxMode& mode, const GarageCar& car, std::int32_t goods) {
    return data::find_part(mode.data->db, car.label, goods).has_value();
}

// The set is an array of 64-bit words: goods 67 lands in word 1, bit 3. The number must not be
// negative.
void own(GoodsSet& set, std::int32_t goods) { set[static_cast<std::size_t>(goods) / 64] |= 1ull << (goods % 64); }

} // namespace

sim::CarSettings ombrel_settings(const sim::exact::Equipment& equipment) {
    sim::CarSettings out{};
    const auto& w = equipment.settings;
    // Going through the unsigned 16-bit type drops the upper half before the sign is applied, so a
    // word of 0x0000FFFF becomes -1. The same word at index 8 or above would stay 65535.
    for (std::size_t i = 0; i < 8; ++i) out.at(i) = static_cast<std::int16_t>(static_cast<std::uint16_t>(w[i]));
    for (std::size_t i = 8; i <= 46; ++i) out.at(i) = static_cast<std::int32_t>(w[i]);
    out.at(47) = static_cast<std::int32_t>(w[48]);
    for (std::size_t i = 0; i < 4; ++i) out.at(48 + i) = static_cast<std::int32_t>(w[51 + i]);
    return out;
}

// Both spellings are tested on each record in one pass, so an underscored record that comes
// earlier in the database beats an exact one further on.
const data::CarVariant* ombrel_arcade_record(const data::CarDatabase& db, const std::string& code) {
    const std::string underscored = "_" + code;
    for (const data::CarVariant& v : db.arcade_cars())
        if (v.label == code || v.label == underscored) return &v;
    return nullptr;
}

std::string ombrel_car_race(const VxData& data, const std::string& code, const std::string& car, std::int32_t level,
                            bool dirt) {
    level = std::clamp(level, 0, 2);
    const VxData::ArcadeCar* item = find_item(data, code, car, dirt);
    // The wanted surface is a preference: when it has no item, the other surface is searched
    // before the name is guessed from the image.
    if (item == nullptr) item = find_item(data, code, car, !dirt);
    if (item != nullptr) {
        std::string candidate = ombrel_race_code(item->text, level);
        // An item that was found settles the matter. If its event does not exist the result is
        // empty, and the image names below are not tried.
        return data.db.event(candidate) != nullptr ? candidate : std::string();
    }
    if (code.empty() && car.empty()) return "";
    const std::string image = !car.empty() ? car : ombrel_car_image(code);
    if (image.empty()) return "";
    // For image "x" at level 2 on dirt this tries "AD_x_0003" and then "A_x_0003"; off dirt the
    // order is reversed.
    for (const char* prefix : dirt ? std::array{"AD_", "A_"} : std::array{"A_", "AD_"}) {
        std::string candidate = ombrel_race_code(prefix + image + "_0001", level);
        if (data.db.event(candidate) != nullptr) return candidate;
    }
    return "";
}

std::optional<std::array<std::uint8_t, 16>> ombrel_cpu_driver(const VxData& data, const std::string& code,
                                                              const std::string& car, std::int32_t level, bool dirt) {
    const std::string race = ombrel_car_race(data, code, car, level, dirt);
    const data::Event* event = race.empty() ? nullptr : data.db.event(race);
    // Records shorter than 500 bytes are turned away before race_config decodes them.
    if (event == nullptr || event->record.size() < 500) return std::nullopt;
    return sim::exact::driver_overrides(sim::exact::race_config(event->record));
}

std::vector<OmbrelEntry> ombrel_open_cars(const VxData& data, const OmbrelRules& rules, const OmbrelState& state,
                                          const std::string& class_name, bool dirt) {
    std::vector<OmbrelEntry> out;
    const auto* list = class_list(data, class_name);
    if (list == nullptr) return out;
    // Locks are looked up by base name, so a "_UK" list shares the locks of its plain list, slot
    // for slot.
    const std::string base = ombrel_base_class(class_name);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const VxData::ArcadeCar& item = (*list)[i];
        if (item.flag && ombrel_dirt_entry(item.label) == dirt &&
            !ombrel_slot_locked(rules, state, base, static_cast<std::int64_t>(i)))
            out.push_back({&item, i});
    }
    return out;
}

// The returned pointer refers into the data's own list. A key whose slot was never filled in still
// holds -1 and gives null.
const VxData::ArcadeCar* ombrel_key_car(const VxData& data, const OmbrelRules::Key& key) {
    const auto* list = class_list(data, key.car_class);
    if (list == nullptr || key.car_slot < 0 || static_cast<std::size_t>(key.car_slot) >= list->size()) return nullptr;
    return &(*list)[static_cast<std::size_t>(key.car_slot)];
}

std::optional<GarageCar> ombrel_new_car(const VxMode& mode, const std::string& code) {
    const data::CarDatabase& db = mode.data->db;
    const data::CarVariant* record = ombrel_arcade_record(db, code);
    if (record == nullptr) return std::nullopt;
    const data::Car* known = db.car(record->base_label);
    if (known == nullptr) return std::nullopt;
    GarageCar car;
    // The base label is what part lookups use, while text2 keeps the arcade label by which
    // ombrel_garage_car recognises the car later.
    car.label = record->base_label;
    car.text2 = record->label;
    // Stops one short: the last slot is not taken from the record and keeps the value a new
    // GarageCar has.
    for (std::size_t s = 0; s + 1 < data::kPartSlots; ++s) car.parts[s] = record->parts[s];
    try {
        car.settings = ombrel_settings(sim::exact::variant_equipment(db, *record));
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "vx mode: arcade car '%s': %s", record->label.c_str(), e.what());
        return std::nullopt;
    }
    car.ref_final = car.settings.final_drive;
    car.owned = mode.fitted_ownership(*known);
    // Ownership covers every goods the car has a part for, not just what is fitted. A front tyre
    // also brings its rear counterpart, since rear_tire_goods returns something other than -1 for
    // it.
    for (std::int32_t goods = 0; goods < data::kGoodsCount; ++goods) {
        if (!has_part(mode, car, goods)) continue;
        own(car.owned, goods);
        if (const std::int32_t rear = data::rear_tire_goods(goods); rear != -1) own(car.owned, rear);
    }
    // Comes after the settings are filled, because a fit refreshes only the settings of its own
    // part table and relies on the rest being there.
    ombrel_fit_normal(mode, car);
    return car;
}

std::int32_t VxMode::add_garage_car(GarageCar car) { return place_in_garage(std::move(car)); }

GarageCar* ombrel_garage_car(VxMode& mode, const std::string& code, bool make_current) {
    const data::CarVariant* record = ombrel_arcade_record(mode.data->db, code);
    if (record == nullptr) return nullptr;
    // Compares with the record's label and not the code, so a code and its underscored label find
    // the same car and no second one is added.
    const auto find = [&]() -> std::int32_t {
        for (std::size_t i = 0; i < mode.state.garage.size(); ++i)
            if (mode.state.garage[i].text2 == record->label) return static_cast<std::int32_t>(i);
        return -1;
    };
    std::int32_t at = find();
    if (at < 0) {
        std::optional<GarageCar> car = ombrel_new_car(mode, code);
        if (!car || mode.add_garage_car(std::move(*car)) != 0) return nullptr;
        // Adding reports a status, with 0 for success, and not a position, so the car has to be
        // searched for again.
        at = find();
        if (at < 0) return nullptr;
    }
    if (make_current) mode.state.ride = at;
    // Points at the garage's own entry, so changes through it are changes to the career.
    return &mode.state.garage[static_cast<std::size_t>(at)];
}

std::vector<std::string> ombrel_garage_entries(const VxMode& mode) {
    std::vector<std::string> names;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(std::size(kOmbrelClasses)); ++index) {
        const auto* list = class_list(*mode.data, ombrel_category_class(*mode.data, index));
        if (list == nullptr) continue;
        for (const VxData::ArcadeCar& item : *list) {
            if (names.size() >= kGarageLimit) return names;
            const data::CarVariant* record = ombrel_arcade_record(mode.data->db, item.label);
            // Skips items whose base car is unknown, which ombrel_new_car would refuse too. The
            // name listed is the record's label, which may carry an underscore the item's label
            // lacks. Repeated labels are not merged.
            if (record != nullptr && mode.data->db.car(record->base_label) != nullptr) names.push_back(record->label);
        }
    }
    return names;
}

// The result tells only whether the part went on. If the stock settings can't be computed
// afterwards, the part stays, the old settings remain and the result is still true.
bool ombrel_fit(const VxMode& mode, GarageCar& car, std::int32_t goods) {
    if (!mode.fit(car, goods)) return false;
    const std::int32_t table = data::goods_info(goods).kind;
    if (const auto stock = stock_settings_of(mode, car)) refresh_settings(car.settings, *stock, table);
    // ref_final follows the final drive whenever the gearbox changes, as it does when a car is
    // built or reset.
    if (table == static_cast<std::int32_t>(TableId::gear)) car.ref_final = car.settings.final_drive;
    return true;
}

// Each result is ignored, so a goods that can't be fitted does not stop the ones after it.
void ombrel_fit_normal(const VxMode& mode, GarageCar& car) {
    for (const std::int32_t goods : kNormalFit) ombrel_fit(mode, car, goods);
}

void ombrel_fit_custom(const VxMode& mode, GarageCar& car) {
    for (const std::int32_t goods : kCustomFit)
        if (has_part(mode, car, goods)) ombrel_fit(mode, car, goods);
}

// Replaces all settings with those of the current parts before fitting, so player adjustments are
// lost even for tables the custom fit does not touch.
void ombrel_reset_custom(const VxMode& mode, GarageCar& car) {
    if (const auto stock = stock_settings_of(mode, car)) {
        car.settings = *stock;
        car.ref_final = car.settings.final_drive;
    }
    ombrel_fit_custom(mode, car);
}

bool ombrel_car_normal(const VxMode& mode, const GarageCar& car) {
    const auto row = slot_row(mode, car, TableId::brake_controller);
    // A missing or short row counts as normal; only a nonzero byte 16 says otherwise.
    return !row || row->size() <= 16 || (*row)[16] == 0;
}

bool ombrel_cvt(const VxMode& mode, const GarageCar& car) {
    const auto row = slot_row(mode, car, TableId::gear);
    // Here a missing or short row means no. Byte 17 is read, so 18 bytes are needed.
    return row && row->size() >= 18 && (*row)[17] == 2;
}

std::int32_t ombrel_tire_position(const VxMode& mode, const GarageCar& car, bool rear) {
    const auto row = slot_row(mode, car, rear ? TableId::rear_tire : TableId::front_tire);
    // Without a usable row the answer is 1, the same as for a kind 0 tyre.
    if (!row || row->size() <= 16) return 1;
    std::uint8_t kind = (*row)[16];
    if (kind == 12) kind = 10;
    return kind < kTirePosition.size() ? kTirePosition[kind] : -1;
}

// Turns a type into a goods number: type 2 at the front is 3 + 56 = 59, type 0 at the rear is 7 +
// 67 = 74. Only the part slot changes; the settings are left as they are.
bool ombrel_set_tire(const VxMode& mode, GarageCar& car, bool rear, std::int32_t type) {
    std::int32_t level = 0;
    switch (type) {
    case 1: level = 0; break;
    case -1: level = 1; break;
    case 2: level = 3; break;
    case 0: level = 7; break;
    default: return false;
    }
    const std::int32_t goods = level + (rear ? 67 : 56);
    const auto slot = static_cast<std::size_t>(
        data::part_slot(static_cast<std::int32_t>(rear ? TableId::rear_tire : TableId::front_tire)));
    if (const auto part = data::find_part(mode.data->db, car.label, goods)) {
        car.parts[slot] = part->row_id;
        return true;
    }
    const data::Car* known = mode.data->db.car(car.label);
    // Type 1 can fall back on the tyre the base car is listed with. Any other type without a
    // matching part fails and leaves the car unchanged.
    if (type != 1 || known == nullptr) return false;
    car.parts[slot] = known->parts[slot];
    return true;
}

data::Parts ombrel_race_parts(const VxMode& mode, const GarageCar& car, const std::string& course, bool racing_tires) {
    data::Parts parts = car.parts;
    std::uint8_t category = 0;
    // An unknown course keeps category 0 and so still gets racing tyres when they are asked for.
    // If several courses share the label, the last one counts.
    for (const data::Course& c : mode.data->db.courses())
        if (c.label == course) category = c.category;
    std::uint8_t kind = 0;
    if (category == 1) return parts;
    if (category == 2)
        kind = 12;
    else if (racing_tires)
        kind = 11;
    else
        return parts;
    const std::uint64_t hash = db::id_hash(car.label);
    // Each row holds its own id in bytes 0 to 7, the car's hash in bytes 8 to 15 and the kind in
    // byte 16. The first match is used. Front and rear are handled separately, so an axle without
    // a match keeps the tyre already on the car.
    for (const TableId table : {TableId::front_tire, TableId::rear_tire}) {
        const auto slot = static_cast<std::size_t>(data::part_slot(static_cast<std::int32_t>(table)));
        for (const data::Record& row : mode.data->db.records(table)) {
            if (row.bytes.size() < 24) continue;
            const ByteView view(row.bytes);
            if (view.u64(8) == hash && row.bytes[16] == kind) {
                parts[slot] = view.u64(0);
                break;
            }
        }
    }
    return parts;
}

} // namespace torv::game
