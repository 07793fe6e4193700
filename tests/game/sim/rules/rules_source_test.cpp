// Checks over the rules' sources: no float literal anywhere in the folder (constants are bit
// patterns), and every pattern the tables, tyre, angle, aerodynamics and motion code use
// decodes, through python3's struct, to the decimal it stands for, within one unit of the
// decimal's last digit.

#include "game/program/program.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so the callers
// also check that they found enough to look at.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text with comments, string and character literals blanked.
std::string code_only(const std::string& s) {
    // Characters are replaced one for one by spaces, so the text keeps its length and the tokens
    // on either side of a comment do not run together.
    std::string out = s;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') out[i++] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            // A block comment that is never closed is blanked to the end of the text.
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
            while (i < stop) out[i++] = ' ';
        } else if (s[i] == '"' || (s[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(s[i - 1]))))) {
            // A single quote directly after a letter or digit does not get here, because it is a
            // digit separator: in 1'000 it must stay part of the number. The opening quote is kept
            // to find the matching end.
            const char q = s[i];
            out[i++] = ' ';
            while (i < s.size() && s[i] != q) {
                // A backslash is blanked together with the character after it, so an escaped quote
                // does not end the literal early.
                if (s[i] == '\\') out[i++] = ' ';
                if (i < s.size()) out[i++] = ' ';
            }
            if (i < s.size()) out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

// Every number token of the code that is a floating literal (decimal point or exponent, or a
// hexadecimal float).
std::vector<std::string> float_literals(const std::string& text) {
    // Blanking comes first, so that numbers inside comments and strings are not reported.
    const std::string c = code_only(text);
    std::vector<std::string> found;
    auto ident = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    for (std::size_t i = 0; i < c.size(); ++i) {
        const bool starts = std::isdigit(static_cast<unsigned char>(c[i])) ||
                            (c[i] == '.' && i + 1 < c.size() && std::isdigit(static_cast<unsigned char>(c[i + 1])));
        // A digit that continues a name or follows a point is not the start of a number, which
        // skips the 3 in x.y3.
        if (!starts || (i > 0 && (ident(c[i - 1]) || c[i - 1] == '.'))) continue;
        std::size_t j = i;
        // A sign belongs to the token only directly after an exponent letter: 2e-3 is one token,
        // but 2-3 ends at the minus. The first character is a digit or a point, so c[j - 1] is not
        // read before the token has begun.
        while (j < c.size() &&
               (ident(c[j]) || c[j] == '.' || c[j] == '\'' ||
                ((c[j] == '+' || c[j] == '-') && std::string("eEpP").find(c[j - 1]) != std::string::npos)))
            ++j;
        const std::string token = c.substr(i, j - i);
        const bool hex = token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
        // In hexadecimal, E is an ordinary digit, so 0x3E8E38E3 would look like a float under the
        // decimal rule; only p marks a hexadecimal float.
        const bool is_float = hex ? token.find_first_of("pP") != std::string::npos
                                  : token.find_first_of(".eE") != std::string::npos;
        if (is_float) found.push_back(token);
        // The loop's own step then also skips the character that ended the token, which cannot
        // begin a number.
        i = j;
    }
    return found;
}

// The build supplies the source root, so the checks do not depend on the directory the test is
// started from.
const std::filesystem::path kRoot = KELV_SOURCE_DIR;

TEST(RulesSource, TheLiteralScanFindsFloatLiterals) {
    // The scanner is tried on known text first, because a scanner that found nothing would let the
    // folder check pass. The four forms are a suffix, a leading point, a decimal exponent and a
    // hexadecimal float.
    EXPECT_EQ(float_literals("F a = 1.0f; auto b = .5; double c = 2e3; x = 0x1p4;"),
              (std::vector<std::string>{"1.0f", ".5", "2e3", "0x1p4"}));
    // Each piece here is a near miss: a hexadecimal integer with E digits, a comment, a string, a
    // member name with a digit and a digit separator.
    EXPECT_TRUE(float_literals("F a{0x3E8E38E3u}; int b = 12; // 0.5 in a comment\n s(\"1.5\"); x.y3 = 1'000;").empty());
}

TEST(RulesSource, NoFloatLiteralInTheRulesFolder) {
    int files = 0;
    // The iterator does not go into subfolders; only the .h and .cpp files directly in the folder
    // are scanned.
    for (const auto& e : std::filesystem::directory_iterator(kRoot / "game/sim/rules")) {
        const auto ext = e.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        for (const std::string& literal : float_literals(read_all(e.path())))
            ADD_FAILURE() << e.path().filename().string() << ": " << literal;
    }
    // Guards against a pass on an empty folder, where there would be nothing to report.
    EXPECT_GT(files, 10);
}

// Every constant pattern of the code below, with the decimal it stands for.
const std::map<std::uint32_t, const char*> kConstants = {
    {0x3F800000u, "1.0"},         {0xBF800000u, "-1.0"},        {0x3E8E38E3u, "0.27777776"},
    {0x3C23D70Au, "0.0099999998"}, {0x3A83126Eu, "0.00099999993"}, {0x46191FFFu, "9799.999"},
    {0x3DCCCCCCu, "0.099999994"}, {0x42C80000u, "100.0"},       {0x3C8EFA34u, "0.017453291"},
    {0x3C8E38E2u, "0.017361108"}, {0x4031C71Au, "2.7777772"},   {0x3ECCCCCFu, "0.40000007"},
    {0x40490FDAu, "3.1415925"},   {0xC0490FDAu, "-3.1415925"},  {0x3FC90FDAu, "1.5707963"},
    {0xBFC90FDBu, "-1.5707964"},  {0x40490FDBu, "3.1415927"},   {0xC0490FDBu, "-3.1415927"},
    {0x40C90FDBu, "6.2831855"},   {0xC0C90FDBu, "-6.2831855"},  {0x40C90FDAu, "6.283185"},
    {0xC0C90FDAu, "-6.283185"},   {0x4116CBE4u, "9.424778"},    {0xC116CBE4u, "-9.424778"},
    {0x4116CBE3u, "9.424777"},    {0xC116CBE3u, "-9.424777"},   {0x40490FDCu, "3.141593"},
    {0x3F000000u, "0.5"},         {0x4031C71Cu, "2.7777777"},   {0xC031C71Cu, "-2.7777777"},
    {0x3E800000u, "0.25"},        {0x4031C71Bu, "2.7777774"},   {0x42480000u, "50.0"},
    {0x40747648u, "3.8197193"},   {0x3E000000u, "0.125"},       {0x3EE00000u, "0.4375"},
    {0x3F100000u, "0.5625"},      {0x3F400000u, "0.75"},        {0x39800000u, "0.000244140625"},
    {0x3D800000u, "0.0625"},      {0x3F666666u, "0.9"},         {0x3F3FFFFFu, "0.74999994"},
    {0x3F4CCCCCu, "0.79999995"},  {0x3B800000u, "0.00390625"},  {0x4412FFFEu, "587.99988"},
    {0x3ADEE95Du, "0.0017006803"}, {0x43000000u, "128.0"},
    {0x40490FD9u, "3.1415923"},
    {0x41200000u, "10.0"},        {0x3E800000u, "0.25"},        {0x41A00000u, "20.0"},
    {0x3DB2B8C1u, "0.087266453"}, {0x3E32B8C1u, "0.17453291"},  {0x3FB1C71Cu, "1.3888888"},
    {0x3F0E38E4u, "0.55555558"},  {0x3F8E38E4u, "1.1111112"},   {0x4034F4ABu, "2.8274333"},
    {0x3F90C3BCu, "1.1309733"},   {0x43FA0000u, "500.0"},       {0x3C888888u, "0.016666666"},
    {0x3E8E38E2u, "0.27777773"},
    {0x47BF67FFu, "97999.99"},    {0xC7BF67FFu, "-97999.99"},   {0x42440000u, "49.0"},
    {0x47BA6233u, "95428.4"},     {0x3DD6774Eu, "0.10471974"},  {0x3ECCCCCCu, "0.39999998"},
    {0x3F199999u, "0.59999996"},  {0x3D4CCCCCu, "0.049999997"}, {0x42517082u, "52.35987"},
    {0x44517082u, "837.75793"},   {0x3F900000u, "1.125"},       {0x3E4CCCCCu, "0.19999999"},
    {0x3F7D70A2u, "0.98999989"},  {0x42700000u, "60.0"},        {0x40400000u, "3.0"},
    {0xBE8E38E3u, "-0.27777776"},
    {0x461C4000u, "10000.0"},     {0xBC23D70Au, "-0.0099999998"}, {0x38D5FEC0u, "0.00010204082"},
    {0x427F9999u, "63.899998"},   {0x41FF3333u, "31.9"},        {0x437F0000u, "255.0"},
    {0x40000000u, "2.0"},         {0x411CCCCCu, "9.7999992"},
    {0x3C9374BDu, "0.018000001"}, {0x3E0E38E3u, "0.13888888"},  {0x3E199999u, "0.14999999"},
    {0x3F8CCCCCu, "1.0999999"},   {0x3FB1C71Bu, "1.3888887"},   {0x3FC00000u, "1.5"},
    {0x3FC90FD9u, "1.5707961"},   {0x40DE38E1u, "6.9444432"},   {0x41DE38E1u, "27.777773"},
    {0x3DE38E37u, "0.1111111"},   {0x3B64C385u, "0.0034906578"}, {0x451F6000u, "2550.0"},
    {0x3D638E37u, "0.055555549"}, {0x3B808080u, "0.0039215684"}, {0x4247FFFFu, "49.999996"},
    {0x41DE38E2u, "27.777775"},   {0x45191FFFu, "2449.9998"},   {0x3E1374BDu, "0.144"},
    {0x40800000u, "4.0"},         {0x3A03126Eu, "0.00049999997"}, {0x3AE4C385u, "0.0017453289"},
    {0x4482E651u, "1047.1974"},   {0x42FE0000u, "127.0"},
};

// Reads lines of two kinds. A line with c holds a pattern and its decimal, compared in exact
// decimal arithmetic with one unit of the last digit allowed, so 0.1111111 may be off by 1e-7. A
// line with w holds four bytes in memory order and the word they must form: 0000A040 has to read
// as 40A00000, lowest byte first. A mismatch is printed and makes the exit code 1, which is what
// the test looks at.
constexpr const char* kCheck = R"(
import struct, sys
from decimal import Decimal
bad = 0
lines = open(sys.argv[1]).read().split('\n')
for line in lines:
    if not line: continue
    kind, a, b = line.split()
    if kind == 'c':
        v = struct.unpack('<f', struct.pack('<I', int(a, 16)))[0]
        d = Decimal(b)
        unit = Decimal(1).scaleb(d.as_tuple().exponent)
        if abs(Decimal(v) - d) > unit:
            print('pattern', a, 'is', repr(v), 'not', b); bad += 1
    else:
        raw = bytes.fromhex(a)
        if struct.unpack('<I', raw)[0] != int(b, 16):
            print('word', a, 'decodes to', hex(struct.unpack('<I', raw)[0]), 'not', b); bad += 1
        print('word', a, '=', struct.unpack('<f', raw)[0])
sys.exit(1 if bad else 0)
)";

