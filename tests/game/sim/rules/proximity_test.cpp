/*
 * Checks the pairwise rules between cars: which pairs are in view, who gains from whose wake, who
 * is caught or followed, and which zones around a car are taken. The whole-step tests set up a
 * small field, place its cars and run proximity over it, then read the results back from the cars,
 * their near parts and the pair table. The others call one rule directly with hand-made inputs, so
 * that a limit can be tried on both sides without the rest of the step. State in a field lasts
 * between runs, and some tests plant values there before a second run. Results that depend on
 * console rounding are compared as bit patterns.
 */
#include "game/sim/rules/proximity.h"

#include "engine/sim/exact/car.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace kelv::sim::rules;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::exact::Car;

F fl(float v) { return from_host(v); }

// Cars along +x (fwd x, lat y, height z), 4.0 long and 1.8 wide, each with its near part.
struct Field {
    // Cars are held by pointer so that their addresses stay fixed; run hands those raw addresses
    // to proximity.
    std::vector<std::unique_ptr<Car>> cars;
    std::vector<NearExtra> near;
    NearPairs pairs;

    // A car's index equals its slot in both vectors, which is what threat_car and contact_car
    // refer to in the expectations.
    explicit Field(int n) : near(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<Car>();
            c->index = static_cast<std::uint8_t>(i);
            c->fwd = {fl(1), fl(0), fl(0)};
            c->lat = {fl(0), fl(1), fl(0)};
            c->up = {fl(0), fl(0), fl(1)};
            c->p.body_front = fl(2);
            c->p.body_rear = fl(2);
            c->p.body_width = fl(1.8f);
            c->p.body_height = fl(1.3f);
            cars.push_back(std::move(c));
        }
    }
    Car& car(int i) { return *cars[static_cast<std::size_t>(i)]; }
    void place(int i, float x, float y, float f3e4 = 0, float speed = 0) {
        car(i).pos = {fl(x), fl(y), fl(0)};
        car(i).f3e4 = fl(f3e4);
        car(i).speed = fl(speed);
    }
    // The list is rebuilt on each call, but cars, near and pairs carry over, so a second run
    // starts from what the first one left.
    void run(bool japan = false, float lap = 1000) {
        std::vector<NearCar> list;
        for (std::size_t i = 0; i < cars.size(); ++i) list.push_back({cars[i].get(), &near[i]});
        proximity(list, pairs, fl(lap), 0, japan);
    }
};

TEST(Proximity, ALoneCarSumsItsNeverWrittenDiagonal) {
    Field f(1);
    // A non-zero start value shows that the run really writes the sum, here 0, and does not just
    // leave the field alone.
    f.car(0).slip_target = fl(0.7f);
    f.run();
    EXPECT_EQ(f.car(0).slip_target.bits, 0u);
    EXPECT_EQ(f.near[0].near_byte, 0);
    EXPECT_EQ(f.near[0].threat_car, kNoCar);
    // With nobody in view the threat record stays empty: a gap of 1000.0 and a closing speed of
    // -1000.0, which a real gap in view easily beats.
    EXPECT_EQ(f.near[0].threat_gap.bits, 0x447A0000u);
    EXPECT_EQ(f.near[0].threat_closing.bits, 0xC47A0000u);

    // Car 3 does not exist in a field of one, yet the link to it still counts as one step, so
    // near_byte becomes 1.
    f.near[0].contact_car = 3; // still set from an earlier step
    // No pair writes the cell of a car with itself, so the planted 0.25 survives the run and comes
    // back as the row's sum.
    f.pairs.slip[0][0] = fl(0.25f);
    f.run();
    EXPECT_EQ(f.near[0].near_byte, 1);
    EXPECT_EQ(f.car(0).slip_target, fl(0.25f));
}

