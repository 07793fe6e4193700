/*
 * Builds and reads the garage's car records: fills one with a stock car, ages it by a distance,
 * derives the shown figures and ties garage entries to script handles. A record starts in set_car,
 * which resets it whole, so make_used_condition has to run afterwards. In the other direction,
 * record_equipment takes the sheet in force, car_figures turns it into numbers, and
 * entry_from_record stores those in the entry.
 */
#include "game/menu_cars/car_object.h"

#include "engine/base/ee_constants.h"
#include "engine/base/error.h"
#include "game/db/parts.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "game/sim/engine_figures.h"
#include "game/sim/record/equipment.h"
#include "game/sim/showroom.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {

namespace {

using torv::ee::constants::kHundred;
constexpr std::uint32_t kNoWear = 20; // in the condition block
constexpr std::uint32_t kTireSize = 31;
constexpr std::uint32_t kSuspension = 3;
constexpr std::uint32_t kBodyLimit = 0x620AF6;
constexpr std::size_t kOwnedBits = 96;

bool japanese(const Database& database) {
    return database.program.full_game && database.program.release == sim::Release::japan;
}

// Bits run from the lowest of byte 0 upward: bit 42 is mask 0x04 in parts[5], since 42 = 5 * 8 +
// 2. A bit outside 0 to 95 is dropped, which keeps the write inside the first 12 bytes.
void set_owned(CarRecord& record, std::int64_t bit) {
    if (bit < 0 || bit >= static_cast<std::int64_t>(kOwnedBits)) return;
    record.parts[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

// The smaller of the two host floats; `d` on a tie.
float smaller(float d, float limit) { return limit < d ? limit : d; }

} // namespace

// `layout` says where a type's part id sits in the sheet and which owned bits it has, while the id
// itself names the table that holds the variant. With owned_base 40 and variant 2, bit 42 is set.
// A part that can't be resolved is passed over and the loop goes on.
void mark_stock_owned(Database& database, CarRecord& record) {
    const PartTypes& layout = japanese(database) ? kTypesJapan : kTypes;
    const auto& sheet = record.sheets[0];
    for (const std::int32_t type : kOrder) {
        const PartType& L = layout[static_cast<std::size_t>(type)];
        // Tire size is read as a single byte rather than an 8-byte part id, so it needs no
        // database: a nonzero value sets the bit after the type's base.
        if (type == static_cast<std::int32_t>(kTireSize)) {
            if (sheet[static_cast<std::size_t>(L.sheet_place)] != 0) set_owned(record, std::int64_t{L.owned_base} + 1);
            continue;
        }
        std::int64_t id;
        std::memcpy(&id, sheet.data() + L.sheet_place, 8);
        if (id == sim::kNoPart || !database.db) continue;
        // The upper 32 bits of the id are the table and the lower 32 pick the row:
        // 0x0000000300000007 asks table 3 for 7.
        const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32);
        if (!marked_table(t)) continue;
        const auto row = db::part_row(*database.db, t, static_cast<std::uint32_t>(id));
        const std::int32_t c = kTypes[t].variant_column;
        if (c < 0 || row.size() <= static_cast<std::size_t>(c)) continue;
        const std::uint8_t v = row[static_cast<std::size_t>(c)];
        if (t == kSuspension && v >= 128) continue;
        // A count of 3 admits variants 0 to 2; a larger one would land on bits beyond this type's
        // range.
        if (v >= L.owned_count) continue;
        set_owned(record, std::int64_t{L.owned_base} + v);
    }
}

namespace {

// The record is cleared before anything can fail, so a 0 return leaves a fresh one rather than the
// previous car.
std::int32_t stock_record(Database& database, CarRecord& record, const std::string& label, std::int32_t paint) {
    record = CarRecord();
    if (!database.db) return 0;
    sim::Equipment e;
    if (!sim::stock_car(*database.db, database.program, label, e)) return 0;
    const auto row = database.row("GENERIC_CAR", label);
    const bool no_wear = row && row->size() >= 18 && (*row)[17] > 99;
    const std::size_t paints = std::max<std::size_t>(database.spec(label).paints.size(), 1);
    e.bytes[sim::place::paint] =
        paint >= 0 && static_cast<std::size_t>(paint) < paints ? static_cast<std::uint8_t>(paint) : 0;
    e.bytes[358] = no_wear ? 1 : 0;
    // Paint and the no-wear byte must be in `e` by now, as each sheet is a copy of it;
    // mark_stock_owned in turn reads sheet 0 and so comes after.
    for (auto& sheet : record.sheets) std::memcpy(sheet.data(), e.bytes.data(), sheet.size());
    record.wheels.fill(-1);
    record.selector = 0;
    mark_stock_owned(database, record);
    record.condition_block[kNoWear] = no_wear ? 1 : 0;
    if (!no_wear) record.set_condition(1, -300000.0f);
    return 1;
}

} // namespace

std::int32_t set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t paint) {
    try {
        return stock_record(database, record, label, paint);
    } catch (const torv::FormatError&) {
        // A malformed table of the car's rows: the car is not known.
        record = CarRecord();
        return 0;
    }
}

