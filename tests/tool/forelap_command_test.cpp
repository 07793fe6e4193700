// The forelap command, run as the built kelvtool over synthetic Forelap discs made by xorriso
// (database, courses, car and sound files, HUD tables, picture sets, movies and a program of
// known words), and in process for the program report over images with planted tables. The
// PNG pictures of the movie dump are read back with python3 and ImageMagick.

#include "tool/cmd_forelap.h"

#include "engine/base/program_image.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/race_hud/hud_tables.h"
#include "engine/sim/exact/program_data.h"
#include "game/race/movie/strobe_movie.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxdt_builder.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::ScopedEnv;
using kelv::test::StrbCode;
using kelv::test::StrbMovie;
using kelv::test::ToolRun;
using Args = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using Table = torv::sim::exact::ProgramData::Table;

// The disc builder takes a file's contents as a string, while the table, course and movie builders
// give bytes. Copying by range keeps zero bytes, which a copy through a C string would cut at.
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A newline at the end adds no empty last line, and an empty text gives no lines. So "a\nb\n"
// counts as 2, which the line counts in the tests below rest on.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Standard output of a call in this process, given back also when the call throws.
std::string captured(const std::function<int()>& call, int& status) {
    // The capture opened here has to be closed by GetCapturedStdout on both ways out, because
    // googletest allows one capture of standard output at a time. That is why an exception is
    // caught here and not passed on.
    testing::internal::CaptureStdout();
    try {
        status = call();
    } catch (const std::exception& error) {
        // ADD_FAILURE notes the failure and goes on, so the capture below is still closed and the
        // text written before the throw comes back. A status of -1 then fails the caller's check
        // for 0 as well.
        ADD_FAILURE() << error.what();
        status = -1;
    }
    return testing::internal::GetCapturedStdout();
}

// Compares whole lines, so a line that merely begins with the wanted text does not count. The
// shape test needs this to show that nothing follows the value of a fill without a matrix.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// An 8 x 8 CT32 texture (pixel k has red k, green 255 - k, blue 3k, alpha 128) and a second
// texture of 4 x 2 from the same memory.
Bytes texture_set() {
    // With k up to 63 no channel wraps: red ends at 63, green at 192 and blue at 189. No two
    // pixels are alike, so a pixel decoded to the wrong place shows. Sizes are given as powers of
    // two: tw 3 and th 3 mean 8 x 8, tw 2 and th 1 mean 4 x 2.
    Bytes data(8 * 8 * 4);
    for (std::size_t k = 0; k < 64; ++k) {
        data[4 * k] = static_cast<std::uint8_t>(k);
        data[4 * k + 1] = static_cast<std::uint8_t>(255 - k);
        data[4 * k + 2] = static_cast<std::uint8_t>(3 * k);
        data[4 * k + 3] = 128;
    }
    kelv::test::Tex1Builder b;
    b.texture({.tbp0 = 0, .tbw = 1, .psm = 0, .tw = 3, .th = 3});
    b.texture({.tbp0 = 0, .tbw = 1, .psm = 0, .tw = 2, .th = 1});
    b.buffer(0, 1, 0, 8, 8, data);
    return b.build();
}

// A small set whose only texture has 4 x 2 pixels.
Bytes small_set() {
    // The buffer is still 8 x 8 although the texture covers just 4 x 2 of it. The 8 pixels stay
    // under the 16 samples of the report, so this set tests that small textures are shown pixel by
    // pixel.
    Bytes data(8 * 8 * 4, 0x40);
    kelv::test::Tex1Builder b;
    b.texture({.tbp0 = 0, .tbw = 1, .psm = 0, .tw = 2, .th = 1});
    b.buffer(0, 1, 0, 8, 8, data);
    return b.build();
}

// Frame 0 sends the clip "level" to the prize level's frame (1 based, so its frame() is the
// level); the root plays on through 30,000 frames. A text "Hi" at 50,60.
StrbMovie run_movie() {
    // Values go on the stack in the order a method call takes them off: the argument first, then
    // the count of arguments (1), the object and last the method's name. With prize level 3 the
    // argument is 3 + 1 = 4, and the clip ends at frame() 3. The last Pop drops the call's result,
    // so the stack is empty again.
    StrbCode c;
    c.call("x", "prizelevel", {}, "lvl");
    c.push("lvl").op(StrbCode::GetVariable).push(1.0).op(StrbCode::Add).push(1.0).push("level").op(StrbCode::GetVariable);
    c.push("gotoAndStop").op(StrbCode::CallMethod).op(StrbCode::Pop);
    // A run held to 600 seconds at about 30 advances a second comes to some 18,000 frames. With
    // 30,000 the root does not start over, so the "root frame" line equals the number of advances.
    StrbMovie m;
    m.loop_frames = 30000;
    // Just the first list is code. The other two are bytes for the word scan: "hello" comes twice,
    // "ab" is too short, the bytes 1 and 0x7F end a word as a zero does, and "tail" runs into the
    // end of its list.
    m.actions = {c.bytes(),
                 {'h', 'e', 'l', 'l', 'o', 0, 'a', 'b', 0, 'w', 'o', 'r', 'l', 'd', 1, 'h', 'e', 'l', 'l', 'o', 0},
                 {'x', 'y', 'z', 0x7F, 't', 'a', 'i', 'l'}};
    // Ties list 0 to frame 0. The other lists belong to no frame, so their bytes are scanned for
    // words but never run as code.
    m.frame_actions = {{0, 0}};
    // With a single font, number 0 prints as "Round", while 5 and -1 of the texts below name no
    // font and print as "?". The height is kept in twentieths: 240 prints as 12, 200 as 10 and 20
    // as 1.
    m.fonts = {"Round"};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 1, "Hi"}, {{1, 2, 3, 4}, 0x11223344u, 5, 200, 2, "Far"},
                     {{0, 0, 1, 1}, 0u, -1, 20, 0, ""}};
    // Both tracks last as long as the root, so that a ten-minute run still shows them.
    auto text = kelv::test::strb_placed_at(5, 0, 1, 50, 60);
    auto level = kelv::test::strb_placed(2, 1, 2, {}, "level");
    text.third = level.third = 30000;
    m.animators = {text, level};
    // The root counts as sprite 0, so this one is sprite 1. It is the sprite the track "level"
    // places and the one whose frame the run prints.
    m.sprites.push_back({{}, {}, {}, 10});
    return m;
}

