// The custom paint registry over mod folders written to a temporary folder: the disc colour
// table is a mod file (written by tests/support/carcolor_writer.py), the paint files lie in
// the mods' "liveries" folders.
#include "engine/third_game_saves/custom_paints.h"

#include "engine/base/vxdt_table.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/vfs.h"
#include "tests/support/carcolor_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelv::test::TempDir;
using torv::race::CustomPaint;
using torv::race::CustomPaints;

// Written as decimal text, because it is pasted into the JSON recipes below.
std::string hash(const std::string& key) { return std::to_string(torv::db::id_hash(key)); }

// "mycar": red, green, blue, white; "tie": red 16 and red 48; "nsx" is not in the table.
std::string colour_table() {
    // Each car row holds the label's hash, the number of paints and where its list starts. The
    // four paints of "mycar" take 16 bytes, so the list of "tie" starts at 16 and reads the words
    // 5 and 6, which are the reds 16 and 48.
    const std::string recipe = R"({"base": 200, "cars": [[)" + hash("mycar") + R"(, 4, 0], [)" + hash("tie") +
                               R"(, 2, 16]], "words": [[200, [1, 2, 3, 4, 5, 6]]], "table": 240,
        "colors": [[1, 255], [2, 65280], [3, 16711680], [4, 16777215], [5, 16], [6, 48]]})";
    const auto bytes = kelv::test::write_carcolor(recipe);
    // Built from a pair of iterators, so zero bytes in the table do not cut the string short.
    return {bytes.begin(), bytes.end()};
}

// Creates the folders above the file first, since the tests name files several levels deep in mods
// that do not exist yet.
void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    kelv::test::write_file(path, bytes);
}

// A temporary mods folder and the file system that reads it. The tests write their files, then
// scan, then load the registry. The folder is declared first and is therefore destroyed after the
// Vfs that points into it.
struct Mods {
    TempDir dir;
    torv::Vfs vfs{nullptr};

    void write(const std::string& mod, const std::string& name, const std::string& bytes) {
        put(dir / "mods" / mod / name, bytes);
    }
    // Comes after all the writes of a test, as the scan is what makes the mods known to the Vfs.
    void scan() { vfs.scan_mods((dir / "mods").string(), nullptr); }
    // The path as the registry reports it, both in a paint's path and at the start of a problem
    // line.
    std::string livery(const std::string& mod, const std::string& name) {
        return (dir / "mods" / mod / "liveries" / name).string();
    }
};

