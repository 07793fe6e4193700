#pragma once

// The script car object and the garage car records: a record reset to the stock car of a
// code with its stock parts marked owned, the worn condition of a used car, the figures the
// garage shows, an entry's summary from its record, and the link between garage entries and
// car handles. Records come from saves: any selector, condition floats and owned bits are
// read without trust (the sheet in force is clamped, conversions saturate).
//
// The car object "MCarGarage" has 129 members (car_members.cpp, in registration order). Each
// member holds the handle and, weakly, the services: once those are gone every member gives
// its missing-value answer and writes nothing. Members look up the record in force at each
// call and write straight into it; none raises a script error, marks the game changed or
// saves. Integer arguments are read through `kelv::menu::args` (floats truncated in console
// arithmetic, saturating); a database table that fails to parse counts as a missing row.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_cars/part_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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

// What a car object's members use of the game natives: the Runtime (its game state and
// options), its configuration (to load the Database) and the menu Database; and the clock
// that dates the record entries (the local date unless a test sets another). The registry
// of services by Runtime is in services_registry.h.
class CarServices : public std::enable_shared_from_this<CarServices> {
public:
    CarServices(Runtime& owner, RuntimeConfig copy, std::shared_ptr<Database> db)
        : runtime(&owner), config(std::move(copy)), database(std::move(db)) {}
    virtual ~CarServices() = default;

    Runtime* runtime = nullptr;
    RuntimeConfig config;
    std::shared_ptr<Database> database;
    std::function<CalendarDate()> today = local_today;
};

// A script object over a car handle.
class CarObject final : public Object {
public:
    explicit CarObject(std::shared_ptr<CarHandle> car) : Object("MCarGarage"), handle(std::move(car)) {}

    std::shared_ptr<CarHandle> handle;
};

struct CarMember {
    const char* name;
    bool property; // else a method
};

