// The built kelvtool's sound command on a synthetic disc with the menus' sound files: a menu
// effect rendered into a WAV file through a menu sound of the tool's own, read back by sox.

#include "tests/game/sound/menu_sound_kit.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

class SoundCommand : public testing::Test {
protected:
    void SetUp() override {
        if (!require_program("xorriso") || !require_program("sox")) GTEST_SKIP();
        std::vector<GameFile> files;
        for (const VolumeFile& f : menu_sound_files()) files.push_back({f.path, f.bytes});
        iso_ = make_game_iso(dir_ / "game.iso", full_disc(files)).string();
    }
    // sox's sample rate, channels and length in seconds of a file.
    static std::string sox_info(const std::string& path) {
        const CommandOutput rate = command_output("sox --i -r '" + path + "'");
        const CommandOutput channels = command_output("sox --i -c '" + path + "'");
        const CommandOutput length = command_output("sox --i -D '" + path + "'");
        return rate.out + channels.out + length.out;
    }
    TempDir dir_;
    std::string iso_;
};

TEST_F(SoundCommand, AnEffectThatEndsGetsItsFirstTicksAndASecondOfTail) {
    const std::string out = (dir_ / "wav" / "once.wav").string(); // the folder is made
    const ToolRun run = run_tool({"sound", iso_, "se-wav", "once", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(out + ": 1.25 s, peak ", 0), 0u) << run.out;
    EXPECT_EQ(sox_info(out), "48000\n2\n1.250000\n"); // 15 + 60 ticks of 800 frames
    EXPECT_GT(audio::sox_stat(out, 0, 0.1).maximum, 0.0) << "the effect sounds at its start";
}

TEST_F(SoundCommand, AnEffectThatKeepsSoundingStopsAfterTwentySeconds) {
    const std::string out = (dir_ / "ok.wav").string();
    const ToolRun run = run_tool({"sound", iso_, "se-wav", "ok", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // 15 ticks, then 6 at a time while a voice sounds until 960,000 frames (1,203 ticks),
    // then 60: 1,263 ticks.
    EXPECT_EQ(sox_info(out), "48000\n2\n21.050000\n");
    const audio::Stat held = audio::sox_stat(out, 19.0, 1.0);
    EXPECT_GT(held.rms, 0.005) << "the looping effect still sounds at 19 s";
    EXPECT_NE(run.out.find("sounding until 21.05 s"), std::string::npos) << run.out;
}

TEST_F(SoundCommand, AnUnknownEffectIsAnError) {
    for (const std::string name : {std::string("nope"), std::string("lost"), std::string(10000, 'x')}) {
        const ToolRun run = run_tool({"sound", iso_, "se-wav", name, (dir_ / "no.wav").string()});
        EXPECT_EQ(run.status, 1) << name.size();
        const std::string line = "error: no effect named " + name + "\n"; // after the disc's own warnings
        EXPECT_TRUE(run.err.size() >= line.size() && run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
            << run.err.substr(0, 200);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "no.wav"));
    }
}

} // namespace
} // namespace kelv::test
