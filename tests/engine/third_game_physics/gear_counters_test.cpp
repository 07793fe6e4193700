// The kickdown counters and the sequential lockout against gear_counters.py, which replays
// their integer logic over random pedal and shift sequences: they agree step for step.

#include "engine/third_game_physics/gear_choice.h"
#include "engine/third_game_physics/gear_step.h"

#include "engine/base/ee_constants.h"
#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

TEST(GearCounters, AgreeWithTheScriptStepForStep) {
    // Without python3 the test ends here and compares nothing.
    if (!kelv::test::require_program("python3")) return;
    constexpr int kSteps = 4000;
    int kicks = 0, shifts = 0, held = 0;
    for (int rate : {60, 50}) {
        for (unsigned seed : {1u, 77u, 4242u}) {
            const auto values = kelv::test::script_values(
                "gear_counters.py", " " + std::to_string(seed) + " " + std::to_string(kSteps) + " " + std::to_string(rate));
            // Three values for each step: the inputs, the kickdown state and the gear state.
            ASSERT_EQ(values.size(), 3u * kSteps);
            Car car{};
            car.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
            car.emulation.steps_per_second = rate;
            // This start has to match the script's own, since a difference here would carry
            // through the later steps.
            car.p.d.gears = 5;
            car.gear = 3;
            car.clutch = 1;
            car.pedal_style = 3;
            car.kickdown = 1;
            car.shift_lockout = static_cast<std::uint8_t>(rate == 50 ? 10 : 12);
            for (int i = 0; i < kSteps; ++i) {
                const std::string n = std::to_string(i);
                // One word packs the inputs: pedal case in the low byte, then the two signed
                // requests. 0x00FF01 is full throttle with a shift request of -1.
                const std::uint32_t in = values.at("in_" + n);
                const unsigned pedal = in & 0xFF;
                // Cases 2 and 4 share the half throttle, but 4 adds full brake, so the counters
                // are also tried with both pedals down.
                const F pedals[] = {F{}, torv::ee::constants::kOne, from_host(0.5f), from_host(0.2f), from_host(0.5f)};
                car.throttle_pedal = pedals[pedal];
                car.brake_pedal = pedal == 4 ? torv::ee::constants::kOne : F{};
                car.shift_req = static_cast<std::int8_t>(in >> 8 & 0xFF);
                car.reverse_req = static_cast<std::int8_t>(in >> 16 & 0xFF);
                // Copied before the step, which changes both, so that the tallies below can tell a
                // move from a hold.
                const std::uint8_t level = car.kickdown, lockout = car.shift_lockout;
                // The order matters: the kickdown moves first, the decision then reads it, and a
                // gear is set only when the decision is not negative.
                kickdown_step(car);
                const int d = gear_decision(car, GearSettings{});
                if (d >= 0) set_gear(car, static_cast<std::uint8_t>(d));
                const std::uint32_t kick = car.kickdown | car.kickdown_timer << 8 | car.kickdown_count << 16;
                // The mask turns a decision of -1 into 0xFF, which keeps its sign bits out of the
                // rest of the word.
                const std::uint32_t gear = car.gear | car.shift_lockout << 8 | (static_cast<std::uint32_t>(d) & 0xFF) << 16;
                ASSERT_EQ(kick, values.at("kick_" + n)) << rate << " " << seed << " step " << i;
                ASSERT_EQ(gear, values.at("gear_" + n)) << rate << " " << seed << " step " << i;
                kicks += car.kickdown != level;
                shifts += d >= 0;
                // Counts steps where the lockout stayed at 1 without a shift, that is, was held
                // and did not run out.
                held += lockout == 1 && car.shift_lockout == 1 && d < 0;
            }
        }
    }
    // The runs moved the kickdown level, shifted and held the lockout.
    EXPECT_GT(kicks, 20);
    EXPECT_GT(shifts, 100);
    EXPECT_GT(held, 100);
}

} // namespace
