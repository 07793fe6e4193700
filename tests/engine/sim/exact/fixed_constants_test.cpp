// The readers' fixed constants against python3's own packing of their decimal values.

#include "engine/sim/exact/table_readers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace torv::sim::exact;
using kelv::test::TempDir;

// Has python3 pack each constant's decimal expression as a little-endian single and compares the
// result with the bits the readers hold. The test writes the pairs and this script to a temporary
// directory, then runs the script on the list. The script's exit status is 0 only when no line
// differs, and that status is what the test checks.
const char* kScript = R"py(import struct, sys
bad = 0
for line in open(sys.argv[1]):
    value, pattern = line.split()
    packed = struct.unpack('<I', struct.pack('<f', eval(value)))[0]
    if packed != int(pattern, 16):
        print('%s packs as %08X, not %s' % (value, packed, pattern))
        bad += 1
print('%d constants differ' % bad)
sys.exit(1 if bad else 0)
)py";

TEST(FixedConstants, EqualPythonsSinglePrecisionPacking) {
    // Without python3 the test ends here and compares nothing.
    if (!kelv::test::require_program("python3")) return;
    const std::pair<const char*, F> constants[] = {
        {"0.01", fixed::hundredth}, {"1/4096", fixed::per_4096}, {"0.25", fixed::quarter},
        {"1.0", fixed::one},        {"4.0", fixed::four},         {"10.0", fixed::ten},
        {"50.0", fixed::fifty},     {"60.0", fixed::sixty},       {"100.0", fixed::hundred},
        {"2550.0", fixed::f2550},   {"5000.0", fixed::f5000},     {"6000.0", fixed::f6000},
        {"100000.0", fixed::f100000}, {"2*3.141592653589793", fixed::two_pi}, {"0.1", fixed::bump_tenth},
    };
    std::string list;
    for (const auto& [value, pattern] : constants) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", pattern.bits);
        // The script splits each line on blanks, so an expression must contain none: 1/4096 is
        // written without spaces.
        list += std::string(value) + " " + hex + "\n";
    }
    TempDir dir;
    kelv::test::write_file(dir / "constants.txt", list);
    kelv::test::write_file(dir / "check.py", kScript);
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "constants.txt").string()), 0);
}

} // namespace
