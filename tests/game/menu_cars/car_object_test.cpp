// The script car object over a menu runtime whose disc database holds the synthetic full
// car as a stock car: registration, the vacant car, the handle, names, paints, identity, the
// parts list and fitting, wheels, wings and tuners.

#include "game/menu_cars/car_object.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/db/parts.h"
#include "game/menu/object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "game/sim/record/equipment.h"
#include "game/sim/gears.h"
#include "game/session/game_state.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using menu::CarHandle;
using menu::CarRecord;
using script::Kind;
using script::Value;

// The row id of the test car in GENERIC_CAR. It also names the car's parts file, whose name is
// this id as sixteen hex digits, so changing it moves both the rows and the file that cars_file
// adds.
constexpr std::uint32_t kCar = 2;
using Sheet = std::array<std::uint8_t, CarRecord::kSheetSize>;

// The standard output of a python3 program.
std::string python(const std::string& program) {
    // Without python3 the result is an empty string. parts_file then returns an empty file, and
    // callers that read numbers from the text extract nothing.
    if (!require_program("python3")) return {};
    TempDir dir;
    const auto script = dir / "program.py";
    const auto out = dir / "out.txt";
    // The stream is a temporary, destroyed at the end of this statement, so the program is flushed
    // and closed before python3 opens it. A named stream still open at the next call could leave
    // the script incomplete on disk.
    std::ofstream(script) << program;
    EXPECT_EQ(run_command("python3 '" + script.string() + "' > '" + out.string() + "'"), 0);
    return read_file(out);
}

Value S(const std::string& t) { return Value::string(t); }
Value I(std::int32_t v) { return Value::of_int(v); }
// Value holds a float as its raw 32 bits, so the bits are copied and not converted. This keeps a
// NaN or a negative zero exactly as it was given. host() further down is the reverse.
Value F(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Value::of_float(bits);
}

// Reads the eight-byte part code at a byte offset of a sheet. memcpy is used because a byte array
// gives no alignment for an int64. The tests treat -1 as an empty place.
std::int64_t part_of(const Sheet& s, std::size_t place) {
    std::int64_t id;
    std::memcpy(&id, s.data() + place, 8);
    return id;
}
// Writes the code low byte first, the order in which part_of reads it back on a little-endian
// host. The cast to unsigned turns -1 into eight 0xFF bytes, which is how the tests empty a place.
void put_part(Sheet& s, std::size_t place, std::int64_t id) {
    torv::put_le64_at(s, place, static_cast<std::uint64_t>(id));
}
// A part code keeps its table number in the upper 32 bits and its row id in the lower 32. The cast
// comes before the shift, so the shift is done in 64 bits. code(25, 107) is 25 x 4294967296 + 107
// = 107374182507, and casting that to uint32_t gives 107 again.
std::int64_t code(unsigned table, std::uint32_t id) { return static_cast<std::int64_t>(table) << 32 | id; }

// A parts file, packed by python3's struct: the count, then (id, variant) entries.
DbBytes parts_file(const std::vector<std::pair<std::int64_t, std::uint8_t>>& entries, std::uint64_t count) {
    // The count is a parameter of its own, apart from the number of entries, so a test can write a
    // count that disagrees with what follows. The file is 8 bytes long plus 16 for each entry: 8
    // of code, 1 of variant and 7 of padding.
    std::ostringstream script;
    script << "import struct,sys\nsys.stdout.buffer.write(struct.pack('<Q'," << count << ")";
    // The variant is turned into an int because a uint8_t would be streamed as a character. Each
    // entry is appended as "+struct.pack(...)", so an empty list still leaves a valid program that
    // writes the count alone.
    for (const auto& [id, v] : entries) script << "+struct.pack('<qB7x'," << id << "," << int(v) << ")";
    script << ")\n";
    const std::string out = python(script.str());
    return DbBytes(out.begin(), out.end());
}

// The disc: full_stock_car as "full" (GENERIC_CAR row 2), optional extra rows and files.
struct CarKit {
    // Members are destroyed in reverse order of declaration, so natives and rt go before the kit
    // and the part database they were built from. Keep rt and natives below those two.
    PartDb parts;
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;

    // The hook receives the kit half built: parts and kit exist, but rt and natives are still
    // null. It may add rows, labels and files, and it must not touch the runtime. For a derived
    // kit it runs before the derived part exists.
    explicit CarKit(std::uint8_t flags = 0, std::function<void(CarKit&)> more = {}) {
        test::full_stock_car(parts, "full", kCar, 0, flags);
        // The hook comes after the stock car is laid down and before the tree's files are copied
        // to the disc. Rows added to parts after that copy would not reach the runtime's files.
        if (more) more(*this);
        parts.db();
        for (const auto& [path, bytes] : parts.tree().files()) kit.files.add(path, bytes);
        rt = kit.runtime();
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
        // The result is dropped: the call is here so that the database has been asked for once
        // before a test starts. Tests then change natives->database directly, for example its
        // program, its tuner names or a car's spec.
        natives->database->get(natives->config);
    }
    // Adds the file straight to the disc and not through parts, so it can be called after the
    // runtime is built. For row 2 the name ends in 0000000000000002. It has to be there before the
    // car first asks for its parts list, since a failed load is remembered.
    void cars_file(const DbBytes& bytes) {
        char name[64];
        std::snprintf(name, sizeof name, "specdb/DB/CARS/%016" PRIX64, static_cast<std::uint64_t>(kCar));
        kit.files.add(name, bytes);
    }
    Value car(const std::string& label = "full") { return menu::make_car_object(*rt, label, 0); }
    // Dereferences what car_handle returns, so the value has to be a car object. The reference
    // lives as long as the handle, and tests use it to set figures that scripts can only read.
    CarHandle& handle(const Value& car) { return *menu::car_handle(car); }
    CarRecord& record(const Value& car) { return *handle(car).record(); }
    // The sheet in force at the moment of the call. A reference kept from here stays on that sheet
    // when the selector changes later, so a test that switches sheets has to index record.sheets
    // itself or ask again.
    Sheet& sheet(const Value& car) { return record(car).sheets[record(car).active()]; }
    Value call(const Value& car, const std::string& name, std::vector<Value> args = {}) {
        return rt->vm().call(rt->vm().attribute(car, name), args);
    }
    // A result of another kind is reported but does not stop the test, and the integer field is
    // returned all the same. Tests that expect a text such as "----" must use text() for the same
    // member.
    std::int32_t number(const Value& car, const std::string& name, std::vector<Value> args = {}) {
        const Value v = call(car, name, std::move(args));
        EXPECT_EQ(v.kind, Kind::integer) << name;
        return v.integer;
    }
    // Unlike number(), this looks at the kind again before converting, so a wrong kind is reported
    // and then read as an empty string.
    std::string text(const Value& car, const std::string& name, std::vector<Value> args = {}) {
        const Value v = call(car, name, std::move(args));
        EXPECT_EQ(v.kind, Kind::text) << name;
        return v.kind == Kind::text ? v.as_string() : std::string();
    }
    Value get(const Value& car, const std::string& name) { return rt->vm().attribute(car, name); }
    // Assigns through the reference that member() returns, the way a script assignment does. On a
    // property this runs its setter, which may clamp or ignore the value. On a method it replaces
    // the member in that one object.
    void set(const Value& car, const std::string& name, const Value& v) {
        menu::object_of(car)->member(rt->vm(), car, name)->set(rt->vm(), v);
    }
};

TEST(CarObject, RegistersTheMembersInOrder) {
    // Name and kind (P property, M method) of every member, in order.
    const char* const kExpected =
        "P car_code,M getCarCode,M getCarLabel,M setCarCode,M isVacant,P name,P short_name,P short_name_no_year,"
        "M getColorNum,M getColors,M getAllColors,M getColorName,M getColorIndex,M getDTrainType,M getDTrain,"
        "M getCatPs,M getCatTq,M getCatMs,M getCatDisplacement,M getCatEngineType,M getCatEngineCam,M getLength,"
        "M getHeight,M getWheelBase,M getWidth,M getCatLength,M getCatHeight,M getCatWidth,M updateCurrentStatus,"
        "M getCurrentPower,M getCurrentWeight,M getCurrentPs,M getCurrentTq,M getCurrentMs,M getCurrentPWR,"
        "M getOdometer,M getDate,M getGarageIndex,P rideHistory,M dump,M copyFrom,M isStrange,M isOpenCar,"
        "M isChangeWheelDisabled,M isChangeWingDisabled,M isAutomaticOnly,M isTireSelectable,M isTurbo,"
        "M isSuperCharger,M isNAtune,M getAspiration,M loadPartsInfo,M setupPartsBuffer,M beginSetting,"
        "M endSetting,M syncWheel,M getPartsTypeCount,M getPartsTypeMax,M isExistPartsType,M isExistParts,"
        "M getPartsPrice,M getEquipedParts,M getParts,M isHavingParts,M isHavingStiffnessParts,M isAllowedParts,"
        "M isReversibilityType,M isRemovableType,M isRemovedNormalType,M isDefaultNoParts,M setParts,"
        "M changeParts,M removeParts,P slot,M canTune,M getTunerList,M haveTireCategoryWheel,"
        "M setTireCategoryWheel,M getCurrentWheel,M haveWing,M setWing,M getCurrentWing,M getOilLifeRate,P oil,"
        "M replaceOil,P dirtiness,M getBodyLifeRate,P bodyLife,M refreshBody,P odometer,M makeUsed,"
        "M getUsedPrice,M getUsedSellPrice,M getBrakeControllerRange,M getBrakeControllerSetting,"
        "M setBrakeControllerSetting,M getDriveTrainRange,M getDriveTrainSetting,M setDriveTrainSetting,"
        "M getRacingModifyRange,M getRacingModifySetting,M setRacingModifySetting,M getLSDRange,M getLSDSetting,"
        "M setLSDSetting,M getSuspensionRange,M getSuspensionSetting,M setSuspensionSetting,M getTCSCRange,"
        "M getTCSCSetting,M setTCSCSetting,M getASCCRange,M getASCCSetting,M setASCCSetting,M getBallastRange,"
        "M getBallastSetting,M setBallastSetting,M getNOSRange,M getNOSSetting,M setNOSSetting,M getGearSetting,"
        "M setGearSetting,M getGearRange,M setGearAuto,M buildGearRatioData,M buildEngineCurveData,M getRevLimit,"
        "M getShiftLimit,M getRedLine";
    // The table is flattened into the same "P name,M name" text as the expectation, so a moved,
    // renamed, added or re-typed member shows up in one comparison.
    std::string table;
    int methods = 0;
    for (const menu::CarMember& m : menu::kCarMembers) {
        table += std::string(table.empty() ? "" : ",") + (m.property ? "P " : "M ") + m.name;
        methods += !m.property;
    }
    EXPECT_EQ(table, kExpected);
    // 129 members with 119 methods leaves ten properties. A new member means changing the listing
    // and the counts here, as well as the object's member count below.
    EXPECT_EQ(std::size(menu::kCarMembers), 129u);
    EXPECT_EQ(methods, 119);

    CarKit k;
    const Value car = k.car();
    auto* object = menu::object_of(car);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->describe(), "<MCarGarage>");
    // Taken with the lookups below, the equal count shows that the object holds the table's names
    // and nothing else. Two table rows with one name would also fail here, since they would share
    // a single entry.
    EXPECT_EQ(object->members.size(), 129u);
    for (const menu::CarMember& m : menu::kCarMembers) {
        const auto it = object->members.find(m.name);
        ASSERT_NE(it, object->members.end()) << m.name;
        // Properties are told from methods by their type: an Accessor runs code on reading and
        // writing, while a method entry yields a function whose text contains "MCarGarage." and
        // its name.
        const bool accessor = dynamic_cast<menu::Accessor*>(it->second.get()) != nullptr;
        EXPECT_EQ(accessor, m.property) << m.name;
        if (m.property) continue;
        const Value fn = it->second->get(k.rt->vm());
        EXPECT_EQ(fn.to_string().find(std::string("MCarGarage.") + m.name) != std::string::npos, true)
            << fn.to_string();
    }
}

