// The race screen's replay saves over a rail race on a disc built in code, with recording
// menus: the file written at once (read back by python3 and its zlib), names that cannot
// leave the "replays" folder, the pending replay of the save page, the logger's source, and
// the thumbnail from SDL's software renderer checked against python3's averages.

#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "game/race/flow/recording.h"
#include "game/race/flow/replay_picture.h"
#include "game/save/save_folder.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;

// The image lives in the struct's own temporary folder, so the iso path is good only as long as
// the struct is. The course list knows c0 and c1 and the event list knows only ev1; the tests
// below rely on "not_listed" being absent from it.
struct Disc {
    test::TempDir dir;
    fs::path iso;
    Disc() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        const test::DbBytes races = test::label_list({{"ev1", 5}}, 3);
        spec.extra.push_back({"specdb/DB/RACE.idi", std::string(races.begin(), races.end())});
        iso = test::make_game_iso(dir / "save.iso", test::full_disc(test::race_disc_files(spec)));
    }
};
// Built on the first call and shared by every Fixture in the process, since making the image once
// is enough. It is handed out const, and tests write into their own Fixture folder instead.
const Disc& disc() {
    static Disc d;
    return d;
}

// The values are tied to x so that a mixed-up field or axis shows: x = 10 gives position {10, 1.5,
// -10} and distance 20, with the speed set apart from them.
race::CarState car_at(float x, float speed) {
    race::CarState c;
    c.position = {x, 1.5f, -x};
    c.speed = speed;
    c.gear = 3;
    c.distance = x * 2;
    return c;
}

// Members are destroyed in reverse order: the screen goes before the App it was built on, and the
// temporary folder goes last, after everything that may still write into it. Keep the declarations
// in this order.
struct Fixture {
    test::TempDir dir;
    App app;
    std::unique_ptr<RaceScreen> screen;
    std::shared_ptr<test::RecordingRaceMenus> menus = std::make_shared<test::RecordingRaceMenus>();

    // Leaves a screen that holds a race, recording menus and a run ready to save. The replays
    // folder is not made here, so a test that needs it beforehand creates it.
    explicit Fixture(const std::string& sequence = "time_trial") {
        fs::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        EXPECT_EQ(app.open_disc(disc().iso.string()), "");
        // Held until the constructor ends, so a KELV_RACE value in the developer's shell cannot
        // change how the screen is built.
        const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
        screen = std::make_unique<RaceScreen>(app, nullptr);
        Setup setup = test::screen_rail_setup();
        setup.countdown = 1;
        setup.sequence = sequence;
        screen->take_race(std::make_unique<Race>(app, setup, app.db()->cars()));
        screen->use_menus(menus, sequence);
        menus->game.quick_work = std::make_shared<menu::QuickWork>();
        Race& r = race();
        // The run is replaced by five known steps of two cars. At step t the first car is at x =
        // 10t with speed 1 + t and the second at x = 5t with speed 2 + t, which is what the
        // decoded file is checked against.
        r.frames.clear();
        for (int t = 0; t < 5; ++t) r.frames.push_back({car_at(10.0f * t, 1.0f + t), car_at(5.0f * t, 2.0f + t)});
    }
    // The screen only hands out a const Race, but the object was created non-const in the
    // constructor, so writing through the cast is defined. The screen must exist and hold a race;
    // do not call this after screen.reset().
    Race& race() { return *const_cast<Race*>(screen->race()); }
    fs::path replays() const { return dir / "data" / "replays"; }
};

