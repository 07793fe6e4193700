/*
 * Checks that an arcade car is found by its label, gets the tyres that the player's choice and the
 * course call for, and is built into a complete spec. ArcadeDb fills a database builder in its
 * constructor; the tests then build the database and pass it to the lookup. The expected specs
 * come from the same builder through spec_with, which puts chosen tyre rows into the parts list by
 * hand, and the tyre widths show which rows were fitted.
 */
#include "engine/third_game_race/arcade_car.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

namespace {

using namespace kelv::test;
using torv::data::TableId;

// A full car "car1" with arcade records "_fast" (stored with its underscore) and "slow", the
// arcade tyre rows of kinds l (11), m (12, front only), x (23) and y (24), each on a tyre size
// of its own width, and three courses.
struct ArcadeDb {
    ThirdCarDatabaseBuilder b;
    ThirdCar car;
    ArcadeDb() {
        car = add_full_third_car(b, 3);
        b.add_variant_record(TableId::arcade_car, "_fast", car.label, car.parts);
        b.add_variant_record(TableId::arcade_car, "slow", car.label, car.parts);
        // This record is found by its label but names a car that has no row, so the lookup
        // succeeds and building the spec fails.
        b.add_variant_record(TableId::arcade_car, "orphan", "no_such_car", car.parts);
        const std::uint64_t car_id = torv::db::id_hash(car.label);
        // The width goes up by one per row, from 70 for ft_car3_l to 76 for rt_car3_y. A wrong row
        // therefore shows up as a wrong width.
        std::uint8_t width = 70;
        for (const char* row : {"ft_car3_l", "rt_car3_l", "ft_car3_m", "ft_car3_x", "rt_car3_x", "ft_car3_y", "rt_car3_y"}) {
            auto size = third_record_bytes(12, width);
            size[8] = 17, size[9] = 9, size[10] = width++;
            const std::uint64_t size_id = b.add(TableId::tire_size, std::string(row) + "_size", size);
            const bool front = row[0] == 'f';
            const std::uint64_t id = torv::db::id_hash(row);
            const std::uint64_t compounds[3] = {}, forces[3] = {};
            b.add(front ? TableId::front_tire : TableId::rear_tire, row,
                  third_tyre_record(id, car_id, 0, size_id, compounds, forces));
        }
        b.add_course_record("plain", 0, "Plain");
        b.add_course_record("dirt", 2, "Dirt");
        b.add_course_record("ring", 1, "Ring");
    }
    // The spec with these tyre rows fitted (empty: the record's own).
    torv::sim::CarSpec spec_with(const std::string& front, const std::string& rear) const {
        // Works on a copy, so the stock parts stay as they are for the next call. Slots 22 and 23
        // hold the front and rear tyre ids.
        auto parts = car.parts;
        if (!front.empty()) parts[22] = torv::db::id_hash(front);
        if (!rear.empty()) parts[23] = torv::db::id_hash(rear);
        std::string err;
        auto spec = torv::sim::build_car_spec(b.build(), car.label, parts, &err);
        EXPECT_TRUE(spec) << err;
        // A failed build is reported above, and the empty spec lets the calling test go on without
        // reading an empty optional.
        return spec.value_or(torv::sim::CarSpec{});
    }
};

// On the plain course the choice 0 or 1 gives kind 10 or 11, on the ring 23 or 24, and on dirt 12
// for both. Where no row of a kind exists the car keeps its own tyre: both axles for kind 10, the
// rear for kind 12. An empty or unknown course counts as a plain one.
TEST(ArcadeCar, FitsTheTyresTheCourseCallsFor) {
    ArcadeDb a;
    const auto db = a.b.build();
    const struct {
        const char* label;
        int tires;
        const char* course;
        int kind;
        const char* front;
        const char* rear;
    } cases[] = {
        {"fast", 0, "plain", 10, "", ""},
        {"fast", 1, "plain", 11, "ft_car3_l", "rt_car3_l"},
        {"fast", 0, "dirt", 12, "ft_car3_m", ""},
        {"fast", 1, "dirt", 12, "ft_car3_m", ""},
        {"fast", 0, "ring", 23, "ft_car3_x", "rt_car3_x"},
        {"fast", 1, "ring", 24, "ft_car3_y", "rt_car3_y"},
        {"slow", 1, "", 11, "ft_car3_l", "rt_car3_l"},
        {"slow", 1, "nowhere", 11, "ft_car3_l", "rt_car3_l"},
    };
    const auto stock = a.spec_with("", "");
    for (const auto& c : cases) {
        std::string err;
        const auto got = torv::race::arcade_car(db, c.label, c.tires, c.course, &err);
        ASSERT_TRUE(got) << c.label << " " << c.course << ": " << err;
        EXPECT_EQ(got->tire, c.kind) << c.course;
        EXPECT_EQ(got->car, "car3");
        // The label is given as "fast" but stored as "_fast"; the result carries the stored form.
        EXPECT_EQ(got->name, std::string(c.label) == "fast" ? "_fast" : "slow");
        const auto expected = a.spec_with(c.front, c.rear);
        EXPECT_EQ(got->spec.front_tire_width, expected.front_tire_width) << c.course << " " << c.tires;
        EXPECT_EQ(got->spec.rear_tire_width, expected.rear_tire_width) << c.course << " " << c.tires;
        EXPECT_EQ(got->spec.mass, stock.mass);
        EXPECT_GT(got->spec.peak_power_kw(), 0.0f);
    }
    // The rows really change the tyres.
    EXPECT_NE(a.spec_with("ft_car3_l", "").front_tire_width, stock.front_tire_width);
    // If the rows left the widths unchanged, the comparisons in the loop would pass with any tyre
    // fitted.
    EXPECT_NE(a.spec_with("", "rt_car3_l").rear_tire_width, stock.rear_tire_width);
    // The kind given straight.
    EXPECT_EQ(torv::race::arcade_car_on(db, "fast", 11, "ring")->tire, 24);
}

TEST(ArcadeCar, UnknownLabelsAndUnbuildableCarsGiveMessages) {
    ArcadeDb a;
    const auto db = a.b.build();
    std::string err;
    EXPECT_FALSE(torv::race::arcade_car(db, "missing", 0, "plain", &err));
    EXPECT_EQ(err, "not an arcade car: missing");
    // One leading underscore is bridged, a trailing one is not. The call also passes no place for
    // a message, which must be allowed on failure.
    EXPECT_FALSE(torv::race::arcade_car(db, "_fast_", 0, "plain"));
    // Cleared so that the message of the first lookup cannot satisfy the checks on the second.
    err.clear();
    EXPECT_FALSE(torv::race::arcade_car(db, "orphan", 0, "plain", &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find("not an arcade car"), std::string::npos);
}

} // namespace
