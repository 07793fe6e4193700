// The program itself without a disc under Xvfb (x11, Mesa's software Vulkan, neutral gamma)
// with --screen saveeditor and --shot: python3 decodes the picture and counts the colours of
// the header title, the two "Another save" rows and the empty library's line where the screen
// draws them; with Cross on the card image row, the red line that says the X server runs no
// dialog service.

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelv {
namespace {

namespace fs = std::filesystem;

// Runs the program on the save editor under `x` with a neutral gamma and `args` before its
// picture options (`env` before it), and returns its output; the picture is `dir`/editor.png.
test::CommandOutput editor_shot(const test::Xvfb& x, const test::TempDir& dir, const std::string& env,
                                const std::string& args, int frame) {
    const fs::path data = dir / "data";
    test::write_file(data / "config.ini", "[video]\ngamma = 1.0\n");
    const std::string command = env + "DISPLAY=" + x.display() +
                                " SDL_VIDEODRIVER=x11 SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR='" + data.string() +
                                "' KELV_WINDOW=1280x720 '" KELV_PROGRAM "' --screen saveeditor --visible " + args +
                                "--shot '" + (dir / "editor.png").string() + "' --shot-frame " +
                                std::to_string(frame) + " --fast 2>&1";
    return test::command_output(command);
}

TEST(SaveEditorPicture, WithoutADiscTheEmptyListShows) {
    if (!test::require_program("python3")) return;
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const fs::path shot = dir / "editor.png";
    const test::CommandOutput run = editor_shot(x, dir, "", "", 4);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(shot)) << run.out;

    // Canvas units of 640 across; each rectangle: colour, least and most pixels of it.
    const std::string accent = "ffc428", bright = "e6e6eb", dim = "8c8c96";
    const std::string selected_bar = "343a52", bar = "1c1e26";
    const std::string counts = std::string(" 75,4,60,14,") + accent + ",40,100000" + // "SAVE EDITOR"
                               " 25,32,590,12," + selected_bar + ",3000,100000" +    // the file row, selected
                               " 30,33,320,9," + bright + ",60,100000" +
                               " 25,49,590,12," + bar + ",3000,100000" +             // the folder row
                               " 30,50,100,9," + dim + ",30,100000" +
                               " 25,66,590,8," + bar + ",0,0" +                      // no third row
                               " 30,76,145,10," + dim + ",60,100000" +               // the empty library's line
                               " 200,76,400,10," + dim + ",0,0";
    const test::CommandOutput out = test::command_output("python3 '" KELV_SCREENS_TESTS "/colour_counts.py' '" +
                                                         shot.string() + "' 640 12" + counts + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
}

TEST(SaveEditorPicture, WithoutADialogServiceTheCardRowAnswersInRed) {
    if (!test::require_program("python3")) return;
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const fs::path shot = dir / "editor.png";
    // No KELV_DIALOG: the run asks SDL for the system's dialog.
    const test::CommandOutput run = editor_shot(x, dir, "env -u KELV_DIALOG ", "--keys wait20,cross,wait30 ", 80);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(shot)) << run.out;
    EXPECT_EQ(run.out.find("SDL_HINT"), std::string::npos) << run.out;

    // The status line above the footer, across the screen in the error colour; nothing else red.
    const std::string bad = "f05a50";
    const std::string counts = " 20,328,560,12," + bad + ",1000,100000" + " 20,40,600,280," + bad + ",0,0";
    const test::CommandOutput out = test::command_output("python3 '" KELV_SCREENS_TESTS "/colour_counts.py' '" +
                                                         shot.string() + "' 640 12" + counts + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
}

} // namespace
} // namespace kelv