// Every member with arguments of every kind, on a vacant car and a known one: no script error.
TEST(CarObject, EveryMemberAnswersAnyArguments) {
    CarKit k;
    k.cars_file(parts_file({{code(25, 1), 0}}, 1));
    // Chosen to upset argument conversion: nil, integers at and past the usual indexes, a NaN,
    // floats far outside the integer range, a text full of printf conversions because several
    // members take a format, a real category name, an array, and a car for copyFrom.
    const std::vector<Value> kinds{Value{},
                                   I(-1),
                                   I(31),
                                   I(0x7FFFFFFF),
                                   F(std::nanf("")),
                                   F(1e30f),
                                   F(-1e30f),
                                   S("%d%d%s%s%n%999999999d"),
                                   S("SNOW"),
                                   Value::array({I(1)}),
                                   k.car()};
    for (const char* label : {"", "full", "unknown"}) {
        // The labels are compared as std::string because two const char pointers would compare by
        // address. The three cars are the vacant one, the known one and one whose label the
        // database does not hold.
        const Value car = label == std::string("full") ? k.car() : k.car(label);
        if (label == std::string("")) {
            EXPECT_EQ(k.number(car, "isVacant"), 1);
            EXPECT_EQ(k.text(car, "getCarCode"), "");
            EXPECT_EQ(k.text(car, "getDTrainType"), "--");
            EXPECT_EQ(k.number(car, "getColorNum"), 1);
            EXPECT_EQ(k.text(car, "getCatPs"), "----");
            EXPECT_EQ(k.get(car, "name").as_string(), "");
        }
        for (const menu::CarMember& m : menu::kCarMembers) {
            if (m.property) {
                for (const Value& v : kinds) {
                    EXPECT_NO_THROW(k.get(car, m.name)) << m.name;
                    // car_code is read here but not assigned; HandleWrites covers assigning it.
                    if (std::string(m.name) == "car_code") continue;
                    EXPECT_NO_THROW(k.set(car, m.name, v)) << m.name;
                }
                continue;
            }
            EXPECT_NO_THROW(k.call(car, m.name)) << m.name;
            // Eleven kinds give 121 pairs, and the third argument repeats the first. The calls go
            // to the same car one after another, so a member also meets whatever state the earlier
            // calls have left.
            for (const Value& a : kinds)
                for (const Value& b : kinds) EXPECT_NO_THROW(k.call(car, m.name, {a, b, a})) << m.name;
        }
    }
}

TEST(CarObject, MembersAnswerTheirMissingValueOnceTheNativesAreGone) {
    CarKit k;
    const Value car = k.car();
    // A paint other than -1 in the sheet makes the later getColorIndex result meaningful: the -1
    // must then come from the missing natives and not from the record.
    k.sheet(car)[sim::place::paint] = 1;
    const CarRecord before = k.record(car);
    ASSERT_EQ(k.text(car, "getCarCode"), "full");
    // Natives of a runtime that is not owned by a shared pointer: the members find none.
    menu::CarServices loose(*k.rt, k.natives->config, k.natives->database);
    // The orphan gets a copy of the handle, still with the full car's record. Its empty code and
    // its vacancy therefore come from the lookup of the natives and not from an empty handle.
    const Value orphan = menu::make_car_value(loose, std::make_shared<CarHandle>(k.handle(car)));
    EXPECT_EQ(k.text(orphan, "getCarCode"), "");
    EXPECT_EQ(k.number(orphan, "isVacant"), 1);
    EXPECT_EQ(k.number(orphan, "getColorIndex"), -1);
    k.call(orphan, "setWing", {S("w")});
    k.set(orphan, "slot", I(2));
    // setWing and the slot assignment above must have been dropped. If either had reached the
    // handle, its copied record would now differ from the one saved at the start.
    EXPECT_EQ(menu::car_handle(orphan)->own_record, before);
    // A missing array is a new one each time.
    k.call(orphan, "getTunerList").items()->push_back(I(1));
    // The line above pushed an element into the first array returned. An empty second array shows
    // that the default is not one shared object that a script could fill for later callers.
    EXPECT_TRUE(k.call(orphan, "getTunerList").items()->empty());
}

// Each object has its own members: a script assigning one of an object's members changes that
// object only, and a method read from an object outlives it.
TEST(CarObject, MembersBelongToTheirObject) {
    CarKit k;
    const Value a = k.car();
    const Value b = k.car();
    // getCarCode is a method, so assigning to it replaces the entry in this object. The checks
    // that follow look at a's other members, at b, which already existed, and at c, which is made
    // afterwards.
    k.set(a, "getCarCode", I(7));
    k.set(a, "isVacant", S("x"));
    EXPECT_EQ(k.get(a, "getCarCode").integer, 7);
    EXPECT_EQ(k.get(a, "isVacant").as_string(), "x");
    EXPECT_EQ(k.text(a, "getCarLabel"), "full");
    EXPECT_EQ(k.text(b, "getCarCode"), "full");
    EXPECT_EQ(k.number(b, "isVacant"), 0);
    const Value c = k.car();
    EXPECT_EQ(k.text(c, "getCarCode"), "full");

    // Methods alone, then a property alone: each keeps what it reads.
    Value code, label;
    // A weak pointer watches the object without keeping it alive. The scopes below drop the last
    // car value and keep what was read from it.
    std::weak_ptr<script::Heap> object;
    {
        const Value gone = k.car();
        object = gone.heap;
        code = k.get(gone, "getCarCode");
        label = k.get(gone, "getCarLabel");
    }
    // Stops the test if the object is still alive, for example because a method holds a strong
    // reference to it. The calls below would then succeed without showing that a method outlives
    // its object.
    ASSERT_TRUE(object.expired());
    EXPECT_EQ(k.rt->vm().call(code, {}).as_string(), "full");
    EXPECT_EQ(k.rt->vm().call(label, {}).as_string(), "full");
    std::shared_ptr<script::Reference> car_code;
    {
        const Value gone = k.car();
        object = gone.heap;
        // Takes the reference itself and not its value, so the property is still evaluated after
        // the object has gone. Reading it then has to work from what the reference holds.
        car_code = menu::object_of(gone)->member(k.rt->vm(), gone, "car_code");
    }
    ASSERT_TRUE(object.expired());
    EXPECT_EQ(car_code->get(k.rt->vm()).as_string(), "full");
}

struct GarageKit : CarKit {
    menu::GameState& game() { return k_game(); }
    menu::GameState& k_game() { return rt->state(); }
    // Builds a car over a garage entry, in contrast to car(), which makes one from a label. Two
    // values made for one index work on the same stored record, as HandleWrites shows.
    Value slot_car(std::int32_t index) {
        return menu::make_car_value(*natives, menu::car_from_entry(*natives->database, game(), index, true));
    }
    // The entry gets a label and its used mark but no record. HandleWrites finds bit 0 of
    // has_record set after slot_car has run, so the record is filled in on the way to the first
    // car object.
    void add(const std::string& label) {
        menu::GarageEntry e;
        e.used = 1;
        e.label = label;
        game().garage.push_back(e);
    }
};

TEST(CarObject, HandleWrites) {
    GarageKit k;
    k.add("full");
    k.add("full");
    const Value a = k.slot_car(1);
    const Value b = k.slot_car(1);
    // A reference into the garage vector. It stays valid because no entry is added after this
    // point; a later add() could move the entries.
    menu::CarRecord& entry = k.game().garage[1].record;
    ASSERT_EQ(k.game().garage[1].has_record & 1, 1);
    // Two objects over one slot see each other's writes.
    k.set(a, "slot", I(5));
    // The number is stored as given and clamped on reading: 5 stays in the record and slot answers
    // 2, the last sheet, while -1 reads as 0. A float is truncated when stored, so 1.9 becomes 1.
    EXPECT_EQ(entry.selector, 5);
    EXPECT_EQ(k.get(b, "slot").integer, 2);
    k.set(b, "slot", I(-1));
    EXPECT_EQ(k.get(a, "slot").integer, 0);
    k.set(a, "slot", F(1.9f));
    EXPECT_EQ(entry.selector, 1);
    // Assigning the read-only name changes nothing.
    const std::string name = k.get(a, "name").as_string();
    EXPECT_NO_THROW(k.set(a, "name", S("other")));
    EXPECT_EQ(k.get(a, "name").as_string(), name);
    // A new code detaches the car: its own record changes, the slot's stays.
    k.set(a, "car_code", S("full"));
    k.set(a, "slot", I(2));
    EXPECT_EQ(entry.selector, 1);
    EXPECT_EQ(k.handle(a).own_record.selector, 2);
    EXPECT_EQ(k.number(a, "getGarageIndex"), 1);
    // Assigning the property turns any value into text: 123 becomes "123" and nil becomes "nil".
    // The method setCarCode differs: given the integer 4 it answers 0 and leaves the code empty.
    k.set(a, "car_code", I(123));
    EXPECT_EQ(k.text(a, "getCarCode"), "123");
    k.set(a, "car_code", Value{});
    EXPECT_EQ(k.text(a, "getCarCode"), "nil");
    EXPECT_EQ(k.number(a, "setCarCode", {S("full")}), 1);
    EXPECT_EQ(k.number(a, "setCarCode", {I(4)}), 0);
    EXPECT_EQ(k.text(a, "getCarCode"), "");

    const Value c = k.car();
    // Paint 255 stands for no paint and reads as -1. The checks after it show that types 20 and 22
    // count as removable to normal, that 22.7 is truncated to 22, and that type 21 or a missing
    // argument does not count.
    k.sheet(c)[sim::place::paint] = 255;
    EXPECT_EQ(k.number(c, "getColorIndex"), -1);
    EXPECT_EQ(k.number(c, "isRemovedNormalType", {I(20)}), 1);
    EXPECT_EQ(k.number(c, "isRemovedNormalType", {F(22.7f)}), 1);
    EXPECT_EQ(k.number(c, "isRemovedNormalType", {I(21)}), 0);
    EXPECT_EQ(k.number(c, "isRemovedNormalType"), 0);
}

TEST(CarObject, CopyFrom) {
    GarageKit k;
    k.add("full");
    const Value garage = k.slot_car(0);
    menu::CarRecord& entry = k.game().garage[0].record;
    entry.selector = 1;
    const Value copy = k.car();
    const CarRecord before = k.handle(copy).own_record;
    // A text, a number and an object that is not a car must all leave the copy alone. The game
    // object matters most, since it passes a check for "is an object" and fails only on being a
    // car.
    for (const Value& bad : {S("x"), I(3), k.natives->make_game()}) {
        k.call(copy, "copyFrom", {bad});
        EXPECT_EQ(k.handle(copy).own_record, before);
    }
    k.call(copy, "copyFrom");
    EXPECT_EQ(k.handle(copy).own_record, before);
    // The shown figures live in the handle beside the record. Setting one here shows that copyFrom
    // takes them too and not just the record.
    k.handle(garage).shown_torque = 77;
    k.call(copy, "copyFrom", {garage});
    EXPECT_EQ(k.handle(copy).own_record, entry);
    EXPECT_EQ(k.handle(copy).shown_torque, 77);
    EXPECT_EQ(k.number(copy, "getGarageIndex"), 0);
    // The copy took the garage index along with the record but owns its data: its slot becomes 2
    // while the garage entry keeps selector 1.
    k.set(copy, "slot", I(2));
    EXPECT_EQ(entry.selector, 1);
    EXPECT_EQ(k.get(copy, "slot").integer, 2);
}

