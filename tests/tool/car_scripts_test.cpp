// The car-scripts command: the draw-program listing in process, and the survey and --show
// reports of the built kelvtool on a synthetic disc, checked against whole listings.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"
#include "tool/car_scripts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelv::test::host_ref;
using kelv::test::reg_ref;
using kelv::test::run_tool;
using kelv::test::ScriptCode;
using kelv::test::ScriptSet;
using kelv::test::TempDir;
using kelv::test::ToolRun;
using Bytes = std::vector<std::uint8_t>;

// Appends the float's own bit pattern in the byte order the draw programs use, low byte first:
// 1.5f is 0x3FC00000 and goes in as 00 00 C0 3F, the bytes written by hand for the rotate in the
// first listing test.
void add_f32(Bytes& b, float f) { torv::put_u32(b, std::bit_cast<std::uint32_t>(f)); }

// The listing's text, and the error that ended it (empty when none).
struct Listed {
    // Everything written before the error is kept, so a test can check how far the listing got.
    std::string text;
    std::string error;
};

// Runs list_program into a memory stream instead of a file. A FormatError is turned into text so
// that the partial listing can still be compared.
Listed listed(const Bytes& set, std::uint64_t start, const kelv::mdls::Script& script) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    Listed result;
    try {
        kelvtool::list_program(out, set, start, script);
    } catch (const torv::FormatError& e) {
        result.error = e.what();
    }
    // The stream fills in data and size when it is flushed or closed, so the close has to come
    // before they are read. The buffer then belongs to the caller and is freed after the copy.
    std::fclose(out);
    result.text.assign(data, size);
    std::free(data);
    return result;
}

// wheel holds registers 0 and 1, lamp register 4.
kelv::mdls::Script named_script() {
    kelv::mdls::Script s;
    // Each entry is a name, a register count and the first register. "none" covers zero registers,
    // so register 6 must keep its plain name r6.
    s.registers = {{"wheel", 2, 0}, {"lamp", 1, 4}, {"none", 0, 6}};
    return s;
}

// The listing goes through the bytes in order and does not follow jumps. A push indents the lines
// after it by two spaces, the matching pop is still printed indented, and a pop at depth 0 leaves
// the depth at 0.
TEST(CarScriptListing, BranchesNestingAndRegisterNames) {
    // A target is the position of its own table entry plus the value there: the entry at 0x0f
    // holds 0x10 and gives 1f, the one at 0x11 holds 2 and gives 13. The end at 0x15 does not stop
    // the listing because 1f lies beyond it. The end at 0x2d lies past every target and does, so
    // the two FF bytes must not show.
    const Bytes program = {
        0x0C,                          // 00 push
        0x04, 0x07,                    // 01 shape 7
        0x05, 0x2C, 0x01,              // 03 shape 300
        0x0D,                          // 06 pop
        0x0D,                          // 07 pop at depth 0
        0x44, 0x01, 0x00,              // 08 by register 1
        0x4D, 0x04, 0x00, 0x02,        // 0b switch on register 4, two targets
        0x10, 0x00, 0x02, 0x00,        //    0x0f + 16, 0x11 + 2
        0x08, 0x02,                    // 13 jump 0x14 + 2
        0x00,                          // 15 end, code past it is a target
        0x14, 0, 0, 0xC0, 0x3F,        // 16 rotate X 1.5
        0x35, 0x02, 0x00, 0x03, 0x00,  // 1b shapes 2+3
        0x54, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x09, 0x00,  // 20 colour scale
        0x43,                          // 29 script
        0x01,                          // 2a no operands
        0x02, 0xAA,                    // 2b one operand byte
        0x00,                          // 2d end beyond every target
        0xFF, 0xFF,
    };
    const Listed out = listed(program, 0, named_script());
    EXPECT_EQ(out.error, "");
    // Registers 0 and 1 print as wheel and wheel+1, 4 as lamp, and 9, which no entry covers, as
    // r9.
    EXPECT_EQ(out.text, "  000000 0C push\n"
                        "  000001   04 shape 7\n"
                        "  000003   05 shape 300\n"
                        "  000006   0D pop\n"
                        "  000007 0D pop\n"
                        "  000008 44 by wheel+1\n"
                        "  00000b 4D switch lamp 2: 1f 13\n"
                        "  000013 08 jump 16\n"
                        "  000015 00 end\n"
                        "  000016 14 rotate X 1.5000\n"
                        "  00001b 35 shapes 2+3\n"
                        "  000020 54 colour scale by wheel wheel+1 lamp r9\n"
                        "  000029 43 script\n"
                        "  00002a 01\n"
                        "  00002b 02\n"
                        "  00002d 00 end\n");
}

