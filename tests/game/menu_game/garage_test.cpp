/*
 * Drives the garage object through the VM against a small car database and compares the result
 * with the entries in the GameState. An entry's index is its identity: removing a car marks the
 * entry free instead of moving the others, and adding one fills a free entry first. The state also
 * holds the index of the ridden car and a flag telling whether its record was built by the switch.
 * Some car values work on the record inside the entry and others on a copy, and several tests
 * exist to tell the two apart.
 */
#include "game/menu_game/game_natives.h"

#include "game/menu/object.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::CarHandle;
using menu::GameState;
using menu::GarageEntry;
using script::Value;

struct GarageKit {
    RuntimeKit kit;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    std::shared_ptr<menu::Object> garage;
    GameState* game = nullptr;

    // The car files go in before the runtime is made. The garage comes last because it is bound to
    // the runtime's state, to which game is a plain pointer.
    GarageKit() {
        for (const auto& [path, bytes] : CarDb{}.files()) kit.files.add(path, bytes);
        rt = kit.runtime();
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
        give_tables(*rt);
        game = &rt->state();
        garage = natives->make_garage(game);
    }

    Value property(const std::string& name) { return rt->vm().attribute(garage->as_value(), name); }
    Value call(const std::string& name, std::vector<Value> args = {}) {
        return rt->vm().call(rt->vm().attribute(garage->as_value(), name), args);
    }
    // Checks the kind first, so that a nil answer cannot pass for the number 0.
    std::int32_t number(const std::string& name, std::vector<Value> args = {}) {
        const Value v = call(name, std::move(args));
        EXPECT_EQ(v.kind, script::Kind::integer) << name;
        return v.integer;
    }
    std::string text(const std::string& name, std::vector<Value> args = {}) { return call(name, std::move(args)).to_string(); }
    Value car(const std::string& label) { return menu::make_car_object(*rt, label, 0); }
    // Used entries with the labels, in order.
    void fill(const std::vector<std::string>& labels) {
        for (const auto& label : labels) {
            GarageEntry e;
            e.used = 1;
            e.label = label;
            // The same ride order that addCar gives a new entry.
            e.ride_order = 1023;
            game->garage.push_back(e);
        }
    }
};

Value S(const std::string& text) { return Value::string(text); }
Value I(std::int32_t v) { return Value::of_int(v); }

TEST(Garage, FullAtAThousandUsedCars) {
    GarageKit g;
    g.fill(std::vector<std::string>(1000, "car_a"));
    EXPECT_EQ(g.number("isFull"), 1);
    EXPECT_EQ(g.number("addCar", {S("car_b")}), -1);
    // Freeing one entry brings the count to 999. The new car takes index 417 and the list stays at
    // 1000 entries, so the garage is full again and the last call is refused with -1.
    g.game->garage[417].used = 0;
    EXPECT_EQ(g.number("isFull"), 0);
    EXPECT_EQ(g.property("count").integer, 999);
    EXPECT_EQ(g.number("addCar", {S("car_b")}), 417);
    EXPECT_EQ(g.game->garage[417].label, "car_b");
    EXPECT_EQ(g.game->garage.size(), 1000u);
    EXPECT_EQ(g.number("addUsedCar", {g.car("car_a")}), -1);
}

TEST(Garage, RemovingAndRestoring) {
    GarageKit g;
    EXPECT_EQ(g.number("addCar", {S("car_a"), I(0)}), 0);
    EXPECT_EQ(g.number("addCar", {S("car_b")}), 1);
    g.game->current_car = 0;
    EXPECT_EQ(g.number("hasRidingCar"), 1);
    // The answer tells whether the ridden car was removed, not whether the removal worked: entry 0
    // is ridden and gives 1, entry 1 is not and gives 0, though it is freed as well. A repeated
    // removal or a bad index also gives 0.
    EXPECT_EQ(g.number("delCar", {I(0)}), 1);
    EXPECT_EQ(g.game->current_car, -1);
    EXPECT_EQ(g.number("hasRidingCar"), 0);
    // Removal frees the entry but keeps its other fields, which is how undelCar can bring back an
    // equal one. It works until a new car reuses the entry.
    const GarageEntry before = g.game->garage[1];
    EXPECT_EQ(g.number("delCar", {I(1)}), 0);
    EXPECT_EQ(g.game->garage[1].used, 0);
    EXPECT_EQ(g.number("delCar", {I(1)}), 0);
    // A negative index, one past the end, a text, nil and a float infinity, given by its bits.
    for (const Value& bad : {I(-1), I(2), S("1"), Value{}, Value::of_float(0x7F800000u)})
        EXPECT_EQ(g.number("delCar", {bad}), 0);
    // The second argument of 1 makes the restored car the ridden one again.
    EXPECT_EQ(g.call("undelCar", {I(1), I(1)}).kind, script::Kind::nil);
    EXPECT_EQ(g.game->garage[1], before);
    EXPECT_EQ(g.game->current_car, 1);
    // An index past the entries restores nothing and leaves the ridden car alone.
    g.call("undelCar", {I(5), I(1)});
    EXPECT_EQ(g.game->current_car, 1);
    // Entries past a removed one keep their indexes; a new car reuses the free entry.
    EXPECT_EQ(g.number("addCar", {S("car_99")}), 0);
    g.call("delAllCarExceptRidingCar");
    EXPECT_EQ(g.property("count").integer, 1);
    EXPECT_EQ(g.game->garage[1].used, 1);
}