// A missing folder gives an empty list instead of an exception, so tests can ask before anything
// was saved. Sorting is needed because directory iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Folders are listed along with files, so an empty folder left behind also shows in a comparison.
// The list holds relative paths, not contents; a test that cares about contents reads the file
// itself.
std::vector<std::string> every_file(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened gives an empty vector, so the failure appears in whatever decodes
// or compares the bytes.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Local time, to match the names the screen gives its files. The text is eight digits, a dash and
// six digits: 15 characters and the terminator, well inside the 32 bytes.
std::string stamp_of(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

TEST(ReplaySave, TheFileWrittenAtOnceIsReadByPython3AndDecodesToTheRun) {
    ASSERT_TRUE(test::require_program("python3"));
    Fixture f;
    test::LogCapture log;
    // The clock is read on both sides of the save because the second may turn during it. Each
    // second from before to after gives one allowed name, so the check does not depend on when the
    // test runs.
    const std::time_t before = std::time(nullptr);
    f.screen->save_replay(f.app);
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> names = names_in(f.replays());
    ASSERT_EQ(names.size(), 1u);
    std::set<std::string> allowed;
    for (std::time_t t = before; t <= after; ++t) allowed.insert("c1-" + stamp_of(t) + ".kelvrep");
    EXPECT_TRUE(allowed.contains(names[0])) << names[0];
    const fs::path path = f.replays() / names[0];
    EXPECT_EQ(f.screen->replay_path, path.string());
    const std::size_t size = fs::file_size(path);
    EXPECT_TRUE(log.has("Drive: the replay saved to " + path.string() + " (" + std::to_string(size) + " bytes)"));

    // The outside check: the header, the stored sizes, the zlib body and its sections.
    const fs::path script = f.dir / "check.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before python3 opens it. The layout it checks is 16 bytes of header (an eight-byte tag, then
    // the plain and the stored size as little-endian 32-bit numbers) and a zlib body. The body
    // starts with the course as a length and its letters, so "c1" takes 4 + 2 bytes. A failed
    // assert ends python3 with a non-zero code.
    std::ofstream(script) << "import sys, struct, zlib\n"
                             "b = open(sys.argv[1], 'rb').read()\n"
                             "assert b[:8] == b'KELVRPL1', b[:8]\n"
                             "plain, stored = struct.unpack('<II', b[8:16])\n"
                             "assert stored == len(b) - 16\n"
                             "body = zlib.decompress(b[16:])\n"
                             "assert len(body) == plain\n"
                             "def text(at):\n"
                             "    n = struct.unpack('<I', body[at:at+4])[0]\n"
                             "    return body[at+4:at+4+n].decode(), at + 4 + n\n"
                             "course, at = text(0)\n"
                             "assert course == 'c1', course\n"
                             "assert b'DETL' in body and b'RPLD' not in body\n"
                             "print('ok')\n";
    const fs::path out = f.dir / "check.txt";
    // The exit code must be checked before the answer is read: after a failed assert the output
    // file exists but is empty.
    ASSERT_EQ(test::run_command("python3 " + script.string() + " " + path.string() + " > " + out.string()), 0);
    std::string answer;
    std::ifstream(out) >> answer;
    EXPECT_EQ(answer, "ok");

    const race::ReplayFile back = race::ReplayFile::decode(file_bytes(path));
    EXPECT_EQ(back.course, "c1");
    EXPECT_EQ(back.sequence, "time_trial");
    EXPECT_EQ(back.laps, 3u);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].car, "car_a");
    EXPECT_EQ(back.entries[1].car, "car_b");
    ASSERT_EQ(back.steps.size(), 5u);
    // From the fixture's run: the first car at step 4 is at 10 * 4 = 40, and the second car at
    // step 3 has speed 2 + 3 = 5. Different steps and cars are used so that swapped indexes would
    // fail.
    EXPECT_EQ(back.steps[4][0].position[0], 40.0f);
    EXPECT_EQ(back.steps[3][1].speed, 5.0f);
    // At once: no mode word, mode number -1, time 0, no B-Vex flag, no picture.
    EXPECT_EQ(back.mode, "");
    EXPECT_EQ(back.test_number, -1);
    EXPECT_EQ(back.run_ms, 0u);
    EXPECT_FALSE(back.bvex);
    EXPECT_TRUE(back.picture.empty());
    ASSERT_EQ(back.sections.size(), 1u);
    EXPECT_EQ(back.sections[0].tag, race::replay_tag("DETL"));
    // One detail record for each car of each step, 5 * 2 = 10 records, so the section must grow
    // with both the steps and the cars.
    EXPECT_EQ(back.sections[0].bytes.size(), 5u * 2u * race::kDetailBytes);
}

