/*
 * Checks how a result board turns a race flow's finished cars into rows of text. The cases set the
 * flow's records and running order by hand, call begin to size the board and name the player's
 * car, then drive it through follow for the running order and finished for the cars that have come
 * in. A finished car's row comes from its place in the flow's order, not from its position in the
 * list handed to finished.
 */
#include "game/race/flow/result_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

// A flow of `n` standing cars whose records and order the cases set by hand.
RaceFlow flow_of(std::size_t n) {
    std::vector<CarState> states(n);
    return RaceFlow(FlowSetup{}, states);
}

// Finish times are held in ticks, three to the millisecond: 83'456 ms goes in as 250'368 ticks and
// has to come back as winner_ms 83'456.
void finish(RaceFlow& flow, std::size_t car, std::int64_t ms, std::int32_t laps) {
    flow.cars[car].finished = true;
    flow.cars[car].finish_ticks = ms * 3;
    flow.cars[car].laps = laps;
}

std::vector<std::string> texts(const ResultBoard& board) {
    std::vector<std::string> out;
    for (const auto& r : board.rows) out.push_back(r.text);
    return out;
}

TEST(ResultBoard, LapsDownShowTheirCountAndWord) {
    RaceFlow flow = flow_of(3);
    flow.order = {0, 1, 2};
    ResultBoard board;
    board.begin(3, 0, " LAP", " LAPS", false);
    finish(flow, 0, 83'456, 3);
    finish(flow, 1, 90'000, 2);
    finish(flow, 2, 95'000, 1);
    const std::vector<std::uint64_t> cars{0, 1, 2};
    board.finished(flow, cars);
    // Cars 1 and 2 are 3 - 2 = 1 and 3 - 1 = 2 laps behind the winner, so their own times do not
    // appear, and the count picks the singular or plural word.
    EXPECT_EQ(texts(board), (std::vector<std::string>{" 1'23.456", "+1 LAP", "+2 LAPS"}));
    EXPECT_TRUE(board.complete);
    EXPECT_EQ(board.winner_ms, 83'456);
    EXPECT_EQ(board.winner_laps, 3);
}

TEST(ResultBoard, TimeLimitShowsLapsAndGaps) {
    RaceFlow flow = flow_of(4);
    flow.order = {2, 0, 3, 1};
    ResultBoard board;
    board.begin(4, 0, " LAP", " LAPS", true);
    finish(flow, 2, 300'000, 7);
    finish(flow, 0, 301'250, 7);
    finish(flow, 3, 299'000, 6);
    finish(flow, 1, 305'000, 1);
    const std::vector<std::uint64_t> cars{2, 0, 3, 1};
    board.finished(flow, cars);
    // With begin's last argument true the winner's row shows laps, not a time. Car 0 has the same
    // 7 laps and shows 301'250 - 300'000 = 1'250 ms; car 3 shows its 6 laps although its finish
    // time is the earliest.
    EXPECT_EQ(texts(board), (std::vector<std::string>{" 7 LAPS", "+0'01.250", " 6 LAPS", " 1 LAP"}));
    EXPECT_EQ(board.rows[0].car, 2);
    EXPECT_TRUE(board.rows[3].done);
}

TEST(ResultBoard, FinishedRowsNeverMove) {
    RaceFlow flow = flow_of(3);
    flow.order = {1, 0, 2};
    ResultBoard board;
    board.begin(3, 0, " LAP", " LAPS", false);
    board.follow(flow);
    finish(flow, 1, 60'000, 2);
    const std::vector<std::uint64_t> first{1};
    board.finished(flow, first);
    EXPECT_FALSE(board.complete);
    flow.order = {0, 1, 2}; // the running order puts car 0 first
    // Row 0 is done, so follow fills just the rows below it, with the unfinished cars 0 and 2.
    board.follow(flow);
    EXPECT_EQ(board.rows[0].car, 1);
    EXPECT_EQ(board.rows[0].text, " 1'00.000");
    EXPECT_TRUE(board.rows[0].done);
    EXPECT_EQ(board.rows[1].car, 0);
    EXPECT_EQ(board.rows[2].car, 2);
    EXPECT_FALSE(board.rows[1].done);
}

TEST(ResultBoard, PlayerMovingUpMarksBothRows) {
    RaceFlow flow = flow_of(4);
    flow.order = {1, 2, 3, 0};
    ResultBoard board;
    board.begin(4, 0, " LAP", " LAPS", false);
    board.follow(flow);
    EXPECT_EQ(board.player_row, 3);
    // take_changed clears the mark it reports, so asking again for row 0 gives false, as does row
    // 4, past the board's end.
    for (std::size_t r = 0; r < 4; ++r) EXPECT_TRUE(board.take_changed(r)) << r;
    EXPECT_FALSE(board.take_changed(0));
    EXPECT_FALSE(board.take_changed(4));
    flow.order = {1, 2, 0, 3};
    finish(flow, 0, 70'000, 2);
    const std::vector<std::uint64_t> cars{0};
    board.finished(flow, cars);
    EXPECT_EQ(board.player_row, 2);
    EXPECT_EQ(board.rows[3].car, 0); // not refilled yet: marked by the player's move alone
    const std::vector<bool> changed{board.take_changed(0), board.take_changed(1), board.take_changed(2),
                                    board.take_changed(3)};
    EXPECT_EQ(changed, (std::vector<bool>{false, false, true, true}));
    board.touch();
    EXPECT_TRUE(board.take_changed(1));
}

TEST(ResultBoard, IgnoresCarsItCannotPlace) {
    RaceFlow flow = flow_of(2);
    flow.order = {0, 1};
    ResultBoard board;
    board.begin(1, 0, " LAP", " LAPS", false); // one row only
    finish(flow, 0, 1'000, 1);
    finish(flow, 1, 2'000, 1);
    // Car 7 is not in the flow, car 1's place lies past the single row, and car 0 is named twice;
    // row 0 must still hold car 0.
    const std::vector<std::uint64_t> cars{7, 1, 0, 0};
    board.finished(flow, cars);
    EXPECT_EQ(board.rows[0].car, 0);
    EXPECT_EQ(board.rows[0].text, " 0'01.000");
    EXPECT_TRUE(board.complete);
    ResultBoard empty;
    empty.begin(0, 0, "", "", false);
    empty.finished(flow, {});
    EXPECT_TRUE(empty.complete);
}

} // namespace
} // namespace kelv::test