TEST(Proximity, TheSeventhCarKeepsItsNearPartAndSlipTarget) {
    Field f(7);
    // Neighbours stand 3 apart sideways and level with each other, so a seventh car that took part
    // would find car 5 alongside and have its zones changed.
    for (int i = 0; i < 7; ++i) f.place(i, 0, static_cast<float>(3 * i), 0, 40);
    // These marks are values that the rules would not give here, zone levels for one going no
    // higher than 2, so a write by the run would show.
    f.near[6].zone_flags = {9, 9, 9, 9, 9, 9, 9, 9};
    f.near[6].threat_car = 77;
    f.near[6].near_byte = 42;
    f.near[6].contact_level = fl(3);
    f.car(6).slip_target = fl(0.3f);
    const NearExtra before = f.near[6];
    f.run();
    EXPECT_EQ(f.near[6].zone_flags, before.zone_flags);
    EXPECT_EQ(f.near[6].threat_car, 77);
    EXPECT_EQ(f.near[6].near_byte, 42);
    EXPECT_EQ(f.near[6].contact_level, fl(3));
    EXPECT_EQ(f.car(6).slip_target, fl(0.3f));
    // The sixth is paired: car 4 is alongside it.
    EXPECT_EQ(f.near[5].zone_flags[3], 2);
}

TEST(Proximity, ViewEndsPast100AndAnOutOfViewPairIsNotLetGo) {
    // Both distances differ only by 0.01, so the two branches below pin the limit at 100 with the
    // limit itself still in view.
    for (float gap : {100.0f, 100.01f}) {
        Field f(2);
        f.place(0, 0, 0, 10);
        // The lap position grows with x, so the gap along the lap is 100 less half of each car's
        // 4.0 length: 100 - 2 - 2 = 96. The closing speed is the difference of the rates, 20 - 10
        // = 10.
        f.place(1, gap, 0, 10 + gap);
        f.near[0].course_rate = fl(20);
        f.near[1].course_rate = fl(10);
        // The two cars follow each other. A gap of 96 would end a link if the pair were looked at,
        // because links end above 6, so links that remain prove that the pair was skipped. Walking
        // 0 to 1 to 0 then stops after two steps, the number of cars.
        f.near[0].contact_car = 1;
        f.near[1].contact_car = 0;
        f.run();
        if (gap == 100.0f) {
            EXPECT_EQ(f.near[0].threat_car, 1);
            EXPECT_EQ(f.near[0].threat_gap, fl(96));
            EXPECT_EQ(f.near[0].threat_closing, fl(10));
        } else {
            EXPECT_EQ(f.near[0].threat_car, kNoCar);
            EXPECT_EQ(f.near[0].contact_car, 1);
            EXPECT_EQ(f.near[1].contact_car, 0);
            EXPECT_EQ(f.near[0].near_byte, 2) << "two cars following each other have gone round";
        }
    }
}

TEST(Proximity, HeightWindowOfAPair) {
    Car j, k;
    NearExtra nj, nk;
    // The unequal heights tell the two sides of the window apart. The limits below fit 5.0 plus
    // the height of the lower car: 5 + 1 = 6 when k is above j, and 5 + 2 = 7 when k is below.
    j.p.body_height = fl(1);
    k.p.body_height = fl(2);
    struct Case {
        float dz;
        bool in_view;
    };
    for (const Case c : {Case{6.0f, true}, Case{6.01f, false}, Case{-7.0f, true}, Case{-7.01f, false}}) {
        k.pos.z = fl(c.dz);
        PairView v{};
        EXPECT_EQ(pair_view(j, nj, k, nk, v), c.in_view) << c.dz;
    }
    k.pos.z = fl(0);
    PairView v{};
    k.x535 = 0x10;
    EXPECT_FALSE(pair_view(j, nj, k, nk, v)) << "a car on the pit lane is never paired with one that is not";
    // The extra low bit on j shows that the two bytes need not be equal; the pair is accepted once
    // both have 0x10.
    j.x535 = 0x10 | 0x01;
    EXPECT_TRUE(pair_view(j, nj, k, nk, v));
    nk.near_state = 4;
    EXPECT_FALSE(pair_view(j, nj, k, nk, v));
    // near_state goes back to 0 so that the next refusal can come from the ghost flag alone.
    nk.near_state = 0;
    j.ghost = 1;
    EXPECT_FALSE(pair_view(j, nj, k, nk, v));
}