TEST(ReplaySave, ARecordingThatCannotBeMadeIsLoggedAndAnEventNotInTheListDropsOnlyTheRecording) {
    Fixture f;
    Race& race = f.race();
    // The recorder is told to keep its log and is given three pad records directly, so replay_file
    // has something to encode without a driven race.
    race.pad_recorder.set_keep(true);
    race.pad_recorder.edit_log().assign(3, std::array<std::uint8_t, 32>{});
    race.setup.event = "ev1";
    {
        // The block ends this capture before the second one below begins, so the warning of the
        // first case cannot be counted in the second.
        test::LogCapture log;
        const race::ReplayFile file = race.replay_file("time_trial", "ev1");
        // With a listed event the work gets as far as encoding, which fails here and must warn
        // exactly once. The failure costs the recording section only; the file still carries its
        // details.
        const auto warned = log.starting("Drive: the run's recording: ");
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].text, "Drive: the run's recording: the recording cannot be encoded");
        ASSERT_EQ(file.sections.size(), 1u) << "DETL stays";
        EXPECT_EQ(file.sections[0].tag, race::replay_tag("DETL"));
    }
    // An event outside the disc's list leaves the recording out without a warning, unlike the
    // failed encoding above. In both cases the caller still gets a usable file with a DETL
    // section.
    race.setup.event = "not_listed";
    test::LogCapture log;
    const race::ReplayFile file = race.replay_file("time_trial", "not_listed");
    EXPECT_TRUE(log.starting("Drive: the run's recording: ").empty()) << "a missing id is silent";
    ASSERT_EQ(file.sections.size(), 1u);
    EXPECT_EQ(file.sections[0].tag, race::replay_tag("DETL"));
    EXPECT_EQ(file.course, "c1") << "the replay file itself is made";
}

TEST(ReplaySave, ASecondSaveOfTheSameSecondTakesTheNextFreeNameAndLeavesTheFirst) {
    Fixture f;
    fs::create_directories(f.replays());
    const std::time_t now = std::time(nullptr);
    // The save picks its own second, which may be later than now, so the names of four seconds in
    // a row are taken in advance. Whichever of them the save lands on, the plain name is occupied
    // and it has to move on to "-2".
    for (std::time_t t = now; t <= now + 3; ++t) std::ofstream(f.replays() / ("c1-" + stamp_of(t) + ".kelvrep")) << "first";
    f.screen->save_replay(f.app);
    const std::string written = fs::path(f.screen->replay_path).filename().string();
    bool suffixed = false;
    for (std::time_t t = now; t <= now + 3; ++t) suffixed |= written == "c1-" + stamp_of(t) + "-2.kelvrep";
    EXPECT_TRUE(suffixed) << written;
    // The save must not have opened any of the occupied names for writing, as that would have
    // emptied the file; each still has to read back its one word.
    for (std::time_t t = now; t <= now + 3; ++t) {
        std::string text;
        std::ifstream(f.replays() / ("c1-" + stamp_of(t) + ".kelvrep")) >> text;
        EXPECT_EQ(text, "first");
    }
}

TEST(ReplaySave, TheCourseCodeCannotTakeTheNameOutOfTheReplaysFolder) {
    Fixture f;
    // Joined to the folder as it stands, this code would climb out of both replays and data. The
    // save is expected to succeed under a cleaned name, not to be refused.
    f.race().setup.course = "../../x/..";
    f.screen->save_replay(f.app);
    ASSERT_FALSE(f.screen->replay_path.empty());
    EXPECT_EQ(fs::path(f.screen->replay_path).parent_path(), f.replays());
    const std::vector<std::string> names = names_in(f.replays());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].find('/'), std::string::npos);
    EXPECT_EQ(names[0].find(".."), std::string::npos) << names[0];
    // Looks at the whole data folder and not just replays, so a file dropped one level up is also
    // caught. The app's config.ini is taken out of the list first; erasing it does nothing if it
    // is not there.
    std::vector<std::string> written = every_file(f.dir / "data");
    std::erase(written, "config.ini");
    EXPECT_EQ(written, (std::vector<std::string>{"replays", "replays/" + names[0]}));
}