TEST(RulesSource, ConstantPatternsAndTableWordsDecodeOutside) {
    if (!kelv::test::require_program("python3")) return;
    // Every pattern the code writes as a console float is in the table.
    const std::regex pattern(R"(F(?: \w+)?\{(0x[0-9A-Fa-f]{8})u\})");
    // The expression takes F{0x...u}, with or without a name before the brace, and needs exactly
    // eight digits and a small u. A constant written in another form is not collected. The set
    // keeps a pattern once however often it is used.
    std::set<std::uint32_t> used;
    // The list is kept by hand, so the constants of a new source are checked only after its path
    // is added here.
    for (const char* file : {"game/sim/rules/tables.cpp", "game/sim/rules/tire.cpp", "game/sim/rules/angle.cpp",
                             "engine/sim/exact/angle.cpp", "game/sim/rules/aero.cpp",
                             "game/sim/rules/motion.cpp", "game/sim/rules/drivetrain.h",
                             "game/sim/rules/drivetrain.cpp", "game/sim/rules/engine.h",
                             "game/sim/rules/engine.cpp", "game/sim/rules/body.cpp",
                             "game/sim/rules/ground_frame.cpp", "game/sim/rules/suspension.cpp",
                             "game/sim/rules/driveline.h",
                             "game/sim/rules/driveline.cpp", "game/sim/rules/engine_speed.h",
                             "game/sim/rules/engine_speed.cpp", "game/sim/rules/wear.cpp",
                             "game/sim/rules/brake_heat.cpp", "game/sim/rules/tire_prep.cpp",
                             "game/sim/rules/aid_tables.cpp", "game/sim/rules/traction.cpp",
                             "game/sim/rules/aids.cpp", "game/sim/rules/slide.cpp", "game/sim/rules/feel.cpp"}) {
        // Comments are blanked first, so a pattern that is merely mentioned does not need a
        // decimal.
        const std::string text = code_only(read_all(kRoot / file));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            used.insert(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    // Files that could not be read would add no patterns, and the loop below would then have
    // nothing to complain about.
    EXPECT_GT(used.size(), 20u);
    // This goes one way only: a pattern in the code must have a decimal, but the map may hold
    // entries that these files do not use.
    for (std::uint32_t bits : used) EXPECT_TRUE(kConstants.count(bits)) << std::hex << bits << " has no decimal";

    std::string lines;
    char buf[64];
    // All entries of the map go to the script, used or not, so a wrong decimal shows even when no
    // source needs it.
    for (const auto& [bits, decimal] : kConstants) {
        std::snprintf(buf, sizeof buf, "c %08X %s\n", bits, decimal);
        lines += buf;
    }
    // The fixture's camber words, as the image holds them, against what the tables keep.
    kelv::test::FakeProgram fake;
    // The two camber words are 5.0 and -0.2, distinct values, so that range and gain taken from
    // each other's address would show.
    fake.put8(0x620000, 0).put8(0x623FFF, 0).put32(0x620764, 0x40A00000u).put32(0x620768, 0xBE4CCCCDu);
    // The coupling bytes' two words (bytes 2 to 5 and 10 to 13 from 0x62030A).
    fake.put32(0x62030C, 0x3FC00000u).put32(0x620314, 0x3E99999Au);
    const auto image = fake.image();
    // The tables read their values out of the fixture image. The loop below then sets the raw
    // bytes at an address against the field that should have come from it.
    const auto t = kelv::sim::rules::tables(kelv::test::test_program(image), torv::sim::exact::Statics{});
    // Each address is paired with the field expected to hold its word; a new table word is covered
    // by one more pair.
    for (const auto& [address, bits] : {std::pair{0x620764u, t.slip_force.camber_range.bits},
                                        std::pair{0x620768u, t.slip_force.camber_gain.bits},
                                        std::pair{0x62030Cu, t.drive.lat_g_knee.bits},
                                        std::pair{0x620314u, t.drive.lat_g_share.bits}}) {
        std::string hex;
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Addresses become offsets into the image by subtracting its load address. The bytes
            // are written out in rising address order, which leaves the byte order for the script
            // to apply.
            std::snprintf(buf, sizeof buf, "%02X", image->memory[address + k - image->load]);
            hex += buf;
        }
        std::snprintf(buf, sizeof buf, "w %s %08X\n", hex.c_str(), bits);
        lines += buf;
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "values.txt", lines);
    kelv::test::write_file(dir / "check.py", kCheck);
    // The paths are in single quotes so that a space in the temporary directory's name does not
    // split them into two arguments.
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "values.txt").string() + "'"), 0);
}

} // namespace
