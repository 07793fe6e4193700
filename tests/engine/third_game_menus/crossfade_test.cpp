/*
 * Tests the crossfade gains, a table of 1025 entries for steps 0 to 1024 that rises from 0 to
 * 4096, against edge values and a table computed by a separate script.
 */
#include "engine/third_game_menus/crossfade.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace torv::sound {
namespace {

// First in the program, so that both threads ask before anyone else has.
TEST(Crossfade, TwoThreadsAskingFirstGetOneTable) {
    const std::array<std::uint16_t, 1025>* seen[2] = {};
    std::uint16_t gains[2] = {};
    std::thread a([&] { seen[0] = &crossfade_table(); gains[0] = crossfade_gain(700); });
    std::thread b([&] { seen[1] = &crossfade_table(); gains[1] = crossfade_gain(700); });
    // Both joins must come before the results are read, as they make the threads' writes visible
    // here.
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(gains[0], gains[1]);
    EXPECT_EQ(gains[0], (*seen[0])[700]);
}

TEST(Crossfade, Steps) {
    struct Case {
        int step;
        std::uint16_t gain;
    } cases[] = {{-5, 0}, {0, 0}, {512, 2896}, {1024, 4096}, {5000, 4096}, {-2147483647 - 1, 0}, {2147483647, 4096}};
    for (const Case& c : cases) EXPECT_EQ(crossfade_gain(c.step), c.gain) << c.step;
}

TEST(Crossfade, EqualsATableComputedInPython) {
    if (!kelv::test::require_program("python3")) return;
    const auto out = kelv::test::command_output("python3 " KELV_THIRD_GAME_MENUS_TEST_DIR "/crossfade_table.py");
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);
    int expected = 0, step = 0;
    while (lines >> expected) {
        ASSERT_LE(step, 1024);
        EXPECT_EQ(crossfade_gain(step), expected) << step;
        ++step;
    }
    // Catches a script that printed too few numbers, which the loop alone would accept.
    EXPECT_EQ(step, 1025);
}

} // namespace
} // namespace torv::sound
