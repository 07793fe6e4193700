// Runs the kelv program the way a player or a test harness would.

#include "engine/base/ini.h"
#include "engine/base/png.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using Result = kelv::test::CommandOutput;

// Runs kelv with the environment and arguments given (a shell command line tail).
Result run_kelv(const std::string& env, const std::string& args) {
    // KELV_BINARY is a string literal joined in at compile time. Whatever env holds stands before
    // the program, so it can be variable assignments or a whole env command. Error output is
    // merged into out, which lets the tests compare everything the program printed.
    return kelv::test::command_output(env + " \"" KELV_BINARY "\" " + args + " 2>&1");
}

// The data directory lies in the test's own temporary directory, so kelv.log, config.ini and the
// screenshots of one run stay apart from other runs and from the user's files.
std::string headless_env(const kelv::test::TempDir& dir) {
    return "SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR=" + dir.path().string();
}

} // namespace

// The version is printed alone even after --help, and even where --screen might have taken
// --version as its value. Comparing the whole output also shows that nothing else was printed.
TEST(Program, VersionAndHelp) {
    EXPECT_EQ(run_kelv("", "--version").out, "Kelvara 0.1.0 (engine 0.9.0)\n");
    EXPECT_EQ(run_kelv("", "--help --version").out, "Kelvara 0.1.0 (engine 0.9.0)\n");
    EXPECT_EQ(run_kelv("", "--screen --version").out, "Kelvara 0.1.0 (engine 0.9.0)\n");
    Result help = run_kelv("", "-h");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can only match at the start, so a result of 0 means that the output
    // begins with this text.
    EXPECT_EQ(help.out.rfind("Kelvara 0.1.0\n\nusage: kelv [disc.iso|disc.chd] [options]\n", 0), 0u);
    EXPECT_NE(help.out.find("\n  --version           the version, then quit\n"), std::string::npos);
}

TEST(Program, HeadlessScriptedRunEndsByItself) {
    kelv::test::TempDir dir;
    // The scripted quit is what ends the run; without it the command would not return and the test
    // would hang.
    Result r = run_kelv(headless_env(dir), "--headless --keys quit");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string log = kelv::test::read_file(dir / "kelv.log");
    EXPECT_NE(log.find("No window, no sound, no real input (--visible shows a scripted run)"), std::string::npos) << log;
    EXPECT_NE(log.find("Kelvara 0.1.0 (engine 0.9.0); user data: "), std::string::npos) << log;
}

TEST(Program, AHeadlessStartSaysWhatItDoesInTwoLines) {
    kelv::test::TempDir dir;
    // As a player starts it from a terminal without a display: the run picks its own drivers.
    Result r = run_kelv("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_VIDEO_DRIVER -u SDL_AUDIO_DRIVER "
                        "KELV_DATA_DIR=" + dir.path().string(),
                        "--headless --keys quit");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    // The output is split so that an extra line, such as a driver's warning on the error stream,
    // fails the count below.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "No window, no sound, no real input (--visible shows a scripted run)");
    EXPECT_EQ(lines[1].rfind("Kelvara 0.1.0 (engine 0.9.0); user data: ", 0), 0u) << lines[1];
    // The log keeps what the start found, every device with a name.
    const std::string log = kelv::test::read_file(dir / "kelv.log");
    EXPECT_NE(log.find("Audio output: "), std::string::npos) << log;
    std::istringstream logged(log);
    for (std::string line; std::getline(logged, line);) {
        // The longest prefix comes first. A line with "Audio output: system default, " also
        // contains "Audio output: ", which would take "system default" for the device name and
        // hide an empty one. The break stops after the first match for the same reason.
        for (const char* head : {"Audio output: system default, ", "Audio output: ", "3D renderer: GPU "}) {
            const std::size_t at = line.find(head);
            if (at == std::string::npos) continue;
            const std::string name = line.substr(at + std::strlen(head));
            EXPECT_FALSE(name.empty() || name[0] == ',' || name[0] == ' ' || name == "?") << line;
            break;
        }
    }
}