// Textures: the 8 x 8 set, bytes that are no set, the small set, too few bytes to show.
StrbMovie textured_movie() {
    // The bytes count up from 1 to 20, so the report's sample of the first 16 ends in 10 hex and
    // shows where it was cut.
    StrbMovie m;
    Bytes other(20);
    for (std::size_t k = 0; k < other.size(); ++k) other[k] = static_cast<std::uint8_t>(k + 1);
    // The index in this list is the number in the report's lines and in the picture file names.
    // Sets at 0 and 2 with other bytes at 1 and 3 make pictures texture0.png and texture2.png, so
    // numbering by pictures written would show.
    m.images = {{texture_set(), 8, 8}, {other, 5, 4}, {small_set(), 4, 2}, {Bytes(8, 0xAA), 1, 1}};
    // Fill 0 names matrix 0, the one matrix below. Fill 1 names matrix 9, past the end of that
    // table. Fill 2 is of another kind and points to index 2.
    m.styles = {{4, 0, 0}, {4, 0, 9}, {1, 2, 0}};
    m.matrices = {kelv::test::strb_matrix(2, 3)};
    // The shape's own box is 10 x 10 but its polygon reaches down to 5, so the two bounds printed
    // on the shape's line cannot be mistaken for each other. The second group has no paths at all.
    m.shapes = {{{0, 0, 10, 10}, {0, 1}, {{kelv::test::strb_polygon({{0, 0}, {10, 0}, {10, 5}, {0, 5}})}, {}}}};
    // Two placements of the same shape, at depths 1 and 3. The name "box" on the first is what
    // gives a track line; the second has none and is listed without a name.
    m.animators = {kelv::test::strb_placed(0, 0, 1, {}, "box"), kelv::test::strb_placed(0, 0, 3)};
    return m;
}

struct HudRowFields {
    std::uint64_t id;
    kelv::test::HudDetail detail;
};

// One disc serves the hud, drivers, survey and strobe tests, which compare whole outputs. A file
// added under crs, specdb, car or sound therefore changes the expected counts, and the drivers
// report is expected in the order the courses are added here.
std::vector<kelv::test::GameFile> forelap_files() {
    using kelv::test::CourseBytes;
    std::vector<kelv::test::GameFile> files;
    const auto add = [&files](const std::string& path, const std::string& bytes) { files.push_back({path, bytes}); };

    // Three rows stored plain and two rows packed: the survey's "2 tables (1 stored plain), 5
    // rows".
    add("specdb/test/A.dbt", text_of(kelv::test::plain_table(8, {{1, Bytes(8, 1)}, {2, Bytes(8, 2)}, {3, Bytes(8, 3)}})));
    add("specdb/test/B.dbt", text_of(kelv::test::packed_table(8, {{1, Bytes(8, 1)}, {2, Bytes(8, 5)}})));

    CourseBytes mdls = kelv::test::bytes_of("MDLS");
    mdls.resize(64);
    CourseBytes vxm1 = kelv::test::bytes_of("VXM1");
    vxm1.resize(64);
    CourseBytes vxrw = kelv::test::bytes_of("VXRW");
    vxrw.resize(96);
    // The bytes of a driver set that the drivers report shows: byte 0 is the braking in percent,
    // byte 1 the arcs in percent and byte 18 the pit speed in km/h, hence "braking 70%, arcs 85%,
    // pit 60 km/h".
    CourseBytes block(64, 0);
    block[0] = 70;
    block[1] = 85;
    block[18] = 60;
    const std::vector<kelv::test::AiPoint> three(3), two(2);
    // Lines of 3, 0 and 2 points. The empty one in the middle must keep its place, so the report
    // reads "3 0 2" and fills its eight counts up with zeros.
    const CourseBytes lines = kelv::test::fixed_lines({three, {}, two});
    // Slot 1 holds the scenery, 28 the VXRW roads, 31 the lines, 37 and 39 a driver set each and
    // 55 the RNW4 block. The report gives this course 2 sets and the numbers of class 0.
    add("crs/lined", text_of(kelv::test::course_file(
                         {{1, mdls}, {28, vxrw}, {31, lines}, {37, block}, {39, block}, {55, kelv::test::Rnw4{}.bytes()}},
                         64)));
    // The one driver set sits in slot 38. It counts as a set, but there is none for class 0, so
    // the report ends after "sets 1".
    add("crs/classless", text_of(kelv::test::course_file({{1, mdls}, {31, lines}, {38, block}}, 64)));
    // The 48-slot form of the table, with VXM1 scenery and no lines. The survey counts it apart
    // from the 64-slot files.
    add("crs/bare", text_of(kelv::test::course_file({{1, vxm1}}, 48)));
    add("crs/plain", "not a course at all");
    // A first word of 0 and 300 bytes make this pass for a 64-slot table in the survey. Its second
    // word, 0x20, points to "ABCD", a mark that is none of the known ones, so it adds to the files
    // and to no kind of scenery.
    std::string zero_long(300, '\0');
    zero_long[4] = 0x20;
    zero_long.replace(0x20, 4, "ABCD");
    add("crs/zero_long", zero_long);
    // At 255 bytes it is one short of a table of 64 slots of 4 bytes (256), so the survey passes
    // it over although its first word is 0.
    add("crs/zero_short", std::string(255, '\0'));
    // Long enough for the table, but its first word is 1. Together with the two files above it
    // tests length and first word apart from each other.
    std::string nonzero_long(300, '\0');
    nonzero_long[0] = 1;
    add("crs/nonzero_long", nonzero_long);
    // A proper course file one folder deeper. Neither the drivers report nor the survey may show
    // it.
    add("crs/sub/inside", text_of(kelv::test::course_file({{1, mdls}}, 64)));

    // The survey sorts these by their first four bytes. In car/menu an unknown mark and an empty
    // file both count as "other", which gives 2.
    add("car/lod/a", "CAR4 and more");
    add("car/lod/b", "Pat0 and more");
    add("car/menu/c", "something");
    add("car/menu/d", "");
    // A file straight in the sound folder belongs to no group and is not counted. In sound/se the
    // four unprintable bytes and the two-byte file both fall under "-", which gives 2.
    add("sound/top", "SShd");
    add("sound/se/a", "SShd rest");
    add("sound/se/b", std::string("\x01\x02\x03\x04", 4));
    add("sound/se/c", "ab");
    add("sound/bgm/x", "STRM");

    // The hash of "(Null)" stands for an empty place in a mode's row list. Mode 0 lists three ids
    // and shows 2 rows; mode 3 lists just this one and shows 0, which differs from a mode the
    // table does not list.
    const std::uint64_t null = torv::db::id_hash("(Null)");
    // The first row equals a built-in one and must print without a mark; the second differs and
    // must be marked. The two align numbers stand here in the reverse of their printed order: 0, 4
    // prints as "align 4,0" and 2, 1 as "align 1,2".
    const kelv::test::HudDetail built_in{0x1111, 1, 0, 0, 4, 127, 40, 64, 100, 100};
    const kelv::test::HudDetail own{0x2222, 2, 3, 2, 1, 1, 10, -20, 30, 40};
    add("database/racemode_e3.db",
        text_of(kelv::test::vxdt_file({kelv::test::hud_mode_record(0, {0x1111, 0x2222, null}),
                                       kelv::test::hud_mode_record(3, {null})},
                                      272)));
    add("database/racedetail_e3.db", text_of(kelv::test::vxdt_file(
                                         {kelv::test::hud_detail_record(built_in), kelv::test::hud_detail_record(own)}, 34)));
    add("race/US/display/display.imgs",
        text_of(kelv::test::imgs_file({{"speed", 0}, {"gear", 1}}, {small_set(), small_set()})));
    // There and readable as a file, but no picture set, so the hud report leaves it out just as it
    // does the missing JP one.
    add("race/BR/display/display.imgs", "not a picture set");

    add("race/run.strb", text_of(kelv::test::strb_file(run_movie())));
    add("race/textured.strb", text_of(kelv::test::strb_file(textured_movie())));
    // This movie has the right mark and too few bytes, the next one enough bytes and no mark. Each
    // is refused for one reason alone.
    std::string short_movie(191, '\0');
    short_movie.replace(0, 4, "STRB");
    add("race/short.strb", short_movie);
    add("race/other.strb", std::string(200, 'x'));
    return files;
}