TEST(CarObject, ShortNameWithoutYear) {
    // A year is a backtick followed by two digits. The name is cut at the year, the spaces before
    // it go too, and so does any text after it. "A `1x B  `07 C" becomes "A `1x B", because `1x is
    // not a year and the search goes on to `07. With one digit or none the name stays whole, and a
    // name that is nothing but a year becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Car `98", "Car"},          {"Car  `98", "Car"},       {"Car `9", "Car `9"},   {"Car `9a", "Car `9a"},
        {"Car `98 Type R", "Car"},   {"A `1x B  `07 C", "A `1x B"}, {"Plain", "Plain"}, {"`12", ""},
        {"Car `", "Car `"}};
    for (const auto& [short_name, expected] : cases) {
        CarKit k(0, [&](CarKit& kit) {
            DbBytes row(12, 0);
            row[0] = 1;  // the full name: entry 1
            row[8] = 2;  // the short name: entry 2
            kit.parts.table_row("CAR_NAME_american", kCar, row);
            // The row's indexes 1 and 8 bytes further on 2 pick from this pool. Entry 0 is a
            // marker: "zero" would turn up in a name if an index were read from the wrong place.
            kit.parts.tree().add(std::string(kPartDbFolder) + "american_StrDB.sdb",
                                 string_pool({"zero", "Full Name", short_name}));
        });
        const Value car = k.car();
        EXPECT_EQ(k.get(car, "name").as_string(), "Full Name");
        EXPECT_EQ(k.get(car, "short_name").as_string(), short_name);
        EXPECT_EQ(k.get(car, "short_name_no_year").as_string(), expected) << short_name;
    }
}

TEST(CarObject, Paints) {
    struct Case {
        std::size_t paints;
        std::uint8_t flags;
        int num, some, all;
    };
    // Flag 2 keeps one paint out of getColorNum and getColors when there are several: three paints
    // give 2, 2 and 3. A lone paint is not held back, and a car without paints still answers
    // getColorNum with 1 while both lists are empty. getAllColors gives the full count whatever
    // the flags.
    for (const Case& c : {Case{3, 2, 2, 2, 3}, Case{1, 2, 1, 1, 1}, Case{0, 2, 1, 0, 0}, Case{3, 0, 3, 3, 3}}) {
        CarKit k(c.flags, [&](CarKit& kit) {
            // Returning early leaves the car without a row that links it to the variations, which
            // is how the case of no paints is made.
            if (c.paints == 0) return;
            DbBytes link(8, 0);
            put64(link, 0, 300);
            kit.parts.table_row("CAR_VARIATION_american", kCar, link);
            // The variation table holds one row of that id already.
            for (std::size_t i = 1; i < c.paints; ++i) {
                DbBytes row(52, 0);
                kit.parts.variation(300, row);
            }
            kit.parts.tree().add(std::string(kPartDbFolder) + "CAR_VARIATION_american.idi",
                                 label_list({{"full", kCar}}, 0));
        });
        const Value car = k.car();
        EXPECT_EQ(k.number(car, "getColorNum"), c.num) << c.paints;
        EXPECT_EQ(k.call(car, "getColors").items()->size(), static_cast<std::size_t>(c.some)) << c.paints;
        EXPECT_EQ(k.call(car, "getAllColors").items()->size(), static_cast<std::size_t>(c.all)) << c.paints;
    }
}

TEST(CarObject, PaintColoursAndNames) {
    CarKit k;
    // The loaded spec is constant to callers; the cast lets the test edit it in memory. Setting
    // paints this way avoids building a variation table for each colour. The changes are made
    // before the colours are asked for.
    auto& paints = const_cast<std::vector<menu::Database::Paint>&>(k.natives->database->spec("full").paints);
    paints.resize(3);
    paints[0].rgb = {255, 100, 0};
    paints[0].name = "Red";
    paints[1].name = "Blue";
    // Sixteen bytes counting up show how "chip" is packed: four 32-bit integers, low byte first.
    // The second one takes bytes 4 to 7 and is 0x07060504.
    for (int i = 0; i < 16; ++i) paints[0].block[i] = static_cast<std::uint8_t>(i);
    const Value car = k.car();
    const Value first = (*k.call(car, "getAllColors").items())[0];
    const auto channel = [&](const char* n) {
        const Value v = menu::object_of(first)->get(n);
        EXPECT_EQ(v.kind, Kind::floating);
        float f;
        std::memcpy(&f, &v.float_bits, 4);
        return f;
    };
    EXPECT_EQ(menu::object_of(first)->describe(), "<MColorObject>");
    // A channel is the byte over 255, times 1.35, limited to 1. So 255 would give 1.35 and becomes
    // 1.0, 100 gives about 0.5294, and 0 stays 0. Alpha is 1.0.
    EXPECT_EQ(channel("r"), 1.0f);
    EXPECT_EQ(channel("g"), 0.5294118f);
    EXPECT_EQ(channel("b"), 0.0f);
    EXPECT_EQ(channel("a"), 1.0f);
    const Value chip = menu::object_of(first)->get("chip");
    ASSERT_EQ(chip.items()->size(), 4u);
    EXPECT_EQ((*chip.items())[1].integer, 0x07060504);

    // The index is truncated from a float, so 1.9 names paint 1. A text is not parsed: "2" counts
    // as 0 and gives "Red". Indexes below 0 or past the last paint give an empty name.
    EXPECT_EQ(k.text(car, "getColorName", {F(1.9f)}), "Blue");
    EXPECT_EQ(k.text(car, "getColorName", {S("2")}), "Red");
    EXPECT_EQ(k.text(car, "getColorName", {I(3)}), "");
    EXPECT_EQ(k.text(car, "getColorName", {I(-1)}), "");
    // With no argument the name follows the paint of the sheet in force. That is why setting this
    // byte to 255 two lines below turns the answer into an empty text.
    EXPECT_EQ(k.text(car, "getColorName"), "Red");
    k.sheet(car)[sim::place::paint] = 255;
    EXPECT_EQ(k.text(car, "getColorName"), "");
}

// "r", "g" and "b" for every byte equal python3's single-precision rounding of each step.
TEST(CarObject, PaintChannelsMatchPython) {
    // f rounds to single precision after each operation, because python3 computes in doubles and
    // one rounding at the end could differ in the last bit. The results are printed as bit
    // patterns, so the comparison is exact and does not depend on decimal output.
    const std::string out = python(
        "import struct\nf=lambda x: struct.unpack('<f',struct.pack('<f',x))[0]\n"
        "for b in range(256):\n  v=f(f(b)/f(255.0))\n  v=f(v*f(1.35))\n  v=min(v,1.0)\n"
        "  print(struct.unpack('<I',struct.pack('<f',v))[0])\n");
    std::istringstream lines(out);
    CarKit k;
    auto& paints = const_cast<std::vector<menu::Database::Paint>&>(k.natives->database->spec("full").paints);
    // One paint for each byte value, with the byte in red, lets a single getAllColors call cover
    // all 256 inputs. Line b of the python3 output belongs to paint b.
    paints.assign(256, {});
    for (int b = 0; b < 256; ++b) paints[static_cast<std::size_t>(b)].rgb = {static_cast<std::uint8_t>(b), 0, 0};
    const Value all = k.call(k.car(), "getAllColors");
    for (int b = 0; b < 256; ++b) {
        std::uint32_t expected = 0;
        lines >> expected;
        EXPECT_EQ(menu::object_of((*all.items())[static_cast<std::size_t>(b)])->get("r").float_bits, expected) << b;
    }
}

TEST(CarObject, IdentityAndOdometer) {
    CarKit k;
    const Value car = k.car();
    auto& spec = const_cast<menu::Database::Spec&>(k.natives->database->spec("full"));
    // Drivetrain numbers index a list of names: 0 is "FR", 2 is "4WD" and 4 is "RR". Numbers
    // outside it, here 5 and -1, give "--".
    for (const auto& [number, name] : {std::pair{0, "FR"}, {4, "RR"}, {5, "--"}, {-1, "--"}}) {
        spec.drivetrain = number;
        EXPECT_EQ(k.text(car, "getDTrainType"), name) << number;
        EXPECT_EQ(k.text(car, "getDTrain"), name) << number;
    }
    EXPECT_EQ(k.text(k.car("unknown"), "getDTrainType"), "--");
    spec.drivetrain = 2;
    EXPECT_EQ(k.text(car, "getDTrain", {S("<%s>")}), "<4WD>");

    // The odometer counts hundredths of a kilometre: 100159 is 1001.59 km and reads 1001. The 625
    // expected for miles fits a factor of 0.625, since 1001.59 x 0.625 is 625.99 and is truncated;
    // 0.6214 would give 622.
    const std::uint32_t odometer = 100159;
    std::memcpy(k.record(car).condition_block.data(), &odometer, 4);
    k.rt->state().options["unit_velocity"] = std::string("KMH");
    EXPECT_EQ(k.number(car, "getOdometer"), 1001);
    EXPECT_EQ(k.text(car, "getOdometer", {S("%d %s")}), "1001 km");
    k.rt->state().options["unit_velocity"] = std::string("MPH");
    EXPECT_EQ(k.number(car, "getOdometer"), 625);
    EXPECT_EQ(k.text(car, "getOdometer", {S("%d %s")}), "625 miles");
    // The unit option is matched exactly. Lower-case "mph" is not recognised and the answer stays
    // in kilometres.
    k.rt->state().options["unit_velocity"] = std::string("mph");
    EXPECT_EQ(k.number(car, "getOdometer"), 1001);
}


// The parts list of the tests below: front tyres 0 to 12, a lightweight stage 2, a NATUNE
// part with a 32-bit price, turbo variants 0 and 1, a listed RACINGMODIFY part.
struct PartsKit : CarKit {
    PartsKit()
        : CarKit(0, [](CarKit& k) {
              // Thirteen rows with ids 100 to 112 carry their variant in byte 58. The id and the
              // variant differ by 100, so a test can tell a code that holds an id from an answer
              // that gives a variant.
              for (std::uint8_t v = 0; v <= 12; ++v) {
                  DbBytes row(60, 0);
                  row[58] = v;
                  k.parts.row(25, 100 + v, row);
              }
              DbBytes natune(12, 0);
              // The price is split into two halves, the low 16 bits at byte 0 and the high 16 bits
              // at byte 2. Together they read 0x12345678, so a reader that took just the first
              // half would answer 0x5678.
              put16(natune, 0, 0x5678);
              put16(natune, 2, 0x1234);
              natune[8] = 1;
              k.parts.row(13, 500, natune);
              DbBytes light(8, 0);
              light[4] = 2;
              k.parts.row(8, 600, light);
              DbBytes modify(12, 0);
              k.parts.row(7, 700, modify);
              // Wheels and wings are found by label: "w1" is row 7 of table 29 and "wg" is row 9
              // of table 30. Tests compare them with code(29, 7) and code(30, 9).
              k.parts.labels("WHEEL", {{"w1", 7}, {"w2", 8}}, 29);
              k.parts.labels("WING", {{"wg", 9}}, 30);
          }) {
        // The list pairs each part code with its variant, and the variants have to match those
        // written into the rows above. A part that is in a table but not in this list is not
        // offered to the car.
        std::vector<std::pair<std::int64_t, std::uint8_t>> list;
        for (std::uint8_t v = 0; v <= 12; ++v) list.push_back({code(25, 100 + v), v});
        list.push_back({code(8, 600), 2});
        list.push_back({code(13, 500), 1});
        list.push_back({code(7, 700), 0});
        cars_file(parts_file(list, list.size()));
    }
};

