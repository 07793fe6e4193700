/*
 * Checks the rules of a split race: reading them from menu options, start distances from a
 * handicap, the bytes a boost level writes into a row and a pace takes from it, and the boards
 * that sort cars at timing points. The ArrivalBoard and SplitLists cases are sequences in which
 * later calls build on what earlier ones left, so the order of their lines matters. The last test
 * compares colours and stop shares with a Python script, through files in a temporary folder.
 */
#include "game/race/flow/split_rules.h"

#include "game/race/flow/license_rules.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

TEST(SplitRules, OptionsTakeOnlyIntegers) {
    // The float and the string hold usable numbers but the wrong type, so tire_damage and handicap
    // stay at 0 instead of becoming 1 and 3.
    menu::OptionMap options{{"split_race_laps", std::int32_t{5}},
                            {"split_tire_damage", 1.0f},
                            {"split_handicap", std::string("3")},
                            {"split_boost_level", std::int32_t{0}}};
    const SplitRules r = SplitRules::from_options(options);
    EXPECT_EQ(r.laps, 5);
    EXPECT_EQ(r.tire_damage, 0);
    EXPECT_EQ(r.handicap, 0);
    // An integer 0 is a real choice and must not be taken for an absent option, which gives level
    // 1 as checked below.
    EXPECT_EQ(r.boost_level, 0);
    const SplitRules d = SplitRules::from_options({});
    EXPECT_EQ(d.laps, 2);
    EXPECT_EQ(d.boost_level, 1);
}

TEST(SplitRules, HandicapStarts) {
    struct Case {
        std::int32_t h;
        std::int32_t mine, other;
    };
    // A positive handicap moves my car further back and a negative one the other car, while the
    // favoured car stays at -10. So 5 gives -20 against -10, and -30 gives -10 against -30.
    for (const Case c : {Case{5, -20, -10}, Case{-5, -10, -20}, Case{30, -30, -10}, Case{-30, -10, -30}}) {
        const auto mine = handicap_start(c.h, true);
        const auto other = handicap_start(c.h, false);
        ASSERT_TRUE(mine && other);
        EXPECT_EQ(mine->distance, c.mine) << c.h;
        EXPECT_EQ(other->distance, c.other) << c.h;
        EXPECT_EQ(mine->kind, 1);
        EXPECT_EQ(mine->speed, 0);
    }
    // Without a handicap there is no start to apply, and the result is empty.
    EXPECT_FALSE(handicap_start(0, true));
}