TEST(Garage, NewUsedAndLabelledCars) {
    GarageKit g;
    g.game->day = 2'460'000;
    const Value car = g.car("car_a");
    menu::car_handle(car)->own_record.condition_block[0] = 0x10; // odometer 16
    // A new car given as a car value gets day 0, while the used car and the new one given by label
    // get the current day. A car value also brings its record along, hence the odometer of 16.
    const std::int32_t fresh = g.number("addNewCar", {car});
    const std::int32_t used = g.number("addUsedCar", {car});
    const std::int32_t labelled = g.number("addNewCar", {S("car_b"), I(3)});
    // A label the database does not know is still accepted, with a code of -1. An empty label, a
    // number and no argument are refused and add no entry, so the size below is 4.
    const std::int32_t unknown = g.number("addCar", {S("no_such_car"), I(4)});
    EXPECT_EQ(g.number("addCar", {S("")}), -1);
    EXPECT_EQ(g.number("addCar", {I(5)}), -1);
    EXPECT_EQ(g.number("addCar"), -1);
    ASSERT_EQ(g.game->garage.size(), 4u);
    const auto& e = g.game->garage;
    EXPECT_EQ(e[fresh].obtained_day, 0);
    EXPECT_EQ(e[fresh].has_record, 1);
    EXPECT_EQ(e[fresh].odometer, 16u);
    EXPECT_EQ(e[used].obtained_day, 2'460'000);
    EXPECT_EQ(e[labelled].obtained_day, 2'460'000);
    EXPECT_EQ(e[labelled].odometer, 0u);
    EXPECT_EQ(e[labelled].has_record, 0);
    // car_b's row is too short for a part list, so it is no stock car: no record is made and
    // the paint stays as given (the paint rule of stock cars is the garage records' own test).
    EXPECT_EQ(e[labelled].paint, 3u);
    EXPECT_EQ(e[labelled].ride_order, 1023);
    EXPECT_EQ(e[unknown].label, "no_such_car");
    EXPECT_EQ(e[unknown].paint, 4u);
    EXPECT_EQ(e[unknown].unknown_code, -1);

    g.game->current_car = labelled;
    // Reading riding_car is not a plain read: the entry had no record, and this builds one in it.
    // The handle then uses the record inside the entry, so changes made through it reach the
    // garage.
    const Value riding = g.property("riding_car");
    CarHandle* handle = menu::car_handle(riding);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->label, "car_b");
    EXPECT_EQ(handle->kind, 1);
    EXPECT_EQ(g.game->garage[labelled].has_record, 1);
    EXPECT_EQ(handle->record(), &g.game->garage[labelled].record);
    // With an index outside the garage the property still gives a car, with an empty label, and
    // not nil.
    g.game->current_car = 9;
    const Value empty = g.property("riding_car");
    CarHandle* none = menu::car_handle(empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->game, g.game);
    EXPECT_EQ(none->label, "");
}

