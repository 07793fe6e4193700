// The race command's camera motion and vector-movie requests, run as the built kelvtool over a
// synthetic disc made by xorriso: a course with two camera motion sections, and movies built
// in code whose host calls and draw lists are worked out by hand.

#include "tool/cmd_race.h"

#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::StrbAnimator;
using kelv::test::StrbCode;
using kelv::test::StrbMovie;
using kelv::test::ToolRun;
using Args = std::vector<std::string>;

// The iterator-range constructor takes its length from the vector, so zero bytes inside the binary
// course and movie files survive the move into a string.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A final newline adds no empty last entry, so back() is the last line printed; empty text gives
// an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Eye x starts at 1 and reaches 4 at t 1 (held after); eye z is 2 throughout.
kelv::test::Mot1Clip clip(const std::string& name, float end) {
    kelv::test::Mot1Clip c;
    c.name = name;
    c.end = end;
    // In the first channel 1 is the start value, and its one key holds the controls 2 and 3, the
    // time 1 and the value 4. A channel without keys keeps its start value for the whole clip,
    // which is how eye z stays at 2.
    c.channels = {{0, 1, {{2, 3, 1, 4}}}, {0, 0, {}}, {0, 2, {}}};
    return c;
}

std::string camera_course() {
    kelv::test::Mot1Object drive, replay;
    // The two ends fall on either side of the key at t 1: drive_a runs past it and shows the held
    // value, while drive_b stops half way along the curve.
    drive.clips = {clip("drive_a", 4), clip("drive_b", 0.5f)};
    replay.clips = {clip("replay_a", 3)};
    kelv::test::CourseBytes scenery = kelv::test::bytes_of("MDLS");
    scenery.resize(64);
    // The drive clips go in section 52 and the replay clips in section 53. The tests tell the two
    // apart by clip name alone, so the names must stay distinct.
    return text_of(kelv::test::course_file(
        {{1, scenery}, {52, kelv::test::mot1_file({drive}).bytes}, {53, kelv::test::mot1_file({replay}).bytes}}, 64));
}

// Places an item on its parent's timeline for the frames from first up to but not including end,
// both counted from 0. With 11 and 12 it shows on frame 11 alone, the twelfth.
StrbAnimator track(std::int16_t kind, std::int16_t index, std::int16_t first, std::int16_t end, std::uint16_t depth,
                   kelv::test::StrbKey key = {}, std::string name = "") {
    StrbAnimator t = kelv::test::strb_placed(kind, index, depth, key, std::move(name));
    t.start = first;
    t.third = end;
    return t;
}

// Frame 0 asks the host for x.score() and sends the clip "level" of ten frames to that
// frame (its frame() is then the answer).
std::string score_movie() {
    StrbCode c;
    c.call("x", "score", {}, "got");
    // CallMethod takes its operands from the stack, so the order of pushes matters: the argument,
    // the argument count, the object, then the method name. The argument is the answer plus one,
    // so an answer of 5 becomes gotoAndStop(6), which is frame 5 counted from 0.
    c.push("got").op(StrbCode::GetVariable).push(1.0).op(StrbCode::Add).push(1.0).push("level").op(StrbCode::GetVariable);
    // The call leaves a result nobody uses, and Pop takes it off the stack.
    c.push("gotoAndStop").op(StrbCode::CallMethod).op(StrbCode::Pop);
    StrbMovie m;
    m.actions = {c.bytes()};
    m.frame_actions = {{0, 0}};
    // Index 1 refers to the sprite pushed below: the root timeline is listed as sprite 0, so added
    // sprites are numbered from 1.
    m.animators = {kelv::test::strb_placed(2, 1, 1, {}, "level")};
    m.sprites.push_back({{}, {}, {}, 10});
    return text_of(kelv::test::strb_file(m));
}