TEST(ReplaySave, TheSavePagesNameMustBeABareFileNameInsideTheReplaysFolder) {
    Fixture f;
    // The false asks for the whole run; the best-lap tests at the end pass true. The pending
    // replay carries the save callback that the save page would call with a title and a file name.
    f.screen->pend_replay(f.app, false);
    const std::shared_ptr<menu::PendingReplay> pending = f.menus->game.pending_replay;
    ASSERT_NE(pending, nullptr);
    ASSERT_TRUE(pending->save);
    // Taken after pend_replay, so that anything pending itself writes belongs to the starting
    // state and only the refused saves are measured.
    const std::vector<std::string> before = every_file(f.dir.path());
    test::LogCapture log;
    // Kept as a string because the log line is the folder followed by the raw name. Joining with
    // fs::path would let "/tmp/abs" replace the folder, and the expected text would be wrong.
    const std::string folder = (f.dir / "data").string() + "/replays/";
    // An empty name, the parent folder, both kinds of slash, an absolute path and ".." in the
    // middle of a name. The last one could not leave the folder, but the rule refuses ".."
    // anywhere.
    for (const std::string bad : {"", "..", "../x", "/tmp/abs", "a/b", "a\\b", "x..y"}) {
        // Cleared on each turn so that the expected line must come from this name and not from an
        // earlier one.
        log.clear();
        EXPECT_FALSE(pending->save("My run", bad)) << bad;
        EXPECT_TRUE(log.has("Drive: cannot write " + folder + bad)) << bad;
        EXPECT_EQ(log.count_containing("saved"), 0) << bad;
    }
    EXPECT_EQ(every_file(f.dir.path()), before) << "nothing written anywhere";
    // The same callback still works after the refusals: a bad name does not use up the pending
    // replay, so the player can try again with another.
    EXPECT_TRUE(pending->save("My run", "mine.kelvrep"));
    const fs::path path = f.replays() / "mine.kelvrep";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(race::ReplayFile::decode(file_bytes(path)).title, "My run");
}

TEST(ReplaySave, AFolderThatCannotBeMadeGivesCannotWriteAndNoSavedLine) {
    Fixture f;
    // A plain file in the folder's place makes creating the folder fail for every user. Taking
    // away write permission would not stop a test run as root.
    std::ofstream(f.dir / "data" / "replays") << "a file where the folder goes";
    test::LogCapture log;
    f.screen->save_replay(f.app);
    EXPECT_TRUE(f.screen->replay_path.empty());
    EXPECT_TRUE(log.has("Drive: cannot write " + (f.dir / "data").string() + "/replays"));
    EXPECT_EQ(log.count_containing("Drive: the replay saved"), 0);
}

TEST(ReplaySave, AWriteCutShortByTheFileSizeLimitLeavesNoFileAndNoSavedLine) {
    Fixture f;
    f.menus->game.pending_replay.reset();
    // The signal setting and the size limit hold for a whole process, so they are set in a child
    // and vanish with it. In the test process itself they would spoil later tests that write
    // files.
    test::in_child([&] {
        // By default, writing past the limit raises SIGXFSZ and kills the process. When it is
        // ignored, the write returns an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        // 64 bytes is more than the 16-byte header but less than a whole replay, so the file is
        // begun and then cut short, and there is something to clean up.
        limit.rlim_cur = 64;
        limit.rlim_max = RLIM_INFINITY;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        // Made beforehand so that the save fails at the file and not at the folder. The log line
        // expected below therefore goes on to a file name, unlike the one for a folder that cannot
        // be made.
        fs::create_directories(f.replays());
        test::LogCapture log;
        f.screen->save_replay(f.app);
        EXPECT_TRUE(f.screen->replay_path.empty());
        EXPECT_EQ(log.count_containing("Drive: the replay saved"), 0);
        EXPECT_EQ(log.count_containing("Drive: cannot write " + f.replays().string() + "/c1-"), 1);
        EXPECT_TRUE(names_in(f.replays()).empty()) << "no part-written file is left";
    });
}