TEST(CarObject, PartsQueries) {
    PartsKit k;
    const Value car = k.car();
    EXPECT_EQ(k.number(car, "getPartsTypeCount", {I(25)}), 13);
    EXPECT_EQ(k.number(car, "getPartsTypeCount", {I(24)}), 0);
    // Type 31 has no list entry at all and still has a fixed price and exists, even for variant 9.
    // Type 26 answers -1 for variants 0 to 12, and type 13 answers -1 for variant 2, which is not
    // listed.
    EXPECT_EQ(k.number(car, "getPartsPrice", {I(31)}), 30000);
    for (std::int32_t v = 0; v <= 12; ++v) EXPECT_EQ(k.number(car, "getPartsPrice", {I(26), I(v)}), -1);
    EXPECT_EQ(k.number(car, "getPartsPrice", {I(13), I(1)}), 0x12345678);
    EXPECT_EQ(k.number(car, "getPartsPrice", {I(13), I(2)}), -1);
    EXPECT_EQ(k.number(car, "isExistParts", {I(31), I(9)}), 1);
    EXPECT_EQ(k.number(car, "isExistParts", {I(25), I(12)}), 1);
    EXPECT_EQ(k.number(car, "isExistParts", {I(25), I(13)}), 0);
    // An empty place does not read alike for all types: type 13 at offset 168 answers -1, while
    // type 1 at offset 32 answers 0. With row 107 in the front tyre place, type 25 answers its
    // variant, 7.
    put_part(k.sheet(car), 168, -1);
    EXPECT_EQ(k.number(car, "getEquipedParts", {I(13)}), -1);
    put_part(k.sheet(car), 32, -1);
    EXPECT_EQ(k.number(car, "getEquipedParts", {I(1)}), 0);
    EXPECT_EQ(k.number(car, "getEquipedParts"), -1);
    put_part(k.sheet(car), 96, code(25, 107));
    EXPECT_EQ(k.number(car, "getEquipedParts", {I(25)}), 7);

    // Owned bits in the release's layout.
    CarRecord& record = k.record(car);
    // Bit b of the owned parts is in byte b / 8 at position b % 8, counted from the low end, so
    // bit 32 is the lowest bit of byte 4.
    const auto bit = [&](int b) { return (record.parts[static_cast<std::size_t>(b / 8)] >> (b % 8)) & 1; };
    record.parts.fill(0);
    k.call(car, "getParts", {I(14), I(5)});
    EXPECT_EQ(bit(32), 1);
    k.call(car, "getParts", {I(8), I(90)});
    // Variant 90 is outside the range of type 8 and must not set a bit that belongs to another
    // part. The count over the first 96 bits therefore stays at the single bit 32 set before.
    int set = 0;
    for (int b = 0; b < 96; ++b) set += bit(b);
    EXPECT_EQ(set, 1);
    // The release decides the layout. The same part, type 14 variant 5, moves from bit 32 to bit
    // 31, and the highest variant of type 14 drops from 6 to 5. The bits are cleared after the
    // switch because they mean something else under the other layout.
    k.natives->database->program = spec_program({}, ProgramFlags{true, false, sim::Release::japan});
    record.parts.fill(0);
    k.call(car, "getParts", {I(14), I(5)});
    EXPECT_EQ(bit(31), 1);
    EXPECT_EQ(k.number(car, "isHavingParts", {I(14), I(5)}), 1);
    EXPECT_EQ(k.number(car, "getPartsTypeMax", {I(14)}), 5);
    k.natives->database->program = spec_program({});
    EXPECT_EQ(k.number(car, "getPartsTypeMax", {I(14)}), 6);
    // Type 20 variant 0 counts as owned although its bit was never set, while type 1 variant 0
    // does not.
    EXPECT_EQ(k.number(car, "isHavingParts", {I(20), I(0)}), 1);
    EXPECT_EQ(k.number(car, "isHavingParts", {I(1), I(0)}), 0);
    record.parts.fill(0);
    // A stage needs the offered stage below it. Type 8 lists just stage 2, so stage 3 is refused
    // until stage 2 is owned. Types without such steps, here type 3, accept any stage at once.
    EXPECT_EQ(k.number(car, "isAllowedParts", {I(8), I(3)}), 0);
    k.call(car, "getParts", {I(8), I(2)});
    EXPECT_EQ(k.number(car, "isAllowedParts", {I(8), I(3)}), 1);
    EXPECT_EQ(k.number(car, "isAllowedParts", {I(8), I(4)}), 1); // stage 3 is not offered
    EXPECT_EQ(k.number(car, "isAllowedParts", {I(8), I(1)}), 1);
    EXPECT_EQ(k.number(car, "isAllowedParts", {I(3), I(4)}), 1);
}

TEST(CarObject, ExistingPartTypes) {
    // A type exists when the list holds a variant other than 0. {0} gives 0 because it names the
    // stock part alone, while {0, 1} and {1} give 1. Each case needs a fresh kit, since a car's
    // list is kept once it is read.
    const std::pair<std::vector<std::uint8_t>, int> cases[] = {{{0}, 0}, {{0, 1}, 1}, {{1}, 1}, {{}, 0}};
    for (const auto& [variants, expected] : cases) {
        CarKit k;
        std::vector<std::pair<std::int64_t, std::uint8_t>> list;
        for (const std::uint8_t v : variants) list.push_back({code(14, 40 + v), v});
        k.cars_file(parts_file(list, list.size()));
        EXPECT_EQ(k.number(k.car(), "isExistPartsType", {I(14)}), expected) << variants.size();
    }
}

TEST(CarObject, Fitting) {
    PartsKit k;
    const Value car = k.car();
    CarRecord& record = k.record(car);
    // Puts sheet 1 in force. The checks below then show which calls change that sheet alone and
    // which change all sheets.
    record.selector = 1;
    const std::int64_t muffler = part_of(k.sheet(car), 208);
    ASSERT_NE(muffler, -1);
    k.call(car, "setParts", {I(20), I(0)});
    EXPECT_EQ(part_of(record.sheets[1], 208), -1);
    EXPECT_EQ(part_of(record.sheets[0], 208), muffler);
    // The three calls after this snapshot must change nothing: type 1, type 7 even though the list
    // holds a variant 0 of it, and type 32.
    const CarRecord before = record;
    k.call(car, "setParts", {I(1), I(0)});
    k.call(car, "setParts", {I(7), I(0)});
    k.call(car, "changeParts", {I(32), I(0)});
    EXPECT_EQ(record, before);
    // Type 8 is fitted to all sheets at once, unlike the tyre below. Taking it off at the end of
    // the test clears sheet 1 alone, and sheet 0 keeps it.
    k.call(car, "setParts", {I(8), I(2)});
    for (const Sheet& s : record.sheets) EXPECT_EQ(part_of(s, 120), code(8, 600));
    const std::int64_t wheel = part_of(record.sheets[1], 240);
    // Changing the tyre leaves the wheel at offset 240 as it was. The wheel follows the tyre only
    // when endSetting runs.
    k.call(car, "changeParts", {I(25), I(11)});
    EXPECT_EQ(part_of(record.sheets[1], 96), code(25, 111));
    EXPECT_NE(part_of(record.sheets[0], 96), code(25, 111));
    EXPECT_EQ(part_of(record.sheets[1], 240), wheel);
    // One wheel for each tyre category. endSetting looks at each sheet's front tyre: variant 11 on
    // sheet 1 selects the third wheel, code(29, 9), and the empty tyre place on sheet 2 falls back
    // to the first, code(29, 7).
    record.wheels = {code(29, 7), code(29, 8), code(29, 9), code(29, 10)};
    put_part(record.sheets[2], 96, -1);
    k.call(car, "endSetting");
    EXPECT_EQ(part_of(record.sheets[1], 240), code(29, 9));
    EXPECT_EQ(part_of(record.sheets[2], 240), code(29, 7));
    // Type 31 has no part code; fitting it sets byte 360 to 1 on all sheets. It is permanent:
    // removeParts leaves the byte at 1.
    k.call(car, "setParts", {I(31)});
    for (const Sheet& s : record.sheets) EXPECT_EQ(s[360], 1);
    k.call(car, "removeParts", {I(31)});
    for (const Sheet& s : record.sheets) EXPECT_EQ(s[360], 1);
    k.call(car, "removeParts", {I(8)});
    EXPECT_EQ(part_of(record.sheets[1], 120), -1);
    EXPECT_EQ(part_of(record.sheets[0], 120), code(8, 600));
}

TEST(CarObject, WheelsWingsAndTuners) {
    PartsKit k;
    const Value car = k.car();
    CarRecord& record = k.record(car);
    // The category name "SNOW" stands for index 3, so the wheel lands in wheels[3]. Names match by
    // exact case, and in the list below the integers 3 and 7 both reach this wheel, while -2 and
    // the float 3.0 do not.
    k.call(car, "setTireCategoryWheel", {S("SNOW"), S("w1")});
    EXPECT_EQ(record.wheels[3], code(29, 7));
    for (const auto& [category, expected] :
         {std::pair{S("SNOW"), 1}, {I(3), 1}, {I(7), 1}, {I(-2), 0}, {S("snow"), 0}, {F(3.0f), 0}})
        EXPECT_EQ(k.number(car, "haveTireCategoryWheel", {category, S("w1")}), expected) << category.to_string();
    EXPECT_EQ(k.number(car, "haveTireCategoryWheel", {I(3)}), 0);
    EXPECT_EQ(k.text(car, "getCurrentWheel", {S("SNOW")}), "w1");
    // A wheel label that the table does not hold leaves the category without a wheel.
    // getCurrentWheel without an argument then answers for category 0 with an empty text.
    k.call(car, "setTireCategoryWheel", {I(0), S("nothing")});
    EXPECT_EQ(k.text(car, "getCurrentWheel"), "");

    // With the wing place empty on all sheets, haveWing without a label answers 1: no label
    // matches no wing. In the same way setWing without a label takes the wing off all sheets.
    for (Sheet& s : record.sheets) put_part(s, 256, -1);
    EXPECT_EQ(k.number(car, "haveWing"), 1);
    k.call(car, "setWing", {S("wg")});
    for (const Sheet& s : record.sheets) EXPECT_EQ(part_of(s, 256), code(30, 9));
    EXPECT_EQ(k.number(car, "haveWing", {S("wg")}), 1);
    EXPECT_EQ(k.text(car, "getCurrentWing"), "wg");
    k.call(car, "setWing");
    for (const Sheet& s : record.sheets) EXPECT_EQ(part_of(s, 256), -1);

    // The row lists tuners 3, 6, 3, 0 and 5. Tuner 6 has no name and is skipped, the repeated 3 is
    // kept twice, and the 5 after the 0 is not listed. That leaves "T3", "T3".
    CarKit t(0, [](CarKit& kit) { kit.parts.table_row("TUNER_LIST", kCar, DbBytes{3, 6, 3, 0, 5}); });
    t.natives->database->tables.tuners = {{3, "T3"}, {5, "T5"}};
    const auto generic = t.natives->database->row("GENERIC_CAR", "full");
    ASSERT_TRUE(generic && generic->size() >= 17);
    // The car's own tuner, byte 16 of its GENERIC_CAR row, comes before the list. The expectation
    // reads that byte from the fixture, so it holds whatever tuner the stock car has.
    std::vector<std::string> expected;
    if ((*generic)[16] == 3) expected.push_back("T3");
    if ((*generic)[16] == 5) expected.push_back("T5");
    expected.insert(expected.end(), {"T3", "T3"});
    std::vector<std::string> names;
    const Value list = t.call(t.car(), "getTunerList");
    for (const Value& v : *list.items()) names.push_back(v.as_string());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(t.number(t.car(), "canTune", {S("T3")}), 1);
    EXPECT_EQ(t.number(t.car(), "canTune", {S("T5")}), (*generic)[16] == 5 ? 1 : 0);
}

TEST(CarObject, PartsFileIsNamedByTheCarCodeAndNotRetried) {
    CarKit k;
    const Value car = k.car();
    const char* name = "specdb/DB/CARS/0000000000000002";
    // The file is missing at this point. The failed read is counted once and remembered for the
    // car's code.
    k.call(car, "loadPartsInfo");
    EXPECT_EQ(k.kit.files.reads(name), 1);
    k.cars_file(parts_file({{code(25, 1), 0}}, 1));
    // The file now exists, but beginSetting does not look again, so the count stays 0. Moving to
    // another code and loading that one drops the remembered result. Back on "full" the next
    // question reads the file a second time and finds the tyre.
    k.call(car, "beginSetting");
    EXPECT_EQ(k.number(car, "getPartsTypeCount", {I(25)}), 0);
    k.set(car, "car_code", S("other"));
    k.call(car, "loadPartsInfo");
    k.set(car, "car_code", S("full"));
    EXPECT_EQ(k.number(car, "getPartsTypeCount", {I(25)}), 1);
    EXPECT_EQ(k.kit.files.reads(name), 2);
}

