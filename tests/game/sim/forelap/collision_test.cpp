// The Forelap collision adapter over a walled strip road: the exchange with the core
// collision, the hits and contacts it reports, against the core step run by hand.

#include "engine/course/road.h"
#include "engine/sim/collide/step.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/behaviour.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kelv::sim::forelap {
namespace {

namespace body = torv::sim::collide::exact;
using torv::ee::from_host;

// Bits of a host float as the simulation's own number type, so the inputs below can be written as
// plain decimals.
F h(float v) { return from_host(v); }

// The strip road (x 0..40, course z 0..10) with a closed wall around it.
std::shared_ptr<const torv::course::Road> walled_road() {
    const test::Vxrw v = test::walled_strip_vxrw(4, 10, 0);
    return std::make_shared<const torv::course::Road>(torv::course::Road::parse(v.bytes()));
}

// A car at (x, y) (course z = -y) moving at (vx, vy).
Car car_at(float x, float y, float vx, float vy) {
    // Value-initialised first, so the fields not set here, such as heading, yaw rate and steering,
    // keep their starting values and a case differs from another only in position and velocity.
    Car c{};
    c.emulation = rules::behaviour();
    c.p.body_front = h(2.2f);
    c.p.body_rear = h(2.0f);
    c.p.body_width = h(1.7f);
    c.p.mass = h(1200);
    c.p.inv_mass = h(1.0f / 1200);
    c.p.yaw_inertia = h(1800);
    c.pos = {h(x), h(y), F{}};
    c.vel = {h(vx), h(vy), F{}};
    // Set by its bits, so no host rounding enters the step length.
    c.dt = F{0x3C888888u};
    // One road segment per 10 units of x, truncated: x = 14.6 gives 1 and x = 30 gives 3. It suits
    // only x from 0 to below 40 on this strip.
    c.road_seg = static_cast<std::int32_t>(x / 10);
    return c;
}

// Two cars head on and one sliding into the wall at z = 0.
std::vector<Car> field() {
    // The first two centres start 4.6 apart and close at 50. The third has y = -1.1, so course z =
    // 1.1, and its +30 in y carries it towards z = 0.
    return {car_at(10, -5, 25, 0), car_at(14.6f, -5, -25, 0), car_at(30, -1.1f, 0, 30)};
}

// The adapter's rules written out over a copy of its bodies.
struct Expected {
    // The cars after the exchange, one contact per exchanged body, and the hits in the order in
    // which the core reported them.
    std::vector<Car> cars;
    std::vector<Collision::Contact> contacts;
    std::vector<collide::Hit> hits;
};

// Takes bodies and cars by value, so the adapter under test keeps its own state. Callers must run
// it before Collision::step, because that step changes the bodies this one has to start from.
Expected by_hand(std::vector<body::Body> bodies, std::vector<Car> cars, bool with_hits) {
    Expected e;
    // Only this many are written and read back. Any further bodies still take part in the core
    // step with the state they already hold.
    const std::size_t n = std::min(bodies.size(), cars.size());
    for (std::size_t i = 0; i < n; ++i) {
        body::Body& b = bodies[i];
        const Car& c = cars[i];
        b.pos_x = c.pos.x;
        b.pos_y = c.pos.y;
        b.pos_z = c.pos.z;
        b.in_vel_x = c.vel.x;
        b.in_vel_y = c.vel.y;
        b.in_vel_z = c.vel.z;
        b.heading = c.heading;
        b.in_yaw_rate = c.yaw_rate;
        b.road_seg = c.road_seg;
        b.in_dt = c.dt;
        b.steer_pct = c.steer_pct;
        b.ghost = c.ghost != 0;
        b.control = static_cast<std::uint8_t>(c.control);
        // Points into the local car list. That list is not resized afterwards, so the pointer
        // holds through the core step.
        b.rumble_out = &cars[i].hit_rumble;
    }
    std::vector<body::Response> responses;
    body::step_all(bodies, with_hits ? &responses : nullptr, 2);
    for (const body::Response& r : responses) {
        collide::Hit a;
        a.car = r.body;
        a.part = r.part;
        a.strength = r.strength;
        // A response of kind 1 has its part moved up by 8, so part 2 becomes 10; kind 0 keeps its
        // part as it is.
        if (r.kind == 1) a.part = r.part + 8;
        // From kind 2 on, one response becomes two hits, one for each car. The first carries part
        // + 8, the second the other body's part unshifted, and both share the divided strength.
        if (r.kind >= 2) {
            a.kind = 1;
            a.part = r.part + 8;
            a.strength = torv::ee::div(r.strength, F{0x466A6000u});
            collide::Hit b = a;
            b.car = r.other;
            b.part = r.other_part;
            e.hits.push_back(a);
            e.hits.push_back(b);
        } else {
            e.hits.push_back(a);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const body::Body& b = bodies[i];
        Car& c = cars[i];
        c.pos = {b.pos_x, b.pos_y, b.pos_z};
        c.vel = {b.in_vel_x, b.in_vel_y, b.in_vel_z};
        c.heading = b.heading;
        c.yaw_rate = b.in_yaw_rate;
        Collision::Contact k;
        // Without a car contact or a wall contact of exactly 1, the strength stays at the default
        // of Contact. Otherwise the impact is held to at most 1, so 2.5 becomes 1.
        if (b.car_contact != 0 || b.wall_contact == 1) {
            const float s = torv::ee::to_host(b.impact);
            k.strength = s > 1.0f ? 1.0f : s;
        }
        // A car contact outranks a wall contact: a body touching both reports kind 2.
        k.kind = b.car_contact != 0 ? 2 : b.wall_contact;
        if (b.car_contact != 0) {
            // The partner must be another exchanged car. An index outside 0 to n - 1, or the
            // body's own, leaves the default in place.
            if (b.pair_other >= 0 && b.pair_other < static_cast<int>(n) && b.pair_other != static_cast<int>(i))
                k.other = b.pair_other;
            // With the lowest bit of hit_pair clear, a body that names this one as its partner
            // replaces the value above. If several do, the last in the list wins.
            if ((b.hit_pair & 1) == 0)
                for (std::size_t j = 0; j < n; ++j)
                    if (j != i && bodies[j].car_contact == 1 && bodies[j].hit_pair == 1 &&
                        bodies[j].pair_other == static_cast<int>(i))
                        k.other = static_cast<int>(j);
        }
        e.contacts.push_back(k);
    }
    // Copied only now, since the core step writes the rumble into this list through the pointers
    // set above.
    e.cars = cars;
    return e;
}

// Compares bits rather than values, so +0 and -0 count as different. A size mismatch ends only
// this helper, not the calling test.
void expect_cars(const std::vector<Car>& a, const std::vector<Car>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pos.x.bits, b[i].pos.x.bits) << i;
        EXPECT_EQ(a[i].pos.y.bits, b[i].pos.y.bits) << i;
        EXPECT_EQ(a[i].vel.x.bits, b[i].vel.x.bits) << i;
        EXPECT_EQ(a[i].vel.y.bits, b[i].vel.y.bits) << i;
        EXPECT_EQ(a[i].heading.bits, b[i].heading.bits) << i;
        EXPECT_EQ(a[i].yaw_rate.bits, b[i].yaw_rate.bits) << i;
        EXPECT_EQ(a[i].hit_rumble.bits, b[i].hit_rumble.bits) << i;
    }
}

