// The player step allocates nothing once its buffers have grown: 600 steps of eight cars
// (two of them remote) with a pad, hits, contacts, a lap or a split crossing every step and
// the timing line, counted by the replaced operator new.

#include "tests/support/exact_step_field.h"
#include "tests/support/new_counter.h"

#include <gtest/gtest.h>

namespace {

using kelv::test::event;
using torv::ee::from_host;

TEST(ExactPlayerAllocations, SteadyStepsAllocateNothing) {
    kelv::test::StepField s(8);
    s.field->first_remote = 6;
    s.field->remotes.resize(2);
    s.field->remotes[0].has_pose = true;
    for (int i = 0; i < 8; ++i) s.car(i).laps = 1;
    s.script([](torv::sim::exact::ExactRace& r) {
        r.hits.assign({{0, 0, 0, from_host(0.1f)}, {2, 1, 0, from_host(0.01f)}, {40, 1, 0, from_host(1.0f)}});
        r.contacts.assign({{6, 0, 1.0f, 1.0f, 1.0f, 1.0f}, {7, 6, 1.0f, 1.0f, 1.0f, 1.0f}});
        r.events.assign({event(12, 0), event(14, 0, 1000), event(12, 4)});
        r.cars[3].laps += 1; // a lap each step
        r.cars[3].x530 += 16;
        r.flow.clock += 50;
    });
    torv::PadState pad;
    pad.press(torv::PadButton::Cross, 0.5f);
    const auto run = [&](int steps) {
        for (int k = 0; k < steps; ++k) {
            s.player().set_pad(&pad);
            s.step();
            s.field->remote_hits.clear(); // the owner takes them every frame
        }
    };
    const long long start = kelv::test::new_count();
    run(5);
    ASSERT_GT(kelv::test::new_count() - start, 0) << "the first steps grow the buffers, and the counter sees it";
    ASSERT_FALSE(s.field->crossings.empty());
    ASSERT_EQ(s.field->contact_times.size(), 1u);
    for (auto& list : s.field->record->pads) list.reserve(list.size() + 700); // the recording's own growth

    const long long before = kelv::test::new_count();
    run(600);
    EXPECT_EQ(kelv::test::new_count() - before, 0);
    EXPECT_EQ(s.field->steps, 605);
    EXPECT_EQ(s.field->crossings.size(), 3u) << "car 0's split, car 3's lap, car 4's split";
    EXPECT_EQ(s.field->record->frames, 605u);
}

} // namespace