TEST(Program, ShotSavesTheFrameAndQuits) {
    kelv::test::TempDir dir;
    auto shot = dir / "shot.png";
    // 100x100 lies below the smallest window, so the size asked for is raised to 320x180 and the
    // picture shows that size.
    Result r = run_kelv(headless_env(dir) + " KELV_WINDOW=100x100", "--shot " + shot.string() + " --shot-frame 3 --fast");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string png = kelv::test::read_file(shot);
    auto size = torv::png_size({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 320u); // the smallest window
    EXPECT_EQ(size->second, 180u);
}

TEST(Program, StatsLinesEverySixtyFrames) {
    kelv::test::TempDir dir;
    auto stats = dir / "stats.txt";
    // The script waits 130 frames, which gives lines at frames 60 and 120; the ten left over are
    // too few for a third.
    Result r = run_kelv(headless_env(dir), "--stats " + stats.string() + " --pace off --keys wait130,quit");
    EXPECT_EQ(r.status, 0) << r.out;
    std::istringstream lines(kelv::test::read_file(stats));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int frame = 0;
        double seconds, mean, longest, mb, readback;
        // sscanf returns the number of fields it converted, so 6 means that the whole line was
        // readable.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf", &frame, &seconds, &mean, &longest, &mb, &readback), 6)
            << line;
        // count is raised inside the comparison: the first line must say 60, the second 120.
        EXPECT_EQ(frame, 60 * ++count);
        EXPECT_GT(mb, 0);
    }
    EXPECT_EQ(count, 2);
}

// Several kinds of bad input in one run: settings that are not finite numbers, broken ini lines, a
// key file that includes itself, an unknown button and --shot-frame without its value. Each may
// cost a log line, but the script still has to reach quit and the exit status has to stay 0.
TEST(Program, BadKeysAndGarbageSettingsAreNoFailure) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "config.ini", "[video]\nmsaa = nan\ngamma = inf\nrender_scale = -inf\n\x01\x02garbage\n[[[\n");
    kelv::test::write_file(dir / "self.keys", "@" + (dir / "self.keys").string());
    Result r = run_kelv(headless_env(dir), "--headless --pace off --keys @" + (dir / "self.keys").string() + ",nosuch,quit --shot-frame");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string log = kelv::test::read_file(dir / "kelv.log");
    EXPECT_NE(log.find("--keys: could not read " + (dir / "self.keys").string()), std::string::npos) << log;
    EXPECT_NE(log.find("--keys: no button named nosuch"), std::string::npos) << log;
}

TEST(Program, ShotWithAWindowUnderX) {
    kelv::test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    kelv::test::TempDir dir;
    auto shot = dir / "window.png";
    // The x11 driver and --visible give a real window on the virtual display, unlike the offscreen
    // runs above. KELV_WINDOW is not set here, so the picture has the default size.
    Result r = run_kelv("SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR=" +
                        dir.path().string(),
                    "--visible --shot " + shot.string() + " --shot-frame 5");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string png = kelv::test::read_file(shot);
    auto image = torv::decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, 8192);
    EXPECT_EQ(image.width, 1280u);
    EXPECT_EQ(image.height, 720u);
    std::size_t lit = 0;
    // The mask leaves out the top byte of the pixel, so an opaque black picture still counts as
    // blank.
    for (auto p : image.pixels)
        if ((p & 0xFFFFFF) != 0) ++lit;
    EXPECT_GT(lit, 100u) << "the picture is blank";
}

