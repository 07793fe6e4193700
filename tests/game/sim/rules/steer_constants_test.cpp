// The steering rules' constants as the code holds them: python3 finds each bit pattern in the
// source file that holds it and decodes it with struct to within two units in the last place
// of the decimal the rule states (the console's constants are truncated products).

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Constant {
    const char* file; // under the source root
    std::uint32_t bits;
    const char* value; // a python expression
};

constexpr Constant kConstants[] = {
    {"game/sim/rules/steer_command.cpp", 0x40747648u, "3.8197193"}, // 12/π as the rule writes it
    {"game/sim/rules/steer_command.cpp", 0x3F800000u, "1.0"},
    {"game/sim/rules/steer_command.cpp", 0xBF800000u, "-1.0"},
    {"engine/base/ee_constants.h", 0x3F800000u, "1.0"},
    {"engine/base/ee_constants.h", 0xBF800000u, "-1.0"},
    {"engine/base/ee_constants.h", 0x39800000u, "2.0 ** -12"},
    {"engine/base/ee_constants.h", 0x4031C71Bu, "10 / 3.6"},
    {"engine/base/ee_constants.h", 0x41055554u, "30 / 3.6"},
    {"game/sim/rules/steer_command.cpp", 0x3F8E38E3u, "1.1111111"},
    {"engine/base/ee_constants.h", 0x40A00000u, "5.0"},
    {"game/sim/rules/steer_command.cpp", 0x3FC90FDAu, "math.pi / 2"},
    {"engine/base/ee_constants.h", 0x411CCCCCu, "9.8"},
    {"engine/base/ee_constants.h", 0x40400000u, "3.0"},
};

TEST(SteerConstants, CodeHoldsEachPatternAtItsDecimal) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::string script = "import math, struct, sys\nroot = sys.argv[1]\nbad = 0\nfor name, bits, expr in [\n";
    for (const Constant& c : kConstants) {
        char line[160];
        std::snprintf(line, sizeof line, "    ('%s', 0x%08X, '%s'),\n", c.file, c.bits, c.value);
        script += line;
    }
    script +=
        "]:\n"
        "    text = open(root + '/' + name).read()\n"
        "    if ('0x%08Xu' % bits) not in text:\n"
        "        print('%s lacks 0x%08X' % (name, bits)); bad += 1\n"
        "    v = struct.unpack('<f', struct.pack('<I', bits))[0]\n"
        "    want = eval(expr)\n"
        "    ulp = abs(struct.unpack('<f', struct.pack('<I', bits + 1))[0] - v)\n"
        "    if abs(v - want) > 2 * ulp:\n"
        "        print('0x%08X is %r, not %s' % (bits, v, expr)); bad += 1\n"
        "print('bad', bad)\n";
    kelv::test::write_file(dir / "check.py", script);
    const auto out = dir / "out.txt";
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " KELV_SOURCE_DIR " > " +
                                      out.string()),
              0);
    EXPECT_EQ(kelv::test::read_file(out), "bad 0\n");
}

} // namespace
