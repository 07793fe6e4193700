// Other players' car records checked before the race takes them: labels, parts, choices and
// wing names.

#include "game/race/screen/remote_car.h"

#include "game/sim/record/equipment.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelv {
namespace {

// Only the labels are filled in, since the tests compare a record's car with these two names and
// nothing else of an entry.
std::vector<db::CarEntry> known_cars() {
    db::CarEntry a;
    a.label = "car_a";
    db::CarEntry b;
    b.label = "car_b";
    return {a, b};
}

// Parts of table 11 with even row ids are known.
RemoteCarCheck check_of(const std::vector<db::CarEntry>& cars) {
    // The table number sits in the upper 32 bits of an id and the row in the lower ones, so the
    // parity of the whole id is the parity of its row. Table 11 row 4 passes, table 11 row 5 fails
    // on parity, and table 12 row 4 fails on the table.
    return {cars, [](std::int64_t id) { return (static_cast<std::uint64_t>(id) >> 32) == 11 && id % 2 == 0; }};
}

TEST(RemoteCar, LabelsOnlyWhenTheDatabaseKnowsThem) {
    const auto cars = known_cars();
    const RemoteCarCheck check = check_of(cars);
    struct Case {
        const char* label;
        const char* kept;
    };
    // The match is exact: another letter case or a path before a known label gives an empty label,
    // not the nearest car.
    const Case cases[] = {{"car_a", "car_a"}, {"car_b", "car_b"}, {"car_z", ""}, {"", ""}, {"CAR_A", ""}, {"../car_a", ""}};
    for (const Case& c : cases) {
        net::RaceCar car;
        car.car = c.label;
        EXPECT_EQ(checked_remote_car(car, check).car, c.kept) << c.label;
    }
}

TEST(RemoteCar, PartsKeptOnlyWhereTheirTablesHoldThem) {
    const auto cars = known_cars();
    net::RaceCar car;
    car.car = "car_a";
    sim::Equipment e;
    e.set_part(sim::place::engine, sim::part_id(11, 4));
    e.set_part(sim::place::brake, sim::part_id(11, 5));
    // Row 4 is even, so only the table number can refuse this part.
    e.set_part(sim::place::wing, sim::part_id(12, 4));
    e.set_part(sim::place::grip_rear_tire, sim::part_id(11, 7));
    e.set_part(sim::place::car, sim::part_id(11, 8));
    e.set_u8(sim::place::paint, 77);
    car.equipment = e;
    const net::RaceCar out = checked_remote_car(car, check_of(cars));
    // Stops the test here if the equipment is gone, because the lines below dereference it.
    ASSERT_TRUE(out.equipment);
    EXPECT_EQ(out.equipment->part(sim::place::engine), sim::part_id(11, 4));
    EXPECT_EQ(out.equipment->part(sim::place::brake), sim::kNoPart);
    EXPECT_EQ(out.equipment->part(sim::place::wing), sim::kNoPart);
    EXPECT_EQ(out.equipment->part(sim::place::grip_rear_tire), sim::kNoPart);
    EXPECT_EQ(out.equipment->part(sim::place::car), sim::part_id(11, 8));
    EXPECT_EQ(out.equipment->part(sim::place::suspension), sim::kNoPart) << "none stays none";
    EXPECT_EQ(out.equipment->u8(sim::place::paint), 77) << "the paint byte is no part";
    // The settings bytes are not parts either.
    EXPECT_EQ(out.equipment->u8(sim::place::nos_setting), e.u8(sim::place::nos_setting));

    // Without a part check no part is kept.
    const net::RaceCar none = checked_remote_car(car, RemoteCarCheck{cars, {}});
    // The same engine part was kept above, so its loss here comes from the empty check alone.
    EXPECT_EQ(none.equipment->part(sim::place::engine), sim::kNoPart);
}

TEST(RemoteCar, ChoicesClampedAndPathWingNamesRefused) {
    const auto cars = known_cars();
    struct Case {
        std::uint8_t assist;
        std::uint8_t kept;
    };
    // Values above 2 come down to 2 and do not fall back to 0: 3 and 255 both give 2.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{255, 2}}) {
        net::RaceCar car;
        car.steering_assist = c.assist;
        // The cast makes a failure print the number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(checked_remote_car(car, check_of(cars)).steering_assist, c.kept) << int(c.assist);
    }
    struct Wing {
        const char* name;
        const char* kept;
    };
    // A refused name is emptied whole, not cut to its last piece: "lod/../../x" gives "" and not
    // "x". Either slash is enough, and ".." is refused without one.
    for (const Wing w : {Wing{"gt_wing", "gt_wing"}, Wing{"lod/../../x", ""}, Wing{"a/b", ""}, Wing{"a\\b", ""},
                         Wing{"..", ""}, Wing{"", ""}}) {
        net::RaceCar car;
        car.wing = w.name;
        EXPECT_EQ(checked_remote_car(car, check_of(cars)).wing, w.kept) << w.name;
    }
}

TEST(RemoteCar, EverythingElsePassesUnchanged) {
    const auto cars = known_cars();
    net::RaceCar car;
    car.player = 3;
    car.name = "Someone";
    car.car = "car_b";
    car.paint = 9;
    // The other 29 bytes are zero, and the comparison below covers all 32.
    car.condition = std::array<std::uint8_t, 32>{1, 2, 3};
    car.automatic = false;
    car.active_steering = true;
    car.value = -42;
    const net::RaceCar out = checked_remote_car(car, check_of(cars));
    EXPECT_EQ(out.player, 3);
    EXPECT_EQ(out.name, "Someone");
    EXPECT_EQ(out.paint, 9);
    EXPECT_EQ(out.condition, car.condition);
    EXPECT_FALSE(out.automatic);
    EXPECT_TRUE(out.active_steering);
    EXPECT_EQ(out.value, -42);
}

} // namespace
} // namespace kelv
