// The built kelvtool run as a process on synthetic disc images made by xorriso and chdman.

#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "game/mods/texture_files.h"
#include "game/disc/disc.h"
#include "tests/support/disc_images.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"
#include "tests/support/tex1_builder.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::GameDiscSpec;
using kelv::test::GameFile;
using kelv::test::TempDir;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;

using kelv::test::errors;
using kelv::test::shell_quote;
using kelv::test::run_tool;
using kelv::test::ToolRun;

// The expected short usage is read from usage.txt in the folder KELVTOOL_TESTS names, so the tests
// compare the tool's text byte for byte. A change to the short usage, or a new command, needs that
// file changed with it.
std::string usage_text() { return kelv::test::read_file(fs::path(KELVTOOL_TESTS) / "usage.txt"); }

// The message Disc::open gives for an image, read in this process.
std::string open_error(const fs::path& path) {
    try {
        kelv::Disc::open(path.string());
    } catch (const std::exception& error) {
        return error.what();
    }
    // Reached only when open did not throw. ADD_FAILURE marks the test failed but lets it run on,
    // which a function with a return value needs: the ASSERT macros return nothing and would not
    // compile here.
    ADD_FAILURE() << "the disc opened: " << path;
    return {};
}

// A 16 x 16 T8 texture with a 256-entry colour table, and an 8 x 4 CT32 texture.
std::vector<std::uint8_t> t8_set() {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmT8;
    // Width and height are given as powers of two: 4 means 1 << 4 = 16 texels, which has to agree
    // with the 16 x 16 buffer below.
    f.tw = 4;
    f.th = 4;
    // The colour table's place. The same 64 is passed to b.clut below; if the two differ, the
    // texture looks for its colours where none were put.
    f.cbp = 64;
    b.texture(f);
    std::vector<std::uint8_t> texels(256);
    // Texel n holds index n, so the 256 texels use every entry of the colour table once and a
    // wrong or swapped entry shows in the decoded picture.
    std::iota(texels.begin(), texels.end(), 0);
    b.buffer(0, 1, torv::kPsmT8, 16, 16, texels);
    std::vector<std::uint32_t> colours(256);
    // The mask keeps the product out of the top byte, which stays 0x80. Entry 1 is 0x80010307; for
    // entry 255 the product is 0x010203F9, cut to 0x0203F9, giving 0x800203F9. The low byte is 7 *
    // i modulo 256 and 7 is odd, so no two entries are equal.
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = 0x80000000u | (i * 0x010307u & 0xFFFFFFu);
    b.clut(64, colours);
    return b.build();
}

// The second picture shares no format, size or bytes with t8_set, so the tests can tell the two
// apart by any of these. Here tw = 3 and th = 2 give 8 x 4 texels of four bytes, 128 bytes in all.
std::vector<std::uint8_t> ct32_set() {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmCt32;
    f.tw = 3;
    f.th = 2;
    b.texture(f);
    std::vector<std::uint8_t> texels(8 * 4 * 4);
    // The cast wraps at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6. As 7 is odd, the 128
    // bytes all differ, so a shifted or swapped byte cannot go unseen.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    b.buffer(0, 1, torv::kPsmCt32, 8, 4, texels);
    return b.build();
}

// Built from the iterator range, so zero bytes inside the set are kept; going through a C string
// would stop at the first one.
std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string two_sets() {
    std::string bytes = as_string(t8_set());
    // Rounds the length up to a multiple of 16, so that the second set starts on a 16-byte
    // boundary: 100 bytes would become 112, while 96 would stay 96.
    bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
    bytes += as_string(ct32_set());
    return bytes;
}

// The volume that the ToolDisc tests share. Their expected texts spell out its seven files, the
// one packed file (the flag true), sizes, leading bytes and order, so an edit here has to be
// followed through the info, ls, survey, extract and lister tests. The folder ab stands beside a
// so that a listing of "a" which matched by plain prefix would show.
std::vector<GameFile> tool_files() {
    return {
        {"a/x.bin", kelv::test::varied_bytes(3000, 1), false},
        {"a/sub/one.txt", "TEXT of the first file, packed", true},
        {"a/sub/2", std::string("\x01\x02\x03\x04rest", 8), false},
        {"ab/y.dat", "ab", false},
        {"root.txt", "ROOT file", false},
        {"tex/sets.bin", two_sets(), false},
        {"tex/none.bin", "no texture sets in here", false},
    };
}

// Builds the disc images once for the whole suite, as running xorriso and chdman for each test
// would be slow. All tests read the same two images, so none may change them: a test that needs a
// damaged image works on a copy in its own TempDir.
class ToolDisc : public ::testing::Test {
protected:
    // The order matters: the folder must exist before the ISO is written into it, and the CHD is
    // made from the finished ISO, so both hold the same disc.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        kelv::test::PagedOptions options;
        options.front_entries = 0;
        const GameDiscSpec spec = kelv::test::full_disc(tool_files(), options);
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "disc.iso", spec));
        chd_ = new fs::path(kelv::test::make_game_chd(*dir_ / "disc.chd", *iso_));
    }
    // The two paths are plain values and deleting them touches no file. The folder object goes
    // last, after everything that names something inside it.
    static void TearDownTestSuite() {
        delete chd_;
        delete iso_;
        delete dir_;
    }
    // Dereferences iso_, so it may be called only between SetUpTestSuite and TearDownTestSuite,
    // which means from inside a test and not from a static initialiser.
    static std::string iso() { return iso_->string(); }

    static TempDir* dir_;
    static fs::path* iso_;
    static fs::path* chd_;
};

TempDir* ToolDisc::dir_ = nullptr;
fs::path* ToolDisc::iso_ = nullptr;
fs::path* ToolDisc::chd_ = nullptr;

// One command line and what it must give. The placeholders are there because the image path is
// known only at run time; "@iso" is replaced only where it is a whole argument, and "@usage" only
// where it is the whole expected text.
struct StatusCase {
    const char* name;
    std::vector<std::string> args; // "@iso" stands for the disc image
    int status;
    std::string err; // "@usage" for the usage text
};

