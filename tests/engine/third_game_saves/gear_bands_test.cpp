// The gear bands of the settings pages against python3's reading of their rules
// (gear_bands_check.py), over hand-picked ratio lists, the 32-bit extremes and seeded ones.
#include "engine/third_game_saves/setting_sliders.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The results of gear_bands go into a text file next to their inputs, and the script works them
// out again on its own. Python's integers do not overflow, so a difference in 32-bit arithmetic
// would show.
TEST(GearBands, Python3AgreesOnEveryList) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct List {
        std::int32_t n;
        std::array<std::int32_t, 8> ratios;
    };
    // Besides ordinary falling ratios, the lists try gear counts of zero, below zero and above
    // seven, equal, rising and negative ratios, and neighbours of kMax and kMin, whose difference
    // does not fit in 32 bits.
    std::vector<List> lists = {
        {4, {3200, 3000, 2000, 1500, 1200, 0, 0, 0}},
        {7, {-3000, 3500, 3000, 2500, 2000, 1600, 1300, 1100}},
        {9, {0, 3500, 3000, 2500, 2000, 1600, 1300, 1100}},
        {1, {0, 1, 0, 0, 0, 0, 0, 0}},
        {0, {5, 5, 5, 5, 5, 5, 5, 5}},
        {-3, {5, 5, 5, 5, 5, 5, 5, 5}},
        {2, {0, -7, -5, 0, 0, 0, 0, 0}},
        {7, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
        {7, {kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin}},
        {7, {0, kMax, kMin, kMax, kMin, kMax, kMin, kMax}},
        {3, {0, 1000, 2000, 3000, 0, 0, 0, 0}},
    };
    // The fixed seed gives the same 500 lists on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        // Counts from 0 to 8; the ratios below span the whole signed range.
        List l{static_cast<std::int32_t>(rng() % 9), {}};
        for (auto& r : l.ratios) r = static_cast<std::int32_t>(rng());
        lists.push_back(l);
    }
    std::ostringstream text;
    for (const List& l : lists) {
        // One line per list: the count, its eight ratios, then the computed bands.
        text << l.n;
        for (const std::int32_t r : l.ratios) text << ' ' << r;
        for (const std::int32_t v : torv::game::gear_bands(l.ratios, l.n)) text << ' ' << v;
        text << '\n';
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "bands.txt", text.str());
    const auto out = kelv::test::command_output("python3 '" KELV_SETTINGS_DIR "/gear_bands_check.py' '" +
                                                (dir / "bands.txt").string() + "'");
    EXPECT_EQ(out.status, 0) << out.out;
    // The count, 11 picked and 500 seeded lists, proves that the script read the file to its end.
    EXPECT_EQ(out.out, "checked " + std::to_string(lists.size()) + " lists\n");
}

} // namespace