TEST(ReplaySave, ThePendingReplayCarriesTheRunsFactsAndItsSizeInKilobytes) {
    Fixture f;
    f.race().flow.cars.resize(2);
    // The player's car is entry 0. While it is not finished there is no race time, and the pending
    // replay reports 0.
    f.race().flow.cars[0].finished = false;
    f.screen->replay_shot.assign(64 * 64, 0xFF102030u);
    // The test keeps its own reference to the earlier object, so its memory cannot be reused for
    // the new one and comparing the two pointers is meaningful.
    auto earlier = std::make_shared<menu::PendingReplay>();
    f.menus->game.pending_replay = earlier;
    f.screen->pend_replay(f.app, false);
    const std::shared_ptr<menu::PendingReplay> p = f.menus->game.pending_replay;
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, earlier) << "the earlier one is replaced";
    EXPECT_EQ(p->course, "c1");
    EXPECT_EQ(p->car, "car_a");
    const auto [word, number] = f.screen->race_mode();
    EXPECT_EQ(p->race_mode, word);
    EXPECT_EQ(p->race_sub_mode, number);
    EXPECT_EQ(p->time_ms, 0) << "the player has not finished";
    EXPECT_FALSE(p->spectator);
    EXPECT_FALSE(p->best_lap);
    EXPECT_EQ(p->picture.size(), 64u * 64u);
    EXPECT_TRUE(p->path.empty());
    // Saved with an empty title because the title is stored in the file and adds to its size;
    // size_kb was set before any title was known.
    ASSERT_TRUE(p->save("", "sized.kelvrep"));
    const std::size_t bytes = fs::file_size(f.replays() / "sized.kelvrep");
    // Kilobytes are rounded up: 1024 bytes give 1 and 1025 give (1025 + 1023) / 1024 = 2.
    EXPECT_EQ(p->size_kb, static_cast<std::int32_t>((bytes + 1023) / 1024)) << bytes;
    const race::ReplayFile back = race::ReplayFile::decode(file_bytes(f.replays() / "sized.kelvrep"));
    EXPECT_EQ(back.mode, word);
    EXPECT_EQ(back.picture, f.screen->replay_shot);
}

TEST(ReplaySave, TheCallbacksAreGoneOnceTheRaceScreenIs) {
    Fixture f;
    f.screen->pend_replay(f.app, false);
    EXPECT_TRUE(f.screen->open_logger());
    ASSERT_NE(f.menus->game.pending_replay, nullptr);
    ASSERT_NE(f.menus->game.logger_data, nullptr);
    // The menus outlive the screen here, as the fixture holds them separately. The screen's going
    // must clear both pointers, or the menus could call back into a screen that no longer exists.
    f.screen.reset();
    EXPECT_EQ(f.menus->game.pending_replay, nullptr);
    EXPECT_EQ(f.menus->game.logger_data, nullptr);
    // A theatre's replay (no callback) is the menus' own and stays.
    Fixture g;
    // The braces fill the struct's first member, which is path; the other members keep their
    // defaults, so save is empty. That empty callback is what marks the replay as not belonging to
    // the screen.
    g.menus->game.pending_replay = std::make_shared<menu::PendingReplay>(menu::PendingReplay{"replay/d1/d1"});
    g.screen.reset();
    ASSERT_NE(g.menus->game.pending_replay, nullptr);
    EXPECT_EQ(g.menus->game.pending_replay->path, "replay/d1/d1");
}

