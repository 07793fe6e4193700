// The kelv program with --sweep on a synthetic race disc (course c1, cars car_a and car_b)
// under the test's X server on Mesa's software Vulkan: the real race screens run one after
// another, python3's csv module reads the results and its zlib decodes the pictures.

#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;

// The one test here runs the built program as a child process and judges it from outside. This
// disc, a ring course with two cars packed into an ISO, goes into the same temporary directory as
// the config, the race list and the output folder, so that directory has to outlive the run. A
// Python script then reads the results and pictures independently and prints plain lines, which
// the test searches for expected and forbidden text.
fs::path race_disc(const TempDir& dir) {
    return make_game_iso(dir / "game.iso", full_disc(race_disc_files(two_car_ring())));
}

// Reads the table without quote handling, then walks each picture chunk by chunk: a chunk takes 12
// bytes (length, type, checksum) plus its data, hence the step of 12 + n. The IDAT pieces are
// joined before decompressing because they form one zlib stream.
constexpr const char* kCheck = R"(
import csv, sys, zlib, struct
rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter='\t', quoting=csv.QUOTE_NONE))
for r in rows: print('row', len(r), r[0], r[1])
for p in sys.argv[2:]:
    b = open(p, 'rb').read()
    assert b[:8] == b'\x89PNG\r\n\x1a\n'
    i, idat, w, h = 8, b'', 0, 0
    while i < len(b):
        n, t = struct.unpack('>I4s', b[i:i + 8])
        if t == b'IHDR': w, h = struct.unpack('>II', b[i + 8:i + 16])
        if t == b'IDAT': idat += b[i + 8:i + 8 + n]
        i += 12 + n
    print('png', w, h, len(zlib.decompress(idat)) > 0)
)";

TEST(SweepProgram, RunsTheListedRacesWithPicturesAndResults) {
    if (!require_program("python3")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const fs::path iso = race_disc(dir);
    write_file(dir / "config.ini", "[video]\nanisotropy = 1\n");
    // The second race names a course the disc does not hold and carries a path in its name, so one
    // run covers a good race, a failing one and file naming.
    write_file(dir / "list.txt", "two cars\tcourse=c1,car=car_a,cars=2,laps=1,ai=1,sim=rail,start=none\t3;5\n"
                                 "../nowhere\tcourse=zz,car=car_b\t2\n");
    const fs::path out = dir / "out";
    const std::string command =
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ASAN_OPTIONS=detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_WINDOW=320x240 KELV_DATA_DIR=" +
        dir.path().string() + " \"" KELV_PROGRAM "\" " + iso.string() + " --sweep " + (dir / "list.txt").string() +
        " --sweep-out " + out.string() + " --headless 2>&1";
    const CommandOutput run = command_output(command);
    ASSERT_EQ(run.status, 0) << run.out;
    const fs::path first = out / "two_cars_3.png", second = out / "two_cars_5.png";
    ASSERT_TRUE(fs::exists(first)) << run.out;
    ASSERT_TRUE(fs::exists(second)) << run.out;
    write_file(dir / "check.py", kCheck);
    const CommandOutput check = command_output("python3 " + (dir / "check.py").string() + " " +
                                               (out / "results.tsv").string() + " " + first.string() + " " +
                                               second.string() + " 2>&1");
    ASSERT_EQ(check.status, 0) << check.out;
    const std::string& lines = check.out;
    EXPECT_NE(lines.find("row 9 two cars ok\n"), std::string::npos) << lines;
    // The status is left open here; the row only has to exist with all nine fields.
    EXPECT_NE(lines.find("row 9 ../nowhere "), std::string::npos) << lines;
    EXPECT_NE(lines.find("png "), std::string::npos) << lines;
    // The script prints False for a picture whose data decompresses to nothing.
    EXPECT_EQ(lines.find("False"), std::string::npos) << lines;
    EXPECT_EQ(read_file(out / "progress.txt"), "start two cars\nstart ../nowhere\n");
    // Joined to the output folder unchanged, the name "../nowhere" would put its frame 2 picture
    // here, one level up.
    EXPECT_FALSE(fs::exists(dir / "nowhere_2.png"));
}

} // namespace
} // namespace kelv::test