// Pins the meaning of the exit status: 2 when the command line itself is wrong, with the usage on
// standard error; 1 when the command was understood but its work failed, with an "error: " line; 0
// when it succeeded.
TEST_F(ToolDisc, ExitStatuses) {
    TempDir dir;
    const fs::path cut = dir / "cut.iso";
    {
        std::string bytes = kelv::test::read_file(*iso_);
        // 40 * 1024 bytes are 20 sectors of 2,048. An ISO 9660 volume descriptor sits at sector
        // 16, so the cut image still begins like a proper disc and then ends early.
        bytes.resize(40 * 1024);
        kelv::test::write_file(cut, bytes);
    }
    const fs::path damaged = dir / "damaged.chd";
    // The shared CHD is copied first, since the loop below writes into the file it is given.
    fs::copy_file(*chd_, damaged);
    // Damages the second half of the file, one place every 4,096 bytes, and leaves the front
    // alone. For a file of 10,000 bytes the places are 5,000 and 9,096; the loop condition keeps
    // each four-byte write inside the file.
    for (std::size_t at = fs::file_size(damaged) / 2; at + 4 < fs::file_size(damaged); at += 4096)
        kelv::test::patch_chd_u32(damaged, at, 0xDEADBEEF);
    // This path is also the disc of the extract case that lacks an argument. That case expects the
    // usage and status 2, not the message for a missing file, so it shows that the words are
    // checked before the disc is opened.
    const std::string missing = (dir / "no such disc.iso").string();
    const std::string not_there = "error: This file is not there: " + missing +
                                  ". It may have been moved or renamed, or be on a drive that is not connected.\n";

    const std::string unknown = "kelvtool: no command named 'nothing'\n" + usage_text();
    // For the cut and the damaged image the expected text comes from open_error, so these cases
    // check that the tool passes on the disc code's message unchanged behind "error: ", whatever
    // its wording is.
    const std::vector<StatusCase> cases = {
        {"no_arguments", {}, 2, "@usage"},
        {"command_alone", {"info"}, 2, "kelvtool info: missing <disc.iso|disc.chd>\nusage: kelvtool info <disc>\n"},
        {"unknown_command", {"nothing", "@iso"}, 2, unknown},
        {"extract_short_of_arguments", {"extract", missing, "x"}, 2,
         "kelvtool extract: missing <outdir>\nusage: kelvtool extract <disc> <prefix> <outdir>\n"},
        {"drive_short_of_arguments", {"drive", "@iso", "x"}, 2,
         "kelvtool drive: missing <course>\nusage: kelvtool drive <disc> <car label> <course> [seconds] [straight | "
         "careful]\n"},
        {"gpb_short_of_arguments", {"gpb", "pack.gpb"}, 2,
         "kelvtool gpb: missing <text table>\nusage: kelvtool gpb <image pack> <text table> [outdir]\n"},
        {"missing_disc", {"info", missing}, 1, not_there},
        {"cut_iso", {"info", cut.string()}, 1, "error: " + open_error(cut) + "\n"},
        {"damaged_chd", {"info", damaged.string()}, 1, "error: " + open_error(damaged) + "\n"},
        {"claimed_drive", {"drive", "@iso", "car", "course"}, 1, "error: This disc has no car database (specdb/).\n"},
        {"save_show_without_folder", {"save", "@iso", "show"}, 2,
         "kelvtool save: missing <card folder>\nusage: kelvtool save <disc> show <card folder>\n"},
        {"save_unknown_request", {"save", "@iso", "shw", "x"}, 2,
         "kelvtool save: unknown request 'shw'; the requests are show, payload, new, card, import, export, "
         "progress\nusage: kelvtool save <disc> show <card folder>\n"
         "       kelvtool save <disc> payload <card folder> [out]\n"
         "       kelvtool save <disc> new <out>\n"
         "       kelvtool save <disc> card <card folder> [name]\n"
         "       kelvtool save <disc> import <card image> <card folder>\n"
         "       kelvtool save <disc> export <card folder> <out image> [base image]\n"
         "       kelvtool save <disc> progress <data folder> [name] [credits]\n"},
        {"race_short_of_arguments", {"race", "@iso", "rail"}, 2,
         "kelvtool race: missing <course>\nusage: kelvtool race <disc> rail <course> [seconds]\n"},
        {"regions_without_files", {"regions", "@iso", "map"}, 2,
         "kelvtool regions: missing <reference image>\nusage: kelvtool regions <disc> map <reference image> "
         "<functions.tsv> <out prefix>\n"},
        {"ai_event_without_label", {"ai", "@iso", "event"}, 2,
         "kelvtool ai: missing <event label>\nusage: kelvtool ai <disc> event <event label> [seed]\n"},
        {"ls_missing_folder", {"ls", "@iso", "nosuch"}, 1, "error: nosuch is not a folder of the disc\n"},
        {"ls_a_file", {"ls", "@iso", "root.txt"}, 1,
         "error: root.txt is a file, not a folder (extract copies it out)\n"},
        // A missing folder holds no car files; this disc has no database to build them against.
        {"modcar_without_a_database", {"modcar", "@iso", (dir / "does" / "not" / "exist").string()}, 1,
         "error: This disc has no car database (specdb/).\n"},
        {"tex_missing_path", {"tex", "@iso", "tex/absent.bin", (dir / "t").string()}, 1,
         "error: no such file: tex/absent.bin\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the placeholders are filled in on a copy.
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@iso") arg = iso();
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(errors(run.err), c.err == "@usage" ? usage_text() : c.err);
        // A refused command line must leave standard output empty, so that a script reading it
        // never takes a usage text for results. For status 1 this table does not look at standard
        // output.
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "x"));

    const ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelvtool ") + KELV_VERSION + "\n");
}

// Sizes as the disc code words them: bytes, then KB, MB and GB of 1,000.
std::string size_words(std::uint64_t n) {
    char text[48];
    // The limits are where rounding would print 1000.0: 999,949 gives "999.9 KB", while 999,950
    // would round to "1000.0 KB" and is therefore worded "1.0 MB". The step from MB to GB at
    // 999,950,000 follows the same rule.
    if (n < 1000) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(n));
    else if (n < 999950) std::snprintf(text, sizeof text, "%.1f KB", n / 1e3);
    else if (n < 999950000) std::snprintf(text, sizeof text, "%.1f MB", n / 1e6);
    else std::snprintf(text, sizeof text, "%.2f GB", n / 1e9);
    return text;
}