// The car object's members in registration order.
inline constexpr CarMember kCarMembers[] = {
    {"car_code", true}, {"getCarCode", false}, {"getCarLabel", false},
    {"setCarCode", false}, {"isVacant", false}, {"name", true},
    {"short_name", true}, {"short_name_no_year", true}, {"getColorNum", false},
    {"getColors", false}, {"getAllColors", false}, {"getColorName", false},
    {"getColorIndex", false}, {"getDTrainType", false}, {"getDTrain", false},
    {"getCatPs", false}, {"getCatTq", false}, {"getCatMs", false},
    {"getCatDisplacement", false}, {"getCatEngineType", false}, {"getCatEngineCam", false},
    {"getLength", false}, {"getHeight", false}, {"getWheelBase", false},
    {"getWidth", false}, {"getCatLength", false}, {"getCatHeight", false},
    {"getCatWidth", false}, {"updateCurrentStatus", false}, {"getCurrentPower", false},
    {"getCurrentWeight", false}, {"getCurrentPs", false}, {"getCurrentTq", false},
    {"getCurrentMs", false}, {"getCurrentPWR", false}, {"getOdometer", false},
    {"getDate", false}, {"getGarageIndex", false}, {"rideHistory", true},
    {"dump", false}, {"copyFrom", false}, {"isStrange", false},
    {"isOpenCar", false}, {"isChangeWheelDisabled", false}, {"isChangeWingDisabled", false},
    {"isAutomaticOnly", false}, {"isTireSelectable", false}, {"isTurbo", false},
    {"isSuperCharger", false}, {"isNAtune", false}, {"getAspiration", false},
    {"loadPartsInfo", false}, {"setupPartsBuffer", false}, {"beginSetting", false},
    {"endSetting", false}, {"syncWheel", false}, {"getPartsTypeCount", false},
    {"getPartsTypeMax", false}, {"isExistPartsType", false}, {"isExistParts", false},
    {"getPartsPrice", false}, {"getEquipedParts", false}, {"getParts", false},
    {"isHavingParts", false}, {"isHavingStiffnessParts", false}, {"isAllowedParts", false},
    {"isReversibilityType", false}, {"isRemovableType", false}, {"isRemovedNormalType", false},
    {"isDefaultNoParts", false}, {"setParts", false}, {"changeParts", false},
    {"removeParts", false}, {"slot", true}, {"canTune", false},
    {"getTunerList", false}, {"haveTireCategoryWheel", false}, {"setTireCategoryWheel", false},
    {"getCurrentWheel", false}, {"haveWing", false}, {"setWing", false},
    {"getCurrentWing", false}, {"getOilLifeRate", false}, {"oil", true},
    {"replaceOil", false}, {"dirtiness", true}, {"getBodyLifeRate", false},
    {"bodyLife", true}, {"refreshBody", false}, {"odometer", true},
    {"makeUsed", false}, {"getUsedPrice", false}, {"getUsedSellPrice", false},
    {"getBrakeControllerRange", false}, {"getBrakeControllerSetting", false}, {"setBrakeControllerSetting", false},
    {"getDriveTrainRange", false}, {"getDriveTrainSetting", false}, {"setDriveTrainSetting", false},
    {"getRacingModifyRange", false}, {"getRacingModifySetting", false}, {"setRacingModifySetting", false},
    {"getLSDRange", false}, {"getLSDSetting", false}, {"setLSDSetting", false},
    {"getSuspensionRange", false}, {"getSuspensionSetting", false}, {"setSuspensionSetting", false},
    {"getTCSCRange", false}, {"getTCSCSetting", false}, {"setTCSCSetting", false},
    {"getASCCRange", false}, {"getASCCSetting", false}, {"setASCCSetting", false},
    {"getBallastRange", false}, {"getBallastSetting", false}, {"setBallastSetting", false},
    {"getNOSRange", false}, {"getNOSSetting", false}, {"setNOSSetting", false},
    {"getGearSetting", false}, {"setGearSetting", false}, {"getGearRange", false},
    {"setGearAuto", false}, {"buildGearRatioData", false}, {"buildEngineCurveData", false},
    {"getRevLimit", false}, {"getShiftLimit", false}, {"getRedLine", false},
};

// A new script car object over the handle with its 129 members; never fails. The services
// are held weakly (through their own shared owner; services not owned by one give every
// member's missing-value answer).
script::Value make_car_value(CarServices& natives, std::shared_ptr<CarHandle> handle);
// The handle of a script car object; null for any other value.
CarHandle* car_handle(const script::Value& value);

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
// The odometer word at the start of the condition block.
std::uint32_t record_odometer(const CarRecord& record);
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

// Defines the script class "MCarGarage" in the module: calling it makes a car of no garage
// slot (vacant without a text first argument; else the stock car of that code in the paint
// of the second argument, a fresh record for an unknown code); its 13 statics
// ("sortByPower" ... "sortByColor") sort an array of cars in place by a key computed once
// per element, in the console's order of equal keys (program_sort.h), smallest first unless
// a false second argument asks otherwise, and return nil. A first argument that is no array
// changes nothing; an error raised by a key member leaves the array as it was. Elements
// that are no car objects get the key 0.0 (the member's answer for the keys that ask one).
void install_car_class(CarServices& natives, script::Module& module);
// The sort's order of two keys: as numbers (integers and floats; other kinds count 0)
// unless one is text, then both as texts by their bytes.
bool key_less(const script::Value& x, const script::Value& y);
// The colour key of a paint (its red, green and blue bytes and its flag bytes 39 and 43):
// greys from 0 (white) to 152/512 (black), colours from 152/512 upward by hue, and 1 more
// with bit 0 of byte 43 set and bit 2 of byte 39 clear.
float paint_key(const std::array<std::uint8_t, 3>& rgb, std::uint8_t byte39, std::uint8_t byte43);

} // namespace kelv::menu