TEST(ForelapCollision, BuildsOneBodyPerCarWithTheOutlineRuleThenTheCarsRules) {
    const auto road = walled_road();
    std::vector<Car> cars = field();
    // An outline rule of its own that would cut the corners otherwise.
    for (Car& car : cars) car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::collision_outline)] = 2;
    const Collision c(road, cars);
    ASSERT_EQ(c.bodies.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        body::Body want;
        // The expected outline is built under rule 6 although the car asks for 2, while the
        // finished body must carry the car's own rules. The constructor therefore has to build the
        // outline first and hand over the behaviour afterwards.
        want.behaviour.overrides[static_cast<std::size_t>(torv::sim::Rule::collision_outline)] = 6;
        body::build(want, cars[i].p.body_front, cars[i].p.body_rear, cars[i].p.body_width, cars[i].p.mass,
                    cars[i].p.yaw_inertia, static_cast<int>(i));
        EXPECT_EQ(c.bodies[i].behaviour, cars[i].emulation) << i;
        EXPECT_EQ(c.bodies[i].course, &c.course()) << i;
        EXPECT_EQ(c.bodies[i].radius.bits, want.radius.bits) << i;
        EXPECT_EQ(c.bodies[i].inv_mass.bits, want.inv_mass.bits) << i;
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(c.bodies[i].points[k].x.bits, want.points[k].x.bits) << i << " " << k;
            EXPECT_EQ(c.bodies[i].points[k].y.bits, want.points[k].y.bits) << i << " " << k;
        }
        EXPECT_EQ(c.bodies[i].index, static_cast<int>(i));
    }
}