TEST(Slipstream, DrawnBehindAFastLeaderInItsWake) {
    struct Case {
        const char* note;
        float behind;
        float leader_speed;
        F share;
    };
    // At 40 m/s the wake reaches 1.5 s x 40 = 60.0 back.
    for (const Case c : {Case{"1.5 s behind", 60, 40, F{0u}}, Case{"0.75 s behind", 30, 40, F{0x3F000000u}},
                         Case{"99 km/h", 10, 27.5f, F{0u}}, Case{"ahead", -10, 40, F{0u}}}) {
        Field f(2);
        f.place(0, 0, 0, 0, c.leader_speed);
        // Both cars get the same speed, but the share depends on the leader's: at 40 and 30 behind
        // it is (60 - 30) / 60 = 0.5, or 0x3F000000. At exactly 60 behind nothing is left, and
        // 27.5 is under the speed limit of about 27.78.
        f.place(1, -c.behind, 0, 0, c.leader_speed);
        f.run();
        EXPECT_EQ(f.car(1).slip_target.bits, c.share.bits) << c.note;
    }
}

TEST(Slipstream, SumsAboveOneGiveOne) {
    Field f(3);
    f.place(0, 0, 0.5f, 0, 40);
    f.place(1, 0, -0.5f, 0, 40);
    f.place(2, -12, 0, 0, 40);
    f.run();
    // The row is the car that gains and the column the leader. Car 2 is 12 behind two leaders,
    // each 0.5 to the side and so within the width of 1.8, and gets 0.8 from each; the sum of 1.6
    // is held to 1.
    EXPECT_EQ(f.pairs.slip[2][0].bits, 0x3F4CCCCDu) << "48 / 60 as the console divides";
    EXPECT_EQ(f.pairs.slip[2][1].bits, 0x3F4CCCCDu);
    EXPECT_EQ(f.car(2).slip_target, fl(1));
    // Car 1 is level with car 0 and car 2 is behind it, so there is no wake for car 0 to sit in.
    EXPECT_EQ(f.car(0).slip_target.bits, 0u);
}

TEST(Closing, JapanWantsACarAheadInItsLane) {
    for (bool japan : {false, true}) {
        Field f(2);
        f.place(0, 0, 0, 100);
        // The half widths add up to 1.8, so 10 to the side is out of the lane. A gap of 30 passes
        // without a lane check in the normal rules, while the japan flag keeps the check at any
        // gap.
        f.place(1, 34, 10, 134); // 30 ahead past the bodies, 10 to the side
        f.near[0].course_rate = fl(20);
        f.near[1].course_rate = fl(10);
        f.run(japan);
        EXPECT_EQ(f.near[0].threat_car, japan ? kNoCar : 1) << japan;
    }
}

TEST(Closing, TheLapLineWrapsOnlyFromTheLastQuarter) {
    Car j, k;
    NearExtra nj, nk;
    j.p.body_front = k.p.body_rear = fl(2);
    j.p.body_width = k.p.body_width = fl(1.8f);
    F gap, speed;
    // On a lap of 1000, 900 lies past the last quarter mark of 750 and 20 lies before 250, so k
    // counts as one lap on: 1020 - 900 - 2 - 2 = 116.
    j.f3e4 = fl(900);
    k.f3e4 = fl(20);
    ASSERT_TRUE(closing(j, nj, k, nk, fl(1000), fl(0), gap, speed, false));
    EXPECT_EQ(gap, fl(116)) << "k just past the line is ahead";
    // With the positions swapped j is at 20, so the plain difference holds: 900 - 20 - 4 = 876.
    std::swap(j.f3e4, k.f3e4);
    ASSERT_TRUE(closing(j, nj, k, nk, fl(1000), fl(0), gap, speed, false));
    EXPECT_EQ(gap, fl(876)) << "no wrap from the first quarter";
    // 23.9 - 20 - 4 is just below zero. The outputs are cleared at the start of the call, so the
    // refused pair reports a gap of 0 and not the 876 from before.
    k.f3e4 = fl(23.9f);
    j.f3e4 = fl(20);
    EXPECT_FALSE(closing(j, nj, k, nk, fl(1000), fl(0), gap, speed, false)) << "bodies overlap";
    EXPECT_EQ(gap.bits, 0u);
    k.f3e4 = fl(44);
    EXPECT_TRUE(closing(j, nj, k, nk, fl(1000), fl(10), gap, speed, false)) << "20 ahead is far enough for any lane";
    EXPECT_EQ(gap, fl(20));
    // A gap of 19.99 brings the lane check back: 10 to the side fails and 1.8, exactly the sum of
    // the half widths, passes.
    k.f3e4 = fl(43.99f);
    EXPECT_FALSE(closing(j, nj, k, nk, fl(1000), fl(10), gap, speed, false));
    EXPECT_TRUE(closing(j, nj, k, nk, fl(1000), fl(1.8f), gap, speed, false)) << "in the lane";
}