TEST(LoggerSource, OpenLoggerFillsTheSourceReplacesTheEarlierOneAndStartsLogger) {
    Fixture f;
    auto work = menu::quick_work(f.menus->game);
    // The 7 is the standing, which must come out as value_a and value_b. The pointer to the work
    // is kept because the row is changed later and the logger opened again.
    work->rows.push_back({"car_a", 0, 7, 0, 0, 0});
    auto earlier = std::make_shared<menu::LoggerData>();
    f.menus->game.logger_data = earlier;
    EXPECT_TRUE(f.screen->open_logger());
    const std::shared_ptr<menu::LoggerData> s = f.menus->game.logger_data;
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, earlier);
    // Without a ghost lap both tracks stay empty and both times are -1, while both sides still
    // name the player's car with its standing.
    EXPECT_FALSE(s->track_a) << "no ghost lap";
    EXPECT_FALSE(s->track_b);
    EXPECT_EQ(s->car_a, "car_a");
    EXPECT_EQ(s->car_b, "car_a");
    EXPECT_EQ(s->value_a, 7);
    EXPECT_EQ(s->value_b, 7);
    EXPECT_EQ(s->time_a, -1);
    EXPECT_EQ(s->time_b, -1);
    EXPECT_EQ(s->course, "c1");
    EXPECT_EQ(s->lap_length, f.race().world->lap_length());
    const auto [word, number] = f.screen->race_mode();
    EXPECT_EQ(s->race_mode, word);
    EXPECT_EQ(s->race_sub_mode, number);
    // The callback itself must be set even when there is nothing to show; it answers false when
    // asked for a lap that does not exist.
    ASSERT_TRUE(s->lap);
    EXPECT_FALSE(s->lap(0)) << "no lap to run";
    EXPECT_EQ(f.menus->calls.back(), "start_project logger");

    // The row is changed in place, and the second open must read it afresh. Zero is turned into
    // -1, so it is never passed on as if it were a real standing.
    work->rows[0].standing = 0;
    EXPECT_TRUE(f.screen->open_logger());
    EXPECT_EQ(f.menus->game.logger_data->value_a, -1) << "a standing of 0 is no value";
}

// Read-back pixels of a software renderer, written raw for python3's averages.
struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    // If the surface cannot be made, the renderer stays null as well, so a test needs to check
    // only the renderer.
    Target(int w, int h) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Target() {
        // The renderer draws into the surface, so it has to go first.
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
};

// Each pixel gets a colour computed from its place, so a crop or cell that is off by a row or
// column changes the averages. The red wraps at 256: pixel (40, 3) has red 283 - 256 = 27, green 9
// and blue 40 ^ 3 = 43. The half added to each coordinate aims at the middle of the pixel.
void paint(Target& t, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SDL_SetRenderDrawColor(t.renderer, static_cast<Uint8>(x * 7 + y), static_cast<Uint8>(y * 3),
                                   static_cast<Uint8>((x ^ y) & 0xFF), 255);
            SDL_RenderPoint(t.renderer, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        }
}

TEST(ReplayPicture, A640By448FrameGivesPython3sAveragesOverEverySecondRowAndColumnOfTheCrop) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    constexpr int w = 640, h = 448;
    Target t(w, h);
    ASSERT_NE(t.renderer, nullptr) << SDL_GetError();
    paint(t, w, h);
    const std::vector<std::uint32_t> picture = race::replay_picture(t.renderer);
    ASSERT_EQ(picture.size(), 64u * 64u);
    SDL_Surface* read = SDL_RenderReadPixels(t.renderer, nullptr);
    ASSERT_NE(read, nullptr);
    // In this format the bytes lie in memory as red, green, blue, alpha on a little-endian
    // machine, and the script takes the first three of each pixel in that order.
    SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(read);
    ASSERT_NE(rgba, nullptr);
    {
        std::ofstream raw(dir / "pixels.raw", std::ios::binary);
        // Written row by row because a surface's pitch may be wider than its pixels. The script
        // finds a pixel at (y * w + x) * 4 and has no room for padding.
        for (int y = 0; y < h; ++y)
            raw.write(static_cast<const char*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch, w * 4);
    }
    SDL_DestroySurface(rgba);
    // 597 is 448 * 4 / 3 and 21 is (640 - 597) / 2, both rounded down. Cell 0 of row 0 then reads
    // rows 0, 2, 4, 6 and columns 21, 23, 25, 27, 29: 20 pixels, whose sums are divided by 20 and
    // rounded down. Red goes into the lowest byte and the top byte is full alpha.
    const fs::path script = dir / "thumb.py";
    // The crop of a 640 x 448 frame is 597 columns from column 21.
    std::ofstream(script) << "import sys\n"
                             "b = open(sys.argv[1], 'rb').read()\n"
                             "w, h, left, crop = 640, 448, 21, 597\n"
                             "for i in range(64):\n"
                             "    for j in range(64):\n"
                             "        ys = range(h * i // 64, h * (i + 1) // 64, 2)\n"
                             "        xs = range(left + crop * j // 64, left + crop * (j + 1) // 64, 2)\n"
                             "        px = [b[(y * w + x) * 4:(y * w + x) * 4 + 3] for y in ys for x in xs]\n"
                             "        n = len(px)\n"
                             "        r, g, bl = (sum(p[k] for p in px) // n for k in range(3))\n"
                             "        print(r | g << 8 | bl << 16 | 0xFF000000)\n";
    const fs::path out = dir / "thumb.txt";
    ASSERT_EQ(test::run_command("python3 " + script.string() + " " + (dir / "pixels.raw").string() + " > " +
                                out.string()),
              0);
    std::ifstream in(out);
    std::size_t k = 0;
    std::uint64_t want = 0;
    int wrong = 0;
    while (in >> want && k < picture.size()) {
        // All wrong cells are counted but only the first five are printed, so a shifted crop does
        // not flood the output with thousands of lines.
        if (picture[k] != want && ++wrong <= 5) ADD_FAILURE() << "cell " << k << ": " << picture[k] << " != " << want;
        ++k;
    }
    // The loop ends when the script's output does, so this check is what catches an output that is
    // too short.
    EXPECT_EQ(k, picture.size());
    EXPECT_EQ(wrong, 0);
}

