/*
 * Runs the race results functions on hand-worked tables, fixed texts and, for the top speed and
 * the sector bars, a second form written out in console floats. Most cases are rows of a local
 * table walked in a loop, with SCOPED_TRACE naming the row that failed. The movie tests feed the
 * loaders from Files, a reader held in memory that records each path asked for, so that they can
 * check which files were read and in what order. Movie bytes come from good_movie and
 * corrupt_movie, and the expected log text comes from the parser itself through parse_error.
 */
#include "game/race/flow/race_results.h"
#include "engine/base/ee_float.h"

#include "game/race/movie/strobe_movie.h"
#include "tests/support/log_capture.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

// The name is matched whole and with its case: "License" with a capital gets 3 and 7, the same
// pair as time_trial, and not the 1 and 1 of "license". Practice, photo_drive and machinetest
// share kind 3 with freerun and differ in the run kind alone.
TEST(RaceResults, KindAndRunKindFollowTheSequence) {
    struct Case {
        const char* sequence;
        std::int32_t kind;
        std::int32_t run_kind;
    };
    const Case cases[] = {
        {"championship", 4, 1}, {"solo_event", 0, 1}, {"license", 1, 1},     {"license_race", 1, 1},
        {"mission", 2, 1},      {"freerun", 3, 1},    {"practice", 3, 3},    {"photo_drive", 3, 4},
        {"machinetest", 3, 6},  {"time_trial", 3, 7}, {"split_battle", 3, 7}, {"", 3, 7},
        {"License", 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        EXPECT_EQ(result_kind(c.sequence), c.kind);
        EXPECT_EQ(result_run_kind(c.sequence), c.run_kind);
    }
}

// A time meets a target when it is no greater than it, and a target of zero or less counts as not
// set. So 70 against gold 60, no silver and bronze 80 is level 2, and a time of 0 with only silver
// set is level 1: a missing gold is never earned.
TEST(RaceResults, MedalLevelEarnsATargetMetExactly) {
    struct Case {
        const char* name;
        std::int64_t t, gold, silver, bronze;
        int level;
    };
    const Case cases[] = {
        {"exactly_gold", 60'000, 60'000, 62'000, 64'000, 0},
        {"one_ms_slower_is_silver", 60'001, 60'000, 62'000, 64'000, 1},
        {"exactly_bronze", 64'000, 60'000, 62'000, 64'000, 2},
        {"slower_than_bronze", 64'001, 60'000, 62'000, 64'000, 3},
        {"no_targets", 1, 0, 0, 0, 3},
        {"negative_targets", 1, -1, -1, -1, 3},
        {"silver_only_met", 10, 0, 50, 0, 1},
        {"silver_only_missed", 51, 0, 50, 0, 3},
        {"silver_only_fast_is_not_gold", 0, 0, 50, 0, 1},
        {"gold_missed_no_silver_bronze_met", 70, 60, 0, 80, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(medal_level(c.t, c.gold, c.silver, c.bronze), c.level);
    }
    EXPECT_STREQ(medal_name(0), "gold");
    EXPECT_STREQ(medal_name(1), "silver");
    EXPECT_STREQ(medal_name(2), "bronze");
    EXPECT_STREQ(medal_name(3), "failed");
    // A level outside the table reads as failed, so a negative one picks no medal.
    EXPECT_STREQ(medal_name(-1), "failed");
}

// The first time counts from 1 to 359'999'998. The value 359'999'999 stands for no time, as in the
// best time cases below, so it gives way to the second argument just as zero and negative times
// do.
TEST(RaceResults, TargetTimeTakesTheQuickWorkOnlyWhenSet) {
    EXPECT_EQ(target_time(1, 500), 1);
    EXPECT_EQ(target_time(45'000, 500), 45'000);
    EXPECT_EQ(target_time(0, 500), 500);
    EXPECT_EQ(target_time(-7, 500), 500);
    EXPECT_EQ(target_time(359'999'999, 500), 500);
    EXPECT_EQ(target_time(359'999'998, 500), 359'999'998);
}

// The prize arrives in 64 bits and has to fit a signed 32-bit field. 2'147'483'648 is one past
// that range and would turn negative if merely narrowed, so it is held at 2'147'483'647; anything
// below zero becomes 0.
TEST(RaceResults, PrizeIsClampedToTheQuickWorksRange) {
    EXPECT_EQ(clamp_prize(2'147'483'648LL), 2'147'483'647);
    EXPECT_EQ(clamp_prize(INT64_MAX), 2'147'483'647);
    EXPECT_EQ(clamp_prize(2'147'483'647LL), 2'147'483'647);
    EXPECT_EQ(clamp_prize(15'000), 15'000);
    EXPECT_EQ(clamp_prize(0), 0);
    EXPECT_EQ(clamp_prize(-1), 0);
    EXPECT_EQ(clamp_prize(INT64_MIN), 0);
}

// The top speed in console floats, one operation per line in the formula's order.
std::int32_t plain_top_speed(torv::ee::F v) {
    // Each step stays a console float, so rounding and saturation happen after every operation.
    // Joining steps in host floats could change the last digit.
    const torv::ee::F a = torv::ee::mul(v, torv::ee::from_int(60));
    const torv::ee::F b = torv::ee::mul(a, torv::ee::from_int(60));
    // Adding 5 before dividing by 10 makes the final truncation round to the nearest: 3,606 gives
    // 361.1 and so 361, where the bare division would give 360.
    const torv::ee::F c = torv::ee::add(b, torv::ee::from_int(5));
    const torv::ee::F d = torv::ee::div(c, torv::ee::from_int(10));
    return torv::ee::to_int(d);
}

TEST(RaceResults, TopSpeedInHundredthsMatchesThePlainConsoleForm) {
    // Besides ordinary speeds the list holds the two ends where console and host floats part:
    // 1e-39f is a denormal on the host, and FLT_MAX overflows at the first multiplication.
    const float speeds[] = {0.0f, 1e-39f, 83.33f, FLT_MAX, 1.0f};
    for (float v : speeds) {
        SCOPED_TRACE(v);
        const torv::ee::F f = torv::ee::from_host(v);
        EXPECT_EQ(top_speed_hundredths(f), plain_top_speed(f));
    }
    // Hand-worked: 1 m/s is 3600 m/h, (3600 + 5) / 10 = 360.5, truncated.
    EXPECT_EQ(top_speed_hundredths(torv::ee::from_host(1.0f)), 360);
    EXPECT_EQ(top_speed_hundredths(torv::ee::from_host(0.0f)), 0);
    // A denormal reads as zero on the console: (0 + 5) / 10 truncates to 0.
    EXPECT_EQ(top_speed_hundredths(torv::ee::from_host(1e-39f)), 0);
    // The largest float saturates instead of wrapping.
    EXPECT_EQ(top_speed_hundredths(torv::ee::from_host(FLT_MAX)), INT32_MAX);
    // 83.33 m/s is about 299,988 m/h: near 29,999.
    const std::int32_t fast = top_speed_hundredths(torv::ee::from_host(83.33f));
    // (299,988 + 5) / 10 is 29,999.3, so 29,999 is the decimal answer. The lower bound leaves room
    // for one unit lost to float rounding.
    EXPECT_GE(fast, 29'998);
    EXPECT_LE(fast, 29'999);
}

// A candidate is taken when it is above zero and either beats the stored time or finds none there.
// A stored value of zero or less counts as none, and 359'999'999 needs no special case since a
// real time is smaller. Equal times leave the stored one.
TEST(RaceResults, BestTimeKeepsTheFasterValidTime) {
    struct Case {
        const char* name;
        std::int64_t candidate, stored;
        std::int32_t after;
    };
    const Case cases[] = {
        {"first_time_over_no_time", 61'000, 359'999'999, 61'000},
        {"first_time_over_zero", 61'000, 0, 61'000},
        {"first_time_over_negative", 61'000, -5, 61'000},
        {"faster_replaces", 60'000, 61'000, 60'000},
        {"slower_keeps", 62'000, 61'000, 61'000},
        {"equal_keeps", 61'000, 61'000, 61'000},
        {"failed_run_keeps_no_time", -1, 359'999'999, 359'999'999},
        {"zero_candidate_keeps", 0, 61'000, 61'000},
        {"huge_candidate_keeps", 5'000'000'000LL, 359'999'999, 359'999'999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best_time_after(c.candidate, c.stored), c.after);
    }
}

// The rule depends on the sequence. Both license names keep a time whatever the other arguments
// here, machinetest does so for 1 but not for 3, time_trial and freerun need the last flag, and
// championship refuses even with it.
TEST(RaceResults, BestTimeIsKeptForTimedSequencesOnly) {
    EXPECT_TRUE(keeps_best_time("license", 0, false));
    EXPECT_TRUE(keeps_best_time("license_race", 3, false));
    EXPECT_TRUE(keeps_best_time("machinetest", 1, false));
    EXPECT_FALSE(keeps_best_time("machinetest", 3, false));
    EXPECT_FALSE(keeps_best_time("time_trial", 0, false));
    EXPECT_TRUE(keeps_best_time("time_trial", 0, true));
    EXPECT_TRUE(keeps_best_time("freerun", 0, true));
    EXPECT_FALSE(keeps_best_time("freerun", 0, false));
    EXPECT_FALSE(keeps_best_time("championship", 0, true));
}

// Standing and tyre belong to the row index and not to the car: Rival A takes 4 and 2 from the old
// row 0, whoever stood there. Everything else in a row is built anew from the cars.
TEST(RaceResults, GridRowsKeepStandingAndTyreByIndexAndTimesOnlyWhenThePlayerFinished) {
    std::vector<menu::QuickRow> before(2);
    before[0].standing = 4;
    before[0].tire = 2;
    before[0].value = 77;
    before[0].name = "old";
    before[1].standing = 9;
    before[1].tire = 1;
    const std::vector<GridCar> cars = {
        {2, "Rival A", 3, true, 80'000},
        {0, "Player", 1, true, 81'500},
        {1, "Rival B", 0, false, -1},
    };
    // -7 is neither a row nor the -1 that means no player, so a call that failed to write the
    // index would show.
    std::int32_t player_row = -7;
    const auto rows = grid_rows(before, cars, player_row);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(player_row, 1);
    EXPECT_EQ(rows[0].name, "Rival A");
    EXPECT_EQ(rows[0].paint, 3);
    EXPECT_EQ(rows[0].standing, 4);
    EXPECT_EQ(rows[0].tire, 2);
    // The old row held 77 here, so this proves that the value is reset and not carried along with
    // standing and tyre.
    EXPECT_EQ(rows[0].value, 0);
    EXPECT_EQ(rows[0].time, 80'000);
    EXPECT_EQ(rows[1].standing, 9);
    EXPECT_EQ(rows[1].tire, 1);
    EXPECT_EQ(rows[1].time, 81'500);
    // There were two old rows, so index 2 has nothing to carry over and gets -1 for both fields.
    EXPECT_EQ(rows[2].standing, -1);
    EXPECT_EQ(rows[2].tire, -1);
    // Rival B did not finish. His -1 is turned into the no-time value rather than copied.
    EXPECT_EQ(rows[2].time, 359'999'999);

    // The player out: nobody's time is kept.
    const std::vector<GridCar> unfinished = {{1, "Rival", 0, true, 70'000}, {0, "Player", 0, false, -1}};
    const auto out = grid_rows({}, unfinished, player_row);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(player_row, 1);
    EXPECT_EQ(out[0].time, 359'999'999);
    EXPECT_EQ(out[1].time, 359'999'999);

    // The row count follows the cars, so two old rows with no cars give no rows, and the player's
    // index goes to -1.
    const auto none = grid_rows(before, {}, player_row);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(player_row, -1);
}

// Consecutive whole numbers are exact in a float, so the expected means and ranks can be worked
// out by hand.
std::vector<float> samples(std::size_t n, float first) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = first + static_cast<float>(i);
    return out;
}

TEST(RaceResults, TimingOfTwelveFramesIsOverTheLastSix) {
    // Work 0..11 and frames 100..111: the last six are 6..11 and 106..111.
    std::vector<float> work = samples(12, 0);
    std::vector<float> frame = samples(12, 100);
    const auto lines = timing_lines(work, frame);
    ASSERT_EQ(lines.size(), 2u);
    // The median is the sorted sample at index 6 / 2 = 3, which is 9, and not 8.5, the average of
    // the middle pair. The 99% figure sits at index 6 * 99 / 100 = 5 after truncation, which here
    // is also the worst.
    EXPECT_EQ(lines[0], "Drive: work per frame over 6 frames: mean 8.50 ms, median 9.00, 99% 11.00, worst 11.00");
    EXPECT_EQ(lines[1], "Drive: frame interval over 6 frames: mean 108.50 ms, median 109.00, 99% 111.00, worst 111.00");
    // Reporting empties both lists, so the same samples are not counted again by a later call.
    EXPECT_TRUE(work.empty());
    EXPECT_TRUE(frame.empty());
}

TEST(RaceResults, TimingOfTwoHundredFramesSkipsThirtyAndSorts) {
    // Descending samples 199..0: the 170 after the first 30 are 169..0.
    std::vector<float> work(200), frame(200);
    for (int i = 0; i < 200; ++i) {
        work[i] = static_cast<float>(199 - i);
        // A tenth of the work sample gives the two lists different figures, so a mix-up between
        // them would show in the text.
        frame[i] = static_cast<float>(199 - i) / 10.0f;
    }
    // The order matters: unsorted, index 85 of the kept 169..0 would be 84 and index 168 would be
    // 1, instead of 85 and 168. The warm-up left out is 30 frames here but half the list for 12
    // and 10 frames.
    const auto lines = timing_lines(work, frame);
    ASSERT_EQ(lines.size(), 2u);
    // Mean of 0..169 is 84.5; median index 85; 99% index 168.
    EXPECT_EQ(lines[0], "Drive: work per frame over 170 frames: mean 84.50 ms, median 85.00, 99% 168.00, worst 169.00");
    EXPECT_EQ(lines[1], "Drive: frame interval over 170 frames: mean 8.45 ms, median 8.50, 99% 16.80, worst 16.90");
}

// Nine samples are too few for a line, while ten give one in the next test. The lists stay as they
// are, so the samples can still count in a later call.
TEST(RaceResults, TimingUnderTenFramesLogsNothingAndKeepsTheLists) {
    std::vector<float> work = samples(9, 1);
    std::vector<float> frame = samples(9, 1);
    EXPECT_TRUE(timing_lines(work, frame).empty());
    EXPECT_EQ(work.size(), 9u);
    EXPECT_EQ(frame.size(), 9u);
}

// The limit of ten applies to each list by itself. The three work samples give no line yet are
// cleared along with the reported frames. Of the frames 1..10 the first five are left out, so
// 6..10 give mean and median 8.
TEST(RaceResults, TimingWithAShortWorkListGivesOnlyTheFrameLine) {
    std::vector<float> work = samples(3, 1);
    std::vector<float> frame = samples(10, 1);
    const auto lines = timing_lines(work, frame);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Drive: frame interval over 5 frames: mean 8.00 ms, median 8.00, 99% 10.00, worst 10.00");
    EXPECT_TRUE(work.empty());
}

// Seconds run on past 59 without turning into minutes, and milliseconds are padded to three
// digits, so 61'005 is "61.005". A difference needs its sign apart from the number: -999 ms has
// zero whole seconds, which alone would lose the minus. A reference time of zero or less gives no
// text.
TEST(RaceResults, SecondsAndDifferenceTexts) {
    EXPECT_EQ(seconds_text(63'456), "63.456");
    EXPECT_EQ(seconds_text(59'999), "59.999");
    EXPECT_EQ(seconds_text(61'005), "61.005");
    EXPECT_EQ(seconds_text(0), "0.000");
    EXPECT_EQ(time_difference_text(60'000, 60'000), "+0.000");
    EXPECT_EQ(time_difference_text(59'001, 60'000), "-0.999");
    EXPECT_EQ(time_difference_text(62'345, 60'000), "+2.345");
    EXPECT_EQ(time_difference_text(62'345, 0), "");
    EXPECT_EQ(time_difference_text(62'345, -1), "");
}

// A template without %d, such as "points", is replaced by the usual "%c%d pt". One with %d but no
// %c is used and simply drops the sign. Only the first of each directive is filled, so a later "%d
// %s" stays as plain text.
TEST(RaceResults, PointTextFillsSignThenPoints) {
    EXPECT_EQ(point_text("%c%d pt", '+', 10), "+10 pt");
    EXPECT_EQ(point_text("", ' ', 3), " 3 pt");
    EXPECT_EQ(point_text("points", '+', 3), "+3 pt");
    EXPECT_EQ(point_text("%d PTS", '+', 8), "8 PTS");
    EXPECT_EQ(point_text("%c%d / %d %s", ' ', 5), " 5 / %d %s");
    // A sign given as '%' does not make a second directive.
    EXPECT_EQ(point_text("%c%d", '%', 4), "%4");
}

// The last two characters give way to the race index plus one, held to 01..99: index 4 gives "05"
// and -3 gives "01". The index has to be limited before one is added, as INT64_MAX + 1 would
// overflow. A code shorter than two characters comes back unchanged.
TEST(RaceResults, ChampionshipCodeNumbersTheSeriesRace) {
    EXPECT_EQ(championship_code("sr0107", 0), "sr0101");
    EXPECT_EQ(championship_code("sr0107", 4), "sr0105");
    EXPECT_EQ(championship_code("sr0107", 98), "sr0199");
    EXPECT_EQ(championship_code("sr0107", 500), "sr0199");
    EXPECT_EQ(championship_code("sr0107", -3), "sr0101");
    EXPECT_EQ(championship_code("sr0107", INT64_MAX), "sr0199");
    EXPECT_EQ(championship_code("07", 2), "03");
    EXPECT_EQ(championship_code("7", 2), "7");
    EXPECT_EQ(championship_code("", 2), "");
}

// A positive first count wins, cut to 99; zero or less falls back to the second count.
TEST(RaceResults, NextRaceLaps) {
    EXPECT_EQ(next_race_laps(150, 3), 99);
    EXPECT_EQ(next_race_laps(99, 3), 99);
    EXPECT_EQ(next_race_laps(5, 3), 5);
    EXPECT_EQ(next_race_laps(0, 3), 3);
    EXPECT_EQ(next_race_laps(-2, 4), 4);
}

// Entry 0 is the player, and without a lap above zero there is no grid at all, even when the
// others have laps.
TEST(RaceResults, FreeQualifyGridNeedsThePlayersLap) {
    const std::vector<std::int64_t> no_player = {-1, 60'000, 59'000};
    EXPECT_FALSE(qualify_grid(no_player).has_value());
    EXPECT_FALSE(qualify_grid({}).has_value());
    const std::vector<std::int64_t> zero_player = {0, 60'000};
    EXPECT_FALSE(qualify_grid(zero_player).has_value());

    const std::vector<std::int64_t> laps = {61'000, 60'000, -1};
    const auto grid = qualify_grid(laps);
    ASSERT_TRUE(grid.has_value());
    // The player's 61'000 goes behind the 60'000 of car 1, and the car with no lap goes last
    // although -1 is the smallest number. The text line pairs each lap, in input order, with the
    // grid entry at the same index.
    EXPECT_EQ(*grid, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(qualify_grid_line(laps, *grid), " 61000->1 60000->0 -1->2");
}

// For "license" the last number must reach 6003 to give 1, a limit that license_race does not
// have, as 10 is enough there. The first flag gives 2 for license and freerun, and the second
// holds license at 0 even with 90'000.
TEST(RaceResults, QuickMenuReplayValueAndFill) {
    EXPECT_EQ(quick_replay_value("license", false, false, 6002), 0);
    EXPECT_EQ(quick_replay_value("license", false, false, 6003), 1);
    EXPECT_EQ(quick_replay_value("license", true, false, 9000), 2);
    EXPECT_EQ(quick_replay_value("license", false, true, 90'000), 0);
    EXPECT_EQ(quick_replay_value("license_race", false, false, 10), 1);
    EXPECT_EQ(quick_replay_value("freerun", true, false, 10), 2);
    EXPECT_TRUE(quick_fills("license", false));
    EXPECT_TRUE(quick_fills("freerun", false));
    EXPECT_FALSE(quick_fills("championship", false));
    EXPECT_TRUE(quick_fills("championship", true));
    EXPECT_FALSE(quick_fills("mission", false));
    EXPECT_FALSE(quick_fills("solo_event", false));
}

// A reader over named files that counts its reads.
struct Files {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> asked;
    // The reader holds a pointer to this object, so the Files must stay in place for as long as
    // the reader is used.
    MovieReader reader() {
        return [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // The path is noted before the lookup, so a file that is missing still shows in the
            // order of reads.
            asked.push_back(path);
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::vector<std::uint8_t> good_movie(float width) {
    StrbMovie movie;
    movie.width = width;
    return strb_file(movie);
}

// A movie with the magic and its size whose tables point past its end.
std::vector<std::uint8_t> corrupt_movie() {
    std::vector<std::uint8_t> bytes = good_movie(100);
    // Only these eight bytes change. The front of the file and its size stay good, so the loader's
    // first check passes and the failure comes from the parser.
    for (std::size_t i = 0x30; i < 0x38; ++i) bytes[i] = 0xFF;
    return bytes;
}

// Returns the parser's own message, so the log checks follow its wording instead of repeating it.
// An empty result means that the bytes parsed.
std::string parse_error(const std::vector<std::uint8_t>& bytes) {
    try {
        (void)StrobeMovie::parse(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A first file under 192 bytes or with a wrong first byte counts as not there, and the second is
// tried. When both fail the check, or neither exists, the result is null.
TEST(RaceResultsMovie, AShortOrForeignFirstFileFallsBack) {
    const std::vector<std::uint8_t> fallback = good_movie(300);
    std::vector<std::uint8_t> short_one = good_movie(200);
    // resize would pad a smaller file with zeros instead of cutting it, so the built movie has to
    // reach 192 bytes for the 191-byte case to mean anything.
    ASSERT_GE(short_one.size(), 192u);
    short_one.resize(191);
    std::vector<std::uint8_t> foreign = good_movie(200);
    foreign[0] = 'X';
    for (const auto& first : {short_one, foreign}) {
        Files f;
        f.files[kResultsMovie] = first;
        f.files[kResultsMovieFallback] = fallback;
        const auto movie = load_results_movie(f.reader());
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(f.asked, (std::vector<std::string>{"menu/common/result.strb", "menu/result.strb"}));
    }
    Files both_bad;
    both_bad.files[kResultsMovie] = short_one;
    both_bad.files[kResultsMovieFallback] = foreign;
    EXPECT_EQ(load_results_movie(both_bad.reader()), nullptr);
    Files none;
    EXPECT_EQ(load_results_movie(none.reader()), nullptr);
}

TEST(RaceResultsMovie, TheFirstGoodFileIsTheOneKept) {
    Files f;
    f.files[kResultsMovie] = good_movie(640);
    f.files[kResultsMovieFallback] = good_movie(320);
    const auto movie = load_results_movie(f.reader());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(f.asked, (std::vector<std::string>{"menu/common/result.strb"}));
}

TEST(RaceResultsMovie, AParseErrorIsLoggedAndGivesNoMovie) {
    const std::vector<std::uint8_t> bad = corrupt_movie();
    const std::string error = parse_error(bad);
    ASSERT_FALSE(error.empty()) << "the damaged movie must not parse";
    Files f;
    f.files[kResultsMovie] = bad;
    // The second file is good and would load, yet the result is null: the fallback serves a file
    // that fails the first check, and not one that passes it and then fails to parse.
    f.files[kResultsMovieFallback] = good_movie(100);
    LogCapture log;
    EXPECT_EQ(load_results_movie(f.reader()), nullptr);
    EXPECT_EQ(log.count("Results: " + error), 1u);
}

// Unlike the plain results, a parse error here is logged and the next file is still tried. The
// pages flag is true only when the second file supplied the movie, and it stays false when nothing
// loaded.
TEST(RaceResultsMovie, LicenceResultsTryTheRegionalFileThenThePagedOne) {
    Files regional;
    regional.files[kLicenseResultsMovie] = good_movie(100);
    regional.files[kLicenseResultsPages] = good_movie(100);
    const LicenseMovie first = load_license_results_movie(regional.reader());
    EXPECT_NE(first.movie, nullptr);
    EXPECT_FALSE(first.pages);

    const std::vector<std::uint8_t> bad = corrupt_movie();
    Files paged;
    paged.files[kLicenseResultsMovie] = bad;
    paged.files[kLicenseResultsPages] = good_movie(100);
    LogCapture log;
    const LicenseMovie second = load_license_results_movie(paged.reader());
    EXPECT_NE(second.movie, nullptr);
    EXPECT_TRUE(second.pages);
    EXPECT_EQ(log.count("License results: " + parse_error(bad)), 1u);
    EXPECT_EQ(paged.asked, (std::vector<std::string>{"menu/US/result_license.strb", "menu/result_license.strb"}));

    Files none;
    const LicenseMovie nothing = load_license_results_movie(none.reader());
    EXPECT_EQ(nothing.movie, nullptr);
    EXPECT_FALSE(nothing.pages);
}

// The chip cases fit rows 32 apart from 189: 205 is half a row down and goes to 1, 204.9 stays at
// 0, and 400 would be row 7 but is held at 5. Sector rows switch later, as 205 is still row 0
// there and 216 is row 1.
TEST(RaceResultsMonitor, ChipAndSectorRowsRoundHalfAwayAndClamp) {
    const struct {
        float y;
        int chip;
        int sector;
    } cases[] = {{189, 0, 0}, {221, 1, 1}, {400, 5, 5}, {-500, 0, 0}, {205, 1, 0}, {204.9f, 0, 0}, {216, 1, 1},
                 {232, 1, 1}, {253, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(race::monitor_chip_row(c.y), c.chip);
        EXPECT_EQ(race::monitor_sector_row(c.y), c.sector);
    }
}

TEST(RaceResultsMonitor, SectorBarsMatchThePlainConsoleForm) {
    EXPECT_TRUE(race::sector_bars({0, 0, 100, 10}, 1, 0, 0, 0).empty()) << "no split sectors, no bars";
    // Box edges and scale that binary floats cannot hold exactly make every step round, so a
    // different order of operations can show up in the results.
    const std::array<float, 4> box{13.7f, 4.25f, 171.3f, 20.5f};
    const float s = 0.6666667f;
    const float x = 101.5f;
    const float y = 37.25f;
    for (const int n : {1, 3, 7}) {
        SCOPED_TRACE(n);
        const std::vector<race::SectorBar> bars = race::sector_bars(box, s, x, y, n);
        ASSERT_EQ(bars.size(), static_cast<std::size_t>(n));
        // The plain form, one console operation a line.
        const torv::ee::F right = torv::ee::from_host(box[2] * s);
        const torv::ee::F left = torv::ee::from_host(box[0] * s);
        const torv::ee::F whole = torv::ee::sub(right, left);
        const torv::ee::F count = torv::ee::from_host(static_cast<float>(n));
        const torv::ee::F width = torv::ee::div(whole, count);
        for (int i = 0; i < n; ++i) {
            const torv::ee::F index = torv::ee::from_host(static_cast<float>(i));
            // The offset multiplies by the index before dividing by the count. Adding up the
            // rounded width bar by bar could drift from this in the last bits.
            const torv::ee::F product = torv::ee::mul(index, whole);
            const torv::ee::F offset = torv::ee::div(product, count);
            const race::SectorBar& bar = bars[static_cast<std::size_t>(i)];
            // These are exact float comparisons, so sector_bars has to give the same bits as the
            // plain form and not merely a close value.
            EXPECT_EQ(bar.w, torv::ee::to_host(width));
            EXPECT_EQ(bar.x, box[0] * s + x + torv::ee::to_host(offset));
            EXPECT_EQ(bar.y, box[1] * s + y);
            // The height is the difference of the two placed edges. Scaling the box height
            // directly could round differently.
            EXPECT_EQ(bar.h, (box[3] * s + y) - (box[1] * s + y));
        }
    }
}

} // namespace
} // namespace kelv::test