// Reads the no-wear flag that set_car puts in the condition block. When that flag is set, or the
// edition isn't the full one, conditions 1, 2 and 4 keep their values; only the odometer and
// condition 3 are written.
void make_used_condition(Database& database, CarRecord& record, std::uint32_t distance) {
    const std::uint32_t odometer = std::min(distance, kMaxOdometer);
    std::memcpy(record.condition_block.data(), &odometer, 4);
    if (record.condition_block[kNoWear] == 0 && database.program.full_game) {
        const sim::ConditionLimits limits = sim::condition_limits(database.program);
        const float d = torv::ee::to_host(torv::ee::from_int(static_cast<std::int32_t>(distance)));
        // A signed 16-bit number, low byte first, counted in thousands: bytes 0x2C 0x01 would read
        // as 300 and give a limit of 300000.0.
        const auto body_limit = static_cast<std::int16_t>(database.program.b(kBodyLimit) |
                                                          database.program.b(kBodyLimit + 1) << 8);
        const float body = static_cast<float>(body_limit) * 1000.0f;
        record.set_condition(1, smaller(d, torv::ee::to_host(limits.wear_full)));
        record.set_condition(2, smaller(d, torv::ee::to_host(limits.old_oil_full)));
        record.set_condition(4, smaller(d, body));
    }
    record.set_condition(3, 0.0f);
}

std::uint32_t record_odometer(const CarRecord& record) {
    std::uint32_t odometer;
    std::memcpy(&odometer, record.condition_block.data(), 4);
    return odometer;
}

sim::Equipment record_equipment(const CarRecord& record) {
    sim::Equipment equipment;
    const auto& sheet = record.sheets[record.active()];
    std::memcpy(equipment.bytes.data(), sheet.data(), sheet.size());
    return equipment;
}

namespace {

// Leaves the outputs untouched on each early return, so the caller has to zero them first.
void figures_of(Database& database, const CarRecord& record, std::int32_t& power, std::int32_t& torque,
                std::int32_t& weight) {
    sim::Showroom* showroom = database.showroom();
    if (!showroom) return;
    const sim::Equipment e = record_equipment(record);
    const torv::ee::F condition =
        sim::engine_condition(database.program, torv::ee::from_host(record.condition(1)),
                              torv::ee::from_host(record.condition(2)), record.condition_block[kNoWear] != 0);
    const auto figures = showroom->figures(e, condition);
    if (!figures) return;
    if (const db::Table* cars = database.table_of("GENERIC_CAR")) {
        const auto row = cars->row(static_cast<std::uint32_t>(e.part(sim::place::car)));
        if (row.size() >= 19 && ((row[18] >> 3) & 1)) return;
    }
    power = torv::ee::to_int(torv::ee::mul(figures->power, kHundred));
    torque = torv::ee::to_int(torv::ee::mul(figures->torque, kHundred));
    weight = figures->weight;
}

} // namespace

void car_figures(Database& database, const CarRecord& record, std::int32_t& power, std::int32_t& torque,
                 std::int32_t& weight) {
    power = torque = weight = 0;
    try {
        figures_of(database, record, power, torque, weight);
    } catch (const torv::FormatError&) {
        // A malformed table of the car's rows: no figures.
        power = torque = weight = 0;
    }
}

void entry_from_record(Database& database, GarageEntry& entry) {
    if (entry.has_record != 1) return;
    std::int32_t power = 0, torque = 0, weight = 0;
    car_figures(database, entry.record, power, torque, weight);
    // Negative values become 0 before the mask, since -1 would otherwise show as 262143. The masks
    // keep 18 bits for power and 13 for weight.
    entry.shown_power = static_cast<std::uint32_t>(std::max(power, 0)) & 0x3FFFFu;
    entry.shown_weight = std::max(weight, 0) & 0x1FFF;
    entry.paint = entry.record.sheets[0][sim::place::paint];
    entry.odometer = record_odometer(entry.record);
}

// An index out of range or an unused entry still yields a handle, carrying just the game and
// index. Kind 1 is set only with `bind`, once the entry holds the record the handle works on.
std::shared_ptr<CarHandle> car_from_entry(Database& database, GameState& game, std::int32_t index, bool bind) {
    auto handle = std::make_shared<CarHandle>();
    handle->game = &game;
    handle->index = index;
    if (index < 0 || static_cast<std::size_t>(index) >= game.garage.size()) return handle;
    GarageEntry& entry = game.garage[static_cast<std::size_t>(index)];
    if (entry.used != 1) return handle;
    handle->label = entry.label;
    handle->obtained_day = entry.obtained_day;
    handle->ride_order = entry.ride_order;
    handle->shown_power = static_cast<std::int32_t>(entry.shown_power);
    handle->shown_weight = entry.shown_weight;
    if (entry.has_record == 1) {
        if (bind) {
            handle->kind = 1;
        } else {
            handle->own_record = entry.record;
        }
        return handle;
    }
    // The entry has no record yet, so one is rebuilt from its label, paint and odometer.
    set_car(database, handle->own_record, entry.label, static_cast<std::int32_t>(entry.paint));
    make_used_condition(database, handle->own_record, entry.odometer);
    if (!bind) return handle;
    entry.record = handle->own_record;
    if ((entry.has_record & 1) == 0) entry.has_record = 1;
    handle->kind = 1;
    return handle;
}

std::string drivetrain_name(std::int32_t number) {
    static constexpr const char* kNames[] = {"FR", "FF", "4WD", "MR", "RR"};
    return number >= 0 && number < 5 ? kNames[number] : "--";
}

} // namespace kelv::menu