TEST(ForelapCollision, CarsMeetingEachOtherAndAWallGiveTheirHitsAndContacts) {
    const auto road = walled_road();
    std::vector<Car> cars = field();
    Collision c(road, cars);
    bool car_hit = false, wall_hit = false, car_contact = false, wall_contact = false, named = false;
    std::vector<Collision::Contact> contacts;
    std::vector<collide::Hit> hits;
    for (int step = 0; step < 20; ++step) {
        // Worked out before the adapter steps, from the same bodies and cars.
        const Expected e = by_hand(c.bodies, cars, true);
        hits.clear();
        hits.push_back({}); // the step appends
        c.step(cars, contacts, &hits);
        ASSERT_EQ(hits.size(), e.hits.size() + 1) << step;
        for (std::size_t k = 0; k < e.hits.size(); ++k) {
            const collide::Hit& got = hits[k + 1];
            EXPECT_EQ(got.car, e.hits[k].car);
            EXPECT_EQ(got.kind, e.hits[k].kind);
            EXPECT_EQ(got.part, e.hits[k].part);
            EXPECT_EQ(got.strength.bits, e.hits[k].strength.bits);
            EXPECT_EQ(got.other, -1);
            // The OR of the four bit patterns is zero only if each of them is +0.
            EXPECT_EQ(got.at_x.bits | got.at_y.bits | got.dir_x.bits | got.dir_y.bits, 0u);
            (got.kind == 1 ? car_hit : wall_hit) = true;
        }
        expect_cars(cars, e.cars);
        ASSERT_EQ(contacts.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(contacts[i].strength, e.contacts[i].strength) << step << " " << i;
            EXPECT_EQ(contacts[i].kind, e.contacts[i].kind) << step << " " << i;
            EXPECT_EQ(contacts[i].other, e.contacts[i].other) << step << " " << i;
            EXPECT_LE(contacts[i].strength, 1.0f);
            if (contacts[i].kind == 2) car_contact = true;
            if (contacts[i].kind == 1) {
                wall_contact = true;
                EXPECT_EQ(contacts[i].other, -1);
            }
        }
        // When both head-on cars report a car contact in the same step, each must name the other.
        if (contacts[0].kind == 2 && contacts[1].kind == 2) {
            EXPECT_EQ(contacts[0].other, 1) << step;
            EXPECT_EQ(contacts[1].other, 0) << step;
            named = true;
        }
        // The test moves the cars itself between steps, using the velocities that the collision
        // step left.
        for (Car& car : cars) {
            car.pos.x = car.pos.x + torv::ee::mul(car.vel.x, car.dt);
            car.pos.y = car.pos.y + torv::ee::mul(car.vel.y, car.dt);
        }
    }
    // These flags prove that the 20 steps produced both sorts of hit and contact, so the
    // comparisons above were not made on empty lists alone.
    EXPECT_TRUE(car_hit);
    EXPECT_TRUE(wall_hit);
    EXPECT_TRUE(car_contact);
    EXPECT_TRUE(wall_contact);
    EXPECT_TRUE(named);
}