// Covers the commands with long operands. If a length were taken wrongly, the offsets of the lines
// after it would shift and the filler bytes would turn up as commands.
TEST(CarScriptListing, SwitchesLevelsBoxesAndMatrices) {
    // The entry at 0x04 holds 4, so the target is 8. The two-byte jump operand at 0x07 is signed:
    // FFFA is -6, and 7 - 6 gives target 1, a jump backwards.
    Bytes p = {0x06, 0x05, 0x00, 0x01, 0x04, 0x00,  // 00 switch callback 5: 0x04 + 4
               0x09, 0xFA, 0xFF};                   // 06 jump 0x07 - 6
    p.push_back(0x07);                              // 09 level of detail: 16 bytes, one target
    // Filler for the 16 bytes of centre and size, which the listing skips. The count follows at
    // 0x1a and the first entry at 0x1b, so 0x1b + 0x10 gives 2b.
    p.insert(p.end(), 16, 0x11);
    p.insert(p.end(), {0x01, 0x10, 0x00});          //    0x1b + 16
    p.insert(p.end(), {0x0A, 0x01});                // 1d box cull over one box
    // One box takes 12 bytes, from 0x1f to 0x2a. The jump entry comes after the boxes, at 0x2b,
    // and 0x2b + 3 gives 2e.
    p.insert(p.end(), 12, 0x22);
    p.insert(p.end(), {0x03, 0x00});                //    0x2b + 3
    p.push_back(0x11);                              // 2d translate
    for (float f : {1.0f, -2.0f, 3.25f}) add_f32(p, f);
    p.push_back(0x12);                              // 3a scale
    for (float f : {0.5f, 0.25f, 2.0f}) add_f32(p, f);
    p.push_back(0x13);                              // 47 rotate
    for (float f : {0.0f, 1.0f, 0.0f, 0.5f}) add_f32(p, f);
    p.push_back(0x10);                              // 58 multiply
    for (int k = 0; k < 16; ++k) add_f32(p, static_cast<float>(k) / 8.0f);
    // A command byte above 90 is printed with a question mark and ends the listing without an
    // error, since its length is not known. The zero after it must therefore not be listed as an
    // end.
    p.push_back(0x5B);                              // 99 above 90
    p.push_back(0x00);
    std::string matrix = "  000058 10 multiply";
    for (int k = 0; k < 16; ++k) {
        char number[16];
        // Eighths are exact in three decimals, from 0.000 to 1.875, so rounding cannot make the
        // expected text differ.
        std::snprintf(number, sizeof number, " %.3f", static_cast<double>(k) / 8.0);
        matrix += number;
    }
    const Listed out = listed(p, 0, kelv::mdls::Script{});
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.text, "  000000 06 switch callback 5 1: 8\n"
                        "  000006 09 jump 1\n"
                        "  000009 07 lod 1: 2b\n"
                        "  00001d 0A box cull -> 2e\n"
                        "  00002d 11 translate 1.0000 -2.0000 3.2500\n"
                        "  00003a 12 scale 0.5000 0.2500 2.0000\n"
                        "  000047 13 rotate 0.0000 1.0000 0.0000 0.5000\n" +
                            matrix + "\n  000099 5B ?\n");
}

// Reaching the end of the set between two commands ends the listing quietly, even without an end
// command. Running out in the middle of a command throws, and the text up to that point stays.
TEST(CarScriptListing, EdgesOfTheSet) {
    struct Case {
        const char* name;
        Bytes program;
        std::uint64_t start;
        const char* text;
        const char* error;
    };
    // The offset and command byte are written before the operands are read, so the cut translate
    // leaves "000000 11" without its name or its one complete float. The cut switch prints its
    // first target, 4 + 4 = 8, and fails on the second entry, of which one byte is left.
    const Case cases[] = {
        {"start at the end", {0x01}, 1, "", ""},
        {"last command at the edge", {0x01, 0x01}, 0, "  000000 01\n  000001 01\n", ""},
        {"translate cut", {0x11, 0, 0, 0x80, 0x3F, 0, 0}, 0, "  000000 11", "read past end of buffer"},
        {"switch targets cut", {0x06, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01}, 0, "  000000 06 switch callback 1 2: 8",
         "read past end of buffer"},
        {"table operand cut", {0x02}, 0, "  000000 02", "read past end of buffer"},
        {"level count past the set", {0x07, 0x00}, 0, "  000000 07", "read past end of buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Listed out = listed(c.program, c.start, kelv::mdls::Script{});
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.error, c.error);
    }
}