// The tree line of the clip "level", or nothing.
std::string level_line(const std::vector<std::string>& lines) {
    // Searching backwards from position 0 can match only at the start of the line, so this passes
    // over the sprite summary lines that close the output.
    for (const std::string& line : lines)
        if (line.find("level") != std::string::npos && line.rfind("sprite ", 0) != 0) return line;
    // An empty result holds no frame text, so a missing clip fails the caller's expectation
    // instead of needing a check of its own.
    return {};
}

// A gradient shape at 10,20; a shape whose fill style 7 does not exist at 30,40; a text at
// 50,60; an external place at twice its size at 5,6; and the clip "menu" of 20 frames that
// shows a plain shape only on its twelfth.
std::string draw_movie() {
    StrbMovie m;
    // Style 0 is kind 1 and draws with gradient 0; style 1 is kind 3 and carries its value
    // directly. Only indices 0 and 1 exist, which is what makes fill 7 below a missing one.
    m.styles = {{1, 0, 0}, {3, 0, 0x11223344u}};
    m.gradients = {{{0.0f, 0xFF0000FFu}, {0.5f, 0x00FF00FFu}}};
    m.shapes = {{{0, 0, 1, 1}, {0}, {}}, {{0, 0, 1, 1}, {7}, {}}, {{0, 0, 1, 1}, {1}, {}}};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 0, "Hi"}};
    m.externals = {{{0, 0, 10, 10}, "car"}};
    kelv::test::StrbKey half;
    // A colour part of 128 means a factor of 1.00, so 64 in the first part prints as 0.50. The
    // clip passes this on to the shape inside it.
    half.color = {64, 128, 128, 128};
    // The four numbers of a key are the two scales and then x and y. Depths rise in the order of
    // the list, and the draw list is expected in that same order.
    m.animators = {track(0, 0, 0, 1000, 1, {1, 1, 10, 20}), track(0, 1, 0, 1000, 2, {1, 1, 30, 40}),
                   track(5, 0, 0, 1000, 3, {1, 1, 50, 60}), track(7, 0, 0, 1000, 4, {2, 2, 5, 6}),
                   track(2, 1, 0, 1000, 5, half, "menu")};
    // The label "Go" sits on frame 3 and the shape on frame 11, so a jump to either can't be
    // mistaken for the other.
    m.sprites.push_back({{track(0, 2, 11, 12, 1)}, {}, {{3, "Go"}}, 20});
    return text_of(kelv::test::strb_file(m));
}

// The tests share one disc image, built once for the suite, so a test must leave it unchanged.
class RaceView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed assertion returns from this function at once; both pointers then stay null, and
        // deleting them later does nothing.
        ASSERT_TRUE(kelv::test::require_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        iso_ = new fs::path(kelv::test::make_game_iso(
            *dir_ / "view.iso", kelv::test::full_disc({{"crs/cam", camera_course()},
                                                        {"race/score.strb", score_movie()},
                                                        {"race/draw.strb", draw_movie()},
                                                        {"race/broken.strb", "STRB"}})));
    }
    static void TearDownTestSuite() {
        // This frees the path object only, not the image it names.
        delete iso_;
        delete dir_;
    }
    // Runs the race command on the shared disc with the given words after the image path. The
    // error text is passed through errors() first, so tests compare that result and not the raw
    // stream.
    static ToolRun race(const Args& words) {
        Args args = {"race", iso_->string()};
        args.insert(args.end(), words.begin(), words.end());
        ToolRun run = kelv::test::run_tool(args);
        run.err = kelv::test::errors(run.err);
        return run;
    }
    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
};
kelv::test::TempDir* RaceView::dir_ = nullptr;
fs::path* RaceView::iso_ = nullptr;

// The pose of each clip at t 0, without the name, which is padded to 23 columns in front of it. It
// fits drive and replay clips alike because they all come from clip().
const char* const kPose0 = "t  0.00  eye (   1.00   0.00    2.00) look (   0.00   0.00    1.00) up ( 0.00  1.00  0.00) fov 0.700";