TEST(SplitRules, BoostTyresAndViews) {
    struct Case {
        std::int32_t level;
        std::array<std::uint8_t, 4> bytes; // 100, 104, 105, 106
    };
    // Levels 1 and 2 have byte sets of their own; 0 and 3 lie on either side of them and both give
    // 255, 0, 0, 0.
    for (const Case c : {Case{1, {0, 7, 20, 20}}, Case{2, {0, 20, 10, 20}}, Case{0, {255, 0, 0, 0}}, Case{3, {255, 0, 0, 0}}}) {
        std::vector<std::uint8_t> row(107, 0x55);
        put_boost(row, c.level);
        EXPECT_EQ(row[100], c.bytes[0]) << c.level;
        EXPECT_EQ(row[104], c.bytes[1]) << c.level;
        EXPECT_EQ(row[105], c.bytes[2]) << c.level;
        EXPECT_EQ(row[106], c.bytes[3]) << c.level;
        EXPECT_EQ(row[101], 0x55);
    }
    // The last byte written is 106, so a row needs 107 bytes. One byte less and nothing is
    // written, not even the bytes that would fit.
    std::vector<std::uint8_t> short_row(106, 0x55);
    put_boost(short_row, 1);
    EXPECT_EQ(short_row, std::vector<std::uint8_t>(106, 0x55));
    // The pace takes row bytes 100 and 104 to 106 as its balance bytes 1, 5, 6 and 7, and
    // nothing from a row under 107 bytes.
    std::vector<std::uint8_t> row(107);
    // Each byte holds its own index, so a balance byte below names the row byte it was taken from.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i);
    sim::ai::Pace pace;
    pace.balance_bytes.fill(0xEE);
    take_boost(row, pace);
    EXPECT_EQ(pace.balance_bytes, (std::array<std::uint8_t, 8>{0xEE, 100, 0xEE, 0xEE, 0xEE, 104, 105, 106}));
    sim::ai::Pace untouched;
    untouched.balance_bytes.fill(0xEE);
    take_boost(short_row, untouched);
    EXPECT_EQ(untouched.balance_bytes, (std::array<std::uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // A first argument of 2 or 3 replaces the given tyre 5 with 11 or 12, while 1 keeps it.
    EXPECT_EQ(split_tire(2, 5), 11);
    EXPECT_EQ(split_tire(3, 5), 12);
    EXPECT_EQ(split_tire(1, 5), 5);
    EXPECT_EQ(split_view(false, 1)[2], 8.0f);
    EXPECT_EQ(split_view(false, 0)[2], 16.0f);
    EXPECT_EQ(split_view(true, 0)[6], 320.0f);
}

TEST(ArrivalBoard, OrdersArrivalsBehindTheAnnouncedOnes) {
    ArrivalBoard board;
    board.points.resize(2);
    board.arrive(0, 1, 0, 5000);
    board.arrive(1, 1, 0, 5100);
    // told counts the arrivals already announced. Those at the front are fixed, so a later
    // insertion may sort by time only behind them.
    board.points[0].told = 1;
    board.arrive(2, 1, 0, 4000); // earlier than the announced one: right after it
    ASSERT_EQ(board.points[0].arrivals.size(), 3u);
    EXPECT_EQ(board.points[0].arrivals[0].car, 0u);
    EXPECT_EQ(board.points[0].arrivals[1].car, 2u);
    EXPECT_EQ(board.points[0].arrivals[2].car, 1u);
    // The point is on lap 1, so a car arriving with lap 0 is listed in laps_down with 1 - 0 = 1.
    board.arrive(3, 0, 0, 6000); // a lap down
    ASSERT_EQ(board.laps_down.size(), 1u);
    EXPECT_EQ(board.laps_down[0].car, 3u);
    EXPECT_EQ(board.laps_down[0].laps, 1);
    board.arrive(1, 2, 0, 9000); // a new lap starts the point over
    EXPECT_EQ(board.points[0].laps, 2);
    EXPECT_EQ(board.points[0].told, 0u);
    EXPECT_EQ(board.points[0].arrivals.size(), 1u);
    // The board has two points, so indexes 2 and -1 must both be dropped without touching point 1.
    board.arrive(1, 2, 2, 9000);
    board.arrive(1, 2, -1, 9000);
    EXPECT_EQ(board.points[1].arrivals.size(), 0u);
}

TEST(SplitLists, PassesBestsAndPace) {
    SplitLists lists;
    lists.reset(3);
    // The arguments are car, lap, column and time.
    lists.pass(0, 1, 0, 10000);
    lists.pass(1, 1, 0, 10500);
    lists.pass(0, 1, 1, 20000);
    lists.pass(1, 1, 1, 20300); // the gap shrank from 500 to 300
    EXPECT_EQ(lists.time(1, 1), 20300);
    // A best is the time between neighbouring columns, not the time of the pass: car 0 needed
    // 20000 - 10000 = 10000 to reach column 1.
    EXPECT_EQ(lists.best(0, 1), 10000);
    EXPECT_EQ(lists.best_round(1, 1), 1);
    // Both cars have passed columns 0 and 1 but not yet column 2, so this answer rests on the gaps
    // of 500 and 300. The check has to come before the passes of column 2 below.
    EXPECT_TRUE(lists.pace_up(1, 0, 2, 1));
    EXPECT_FALSE(lists.pace_up(0, 1, 2, 1)); // ahead
    EXPECT_FALSE(lists.pace_up(1, 0, 0, 1)); // first column of the first lap
    EXPECT_FALSE(lists.pace_up(1, 0, 4, 1));
    EXPECT_FALSE(lists.pace_up(1, 0, 2, 0));

    lists.pass(0, 2, 2, 30000);
    lists.pass(1, 1, 2, 30100); // an older lap: the list stays, the best still counts
    ASSERT_EQ(lists.lists()[2].passes.size(), 1u);
    EXPECT_EQ(lists.lists()[2].lap, 2);
    // Car 1 went from 20300 to 30100, which is 9800, and this counts although the pass itself was
    // too old for the list.
    EXPECT_EQ(lists.best(1, 2), 9800);
    EXPECT_EQ(lists.time(2, 1), -1);
    // Passes of the same lap are kept in time order, so 29000 goes in front of car 0's 30000
    // although it was reported later.
    lists.pass(2, 2, 2, 29000);
    EXPECT_EQ(lists.lists()[2].passes[0].first, 2);

    // A negative car and the columns -1 and 3, either side of the three that exist, are dropped.
    // The car list must not grow from them, and a car without a time reads -1.
    lists.pass(-1, 1, 0, 1);
    lists.pass(0, 1, -1, 1);
    lists.pass(0, 1, 3, 1);
    EXPECT_EQ(lists.cars().size(), 3u);
    EXPECT_EQ(lists.best(5, 0), -1);
    EXPECT_EQ(lists.best(2, 0), -1);
}

TEST(SectorColor, GreyWithoutValueAndARampOverPositions) {
    EXPECT_EQ(sector_color(1, false, 0, 16), 0x80181818u);
    EXPECT_EQ(sector_color(2, false, 0, 16), 0x80282828u);
    // Positions run from 0 to count - 1, so 15 of 16 is the far end of the ramp. The low byte
    // falls from 255 to 0 on the way.
    EXPECT_EQ(sector_color(0, true, 0, 16), 0x80323200u | 255u);
    EXPECT_EQ(sector_color(0, true, 15, 16), 0x80650000u);
}

// An outside check: python3 works both out with exact steps rounded toward zero to single
// floats. The console's multiply, divide and root are not exactly truncated: a colour channel
// whose exact product is a whole number reads one lower, a share lies within 3 units in the
// last place of the script's; the ends of the ramp agree exactly.
TEST(SectorColor, ColoursAndStopSharesEqualAnOutsideScript) {
    // Without python3 the test ends here and compares nothing.
    if (!kelv::test::require_program("python3")) return;
    const std::vector<std::array<float, 3>> speeds = {
        {0.2f, 0, 0}, {0, 0, 0}, {0.1f, 0.05f, -0.2f}, {0.3f, 0, 0.1f}, {-0.27f, 0.01f, 0.0f},
        {0.41f, 0, 0.05f}, {0.0001f, 0.2f, 0.3f}, {0.4166666f, 0, 0}, {0.2777777f, 0, 0}, {1.5f, 0, 0}};
    std::ostringstream input;
    for (int p = 0; p < 16; ++p) input << "color " << p << " 16\n";
    for (const auto& v : speeds)
        for (int eu = 0; eu < 2; ++eu) {
            char line[80];
            // Speeds travel as the hex of their bits, so no decimal rounding comes between the two
            // sides. A line takes 34 characters, well inside the buffer.
            std::snprintf(line, sizeof line, "stop %08x %08x %08x %d\n", std::bit_cast<std::uint32_t>(v[0]),
                          std::bit_cast<std::uint32_t>(v[1]), std::bit_cast<std::uint32_t>(v[2]), eu);
            input << line;
        }
    kelv::test::TempDir dir;
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script reads it.
    std::ofstream(in) << input.str();
    ASSERT_EQ(kelv::test::run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/sector_stop.py < " + in + " > " + out), 0);
    std::ifstream answers(out);
    std::string word;
    // Answers carry no labels and are matched by order alone: the 16 colours first, then every
    // speed with eu 0 and 1. These loops must run in the same order as those that wrote the input.
    for (int p = 0; p < 16; ++p) {
        ASSERT_TRUE(answers >> word);
        const auto theirs = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        const std::uint32_t ours = sector_color(0, true, p, 16);
        if (p == 0 || p == 15) {
            EXPECT_EQ(ours, theirs) << p;
        }
        // Channels are compared byte by byte, and ours may be equal or one lower but never higher.
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>(theirs >> shift & 0xFF), b = static_cast<int>(ours >> shift & 0xFF);
            EXPECT_TRUE(b == a || b == a - 1) << p << " channel " << shift / 8 << ": " << b << " against " << a;
        }
    }
    for (const auto& v : speeds)
        for (int eu = 0; eu < 2; ++eu) {
            CarState s;
            // All wheels get the same flags in every case, so the answers differ by velocity and
            // release alone.
            for (auto& w : s.wheels) w.surface_flags = 4;
            s.velocity = v;
            const auto share = stopped_in_box(s, eu ? sim::Release::europe : sim::Release::us);
            ASSERT_TRUE(answers >> word);
            if (word == "none") {
                EXPECT_FALSE(share.has_value()) << v[0] << " " << eu;
            } else {
                ASSERT_TRUE(share.has_value()) << v[0] << " " << eu;
                // The signed 64-bit type lets the difference of two 32-bit patterns go below zero.
                // For floats of one sign that difference counts units in the last place.
                const auto theirs = static_cast<std::int64_t>(std::stoul(word, nullptr, 16));
                const auto ours = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(*share));
                EXPECT_LE(std::abs(ours - theirs), 3) << v[0] << " " << eu;
                EXPECT_NEAR(*share, std::bit_cast<float>(static_cast<std::uint32_t>(theirs)), 1e-6f);
            }
        }
}

} // namespace
} // namespace kelv::test
