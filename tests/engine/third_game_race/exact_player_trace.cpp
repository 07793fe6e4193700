// The player step's debug trace, in a program of its own run with TORV_EXACT_DEBUG set (the
// switch is read once a run): every 120th step logs one line a car, no other step any.

#include "tests/support/exact_step_field.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using torv::ee::from_host;

TEST(ExactPlayerTrace, EveryHundredTwentiethStepLogsEachCar) {
    ASSERT_NE(std::getenv("TORV_EXACT_DEBUG"), nullptr);
    kelv::test::LogCapture log;
    kelv::test::StepField s(3);
    s.script([](torv::sim::exact::ExactRace& r) {
        auto& c = r.cars[1];
        c.pos = {from_host(1.5f), from_host(-2.25f), from_host(3.0f)};
        c.speed = from_host(10.0f);
        c.gear = 3;
        c.laps = 2;
        c.lap_base = 1;
        c.sector = 1;
        c.f3e4 = from_host(12.5f);
        c.rank = 2;
        c.control = 1;
        c.driver_kind = 4;
        r.start.count = 0;
        r.flow.clock += 50;
    });
    for (int k = 0; k < 119; ++k) s.step();
    EXPECT_EQ(log.count_containing("exact car "), 0);
    s.step();
    EXPECT_EQ(log.count_containing("exact car "), 3);
    EXPECT_EQ(log.count("exact car 1: pos (1.5 -2.2 3.0) 36.0 km/h gear 3 laps 2 base 1 sector 1 progress 12.5 rank 2 "
                        "control 1 kind 4 finished 0 start 0 clock " +
                        std::to_string(s.race().flow.clock)),
              1u);
    EXPECT_EQ(log.count_containing("exact car 0: pos ("), 1);
    EXPECT_EQ(log.count_containing("exact car 2: pos ("), 1);
    for (int k = 0; k < 119; ++k) s.step();
    EXPECT_EQ(log.count_containing("exact car "), 3);
    s.step();
    EXPECT_EQ(log.count_containing("exact car "), 6);
}

} // namespace