TEST(CarScriptListing, RegisterNames) {
    const kelv::mdls::Script s = named_script();
    // wheel covers registers 0 and 1, so 2 is the first one past it; 6 is where the empty entry
    // starts, and 65535 is the highest 16-bit number.
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "wheel"}, {1, "wheel+1"}, {2, "r2"},
                                                           {4, "lamp"},  {6, "r6"},      {65535, "r65535"}};
    for (const auto& [number, name] : cases) EXPECT_EQ(kelvtool::register_name(s, number), name) << number;
}

// Pads with zeros up to the next multiple of 16: 17 bytes become 32, while 32 stay 32. SetUp uses
// it so that the set appended next starts on a 16-byte boundary.
Bytes aligned(Bytes set) {
    set.resize((set.size() + 15) / 16 * 16, 0);
    return set;
}

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// engineRPM, time and brake into wheel0, wheel1 and lamp each tick; glow never changes.
ScriptSet drive_set() {
    ScriptSet s;
    ScriptCode code;
    // Each pass adds a pair of commands, one naming host value i and one naming register i.
    // Register 3, glow, is left out, so the survey must report it with 0 moving.
    for (std::uint16_t i = 0; i < 3; ++i) code.op16(0x12, host_ref(i)).op16(0x14, reg_ref(i));
    s.code = code.ret().bytes;
    s.registers = 4;
    s.host = {{"engineRPM", 0}, {"time", 1}, {"brake", 2}};
    // The names end in a number on purpose: the survey groups wheel0 and wheel1 as "wheel x2",
    // while --show keeps them apart.
    s.named = {{"wheel0", 0}, {"wheel1", 1}, {"lamp", 2}, {"glow", 3}};
    s.named_counts = {1, 1, 1, 1};
    // The three numbers are the setup, tick and draw entries, as the --show header prints them.
    // Only tick has code here, starting at 0; steer_set uses draw instead, so both kinds of entry
    // are run.
    s.entries = {{-1, 0, -1}};
    // Shape 7 and then an end byte, which --show must list as two lines.
    s.programs = {{0x04, 0x07, 0x00}};
    return s;
}

// steering into arm0 in the draw entry.
ScriptSet steer_set() {
    ScriptSet s;
    s.code = ScriptCode().op16(0x12, host_ref(0)).op16(0x14, reg_ref(0)).ret().bytes;
    s.registers = 1;
    s.host = {{"steering", 0}};
    s.named = {{"arm0", 0}};
    s.named_counts = {1};
    s.entries = {{-1, -1, 0}};
    return s;
}

// The disc is built anew for each test. Every scripted file except car/lod/a holds the same
// steer_set, so a file that is wrongly included changes the counts.
class CarScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // car/lod/a holds two sets one after the other: set 0 with a script and set 1 without one.
        // The padding goes on before the second set is appended, as it fixes where that set
        // begins.
        Bytes a = aligned(kelv::test::script_model_set(drive_set()));
        const Bytes plain = kelv::test::script_model_set(ScriptSet{});
        a.insert(a.end(), plain.begin(), plain.end());
        iso_ = kelv::test::make_game_iso(dir_ / "cars.iso",
                                         kelv::test::full_disc({
                                             {"car/lod/a", text(a), false},
                                             {"car/menu/b", text(kelv::test::script_model_set(steer_set())), false},
                                             {"car/open/c", "not a model file", false},
                                             {"car/open/d.bin", text(kelv::test::script_model_set(steer_set())), false},
                                             {"car/open/sub/e", text(kelv::test::script_model_set(steer_set())), false},
                                             {"car/other/f", text(kelv::test::script_model_set(steer_set())), false},
                                         }))
                   .string();
    }

    TempDir dir_;
    std::string iso_;
};

// Without folders the survey reads car/lod, car/menu and car/open. Files a, b and c make 3,
// although c holds no model set; d.bin, sub/e and car/other are left out. The sets are two in a
// and one in b, and two of the three have a script.
TEST_F(CarScripts, SurveyOfTheDefaultFolders) {
    const ToolRun run = run_tool({"car-scripts", iso_});
    EXPECT_EQ(run.status, 0) << run.err;
    // A row keeps the order in which the set lists its host values but sorts the registers by
    // name; the closing tallies are sorted too. They count sets, not registers, so wheel is 1
    // there though the row says x2.
    EXPECT_EQ(run.out, "car/lod    a                        set 0  reads [engineRPM,time,brake]  writes glow x1 (0 moving), "
                       "lamp x1 (1 moving), wheel x2 (2 moving)\n"
                       "car/menu   b                        set 0  reads [steering]  writes arm x1 (1 moving)\n"
                       "\n3 files, 3 model sets, 2 with a script (2 car models)\n"
                       "values read: brake 1, engineRPM 1, steering 1, time 1,\n"
                       "registers: arm 1, glow 1, lamp 1, wheel 1,\n");
}

