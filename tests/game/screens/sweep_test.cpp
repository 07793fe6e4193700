// The race sweep on a windowless App: its list reading, results and
// progress files, recovery and warnings. The App's "race" screens are scripted here: each
// reads KELV_RACE as the race screen does ("throw", "leave=N" and "warn=N" ask for a failure
// to build, a request to leave at update N and N warnings a frame).

#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/screens/screens.h"
#include "game/screens/sweep_list.h"
#include "game/screens/sweep_tap.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;

// A real sweep screen is driven over scripted races, and what it built is compared with what it
// wrote. The screen table's race entry appends one record per attempted build, and the race screen
// it returns counts its updates and renders in that record, found by index. A sweep run writes the
// list, opens the sweep screen in a harness and steps frames until the App ends. The tests then
// read the shared records next to the results and progress files, so the records must be cleared
// between runs.
struct Made {
    std::string settings;
    int updates = 0;
    int renders = 0;
};
std::vector<Made> made;

// Gives 0 when the key is absent, so a missing setting means "off". Parsing stops at the first
// character that is not a digit: "warn=3,x" gives 3.
int number_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size() + 1));
}

class ScriptedRace final : public Screen {
public:
    // Holds an index and not a pointer, because a later push_back can move the records in memory.
    explicit ScriptedRace(std::size_t index) : index_(index) {}
    void update(App& app, double) override {
        Made& m = made[index_];
        ++m.updates;
        // The count was raised just above, so "leave=4" pops during the fourth update; without the
        // key the 0 never equals a count that starts at 1.
        if (number_after(m.settings, "leave") == m.updates) app.pop();
        // Counts down, so "warn=3" logs warning 3 first and warning 1 last.
        for (int i = number_after(m.settings, "warn"); i > 0; --i)
            torv::log_message(torv::LogLevel::Warn, "warning %d of race %zu", i, index_);
        std::vector<std::thread> threads;
        // Any positive value starts four threads, each logging that many warnings: "threads=25"
        // makes 100 an update.
        for (int t = number_after(m.settings, "threads") > 0 ? 4 : 0; t > 0; --t)
            threads.emplace_back([n = number_after(m.settings, "threads")] {
                for (int i = 0; i < n; ++i) torv::log_message(torv::LogLevel::Warn, "threaded");
            });
        // Joining here keeps the threads' warnings inside this update, and a std::thread destroyed
        // while still joinable would end the process.
        for (std::thread& t : threads) t.join();
    }
    void render(App&, torv::Ui&) override { ++made[index_].renders; }

private:
    std::size_t index_;
};

ScreenTable table() {
    return {
        {"sweep", [](App&, const ScreenArgs& a) { return make_sweep_screen(a.path, a.out); }},
        {"race", [](App&, const ScreenArgs& a) -> ScreenPtr {
             EXPECT_TRUE(a.flag);
             const char* text = SDL_getenv("KELV_RACE");
             // Recorded before the throw below, so a race that fails to build still takes a place
             // in the list.
             made.push_back({text ? text : "<unset>"});
             if (made.back().settings.find("throw") != std::string::npos) throw std::runtime_error("no such course");
             return std::make_unique<ScriptedRace>(made.size() - 1);
         }},
    };
}

