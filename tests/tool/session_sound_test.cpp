// The sound command's session-wav, called in the test's process on a synthetic ring disc
// whose program the test's tables name: one driving car with an engine bank at its engine's
// file, and a course with an ambience emitter. The script's errors, the table it prints and
// the WAV file it writes.

#include "tool/commands.h"
#include "tool/field_run.h"

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sound/layer_player.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/course_files.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;

struct Output {
    int status = -2;
    std::string out, err;
};

struct Row {
    double time = 0, rpm = 0, kmh = 0, throttle = 0, engine = 0, exhaust = 0, crowds = 0, at = 0;
    int gear = 0, engine_level = 0, exhaust_level = 0, clutch = 0;
    std::string phase;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const char* const kHeader = "   time    rpm gear  km/h  thr  engine exhaust  levels  crowds   at (m)";

// The table's rows: the lines after the header.
std::vector<Row> rows_of(const std::string& out) {
    std::vector<Row> rows;
    bool table = false;
    for (const std::string& line : lines_of(out)) {
        if (line == kHeader) {
            table = true;
            continue;
        }
        if (!table) continue;
        Row r;
        char phase[32] = {};
        double torque = 0, friction = 0;
        if (std::sscanf(line.c_str(), " %lf %lf %d %lf %lf %lf %lf %d %d %lf %lf %31s torques %lf %lf clutch %d", &r.time,
                        &r.rpm, &r.gear, &r.kmh, &r.throttle, &r.engine, &r.exhaust, &r.engine_level, &r.exhaust_level,
                        &r.crowds, &r.at, phase, &torque, &friction, &r.clutch) != 15)
            continue;
        r.phase = phase;
        rows.push_back(r);
    }
    return rows;
}

// The course source lines before the header.
std::vector<std::string> sources_of(const std::string& out) {
    std::vector<std::string> sources;
    for (const std::string& line : lines_of(out)) {
        if (line == kHeader) break;
        if (line.find(": gates ") != std::string::npos) sources.push_back(line);
    }
    return sources;
}

class SessionSound : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_program("xorriso") || !have_program("python3") || !have_program("sox")) return;
        dir_ = new TempDir;
        FieldDiscSpec spec;
        spec.cars = {"car_a"};
        spec.engine_labels = true;
        // A car that pulls away under a pad's full throttle, and a program whose cues give
        // its engine sound a level.
        spec.torque_times = 10;
        spec.engine_sound_cues = true;
        // The sound region's files: the effect index, the banks and the volume table.
        for (const VolumeFile& f : menu_sound_files()) spec.extra.push_back({f.path, f.bytes, false});
        // The bed along the first stretch of the ring.
        const CrssEmitterRecord along{{60, 0, 0}, {60, 0, 10}, {{60, 0, 5, 1}}};
        const Bytes crss = crss_section({{{along}, {}, {}, {}, {}}});
        spec.course_sounds = CourseBytes(crss.begin(), crss.end());
        // The engine bank goes where the car's own parts say its engine sound is.
        const std::unique_ptr<Disc> probe = Disc::open(make_game_iso(*dir_ / "probe.iso", field_disc(spec)).string());
        torv::Vfs vfs(probe->volume.get());
        const audio::CarSoundFiles files = audio::car_sound_files(vfs, "car_a");
        engine_file_ = new std::string(files.engine_file);
        if (files.engine_file.empty()) return;
        const Bytes bank = two_layer_engine_bank();
        spec.extra.push_back({files.engine_file, std::string(bank.begin(), bank.end()), false});
        iso_ = new fs::path(make_game_iso(*dir_ / "session.iso", field_disc(spec)));
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete engine_file_;
        delete dir_;
        iso_ = nullptr;
        engine_file_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "xorriso, python3 or sox missing";
        ASSERT_TRUE(engine_file_ && !engine_file_->empty()) << "the car has no engine sound file";
        ASSERT_TRUE(iso_);
        disc_ = Disc::open(iso_->string());
        ASSERT_TRUE(disc_);
        sim::ai::set_run_tables(&fake_spec());
    }
    void TearDown() override { sim::ai::set_run_tables(nullptr); }

    Output session(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"session-wav"};
        args.insert(args.end(), words.begin(), words.end());
        Output o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        o.status = kelvtool::cmd_sound(*disc_, args);
        std::fflush(stdout);
        std::fflush(stderr);
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    // python3's wave module: rate, channels, bits and frames.
    static std::string wave_info(const fs::path& path) {
        return command_output("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                              "print(w.getframerate(), w.getnchannels(), 8*w.getsampwidth(), w.getnframes())\" '" +
                              path.string() + "'")
            .out;
    }
    static TempDir* dir_;
    static fs::path* iso_;
    static std::string* engine_file_;
    std::unique_ptr<Disc> disc_;
};