TEST(ReplayPicture, CellsWithoutSourceRowsAreOpaqueBlack) {
    // 40 rows: cell rows whose range h*i/64 .. h*(i+1)/64 is empty give no rows.
    constexpr int w = 80, h = 40;
    // One flat colour, so a cell that reads any pixels at all gives exactly that colour, and black
    // can only mean that the cell had none.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 100;
        rgba[i + 2] = 50;
        rgba[i + 3] = 255;
    }
    const std::vector<std::uint32_t> picture = race::replay_picture(rgba, w, h, w * 4);
    ASSERT_EQ(picture.size(), 64u * 64u);
    // Cell row 0: rows 0 .. 0 (40 * 1 / 64 = 0) is empty; cell row 1: rows 0 .. 1 holds row 0.
    EXPECT_EQ(picture[0], 0xFF000000u);
    // The colour with red lowest: 50 is 0x32, 100 is 0x64 and 200 is 0xC8. Column 1 is used
    // because column 0 covers 53 * 0 / 64 to 53 * 1 / 64, both 0, and is empty; column 1 ends at
    // 53 * 2 / 64 = 1 and holds one source column.
    EXPECT_EQ(picture[64 + 1], 0xFF3264C8u);
    // A 53-column crop from column 13: cell column 5 covers columns 4 .. 4, none.
    EXPECT_EQ(picture[64 + 5], 0xFF000000u);
    // An empty frame still gives a full-size black picture, while a null renderer gives no picture
    // at all, so the two cases stay distinguishable.
    EXPECT_TRUE(race::replay_picture({}, 0, 0, 0) == std::vector<std::uint32_t>(64 * 64, 0xFF000000u));
    EXPECT_TRUE(race::replay_picture(nullptr).empty());
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(BestLapReplay, WithoutAKeptLapItPendsNoBytesAtThreeKilobytesAndTheCardRefusesTheEmptyReplay) {
    Fixture f("time_trial");
    f.screen->pend_replay(f.app, true);
    const std::shared_ptr<menu::PendingReplay> p = f.menus->game.pending_replay;
    ASSERT_NE(p, nullptr);
    // The size shown is 3 KB even though there are no recording bytes, so it cannot be used to
    // tell whether there is a lap to save.
    EXPECT_EQ(p->size_kb, 3);
    EXPECT_FALSE(p->best_lap) << "no kept lap";
    ASSERT_TRUE(p->save);
    test::LogCapture log;
    const std::string code = f.app.disc()->disc_info.save_code;
    ASSERT_FALSE(code.empty());
    const fs::path card = f.dir / "data" / "memorycard";
    const std::vector<std::string> before = every_file(f.dir.path());
    EXPECT_FALSE(p->save("Lap", "somewhere/REPLAY01"));
    EXPECT_TRUE(log.has("Drive: cannot write the best lap replay into " + card.string() + ": INVALID_FILE"));
    // Whatever the path names, nothing is written and nothing outside the card is touched.
    EXPECT_FALSE(p->save("Lap", "a/.."));
    EXPECT_EQ(log.count_containing("saved"), 0);
    EXPECT_EQ(every_file(f.dir.path()), before);
}