// Splits on tabs and keeps empty fields, so a line with eight tabs has nine fields even when the
// last is empty. A missing file gives no rows, the same as an empty one.
std::vector<std::vector<std::string>> rows(const std::filesystem::path& path) {
    std::vector<std::vector<std::string>> out;
    if (!std::filesystem::exists(path)) return out;
    std::istringstream in(test::read_file(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        out.push_back(fields);
    }
    return out;
}

// The harness stays alive after a run, so a test can still read its result. The output path is
// built from the directory member, which therefore has to be declared first.
struct Sweep {
    test::TempDir dir;
    std::filesystem::path out = dir / "out";
    std::unique_ptr<ScreenHarness> h;
    int frames = 0;

    // Runs the list until the App ends the run (at most `limit` frames).
    void run(const std::string& list, int limit = 2000, std::string folder = "") {
        // The old screens go before the records they index are cleared.
        h.reset();
        made.clear();
        {
            // Binary mode keeps the line ends exactly as the test wrote them.
            std::ofstream(dir / "list.txt", std::ios::binary) << list;
        }
        if (folder.empty()) folder = out.string();
        h = std::make_unique<ScreenHarness>(std::vector<std::string>{}, nullptr, &table, false);
        ASSERT_TRUE(h->up());
        h->open(make_sweep_screen((dir / "list.txt").string(), folder));
        // The counter starts at 1 and grows after each frame, so it ends one above the number of
        // frames stepped; it stays 1 if opening the screen already ended the App.
        for (frames = 1; frames < limit && h->result == SDL_APP_CONTINUE; ++frames) h->frame();
    }
    std::vector<std::vector<std::string>> results() const { return rows(out / "results.tsv"); }
    std::string progress() const {
        return std::filesystem::exists(out / "progress.txt") ? test::read_file(out / "progress.txt") : std::string();
    }
};

TEST(SweepList, FieldsFramesCommentsAndSkippedLines) {
    const std::vector<SweepRace> races = parse_sweep_list("plain\tcars=3\n"
                                                          "framed\tcars=4 # hidden\t10\n"
                                                          "  spaced \t cars=5 \t 10; 0 ;300;;x\r\n"
                                                          "one field\n"
                                                          "\tno name\n"
                                                          "#skipped\tcars=1\n"
                                                          "bounds\tc\t-5;2147483647;0;9999999999\n"
                                                          "\t\t\t\n");
    // Dropped are the line with a single field, the one with an empty name, the one starting with
    // # and the one holding only tabs.
    ASSERT_EQ(races.size(), 4u);
    EXPECT_EQ(races[0].name, "plain");
    EXPECT_EQ(races[0].settings, "cars=3");
    // A race without a frame column gets one picture at frame 240.
    EXPECT_EQ(races[0].frames, (std::vector<int>{240}));
    EXPECT_EQ(races[1].settings, "cars=4");
    EXPECT_EQ(races[1].frames, (std::vector<int>{240}));  // the frames were in the comment
    EXPECT_EQ(races[2].name, "spaced");
    EXPECT_EQ(races[2].settings, "cars=5");
    // Frames come back sorted, with duplicates kept and 0 raised to 1. The empty entry and the x
    // add just one more 1 between them.
    EXPECT_EQ(races[2].frames, (std::vector<int>{1, 1, 10, 300}));
    // Both ends are clamped: -5 and 0 become 1, and 9999999999 becomes the largest int.
    EXPECT_EQ(races[3].frames, (std::vector<int>{1, 1, 2147483647, 2147483647}));
}

TEST(SweepList, RecoveryTexts) {
    // The name is whatever stands before the first tab, and any status counts as finished, "error"
    // too; lines without a tab are passed over.
    EXPECT_EQ(finished_races("a\tok\nno tab\nb c\terror\t1\n\n"), (std::vector<std::string>{"a", "b c"}));
    // The last matching line wins, trimmed of spaces and the carriage return. "started c" does not
    // match because "start" must be followed by a space.
    EXPECT_EQ(last_started_race("start a\nstart  b \r\nstarted c\n"), "b");
    EXPECT_EQ(last_started_race("nothing\n"), "");
    const std::string long_line(1 << 20, 'x');
    EXPECT_TRUE(finished_races(long_line).empty());
}

TEST(SweepList, PictureStemsStayInTheFolder) {
    // A dot followed by another dot becomes an underscore, so no ".." survives: "/../" turns into
    // "__._".
    EXPECT_EQ(picture_stem("c1 car_a/../x"), "c1_car_a__._x");
    EXPECT_EQ(picture_stem(".."), "_.");
    EXPECT_EQ(picture_stem("..."), "__.");
    EXPECT_EQ(picture_stem("Az09._-"), "Az09._-");
    // Replacement goes byte by byte, so one two-byte UTF-8 letter gives two underscores.
    EXPECT_EQ(picture_stem("\xc3\xa9"), "__");
}

TEST(SweepScreen, RunsEachRaceToItsLastPictureFrameAndWritesResults) {
    Sweep s;
    s.run("first\tcourse=c1,car=car_a\t10; 0 ;300\n# note\tx\nsecond\tcourse=c1,car=car_b\t5 # comment\n");
    EXPECT_EQ(s.h->result, SDL_APP_SUCCESS);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].settings, "course=c1,car=car_a");
    EXPECT_EQ(made[1].settings, "course=c1,car=car_b");
    // The highest listed frame, 300, sets the length of the race, not the order of the entries.
    EXPECT_EQ(made[0].renders, 300);
    EXPECT_EQ(made[0].updates, 299);  // the first frame draws a race that was not updated
    EXPECT_EQ(made[1].renders, 5);
    const auto r = s.results();
    ASSERT_EQ(r.size(), 2u);
    for (const auto& line : r) ASSERT_EQ(line.size(), 9u);
    EXPECT_EQ(r[0][0], "first");
    EXPECT_EQ(r[0][1], "ok");
    EXPECT_EQ(r[1][1], "ok");
    EXPECT_EQ(r[1][4], "0.00");  // fewer than 30 frames: no mean
    EXPECT_EQ(r[1][5], "0.0");
    EXPECT_GT(std::stod(r[0][6]), 0.0);
    EXPECT_EQ(s.progress(), "start first\nstart second\n");
}