// The controls 1, 2, 3 and 4 are evenly spaced, so at t 0.5 the curve gives (1 + 3*2 + 3*3 + 4) /
// 8 = 2.5 for drive_b, while drive_a at t 4 still holds 4.
TEST_F(RaceView, MotionPrintsEachClipAtItsTwoEnds) {
    const ToolRun run = race({"motion", "cam"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("drive_a                ") + kPose0 + "\n" +
                           "drive_a                t  4.00  eye (   4.00   0.00    2.00) look (   0.00   0.00    1.00) "
                           "up ( 0.00  1.00  0.00) fov 0.700\n" +
                           "drive_b                " + kPose0 + "\n" +
                           // Half way to the key at t 1 on the curve's controls 2 and 3.
                           "drive_b                t  0.50  eye (   2.50   0.00    2.00) look (   0.00   0.00    1.00) "
                           "up ( 0.00  1.00  0.00) fov 0.700\n");
    EXPECT_EQ(run.err, "");
}

// The course is found as "cam" and as "crs/cam". Another case, a longer word or an unrelated one
// is not an error: the run succeeds and prints the drive clips.
TEST_F(RaceView, OnlyTheWordReplayReadsTheReplayClips) {
    const ToolRun replay = race({"motion", "crs/cam", "replay"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::vector<std::string> lines = lines_of(replay.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("replay_a               ") + kPose0);
    EXPECT_EQ(lines[1].substr(0, 31), "replay_a               t  3.00 ");
    for (const char* other : {"Replay", "replays", "x"}) {
        const ToolRun run = race({"motion", "cam", other});
        EXPECT_EQ(run.status, 0) << other;
        EXPECT_EQ(run.out.substr(0, 7), "drive_a") << other;
    }
}

TEST_F(RaceView, AnswersMatchTheCalledNameInCapitals) {
    struct Case {
        const char* name;
        std::optional<std::string> answers;
        const char* host;
        int answer; // undefined counts as 0
    };
    // A name runs up to the next '=', commas included, so "A,SCORE=5" answers a call named
    // "A,SCORE" and leaves SCORE without an answer. A call without an answer prints no "= n",
    // while a number that does not parse is still an answer, of 0.
    const Case cases[] = {
        {"capitals", "SCORE=5", "(host: score = 5)", 5},
        {"lower_case_never_matches", "score=5", "(host: score)", 0},
        {"unset", std::nullopt, "(host: score)", 0},
        {"after_others", "A=1,SCORE=3,", "(host: score = 3)", 3},
        {"trailing_entry_without_equals", "SCORE=6,B", "(host: score = 6)", 6},
        {"first_of_two", "SCORE=2,SCORE=7", "(host: score = 2)", 2},
        {"number_that_does_not_parse", "SCORE=many", "(host: score = 0)", 0},
        {"list_ends_at_an_entry_without_equals", "A,SCORE=5", "(host: score)", 0},
    };
    for (const Case& c : cases) {
        // The variable has to be set before the tool starts, and each pass makes its own, so no
        // case sees the answers of the one before.
        const kelv::test::ScopedEnv env("KELV_STROBE_ANSWERS", c.answers);
        const ToolRun run = race({"strobe-tree", "race/score.strb"});
        ASSERT_EQ(run.status, 0) << c.name << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        // The checks below index from both ends of the output, so a short one must stop the test
        // here.
        ASSERT_GE(lines.size(), 4u) << c.name;
        // The player's own start and the restart each run frame 0.
        EXPECT_EQ(lines[0], c.host) << c.name;
        EXPECT_EQ(lines[1], c.host) << c.name;
        EXPECT_EQ(lines[2].substr(0, 20), "root frame 0, state ") << c.name << "\n" << run.out;
        const std::string level = level_line(lines);
        // gotoAndStop counts from 1, the tree from 0.
        EXPECT_NE(level.find(" frame " + std::to_string(c.answer)), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_EQ(lines[lines.size() - 2], "sprite 0: 1 frames") << c.name;
        EXPECT_EQ(lines.back(), "sprite 1: 10 frames") << c.name;
    }
}

TEST(StrobeAnswers, ListsAreReadAsWritten) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, double>> answers;
    };
    // Entries keep their order, and an empty name is kept too. In "A=1=2,B=3" the number stops at
    // the second '=', giving A the value 1.
    const Case cases[] = {
        {"", {}},
        {"SCORE=5", {{"SCORE", 5}}},
        {"A=1,B=2.5,", {{"A", 1}, {"B", 2.5}}},
        {"A=1,B", {{"A", 1}}},
        {"A=x,=4", {{"A", 0}, {"", 4}}},
        // The next entry begins after the first ',' past the '='.
        {"A=1=2,B=3", {{"A", 1}, {"B", 3}}},
        {"A,B=2", {{"A,B", 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, double>> read;
        for (const kelvtool::StrobeAnswer& a : kelvtool::strobe_answers(c.text)) read.emplace_back(a.name, a.number);
        EXPECT_EQ(read, c.answers) << c.text;
    }
    // A null pointer is what getenv returns for an unset variable, and it reads as an empty list.
    EXPECT_TRUE(kelvtool::strobe_answers(nullptr).empty());
}

TEST_F(RaceView, DrawListShowsFillsTextsAndExternals) {
    // These four items belong to the root and are the same whatever frame "menu" is on. A fill
    // that does not exist is still listed, with kind -1 and value 0.
    const std::string fixed = "shape fill 0 kind 1 value 00000000 [0.000 ff0000ff] [0.500 00ff00ff] at 10,20 mul 1.00 "
                              "1.00 1.00 1.00 add 0.00 0.00 0.00 0.00\n"
                              "shape fill 7 kind -1 value 00000000 at 30,40 mul 1.00 1.00 1.00 1.00 add 0.00 0.00 0.00 "
                              "0.00\n"
                              "text \"Hi\" at 50,60 mul 1.00 1.00 1.00 1.00 add 0.00 0.00 0.00 0.00\n"
                              "external car scale 2.00 at 5,6 mul 1.00 1.00 1.00 1.00 add 0.00 0.00 0.00 0.00\n";
    const ToolRun plain = race({"strobe-tree", "race/draw.strb", "0", "menu"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The state after the first 20 characters is copied from the output itself, so its wording is
    // left open while the rest must match exactly. Nothing follows the fixed part because "menu"
    // is still on a frame without its shape.
    EXPECT_EQ(plain.out, "root frame 0, state " + lines_of(plain.out)[0].substr(20) + "\n" + fixed);

    // The number after the colon counts from 1, so 12 reaches frame 11, the only one with the
    // shape. It is drawn last, as "menu" has the greatest depth.
    const ToolRun jumped = race({"strobe-tree", "race/draw.strb", "0", "menu:12"});
    ASSERT_EQ(jumped.status, 0) << jumped.err;
    EXPECT_EQ(jumped.out, lines_of(plain.out)[0] + "\n" + fixed +
                              "shape fill 1 kind 3 value 11223344 at 0,0 mul 0.50 1.00 1.00 1.00 add 0.00 0.00 0.00 "
                              "0.00\n");
    EXPECT_EQ(jumped.err, "");
}

TEST_F(RaceView, TreeListsSpritesWithTheirLabels) {
    const ToolRun run = race({"strobe-tree", "race/draw.strb"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "sprite 0: 1 frames");
    // Labels are printed with the frame number stored in the movie, counted from 0.
    EXPECT_EQ(lines.back(), "sprite 1: 20 frames [Go @3]");
    bool menu = false;
    for (const std::string& line : lines) menu = menu || line.find("menu") != std::string::npos;
    EXPECT_TRUE(menu) << run.out;
}

// The broken movie has the four letters of the format's tag and nothing after them, which is not
// enough to be accepted. Both failures must leave standard output empty, so nothing may be printed
// before the movie has loaded.
TEST_F(RaceView, MissingAndBrokenMoviesFailThroughTheErrorLine) {
    const ToolRun missing = race({"strobe-tree", "race/none.strb"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "error: no file race/none.strb\n");
    const ToolRun broken = race({"strobe-tree", "race/broken.strb"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "error: not an STRB movie\n");
}

} // namespace