// Words 0x11223344, 0x55667788, 0x99AABBCC, then "Hello" and a zero.
std::string program_words() {
    // The lengths are given so that the zero after "Hello" is kept. The program has 12 + 6 = 18
    // bytes: at 0x400000 the words, at 0x40000C the "H", at 0x400010 the "o" and at 0x400011 the
    // zero.
    return std::string("\x44\x33\x22\x11\x88\x77\x66\x55\xCC\xBB\xAA\x99", 12) + std::string("Hello\0", 6);
}

// Builds the three discs once for the whole suite, as running xorriso for each test would be slow.
// The tests share the images and must not change them.
class ForelapCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::require_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::GameDiscSpec spec = kelv::test::forelap_disc(forelap_files());
        // The load address 0x400000 is the one the peek tests count from and the program report
        // prints.
        spec.program = kelv::test::program_file(0x400000, program_words());
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "forelap.iso", spec));
        // Both HUD tables are there but hold no table. The second image below has one of the two,
        // so the hud command meets a table that is missing as well as one that does not read.
        kelv::test::GameDiscSpec junk = kelv::test::forelap_disc(
            {{"database/racemode_e3.db", "junk"}, {"database/racedetail_e3.db", "junk"}, {"crs/x", "x"}});
        junk_ = new fs::path(kelv::test::make_game_iso(*dir_ / "junk.iso", junk));
        kelv::test::GameDiscSpec half = kelv::test::forelap_disc({{"database/racemode_e3.db", "junk"}});
        half_ = new fs::path(kelv::test::make_game_iso(*dir_ / "half.iso", half));
    }
    static void TearDownTestSuite() {
        delete half_;
        delete junk_;
        delete iso_;
        delete dir_;
    }
    // Runs the built tool as a process of its own on the main disc, or on another image when one
    // is given. The error text goes through errors() first, and the tests compare what that
    // leaves.
    static ToolRun forelap(const Args& words, const fs::path* image = nullptr) {
        Args args = {"forelap", (image ? *image : *iso_).string()};
        args.insert(args.end(), words.begin(), words.end());
        ToolRun run = kelv::test::run_tool(args);
        run.err = kelv::test::errors(run.err);
        return run;
    }
    // Null until SetUpTestSuite has run. They are static because googletest makes a new fixture
    // object for each test, while the images have to outlast them.
    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
    static fs::path* junk_;
    static fs::path* half_;
};
kelv::test::TempDir* ForelapCommand::dir_ = nullptr;
fs::path* ForelapCommand::iso_ = nullptr;
fs::path* ForelapCommand::junk_ = nullptr;
fs::path* ForelapCommand::half_ = nullptr;

TEST_F(ForelapCommand, RequestsOutsideTheTableGiveTheUsage) {
    // Names must match to the letter: a capital, a space at the end or an empty word is no
    // request. "peek", "peeks" and "strobe" are requests, but come without the argument they need.
    for (const Args& words : {Args{"Program"}, Args{"peek"}, Args{"peeks"}, Args{"strobe"}, Args{"hud "}, Args{""},
                              Args{"surveys", "x"}}) {
        const ToolRun run = forelap(words);
        EXPECT_EQ(run.status, 2) << words[0];
        EXPECT_EQ(run.out, "") << words[0];
        // What is wrong first, then the forms of the request (all seven for one the table lacks).
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0].rfind("kelvtool forelap: ", 0), 0u) << run.err;
        EXPECT_EQ(lines[1].rfind("usage: kelvtool forelap <disc> ", 0), 0u) << run.err;
        // A request the table has shows its own form, so 1 line of error and 1 of usage make 2.
        // For one it lacks the seven forms follow, which makes 8.
        const bool known = words[0] == "peek" || words[0] == "peeks" || words[0] == "strobe";
        EXPECT_EQ(lines.size(), known ? 2u : 8u) << run.err;
    }
}

TEST_F(ForelapCommand, PeekReadsLittleEndianWordsFromTheAddress) {
    // The address is read as hexadecimal with or without 0x, as the next call with 400004 shows.
    // Without a count one word is read.
    const ToolRun three = forelap({"peek", "0x400000", "3"});
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.out, "00400000: 11223344\n00400004: 55667788\n00400008: 99AABBCC\n");
    const ToolRun one = forelap({"peek", "400004"});
    EXPECT_EQ(one.out, "00400004: 55667788\n");
    // The count's base follows its prefix.
    const ToolRun hex = forelap({"peek", "400000", "0x2"});
    EXPECT_EQ(hex.out, "00400000: 11223344\n00400004: 55667788\n");
    // A leading 0 makes the count octal, so "010" asks for 8 words and not 10.
    const ToolRun octal = forelap({"peek", "400000", "010"});
    EXPECT_EQ(lines_of(octal.out).size(), 8u);
    // Past the image every byte is 0.
    const ToolRun past = forelap({"peek", "0x400010", "2"});
    // The image ends at 0x400012, in the middle of the first word: "o" (6F) and the zero come from
    // the program, the upper two bytes from past its end.
    EXPECT_EQ(past.out, "00400010: 0000006F\n00400014: 00000000\n");
}