TempDir* SessionSound::dir_ = nullptr;
fs::path* SessionSound::iso_ = nullptr;
std::string* SessionSound::engine_file_ = nullptr;

TEST_F(SessionSound, AScriptWithoutPhasesIsAnError) {
    for (const std::string script : {"", "full", "full,idle"}) {
        const fs::path out = *dir_ / "none.wav";
        const Output o = session({"car_a", out.string(), script, "chase", "ring"});
        EXPECT_EQ(o.status, 2) << script;
        EXPECT_EQ(o.err.rfind("kelvtool sound: no phases in the script\nusage: kelvtool sound <disc> session-wav ", 0), 0u)
            << o.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(SessionSound, AnUnknownCourseIsAnError) {
    const fs::path out = *dir_ / "nowhere.wav";
    const Output o = session({"car_a", out.string(), "full:1", "chase", "nowhere"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: no course crs/nowhere\n");
    EXPECT_FALSE(fs::exists(out));
    // The default course is not on this disc.
    const Output fallback = session({"car_a", out.string(), "full:1"});
    EXPECT_EQ(fallback.status, 1);
    EXPECT_EQ(fallback.err, "error: no course crs/tsukuba\n");
}

TEST_F(SessionSound, AnUnknownPhaseRendersNothing) {
    const fs::path out = *dir_ / "dance.wav";
    const Output o = session({"car_a", out.string(), "full:0.5,dance:1", "chase", "ring"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("kelvtool sound: no phase named dance; the phases are full, half, idle, brake and hold\n", 0), 0u)
        << o.err;
    EXPECT_EQ(o.out, "") << "the script is read whole before the car drives";
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(SessionSound, FullThenIdleRendersThreeHundredTicksAndTheTail) {
    const fs::path out = *dir_ / "full_idle.wav";
    const Output o = session({"car_a", out.string(), "full:3,idle:2", "chase", "ring"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 50u) << o.out;
    EXPECT_DOUBLE_EQ(rows[0].time, 0.0);
    EXPECT_DOUBLE_EQ(rows[49].time, 4.9);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].phase, i < 30 ? "full" : "idle") << i;
    // The session steps: the car gathers speed under full throttle, the pedal follows the phase.
    EXPECT_GT(rows[29].kmh, rows[1].kmh) << o.out;
    EXPECT_GT(rows[20].throttle, 0.5);
    EXPECT_LT(rows[45].throttle, 0.5);
    EXPECT_EQ(wave_info(out), "48000 2 16 " + std::to_string((300 + 18) * 800) + "\n");
    EXPECT_GT(audio::sox_stat(out.string(), 1.0, 3.0).rms, 0.01) << "the car and the course sound";
    // The course's bed is listed.
    EXPECT_EQ(sources_of(o.out).size(), 1u) << o.out;
}

// The run does what it stands for: the car pulls away, its clutch takes up the drive, and the
// WAV file holds its engine, louder under full throttle than after the lift.
TEST_F(SessionSound, TheCarDrivesAwayAndItsEngineSoundsLouderUnderThrottle) {
    const fs::path out = *dir_ / "drive.wav";
    const Output o = session({"car_a", out.string(), "full:3,idle:2", "chase", "ring", "only=cars"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 50u) << o.out;
    const Row& start = rows[0];
    const Row& lift = rows[29]; // the last row under full throttle
    EXPECT_LT(start.kmh, 1.0) << o.out;
    EXPECT_GT(lift.kmh, 20.0) << o.out;
    EXPECT_GT(lift.at - start.at, 8.0) << "metres along the road under full throttle\n" << o.out;
    EXPECT_GT(rows[49].at, lift.at) << "the car rolls on after the lift";
    EXPECT_GT(lift.rpm, 3000.0) << o.out;
    std::size_t slipping = 0;
    for (std::size_t i = 10; i < rows.size(); ++i) slipping += rows[i].clutch != 1;
    EXPECT_EQ(slipping, 0u) << "the clutch is engaged from 1 s on\n" << o.out;
    EXPECT_GT(lift.engine_level, 100);
    EXPECT_LT(rows[45].engine_level, lift.engine_level / 2) << "the engine's level falls with the lift";

    // sox reads the file: it sounds throughout, louder at full throttle (2 to 3 s) than
    // after the lift (4 to 5 s).
    const audio::Stat full = audio::sox_stat(out.string(), 2.0, 1.0);
    const audio::Stat idle = audio::sox_stat(out.string(), 4.0, 1.0);
    EXPECT_GT(audio::sox_stat(out.string(), 0.2, 0.5).rms, 0.01) << "the engine sounds from the start";
    EXPECT_GT(full.rms, 0.2);
    EXPECT_GT(idle.rms, 0.02);
    EXPECT_GT(full.rms, 2 * idle.rms) << full.rms << " against " << idle.rms;
}

TEST_F(SessionSound, PhasesRoundToTicksAndHoldIsBrake) {
    const fs::path out = *dir_ / "short.wav";
    const Output o = session({"car_a", out.string(), "full:0.01,half:0.001,idle", "incar", "ring"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 1u) << o.out;
    EXPECT_EQ(rows[0].phase, "full");
    EXPECT_EQ(wave_info(out), "48000 2 16 " + std::to_string((1 + 18) * 800) + "\n");

    const fs::path hold = *dir_ / "hold.wav";
    const fs::path brake = *dir_ / "brake.wav";
    const Output a = session({"car_a", hold.string(), "full:1,hold:1", "other", "ring"});
    const Output b = session({"car_a", brake.string(), "full:1,brake:1", "other", "ring"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<Row> ra = rows_of(a.out), rb = rows_of(b.out);
    ASSERT_EQ(ra.size(), 20u);
    ASSERT_EQ(rb.size(), 20u);
    for (std::size_t i = 0; i < ra.size(); ++i) {
        EXPECT_DOUBLE_EQ(ra[i].kmh, rb[i].kmh) << i;
        EXPECT_DOUBLE_EQ(ra[i].rpm, rb[i].rpm) << i;
    }
}

TEST_F(SessionSound, TheFiltersLeaveTheCourseOrTheCarOut) {
    const fs::path cars = *dir_ / "cars.wav";
    const Output c = session({"car_a", cars.string(), "full:1", "chase", "ring", "only=cars"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(sources_of(c.out).empty()) << c.out;
    const std::vector<Row> car_rows = rows_of(c.out);
    ASSERT_EQ(car_rows.size(), 10u);
    double loudest = 0;
    for (const Row& r : car_rows) loudest = std::max(loudest, r.engine + r.exhaust);
    EXPECT_GT(loudest, 0.0);

    const fs::path course = *dir_ / "course.wav";
    const Output k = session({"car_a", course.string(), "full:1", "chase", "ring", "only=course"});
    ASSERT_EQ(k.status, 0) << k.err;
    EXPECT_EQ(sources_of(k.out).size(), 1u) << k.out;
    const std::vector<Row> course_rows = rows_of(k.out);
    ASSERT_EQ(course_rows.size(), 10u);
    for (const Row& r : course_rows) {
        EXPECT_EQ(r.engine, 0.0);
        EXPECT_EQ(r.exhaust, 0.0);
        EXPECT_EQ(r.engine_level, 0);
        EXPECT_EQ(r.exhaust_level, 0);
    }
    // The car still drives: only its sound is left out.
    EXPECT_GT(course_rows[9].kmh, course_rows[1].kmh);

    // The filter is an option after the script: in the course's place it leaves the course
    // its own word.
    const fs::path moved = *dir_ / "moved.wav";
    const Output m = session({"car_a", moved.string(), "full:1", "chase", "only=cars", "ring"});
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.out.substr(0, m.out.rfind(moved.string())), c.out.substr(0, c.out.rfind(cars.string())));

    // Any other filter keeps both.
    const fs::path both = *dir_ / "both.wav";
    const Output o = session({"car_a", both.string(), "full:1", "chase", "ring", "only=everything"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sources_of(o.out).size(), 1u);
}

} // namespace
} // namespace kelv::test