TEST(CarObject, ShortOrHugePartsFiles) {
    for (const DbBytes& file : {DbBytes{}, DbBytes(7, 0), parts_file({}, ~std::uint64_t{0}),
                                parts_file({{code(25, 1), 0}, {code(25, 2), 1}}, ~std::uint64_t{0}),
                                parts_file({{code(25, 1), 0}, {code(25, 2), 1}}, 1)}) {
        CarKit k;
        k.cars_file(file);
        // The entries used are the smaller of the count in the file and the whole entries its
        // bytes can hold. A count of 2^64 - 1 over two entries gives 2, and a count of 1 over the
        // same entries gives 1. Files under 8 bytes cannot hold the count and give 0. The 99
        // stands for a count that does not limit.
        const std::size_t held = file.size() < 8 ? 0 : std::min<std::size_t>((file.size() - 8) / 16, file[0] == 1 ? 1 : 99);
        EXPECT_EQ(k.number(k.car(), "getPartsTypeCount", {I(25)}), static_cast<std::int32_t>(held)) << file.size();
    }
}

// A row of the loaded database, changed in place.
std::uint8_t& loaded_byte(CarKit& k, const std::string& table, std::uint32_t id, std::size_t at) {
    // The returned reference points into the table that the natives use, so a test can keep it and
    // change the byte between calls without building a new kit. The id is the row id alone:
    // callers cast a full part code to 32 bits to drop its table half.
    auto* t = const_cast<db::Table*>(k.natives->database->table_of(table));
    const auto row = t->row(id);
    return const_cast<std::uint8_t&>(row[at]);
}

TEST(CarObject, Aspiration) {
    CarKit k(0, [](CarKit& kit) { kit.parts.row(28, 800, DbBytes(8, 0)); });
    const Value car = k.car();
    Sheet& sheet = k.sheet(car);
    const std::int64_t turbo = part_of(sheet, 176);
    const std::int64_t charger = code(28, 800);
    put_part(sheet, 264, charger);
    ASSERT_NE(turbo, -1);
    std::uint8_t& boost = loaded_byte(k, "TURBINEKIT", static_cast<std::uint32_t>(turbo), 9);
    std::uint8_t& stage = loaded_byte(k, "SUPERCHARGER", static_cast<std::uint32_t>(charger), 6);
    std::uint8_t& fitted = loaded_byte(k, "GENERIC_CAR", kCar, 23);
    struct Case {
        std::uint8_t boost, stage, fitted;
        int turbo, charger, na, aspiration;
    };
    // A non-zero turbo byte makes a turbo. A supercharger needs stage 1, since stage 2 does not
    // count, or a non-zero byte 23 in the car's own row. With both, {7, 1, 0}, the two questions
    // answer 1 but getAspiration gives 1, so the turbo takes precedence. With neither, isNAtune is
    // 1 and getAspiration is 0.
    for (const Case& c : {Case{0, 0, 0, 0, 0, 1, 0}, Case{1, 0, 0, 1, 0, 0, 1}, Case{0, 1, 0, 0, 1, 0, 2},
                          Case{0, 2, 0, 0, 0, 1, 0}, Case{0, 0, 4, 0, 1, 0, 2}, Case{7, 1, 0, 1, 1, 0, 1}}) {
        boost = c.boost;
        stage = c.stage;
        fitted = c.fitted;
        EXPECT_EQ(k.number(car, "isTurbo"), c.turbo) << int(c.boost) << int(c.stage) << int(c.fitted);
        EXPECT_EQ(k.number(car, "isSuperCharger"), c.charger) << int(c.boost) << int(c.stage) << int(c.fitted);
        EXPECT_EQ(k.number(car, "isNAtune"), c.na) << int(c.boost) << int(c.stage) << int(c.fitted);
        EXPECT_EQ(k.number(car, "getAspiration"), c.aspiration) << int(c.boost) << int(c.stage) << int(c.fitted);
    }
    // A car-wide supercharger counts whatever the sheet holds.
    fitted = 1;
    put_part(sheet, 264, -1);
    put_part(sheet, 176, -1);
    EXPECT_EQ(k.number(car, "isSuperCharger"), 1);
    EXPECT_EQ(k.number(car, "getAspiration"), 2);
}

TEST(CarObject, FittingAGearboxResetsItsSettings) {
    CarKit k;
    const Value car = k.car();
    CarRecord& record = k.record(car);
    const std::int64_t gear = part_of(record.sheets[0], 72);
    ASSERT_NE(gear, -1);
    // gear is a whole part code, and the cast keeps its row id. The row serves as the source for
    // the expected bytes below, so it has to reach at least to byte 40.
    const auto row = db::part_row(*k.natives->database->db, 11, static_cast<std::uint32_t>(gear));
    ASSERT_GE(row.size(), 41u);
    // Lists the gearbox already fitted as variant 1, so that setParts with type 11 and variant 1
    // finds it and fits it again.
    k.cars_file(parts_file({{gear, 1}}, 1));
    // Marks the gear settings of all sheets with 0xEE. Any byte that fitting does not write keeps
    // the mark, which shows both what was written and which sheet was touched.
    for (Sheet& s : record.sheets)
        for (std::size_t i = 272; i < 302; ++i) s[i] = 0xEE;
    const auto h = [&](std::size_t a) { return row[a] | row[a + 1] << 8; };
    // Copied after the marking, so the bytes not set below, such as 288 to 295 and 299, are
    // expected to keep 0xEE.
    Sheet expected = record.sheets[0];
    expected[272] = row[22];
    expected[273] = row[23];
    for (std::size_t i = 0; i < 14; ++i) expected[274 + i] = row[i];
    // The default at byte 28 is held between the low bound at 24 and the high bound at 26. With
    // bounds 2000 and 5000 a default of 5500 would become 5000. It is stored twice, at 296 and at
    // 300, low byte first; byte 298 is limited in the same way from bytes 38 to 40.
    const int final_drive = std::max(h(24), std::min(h(26), h(28)));
    for (const std::size_t at : {296u, 300u}) {
        expected[at] = static_cast<std::uint8_t>(final_drive);
        expected[at + 1] = static_cast<std::uint8_t>(final_drive >> 8);
    }
    expected[298] = std::max(row[38], std::min(row[39], row[40]));
    // The runtime's program is of neither edition: no gears are worked out.
    k.call(car, "setParts", {I(11), I(1)});
    EXPECT_EQ(record.sheets[0], expected);
    for (std::size_t i = 288; i < 296; ++i) EXPECT_EQ(record.sheets[0][i], 0xEE) << i;
    EXPECT_EQ(record.sheets[1][272], 0xEE);

    // With a real program the gears are worked out as well. The expectation runs the same
    // calculation on the bytes that a plain fitting leaves, since it starts from those and not
    // from the marked sheet.
    k.natives->database->program = spec_program(full_car_program_bytes());
    sim::Equipment worked;
    std::memcpy(worked.bytes.data(), expected.data(), expected.size());
    ASSERT_TRUE(sim::computed_gears(*k.natives->database->db, k.natives->database->program, worked));
    Sheet computed;
    std::memcpy(computed.data(), worked.bytes.data(), computed.size());
    // Without a difference here the last check could not tell a fitting that works out the gears
    // from one that skips it.
    ASSERT_NE(computed, expected);
    k.call(car, "setParts", {I(11), I(1)});
    EXPECT_EQ(record.sheets[0], computed);
}

// A script writes the members as the disc's pages do: the read-only name ignores it, the
// sheet in force reads back clamped.
TEST(CarObject, ScriptsAssignProperties) {
    CarKit k;
    const Value car = k.car();
    k.rt->vm().root->define("car", car);
    k.rt->vm().root->define("seen", Value::of_int(0));
    // The listing assigns "other" to name and 5 to slot, then stores what slot reads into seen.
    // Each ASSIGN is followed by a POP, so no result stays on the stack between statements.
    const std::string listing = R"(
VARIABLE_PUSH main car 0
EVAL
ATTRIBUTE_PUSH name
STRING_CONST "other"
ASSIGN
POP
VARIABLE_PUSH main car 0
EVAL
ATTRIBUTE_PUSH slot
INT_CONST 5
ASSIGN
POP
VARIABLE_PUSH main seen 1
VARIABLE_PUSH main car 0
EVAL
ATTRIBUTE_PUSH slot
EVAL
ASSIGN
POP
)";
    const std::string image = assemble_adch(listing);
    const auto script =
        script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    EXPECT_NO_THROW(k.rt->vm().run(script.code));
    // The script sees 2, the last sheet, although the record holds 5, because the clamp is applied
    // on reading. The name stays empty since this kit has no name row, so "other" would appear if
    // the assignment had gone through.
    EXPECT_EQ(k.rt->vm().root->find("seen")->value.integer, 2);
    EXPECT_EQ(k.record(car).selector, 5);
    EXPECT_EQ(k.get(car, "name").as_string(), "");
}

// A malformed part table makes the car unknown: no error reaches the script.
TEST(CarObject, AMalformedPartTableMakesTheCarUnknown) {
    CarKit k;
    // Added after the kit has opened the database, so the test relies on this part table being
    // read no earlier than when the car is built.
    k.kit.files.add("specdb/DB/FRONTTIRE.dbt", std::string("VXDB but not a table"));
    Value car;
    ASSERT_NO_THROW(car = k.car());
    // The label is known to the disc, but its parts cannot be loaded, so setCarCode answers 0 and
    // the record stays at its default. The status update must cope with that and leaves the weight
    // at 0.
    EXPECT_EQ(k.number(car, "setCarCode", {S("full")}), 0);
    EXPECT_EQ(k.handle(car).own_record, CarRecord());
    EXPECT_NO_THROW(k.call(car, "updateCurrentStatus"));
    EXPECT_EQ(k.number(car, "getCurrentWeight"), 0);
}

float host(const Value& v) {
    float f;
    std::memcpy(&f, &v.float_bits, 4);
    return f;
}

// Fresh oil -50,000, old oil costing from 200,000 (the second oil byte) to its full loss at
// 1,000,000 (the first), body thresholds 20,000 and 120,000.
std::map<std::uint32_t, std::uint8_t> upkeep_bytes() {
    auto bytes = full_car_program_bytes();
    // Clears the nine oil bytes first so that nothing from the stock program image remains. Byte 5
    // then gives fresh oil: 1 x 100,000 x -0.5 = -50,000. Byte 7 gives the full loss, 10 x
    // 100,000, and byte 8 gives 2 x 100,000.
    for (std::uint32_t i = 0; i < 9; ++i) bytes[0x620DA8 + i] = 0;
    bytes[0x620DA8 + 5] = 1;
    bytes[0x620DA8 + 7] = 10;
    bytes[0x620DA8 + 8] = 2;
    // The two body thresholds are 16-bit numbers in thousands, low byte first: 20 gives 20,000 and
    // 120 gives 120,000.
    bytes[0x620AF4] = 20;
    bytes[0x620AF5] = 0;
    bytes[0x620AF6] = 120;
    bytes[0x620AF7] = 0;
    return bytes;
}

