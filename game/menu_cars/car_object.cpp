#include "game/menu_cars/car_object.h"

#include "engine/base/saturate.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "game/sim/equipment.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {

namespace {

constexpr torv::ee::F kOne{0x3F800000u};

void put64(std::array<std::uint8_t, CarRecord::kSheetSize>& sheet, std::uint32_t at, std::int64_t value) {
    std::memcpy(sheet.data() + at, &value, 8);
}

} // namespace

bool set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t paint) {
    record = CarRecord();
    if (!database.db || !database.car(label)) return false;
    const std::size_t paints = database.spec(label).paints.size();
    const std::int64_t index = paint >= 0 && static_cast<std::size_t>(paint) < paints ? paint : 0;
    const std::int64_t code = database.code(kKindCar, label);
    for (auto& sheet : record.sheets) {
        put64(sheet, sim::place::car, code);
        put64(sheet, sim::place::paint, index);
    }
    return true;
}

void make_used_condition(Database&, CarRecord& record, std::uint32_t distance) {
    const std::uint32_t odometer = std::min(distance, kMaxOdometer);
    std::memcpy(record.condition_block.data(), &odometer, 4);
}

sim::Equipment record_equipment(const CarRecord& record) {
    sim::Equipment equipment;
    const auto& sheet = record.sheets[record.active()];
    std::memcpy(equipment.bytes.data(), sheet.data(), sheet.size());
    return equipment;
}

void car_figures(Database& database, const CarRecord& record, std::int32_t& power, std::int32_t& torque,
                 std::int32_t& weight) {
    sim::Showroom* showroom = database.showroom();
    if (!showroom) return;
    const auto figures = showroom->figures(record_equipment(record), kOne);
    if (!figures) return;
    power = torv::saturate_cast<std::int32_t>(figures->power * 100.0f);
    torque = torv::saturate_cast<std::int32_t>(figures->torque * 100.0f);
    weight = torv::saturate_cast<std::int32_t>(figures->weight);
}

std::uint32_t record_paint(const CarRecord& record) {
    std::int64_t paint;
    std::memcpy(&paint, record.sheets[record.active()].data() + sim::place::paint, 8);
    return paint < 0 ? 0 : static_cast<std::uint32_t>(paint);
}

void entry_from_record(Database& database, GarageEntry& entry) {
    if (entry.has_record != 1) return;
    std::int32_t power = 0, torque = 0, weight = 0;
    car_figures(database, entry.record, power, torque, weight);
    entry.shown_power = static_cast<std::uint32_t>(std::max(power, 0)) & 0x3FFFFu;
    entry.shown_weight = std::max(weight, 0) & 0x1FFF;
    entry.paint = record_paint(entry.record);
    std::memcpy(&entry.odometer, entry.record.condition_block.data(), 4);
}

std::shared_ptr<CarHandle> car_from_entry(Database& database, GameState& game, std::int32_t index, bool bind) {
    auto handle = std::make_shared<CarHandle>();
    handle->game = &game;
    handle->index = index;
    if (index < 0 || static_cast<std::size_t>(index) >= game.garage.size()) return handle;
    GarageEntry& entry = game.garage[static_cast<std::size_t>(index)];
    if (!entry.used) return handle;
    handle->label = entry.label;
    handle->shown_power = static_cast<std::int32_t>(entry.shown_power);
    handle->shown_weight = entry.shown_weight;
    handle->ride_order = entry.ride_order;
    handle->obtained_day = entry.obtained_day;
    if (!entry.has_record) {
        set_car(database, handle->own_record, entry.label, static_cast<std::int32_t>(entry.paint));
        make_used_condition(database, handle->own_record, entry.odometer);
        if (bind) {
            entry.record = handle->own_record;
            entry.has_record = 1;
            handle->kind = 1;
        }
    } else if (bind) {
        handle->kind = 1;
    } else {
        handle->own_record = entry.record;
    }
    return handle;
}

std::string drivetrain_name(std::int32_t number) {
    static constexpr const char* kNames[] = {"FR", "FF", "4WD", "MR", "RR"};
    return number >= 0 && number < 5 ? kNames[number] : "--";
}

void install_car_class(Runtime&, const std::shared_ptr<script::Module>&) {}

} // namespace kelv::menu