TEST(SweepScreen, ARaceThatFailsToBuildIsAnErrorLineAndTheSweepGoesOn) {
    test::LogCapture log;
    Sweep s;
    s.run("bad\tthrow\ngood\tcars=2\t3\n");
    EXPECT_TRUE(log.has("--sweep: bad: no such course"));
    const auto r = s.results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][1], "error");
    EXPECT_EQ(r[0][3], "0.0");
    EXPECT_EQ(r[0][7], "1");  // the sweep's own warning about the race
    EXPECT_EQ(r[0][8], "--sweep: bad: no such course");
    EXPECT_EQ(r[1][1], "ok");
    EXPECT_EQ(r[1][7], "0");
}

TEST(SweepScreen, ARaceThatLeavesEarlyIsBookedLeftAndTheSweepStays) {
    Sweep s;
    // Frame 2 is reached but frame 50 is not, since the race pops itself on its fourth update.
    s.run("quitter\tleave=4\t2;50\nafter\tx\t2\n");
    const auto r = s.results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][1], "left");
    EXPECT_EQ(made[0].updates, 4);
    EXPECT_EQ(r[1][1], "ok");
    EXPECT_EQ(s.h->result, SDL_APP_SUCCESS);
}

TEST(SweepScreen, WarningsAreCountedAndTheirTextsStopPast599Characters) {
    test::LogCapture log;
    Sweep s;
    s.run("noisy\twarn=3\t40\nquiet\tx\t2\n");
    const auto r = s.results();
    ASSERT_EQ(r.size(), 2u);
    // Forty frames contain 39 updates, the first frame having none, with three warnings each: 117.
    EXPECT_EQ(r[0][7], std::to_string(3 * 39));
    const std::string& texts = r[0][8];
    EXPECT_GE(texts.size(), 600u);
    // Whole texts are added until 600 is reached, so the end may overshoot by a separator and one
    // text. Here each text has 19 characters and each separator 3: 27 texts make 591, the 28th
    // makes 613.
    EXPECT_LT(texts.size(), 600u + 3 + 40);
    EXPECT_EQ(texts.substr(0, 40), "warning 3 of race 0 | warning 2 of race ");
    EXPECT_EQ(r[1][7], "0");
    EXPECT_EQ(log.count("warning 1 of race 0"), 39u);  // every message still reaches the old output
}

TEST(SweepScreen, WarningsFromOtherThreadsAreCounted) {
    Sweep s;
    s.run("threaded\tthreads=25\t3\n");
    const auto r = s.results();
    ASSERT_EQ(r.size(), 1u);
    // Three frames give two updates, each with four threads logging 25 times: 200.
    EXPECT_EQ(r[0][7], std::to_string(2 * 4 * 25));
}

TEST(SweepScreen, ASecondRunSkipsFinishedRacesAndBooksTheOneThatDied) {
    Sweep s;
    std::filesystem::create_directories(s.out);
    {
        // One finished race, then a very long line without a tab, which must not disturb the
        // reading.
        std::ofstream(s.out / "results.tsv") << "done\tok\t1\t1.0\t1.00\t1.0\t1\t0\t\n" << std::string(1 << 20, 'z') << "\n";
        // A start entry for "died" with no matching result row is how the dead race is recognised.
        std::ofstream(s.out / "progress.txt") << "start done\nstart died\n";
    }
    s.run("done\tx\t2\ndied\tx\t2\nrest\tx\t2\n");
    const auto r = s.results();
    ASSERT_EQ(r.size(), 4u);
    // Rows 0 and 1 are the planted lines, so new rows are appended and the old file is kept.
    EXPECT_EQ(r[2][0], "died");
    EXPECT_EQ(r[2][1], "crash");
    EXPECT_EQ(r[2][8], "the run ended inside this race");
    EXPECT_EQ(r[3][0], "rest");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].settings, "x");

    // The crash row now counts as finished too, so a race that ended the run is not tried again.
    s.run("done\tx\t2\ndied\tx\t2\nrest\tx\t2\n");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(s.results().size(), 4u);
    EXPECT_EQ(s.h->result, SDL_APP_SUCCESS);
}

TEST(SweepScreen, AnUnreadableOrEmptyListEndsAtTheFirstFrame) {
    test::LogCapture log;
    Sweep s;
    s.run("# nothing\n\t\t\n");
    EXPECT_TRUE(log.has("--sweep: 0 races to run"));
    // No frame was stepped: the sweep ended while it was being opened.
    EXPECT_EQ(s.frames, 1);
    EXPECT_EQ(s.h->result, SDL_APP_SUCCESS);
    EXPECT_TRUE(s.results().empty());

    s.h.reset();
    made.clear();
    const std::string missing = (s.dir / "none.txt").string();
    ScreenHarness h({}, nullptr, &table, false);
    h.open(make_sweep_screen(missing, s.out.string()));
    EXPECT_TRUE(log.has("--sweep: cannot read " + missing));
    EXPECT_EQ(h.result, SDL_APP_SUCCESS);
}

} // namespace
} // namespace kelv