TEST(CustomPaints, NumbersDiscPaintsFirstThenCustomPaints) {
    Mods m;
    m.write("paints", "mod.ini", "[mod]\nname = Paints\n");
    m.write("paints", "files/database/carcolor.db", colour_table());
    m.write("paints", "liveries/a.ini", "[livery]\nmodel = mycar\ncolor = #112233\npaint = 2\n");
    m.write("paints", "liveries/b.ini", "[livery]\nmodel = MyCar\ncolor = #445566\nname = Dark\n");
    m.scan();
    // Capturing has to begin before the load, which is when the summary and the refusals are
    // logged.
    kelv::test::LogCapture log;
    const auto registry = torv::race::load_custom_paints(m.vfs);
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(registry->problems.empty()) << registry->problems.front();
    EXPECT_TRUE(log.has("Custom paints: 2 colours and liveries"));
    EXPECT_EQ(registry->disc_count("mycar"), 4);
    EXPECT_EQ(registry->paint_rgb("mycar"), (std::vector<std::uint32_t>{0xFF, 0xFF00, 0xFF0000, 0xFFFFFF}));
    EXPECT_EQ(registry->size(), 2u);
    // The custom paints are 4 and 5. Tried here are a negative index, the first and last disc
    // paints and the first index past the end; disc paints are valid for the car but have no
    // custom entry.
    for (const int index : {-1, 0, 3, 6}) {
        EXPECT_EQ(registry->at("mycar", index), nullptr) << index;
        EXPECT_FALSE(registry->resolved("mycar", index)) << index;
        EXPECT_FALSE(registry->computed("mycar", index)) << index;
    }
    ASSERT_NE(registry->at("mycar", 4), nullptr);
    EXPECT_EQ(registry->at("mycar", 4)->rgb, 0x332211u);
    EXPECT_EQ(registry->at("mycar", 4)->mod, "paints");
    EXPECT_EQ(registry->at("mycar", 4)->path, m.livery("paints", "a.ini"));
    EXPECT_EQ(registry->at("mycar", 4)->name, "#112233");
    ASSERT_NE(registry->at("mycar", 5), nullptr);
    // The file's own name takes the place of the colour text that a.ini got.
    EXPECT_EQ(registry->at("mycar", 5)->name, "Dark");
    const auto resolved = registry->resolved("mycar", 4);
    ASSERT_TRUE(resolved);
    // The car is to be loaded with disc paint 2, and the colour is then computed from that
    // variant. All four disc colours go along, so the receiver can tell how the variants differ.
    EXPECT_EQ(resolved->paint, 2);
    ASSERT_TRUE(resolved->computed_paint);
    EXPECT_EQ(resolved->computed_paint->colour, 0x332211u);
    EXPECT_EQ(resolved->computed_paint->variant, 2);
    EXPECT_EQ(resolved->computed_paint->variant_colours, registry->paint_rgb("mycar"));
    EXPECT_FALSE(resolved->livery_pack);
    // Colour and paint number must both match: 0x332211 is found over paint 2 but not over paint
    // 1.
    EXPECT_EQ(registry->index_of("mycar", 0x332211u, 2), 4);
    EXPECT_EQ(registry->index_of("mycar", 0x332211u, 1), -1);
    EXPECT_EQ(registry->index_of("nsx", 0x332211u, 2), -1);
}

// Without a paint key the registry chooses the disc paint whose colour is closest, and on a tie
// the first one.
TEST(CustomPaints, AColourWithoutPaintNumberLiesOverTheNearestDiscPaint) {
    struct Case {
        const char* colour;
        const char* key;
        int paint;
    };
    // "tie" has the reds 16 and 48. #210000 is red 33, which lies 17 from the first and 15 from
    // the second, so it goes to index 1. One step lower, at 32, the distances are equal.
    const std::vector<Case> cases = {
        {"#F01010", "mycar", 0}, {"#10F010", "mycar", 1}, {"#EEEEEE", "mycar", 3},
        {"#200000", "tie", 0}, // red 32 lies 16 from both: the lower index
        {"#210000", "tie", 1},
    };
    const std::string table = colour_table();
    for (const Case& c : cases) {
        CustomPaints registry;
        // A registry of its own for each case, so that the added paint is the car's first custom
        // paint and its index equals the disc count: 4 for "mycar" and 2 for "tie".
        ASSERT_TRUE(registry.colors.parse(std::vector<std::uint8_t>(table.begin(), table.end())));
        auto paint = torv::race::parse_custom_paint(std::string("[livery]\nmodel=") + c.key + "\ncolor=" + c.colour + "\n", nullptr);
        ASSERT_TRUE(paint) << c.colour;
        int index = -1;
        ASSERT_TRUE(registry.add(*paint, nullptr, &index)) << c.colour;
        EXPECT_EQ(index, registry.disc_count(c.key)) << c.colour;
        EXPECT_EQ(registry.at(c.key, index)->paint, c.paint) << c.colour;
    }
    // With no paints to compare, the answer is 0 and not a negative number.
    EXPECT_EQ(torv::race::nearest_paint({}, 0x123456), 0);
}

