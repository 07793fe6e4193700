// The race rules' constants, each as its bits and the decimal it stands for, decoded by
// python3's struct module: a bit pattern typed wrong shows as a decimal that does not match.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Constant {
    // The bits are the value under test; the decimal is typed separately and also sets how closely
    // the two must agree.
    std::uint32_t bits;
    const char* decimal;
};

constexpr Constant kConstants[] = {
    {0x3D4CCCCCu, "0.04999999"},   {0x3DCCCCCCu, "0.099999994"}, {0x447A0000u, "1000.0"},     {0xC47A0000u, "-1000.0"},
    {0x40B1C71Cu, "5.5555553"},    {0x3CE38E38u, "0.027777776"}, {0x41DE38E3u, "27.777777"},  {0x3E8E38E3u, "0.27777776"},
    {0x411CCCCCu, "9.799999"},     {0x3E4CCCCCu, "0.19999999"},  {0x3E1D89D8u, "0.15384614"}, {0x4031C71Au, "2.7777772"},
    {0x3F0E38E3u, "0.5555555"},    {0x3A83126Eu, "0.0009999999"}, {0x3E8E38E4u, "0.2777778"}, {0x3C888888u, "0.016666666"},
    {0x43960000u, "300.0"},        {0x3F3D70A3u, "0.74"},        {0x47435000u, "50000.0"},    {0x42480000u, "50.0"},
    {0x42700000u, "60.0"},         {0x3F666666u, "0.9"},         {0x3F400000u, "0.75"},       {0x3E800000u, "0.25"},
    {0x41A00000u, "20.0"},         {0x40C00000u, "6.0"},         {0x40A00000u, "5.0"},        {0x42C80000u, "100.0"},
    {0x41200000u, "10.0"},         {0xBF800000u, "-1.0"},        {0x40400000u, "3.0"},        {0x40800000u, "4.0"},
    {0x40747648u, "3.8197193"},    {0x3F800000u, "1.0"},
};

TEST(RuleConstants, BitsDecodeToTheirDecimals) {
    // Without python3 the test returns here and no constant is checked.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::string script = "import struct\nbad = 0\nfor bits, text in [\n";
    for (const Constant& c : kConstants) {
        // An entry with the longest decimal makes 34 characters; a text that did not fit in 64
        // would be cut and break the script.
        char line[64];
        std::snprintf(line, sizeof line, "    (0x%08X, '%s'),\n", c.bits, c.decimal);
        script += line;
    }
    // The tolerance is one unit of the last place written: 20.0 has one place and allows less than
    // 0.1, while 0.099999994 has nine and allows less than 1e-9. The script reads the text after
    // the point, so a decimal here must contain one.
    script +=
        "]:\n"
        "    v = struct.unpack('<f', struct.pack('<I', bits))[0]\n"
        "    places = len(text.split('.')[1])\n"
        "    if abs(v - float(text)) >= 10.0 ** -places:\n"
        "        print('0x%08X is %r, not %s' % (bits, v, text)); bad += 1\n"
        "print('bad', bad)\n";
    kelv::test::write_file(dir / "check.py", script);
    const auto out = dir / "out.txt";
    // Exit code 0 only says that the script ran to its end; the wrong patterns are counted in its
    // output, which must therefore match exactly.
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " > " + out.string()), 0);
    EXPECT_EQ(kelv::test::read_file(out), "bad 0\n");
}

} // namespace
