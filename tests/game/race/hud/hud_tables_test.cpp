/*
 * Compares the table readers and the time formatters with a Python script that works out the same
 * answers separately. For the tables, the script writes an image and the expected listing, and
 * listing() prints what the readers make of that image in the same form. For the times, it prints
 * each value with its two texts in hex.
 */
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/display_layout.h"
#include "game/session/lap_time.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

// Hex keeps a text free of spaces, so that >> reads it back as one word: "1:05" becomes 313a3035.
// The loop takes unsigned char because a negative char would print as eight digits and be cut by
// the buffer.
std::string hex(const std::string& text) {
    std::string out;
    char b[3];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Our reading of the image in the script's listing form.
std::string listing(std::span<const std::uint8_t> image) {
    const ProgramView view(image, 0x6A0800);
    std::ostringstream out;
    // The result is compared as one string, so the names and their order must stay as the script
    // prints them.
    const std::pair<const char*, DisplayLayout> layouts[] = {
        {"single", read_single_race_layout(view)}, {"total", read_total_race_layout(view)},
        {"mode1", read_mode1_layout(view)},       {"stacked", read_split_layout(view, false)},
        {"side", read_split_layout(view, true)}};
    for (const auto& [name, layout] : layouts) {
        out << "layout " << name << " " << layout.places.size() << "\n";
        for (const DisplayPlace& p : layout.places)
            out << p.id << " " << p.x << " " << p.y << " " << p.width << " " << p.height << " " << int(p.flags) << " "
                << int(p.v_align) << "\n";
    }
    const std::pair<const char*, std::vector<DialFace>> faces[] = {
        {"rev", read_rev_faces(view)}, {"kmh", read_speed_faces(view, false)}, {"mph", read_speed_faces(view, true)}};
    for (const auto& [name, list] : faces) {
        out << "faces " << name << " " << list.size() << "\n";
        char line[64];
        for (const DialFace& f : list) {
            // Printing the bits compares floats exactly, with no rounding: 1.0 is 3f800000. The
            // three numbers take 27 characters; the picture's name is streamed apart, so its
            // length cannot overflow the line.
            std::snprintf(line, sizeof line, "%08x %08x %08x ", std::bit_cast<std::uint32_t>(f.up_to),
                          std::bit_cast<std::uint32_t>(f.scale_min), std::bit_cast<std::uint32_t>(f.scale_max));
            out << line << f.picture << "\n";
        }
    }
    return out.str();
}

// An outside script lays out random place and face tables (some damaged) and says what a
// reader must make of them.
TEST(HudTables, MatchAnOutsideLayoutOfTheTables) {
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/hud_tables.py";
    TempDir dir;
    int nonempty = 0;
    for (int seed = 1; seed <= 24; ++seed) {
        const std::string image = (dir / "image.bin").string(), expect = (dir / "expect.txt").string();
        // The file names are reused for each seed, so a failed run must stop here or the previous
        // seed's files would be compared.
        ASSERT_EQ(run_command("python3 " + script + " tables " + std::to_string(seed) + " " + image + " " + expect), 0);
        const std::string bytes = read_file(dir / "image.bin");
        const std::string ours =
            listing(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_EQ(ours, read_file(dir / "expect.txt")) << "seed " << seed;
        // Counts the seeds whose single-race layout has at least one place.
        nonempty += ours.find("layout single 0\n") == std::string::npos;
    }
    EXPECT_GT(nonempty, 5); // the cases are not all empty layouts
}

TEST(HudTables, TimeTextsMatchAnOutsideFormat) {
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/hud_tables.py";
    TempDir dir;
    ASSERT_EQ(run_command("python3 " + script + " times 157 3000 > " + (dir / "times.txt").string()), 0);
    std::istringstream in(read_file(dir / "times.txt"));
    std::int64_t ms = 0;
    std::string lap, total;
    int n = 0;
    while (in >> ms >> lap >> total) {
        ASSERT_EQ(hex(format_lap_time(ms)), lap) << ms;
        ASSERT_EQ(hex(format_total_time(ms)), total) << ms;
        ++n;
    }
    // Reading stops at the first word that does not parse, so without this count short or empty
    // output would pass.
    EXPECT_EQ(n, 3000);
}

} // namespace
} // namespace kelv::test