// Named folders replace the default ones: nothing from car/lod or car/menu may appear. The two
// files are car/other/f and car/open/c.
TEST_F(CarScripts, SurveyOfNamedFolders) {
    const ToolRun run = run_tool({"car-scripts", iso_, "car/other", "car/open"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "car/other  f                        set 0  reads [steering]  writes arm x1 (1 moving)\n"
                       "\n2 files, 1 model sets, 1 with a script (1 car models)\n"
                       "values read: steering 1,\nregisters: arm 1,\n");
}

TEST_F(CarScripts, ShowListsAndTracesOneSet) {
    const Bytes set = kelv::test::script_model_set(drive_set());
    const torv::ByteView v(set);
    // The word at 0x38 holds the position of the model's record, and the word 24 bytes into that
    // record holds the position of its draw program. Reading it from the set keeps the expected
    // text right if the builder lays the set out differently.
    const std::uint32_t program = v.u32(v.u32(0x38) + 24);
    // The shape command takes two bytes, so the end byte is listed at program + 2.
    char head[160];
    std::snprintf(head, sizeof head, "model 0: setup -1 tick 0 draw -1, program %x\n  %06x 04 shape 7\n  %06x 00 end\n",
                  program, program, program + 2);
    std::string expected = "1 models, 0 shapes; values: engineRPM time brake\nregisters: wheel0@0 wheel1@1 lamp@2 glow@3\n";
    expected += head;
    const char* pedals[] = {"no pedal", "left pedal", "right pedal"};
    // The trace runs 2 engine speeds by 3 pedal states by 13 steps, 78 lines, with the time going
    // from 0 to 192 ms in steps of 16. The nesting order of these loops is the order of the
    // printed lines.
    for (const int rpm : {600, 3000})
        for (const char* pedal : pedals)
            for (int k = 0; k < 13; ++k) {
                char line[200];
                // The script copies the time into wheel1 as an integer, and the report prints the
                // register's bits as a float. At 16 ms that is the tiny number 2.242e-44, so the
                // expected value goes through the same bit_cast.
                std::snprintf(line, sizeof line, "%4d rpm, %s, %4d ms: wheel0 %d wheel1 %.4g lamp 0 glow 0\n", rpm, pedal,
                              16 * k, rpm, static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(16 * k))));
                expected += line;
            }
    const ToolRun run = run_tool({"car-scripts", iso_, "--show", "car/lod/a"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    // Set 1 has no registers, yet the trace still prints all its 78 lines. Each ends right after
    // the colon, with no space left behind.
    std::string plain = "0 models, 0 shapes; values:\nregisters:\n";
    for (const int rpm : {600, 3000})
        for (const char* pedal : pedals)
            for (int k = 0; k < 13; ++k) {
                char line[80];
                std::snprintf(line, sizeof line, "%4d rpm, %s, %4d ms:\n", rpm, pedal, 16 * k);
                plain += line;
            }
    const ToolRun second = run_tool({"car-scripts", iso_, "--show", "car/lod/a", "1"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, plain);
}

// Exit status 1 stands for a request the disc cannot meet and 2 for a wrong command line, which
// also prints the usage. Standard output stays empty in both.
TEST_F(CarScripts, ShowFailures) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    // "-1" is a whole number, so it passes the argument check and fails on the range, with status
    // 1; "one" fails the check itself. Where no set is given the tool takes set 0, which is why
    // car/open/c, with no sets, is told that there is no set 0.
    const Case cases[] = {
        {{"car/lod/none"}, 1, "", "error: no file car/lod/none\n"},
        {{"car/lod/a", "2"}, 1, "", "error: car/lod/a has 2 model sets, numbered from 0; there is no set 2\n"},
        {{"car/lod/a", "-1"}, 1, "", "error: car/lod/a has 2 model sets, numbered from 0; there is no set -1\n"},
        {{"car/open/c"}, 1, "", "error: car/open/c has 0 model sets, numbered from 0; there is no set 0\n"},
        {{"car/lod/a", "one"}, 2, "",
         "kelvtool car-scripts: set must be a whole number, got \"one\"\nusage: kelvtool car-scripts <disc> [folder...]\n"
         "       kelvtool car-scripts <disc> --show <path> [set]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"car-scripts", iso_, "--show"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(kelv::test::errors(run.err), c.err);
    }
}

} // namespace
