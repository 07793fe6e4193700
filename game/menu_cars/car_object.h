#pragma once

// The script car object and the stock car records of the catalogue, with the link between
// garage entries and car handles. This form builds records with the car's code and paint
// only, knows the odometer of a used condition and no part wear, and gives the car object
// only its drive-train member.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"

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

// Fills the record with the stock car of the label and paint (a paint index outside the
// car's paints counts as 0); false (and a fresh record) when the database or the label is
// missing.
bool set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t paint);
// The odometer (at most 100,000,000) and the part conditions of a car driven that far.
void make_used_condition(Database& database, CarRecord& record, std::uint32_t distance);
// The record's racing sheet as a whole Equipment.
sim::Equipment record_equipment(const CarRecord& record);
// The shown power and torque (hundredths) and weight of the record's racing sheet; left as
// they are when the showroom gives no figures.
void car_figures(Database& database, const CarRecord& record, std::int32_t& power, std::int32_t& torque,
                 std::int32_t& weight);
// The paint index stored in the record's racing sheet (0 for none).
std::uint32_t record_paint(const CarRecord& record);
// With a record: the entry's shown figures, paint and odometer from it.
void entry_from_record(Database& database, GarageEntry& entry);
// A new handle over the garage entry; with `bind` it works on the entry's record (built and
// stored into the entry when missing), without on a copy of its own.
std::shared_ptr<CarHandle> car_from_entry(Database& database, GameState& game, std::int32_t index, bool bind);
// "FR", "FF", "4WD", "MR", "RR" for 0 to 4, else "--".
std::string drivetrain_name(std::int32_t number);

void install_car_class(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