// A refused file does not stop the load: good.ini lies among the bad ones and is still added.
TEST(CustomPaints, RefusedFilesAreLoggedAndListed) {
    Mods m;
    m.write("paints", "files/database/carcolor.db", colour_table());
    struct Case {
        const char* file;
        const char* text;
        const char* reason;
    };
    // "high.ini" asks for paint 4, one past the last of four. "plain.ini" and the folder "bare"
    // have neither a colour nor a picture, so there would be nothing to show. Only "bad.ini" fails
    // in the parser; the other files are well formed and are refused later, against the installed
    // cars and their paints.
    const std::vector<Case> cases = {
        {"high.ini", "[livery]\nmodel = mycar\ncolor = #000000\npaint = 4\n", "finish 4: mycar has paints 0 to 3"},
        {"ghost.ini", "[livery]\nmodel = mod:ghost\ncolor = #000000\n", "mod car ghost: not installed"},
        {"nsx.ini", "[livery]\nmodel = nsx\ncolor = #000000\n", "model nsx: no paints on this disc"},
        {"plain.ini", "[livery]\nmodel = mycar\n", "[livery] color: missing"},
        {"bare/livery.ini", "[livery]\nmodel = mycar\n", "[livery] color: missing"},
        {"bad.ini", "[livery]\nmodel = mycar\ncolor = blue\n", "color: not #RRGGBB: blue"},
    };
    for (const Case& c : cases) m.write("paints", std::string("liveries/") + c.file, c.text);
    m.write("paints", "liveries/good.ini", "[livery]\nmodel = mycar\ncolor = #000000\n");
    m.scan();
    kelv::test::LogCapture log;
    const auto registry = torv::race::load_custom_paints(m.vfs);
    EXPECT_EQ(registry->size(), 1u);
    // The equal count proves that each bad file is listed once and good.ini not at all.
    ASSERT_EQ(registry->problems.size(), cases.size());
    for (const Case& c : cases) {
        const std::string path = m.livery("paints", c.file);
        // Searched for by its text, so the test does not depend on the order in which the files
        // are read.
        EXPECT_NE(std::find(registry->problems.begin(), registry->problems.end(), path + ": " + c.reason),
                  registry->problems.end())
            << c.file;
        EXPECT_TRUE(log.has("Custom paint " + path + ": " + c.reason)) << c.file;
    }
}

// A livery.ini in a folder may leave out the colour if the folder holds pictures, where the same
// text was refused for "bare".
TEST(CustomPaints, LiveryFoldersBringPicturesAndTheirName) {
    Mods m;
    m.write("paints", "files/database/carcolor.db", colour_table());
    m.write("paints", "liveries/stripes/livery.ini", "[livery]\nmodel = mycar\n");
    // The bytes are no PNG, and still the file counts as a texture below: loading the registry
    // lists pictures by name without decoding them.
    m.write("paints", "liveries/stripes/body 0123456789abcdef.png", "not read here");
    m.write("paints", "liveries/named/livery.ini", "[livery]\nmodel = mycar\nname = Named\npaint = 2\n");
    m.write("paints", "liveries/named/00000000000000aa.png", "x");
    m.scan();
    const auto registry = torv::race::load_custom_paints(m.vfs);
    ASSERT_TRUE(registry->problems.empty()) << registry->problems.front();
    // A livery's id is the mod's folder and the livery's folder joined by a slash.
    const int stripes = registry->index_of_livery("mycar", "paints/stripes");
    ASSERT_EQ(stripes, 5) << "after named, in the mod scan's order";
    const CustomPaint* paint = registry->at("mycar", stripes);
    ASSERT_NE(paint, nullptr);
    // With no name key and no colour to name it after, the livery takes the name of its folder.
    EXPECT_EQ(paint->name, "stripes");
    // With neither paint nor colour given, the livery lies over disc paint 0 and takes over its
    // red as rgb. has_colour stays false, so this borrowed value is not taken for a colour of its
    // own.
    EXPECT_EQ(paint->paint, 0);
    EXPECT_EQ(paint->rgb, 0xFFu);
    EXPECT_FALSE(paint->has_colour);
    ASSERT_TRUE(paint->textures);
    EXPECT_EQ(paint->textures->size(), 1u);
    const auto resolved = registry->resolved("mycar", stripes);
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(resolved->computed_paint) << "a livery without a colour of its own";
    // The resolved paint hands on the very pack the registry holds.
    EXPECT_EQ(resolved->livery_pack, paint->textures);
    EXPECT_EQ(registry->at("mycar", 4)->name, "Named");
    // Borrowed from disc paint 2, the blue one, because this file names that paint.
    EXPECT_EQ(registry->at("mycar", 4)->rgb, 0xFF0000u);
    EXPECT_EQ(registry->index_of_livery("mycar", "paints/other"), -1);
}

