// The kelv program's split-screen battle (KELV_RACE with players=2) on a synthetic race disc,
// in a window under the test's X server on Mesa's software Vulkan: a 16:9 window with the wide
// switch shows the views side by side with a black divider column, a 4:3 one (or the switch
// off) stacks them with a black divider row, and a replay without split shows one view and no divider. The pictures
// of the key script are decoded by python3's zlib.

#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/split_ring_race.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelv::test {
namespace {

struct Picture {
    int width = 0, height = 0;
    long column = 0, row = 0, halves = 0;
};

// Runs kelv on a ring course's disc in a window of `window` showing the picture shape `aspect`
// with KELV_RACE `race`, takes the picture "shot" after `wait` frames and reads it.
Picture split_picture(const std::string& window, const std::string& aspect, const std::string& race, int wait) {
    Xvfb x;
    EXPECT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const std::filesystem::path iso =
        make_game_iso(dir / "game.iso", full_disc(race_disc_files(two_car_ring())));
    write_file(dir / "config.ini", "[video]\nanisotropy = 1\naspect = " + aspect + "\n");
    const std::string command =
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ASAN_OPTIONS=detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_WINDOW=" + window +
        " KELV_DATA_DIR=" + dir.path().string() + " KELV_RACE=\"players=2,course=c1,car=car_a,car2=car_b," + race +
        "\" \"" KELV_BINARY "\" " + iso.string() + " --screen race --visible --fast --shot " + (dir / "last.png").string() +
        " --shot-frame 1000000 --keys \"wait" + std::to_string(wait) +
        ",shot:shot,quit\" 2>&1";
    const CommandOutput run = command_output(command);
    EXPECT_EQ(run.status, 0) << run.out << read_file(dir / "kelv.log");
    const CommandOutput read =
        command_output("python3 " KELV_RACE_TEST_DIR "/split_png.py " + (dir / "shot.png").string() + " 2>&1");
    EXPECT_EQ(read.status, 0) << read.out;
    Picture p;
    EXPECT_EQ(std::sscanf(read.out.c_str(), "%d %d column %ld row %ld halves %ld", &p.width, &p.height, &p.column,
                          &p.row, &p.halves),
              5)
        << read.out;
    return p;
}

TEST(SplitProgram, AWideWindowShowsTwoViewsSideBySideWithADividerColumn) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    const Picture p = split_picture("640x360", "16:9", "ai=1,laps=1,wide=1,view=1,view2=1", 90);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 360);
    EXPECT_EQ(p.column, p.height) << "the middle column is black from top to bottom";
    EXPECT_LT(p.row, p.width);
    EXPECT_GT(p.halves, p.width * p.height / 50) << "the two views differ";
}

TEST(SplitProgram, ANarrowWindowStacksTheViewsWithADividerRow) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    const Picture p = split_picture("480x360", "4:3", "ai=1,laps=1,wide=1,view=1,view2=1", 90);
    ASSERT_EQ(p.width, 480);
    EXPECT_EQ(p.row, p.width) << "the middle row is black from side to side";
    EXPECT_LT(p.column, p.height);
    EXPECT_GT(p.halves, p.width * p.height / 50) << "the two views differ";
}

TEST(SplitProgram, AWideWindowWithoutTheWideSwitchStacksTheViews) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    const Picture p = split_picture("640x360", "16:9", "ai=1,laps=1,wide=0,view=1,view2=1", 90);
    ASSERT_EQ(p.width, 640);
    EXPECT_EQ(p.row, p.width);
    EXPECT_LT(p.column, p.height);
}

TEST(SplitProgram, AReplayWithoutSplitShowsOneViewWithoutADivider) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    const Picture p = split_picture("640x360", "16:9", "ai=1,laps=1,wide=1,view=1,view2=1,split=0,replay=240", 30);
    ASSERT_EQ(p.width, 640);
    EXPECT_LT(p.column, p.height);
    EXPECT_LT(p.row, p.width);
}

} // namespace
} // namespace kelv::test
