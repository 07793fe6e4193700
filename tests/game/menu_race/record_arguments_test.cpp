// Every member of every record object, called with arguments of every kind, missing and
// extra, over full, short and empty blocks: never a script error, never a write outside a
// block (the sanitizers watch), and the calendar books exactly one day per put call.

#include "game/menu/object.h"
#include "tests/game/menu_race/records_kit.h"

#include <gtest/gtest.h>

#include <climits>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Builds 73 argument lists: the empty one, and four for each of the 18 odd values. A value comes
// alone, twice, three times behind a valid car label, so that it also reaches the later
// parameters, and seven times, to pass more arguments than the methods are usually called with.
std::vector<std::vector<Value>> argument_sets(menu::Object& some_object) {
    const Value array = Value::array({I(1), S("gold")});
    const Value object = some_object.as_value();
    // The numbers sit at the edges of conversion: the integer limits, floats no integer can hold,
    // and -0.5, which cuts to 0. The 300 characters are longer than a pass code field of 32 bytes.
    const std::vector<Value> odd = {Value(),       I(0),         I(-1),       I(INT_MAX),  I(INT_MIN), F(1e30f),
                                    F(-1e30f),     F(-0.5f),     F(2.7f),     S(""),       S("gold"),  S("license"),
                                    S("l0b0001"),  S("course_a"), S("3,1"),   S(std::string(300, 'x')), array, object};
    std::vector<std::vector<Value>> sets = {{}};
    for (const Value& v : odd) {
        sets.push_back({v});
        sets.push_back({v, v});
        sets.push_back({S("car_a"), v, v, v});
        sets.push_back({v, v, v, v, v, v, v});
    }
    return sets;
}

// Calls every method of the object with every set and reads and writes every property.
void exercise(RecordsKit& k, const Value& object, const std::vector<std::vector<Value>>& sets) {
    menu::Object* o = menu::object_of(object);
    ASSERT_NE(o, nullptr);
    const auto members = o->members; // calls may not add members, but stay safe
    for (const auto& [name, reference] : members) {
        const Value value = k.get(object, name);
        if (value.kind == Kind::function) {
            for (const auto& a : sets) {
                // Taken before the call, since the checks below compare the growth caused by this
                // call alone.
                const std::size_t days = k.state().calendar.size();
                const std::int32_t day = k.state().day;
                EXPECT_NO_THROW(k.rt->vm().call(value, a)) << o->class_name << "." << name;
                // The day must move by one even when the arguments make no sense, so a bad call
                // cannot stall the calendar. The list of days grows with it until it holds 2922,
                // then keeps that size while the day still counts on.
                if (name.rfind("put", 0) == 0 || name == "incDate") {
                    ASSERT_EQ(k.state().day, day + 1) << name;
                    ASSERT_EQ(k.state().calendar.size(), std::min<std::size_t>(days + 1, 2922)) << name;
                }
            }
        } else {
            for (const auto& a : sets) {
                // A property write needs a value, and the empty set has none. Only the first value
                // of the other sets is used.
                if (a.empty()) continue;
                EXPECT_NO_THROW(k.put(object, name, a[0])) << o->class_name << "." << name;
            }
        }
    }
}

// The order matters to callers that index the result: the nine named objects come first, with
// calendar at 0, then the race unit at 9, the licence unit at 10, the course unit at 11 and the
// machine units from 12.
std::vector<Value> every_object(RecordsKit& k) {
    std::vector<Value> objects;
    for (const char* name : {"calendar", "race_record", "license_record", "course_record", "machine_record", "present",
                             "used_car", "favorite_car", "favorite_course"})
        objects.push_back(k.member(name));
    objects.push_back(k.call("race_record", "getUnit", {S("l0b0001")}));
    objects.push_back(k.call("license_record", "getUnit", {S("l0m0040")}));
    objects.push_back(k.call("course_record", "getUnit", {S("course_a")}));
    for (const char* test : {"0_400", "MAXSPEED", "LASVEGAS"}) objects.push_back(k.call("machine_record", "getMTUnit", {S(test)}));
    return objects;
}

TEST(RecordArguments, NoKindOrCountRaisesAScriptError) {
    RecordsKit k;
    const std::vector<Value> objects = every_object(k);
    // Checked before the first object is dereferenced to serve as an argument itself.
    for (const Value& o : objects) ASSERT_NE(menu::object_of(o), nullptr);
    const auto sets = argument_sets(*menu::object_of(objects[0]));
    for (const Value& o : objects) exercise(k, o, sets);
}

TEST(RecordArguments, ShortAndEmptyBlocksAnswerWithoutReachingOutside) {
    // The cuts take one byte, one byte less than a course unit, four whole course units, and more
    // than a block holds, which leaves it empty.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{567}, std::size_t{568 * 4}, std::size_t{100'000}}) {
        RecordsKit k;
        // Fetched while the blocks are whole, because a short block may give nil instead of a
        // unit. The objects then outlive the bytes they refer to.
        const std::vector<Value> objects = every_object(k);
        menu::GameState& s = k.state();
        // The comparison comes before the subtraction because sizes are unsigned: a cut larger
        // than the block would wrap to a huge size.
        s.course_records.resize(s.course_records.size() > cut ? s.course_records.size() - cut : 0);
        s.course_units.resize(s.course_units.size() > cut ? s.course_units.size() - cut : 0);
        s.extra_course_units.resize(s.extra_course_units.size() > cut ? s.extra_course_units.size() - cut : 0);
        // The sizes after the cut must still hold at the end, so a write into a missing unit may
        // not grow the block to make room.
        const std::size_t sizes[] = {s.course_records.size(), s.course_units.size(), s.extra_course_units.size()};
        const auto sets = argument_sets(*menu::object_of(objects[0]));
        for (const Value& o : objects) exercise(k, o, sets);
        EXPECT_EQ(s.course_records.size(), sizes[0]);
        EXPECT_EQ(s.course_units.size(), sizes[1]);
        EXPECT_EQ(s.extra_course_units.size(), sizes[2]);
    }
}

TEST(RecordArguments, WithoutACarDatabase) {
    RecordsKit k(false);
    const std::vector<Value> objects = every_object(k);
    EXPECT_EQ(shown(objects[9]), "nil"); // no race names l0b0001
    EXPECT_EQ(shown(objects[11]), "nil"); // no course has a code
    const auto sets = argument_sets(*menu::object_of(objects[0]));
    // The units that came back nil have no members to exercise and are passed over; the other
    // objects must cope without labels.
    for (const Value& o : objects)
        if (o.kind == Kind::object) exercise(k, o, sets);
    EXPECT_EQ(shown(k.call("race_record", "isLicensePassed", {S("l0b")})), "i:0");
    // The event is still booked when the car label has no code, with -1 in its place.
    k.call("calendar", "putBuyCarEvent", {S("car_a"), I(2)});
    EXPECT_EQ(k.state().calendar.back().code, -1);
}

} // namespace
} // namespace kelv::test
