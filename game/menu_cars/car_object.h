#pragma once

// The script car object and the garage car records: a record reset to the stock car of a
// code with its stock parts marked owned, the worn condition of a used car, the figures the
// garage shows, an entry's summary from its record, and the link between garage entries and
// car handles. Records come from saves: any selector, condition floats and owned bits are
// read without trust (the sheet in force is clamped, conversions saturate).
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/menu_cars/part_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelv::sim {
struct Equipment;
}

namespace kelv::menu {

class Database;
class GameState;
class Runtime;
struct CarHandle;
struct CarRecord;
struct GarageEntry;

// A script object over a car handle.
class CarObject final : public Object {
public:
    explicit CarObject(std::shared_ptr<CarHandle> car) : Object("MCar"), handle(std::move(car)) {}

    std::shared_ptr<CarHandle> handle;
};

inline constexpr std::uint32_t kMaxOdometer = 100'000'000;

// Resets the record to the stock car of `label` with paint `paint` (a paint outside the
// car's paints counts as 0), its stock parts marked owned; 1 on success, 0 (and a fresh
// record) when the database or the car is missing.
std::int32_t set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t paint);
// Sets the owned bits of the parts fitted in sheet 0 (the types of `kOrder`, in the layout
// of the database's release); bits are only set.
void mark_stock_owned(Database& database, CarRecord& record);
// The odometer (at most 100,000,000) and, for a car that wears in the full edition, the
// engine, oil and body conditions of a car driven `distance`; dirtiness becomes 0.
void make_used_condition(Database& database, CarRecord& record, std::uint32_t distance);
// The record's sheet in force as a whole Equipment.
sim::Equipment record_equipment(const CarRecord& record);
// The shown power and torque (hundredths) and weight (kg) of the record's sheet in force;
// zeros when there are no figures.
void car_figures(Database& database, const CarRecord& record, std::int32_t& power, std::int32_t& torque,
                 std::int32_t& weight);
// With a record: the entry's shown figures, paint (sheet 0's) and odometer from it.
void entry_from_record(Database& database, GarageEntry& entry);
// A new handle over the garage entry; with `bind` it works on the entry's record (built and
// stored into the entry when missing), without on a copy of its own.
std::shared_ptr<CarHandle> car_from_entry(Database& database, GameState& game, std::int32_t index, bool bind);
// "FR", "FF", "4WD", "MR", "RR" for 0 to 4, else "--".
std::string drivetrain_name(std::int32_t number);

void install_car_class(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