// A kept lap of a simulated free run inside the race screen. The disc built here holds no
// program tables, so the lap's recording cannot be encoded: the save hands no bytes to the
// card, which refuses them before it touches the previous best lap the save page names.
TEST(BestLapReplay, AKeptLapWhoseRecordingCannotBeEncodedLeavesThePreviousBestLap) {
    test::RaceDiscSpec spec = test::stock_cars();
    spec.course = "c1";
    const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    const test::DbBytes races = test::label_list({{"ev1", 5}}, 3);
    spec.extra.push_back({"specdb/DB/RACE.idi", std::string(races.begin(), races.end())});
    test::SessionApp disc{spec};
    App& app = disc.app;
    const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
    RaceScreen screen(app, nullptr);
    screen.take_race(std::make_unique<Race>(app, test::free_run(), app.db()->cars(), test::fake_tables()));
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen.use_menus(menus, "time_trial");
    menus->game.quick_work = std::make_shared<menu::QuickWork>();
    Race& race = *const_cast<Race*>(screen.race());
    // Checked before use: the lines below read the session, which this simulated free run must
    // have.
    ASSERT_TRUE(race.world && race.world->session);
    // The ghost lap is put together by hand: the session at the lap's start, the pad records of
    // its steps and the mark that they are complete. All three are set before keep_ghost, which is
    // then expected to produce a lap.
    race.ghosts.set_lap_start(std::shared_ptr<const sim::Session>(race.world->session->solo(0)));
    race.ghosts.edit_lap_pads().assign(40, std::array<std::uint8_t, 32>{});
    race.ghosts.set_lap_pads_whole(true);
    // The lap time in milliseconds, 1 minute 1.234 seconds; it has to reach the pending replay
    // unchanged.
    race.keep_ghost(61234);
    ASSERT_NE(race.ghosts.lap(), nullptr);
    test::LogCapture log;
    screen.pend_replay(app, true);
    const std::shared_ptr<menu::PendingReplay> p = menus->game.pending_replay;
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->best_lap);
    EXPECT_EQ(p->time_ms, 61234);
    ASSERT_TRUE(p->save);
    const std::string code = app.disc()->disc_info.save_code;
    ASSERT_FALSE(code.empty());
    const fs::path card = disc.dir / "data" / "memorycard";
    // A previous best lap of the card, named by the save page's path.
    const std::string previous = code + "B0000000";
    // Makes sure the name really counts as a best-lap folder. Otherwise the save would have no
    // reason to touch it, and finding it unchanged would prove nothing.
    ASSERT_TRUE(save::is_best_lap_folder(previous)) << previous;
    fs::create_directories(card / previous);
    test::write_file(card / previous / previous, "old");
    // Taken once the previous lap is in place, so a save that removed the old folder before it had
    // valid bytes for a new one would show as a difference.
    const std::vector<std::string> before = every_file(disc.dir.path());
    EXPECT_EQ(p->size_kb, 3) << "no recording bytes";
    EXPECT_FALSE(p->save("My lap", "memorycard/" + previous));
    EXPECT_TRUE(log.has("Drive: cannot write the best lap replay into " + card.string() + ": INVALID_FILE"));
    EXPECT_EQ(log.count_containing("best lap replay saved"), 0);
    EXPECT_EQ(every_file(disc.dir.path()), before) << "the previous best lap stays";
}

} // namespace
} // namespace kelv