TEST(Garage, SwitchingMovesTheRideOrders) {
    GarageKit g;
    g.fill({"car_a", "car_a", "car_a", "car_a", "car_a", "car_a", "car_a", "car_a"});
    const std::vector<std::int32_t> orders{3, 0, 5, 1, 2, 4, 7, 9};
    for (std::size_t i = 0; i < orders.size(); ++i) g.game->garage[i].ride_order = orders[i];
    g.game->garage[7].used = 0; // free entries move too
    const auto now = [&] {
        std::vector<std::int32_t> out;
        for (const auto& e : g.game->garage) out.push_back(e.ride_order);
        return out;
    };
    EXPECT_EQ(g.text("changeRidingCar", {I(2)}), "OK");
    // Car 2 had order 5 and moves to 0. Orders below 5 go up by one (3 to 4, 0 to 1, 1 to 2, 2 to
    // 3, 4 to 5), while 7 and 9 stay.
    EXPECT_EQ(now(), (std::vector<std::int32_t>{4, 1, 0, 2, 3, 5, 7, 9}));
    EXPECT_EQ(g.game->current_car, 2);
    g.call("setRidingCar", {I(2)});
    // Car 2 is already at order 0, so choosing it again moves nothing.
    EXPECT_EQ(now(), (std::vector<std::int32_t>{4, 1, 0, 2, 3, 5, 7, 9}));
    // A free entry and an index given as text are refused, and the ridden car stays 2.
    EXPECT_EQ(g.text("changeRidingCar", {I(7)}), "INVALID_FILE");
    EXPECT_EQ(g.text("changeRidingCar", {S("2")}), "INVALID_FILE");
    EXPECT_EQ(g.game->current_car, 2);
    EXPECT_EQ(g.text("pushRidingCar"), "OK");
}

TEST(Garage, CancellingDropsTheBuiltRecord) {
    GarageKit g;
    g.fill({"car_a", "car_b", "car_99"});
    g.game->garage[2].has_record = 1;
    // Entry 0 has no record, so the switch builds one and sets the flag to remember that it did.
    EXPECT_EQ(g.text("changeRidingCar", {I(0)}), "OK");
    EXPECT_EQ(g.game->riding_record_built, 1);
    EXPECT_EQ(g.game->garage[0].has_record, 1);
    // Because the flag is set, cancelling throws away the record built for entry 0, goes back to
    // car 2 and clears the flag. The second cancel finds the flag at 0 and does not switch.
    g.call("cancelRidingCar", {I(2)});
    EXPECT_EQ(g.game->garage[0].has_record, 0);
    EXPECT_EQ(g.game->current_car, 2);
    EXPECT_EQ(g.game->riding_record_built, 0);
    g.call("cancelRidingCar", {I(1)});
    EXPECT_EQ(g.game->current_car, 2);
    EXPECT_EQ(g.game->garage[1].has_record, 0);

    // A switch with a car takes the car's record and leaves the flag as it was.
    const Value car = g.car("car_b");
    menu::car_handle(car)->own_record.selector = 2;
    g.call("setRidingCar", {I(1), car});
    EXPECT_EQ(g.game->current_car, 1);
    EXPECT_EQ(g.game->garage[1].record.selector, 2);
    EXPECT_EQ(g.game->riding_record_built, 0);

    // A second argument that is not a car does not stop the switch, but an index past the entries
    // does.
    g.call("setRidingCar", {I(0), S("not_a_car"), I(1)});
    EXPECT_EQ(g.game->current_car, 0);
    g.call("setRidingCar", {I(5), S("car_a"), I(1)});
    EXPECT_EQ(g.game->current_car, 0);
}

TEST(Garage, PoppingACarGivesItsOwnRecord) {
    GarageKit g;
    g.fill({"car_a", "car_b"});
    g.game->garage[0].used = 0;
    const Value car = g.car("car_99");
    CarHandle* handle = menu::car_handle(car);
    // A refused pop must leave the given car as it was, so its label is checked afterwards.
    EXPECT_EQ(g.text("popGarageCar", {I(0), car}), "INVALID_FILE");
    EXPECT_EQ(handle->label, "car_99");
    EXPECT_EQ(g.text("popGarageCar", {I(9), car}), "INVALID_FILE");
    g.game->garage[1].has_record = 1;
    g.game->garage[1].record.selector = 1;
    EXPECT_EQ(g.text("popGarageCar", {I(1), car}), "OK");
    EXPECT_EQ(handle->label, "car_b");
    EXPECT_EQ(handle->index, 1);
    EXPECT_EQ(handle->record(), &handle->own_record);
    EXPECT_EQ(handle->own_record.selector, 1);
    // The popped car holds a copy of the record: setting its selector to 2 leaves the garage at 1.
    handle->own_record.selector = 2;
    EXPECT_EQ(g.game->garage[1].record.selector, 1);
    // The target car may be missing or be a text; a used entry still answers OK.
    EXPECT_EQ(g.text("popGarageCar", {I(1)}), "OK");
    EXPECT_EQ(g.text("popGarageCar", {I(1), S("car")}), "OK");
}