// A CHD that chdman made from an xorriso ISO, cut short, says it is incomplete with both sizes:
// the size its header names exactly once the map's own header is in the file, and at least
// that of the map's header before.
TEST_F(ToolDisc, ACutChdSaysHowMuchOfItIsThere) {
    const std::string whole = kelv::test::read_file(*chd_);
    // Makes sure that bytes 40 to 47, read below, exist; an ASSERT, since indexing past the end of
    // the string would be undefined.
    ASSERT_GT(whole.size(), 124u);
    std::uint64_t map_offset = 0;
    // Puts the eight bytes together with the highest first: the last two being 12 34 in hex, the
    // rest zero, give 0x1234. The cast matters because char may be signed: a byte such as 0x90
    // would widen to a negative number and set every higher bit.
    for (int i = 0; i < 8; ++i) map_offset = map_offset << 8 | static_cast<std::uint8_t>(whole[40 + i]);
    // Being strictly less also serves the second case below: with one byte cut off, all 16 bytes
    // of the map's header are still in the file, so the tool can work out the exact full size.
    ASSERT_LT(map_offset + 16, whole.size()) << "chdman writes the map last";
    TempDir dir;
    struct Case {
        std::size_t keep;
        std::string expected;
    };
    // Half the file ends before the map, so only a lower bound is known and "at least" is
    // expected. One byte short still holds the map's header, so the expected size is that of the
    // whole file.
    for (const Case& c : {Case{whole.size() / 2, "at least " + size_words(map_offset + 16)},
                          Case{whole.size() - 1, size_words(whole.size())}}) {
        const fs::path cut = dir / "cut.chd";
        kelv::test::write_file(cut, whole.substr(0, c.keep));
        const ToolRun run = run_tool({"info", cut.string()});
        EXPECT_EQ(run.status, 1) << c.keep;
        EXPECT_EQ(errors(run.err), "error: This CHD image is incomplete (" + size_words(c.keep) + " of " + c.expected +
                                       "). Make the image again from your disc.\n");
        EXPECT_EQ(run.out, "");
    }
}

// Bad input to the commands of the real tool: a word that is not the number its place asks
// for is the command's usage (2, nothing on standard output); a junk or missing file or name is
// one "error: " line on standard error (1).
TEST_F(ToolDisc, BadInputEndsInTheUsageOrAnError) {
    TempDir dir;
    const std::string junk = (dir / "junk.bin").string();
    // The file has to exist and be readable, so that commands get as far as judging its content;
    // the paths called missing are never created and test the step before that.
    kelv::test::write_file(junk, kelv::test::varied_bytes(5000, 7));
    const std::string missing = (dir / "missing.bin").string();
    const std::string missing_wav = (dir / "missing.wav").string();
    const std::string empty_folder = (dir / "empty").string();
    fs::create_directories(empty_folder);
    // Given as the output of many cases and never created by the test itself, so its absence at
    // the end proves that none of them wrote there.
    const std::string out = (dir / "out").string();
    // Two levels are missing, so not even the parent folder exists.
    const std::string nowhere = (dir / "no" / "such").string();

    // Unlike StatusCase, err is only the beginning of the expected text. A bare "error: " stands
    // where the test does not pin the rest of the message.
    struct Case {
        std::vector<std::string> args; // "@iso" stands for the disc image
        int status;
        std::string err; // the first lines of standard error (without warnings)
    };
    // Builds the two lines of a refusal: first the command and its problem, then the one form the
    // words were matched to. The command name appears in both lines, so each case gives it once
    // and the form without it.
    const auto usage = [](const std::string& command, const std::string& problem, const std::string& form) {
        return "kelvtool " + command + ": " + problem + "\nusage: kelvtool " + command + " " + form + "\n";
    };
    // Most names here, such as ring or car, are not on the disc, and that is used on purpose:
    // state-hash with ring alone ends in status 1, while the same command with "seconds=20" ends
    // in 2. The words are thus checked before anything is looked up on the disc. The cases without
    // "@iso" are requests that take no disc.
    const std::vector<Case> cases = {
        // The state-hash words as the old usage showed them.
        {{"state-hash", "@iso", "ring", "2", "seconds=20", "every=5"}, 2,
         usage("state-hash", "seconds must be a number, got \"seconds=20\"",
               "<disc> <course> [count | car,car...] [seconds] [every]")},
        {{"state-hash", "@iso", "ring", "2", "20", "often"}, 2,
         usage("state-hash", "every must be a number, got \"often\"", "<disc> <course> [count | car,car...] [seconds] [every]")},
        {{"race", "@iso", "car", "m", "red"}, 2,
         usage("race", "paint must be a whole number, got \"red\"", "<disc> car <model> [paint] [detail level]")},
        {{"race", "@iso", "car", "m", "1", "fine"}, 2,
         usage("race", "detail level must be a whole number, got \"fine\"", "<disc> car <model> [paint] [detail level]")},
        {{"race", "@iso", "rail", "ring", "fast"}, 2,
         usage("race", "seconds must be a number, got \"fast\"", "<disc> rail <course> [seconds]")},
        {{"race", "@iso", "models", "ring", "all"}, 2,
         usage("race", "section must be a whole number, got \"all\"", "<disc> models <course> [section] [most models]")},
        {{"race", "@iso", "replay-script", "ring", "x"}, 2,
         usage("race", "section must be a whole number, got \"x\"", "<disc> replay-script <course> [section]")},
        {{"race", "@iso", "script", "ring", "1", "noon"}, 2,
         usage("race", "time must be a whole number, got \"noon\"", "<disc> script <course> [section] [time]")},
        {{"race", "@iso", "demos", "", "often"}, 2,
         usage("race", "trace every n steps must be a number, got \"often\"", "<disc> demos [prefix] [trace every n steps]")},
        {{"race", "@iso", "replays", "", "dump", "many"}, 2,
         usage("race", "pad records must be a number, got \"many\"", "<disc> replays [filter] [dump] [pad records]")},
        {{"race", "@iso", "strobe-tree", "p", "soon"}, 2,
         usage("race", "seconds must be a number, got \"soon\"", "<disc> strobe-tree <path> [seconds] [sprite:frame]")},
        {{"race", "@iso", "strobe-tree", "p", "1", "sprite:end"}, 2,
         usage("race", "frame must be a number, got \"end\"", "<disc> strobe-tree <path> [seconds] [sprite:frame]")},
        {{"ai", "@iso", "event", "e", "seedy"}, 2,
         usage("ai", "seed must be a whole number, got \"seedy\"", "<disc> event <event label> [seed]")},
        {{"sound", "@iso", "seq", "bank", "x"}, 2, usage("sound", "n must be a whole number, got \"x\"", "<disc> seq <bank> [n]")},
        {{"sound", "@iso", "seq-wav", "bank", "n", out}, 2,
         usage("sound", "n must be a whole number, got \"n\"", "<disc> seq-wav <bank> <n> <out.wav> [loops] [volume]")},
        {{"sound", "@iso", "pass-wav", "car", out, "fast"}, 2,
         usage("sound", "km/h must be a number, got \"fast\"", "<disc> pass-wav <car label> <out.wav> [km/h]")},
        {{"sound", "@iso", "drive-wav", "car", out, "6000:high", "2"}, 2,
         usage("sound", "rpm must be a number, got \"high\"",
               "<disc> drive-wav <car label> <out.wav> <rpm[:rpm]> <seconds> [incar | chase | other] [rpm per m/s]")},
        {{"sound", "@iso", "stream-wav", "p", out, "long"}, 2,
         usage("sound", "seconds must be a number, got \"long\"", "<disc> stream-wav <path.ads> <out.wav> [seconds] [level]")},
        {{"forelap", "@iso", "peek", "zz"}, 2,
         usage("forelap", "hex address must be a whole number, got \"zz\"", "<disc> peek <hex address> [words]")},
        {{"forelap", "@iso", "peek", "100", "many"}, 2,
         usage("forelap", "words must be a whole number, got \"many\"", "<disc> peek <hex address> [words]")},
        {{"save", "@iso", "progress", out, "name", "lots"}, 2,
         usage("save", "credits must be a whole number, got \"lots\"", "<disc> progress <data folder> [name] [credits]")},
        {{"db-strings", "@iso", "pool", "first"}, 2,
         usage("db-strings", "index must be a whole number, got \"first\"", "<disc> <pool> [index...]")},
        {{"menu-run", "@iso", "boot", "wait", "x"}, 2,
         usage("menu-run", "frames must be a whole number, got \"x\"", "<disc> <project> [option...] [step...]")},
        {{"drive", "@iso", "car", "course", "x"}, 2,
         usage("drive", "seconds must be a number, got \"x\"", "<disc> <car label> <course> [seconds] [straight | careful]")},
        {{"sound", "players"}, 2, usage("sound", "missing <memory dump...>", "players <memory dump...>")},
        // Junk files and missing names.
        {{"save", "@iso", "import", junk, out}, 1,
         "error: " + junk + ": not a memory card image (a formatted 8 MB card, with or without its spare bytes)\n"},
        {{"save", "@iso", "import", missing, out}, 1, "error: cannot read " + missing + "\n"},
        {{"save", "@iso", "export", nowhere, out}, 1, "error: "},
        {{"photo", "@iso", "import", junk, out}, 1, "error: " + junk + " is not a memory card image\n"},
        {{"photo", "@iso", "film", junk}, 1, "error: " + junk + " is not a photo film file: it does not unscramble\n"},
        {{"photo", "@iso", "check", nowhere}, 1, "error: there is no folder " + nowhere + "\n"},
        {{"photo", "@iso", "card", nowhere}, 1, "error: there is no folder " + nowhere + "\n"},
        {{"xfer", "@iso", "read", junk}, 1, "error: " + junk + " is not taken: "},
        {{"xfer", "@iso", "read", missing}, 1, "error: cannot read " + missing + "\n"},
        {{"xfer", "@iso", "texts", "nothing"}, 1, "error: this disc lacks the menu project \"nothing\"\n"},
        {{"menu-run", "@iso", "nothing"}, 1, "error: "},
        {{"cardb", "@iso", "car_x"}, 1, "error: no car car_x in the disc's car database\n"},
        {{"race", "@iso", "recording", missing}, 1, "error: cannot read " + missing + "\n"},
        {{"race", "@iso", "sections", "nothing"}, 1, "error: no file crs/nothing\n"},
        {{"tables", "@iso", "survey", missing}, 1, "error: cannot read " + missing + "\n"},
        {{"regions", "@iso", "map", missing, missing, out}, 1, "error: cannot read " + missing + "\n"},
        {{"modcar", "@iso", empty_folder}, 1, "error: This disc has no car database (specdb/).\n"},
        {{"state-hash", "@iso", "ring"}, 1, "error: "},
        {{"ai", "@iso", "ring"}, 1, "error: "},
        {{"road", "@iso", "none"}, 1, "error: "},
        {{"extract", "@iso", "zz", out}, 1, "error: no file of the disc's game volume begins with zz\n"},
        {{"sound", "players", missing}, 1, "error: cannot read " + missing + "\n"},
        {{"sound", "compare", missing_wav, missing_wav}, 1, "error: cannot read " + missing_wav + "\n"},
        {{"gpb", "@iso", "nothing.gpb"}, 1, "error: no nothing.gpb\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@iso") arg = iso();
        // Names the failing case by its command and the words after the disc. Some cases have only
        // two words, so the later ones are guarded; the inner brackets are needed because + binds
        // tighter than ?:.
        SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : "") + " " + (args.size() > 3 ? args[3] : ""));
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        const std::string err = errors(run.err);
        // Compares only as much as the case gives and prints the whole text on a mismatch. This
        // check also catches an empty standard error, which the one-line check below would let
        // through: find then gives npos, which equals size() - 1 for size 0.
        EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
        if (c.status == 2) {
            EXPECT_EQ(run.out, "") << "a wrong word runs nothing";
        } else {
            // One error line, nothing else on standard error.
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        }
    }
    // Looked at once after all cases, so it covers the commands stopped by a bad word as well as
    // those that failed on their input.
    EXPECT_FALSE(fs::exists(out)) << "no refused command wrote its output";
}