TEST(CarObject, OilDirtAndBody) {
    CarKit k;
    k.natives->database->program = spec_program(upkeep_bytes());
    const Value car = k.car();
    CarRecord& record = k.record(car);
    // Byte 20 of the condition block marks a car that takes no wear when it is 1. It is cleared
    // here because oil and body calls would otherwise do nothing.
    record.condition_block[20] = 0;
    k.call(car, "replaceOil");
    // New oil starts at three times the fresh value, 3 x -50,000. Below zero the rate is measured
    // from that start: at -25,000 it is (-25,000 + 150,000) / 1,000,000 = 0.125. From zero up the
    // value itself is divided, so 500,000 gives 0.5, and anything past the full loss is held at 1.
    EXPECT_EQ(record.condition(2), -150000.0f);
    EXPECT_EQ(host(k.call(car, "getOilLifeRate")), 0.0f);
    for (const auto& [oil, rate] : {std::pair{-25000.0f, 0.125f}, {500000.0f, 0.5f}, {2000000.0f, 1.0f}}) {
        record.set_condition(2, oil);
        EXPECT_EQ(host(k.get(car, "oil")), oil);
        EXPECT_EQ(host(k.call(car, "getOilLifeRate")), rate) << oil;
    }
    k.set(car, "oil", F(-25000.0f));
    EXPECT_EQ(record.condition(2), -25000.0f);
    // The property is limited above, at the full loss of 1,000,000, and not below: -10,000,000 is
    // stored as given. A text counts as 0.
    k.set(car, "oil", I(5000000));
    EXPECT_EQ(record.condition(2), 1000000.0f);
    k.set(car, "oil", F(-10000000.0f));
    EXPECT_EQ(record.condition(2), -10000000.0f);
    k.set(car, "oil", S("12"));
    EXPECT_EQ(record.condition(2), 0.0f);

    // Dirtiness is limited above at 0x3F4CCCCC, the single-precision number just below the one
    // nearest 0.8. The bits are compared because a decimal check could miss that last step.
    // Negative values pass through.
    const std::pair<float, std::uint32_t> dirt[] = {{1.0f, 0x3F4CCCCCu}, {0.5f, 0x3F000000u}, {-1.0f, 0xBF800000u}};
    for (const auto& [value, bits] : dirt) {
        k.set(car, "dirtiness", F(value));
        EXPECT_EQ(k.get(car, "dirtiness").float_bits, bits) << value;
    }
    // The rate runs in a straight line between the thresholds: (70,000 - 20,000) / (120,000 -
    // 20,000) = 0.5. It is 0 at or below the lower one and 1 at or above the upper one. The
    // property below is limited to the upper threshold.
    for (const auto& [body, rate] :
         {std::pair{70000.0f, 0.5f}, {20000.0f, 0.0f}, {120000.0f, 1.0f}, {500000.0f, 1.0f}, {-3.0f, 0.0f}}) {
        record.set_condition(4, body);
        EXPECT_EQ(host(k.call(car, "getBodyLifeRate")), rate) << body;
    }
    k.set(car, "bodyLife", F(500000.0f));
    EXPECT_EQ(record.condition(4), 120000.0f);
    k.call(car, "refreshBody");
    EXPECT_EQ(record.condition(4), 0.0f);

    // A car that takes no wear.
    record.condition_block[20] = 1;
    record.set_condition(2, 500000.0f);
    record.set_condition(4, 70000.0f);
    EXPECT_EQ(host(k.call(car, "getOilLifeRate")), 0.0f);
    EXPECT_EQ(host(k.call(car, "getBodyLifeRate")), 0.0f);
    k.set(car, "oil", F(1.0f));
    k.set(car, "bodyLife", F(1.0f));
    k.call(car, "replaceOil");
    k.call(car, "refreshBody");
    EXPECT_EQ(record.condition(2), 500000.0f);
    EXPECT_EQ(record.condition(4), 70000.0f);
    k.set(car, "dirtiness", F(0.25f));
    EXPECT_EQ(record.condition(3), 0.25f);

    // No old-oil limit: the rate is 1.0.
    auto none = upkeep_bytes();
    // A full loss of zero would be the divisor of the rate, so that case answers 1.0 without
    // dividing.
    none[0x620DA8 + 7] = 0;
    k.natives->database->program = spec_program(none);
    record.condition_block[20] = 0;
    EXPECT_EQ(host(k.call(car, "getOilLifeRate")), 1.0f);
}

TEST(CarObject, OdometerProperty) {
    CarKit k;
    const Value car = k.car();
    // The odometer is held between 0 and 100,000,000, which is 1,000,000 km. Floats are truncated,
    // 1234.9 to 1234, and huge ones end at the upper limit. A text is not parsed and stores 0.
    const std::pair<Value, std::int32_t> cases[] = {
        {I(-5), 0}, {I(150000000), 100000000}, {F(1234.9f), 1234}, {S("77"), 0},
        {F(1e30f), 100000000}, {I(42), 42}};
    for (const auto& [value, stored] : cases) {
        k.set(car, "odometer", value);
        EXPECT_EQ(k.get(car, "odometer").integer, stored) << value.to_string();
    }
}

// The used-price rows (limit in 10,000 km, price factor) packed by python3's struct.
TEST(CarObject, UsedPrices) {
    const std::string packed = python(
        "import struct,sys\nrows=[(0,0.5),(1,0.75),(3,0.5),(5,0.25)]+[(0,0.0)]*5\n"
        "sys.stdout.write(' '.join(str(b) for r in rows for b in struct.pack('<If',*r)))\n");
    std::istringstream in(packed);
    auto bytes = full_car_program_bytes();
    // Nine rows of eight bytes make 72, each row a 32-bit limit and a single-precision factor. The
    // loop also stops when the python3 output ends.
    for (std::uint32_t i = 0, b = 0; i < 72 && in >> b; ++i) bytes[0x6A6988 + i] = static_cast<std::uint8_t>(b);
    CarKit k;
    k.natives->database->program = spec_program(bytes);
    const Value car = k.car();
    std::uint8_t& price = loaded_byte(k, "GENERIC_CAR", kCar, 8);
    // The price is a 32-bit number starting at byte 8. Its four bytes are cleared through the
    // reference before the low one is set, so the new price is 28 whatever the fixture held.
    for (std::size_t i = 0; i < 4; ++i) (&price)[i] = 0;
    price = 28; // 28 credits new
    const auto odometer = [&](std::uint32_t v) { std::memcpy(k.record(car).condition_block.data(), &v, 4); };
    // The first row whose limit lies above the distance gives the factor, with a limit of 1 being
    // 1,000,000 on the odometer. 99,999 uses 0.75 and gives 21; exactly 1,000,000 already moves on
    // to 0.5 and gives 14. From 5,000,000 no row applies and the price is 0. The selling price is
    // a quarter, truncated: 21 gives 5.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {99999, 21}, {1000000, 14}, {2999999, 14}, {3000000, 7}, {4999999, 7}, {5000000, 0}, {100000000, 0}};
    for (const auto& [distance, used] : cases) {
        odometer(distance);
        EXPECT_EQ(k.number(car, "getUsedPrice"), used) << distance;
        EXPECT_EQ(k.number(car, "getUsedSellPrice"), static_cast<std::int32_t>(used * 0.25)) << distance;
    }
    k.natives->database->program = spec_program(bytes, ProgramFlags{false, true, sim::Release::us});
    odometer(99999);
    EXPECT_EQ(k.number(car, "getUsedPrice"), 0);
}

// Mileage rows by model year (lowest, highest in 10,000 km), packed by python3's struct: 1990
// (1, 1), 1995 (0, 50), 2004 (2, 2), the others (5, 5).
std::map<std::uint32_t, std::uint8_t> mileage_bytes() {
    const std::string packed = python(
        "import struct,sys\nrows={1990:(1,1),1995:(0,50),2004:(2,2)}\nout=b''\n"
        "for y in range(1990,2005): out+=struct.pack('<ii',*rows.get(y,(5,5)))\n"
        "sys.stdout.write(' '.join(str(b) for b in out))\n");
    std::istringstream in(packed);
    auto bytes = full_car_program_bytes();
    std::uint32_t b = 0;
    // Each year has a row of two 32-bit numbers at the base plus eight times the year, so the
    // first byte written belongs to 1990. The loop ends when the fifteen rows are used up.
    for (std::uint32_t at = 0x6A2AE0 + 8 * 1990; in >> b; ++at) bytes[at] = static_cast<std::uint8_t>(b);
    return bytes;
}

TEST(CarObject, MakeUsed) {
    CarKit k;
    k.natives->database->program = spec_program(mileage_bytes());
    auto& paints = const_cast<std::vector<menu::Database::Paint>&>(k.natives->database->spec("full").paints);
    paints.resize(3);
    const auto odometer = [&](const Value& car) {
        std::uint32_t v;
        std::memcpy(&v, k.record(car).condition_block.data(), 4);
        return v;
    };
    const Value car = k.car();
    // The arguments are seed, paint and distance. Paint goes to all sheets, not just the one in
    // force. In the next call, index 3 is past the three paints and the sheets still show 2, while
    // the distance is accepted as the text "600000".
    k.call(car, "makeUsed", {I(7), I(2), I(500000)});
    for (const Sheet& s : k.record(car).sheets) EXPECT_EQ(s[sim::place::paint], 2);
    EXPECT_EQ(odometer(car), 500000u);
    k.call(car, "makeUsed", {I(7), I(3), S("600000")});
    for (const Sheet& s : k.record(car).sheets) EXPECT_EQ(s[sim::place::paint], 2);
    EXPECT_EQ(odometer(car), 600000u);

    std::uint8_t& year_low = loaded_byte(k, "GENERIC_CAR", kCar, 12);
    std::uint8_t& year_high = loaded_byte(k, "GENERIC_CAR", kCar, 13);
    const auto model_year = [&](std::int16_t y) {
        year_low = static_cast<std::uint8_t>(y);
        year_high = static_cast<std::uint8_t>(static_cast<std::uint16_t>(y) >> 8);
    };
    // With no distance given, it is drawn from the row of the model year. Years before 1990 use
    // the 1990 row and years after 2004 the 2004 row, even at the ends of the 16-bit range. Lowest
    // and highest are equal in these rows, so the seed cannot change the result: 1999 gives 5 x
    // 1,000,000.
    for (const auto& [year, distance] : {std::pair<std::int16_t, std::uint32_t>{1985, 1000000}, {1990, 1000000},
                                         {2008, 2000000}, {2004, 2000000}, {1999, 5000000}, {-32768, 1000000},
                                         {32767, 2000000}}) {
        model_year(year);
        k.call(car, "makeUsed", {I(11), I(0)});
        EXPECT_EQ(odometer(car), distance) << year;
    }
    // One seed, one paint and distance; another seed draws otherwise.
    model_year(1995);
    const auto used = [&](const Value& seed) {
        const Value c = k.car();
        k.call(c, "makeUsed", {seed});
        return std::pair{k.sheet(c)[sim::place::paint], odometer(c)};
    };
    const auto first = used(I(7));
    EXPECT_EQ(used(I(7)), first);
    // Seeds are reduced to an integer before use. 7.9 is truncated to 7, and the text " +7x" reads
    // as 7: leading space and sign are accepted, and reading stops at the x.
    EXPECT_EQ(used(F(7.9f)), first);
    EXPECT_EQ(used(S(" +7x")), first);
    EXPECT_LT(first.first, 3);
    EXPECT_LT(first.second, 50000000u);
    // Two seeds may happen to draw the same paint and distance, so it is enough that one of the
    // eight differs from seed 7.
    bool differs = false;
    for (std::int32_t seed = 8; seed < 16; ++seed) differs |= used(I(seed)) != first;
    EXPECT_TRUE(differs);

    // Not the full edition: a missing distance is the largest odometer.
    k.natives->database->program = spec_program(mileage_bytes(), ProgramFlags{false, true, sim::Release::us});
    const Value forelap = k.car();
    k.call(forelap, "makeUsed", {I(1), I(0)});
    EXPECT_EQ(odometer(forelap), 100000000u);
}