TEST(Garage, ReadOnlyProperties) {
    GarageKit g;
    g.fill({"car_a"});
    g.game->current_car = 0;
    script::Vm& vm = g.rt->vm();
    // Setting either property raises no error and changes nothing, including which car is ridden.
    vm.member(g.garage->as_value(), "count")->set(vm, I(40));
    vm.member(g.garage->as_value(), "riding_car")->set(vm, I(1));
    EXPECT_EQ(g.property("count").integer, 1);
    EXPECT_NE(menu::car_handle(g.property("riding_car")), nullptr);
    EXPECT_EQ(g.game->current_car, 0);
}

// Joins label and garage index, so that two cars with the same label can be told apart. The items
// must all be cars.
std::vector<std::string> labels_of(const Value& cars) {
    std::vector<std::string> out;
    for (const Value& car : *cars.items()) out.push_back(menu::car_handle(car)->label + "@" + std::to_string(menu::car_handle(car)->index));
    return out;
}

std::vector<std::string> texts(const Value& names) {
    std::vector<std::string> out;
    for (const Value& v : *names.items()) out.push_back(v.to_string());
    return out;
}

TEST(Garage, Lists) {
    GarageKit g;
    g.fill({"car_99", "car_a", "car_b", "car_neg", "car_a"});
    // A free entry must not appear in any of the lists below.
    g.game->garage[3].used = 0;
    // Two ids share the name "Three", which has to be listed once.
    g.natives->database->tables.tuners = {{0, "Zero"}, {3, "Three"}, {5, "Three"}};
    // The arguments filter by country, tuner and drive train in turn. "all", an empty text and a
    // number, as in the third call, leave the first filter open.
    EXPECT_EQ(labels_of(g.call("pickup", {S("all"), S(""), S("all")})),
              (std::vector<std::string>{"car_99@0", "car_a@1", "car_b@2", "car_a@4"}));
    EXPECT_EQ(labels_of(g.call("pickup", {S("JP")})), (std::vector<std::string>{"car_a@1", "car_a@4"}));
    EXPECT_EQ(labels_of(g.call("pickup", {I(1), S("Three")})), (std::vector<std::string>{"car_a@1", "car_a@4"}));
    // No drive-train part: every car is "FR".
    EXPECT_EQ(labels_of(g.call("pickup", {S("all"), S("all"), S("4WD")})).size(), 0u);
    EXPECT_EQ(labels_of(g.call("pickup", {S("all"), S("all"), S("FR")})).size(), 4u);
    const Value popped = g.call("pickup");
    // Listed cars carry their own records, so editing one leaves the garage entry at 0.
    menu::car_handle((*popped.items())[0])->own_record.selector = 2;
    EXPECT_EQ(g.game->garage[0].record.selector, 0);

    // Names follow the order of the table, not of the garage, and "none" stands last for cars
    // whose tuner is not in it, although car_99 is the first entry.
    EXPECT_EQ(texts(g.call("pickupTuner")), (std::vector<std::string>{"Zero", "Three", "none"}));
    EXPECT_EQ(texts(g.call("pickupTuner", {S("JP")})), (std::vector<std::string>{"Three"}));
    EXPECT_EQ(texts(g.call("pickupCountry", {S("JP")})), (std::vector<std::string>{"JP", "none"}));
    g.game->garage.clear();
    // With no cars there is not even a "none".
    EXPECT_EQ(texts(g.call("pickupCountry")), std::vector<std::string>{});
}

TEST(Garage, UnlistedNamesComeLastInGarageOrder) {
    GarageKit g;
    g.fill({"car_99", "car_b", "car_a"});
    g.natives->database->tables.tuners = {{3, "Three"}};
    g.natives->database->tables.countries = {};
    // car_99 and car_b have tuners 9 and 0, both "none": one name, after the listed one.
    EXPECT_EQ(texts(g.call("pickupTuner")), (std::vector<std::string>{"Three", "none"}));
}

TEST(Garage, AGarageKeptPastItsRuntimeAnswersNil) {
    Value garage;
    {
        GarageKit g;
        g.fill({"car_a"});
        // The value keeps the garage object alive after the kit, its runtime and its state are
        // gone. A second VM then uses it, and the method and both properties must answer nil
        // without touching them.
        garage = g.garage->as_value();
        g.natives.reset();
    }
    script::Vm vm;
    EXPECT_EQ(vm.call(vm.attribute(garage, "isFull")).kind, script::Kind::nil);
    EXPECT_EQ(vm.attribute(garage, "count").kind, script::Kind::nil);
    EXPECT_EQ(vm.attribute(garage, "riding_car").kind, script::Kind::nil);
}

} // namespace
} // namespace kelv::test