TEST(ToolUsage, TheShortUsageNamesEveryCommandOnce) {
    const std::string usage = usage_text();
    EXPECT_EQ(run_tool({}).err, usage);
    // rfind with position 0 can match only at the very start, so this asks whether the usage
    // begins with that line. The same idiom is used in the tests below.
    EXPECT_EQ(usage.rfind("usage: kelvtool <command> <disc.iso|disc.chd> [args]\n", 0), 0u);
    std::size_t rows = 0;
    for (char c : usage) rows += c == '\n' ? 1 : 0;
    EXPECT_LE(rows, 8u) << "a short usage, not the whole table";
    // The names come from the command table, so a new command fails here until the usage text
    // lists it. The leading space keeps "db" from being found at the end of "cardb".
    for (const kelvtool::Command& command : kelvtool::commands())
        EXPECT_NE(usage.find(std::string(" ") + command.name), std::string::npos) << command.name;
}

TEST(ToolUsage, HelpListsEveryFormOnStandardOutputAndExitsZero) {
    const ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for is a result: it goes to standard output with status 0. The same kind
    // of text after a mistake goes to standard error with status 2.
    EXPECT_EQ(help.err, "");
    std::size_t forms = 0;
    for (const kelvtool::Command& command : kelvtool::commands()) {
        // The spaces on both sides enclose the whole name, so the row of db-strings cannot stand
        // in for a missing row of db.
        EXPECT_NE(help.out.find(std::string("  ") + command.name + " "), std::string::npos) << command.name;
        for (const char* form : command.forms) {
            ++forms;
            EXPECT_NE(help.out.find(form), std::string::npos) << command.name << " " << form;
        }
    }
    // More forms than commands means that at least one command has several, so the help is shown
    // to list the sub-commands and not just one line for each command.
    EXPECT_GT(forms, kelvtool::commands().size());
    // The sub-commands the README names are all there, with the arguments they need.
    for (const char* form : {"<disc> import <card image> <card folder>", "<disc> progress <data folder>",
                             "compare <ours.wav>", "players <memory dump...>", "<disc> seq-wav <bank> <n> <out.wav>",
                             "<disc> film <film file>", "<disc> strobe <path>", "<disc> peek <hex address>",
                             "<disc> event <event label>", "<disc> race <event label>", "<disc> demo <demonstration",
                             "<disc> pad [filter]", "<disc> stop [car=", "<disc> grid [filter]", "<disc> wall [car=",
                             "<image pack> <text table>", "<disc> starts", "<disc> demos [prefix]", "--version"})
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    // No names of the code reach a person.
    for (const char* code : {"cmd_", "(see ", "::"}) EXPECT_EQ(help.out.find(code), std::string::npos) << code;
    // Positional words show as the plain words the commands read, not as name=value.
    EXPECT_NE(help.out.find("<disc> <course> [count | car,car...] [seconds] [every]\n"), std::string::npos);
    EXPECT_EQ(help.out.find("[seconds=60]"), std::string::npos);
    EXPECT_EQ(help.out.find("[every="), std::string::npos);
}