TEST_F(ForelapCommand, PeeksReadsATextUpToAZeroOrTheCount) {
    struct Case {
        Args words;
        const char* out;
    };
    // Without a count one character is read, and a count of 0 reads none. The count of 100 stops
    // at the zero after "Hello", and 0x400011 is that zero itself, so the text there is empty.
    const Case cases[] = {
        {{"peeks", "0x40000C"}, "0040000C: \"H\"\n"},
        {{"peeks", "40000C", "0"}, "0040000C: \"\"\n"},
        {{"peeks", "40000C", "3"}, "0040000C: \"Hel\"\n"},
        {{"peeks", "40000C", "100"}, "0040000C: \"Hello\"\n"},
        {{"peeks", "400011", "5"}, "00400011: \"\"\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = forelap(c.words);
        EXPECT_EQ(run.status, 0) << c.words[1];
        EXPECT_EQ(run.out, c.out) << c.words[1];
    }
}

TEST_F(ForelapCommand, HudMarksRowsThatAreNotTheBuiltInOnes) {
    const ToolRun run = forelap({"hud"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = run.out;
    // The expected text runs on to the start of mode 1, so a third row under mode 0 would fail the
    // comparison too.
    const std::string mode0 = "mode 0: 2 rows (Pistaro 3: 12)\n"
                              "   part  1 sub   0 view 127  at   40,  64  size  100, 100  align 4,0\n"
                              "   part  2 sub   3 view   1  at   10, -20  size   30,  40  align 1,2   (not Pistaro 3's)\n"
                              "mode 1: ";
    EXPECT_EQ(out.substr(0, mode0.size()), mode0);
    // A mode the disc lists without rows prints its line alone.
    EXPECT_NE(out.find("mode 3: 0 rows (Pistaro 3: 0)\nmode 4: "), std::string::npos);
    // A mode the disc does not list answers the built-in rows, so none is marked.
    const std::size_t license = out.find("mode 2: 10 rows (Pistaro 3: 10)\n");
    ASSERT_NE(license, std::string::npos);
    // Cuts out the part from mode 2 up to mode 3, since the marked row of mode 0 would otherwise
    // be found.
    EXPECT_EQ(out.substr(license, out.find("mode 3:") - license).find("not Pistaro"), std::string::npos);
    EXPECT_NE(out.find("mode 15: "), std::string::npos);
    // The modes run from 0 to 15, listed on the disc or not.
    EXPECT_EQ(out.find("mode 16"), std::string::npos);
    // Only the US set is a picture set; the JP one is missing.
    EXPECT_EQ(out.substr(out.find("race/")), "race/US/display/display.imgs: 2 pictures: speed gear\n");
}

TEST_F(ForelapCommand, HudTablesThatDoNotReadFail) {
    // One unreadable table is enough. The output has to be empty, so the tables are read before
    // the first line is printed.
    for (const fs::path* image : {junk_, half_}) {
        const ToolRun run = forelap({"hud"}, image);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error: the display's tables do not read\n");
    }
}

TEST_F(ForelapCommand, HudLeavesTheTablesCleared) {
    // The HUD tables are state of the process, so this test calls the command directly; a tool run
    // as its own process would take them with it. Clearing first makes the result independent of
    // tests that ran before.
    torv::race::clear_hud_tables();
    std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso_->string());
    int status = -1;
    const std::string out = captured([&] { return kelvtool::cmd_forelap(*disc, {"hud"}); }, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("mode 0: 2 rows"), std::string::npos);
    EXPECT_EQ(torv::race::hud_tables_generation(), 0u);
    // 12 is the built-in number of race rows, while the disc's mode 0 has 2. A table left in place
    // would answer 2 here.
    EXPECT_EQ(torv::race::hud_layout(torv::race::HudMode::Race).size(), 12u);
}

TEST_F(ForelapCommand, DriversReportsEachCourseFile) {
    const ToolRun run = forelap({"drivers"});
    ASSERT_EQ(run.status, 0) << run.err;
    // This is the whole output. The file in crs/sub does not appear, and the long zero file, which
    // the survey counts as a table, is reported here as not read.
    const char* const expected[] = {
        "lined                  lines 3 0 2 0 0 0 0 0  sets 2 (class 0: braking 70%, arcs 85%, pit 60 km/h)",
        "classless              lines 3 0 2 0 0 0 0 0  sets 1",
        "bare                   no line section",
        "plain                  (Pistaro 3's table: not read)",
        "zero_long              (Pistaro 3's table: not read)",
        "zero_short             (Pistaro 3's table: not read)",
        "nonzero_long           (Pistaro 3's table: not read)",
    };
    std::string want;
    for (const char* line : expected) want += std::string(line) + "\n";
    EXPECT_EQ(run.out, want);
}

TEST_F(ForelapCommand, SurveyCountsDatabaseCoursesCarsAndSounds) {
    // Checks the fixture before the run, so that a shorter block from the builder fails here and
    // not as a puzzling count in the survey.
    ASSERT_GE(kelv::test::Rnw4{}.bytes().size(), 160u);
    // The sums behind the text: line sections from lined and classless (2), driver sets 2 + 1 = 3,
    // MDLS scenery from the same two courses, and three 64-slot files because zero_long joins
    // them.
    const ToolRun run = forelap({"survey"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Courses: lined, classless and bare are course files; zero_long is counted as a file of
    // the 64-slot table only; the short, the non-zero and the folder's files are passed over.
    EXPECT_EQ(run.out, "database specdb/test/: 2 tables (1 stored plain), 5 rows, 0 cars, 0 courses\n"
                       "courses: 4 files; 1 with Pistaro 3's 48-slot table (VXM1 scenery: 1), 3 with the 64-slot table "
                       "(MDLS scenery: 2); of the 64-slot ones 1 VXRW roads, 1 RNW4, 2 line sections, 3 driver sets\n"
                       "car/lod CAR4                 1\n"
                       "car/lod Pat0                 1\n"
                       "car/menu other               2\n"
                       "sound bgm/STRM               1\n"
                       "sound se/-                   2\n"
                       "sound se/SShd                1\n");
}

TEST_F(ForelapCommand, StrobeRefusesWhatIsNoRaceMovie) {
    struct Case {
        const char* path;
        const char* err;
    };
    for (const Case& c : {Case{"race/none.strb", "error: no file race/none.strb\n"},
                          Case{"race/short.strb", "error: race/short.strb is not a race movie\n"},
                          Case{"race/other.strb", "error: race/other.strb is not a race movie\n"}}) {
        const ToolRun run = forelap({"strobe", c.path});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        EXPECT_EQ(run.err, c.err) << c.path;
    }
}

// Takes the four switches out of the environment for the length of a test, so a variable set in
// the developer's shell cannot change the output. A test's own ScopedEnv is a local and ends
// before these members do. The suite inherits the setup of ForelapCommand, so googletest builds
// the discs anew for it.
class StrobeSwitches : public ForelapCommand {
protected:
    ScopedEnv pixels_{"KELV_STROBE_PIXELS", std::nullopt};
    ScopedEnv dump_{"KELV_STROBE_DUMP", std::nullopt};
    ScopedEnv run_{"KELV_STROBE_RUN", std::nullopt};
    ScopedEnv shapes_{"KELV_STROBE_SHAPES", std::nullopt};
};

TEST_F(StrobeSwitches, AMovieWithoutTexturesGoesOnToItsTextsAndWords) {
    const ToolRun run = forelap({"strobe", "race/run.strb"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With none of the switches set the movie is listed and not run, so no host call shows. The
    // words come sorted and once each, although the lists hold "hello" twice.
    EXPECT_EQ(run.out, "2 sprites, 0 shapes, 3 texts, 0 buttons, 3 actions, 0 textures\n"
                       "text 0: \"Hi\" font 0 (Round) color 80FFFFFF box 0 0 .. 100 20 height 12 align 1\n"
                       "text 1: \"Far\" font 5 (?) color 11223344 box 1 2 .. 3 4 height 10 align 2\n"
                       "text 2: \"\" font -1 (?) color 00000000 box 0 0 .. 1 1 height 1 align 0\n"
                       "sprite 0 track \"level\"\n"
                       // The code list's texts count as words too; "x" and "ab" are too short, "tail" stays open.
                       "words: gotoAndStop hello level lvl prizelevel world xyz\n");
    EXPECT_EQ(run.err, "");
}

// Advances of 1/30 s in single precision while their single-precision sum is below the seconds.
int advances(float seconds) {
    // The sum is kept in single precision on purpose. Its rounding adds up over thousands of
    // steps, and a count worked out as seconds times 30 or summed in double could differ by a
    // frame or more. A negative time gives 0, as 0 < -5 is false at once.
    int n = 0;
    for (float sum = 0; sum < seconds; sum += 0.033333335f) ++n;
    return n;
}

TEST_F(StrobeSwitches, TheRunLastsItsSecondsWithThePrizeLevel) {
    // About 30 a second.
    EXPECT_GE(advances(1), 30);
    // Thirty steps of 1/30 may round to just under or just over 1, so both 30 and 31 are accepted.
    EXPECT_LE(advances(1), 31);
    struct Case {
        const char* name;
        const char* value;
        int level;
        float seconds;
    };
    // The value is "level,seconds". A part that is missing or not a number falls back to level 0
    // or 1 second, and longer times are held at 600 seconds. A negative time is kept, and no
    // advance is made.
    const Case cases[] = {
        {"empty", "", 0, 1},
        {"lone_level", "3", 3, 1},
        {"level_and_seconds", "2,0.5", 2, 0.5f},
        {"nan_is_one_second", "1,nan", 1, 1},
        {"held_to_ten_minutes", "0,1e30", 0, 600},
        {"infinite_held_too", "0,inf", 0, 600},
        {"negative_runs_nothing", "4,-5", 4, 0},
        {"no_number", "nan", 0, 1},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so the switch is put back before the next case sets its own value.
        const ScopedEnv run_switch("KELV_STROBE_RUN", c.value);
        const ToolRun run = forelap({"strobe", "race/run.strb"});
        ASSERT_EQ(run.status, 0) << c.name << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_GE(lines.size(), 5u) << c.name;
        // The player's own start and the restart each run frame 0.
        EXPECT_EQ(lines[1], "(host prizelevel)") << c.name;
        EXPECT_EQ(lines[2], "(host prizelevel)") << c.name;
        // One frame an advance.
        EXPECT_EQ(lines[3], "root frame " + std::to_string(advances(c.seconds))) << c.name;
        // Keeps the last line that begins with "level ", the state at the end. In the case of -5
        // seconds the root is still at frame 0 and the clip already at 4, because frame 0's code
        // runs at the start and not at the first advance.
        std::string level;
        for (const std::string& line : lines)
            if (line.rfind("level ", 0) == 0) level = line;
        EXPECT_EQ(level, "level  sprite 1 frame " + std::to_string(c.level)) << c.name << "\n" << run.out;
        EXPECT_TRUE(has_line(run.out, "text \"Hi\" at 50,60 clipped 0 mul 1.00 1.00 1.00 1.00")) << c.name;
    }
}

// The movie's texture entries as the reader places them.
kelv::race::StrobeMovie textured() { return kelv::race::StrobeMovie::parse(kelv::test::strb_file(textured_movie())); }

// Gives the expected pixels through the engine's own decoder. The order matters: parse reads the
// layout of the set, upload puts its pixels into GS memory, and decode reads them back from there.
torv::Tex1::Image decoded(const Bytes& set, std::size_t texture) {
    const torv::Tex1 tex1 = torv::Tex1::parse(set);
    auto memory = std::make_unique<torv::GsMemory>();
    tex1.upload(set, *memory);
    return tex1.decode(*memory, texture);
}

// Each pixel becomes a space and eight hex digits, 9 characters and the closing zero, which fit
// the 16 of the buffer. The leading space lets the result follow straight after the colon of the
// report's line.
std::string hex_pixels(const std::vector<std::uint32_t>& pixels, std::size_t step) {
    std::string text;
    char word[16];
    for (std::size_t k = 0; k < pixels.size(); k += step) {
        std::snprintf(word, sizeof word, " %08X", pixels[k]);
        text += word;
    }
    return text;
}

// Length and offset come from the parsed movie and are not written out here, so the expected lines
// stay right when the builder places the textures elsewhere. The sizes are widened to unsigned for
// %u.
std::string texture_head(const kelv::race::StrobeMovie& movie, std::size_t i, const char* kind) {
    char text[128];
    const auto& t = movie.textures[i];
    std::snprintf(text, sizeof text, "texture %zu: %u x %u, %u bytes at 0x%X, %s", i, unsigned{t.width},
                  unsigned{t.height}, t.length, t.offset, kind);
    return text;
}

TEST_F(StrobeSwitches, TexturesShowTheirSetsAndSamplePixels) {
    const kelv::race::StrobeMovie movie = textured();
    ASSERT_EQ(movie.textures.size(), 4u);
    // A set lists each of its textures, here two that share the same memory; the sampled pixels
    // further down come from the first.
    const std::string big = texture_head(movie, 0, "Tex1") + " [8 x 8 psm 0] [4 x 2 psm 0]";
    // The first 16 of the 20 bytes, so 01 to 10 hex. The texture with 8 bytes has too few for this
    // sample and its line ends after the kind.
    const std::string other = texture_head(movie, 1, "not Tex1") + " (0102030405060708090A0B0C0D0E0F10)";
    const std::string small = texture_head(movie, 2, "Tex1") + " [4 x 2 psm 0]";
    const std::string tiny = texture_head(movie, 3, "not Tex1");

    const ToolRun plain = forelap({"strobe", "race/textured.strb"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> lines = lines_of(plain.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1 sprites, 1 shapes, 0 texts, 0 buttons, 0 actions, 4 textures");
    EXPECT_EQ(lines[1], big);
    EXPECT_EQ(lines[2], other);
    EXPECT_EQ(lines[3], small);
    EXPECT_EQ(lines[4], tiny);

    // The switch works by being set: an empty value is enough. The two textures that are no Tex1
    // set must print the same line as without it.
    const ScopedEnv pixels("KELV_STROBE_PIXELS", "");
    const ToolRun decoded_run = forelap({"strobe", "race/textured.strb"});
    ASSERT_EQ(decoded_run.status, 0) << decoded_run.err;
    const std::vector<std::string> shown = lines_of(decoded_run.out);
    ASSERT_GE(shown.size(), 5u);
    // 64 pixels: every fourth, 16 in all; 8 pixels: every one.
    const torv::Tex1::Image first = decoded(texture_set(), 0);
    ASSERT_EQ(first.pixels.size(), 64u);
    EXPECT_EQ(shown[1], big + " decoded 8 x 8:" + hex_pixels(first.pixels, 4));
    EXPECT_EQ(shown[2], other);
    const torv::Tex1::Image second = decoded(small_set(), 0);
    ASSERT_EQ(second.pixels.size(), 8u);
    EXPECT_EQ(shown[3], small + " decoded 4 x 2:" + hex_pixels(second.pixels, 1));
    EXPECT_EQ(shown[4], tiny);
}

TEST_F(StrobeSwitches, ShapesListFillsGroupsAndTracks) {
    const ScopedEnv shapes("KELV_STROBE_SHAPES", "1");
    const ToolRun run = forelap({"strobe", "race/textured.strb"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The 2 and 3 given to strb_matrix stand on the diagonal as the scale in x and y. For fill 1,
    // whose matrix number is 9, the line must end after the value.
    EXPECT_TRUE(has_line(run.out, "fill 0: kind 4 index 0 value 00000000 matrix [2 0 0 0 / 0 3 0 0 / 0 0 1 0 / 0 0 0 1]"))
        << run.out;
    // A matrix number past the table shows none.
    EXPECT_TRUE(has_line(run.out, "fill 1: kind 4 index 0 value 00000009"));
    EXPECT_TRUE(has_line(run.out, "fill 2: kind 1 index 2 value 00000000"));
    // The box is two triangles; the group without paths keeps the starting bounds.
    EXPECT_TRUE(has_line(run.out, "shape 0: 0 0 .. 10 10 group fill 0 flags 0 tris 2 (0 0 .. 10 5) group fill 1 flags 0 "
                                  "tris 0 (1e+09 1e+09 .. -1e+09 -1e+09)"))
        << run.out;
    // Both placements are listed with their depth, the name just where there is one. The track
    // line below belongs to the named one.
    EXPECT_TRUE(has_line(run.out, "sprite 0: [kind 0 index 0 depth 1 box] [kind 0 index 0 depth 3]")) << run.out;
    EXPECT_TRUE(has_line(run.out, "sprite 0 track \"box\""));
}

TEST_F(StrobeSwitches, ADumpFolderWithoutPixelsWritesNothing) {
    const kelv::test::TempDir out;
    // The dump writes what the pixel switch has decoded. Without that switch nothing is decoded,
    // so the folder has to stay empty.
    const ScopedEnv dump("KELV_STROBE_DUMP", out.path().string());
    const ToolRun run = forelap({"strobe", "race/textured.strb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("decoded"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// Width, height and the RGBA bytes as hex, read by python3 from the PNG chunks through zlib.
const char* const kReadPng = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat, width, height = 8, b'', 0, 0
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[at + 8 + n:at + 12 + n])[0]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 6
    elif kind == b'IDAT':
        idat += body
    at += 12 + n
raw = zlib.decompress(idat)
rows = [raw[r * (4 * width + 1):(r + 1) * (4 * width + 1)] for r in range(height)]
assert all(row[0] == 0 for row in rows)
print(width, height, b''.join(row[1:] for row in rows).hex())
)";

// Gives back what the command wrote to standard output. If the script stops at one of its asserts
// it prints nothing there, so the text is empty and the caller's comparison fails.
std::string run_output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The lowest byte is red, so going up in steps of 8 bits gives the RGBA order of the PNG:
// 0x8003FE01 becomes "01fe0380". Lower-case digits match what Python's hex() prints.
std::string rgba_hex(const torv::Tex1::Image& image) {
    std::string text;
    char byte[4];
    for (std::uint32_t p : image.pixels)
        for (int k = 0; k < 4; ++k) {
            std::snprintf(byte, sizeof byte, "%02x", (p >> (8 * k)) & 0xFF);
            text += byte;
        }
    return text;
}

TEST_F(StrobeSwitches, PicturesReadBackOutsideAsTheDecodedTextures) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    ASSERT_TRUE(kelv::test::require_program("identify"));
    const kelv::test::TempDir out;
    // Both switches are needed: this one decodes the textures, the next says where the pictures
    // go.
    const ScopedEnv pixels("KELV_STROBE_PIXELS", "1");
    const ScopedEnv dump("KELV_STROBE_DUMP", out.path().string());
    const ToolRun run = forelap({"strobe", "race/textured.strb"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path script = out.path() / "read_png.py";
    // The stream is a temporary, so it is closed and the script is on disk at the end of this
    // statement, before python3 opens it.
    std::ofstream(script) << kReadPng;
    struct Case {
        const char* file;
        torv::Tex1::Image image;
    };
    const Case cases[] = {{"texture0.png", decoded(texture_set(), 0)}, {"texture2.png", decoded(small_set(), 0)}};
    for (const Case& c : cases) {
        const fs::path png = out.path() / c.file;
        ASSERT_TRUE(fs::exists(png)) << c.file;
        // Python's print puts one space between its values and a newline at the end, which the
        // expected text below copies. The identify call gets a format without a newline, so there
        // the bare size is compared.
        const std::string size = std::to_string(c.image.width) + " " + std::to_string(c.image.height);
        EXPECT_EQ(run_output("python3 '" + script.string() + "' '" + png.string() + "'"),
                  size + " " + rgba_hex(c.image) + "\n")
            << c.file;
        EXPECT_EQ(run_output("identify -format '%w %h' '" + png.string() + "'"), size) << c.file;
    }
    // Only Tex1 sets become pictures.
    EXPECT_FALSE(fs::exists(out.path() / "texture1.png"));
    EXPECT_FALSE(fs::exists(out.path() / "texture3.png"));
}

TEST_F(StrobeSwitches, PicturesThatCannotBeWrittenFailTheDump) {
    const kelv::test::TempDir out;
    const ScopedEnv pixels("KELV_STROBE_PIXELS", "1");
    struct Case {
        const char* name;
        std::string folder;
        std::string err;
    };
    // The folder is never made, so opening the file fails. That message goes on with a reason from
    // the system, which is why the case gives just its beginning and the check compares a prefix.
    const std::string missing = (out.path() / "missing").string();
    // 300 letters push the path over the 255 characters the tool accepts. Here the message is
    // known in full, down to the newline.
    const std::string deep = out.path().string() + "/" + std::string(300, 'a');
    const Case cases[] = {
        {"missing_folder", missing, "error: cannot write " + missing + "/texture0.png: "},
        {"too_long", deep, "error: cannot write " + deep + "/texture0.png: the path is longer than 255 characters\n"},
    };
    for (const Case& c : cases) {
        const ScopedEnv dump("KELV_STROBE_DUMP", c.folder);
        const ToolRun run = forelap({"strobe", "race/textured.strb"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.name << run.err;
        // Both pictures are tried and the dump still ends with its words.
        EXPECT_NE(run.err.find("texture2.png"), std::string::npos) << c.name;
        // The movie has no action lists, so "words:" stands alone. Finding it last shows that a
        // failed picture changes the exit status and does not cut the report short.
        EXPECT_EQ(lines_of(run.out).back(), "words:") << c.name;
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(ActionWords, RunsOfThreeOrMorePrintableBytesOnce) {
    // Space and "~" are the first and last printable characters; 31, 127 and 0x80 lie outside and
    // end a run. "ab" and "zz" are too short, "open" reaches the end of its list without such a
    // byte, and "abc" comes twice but is kept once.
    const std::vector<Bytes> actions = {
        {'a', 'b', 0, 'a', 'b', 'c', 0, ' ', '~', '!', 0x80, 'c', 'b', 'a', 0},
        {'o', 'p', 'e', 'n'},
        {'a', 'b', 'c', 31, 'z', 'z', 127},
    };
    EXPECT_EQ(kelvtool::action_words(actions), (std::set<std::string>{" ~!", "abc", "cba"}));
}

// --- the program report and the most-alike search ---

constexpr std::uint32_t kBase = 0x4F0000;

// Without the zeros at places 2, 5, 6 and 11, 12 of the 16 bytes can count. The first 10 bytes
// hold 7 of them.
Bytes pattern() { return {1, 2, 0, 4, 5, 0, 0, 8, 9, 10, 11, 0, 13, 14, 15, 16}; } // 12 non-zero

// A count of 0 means the whole of the bytes. The address is an absolute one: 0x4FC240 goes to
// offset 0xC240. It must not lie below kBase, and the bytes must fit the image, as neither is
// checked here.
void plant(Bytes& image, std::uint32_t address, const Bytes& bytes, std::size_t count = 0) {
    std::copy_n(bytes.begin(), count ? count : bytes.size(), image.begin() + (address - kBase));
}

TEST(MostAlike, FindsThePlantedPlaceAndCountsItsNonZeroBytes) {
    // The image covers 0x4F0000 to 0x4FFFFF and the search starts at 0x4FC200. The full match at
    // 0x4FC100 is too early and the one at 0x4FC502 is 2 bytes off the grid of 4. Of the two equal
    // ones left, the first wins.
    Bytes image(0x10000);
    plant(image, 0x4FC100, pattern());      // before the start
    plant(image, 0x4FC240, pattern(), 10);  // 7 of the non-zero bytes
    plant(image, 0x4FC300, pattern());      // all 12
    plant(image, 0x4FC400, pattern());      // as many, later
    plant(image, 0x4FC502, pattern());      // off the word grid
    const kelvtool::Alike found = kelvtool::most_alike(image, kBase, pattern());
    EXPECT_EQ(found.address, 0x4FC300u);
    EXPECT_EQ(found.count, 12u);

    // A partial match is reported as well when nothing better exists: 7 of 12 bytes.
    Bytes partial(0x10000);
    plant(partial, 0x4FC240, pattern(), 10);
    EXPECT_EQ(kelvtool::most_alike(partial, kBase, pattern()).address, 0x4FC240u);
    EXPECT_EQ(kelvtool::most_alike(partial, kBase, pattern()).count, 7u);
}

TEST(MostAlike, NothingAlikeOrNothingThatFitsShowsTheBase) {
    // The pattern's four zero bytes equal this image everywhere. The count of 0 shows that equal
    // zeros do not count as alike.
    const Bytes zeros(0x10000);
    EXPECT_EQ(kelvtool::most_alike(zeros, kBase, pattern()).address, kBase);
    EXPECT_EQ(kelvtool::most_alike(zeros, kBase, pattern()).count, 0u);
    // A table longer than the image from the start.
    Bytes small(0xC200 + 8);
    // From the start there are 8 bytes for a pattern of 16. The 5 non-zero bytes planted there
    // would match, but a place that cannot hold the whole table is not tried.
    plant(small, 0x4FC200, pattern(), 8);
    EXPECT_EQ(kelvtool::most_alike(small, kBase, pattern()).address, kBase);
    EXPECT_EQ(kelvtool::most_alike(small, kBase, pattern()).count, 0u);
    // The last place that holds the whole table is tried; one that runs past the end is not.
    Bytes end(0xC200 + 20);
    // There are 20 bytes from the start, so places at +0 and +4 can hold 16 bytes. This one, at
    // +4, ends exactly with the image.
    plant(end, 0x4FC204, pattern());
    EXPECT_EQ(kelvtool::most_alike(end, kBase, pattern()).address, 0x4FC204u);
    Bytes past(0xC200 + 20);
    // At +8 the pattern would need 24 bytes and there are 20. Its first 12 are planted to show
    // that they are not counted in part.
    plant(past, 0x4FC208, pattern(), 12);
    EXPECT_EQ(kelvtool::most_alike(past, kBase, pattern()).count, 0u);
    // Only zero bytes expected: nothing can match.
    EXPECT_EQ(kelvtool::most_alike(end, kBase, Bytes(16)).address, kBase);
    // A start beyond the image.
    EXPECT_EQ(kelvtool::most_alike(zeros, kBase, pattern(), 0x600000).address, kBase);
}

TEST(MostAlike, AnImageFromPastTheStartKeepsTheStartsWordGrid) {
    Bytes image(0x1000);
    // The image begins one byte after the search's start, so the first place on the grid is
    // 0x4FC204, at offset 3. The copy at 0x4FC241 comes earlier and would win if the grid were
    // counted from the image's base.
    const std::uint32_t base = 0x4FC201;
    std::copy_n(pattern().begin(), 16, image.begin() + 0x103); // 0x4FC304, on the grid
    std::copy_n(pattern().begin(), 16, image.begin() + 0x40);  // 0x4FC241, off it
    const kelvtool::Alike found = kelvtool::most_alike(image, base, pattern());
    EXPECT_EQ(found.address, 0x4FC304u);
    EXPECT_EQ(found.count, 12u);
}

std::string captured_program(const torv::CoreImage& image, std::span<const kelv::sim::ForelapProgram::Routine> routines,
                             bool issues = false) {
    // Begins at -1, so a call that ends in an exception cannot pass for a status of 0.
    int status = -1;
    const std::string out = captured([&] { return kelvtool::forelap_program(image, routines, issues); }, status);
    EXPECT_EQ(status, 0);
    return out;
}

// Wraps plain bytes as a loaded program whose entry is its load address. The size is taken from
// the bytes, so the two always agree.
torv::CoreImage core_of(const Bytes& memory, std::uint32_t load) {
    torv::CoreImage image;
    image.load = image.entry = load;
    image.memory = memory;
    image.size = static_cast<std::uint32_t>(memory.size());
    return image;
}

TEST(ForelapProgramReport, PlantedTablesAreFoundAndCompared) {
    kelv::test::ForelapRoutineImage r = kelv::test::forelap_routine_image(kelv::test::kForelapPlaces);
    const torv::CoreImage blank = core_of(r.image, kelv::test::kForelapBase);
    // Loaded from the image before anything is planted, to get the bytes the shared engine expects
    // of each table. The sizes asserted below are the ones the planting loops run over.
    const torv::sim::exact::ProgramData data =
        torv::sim::exact::ProgramData::load(blank.memory, blank.load, blank.entry);
    const Bytes& sets = data.tables[static_cast<std::size_t>(Table::driver_sets)].bytes;
    const Bytes& curve = data.tables[static_cast<std::size_t>(Table::stick_curve)].bytes;
    ASSERT_EQ(sets.size(), 96u);
    ASSERT_EQ(curve.size(), 256u);
    // The driver sets whole at their Forelap place; the stick curve with its first four bytes
    // changed at a place of the search.
    std::map<std::uint32_t, std::uint8_t> planted;
    for (std::uint32_t i = 0; i < 96; ++i) planted[0x5065B0 + i] = sets[i];
    std::size_t curve_nonzero = 0, curve_kept = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // XOR with 0x5A changes any byte, so the first four of the curve are sure to differ from
        // the expected ones.
        const std::uint8_t b = i < 4 ? static_cast<std::uint8_t>(curve[i] ^ 0x5A) : curve[i];
        planted[0x520000 + i] = b;
        // The report counts non-zero bytes of the expected table alone. The total takes the whole
        // curve, the kept ones leave out the four changed bytes, and both numbers go into the line
        // checked further down.
        curve_nonzero += curve[i] != 0;
        curve_kept += curve[i] != 0 && i >= 4;
    }
    planted[0x572000] = 0;
    r.put_bytes(planted);
    const torv::CoreImage image = core_of(r.image, kelv::test::kForelapBase);

    const std::string out = captured_program(image, r.routines);
    char head[128];
    std::snprintf(head, sizeof head, "program: load 0x00400000, entry 0x00400000, %zu bytes\nForelap's build: recognized\n",
                  r.image.size());
    EXPECT_EQ(out.substr(0, std::strlen(head)), head);
    // Each of the five routines has to be found at the place the fixture put its code, with the
    // address in the report taken from there.
    for (int i = 0; i < 5; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-40s 0x%08X  its code", kelv::sim::ForelapProgram::kRoutines[i].what,
                      kelv::test::kForelapPlaces[i]);
        EXPECT_TRUE(has_line(out, line)) << line;
    }
    EXPECT_TRUE(has_line(out, "  the AI driver parameter sets         +0x00 0x060 bytes at 0x005065B0 (addressed by "
                              "0x427424): 96 equal"))
        << out;
    // The shipped routine records do not recognise this image.
    EXPECT_NE(captured_program(image, kelv::sim::ForelapProgram::kRoutines).find("Forelap's build: not recognized\n"),
              std::string::npos);

    const torv::sim::exact::ProgramData loaded = torv::sim::exact::ProgramData::load(image.memory, image.load, image.entry);
    // The search for the most alike place is made for tables the loader did not find. If the
    // loader does find the planted curve, the line would be missing for another reason, so the
    // test then fails with a text of its own.
    if (loaded.tiers[static_cast<std::size_t>(Table::stick_curve)] == 0) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-48s most alike at 0x00520000: %zu of its %zu non-zero bytes",
                      "the stick response curve", curve_kept, curve_nonzero);
        EXPECT_TRUE(has_line(out, line)) << out;
    } else {
        ADD_FAILURE() << "the planted curve was located by the loader; plant it elsewhere";
    }
    // Issues only with the word; without it one line counts them.
    EXPECT_EQ(out.find("  issue: "), std::string::npos);
    const std::string listed = captured_program(image, r.routines, true);
    EXPECT_NE(listed.find("  issue: "), std::string::npos);
    // Counts the issues in the full listing, so the summary line is checked against the report
    // itself and not against a fixed number. Searching on from at + 1 keeps the loop moving.
    std::size_t issues = 0;
    for (std::size_t at = listed.find("  issue: "); at != std::string::npos; at = listed.find("  issue: ", at + 1))
        ++issues;
    EXPECT_TRUE(has_line(out, "  " + std::to_string(issues) +
                                  " issues of the shared engine's table search in CORE.VX4 ('forelap <disc> program "
                                  "issues' lists them)"))
        << out;
    // The two forms exclude each other: the listing has no summary line, and the summary has no
    // single issues.
    EXPECT_EQ(listed.find("issues of the shared engine's table search"), std::string::npos);
}

TEST(ForelapProgramReport, PlacesPastTheImageCountOnlyTheBytesInside) {
    // The image ends 8 bytes into the static block's place at 0x503208.
    const Bytes memory(0x503210 - 0x400000);
    const torv::CoreImage image = core_of(memory, 0x400000);
    const std::string out = captured_program(image, kelv::sim::ForelapProgram::kRoutines);
    const torv::sim::exact::ProgramData data = torv::sim::exact::ProgramData::load(image.memory, image.load, image.entry);
    const Bytes& block = data.tables[static_cast<std::size_t>(Table::static_block)].bytes;
    ASSERT_EQ(block.size(), 288u);
    // The image is all zeros, so of those 8 bytes the ones expected to be 0 are equal. Zeros the
    // table expects further on lie past the image and must not be counted.
    const std::size_t zeros = static_cast<std::size_t>(std::count(block.begin(), block.begin() + 8, 0));
    char line[160];
    std::snprintf(line, sizeof line, "  %-36s +0x00 0x120 bytes at 0x00503208 (addressed by %s): %zu equal",
                  torv::sim::exact::ProgramData::what(Table::static_block),
                  kelv::sim::ForelapProgram::tables()[0].addressed_by, zeros);
    EXPECT_TRUE(has_line(out, line)) << out;
    // Wholly outside: nothing equal.
    char effect[160];
    // The place 0x504B08 is beyond the image's end at 0x503210, so the count is 0 whatever the
    // table holds.
    std::snprintf(effect, sizeof effect, "  %-36s +0x00 0x210 bytes at 0x00504B08 (addressed by 0x3CAE00): 0 equal",
                  torv::sim::exact::ProgramData::what(Table::effect_block));
    EXPECT_TRUE(has_line(out, effect)) << out;
}

TEST_F(ForelapCommand, ProgramReadsTheDiscsProgram) {
    const ToolRun run = forelap({"program"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The table search's misses are summed up on standard output, not warned one by one.
    EXPECT_EQ(run.err.find("CORE.VX3"), std::string::npos) << run.err;
    // The 18 bytes are the three words, "Hello" and its zero. They hold none of the routines, so
    // the build is not recognized, and the command still ends with status 0.
    const std::string head = "program: load 0x00400000, entry 0x00400000, 18 bytes\nForelap's build: not recognized\n";
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    EXPECT_NE(run.out.find("the shared engine's (Pistaro 3's) tables in this program:\n"), std::string::npos);
    // The image is too small to hold any table: every search shows the load address.
    EXPECT_NE(run.out.find("most alike at 0x00400000: 0 of its"), std::string::npos);
}

} // namespace