TEST(CustomPaints, ModCarsOfTheLoadedDatabaseBringTheirColours) {
    // The disc's database is a mod's files; the mod car "mini" lists two paints of its own.
    kelv::test::ThirdCarDatabaseBuilder disc;
    // Donor for the mod car, whose file names "car5" as the car it is built on.
    kelv::test::add_donor_third_car(disc, 5);
    Mods m;
    m.write("garage", "mod.ini", "[mod]\nname = Garage\n");
    // Copying the disc's files into the mod lets the database load although the Vfs has no disc.
    for (const auto& [path, bytes] : disc.files()) m.write("garage", "files/" + path, std::string(bytes.begin(), bytes.end()));
    m.write("garage", "cars/mini.ini", "[car]\nlabel = mini\nname = Mini\ndonor = car5\n[paints]\ngloss = #FF0000\nnight = #000080\n");
    m.write("garage", "liveries/green.ini", "[livery]\nmodel = mod:mini\ncolor = #00FF00\npaint = 1\n");
    // The upper-case prefix is lowered by the parser, so this paint joins the same car as
    // green.ini. Its blue 0x70 is 16 away from the 0x80 of "night", and far from the red "gloss".
    m.write("garage", "liveries/near.ini", "[livery]\nmodel = MOD:mini\ncolor = #000070\n");
    m.write("garage", "liveries/ghost.ini", "[livery]\nmodel = mod:maxi\ncolor = #00FF00\n");
    m.scan();
    const auto registry = torv::race::load_custom_paints(m.vfs);
    // In the order of the [paints] section, with red in the low byte: #FF0000 becomes 0x0000FF and
    // #000080 becomes 0x800000.
    EXPECT_EQ(registry->paint_rgb("mod:mini"), (std::vector<std::uint32_t>{0x0000FFu, 0x800000u}));
    // The colour id is derived from the car's place among the mod cars and the paint's place in
    // its list: here the first car and its second paint.
    EXPECT_EQ(registry->colors.id_at("mod:mini", 1), torv::race::mod_paint_id(0, 1));
    ASSERT_EQ(registry->of("mod:mini").size(), 2u);
    // Numbering works as for disc cars: the two paints of its own are 0 and 1, so custom paints
    // start at 2.
    ASSERT_NE(registry->at("mod:mini", 2), nullptr);
    EXPECT_EQ(registry->at("mod:mini", 2)->rgb, 0x00FF00u);
    EXPECT_EQ(registry->at("mod:mini", 2)->paint, 1);
    EXPECT_EQ(registry->at("mod:mini", 3)->paint, 1) << "nearest to the dark blue paint";
    ASSERT_EQ(registry->problems.size(), 1u);
    EXPECT_EQ(registry->problems[0], m.livery("garage", "ghost.ini") + ": mod car maxi: not installed");
}

TEST(CustomPaints, DisabledModsAddNothingAndLogNothing) {
    Mods m;
    m.write("paints", "files/database/carcolor.db", colour_table());
    m.write("paints", "liveries/a.ini", "[livery]\nmodel = mycar\ncolor = #112233\n");
    m.scan();
    // Switched off after the scan has found the mod, so it is the load that has to pass it over.
    m.vfs.set_mod_enabled("paints", false);
    kelv::test::LogCapture log;
    const auto registry = torv::race::load_custom_paints(m.vfs);
    EXPECT_EQ(registry->size(), 0u);
    EXPECT_TRUE(registry->problems.empty());
    // rfind with position 0 only tests the start of the line. The prefix also covers the summary
    // "Custom paints: ...", so a load that finds nothing must not log that either.
    for (const auto& line : log.lines())
        EXPECT_NE(line.text.rfind("Custom paint", 0), 0u) << line.text;
}

} // namespace