// A car driven at 20 m/s square at each of the four walls, one car at a time, on the walled
// strip whose triangle grid and wall grid differ: each wall stops it short of its line.
TEST(ForelapCollision, ACarDrivenAtEachWallIsStoppedByIt) {
    const auto road = walled_road();
    ASSERT_EQ(road->grid.xs, road->second_grid.xs);
    ASSERT_NE(road->grid.refs.size(), road->second_grid.refs.size()) << "the two grids differ";
    struct Case {
        const char* wall;
        Car car;
        // The car's centre stays on the road's side: along (ax, ay) from the wall at `at`.
        float ax, ay, at;
    };
    // All four cars start 4 from their wall. For x = 40 the side is -36 + 40 = 4, for z = 10 it is
    // -6 + 10 = 4.
    const std::vector<Case> cases = {
        {"x = 0", car_at(4, -5, -20, 0), 1, 0, 0},
        {"z = 10", car_at(20, -6, 0, -20), 0, 1, -10},
        {"x = 40", car_at(36, -5, 20, 0), -1, 0, -40},
        {"z = 0", car_at(20, -4, 0, 20), 0, -1, 0},
    };
    for (const Case& k : cases) {
        std::vector<Car> cars = {k.car};
        Collision c(road, cars);
        std::vector<Collision::Contact> contacts;
        bool wall_contact = false;
        float least = 1e9f;
        for (int step = 0; step < 60; ++step) {
            c.step(cars, contacts, nullptr);
            ASSERT_EQ(contacts.size(), 1u);
            if (contacts[0].kind == 1) wall_contact = true;
            Car& car = cars[0];
            car.pos.x = car.pos.x + torv::ee::mul(car.vel.x, car.dt);
            car.pos.y = car.pos.y + torv::ee::mul(car.vel.y, car.dt);
            // Signed distance of the centre from the wall line, positive on the road's side.
            const float side = k.ax * torv::ee::to_host(car.pos.x) + k.ay * torv::ee::to_host(car.pos.y) - k.at;
            least = std::min(least, side);
        }
        EXPECT_TRUE(wall_contact) << k.wall;
        EXPECT_GT(least, 0.5f) << k.wall << ": the car's centre came to the wall";
        // Speed into the wall: the velocity against the road-side direction. The car for x = 40
        // starts with 20 here.
        const float toward = -(k.ax * torv::ee::to_host(cars[0].vel.x) + k.ay * torv::ee::to_host(cars[0].vel.y));
        EXPECT_LE(toward, 1.0f) << k.wall << ": still moving at the wall";
    }
}

TEST(ForelapCollision, OnlyTheFirstNAreExchangedAndWithoutAListNothingIsCollected) {
    const auto road = walled_road();
    const std::vector<Car> start = field();
    // More cars than bodies.
    {
        std::vector<Car> built(start.begin(), start.begin() + 2);
        Collision c(road, built);
        std::vector<Car> cars = start;
        cars.push_back(car_at(35, -5, 3, 0));
        const Expected e = by_hand(c.bodies, cars, true);
        // Starts too long on purpose: the step must cut it down to one contact per body.
        std::vector<Collision::Contact> contacts(7);
        std::vector<collide::Hit> hits;
        c.step(cars, contacts, &hits);
        EXPECT_EQ(contacts.size(), 2u);
        expect_cars(cars, e.cars);
        EXPECT_EQ(cars[2].pos.y.bits, start[2].pos.y.bits);
        EXPECT_EQ(cars[3].pos.x.bits, h(35).bits);
    }
    // Fewer cars than bodies, no hit list: the motion and contacts as with one.
    {
        Collision with(road, start), without(road, start);
        std::vector<Car> a(start.begin(), start.begin() + 2), b = a;
        std::vector<Collision::Contact> ca, cb;
        std::vector<collide::Hit> hits;
        with.step(a, ca, &hits);
        without.step(b, cb, nullptr);
        EXPECT_FALSE(hits.empty());
        ASSERT_EQ(cb.size(), 2u);
        expect_cars(a, b);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ca[i].kind, cb[i].kind);
            EXPECT_EQ(ca[i].other, cb[i].other);
            EXPECT_EQ(ca[i].strength, cb[i].strength);
        }
        // After the step the body keeps no pointer into the caller's car list, which may be moved
        // or freed before the next step.
        EXPECT_EQ(without.bodies[0].rumble_out, nullptr);
    }
}

} // namespace
} // namespace kelv::sim::forelap