TEST(ToolUsage, OneCommandShowsItsFormsAndHelpAfterItExitsZero) {
    const ToolRun bare = run_tool({"sweep"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    const std::vector<std::string> lines = kelv::test::lines_of(bare.err);
    // One line for the problem and six for the forms. It is an ASSERT because lines[0] to lines[6]
    // are read next.
    ASSERT_EQ(lines.size(), 7u) << bare.err;
    EXPECT_EQ(lines[0], "kelvtool sweep: missing <disc.iso|disc.chd>");
    EXPECT_EQ(lines[1].rfind("usage: kelvtool sweep <disc> courses", 0), 0u) << lines[1];
    // The seven spaces are as wide as "usage: ", so the later forms line up under the first.
    EXPECT_EQ(lines[6].rfind("       kelvtool sweep <disc> wall", 0), 0u) << lines[6];

    const ToolRun help = run_tool({"sweep", "--help"});
    EXPECT_EQ(help.status, 0);
    // Without its first line, which names the problem, the refusal must equal the help text: both
    // show the same list of forms, one on standard error and one on standard output.
    EXPECT_EQ(help.out, bare.err.substr(bare.err.find('\n') + 1));
}

// Calls the argument check directly, without a process or a disc image, so many combinations of
// words can be tried cheaply.
TEST(ToolUsage, MissingAndUnknownWordsAreNamedFromTheForms) {
    const kelvtool::Command* save = kelvtool::find_command("save");
    ASSERT_NE(save, nullptr);
    struct Case {
        const char* command;
        // Only the words after the command and the disc. For extract, {"a"} fills <prefix>, so
        // <outdir> is what is missing.
        kelvtool::Args args;
        // Empty when the words fit one of the command's forms; otherwise the text that the tool
        // prints after the command's name.
        std::string problem;
    };
    // The export rows walk one form to its end: "a" is the card folder, "b" the out image and "c"
    // the optional base image, so "d" has no place left. A command such as ai also has a form that
    // starts with a free word, so "ring" is taken as a course, while race has only named requests
    // and refuses "nothing".
    const std::vector<Case> cases = {
        {"save", {}, "missing the request: show, payload, new, card, import, export, progress"},
        {"save", {"export", "a"}, "missing <out image>"},
        {"save", {"export", "a", "b"}, ""},
        {"save", {"export", "a", "b", "c", "d"}, "unexpected 'd'"},
        {"ai", {}, "missing <course>"},
        {"ai", {"ring"}, ""},
        {"ai", {"ring", "3", "2", "rolling=80", "player"}, ""},
        {"ai", {"demo"}, "missing <demonstration | all>"},
        {"race", {"starts"}, ""},
        {"race", {"nothing"}, "unknown request 'nothing'; the requests are car, driver, rail, sections, models, "
                              "replay-script, script, license-rules, starts, demos, replays, recording, motion, "
                              "strobe-tree"},
        {"db", {"COURSE", "tsukuba"}, ""},
        {"menu-run", {"boot", "card=empty", "down", "wait", "4"}, ""},
        {"extract", {"a"}, "missing <outdir>"},
        {"cardb", {"nsx"}, ""},
    };
    for (const Case& c : cases) {
        const kelvtool::Command* command = kelvtool::find_command(c.command);
        // An ASSERT, because the next line dereferences the pointer, and find_command gives null
        // for a name it does not know.
        ASSERT_NE(command, nullptr) << c.command;
        EXPECT_EQ(kelvtool::argument_problem(*command, c.args), c.problem) << c.command << " " << c.args.size();
    }
    EXPECT_EQ(kelvtool::find_command("nothing"), nullptr);
}

TEST_F(ToolDisc, WarningsReachTheLogButNotInformation) {
    const ToolRun run = run_tool({"ls", iso()});
    EXPECT_EQ(run.status, 0);
    // Reads the raw standard error, not the text filtered by errors(), since the warning itself is
    // what is looked for. The made-up disc is not a verified one, so opening it brings this
    // warning while the command still succeeds.
    EXPECT_NE(run.err.find("has not been verified; continuing"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Opened"), std::string::npos) << run.err;
}

TEST_F(ToolDisc, ListersFollowTheVolume) {
    std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso());
    const auto lister = kelvtool::disc_lister(*disc);
    // Names are relative to the folder asked for, subfolders end in a slash, and only direct
    // children appear. Files come first and are not sorted by name: a/sub/ gives one.txt before 2,
    // as in tool_files.
    EXPECT_EQ(lister("a/"), (std::vector<std::string>{"x.bin", "sub/"}));
    EXPECT_EQ(lister("a/sub/"), (std::vector<std::string>{"one.txt", "2"}));
    // An unknown folder gives an empty list and not an exception, so a caller cannot tell it from
    // a folder with nothing in it.
    EXPECT_EQ(lister("nothing/"), std::vector<std::string>{});
    const auto root = lister("");
    EXPECT_EQ(root, (std::vector<std::string>{"root.txt", "a/", "ab/", "tex/"}));

    const auto db = kelvtool::db_lister(*disc);
    // The database lister takes the folder with or without the final slash; the disc lister is
    // asked here with the slash only.
    EXPECT_EQ(db("a"), lister("a/"));
    EXPECT_EQ(db("a/sub/"), lister("a/sub/"));

    const auto reader = kelvtool::disc_reader(*disc);
    // This file is stored packed, so getting its 30 plain bytes shows that the reader unpacks what
    // it returns.
    EXPECT_EQ(reader("a/sub/one.txt"), (std::vector<std::uint8_t>{'T', 'E', 'X', 'T', ' ', 'o', 'f', ' ', 't', 'h',
                                                                   'e', ' ', 'f', 'i', 'r', 's', 't', ' ', 'f', 'i',
                                                                   'l', 'e', ',', ' ', 'p', 'a', 'c', 'k', 'e', 'd'}));
    // Paths have to match exactly: a leading slash or another letter case finds nothing, and the
    // reader reports that with an empty result instead of throwing.
    EXPECT_FALSE(reader("/a/sub/one.txt"));
    EXPECT_FALSE(reader("A/x.bin"));
}

TEST_F(ToolDisc, InfoIsTheSameForTheIsoAndItsChd) {
    const ToolRun from_iso = run_tool({"info", iso()});
    const ToolRun from_chd = run_tool({"info", chd_->string()});
    EXPECT_EQ(from_iso.status, 0);
    EXPECT_EQ(from_chd.status, 0);
    EXPECT_EQ(from_iso.out, from_chd.out);
    // Opened in this process for the two values that the test does not write out by hand, the
    // files digest and the program's size.
    std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso());
    std::istringstream lines(from_iso.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Must hold before got[0] to got[6] are read.
    ASSERT_EQ(got.size(), 7u) << from_iso.out;
    EXPECT_EQ(got[0], "Unverified Pistaro 4 disc");
    EXPECT_EQ(got[1], "  serial   ABCD_123.45  version 1.01  video NTSC");
    EXPECT_EQ(got[2], "  game     Pistaro 4");
    EXPECT_EQ(got[3], "  files    " + disc->disc_info.files_digest + " (not in the tested list)");
    // The files come to a few kilobytes, so all sizes in GB show as 0.00; the file counts are what
    // these two lines really check.
    EXPECT_EQ(got[4], "  VX4.VOL    7 files, 0.00 GB, paged index");
    EXPECT_EQ(got[5], "  total    7 files (1 packed), 0.00 GB on the disc, 0.00 GB unpacked");
    char program[120];
    std::snprintf(program, sizeof program, "  program  CORE.VX4: load 0x00100000, entry 0x00100000, %u bytes",
                  disc->program_image()->size);
    EXPECT_EQ(got[6], program);
}

TEST_F(ToolDisc, LsListsTheSameWithOrWithoutTheSlash) {
    const ToolRun with = run_tool({"ls", iso(), "a/"});
    const ToolRun without = run_tool({"ls", iso(), "a"});
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.out, without.out);
    // The size is right-aligned in 12 columns with two spaces after it, and a folder has 14 spaces
    // instead, so the names line up. Folders come before files here, the other way round from the
    // listers, and the files inside sub/ are not shown.
    EXPECT_EQ(with.out, "              sub/\n        3000  x.bin\n");
    EXPECT_EQ(run_tool({"ls", iso()}).out,
              "              a/\n              ab/\n              tex/\n           9  root.txt\n");
}

TEST_F(ToolDisc, SurveyGroupsByFolderExtensionAndLeadingBytes) {
    const ToolRun run = run_tool({"survey", iso()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Repeats the row layout of the command, so the expected rows are written as values; the last
    // value is the path of the group's first file.
    auto line = [](const char* top, const char* ext, const char* lead, std::size_t files, unsigned long long bytes,
                   const char* first) {
        char text[300];
        std::snprintf(text, sizeof text, "%-13s .%-9s %-9s %6zu files %12llu bytes  %s\n", top, ext, lead, files,
                      bytes, first);
        return std::string(text);
    };
    // A row is one set of top folder, extension and first four bytes. The file a/sub/2 counts
    // under "a" and has no extension, hence "-"; the two bytes of ab/y.dat are too few for a lead,
    // hence "(short)". Sizes are unpacked ones, 30 for the packed file. Rows are in byte order, so
    // "Tex1" stands before "no t".
    const std::string expected = line("(root)", "txt", "ROOT", 1, 9, "root.txt") +
                                 line("a", "-", "(binary)", 1, 8, "a/sub/2") +
                                 line("a", "bin", "(binary)", 1, 3000, "a/x.bin") +
                                 line("a", "txt", "TEXT", 1, 30, "a/sub/one.txt") +
                                 line("ab", "dat", "(short)", 1, 2, "ab/y.dat") +
                                 line("tex", "bin", "Tex1", 1, two_sets().size(), "tex/sets.bin") +
                                 line("tex", "bin", "no t", 1, 23, "tex/none.bin");
    EXPECT_EQ(run.out, expected);
}

TEST_F(ToolDisc, ExtractWritesTheFilesAsTheyWereMade) {
    TempDir dir;
    const ToolRun run = run_tool({"extract", iso(), "", (dir / "out").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "7 files written to " + (dir / "out").string() + "\n");
    // Writes the original contents under the same relative paths, as the tree that the extracted
    // one has to equal.
    for (const GameFile& file : tool_files()) {
        SCOPED_TRACE(file.path);
        kelv::test::write_file(dir / "source" / file.path, file.bytes);
    }
    // sha256sum over both trees, as one outside check of every byte.
    const std::string hashes = (dir / "hashes").string();
    // Running find inside the tree makes the listed paths relative, and sort fixes their order, so
    // the two lists can be compared as text. They are written beside the trees and not into them,
    // or find would list them too.
    ASSERT_EQ(kelv::test::run_command("cd " + shell_quote((dir / "source").string()) +
                                      " && find . -type f | sort | xargs sha256sum >" + hashes + ".source"),
              0);
    ASSERT_EQ(kelv::test::run_command("cd " + shell_quote((dir / "out").string()) +
                                      " && find . -type f | sort | xargs sha256sum >" + hashes + ".out"),
              0);
    const std::string source = kelv::test::read_file(hashes + ".source");
    // Without this count two empty lists would be equal and the comparison below would prove
    // nothing.
    EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 7);
    EXPECT_EQ(kelv::test::read_file(hashes + ".out"), source);

    // The prefix chooses files but is not cut from their paths, so they land in some/a/sub/. The
    // output folder is printed just as it was given, final slash included.
    const ToolRun some = run_tool({"extract", iso(), "a/sub/", (dir / "some/").string()});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.out, "2 files written to " + (dir / "some/").string() + "\n");
    EXPECT_TRUE(fs::exists(dir / "some" / "a" / "sub" / "2"));

    // A prefix that matches nothing counts as a failure, status 1, although the line with the
    // count is still printed.
    const ToolRun none = run_tool({"extract", iso(), "zz", (dir / "none").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "0 files written to " + (dir / "none").string() + "\n");
}

TEST_F(ToolDisc, ExtractReportsAFileItCannotWrite) {
    TempDir dir;
    kelv::test::write_file(dir / "blocked", "a file where the folder should be");
    // The prefix is plain text and need not end at a folder: "a/x" picks a/x.bin. The write must
    // fail, because a file stands where the output folder would have to be.
    const ToolRun run = run_tool({"extract", iso(), "a/x", (dir / "blocked").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(errors(run.err), "error: cannot write " + (dir / "blocked").string() + "/a/x.bin\n");
    EXPECT_EQ(run.out, "");
}

// The PNG decoded by python3's zlib, unfiltered, as raw RGBA rows.
std::string png_pixels(const fs::path& png) {
    TempDir dir;
    // A small decoder apart from the project's own PNG code, so a mistake there cannot cancel
    // itself out. A chunk is length, kind, body and CRC, hence the step of 12 + n. Each row has
    // one filter byte before its pixels: a 16 x 16 picture inflates to 16 * 65 = 1,040 bytes and
    // leaves 1,024. A failed assert ends python3 with a non-zero status, which the check below
    // reports.
    const std::string script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 6
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride, out, prev = w * 4, bytearray(), bytearray(w * 4)
for y in range(h):
    f = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + b) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += row
    prev = row
open(sys.argv[2], 'wb').write(out)
)";
    kelv::test::write_file(dir / "png.py", script);
    EXPECT_EQ(kelv::test::run_command("python3 " + shell_quote((dir / "png.py").string()) + " " + shell_quote(png.string()) + " " +
                                      shell_quote((dir / "raw").string())),
              0);
    return kelv::test::read_file(dir / "raw");
}

TEST_F(ToolDisc, TexWritesEverySetAsPictures) {
    TempDir dir;
    const ToolRun run = run_tool({"tex", iso(), "tex/sets.bin", (dir / "pics").string()});
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string file = two_sets();
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    const std::vector<std::size_t> sets = torv::find_tex1_sets(bytes);
    // An ASSERT, because sets[1] is read next. The offset of the second set is taken from the
    // search, so the test does not depend on how long the first one is.
    ASSERT_EQ(sets.size(), 2u);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "2 texture set(s)\n  set 0 @0x0 tex 0: 16x16 T8\n  set 1 @0x%zx tex 0: 8x4 CT32\n", sets[1]);
    EXPECT_EQ(run.out, expected);

    for (std::size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(i);
        // The span runs from the start of the set to the end of the file, so parse has to take the
        // set's extent from its header; for set 0 the second set follows in the same span.
        const std::span<const std::uint8_t> set = std::span(bytes).subspan(sets[i]);
        const torv::Tex1 tex1 = torv::Tex1::parse(set);
        // New memory for each set, so no texels or colours left by the first can help the second
        // to decode. The upload has to come before decode, which reads the picture from this
        // memory.
        auto memory = std::make_unique<torv::GsMemory>();
        tex1.upload(set, *memory);
        const torv::Tex1::Image image = tex1.decode(*memory, 0);
        std::string want(image.pixels.size() * 4, '\0');
        // Writes each pixel lowest byte first: 0xAABBGGRR becomes RR GG BB AA, the RGBA order of
        // the rows that png_pixels returns.
        for (std::size_t p = 0; p < image.pixels.size(); ++p)
            for (int k = 0; k < 4; ++k) want[p * 4 + k] = static_cast<char>(image.pixels[p] >> (8 * k));
        char name[40];
        std::snprintf(name, sizeof name, "set%02zu_tex00.png", i);
        EXPECT_EQ(png_pixels(dir / "pics" / name), want);
    }

    // A file without texture sets is not an error: the command reports zero and exits with 0.
    const ToolRun none = run_tool({"tex", iso(), "tex/none.bin", (dir / "none").string()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 texture set(s)\n");
}

// Files the texture command walks: a texture shared by two car/lod files, car/lod and
// car/menu as two groups, a file of its own group whose textures were all seen before, and
// files a pack never replaces.
std::vector<GameFile> texture_files() {
    return {
        {"car/lod/a.bin", as_string(t8_set()), false},
        {"car/lod/b.bin", as_string(t8_set()), false},
        {"car/menu/c.bin", as_string(ct32_set()), false},
        {"menu/top.bin", two_sets(), false},
        {"tex/sets.bin", two_sets(), false},
        {"car/lod/skip.pss", as_string(ct32_set()), false},
    };
}

TEST(ToolTextures, CountsEachTextureOnceByGroup) {
    TempDir dir;
    const fs::path iso = kelv::test::make_game_iso(dir / "t.iso", kelv::test::full_disc(texture_files()));
    const ToolRun run = run_tool({"textures", iso.string(), "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The first car/lod file brings the picture and the second repeats it, so the group has one
    // file and one texture. Both pictures in menu/top.bin were seen by then, yet its row stays,
    // with zeros. The pictures have 256 + 32 = 288 pixels, which rounds to 0.0 million.
    EXPECT_EQ(run.out, "car/lod                       1 files       1 textures\n"
                       "car/menu                      1 files       1 textures\n"
                       "menu/top.bin                  0 files       0 textures\n"
                       "2 textures, 0.0 million pixels\n");

    const ToolRun none = run_tool({"textures", iso.string(), "-", "nothing/"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 textures, 0.0 million pixels\n");

    // The command table asks for the folder first; called without one the command gives the
    // same usage on standard error.
    const ToolRun bare = run_tool({"textures", iso.string()});
    EXPECT_EQ(bare.status, 2);
    const std::string usage = "kelvtool textures: missing <outdir | ->\nusage: kelvtool textures <disc> <outdir | -> [prefix]\n";
    EXPECT_EQ(errors(bare.err), usage);
    // Calls the command function directly, past the check of the command table, to show that it
    // refuses missing arguments by itself. Its output then belongs to this process, so it is
    // captured here; each capture must be ended by its Get call before another can begin.
    auto disc = kelv::Disc::open(iso.string());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kelvtool::cmd_textures(*disc, {}), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(errors(testing::internal::GetCapturedStderr()), usage);
}

TEST(ToolTextures, DumpsAPackThatReadsBack) {
    TempDir dir;
    const fs::path iso = kelv::test::make_game_iso(dir / "t.iso", kelv::test::full_disc(texture_files()));
    const fs::path pack = dir / "pack";
    // With a folder in place of "-" the pictures are saved. The prefix "car/" leaves out
    // menu/top.bin, so it has no row this time.
    const ToolRun run = run_tool({"textures", iso.string(), pack.string(), "car/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "car/lod                       1 files       1 textures\n"
                       "car/menu                      1 files       1 textures\n"
                       "2 textures saved in " + pack.string() + "\n");
    EXPECT_TRUE(fs::exists(pack / "textures.txt"));

    // Every dumped picture is found again under the key the game's texture walk gives it.
    torv::texture_pack::Pack read_back;
    EXPECT_EQ(read_back.add_folder(pack.string(), "dump"), 2u);
    std::size_t found = 0;
    for (const std::vector<std::uint8_t>& set : {t8_set(), ct32_set()}) {
        // Both sets are walked under the same path, although the second was dumped from
        // car/menu/c.bin, so finding it requires a key that does not depend on the file's path.
        kelv::settings::for_each_texture("car/lod/a.bin", set, {},
                                         [&](const std::string&, const torv::texture_pack::FileTexture& t) {
                                             const auto image = read_back.find(t.key);
                                             // Inside the lambda an ASSERT leaves only the lambda
                                             // and not the test. The count is then not raised, so
                                             // the check of found below fails as well; that check
                                             // also covers a walk that calls back for nothing.
                                             ASSERT_TRUE(image) << t.name;
                                             ASSERT_TRUE(t.texture);
                                             EXPECT_EQ(image->width, t.texture->width);
                                             EXPECT_EQ(image->height, t.texture->height);
                                             ++found;
                                         });
    }
    EXPECT_EQ(found, 2u);
}

// A dump folder that cannot be made, or a list that cannot be written, is an error; a file in
// the folder's place keeps its bytes. A disc without textures still dumps its empty list.
TEST(ToolTextures, ADumpThatCannotBeWrittenFails) {
    TempDir dir;
    const fs::path iso = kelv::test::make_game_iso(dir / "t.iso", kelv::test::full_disc(texture_files()));
    const fs::path file = dir / "keep.txt";
    kelv::test::write_file(file, "the player's notes");
    struct Case {
        const char* name;
        fs::path out;
    };
    // In the first case the output folder is itself an existing file; in the second it would have
    // to be made below that file. Both must stop before the first row is printed and leave the
    // file's bytes as they were.
    for (const Case& c : {Case{"a file", file}, Case{"a folder below a file", file / "pack"}}) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_tool({"textures", iso.string(), c.out.string(), "car/"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(errors(run.err), "error: cannot make the dump folder " + c.out.string() + "\n");
        EXPECT_EQ(kelv::test::read_file(file), "the player's notes");
    }

    // The pictures are written, but a folder stands where the list goes.
    const fs::path pack = dir / "pack";
    // A folder with the list's name blocks only that one file, so the pictures can still be saved
    // and the failure comes at the very end.
    fs::create_directories(pack / "textures.txt");
    const ToolRun list = run_tool({"textures", iso.string(), pack.string(), "car/"});
    EXPECT_EQ(list.status, 1);
    // The rows and the count of saved pictures are already printed when the list fails, so the
    // output looks like that of a good run; the failure shows in the status and on standard error.
    EXPECT_EQ(list.out, "car/lod                       1 files       1 textures\n"
                        "car/menu                      1 files       1 textures\n"
                        "2 textures saved in " + pack.string() + "\n");
    EXPECT_EQ(errors(list.err), "error: cannot write the dump's list " + pack.string() + "/textures.txt\n");
    EXPECT_TRUE(fs::is_directory(pack / "textures.txt"));

    const fs::path empty = dir / "empty";
    const ToolRun none = run_tool({"textures", iso.string(), empty.string(), "nothing/"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "0 textures saved in " + empty.string() + "\n");
    EXPECT_EQ(kelv::test::read_file(empty / "textures.txt").rfind("# Texture keys and where the game uses them", 0), 0u);
}

TEST(ToolBadInput, CutTextureSetAndHostilePaths) {
    TempDir dir;
    // A header whose stated size fits the file but whose texture records do not.
    std::vector<std::uint8_t> set = ct32_set();
    set.resize(40);
    // Sets the stated size to the 40 bytes that are left. Otherwise the header would still claim
    // the full length, and the set could be refused for that before its records are read.
    kelv::test::poke_u32(set, 12, 40);
    const std::string cut = as_string(set);
    const std::vector<GameFile> files = {
        {"cut.bin", cut, false},
        {"../up.bin", "leaves the folder", false},
    };
    kelv::test::PagedOptions options;
    options.front_entries = 0;
    const auto iso = kelv::test::make_game_iso(dir / "bad.iso", kelv::test::full_disc(files, options));
    const ToolRun run = run_tool({"tex", iso.string(), "cut.bin", (dir / "out").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(errors(run.err), "error: read past end of buffer\n");

    // The output folder is one level deeper than it needs to be, so "../up.bin" would land in
    // out/up.bin. That is still inside the test's own folder, where the last check can look for
    // it.
    const ToolRun hostile = run_tool({"extract", iso.string(), "", (dir / "out" / "x").string()});
    EXPECT_EQ(hostile.status, 1);
    EXPECT_EQ(errors(hostile.err), "error: refusing a path that leaves the output folder: ../up.bin\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "up.bin"));
}

TEST(ToolBadInput, SurveyStopsAtAPackedFileThatDoesNotInflate) {
    TempDir dir;
    kelv::test::PagedOptions options;
    options.front_entries = 0;
    const std::vector<GameFile> files = {{"p/packed.bin", kelv::test::varied_bytes(5000, 3), true},
                                         {"p/plain.bin", "plain", false}};
    const auto iso = kelv::test::make_game_iso(dir / "packed.iso", kelv::test::full_disc(files, options));
    // The place of the packed file inside the image is asked of the disc code and not assumed. The
    // inner scope closes the disc again before the image is rewritten.
    std::uint64_t at = 0;
    {
        std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());
        const kelv::ImageFile* file = disc->file("p/packed.bin");
        // Guards the read of offset, and makes sure the file really was stored packed; a plain
        // file would have no stream to damage.
        ASSERT_TRUE(file && file->packed);
        at = file->offset;
    }
    // The deflate stream after the 8-byte header becomes a reserved block type.
    std::string bytes = kelv::test::read_file(iso);
    // The bits of 0xFF are all ones: the first marks the last block and the next two give block
    // type 3, which deflate reserves, so inflating has to fail at once. Bytes 0 to 7 keep their
    // values, so the file is still recognised as packed.
    for (std::size_t i = 8; i < 64; ++i) bytes[at + i] = '\xFF';
    kelv::test::write_file(iso, bytes);
    const ToolRun run = run_tool({"survey", iso.string()});
    EXPECT_EQ(run.status, 1);
    // Only the beginning is compared, the file's path included; the reason after it is left open.
    EXPECT_EQ(errors(run.err).rfind("error: p/packed.bin: ", 0), 0u) << run.err;
    // The table is not printed in part: one file that cannot be unpacked leaves standard output
    // empty.
    EXPECT_EQ(run.out, "");
}

} // namespace