TEST(CarObject, SettingsByIndex) {
    CarKit k;
    const Value car = k.car();
    Sheet& s = k.sheet(car);
    s[336] = 9;
    EXPECT_EQ(k.number(car, "getLSDSetting", {S("x")}), 9);
    // Each member has its own number of settings, and an index at or past it, or below zero,
    // answers -1. A text index such as "x" above counts as 0 and is therefore valid.
    for (const auto& [member, index] : {std::pair{"getLSDSetting", 6}, {"getLSDSetting", -1},
                                        {"getSuspensionSetting", 18}, {"getASCCSetting", 2},
                                        {"getDriveTrainSetting", 1}, {"getGearSetting", 11}})
        EXPECT_EQ(k.number(car, member, {I(index)}), -1) << member << index;
    // Settings differ in width. Suspension index 12 takes two bytes, so 4660, which is 0x1234, is
    // stored as 0x34 and 0x12. Index 3 takes one byte, so 300 is cut to 300 - 256 = 44.
    k.call(car, "setSuspensionSetting", {I(12), I(4660)});
    EXPECT_EQ(s[316], 0x34);
    EXPECT_EQ(s[317], 0x12);
    EXPECT_EQ(k.number(car, "getSuspensionSetting", {I(12)}), 4660);
    k.call(car, "setSuspensionSetting", {I(3), I(300)});
    EXPECT_EQ(s[329], 44);
    s[344] = 0;
    // One ASCC setting is stored in two neighbouring bytes, 345 and 346, and both have to be
    // written. Index 0 at byte 344 must stay as it was.
    k.call(car, "setASCCSetting", {I(1), I(7)});
    EXPECT_EQ(s[345], 7);
    EXPECT_EQ(s[346], 7);
    EXPECT_EQ(s[344], 0);
    EXPECT_EQ(k.number(car, "getASCCSetting", {I(1)}), 7);
    // The three writes after this copy use the first index past the end of each group. They must
    // be dropped and not spill into the settings that lie next in the sheet.
    const Sheet before = s;
    k.call(car, "setASCCSetting", {I(2), I(7)});
    k.call(car, "setLSDSetting", {I(6), I(7)});
    k.call(car, "setNOSSetting", {I(1), I(7)});
    EXPECT_EQ(s, before);
    // Ballast index 1 is a signed byte: -20 is stored as 0xEC and reads back as -20. Index 0 is
    // unsigned, so 200 reads back as 200 and not as -56.
    k.call(car, "setBallastSetting", {I(1), I(-20)});
    EXPECT_EQ(s[348], 0xEC);
    EXPECT_EQ(k.number(car, "getBallastSetting", {I(1)}), -20);
    k.call(car, "setBallastSetting", {I(0), I(200)});
    EXPECT_EQ(k.number(car, "getBallastSetting"), 200);
    s[302] = 5;
    EXPECT_EQ(k.number(car, "getDriveTrainSetting", {F(0.5f)}), 5);
    // Index 9 is a single byte, so 513, which is 0x0201, stores 1 and leaves byte 299 at zero.
    // Index 8 takes two bytes and stores 1 and 2. Clearing the bytes first makes a write that is
    // too wide visible.
    s[296] = s[297] = s[299] = 0;
    k.call(car, "setGearSetting", {I(9), I(513)});
    EXPECT_EQ(s[298], 1);
    EXPECT_EQ(s[299], 0);
    k.call(car, "setGearSetting", {I(8), I(513)});
    EXPECT_EQ(s[296], 1);
    EXPECT_EQ(s[297], 2);
    k.call(car, "setLSDSetting", {I(3), F(1e30f)});
    EXPECT_EQ(s[337], 0xFF); // saturated, low 8 bits
}

TEST(CarObject, SettingRanges) {
    CarKit k(0, [](CarKit& kit) {
        DbBytes drive19(19, 0), drive18(18, 0), wing(5, 0);
        drive19[18] = 6;
        wing[3] = 2;
        wing[4] = 5;
        kit.parts.row(10, 900, drive19);
        // Cuts the rows of table 10 down to 19 bytes, so byte 18, which holds the range, is the
        // last one there is.
        kit.parts.short_rows(10, 19);
        kit.parts.row(30, 901, wing);
        kit.parts.labels("WING", {{"wg", 901}}, 30);
    });
    const Value car = k.car();
    Sheet& s = k.sheet(car);
    const auto values = [&](const char* member) {
        std::vector<std::int32_t> out;
        const Value list = k.call(car, member);
        for (const Value& v : *list.items()) out.push_back(v.integer);
        return out;
    };
    put_part(s, 64, code(10, 900));
    EXPECT_EQ(values("getDriveTrainRange"), (std::vector<std::int32_t>{6, 0}));
    put_part(s, 64, -1);
    EXPECT_EQ(values("getDriveTrainRange"), (std::vector<std::int32_t>{0, 0}));
    // With no type 7 part fitted, the range comes from bytes 3 and 4 of the wing's row. The pair 2
    // and 5 is given twice.
    put_part(s, 128, -1);
    put_part(s, 256, code(30, 901));
    EXPECT_EQ(values("getRacingModifyRange"), (std::vector<std::int32_t>{2, 5, 2, 5}));
    EXPECT_EQ(values("getBallastRange"), (std::vector<std::int32_t>{0, 200, -50, 50}));
    const std::pair<const char*, std::size_t> sizes[] = {{"getBrakeControllerRange", 6}, {"getLSDRange", 18},
                                                         {"getSuspensionRange", 42},     {"getTCSCRange", 3},
                                                         {"getASCCRange", 12},           {"getNOSRange", 3},
                                                         {"getGearRange", 23}};
    for (const auto& [member, size] : sizes) EXPECT_EQ(values(member).size(), size) << member;
}

TEST(CarObject, GearRangeBounds) {
    CarKit k(0, [](CarKit& kit) {
        DbBytes seven(45, 0), two(45, 0);
        // Byte 36 is the number of gears. One row claims 9 to show that the list stops at 7, and
        // the other has 2.
        seven[36] = 9;
        two[36] = 2;
        kit.parts.row(11, 910, seven);
        kit.parts.row(11, 911, two);
    });
    const Value car = k.car();
    Sheet& s = k.sheet(car);
    const auto values = [&] {
        std::vector<std::int32_t> out;
        const Value list = k.call(car, "getGearRange");
        for (const Value& v : *list.items()) out.push_back(v.integer);
        return out;
    };
    const auto ratio = [&](int i, std::int16_t r) {
        s[272 + 2 * i] = static_cast<std::uint8_t>(r);
        s[273 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(r) >> 8);
    };
    // The runtime's program is of neither edition: the sheet's ratios stay as they are.
    put_part(s, 72, code(11, 911));
    // The expected bounds fit two steps. An eighth either way of 3000 gives 2625 and 3375, and an
    // eighth gives 3937 above 3500 (3937.5 truncated) and 1750 below 2000. Between 3500 and the
    // lower 2000, each may move a third of the gap of 1500, which gives 3000 and 2500.
    ratio(0, 3000);
    ratio(1, 3500);
    ratio(2, 2000);
    auto v = values();
    EXPECT_EQ(v[4], 2);
    EXPECT_EQ(std::vector<std::int32_t>(v.begin() + 7, v.begin() + 13),
              (std::vector<std::int32_t>{2625, 3375, 3000, 3937, 1750, 2500}));
    EXPECT_EQ(v[13], 0);
    // A negative ratio is scaled like a positive one and keeps its sign, so the first bound is
    // then the larger number.
    ratio(0, -3000);
    v = values();
    EXPECT_EQ(v[7], -2625);
    EXPECT_EQ(v[8], -3375);
    put_part(s, 72, code(11, 910));
    // Bounds start at entry 7 and take two entries each. Pair 7 is at 21 and 22, the last of the
    // 23 entries, so a count of 9 taken as it is would run past the end of the list.
    v = values();
    EXPECT_EQ(v[4], 7);
    EXPECT_NE(v[21], 0); // lo(7)
}

TEST(CarObject, LimitTexts) {
    CarKit k;
    k.natives->database->program = spec_program(full_car_program_bytes());
    const Value car = k.car();
    const std::string rev = k.text(car, "getRevLimit");
    ASSERT_GE(rev.size(), 4u);
    EXPECT_EQ(rev.substr(rev.size() - 3), "rpm");
    // stoi stops at the first character that is not a digit, so the unit does not matter. The
    // limit is expected in whole hundreds.
    EXPECT_EQ(std::stoi(rev) % 100, 0);
    const std::string red = k.text(car, "getRedLine", {S("%d")});
    EXPECT_FALSE(red.empty());
    EXPECT_EQ(red.find_first_not_of("0123456789"), std::string::npos) << red;
    RuntimeKit bare(false);
    auto rt = bare.runtime();
    menu::install_fallback_world(*rt);
    const Value none = menu::make_car_object(*rt, "full", 0);
    // This runtime has no car data to work from, and the members must return an empty text even
    // when the caller gives a format.
    for (const char* member : {"getRevLimit", "getShiftLimit", "getRedLine"})
        EXPECT_EQ(rt->vm().call(rt->vm().attribute(none, member), std::vector<Value>{S("%d%s")}).to_string(), "") << member;
}

TEST(CarObject, CatalogueFigures) {
    CarKit k;
    k.rt->state().options["unit_power"] = std::string("PS");
    k.rt->state().options["unit_torque"] = std::string("KGFM");
    auto& spec = const_cast<menu::Database::Spec&>(k.natives->database->spec("full"));
    spec.valid = true;
    spec.power = 280;
    spec.torque = 38.0f;
    spec.mass = 1250;
    // A text of "-" for the engine speed marks a figure that is not stated. getCatPs then answers
    // "----" although a power of 280 is set.
    spec.power_text = "-";
    spec.torque_text = "4400";
    const Value car = k.car();
    EXPECT_EQ(k.text(car, "getCatPs"), "----");
    EXPECT_EQ(host(k.call(car, "getCatTq")), 38.0f);
    // A format receives the figure, its unit, the engine speed and "rpm", in that order. Torque is
    // passed as whole hundredths, so 38.0 prints as 3800, while the call without a format returns
    // 38.0.
    EXPECT_EQ(k.text(car, "getCatTq", {S("%d %s %s%s")}), "3800 kgf.m 4400rpm");
    spec.power_text = "6800";
    EXPECT_EQ(k.number(car, "getCatPs"), 280);
    EXPECT_EQ(k.text(car, "getCatPs", {S("%d%s/%s%s")}), "280PS/6800rpm");
    k.rt->state().options["unit_power"] = std::string("KW");
    EXPECT_EQ(k.number(car, "getCatPs"), 205); // 280 x 0.7355 truncated
    EXPECT_EQ(k.number(car, "getCatMs"), 1250);
    EXPECT_EQ(k.text(car, "getCatMs", {S("%d%s")}), "1250kg");
    // An engine speed of "-" turns the formatted torque into "----", but the plain number is still
    // 38.0. Power behaves differently and gives "----" without a format as well.
    spec.torque_text = "-";
    EXPECT_EQ(k.text(car, "getCatTq", {S("%d")}), "----");
    EXPECT_EQ(host(k.call(car, "getCatTq")), 38.0f);
    const Value unknown = k.car("unknown");
    for (const char* member : {"getCatPs", "getCatTq", "getCatMs"}) EXPECT_EQ(k.text(unknown, member), "----");
    EXPECT_EQ(k.text(unknown, "getCatDisplacement"), "");
}

TEST(CarObject, CurrentFigures) {
    CarKit k;
    k.rt->state().options["unit_power"] = std::string("PS");
    k.rt->state().options["unit_torque"] = std::string("KGFM");
    auto& spec = const_cast<menu::Database::Spec&>(k.natives->database->spec("full"));
    spec.power_text.clear();
    spec.torque_text.clear();
    const Value car = k.car();
    CarHandle& h = k.handle(car);
    // Shown power is in hundredths and is rounded half up: 28050 / 100 + 0.5 = 281.0 gives 281,
    // while 28049 gives 280.99 and is cut to 280.
    for (const auto& [power, shown] : {std::pair{28050, 281}, {28049, 280}, {0, 0}}) {
        h.shown_power = power;
        EXPECT_EQ(k.number(car, "getCurrentPower"), shown) << power;
        EXPECT_EQ(k.number(car, "getCurrentPs"), shown) << power;
    }
    // The loop above leaves the power at 0, and a formatted power of zero is "----". A torque of
    // zero is still printed as 0 with its unit, and the missing engine speed leaves the brackets
    // empty.
    EXPECT_EQ(k.text(car, "getCurrentPs", {S("%d")}), "----");
    h.shown_torque = 0;
    EXPECT_EQ(k.text(car, "getCurrentTq", {S("%d %s [%s]")}), "0 kgf.m []");
    EXPECT_EQ(host(k.call(car, "getCurrentTq")), 0.0f);
    h.shown_torque = 3812;
    EXPECT_EQ(host(k.call(car, "getCurrentTq")), 38.12f);
    h.shown_weight = 0;
    EXPECT_EQ(k.text(car, "getCurrentMs"), "----");
    EXPECT_EQ(k.text(car, "getCurrentPWR"), "----");
    h.shown_weight = 1200;
    // Weight over power in grams: 1200 / (30000 / 100) = 4, times 1000 is 4000. If either figure
    // is 0 the answer is "----", so the division never meets a zero power.
    h.shown_power = 30000;
    EXPECT_EQ(k.number(car, "getCurrentMs"), 1200);
    EXPECT_EQ(k.number(car, "getCurrentPWR"), 4000);
    EXPECT_EQ(k.text(car, "getCurrentPWR", {S("%d g/PS")}), "4000 g/PS");
    h.shown_power = 0;
    EXPECT_EQ(k.text(car, "getCurrentPWR"), "----");
}