TEST(Contact, FollowingStartsBelow5AndEndsAbove6) {
    Car other;
    other.index = 1;
    struct Case {
        const char* note;
        std::uint8_t follow_before;
        float gap;
        float speed;
        std::uint8_t follow_after;
        F caution;
    };
    // Starting below 5 and ending above 6 leaves a band where a link is neither made nor dropped,
    // so it does not flicker. Two cautions are written as bits because they lie one step below the
    // nearest float to 0.1 and 0.05. At 6.0 with a speed of 2 the catch is 3 s away, under the 5 s
    // limit, which gives 0.5.
    for (const Case c : {
             Case{"closing at 4.9 starts", kNoCar, 4.9f, 1, 1, F{0x3F800000u}},
             Case{"closing at 5.0 does not", kNoCar, 5.0f, 1, kNoCar, F{0u}},
             Case{"not closing does not", kNoCar, 1.0f, 0, kNoCar, F{0x3DCCCCCCu}},
             Case{"followed at 6.0 stays", 1, 6.0f, 2, 1, F{0x3F000000u}},
             Case{"followed at 6.01 ends", 1, 6.01f, 2, kNoCar, F{0x3F000000u}},
             Case{"fast closing is full caution", kNoCar, 30, 10, kNoCar, F{0x3F800000u}},
             Case{"touching and still", kNoCar, 0.4f, 0, kNoCar, F{0x3D4CCCCCu}},
             Case{"far and still", kNoCar, 4.0f, 0, kNoCar, F{0u}},
         }) {
        NearExtra near;
        near_reset(near);
        // The link is set after the reset so that contact starts from the case's own value.
        near.contact_car = c.follow_before;
        contact(near, other, fl(c.gap), fl(c.speed));
        EXPECT_EQ(near.contact_car, c.follow_after) << c.note;
        EXPECT_EQ(near.contact_level.bits, c.caution.bits) << c.note;
    }
}

TEST(Threat, KeepsTheSoonestCatch) {
    Car a, b, c;
    a.index = 1;
    b.index = 2;
    c.index = 3;
    NearExtra near;
    near_reset(near);
    // Neither this car nor the empty record is closing, so the gaps decide: 10 is less than 1000.
    threat(near, a, fl(10), fl(-1));
    EXPECT_EQ(near.threat_car, 1) << "a gap beats the empty record";
    threat(near, b, fl(40), fl(10));
    EXPECT_EQ(near.threat_car, 2) << "closing beats not closing";
    threat(near, c, fl(30), fl(5));
    EXPECT_EQ(near.threat_car, 2) << "6 s is later than 4 s";
    threat(near, a, fl(1), fl(-5));
    EXPECT_EQ(near.threat_car, 2) << "not closing never replaces closing";
    // Two closing cars are ranked by gap over speed: 10 / 5 = 2 s beats the kept 40 / 10 = 4 s.
    threat(near, c, fl(10), fl(5));
    EXPECT_EQ(near.threat_car, 3);
    EXPECT_EQ(near.threat_gap, fl(10));
}

TEST(Proximity, FollowTrains) {
    struct Case {
        const char* note;
        std::vector<std::uint8_t> follows;
        std::vector<std::uint8_t> trains;
    };
    // near_byte counts the links walked from a car. The walk ends at kNoCar, or after a link to an
    // index past the cars, which still counts, or after as many steps as there are cars. That last
    // limit is why a ring of three and a car that follows itself both give 3.
    for (const Case& c : {Case{"ring of three", {1, 2, 0}, {3, 3, 3}}, Case{"chain to none", {1, kNoCar, kNoCar}, {1, 0, 0}},
                          Case{"link past the cars", {1, 200, kNoCar}, {2, 1, 0}},
                          Case{"follows itself", {0, kNoCar, kNoCar}, {3, 0, 0}}}) {
        Field f(3);
        for (int i = 0; i < 3; ++i) {
            f.place(i, 300.0f * static_cast<float>(i), 0); // out of view: the links stay
            f.near[static_cast<std::size_t>(i)].contact_car = c.follows[static_cast<std::size_t>(i)];
        }
        f.run();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.near[static_cast<std::size_t>(i)].near_byte, c.trains[static_cast<std::size_t>(i)]) << c.note << " car " << i;
    }
}

