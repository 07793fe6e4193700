/*
 * Checks the hand-over of crossing counts, back crossings and places from a race flow to a
 * simulation session. flow_of builds the source flow, and the cases then vary how many cars are
 * handed, which single car is picked, and whether the session holds fewer cars than the flow. The
 * values left in the cars that were not handed matter as much as the copied ones.
 */
#include "game/race/flow/session_flow.h"

#include "game/race/flow/race_flow.h"
#include "game/sim/session.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelv::race {
namespace {

RaceFlow flow_of(const std::vector<std::int32_t>& crossings) {
    FlowSetup setup;
    setup.race_laps = 3;
    setup.lap_length = 1000;
    RaceFlow flow;
    flow.begin(setup, std::vector<CarState>(crossings.size()));
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        flow.cars[i].crossings = crossings[i];
        // Counting from 10 keeps these values apart from the crossings and from an untouched 0, so
        // a value taken from the wrong field or car shows up.
        flow.cars[i].back_crossings = static_cast<std::uint8_t>(10 + i);
    }
    return flow;
}

TEST(SessionFlow, HandsEachCarsCrossingsBackCrossingsAndPlace) {
    sim::Session session;
    session.sim_cars.resize(3);
    const RaceFlow flow = flow_of({2, 4, 3});
    hand_flow_to_session(flow, session);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(session.crossings(i), flow.cars[i].crossings);
        EXPECT_EQ(session.back_crossings.at(i), 10 + i);
        EXPECT_EQ(session.sim_cars[i].rank, flow.place(i));
    }
}

TEST(SessionFlow, ACountOrOneCarLeavesTheOtherCarsAlone) {
    sim::Session session;
    session.sim_cars.resize(3);
    const RaceFlow flow = flow_of({2, 4, 3});
    // A count of 2 hands over cars 0 and 1. back_crossings still grows to the session's three
    // cars, with 0 for car 2.
    hand_flow_to_session(flow, session, 2);
    EXPECT_EQ(session.crossings(1), 4);
    EXPECT_EQ(session.crossings(2), 0);
    EXPECT_EQ(session.back_crossings.size(), 3u);
    EXPECT_EQ(session.back_crossings[2], 0);

    sim::Session one;
    one.sim_cars.resize(3);
    // SIZE_MAX sets no limit of its own, and the last argument picks car 2 alone, whose back count
    // is 10 + 2 = 12.
    hand_flow_to_session(flow, one, SIZE_MAX, 2);
    EXPECT_EQ(one.crossings(0), 0);
    EXPECT_EQ(one.crossings(2), 3);
    EXPECT_EQ(one.back_crossings[2], 12);
}

TEST(SessionFlow, AFlowWithMoreCarsThanTheSessionStopsAtTheSessionsCars) {
    sim::Session session;
    session.sim_cars.resize(1);
    hand_flow_to_session(flow_of({2, 4, 3}), session);
    EXPECT_EQ(session.crossings(0), 2);
    EXPECT_EQ(session.back_crossings.size(), 1u);
}

// A car loaded from a recorded moment takes the flow's counts but keeps the moment's rank.
TEST(SessionFlow, TheCrossingsAloneLeaveTheRankAndTheOtherCars) {
    sim::Session session;
    session.sim_cars.resize(3);
    // Rank 7 cannot be a place among three cars, so a rank written by mistake would be seen.
    for (auto& car : session.sim_cars) car.rank = 7;
    const RaceFlow flow = flow_of({2, 4, 3});
    hand_crossings_to_session(flow, session, 1);
    EXPECT_EQ(session.crossings(1), 4);
    EXPECT_EQ(session.back_crossings.size(), 3u);
    EXPECT_EQ(session.back_crossings[1], 11);
    EXPECT_EQ(session.sim_cars[1].rank, 7);
    EXPECT_EQ(session.crossings(0), 0);
    EXPECT_EQ(session.back_crossings[0], 0);
    // A car past the flow's or the session's cars is not handed.
    hand_crossings_to_session(flow, session, 3);
    EXPECT_EQ(session.back_crossings.size(), 3u);
    sim::Session short_session;
    short_session.sim_cars.resize(1);
    // Car 2 is in the flow but not in this one-car session, and the refused call does not even
    // resize back_crossings.
    hand_crossings_to_session(flow, short_session, 2);
    EXPECT_TRUE(short_session.back_crossings.empty());
}

} // namespace
} // namespace kelv::race