// The game's pipelines take long to build on Mesa's software Vulkan: a one-frame shot ends
// the program while the warmer is still at work, which must join it before the GPU goes.
TEST(Program, VisibleShotEndsCleanlyWhileWarming) {
    kelv::test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    kelv::test::TempDir dir;
    auto shot = dir / "shot.png";
    // VK_ICD_FILENAMES limits the Vulkan loader to the software driver, whose slow pipeline builds
    // keep the warmer busy when the one-frame shot ends the run.
    Result r = run_kelv("VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_VIDEODRIVER=x11 DISPLAY=" +
                            x.display() + " SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR=" + dir.path().string(),
                        "--visible --shot " + shot.string() + " --shot-frame 1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(shot)) << r.out;
    // Shows that the warmer did start; otherwise a clean exit would prove nothing about joining
    // it.
    EXPECT_NE(r.out.find("VX4's 3D pipelines: building 3 "), std::string::npos) << r.out;
    // The text is searched as well as the status, because a sanitizer can report an error and
    // still let the program exit with 0.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"})
        EXPECT_EQ(r.out.find(report), std::string::npos) << r.out;
}

TEST(Program, F12PicturesNeverOverwrite) {
    kelv::test::TempDir dir;
    // Taken pictures already stand under every name the next seconds can give.
    std::set<std::string> taken;
    // From one second back to 29 ahead, which makes 31 names. Both pictures have to be taken
    // within that span, or they would find a free name and carry no number.
    for (int ahead = -1; ahead < 30; ++ahead) {
        std::time_t t = std::time(nullptr) + ahead;
        char stamp[64];
        // The pattern and the local time zone have to match the program's own file names, or the
        // planted files would not be in the way.
        std::strftime(stamp, sizeof stamp, "KELV %Y-%m-%d %H.%M.%S.png", std::localtime(&t));
        kelv::test::write_file(dir / "screenshots" / stamp, "mine");
        taken.insert(stamp);
    }
    Result r = run_kelv(headless_env(dir), "--headless --pace off --keys f12,wait1,f12,wait1,quit");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(dir / "screenshots")) {
        std::string name = e.path().filename();
        // A planted file must still hold its text; whatever has another name was made by the run.
        if (taken.count(name))
            EXPECT_EQ(kelv::test::read_file(e.path()), "mine") << name;
        else
            made.push_back(name);
    }
    std::sort(made.begin(), made.end());
    ASSERT_EQ(made.size(), 2u);
    for (const auto& name : made) {
        // "KELV <stamp> (N).png" beside the taken "KELV <stamp>.png".
        std::size_t open = name.rfind(" (");
        ASSERT_NE(open, std::string::npos) << name;
        EXPECT_TRUE(taken.count(name.substr(0, open) + ".png")) << name;
        // atoi starts after the space and the bracket and stops at the closing bracket, so a name
        // ending in " (2).png" gives 2, the lowest number allowed beside the unnumbered file.
        EXPECT_GE(std::atoi(name.c_str() + open + 2), 2) << name;
    }
}

TEST(Program, SetupScreenChoosesADiscThroughTheDialog) {
    kelv::test::TempDir dir;
    auto iso = kelv::test::make_game_iso(dir / "game.iso", kelv::test::full_disc({{"data/a.bin", "x"}}));
    // KELV_DIALOG answers the file dialog with this path, since a headless run has nobody to
    // choose. Cross opens the dialog, and wait3 leaves frames for the answer to be taken up before
    // quit.
    Result r = run_kelv(headless_env(dir) + " KELV_DIALOG=" + iso.string(), "--headless --pace off --keys cross,wait3,quit");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string log = kelv::test::read_file(dir / "kelv.log");
    EXPECT_NE(log.find("Opened " + iso.string()), std::string::npos) << log;
    auto config = torv::IniDocument::parse(kelv::test::read_file(dir / "config.ini"));
    // The choice also has to be written to config.ini, so that the next start can find the disc.
    EXPECT_EQ(config.get("game", "disc"), iso.string());
}

// The setup screen's panels in the middle column of a 4:3 window: the 640 × 360 picture at
// scale 2, letterboxed, puts them on 72 pixel rows.
TEST(Program, ScreensNotFollowingTheAspectAreLetterboxed) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    kelv::test::TempDir dir;
    auto shot = dir / "shot.png";
    // At 1280x960 the scale is 1280 / 640 = 2, so the picture takes 720 rows and leaves bars of
    // 120 above and below. The panels' 72 rows are 36 rows of the 360; stretched over all 960 they
    // would cover 96.
    Result r = run_kelv(headless_env(dir) + " KELV_WINDOW=1280x960", "--headless --shot " + shot.string() +
                                                                       " --shot-frame 3 --fast");
    ASSERT_EQ(r.status, 0) << r.out;
    auto script = dir / "rows.py";
    // Reads the PNG with Python's standard library alone. It joins the IDAT chunks, unpacks them,
    // undoes each row's filter and counts the rows whose middle pixel has the panel colour.
    // Filters 2 to 4 use the finished row above, so the rows have to be decoded from the top, even
    // though one column is looked at. Three or four bytes a pixel are assumed, that is 8 bits a
    // channel.
    kelv::test::write_file(script, R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, color = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
bpp = 4 if color == 6 else 3
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
rows = 0
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    x = (w // 2) * bpp
    if tuple(line[x:x + 3]) == (28, 30, 38):
        rows += 1
    prev = line
print(rows)
)");
    auto out = dir / "rows.txt";
    // The count comes back through a file, and print ends it with a newline, hence the "72\n"
    // below.
    ASSERT_EQ(kelv::test::run_command("python3 '" + script.string() + "' '" + shot.string() + "' > '" + out.string() + "'"), 0);
    EXPECT_EQ(kelv::test::read_file(out), "72\n");
}