// The ratio of weight and power against python3: single-precision division, then the exact
// sum c x 1000 + 0.5 rounded once, truncated.
TEST(CarObject, PowerToWeightMatchesPython) {
    // The pairs reach both ends of the range. 8191 over 1 gives a ratio near 819,100,000, where
    // single-precision numbers are 64 apart, so the point of rounding shows. 1 over 26214300 gives
    // about 0.004, and adding 0.5 still truncates to 0.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {1200, 30000}, {1, 1}, {8191, 1}, {1, 26214300}, {987, 12345}, {1540, 27799}, {3, 7}, {1000, 33333}};
    std::string program = "import struct\nf=lambda x: struct.unpack('<f',struct.pack('<f',x))[0]\n"
                          "for w,p in [";
    for (const auto& [w, p] : cases) program += "(" + std::to_string(w) + "," + std::to_string(p) + "),";
    program += "]:\n  c=f(f(w)/f(f(p)/100.0))\n  print(int(f(c*1000.0+0.5)))\n";
    std::istringstream out(python(program));
    CarKit k;
    const Value car = k.car();
    for (const auto& [w, p] : cases) {
        std::int64_t expected = 0;
        out >> expected;
        k.handle(car).shown_weight = w;
        k.handle(car).shown_power = p;
        EXPECT_EQ(k.number(car, "getCurrentPWR"), expected) << w << " " << p;
    }
}

TEST(CarObject, Dimensions) {
    CarKit k(0, [](CarKit& kit) {
        DbBytes modify(8, 0);
        test::put16(modify, 6, 1785);
        kit.parts.row(7, 950, modify);
        kit.parts.short_rows(7, 8);
    });
    const Value car = k.car();
    Sheet& s = k.sheet(car);
    // Without the part at offset 48 the car has no length of its own. The plain member answers "0"
    // and the catalogue member "-".
    put_part(s, 48, -1);
    EXPECT_EQ(k.text(car, "getLength"), "0");
    EXPECT_EQ(k.text(car, "getCatLength"), "-");
    // The width comes from the fitted type 7 part, 1785 at byte 6 of its row. The catalogue width
    // does not follow fitted parts and stays "-".
    put_part(s, 128, code(7, 950));
    EXPECT_EQ(k.text(car, "getWidth"), "1785");
    EXPECT_EQ(k.text(car, "getCatWidth"), "-");
}

TEST(CarObject, Charts) {
    CarKit k;
    const Value car = k.car();
    // Before a program is set both charts are nil and not empty arrays, so a caller has to check
    // the kind before taking items.
    EXPECT_EQ(k.call(car, "buildGearRatioData").kind, Kind::nil); // no showroom
    EXPECT_EQ(k.call(car, "buildEngineCurveData").kind, Kind::nil);
    k.natives->database->program = spec_program(full_car_program_bytes());
    const Value gears = k.call(car, "buildGearRatioData");
    ASSERT_EQ(gears.kind, Kind::array);
    ASSERT_FALSE(gears.items()->empty());
    EXPECT_EQ(gears.items()->size() % 2, 0u);
    EXPECT_LE(gears.items()->size(), 18u);
    float top = 0;
    for (const Value& pair : *gears.items()) {
        ASSERT_EQ(pair.items()->size(), 2u);
        top = std::max(top, host((*pair.items())[1]));
    }
    EXPECT_EQ(top, 1.0f); // engine speeds over the highest one

    // Returns the highest point of the first curve, already scaled, together with entry 2 of the
    // result, the car's unscaled maximum power. The tests below use that maximum to choose a scale
    // relative to the car.
    const auto curve = [&](std::vector<Value> args) {
        const Value data = k.call(car, "buildEngineCurveData", std::move(args));
        EXPECT_EQ(data.items()->size(), 6u);
        float highest = 0;
        for (const Value& pair : *(*data.items())[0].items()) highest = std::max(highest, host((*pair.items())[1]));
        return std::pair{highest, host((*data.items())[2])};
    };
    const auto [normalised, max_power] = curve({});
    EXPECT_EQ(normalised, 1.0f);
    // The scales below are half and four times this maximum. A maximum near zero would make those
    // comparisons meaningless, so the test stops here.
    ASSERT_GT(max_power, 1.0f);
    // A scale below the car's power divides by its power; a larger one by the scale.
    EXPECT_EQ(curve({I(0), F(max_power / 2)}).first, 1.0f);
    // At four times the maximum the peak is 1 / 4. The first argument has no effect on this
    // result: a text there gives the same peak as 0.
    EXPECT_EQ(curve({I(0), F(max_power * 4)}).first, 0.25f);
    EXPECT_EQ(curve({S("no"), F(max_power * 4)}).first, 0.25f);
}

// The figures and rates term by term: a plain form of each formula, one console operation a
// line, against the members over seeded random figures.
TEST(CarObject, FiguresAndRatesTermByTerm) {
    namespace ee = torv::ee;
    // The constants are written as single-precision bit patterns: 100, 0.5, 1 and 3. They then
    // enter the arithmetic without a host conversion.
    const ee::F hundred{0x42C80000u}, half{0x3F000000u}, one{0x3F800000u}, three{0x40400000u};
    // The seed is fixed, so a failing round comes out the same on the next run.
    std::mt19937 random(98);
    CarKit k;
    const Value car = k.car();
    CarHandle& h = k.handle(car);
    auto& spec = const_cast<menu::Database::Spec&>(k.natives->database->spec("full"));
    spec.valid = true;
    // An engine speed of "-" or an empty text could replace a figure by "----", so both texts are
    // real numbers here.
    spec.power_text = spec.torque_text = "5000";
    const char* powers[] = {"PS", "HP", "KW"};
    const char* torques[] = {"KGFM", "NM", "FTLB"};
    for (int round = 0; round < 300; ++round) {
        // round % 3 and round / 3 % 3 together step through all nine pairs of units every nine
        // rounds.
        k.rt->state().options["unit_power"] = std::string(powers[round % 3]);
        k.rt->state().options["unit_torque"] = std::string(torques[round / 3 % 3]);
        const float pf = k.rt->state().power_unit().first;
        const float tf = k.rt->state().torque_unit().first;
        h.shown_power = static_cast<std::int32_t>(random() % (1u << 26));
        h.shown_torque = static_cast<std::int32_t>(random() % (1u << 24));
        spec.power = random() % 2000;
        spec.torque = static_cast<float>(random() % 100000) / 997.0f;

        // getCurrentPower converts with from_int, while getCurrentPs below starts from a host
        // float. Powers go up to 2^26, and above 2^24 a single no longer holds every integer, so
        // the two conversions must not be swapped. Power here is in PS, without a unit factor.
        ee::F x = ee::div(ee::from_int(h.shown_power), hundred);
        EXPECT_EQ(k.number(car, "getCurrentPower"), ee::to_int(ee::add(x, half)));

        x = ee::from_host(static_cast<float>(h.shown_power));
        x = ee::div(x, hundred);
        x = ee::mul(x, ee::from_host(pf));
        EXPECT_EQ(k.number(car, "getCurrentPs"), ee::to_int(ee::add(x, half)));

        x = ee::from_host(static_cast<float>(h.shown_torque));
        x = ee::div(x, hundred);
        x = ee::mul(x, ee::from_host(tf));
        // The division by 100 and this multiplication do not cancel: each step rounds, and the
        // unit factor comes between them. Dropping both could change the last digit.
        x = ee::mul(x, hundred);
        const std::int32_t tq = ee::to_int(ee::add(x, half));
        EXPECT_EQ(host(k.call(car, "getCurrentTq")), static_cast<float>(tq) / 100.0f);

        x = ee::from_host(static_cast<float>(spec.power));
        x = ee::mul(x, ee::from_host(pf));
        // Catalogue power is truncated with no half added, unlike the current power above.
        EXPECT_EQ(k.number(car, "getCatPs"), ee::to_int(x));

        // Catalogue torque is rounded to whole hundredths before the unit factor is applied and
        // truncated after it. Rounding after the factor instead would give other results for some
        // figures.
        const float t = std::round(spec.torque * 100.0f);
        x = ee::mul(ee::from_host(t), ee::from_host(tf));
        EXPECT_EQ(host(k.call(car, "getCatTq")), static_cast<float>(ee::to_int(x)) / 100.0f);
    }

    for (int round = 0; round < 300; ++round) {
        auto bytes = full_car_program_bytes();
        bytes[0x620DA8 + 5] = static_cast<std::uint8_t>(random() % 256);
        bytes[0x620DA8 + 7] = static_cast<std::uint8_t>(random() % 256);
        bytes[0x620DA8 + 8] = static_cast<std::uint8_t>(random() % 256);
        bytes[0x620AF4] = static_cast<std::uint8_t>(random() % 256);
        // The high bytes are kept small so that both 16-bit thresholds stay positive, at most 1023
        // and 2047 thousand. Nothing keeps the lower one below the upper one, so crossed
        // thresholds are covered too.
        bytes[0x620AF5] = static_cast<std::uint8_t>(random() % 4);
        bytes[0x620AF6] = static_cast<std::uint8_t>(random() % 256);
        bytes[0x620AF7] = static_cast<std::uint8_t>(random() % 8);
        k.natives->database->program = spec_program(bytes);
        CarRecord& r = k.record(car);
        r.condition_block[20] = 0;
        const float oil = static_cast<float>(static_cast<std::int32_t>(random() % 60000000) - 20000000);
        const float body = static_cast<float>(random() % 3000000);
        r.set_condition(2, oil);
        r.set_condition(4, body);

        // Flipping the top bit negates the number, so a byte of 1 gives -100,000 and, halved,
        // -50,000.
        const ee::F fresh = ee::mul(ee::F{ee::from_int(bytes[0x620DA8 + 5] * 100000).bits ^ 0x80000000u}, half);
        const ee::F full = bytes[0x620DA8 + 7] ? ee::from_int(bytes[0x620DA8 + 7] * 100000) : ee::F{};
        ee::F rate;
        if (ee::is_zero(full)) {
            rate = one;
        } else {
            const ee::F b = ee::mul(three, fresh);
            const ee::F o = ee::from_host(oil);
            // Oil at or above zero counts as it is. Below zero, three times the fresh value is
            // subtracted, which puts new oil at 0: -150,000 - (-150,000).
            const ee::F u = ee::compare(o, ee::F{}) >= 0 ? o : ee::add(o, ee::F{b.bits ^ 0x80000000u});
            rate = ee::div(u, full);
            if (ee::compare(rate, one) > 0) rate = one;
        }
        // The expected rate takes the trip to a host float and back because the member's result
        // passes through one as well. The comparison is then made on bits.
        EXPECT_EQ(k.call(car, "getOilLifeRate").float_bits, ee::from_host(ee::to_host(rate)).bits) << round;

        const auto threshold = [&](std::uint32_t at) {
            const auto v = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
            return ee::mul(ee::from_int(v), ee::F{0x447A0000u});
        };
        const ee::F lo = threshold(0x620AF4), hi = threshold(0x620AF6), e = ee::from_host(body);
        ee::F body_rate;
        // The order of the two tests decides the result when the thresholds are crossed: with
        // 500,000 and 300,000, a body value of 400,000 takes this branch and gives 0. The last
        // branch is reached only for a value strictly between them, so its divisor is never zero.
        if (ee::compare(e, lo) <= 0) {
            body_rate = ee::F{};
        } else if (ee::compare(e, hi) >= 0) {
            body_rate = ee::mul(ee::F{0x40000000u}, half);
        } else {
            const ee::F d = ee::sub(e, lo);
            const ee::F twice = ee::mul(ee::F{0x40000000u}, d);
            const ee::F share = ee::div(twice, ee::sub(hi, lo));
            body_rate = ee::mul(share, half);
        }
        EXPECT_EQ(k.call(car, "getBodyLifeRate").float_bits, ee::from_host(ee::to_host(body_rate)).bits) << round;
    }
}

}  // namespace
}  // namespace kelv::test
