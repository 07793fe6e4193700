// The program run on a synthetic disc whose start page is one red fill: the screenshot of
// the game screen, decoded by ffmpeg, is red in the middle.

#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace kelv::test {
namespace {

// Merges stderr into the returned text, so a failed run's messages reach the assertion output.
// Each call overwrites status, so it has to be checked before the next call.
std::string run_command(const std::string& command, int& status) {
    CommandOutput r = command_output(command + " 2>&1");
    status = r.status;
    return std::move(r.out);
}

TEST(MenuViewerProgram, TheGameScreenShowsTheStartPage) {
    if (!require_program("xorriso") || !require_program("ffmpeg")) return;
    TempDir dir;
    LayoutWidget red("ColorFace");
    red.set("name", std::string("Red"))
        .set("geometry", "rectangle", {"0", "0", "640", "480"})
        .list("color", {{"color", {"255", "0", "0", "255"}, nullptr}});
    LayoutWidget page("RootWindow");
    page.set("name", std::string("StartPage")).child(red);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    // The application script assigns "start" to StartProject, the same name as the folder and file
    // of the project that holds the red page.
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {page}).text(), false},
    };
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    const auto shot = dir / "out.png";
    int status = 0;
    // The offscreen video and dummy audio drivers let the program run without a display or a sound
    // device.
    const std::string out = run_command("SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR=" +
                                            dir.path().string() + " \"" KELV_BINARY "\" " + iso.string() +
                                            " --screen game --shot " + shot.string() + " --shot-frame 30 --fast",
                                        status);
    ASSERT_EQ(status, 0) << out;
    const auto raw = dir / "out.rgba";
    // Raw RGBA has no header, only 4 bytes per pixel row by row, so the picture's size has to be
    // asked for separately.
    run_command("ffmpeg -v error -y -i " + shot.string() + " -f rawvideo -pix_fmt rgba " + raw.string(), status);
    ASSERT_EQ(status, 0);
    // csv=p=0 leaves out the section name, so the output is just "640,360" for a picture of that
    // size. Error text in its place would fail the sscanf check below.
    const std::string size = run_command("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                         "-of csv=p=0 " + shot.string(), status);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d,%d", &width, &height), 2) << size;
    const std::string pixels = read_file(raw);
    // Exactly one whole frame, 921600 bytes at 640x360, which also keeps the reads below in range.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 4);
    // At 640x360 this is (180 * 640 + 320) * 4 = 462080, the red byte of the centre pixel.
    const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
    // Where char is signed, a byte of 255 would compare as -1 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(pixels[at]), 255);
    EXPECT_EQ(static_cast<unsigned char>(pixels[at + 1]), 0);
    EXPECT_EQ(static_cast<unsigned char>(pixels[at + 2]), 0);
}

} // namespace
} // namespace kelv::test
