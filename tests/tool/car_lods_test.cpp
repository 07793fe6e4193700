// The car-lods command of the built kelvtool on a synthetic disc of CAR4 files: the default
// folder's listing, named cars, the folder argument, files passed over and reader errors,
// checked against whole reports.

#include "tests/support/car_file_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kelv::test::run_tool;
using kelv::test::TempDir;
using kelv::test::ToolRun;
using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// By the listing rules in car_scripts_test.cpp this reads as shape 0 (0x04 and its one operand
// byte), then an end byte and a zero after it.
const Bytes kDraw = {4, 0, 0, 0};
// A bare end byte: a level that runs this draws no shape, which is how the tests get an empty
// level.
const Bytes kEnd = {0};

// A box body 2 x 1 x 4 running `program`.
Bytes box_body(const Bytes& program) {
    // The corners span x -1 to 1, y 0 to 1 and z -2 to 2, so a drawn body is reported as
    // 2.00x1.00x4.00. box_car() is reported as 2.00x1.20x4.40, and that difference tells which
    // file a row came from.
    return kelv::test::box_model_set({-1, 0, -2}, {1, 1, 2}, {160, 160, 160, 128}, 1, program);
}

Bytes car_with_body(const Bytes& body) {
    kelv::test::CarParts parts;
    parts.body = body;
    return kelv::test::car_of(parts);
}

// Where `program` lies in `body`, as the report prints it.
std::string offset_of(const Bytes& body, const Bytes& program) {
    // The offset counts from the start of the body, not of the car file. The bytes must occur
    // exactly once: with a second match the expected offset could belong to a different switch
    // than the one reported, hence the second search from one byte further on.
    const auto at = std::search(body.begin(), body.end(), program.begin(), program.end());
    EXPECT_NE(at, body.end());
    EXPECT_EQ(std::search(at + 1, body.end(), program.begin(), program.end()), body.end());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(at - body.begin()));
    return hex;
}

// SetUp runs before every test, so each one builds its own disc and runs the tool on that. The
// programs and bodies are kept as members because the expected offsets are searched for in the
// same bytes that went onto the disc.
class CarLods : public ::testing::Test {
protected:
    void SetUp() override {
        // Three levels, the second drawing nothing.
        const Bytes lods = kelv::test::level_switch_program({kDraw, kEnd, kDraw}, {1.5f, -2.0f, 3.25f, 12.0f});
        // The first branch holds a second switch.
        Bytes inner = kelv::test::level_switch_program(2);
        // This end byte belongs to the outer branch, not to the inner switch. A search for
        // level_switch_program(2) therefore still matches the inner switch inside the body.
        inner.push_back(0);
        twice_program_ = kelv::test::level_switch_program({inner, kDraw}, {0.0f, 0.0f, 0.0f, 20.0f});
        // A switch one level down a push is no level switch of the body.
        nested_program_ = kelv::test::level_switch_program(2, {12});
        twice_body_ = box_body(twice_program_);
        nested_body_ = box_body(nested_program_);

        // Only the wheel is set, so the file is a CAR4 file whose reading fails. The listing gives
        // it an error row and still counts it among the car files.
        kelv::test::CarParts no_body;
        no_body.wheel = kelv::test::box_model_set({0, 0, 0}, {1, 1, 1});
        // The magic is right but the file is 63 bytes long. It is passed over for its length,
        // while "readme", at 69 bytes, is passed over for its content.
        Bytes short_car = {'C', 'A', 'R', '4'};
        short_car.resize(63, 0);

        // The files are given out of name order, while the listing is expected sorted by name.
        // "plain" exists in both car/lod and car/other with different bodies, so its row shows
        // which folder was read. "a.bin" and "sub/x" are valid cars that the default listing must
        // leave out.
        iso_ = kelv::test::make_game_iso(dir_ / "cars.iso",
                                         kelv::test::full_disc({
                                             {"car/lod/twice", text(car_with_body(twice_body_)), false},
                                             {"car/lod/plain", text(kelv::test::box_car()), false},
                                             {"car/lod/lods", text(car_with_body(box_body(lods))), false},
                                             {"car/lod/nested", text(car_with_body(nested_body_)), false},
                                             {"car/lod/broken", text(kelv::test::car_of(no_body)), false},
                                             {"car/lod/short", text(short_car), false},
                                             {"car/lod/readme", "not a car file at all, though long enough "
                                                                "to hold a car file's header", false},
                                             {"car/lod/a.bin", text(kelv::test::box_car()), false},
                                             {"car/lod/sub/x", text(kelv::test::box_car()), false},
                                             {"car/other/plain", text(car_with_body(nested_body_)), false},
                                         }))
                   .string();
    }

    // The switch follows the push.
    std::string nested_switch() const {
        char hex[16];
        // offset_of finds the whole program, which begins with the one-byte push 12 (0x0C), so the
        // switch itself lies one byte later. The text is parsed as hex and printed as hex again:
        // "1af" becomes "1b0", where decimal parsing would stop at the first letter.
        std::snprintf(hex, sizeof hex, "%lx", std::stoul(offset_of(nested_body_, nested_program_), nullptr, 16) + 1);
        return std::string("           0x07 at ") + hex + ": size 10.000 centre (0.00 0.00 0.00) levels 2\n";
    }