TEST(PositionCode, NibblesOverAGrid) {
    // Front length 2, rear length 3, width 1.
    struct Axis {
        float v;
        int nibble;
    };
    // The values sit on and just beyond the limits: four front lengths is 8, four rear lengths is
    // -12, and the width of 1 gives sideways limits at 0.5, 1 and 4 either way.
    const std::vector<Axis> fwd{{9, 6}, {8, 5}, {3, 5}, {2, 4}, {0.5f, 4}, {0, 3}, {-3, 3}, {-3.5f, 2}, {-12, 2}, {-13, 1}};
    const std::vector<Axis> lat{{-5, 1}, {-4, 2}, {-1.5f, 2}, {-1, 3}, {-0.6f, 3}, {-0.5f, 4}, {0.5f, 4}, {1, 5}, {4, 6}, {4.5f, 7}};
    for (const Axis& f : fwd) {
        for (const Axis& l : lat) {
            // The sideways nibble is the high one: fwd 9 with lat -5 gives 1 * 16 + 6 = 22. Both
            // nibbles start at 1, so 0 is left free to mean too far away, as checked after the
            // loops.
            EXPECT_EQ(position_code(fl(50), fl(f.v), fl(l.v), fl(2), fl(3), fl(1)), l.nibble * 16 + f.nibble)
                << f.v << ", " << l.v;
        }
    }
    EXPECT_EQ(position_code(fl(50.01f), fl(0), fl(0), fl(2), fl(3), fl(1)), 0);
}

TEST(Zones, LevelsAroundTheCar) {
    struct Case {
        const char* note;
        float fwd, lat;
        std::array<std::uint8_t, 8> zones;
    };
    // Front length 2, rear length 3, width 2.
    for (const Case& c : {
             Case{"dead ahead and close", 5, 0, {2, 0, 0, 0, 0, 0, 0, 0}},
             Case{"ahead, off to the negative side", 12, -1.2f, {2, 1, 0, 0, 0, 0, 0, 0}},
             Case{"ahead, wide on the positive side", 3, 1.6f, {0, 0, 2, 0, 0, 0, 0, 0}},
             Case{"far ahead", 19.9f, 0, {2, 0, 0, 0, 0, 0, 0, 0}},
             Case{"20 ahead, wide", 22, 1.6f, {0, 0, 0, 0, 0, 0, 0, 0}},
             Case{"just under 20 ahead, wide", 21.99f, -1.6f, {0, 1, 0, 0, 0, 0, 0, 0}},
             Case{"behind", -5, 0.5f, {0, 0, 0, 0, 0, 0, 1, 2}},
             Case{"behind on the negative side", -5, -2.5f, {0, 0, 0, 0, 0, 2, 0, 0}},
             Case{"alongside, negative, front half", 1.5f, -2.5f, {0, 1, 0, 2, 0, 0, 0, 0}},
             Case{"alongside, positive, rear half", -1.6f, 2.5f, {0, 0, 0, 0, 2, 0, 1, 0}},
             Case{"too wide", 0, 5.01f, {0, 0, 0, 0, 0, 0, 0, 0}},
         }) {
        NearExtra near;
        near_reset(near);
        // The distance stays at 10, so the limit of 20 seen in these cases is the one on the gap
        // ahead.
        zones(near, fl(10), fl(c.fwd), fl(c.lat), fl(2), fl(3), fl(2));
        EXPECT_EQ(near.zone_flags, c.zones) << c.note;
    }
    NearExtra near;
    near_reset(near);
    zones(near, fl(10), fl(0), fl(-2.5f), fl(2), fl(3), fl(2));
    // The side distance is 2.5 - 2 = 0.5 on the negative side, while the positive side keeps its
    // reset value of 1000.0.
    EXPECT_EQ(near.zone_distance[0], fl(0.5f));
    EXPECT_EQ(near.zone_distance[1].bits, 0x447A0000u);
    // At -2.1 the side distance would drop to 0.1, so an unchanged 0.5 proves that the call
    // stopped at the distance check.
    zones(near, fl(20.01f), fl(0), fl(-2.1f), fl(2), fl(3), fl(2));
    EXPECT_EQ(near.zone_distance[0], fl(0.5f)) << "beyond 20.0 nothing changes";
}

} // namespace