    // The disc image lies in this folder, so the folder has to last as long as the tests run the
    // tool on iso_.
    TempDir dir_;
    std::string iso_;
    Bytes twice_program_, nested_program_, twice_body_, nested_body_;
};

// Whole output of a run without folder or names. Five rows are counted, "broken" among them;
// "short", "readme", "a.bin" and the subfolder leave no trace.
TEST_F(CarLods, TheDefaultFolder) {
    const ToolRun run = run_tool({"car-lods", iso_});
    EXPECT_EQ(run.status, 0) << run.err;
    // The inner switch follows the outer one's 18 bytes and its two-entry table.
    const std::string outer = offset_of(twice_body_, twice_program_);
    const std::string inner = offset_of(twice_body_, kelv::test::level_switch_program(2));
    // The switch is one command byte, 16 bytes of centre and size and one count byte, 18 in all,
    // and each of its two table entries takes 2 bytes: 18 + 4 = 22. If the layout made by
    // level_switch_program changes, this check fails before the report is compared.
    EXPECT_EQ(std::stoul(inner, nullptr, 16), std::stoul(outer, nullptr, 16) + 22);
    // The 0x07 lines follow a row when the body holds switches besides its own leading one. "lods"
    // has just that one and gets none, "nested" has one below a push and gets a line though its
    // row says "switch no", and "twice" gets a line for both the outer and the inner switch.
    EXPECT_EQ(run.out,
              "broken     error: CAR4: no body\n"
              "lods       switch yes size 12.000 centre (1.50 -2.00 3.25) levels 3:"
              "  [0]    12 tris 2.00x1.00x4.00  [1]     0 tris 0.00x0.00x0.00 MISSING  [2]    12 tris 2.00x1.00x4.00\n"
              "nested     switch no size 0.000 centre (0.00 0.00 0.00) levels 0:  [0]    12 tris 2.00x1.00x4.00\n" +
                  nested_switch() +
                  "plain      switch no size 0.000 centre (0.00 0.00 0.00) levels 0:  [0]    12 tris 2.00x1.20x4.40\n"
                  "twice      switch yes size 20.000 centre (0.00 0.00 0.00) levels 2:"
                  "  [0]    12 tris 2.00x1.00x4.00  [1]    12 tris 2.00x1.00x4.00\n"
                  "           0x07 at " +
                  outer +
                  ": size 20.000 centre (0.00 0.00 0.00) levels 2\n"
                  "           0x07 at " +
                  inner +
                  ": size 10.000 centre (0.00 0.00 0.00) levels 2\n"
                  "5 car files, 1 with a level that draws no body\n");
    // The error of "broken" belongs to the listing on standard output; nothing is reported as an
    // error of the run itself.
    EXPECT_EQ(kelv::test::errors(run.err), "");
}

// "plain" comes before the folder argument and is still read from car/other, as its nested body
// shows. "lods" exists only in car/lod, so its missing-file line shows that the folder applies to
// names after it as well. Missing names neither add to the count nor change the exit status.
TEST_F(CarLods, ASlashedArgumentAnywhereSetsTheFolderOfEveryName) {
    const ToolRun run = run_tool({"car-lods", iso_, "plain", "car/other", "ghost", "lods"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "plain      switch no size 0.000 centre (0.00 0.00 0.00) levels 0:  [0]    12 tris 2.00x1.00x4.00\n" +
                           nested_switch() +
                           "ghost: no such file\n"
                           "lods: no such file\n"
                           "1 car files, 0 with a level that draws no body\n");
}

// With no plain name left, the whole of car/other is listed. Had "car/lod" been taken as a car
// name, a "no such file" line would appear too.
TEST_F(CarLods, TheLastSlashedArgumentWinsAndNamesNoCar) {
    const ToolRun run = run_tool({"car-lods", iso_, "car/lod", "car/other"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "plain      switch no size 0.000 centre (0.00 0.00 0.00) levels 0:  [0]    12 tris 2.00x1.00x4.00\n" +
                           nested_switch() + "1 car files, 0 with a level that draws no body\n");
}

// Two outcomes must stay apart: a file that exists but is no car file gives no line at all, while
// "sub", which is a folder, is reported as no such file. Only a.bin is counted.
TEST_F(CarLods, NamedFilesThatAreNoCarFilesArePassedOver) {
    // A dotted name is read when named; a 63-byte file with the magic and a text are no car files.
    const ToolRun run = run_tool({"car-lods", iso_, "short", "a.bin", "readme", "sub"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a.bin      switch no size 0.000 centre (0.00 0.00 0.00) levels 0:  [0]    12 tris 2.00x1.20x4.40\n"
                       "sub: no such file\n"
                       "1 car files, 0 with a level that draws no body\n");
}

// The disc has no car/none, and that counts as an empty listing: exit status 0 and a closing line
// of zeros.
TEST_F(CarLods, AFolderWithoutCars) {
    const ToolRun run = run_tool({"car-lods", iso_, "car/none"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0 car files, 0 with a level that draws no body\n");
}

} // namespace
