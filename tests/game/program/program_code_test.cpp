/*
 * Checks how a MIPS program image is indexed and how that index finds and compares a release's
 * tables. ProgramCode cuts the image to its code, normalises the words so that addresses built in
 * registers drop out, and hashes runs of words; signatures then find routines whose built
 * addresses lead to tables. check_tables uses the index, or known places, to fill a store and
 * count differences from the reference build. The tests follow that path from single words to
 * whole fake images, compare the hash with a separate Python version, and include images that hold
 * nothing usable.
 */
#include "game/program/program.h"
#include "game/program/program_code.h"

#include "engine/base/bytes.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelv::sim {
namespace {

using test::fake_release_image;
using test::fake_spec;

constexpr std::uint32_t kBase = 0x100000;
// jr $ra, the return instruction. The last one found, with its delay slot, marks where the code
// ends.
constexpr std::uint32_t kJrRa = 0x03E00008;
// S0 keeps its value across a call and the others here do not; the cases on calls rest on that
// split.
constexpr std::uint32_t A0 = 4, A1 = 5, V0 = 2, V1 = 3, S0 = 16, T0 = 8;

std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return 15u << 26 | rt << 16 | (imm & 0xFFFF); }
// The mask keeps a wider or negative immediate from spilling into the register fields above bit
// 15.
std::uint32_t itype(std::uint32_t op, std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return itype(9, rt, rs, imm); }
std::uint32_t ori(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return itype(13, rt, rs, imm); }
std::uint32_t lw(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return itype(35, rt, rs, imm); }
std::uint32_t addu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21; }
std::uint32_t jal(std::uint32_t target) { return 3u << 26 | (target >> 2 & 0x3FFFFFF); }
std::uint32_t j(std::uint32_t target) { return 2u << 26 | (target >> 2 & 0x3FFFFFF); }
// A branch that links, marked by 17 in the rt field: it writes $ra as jal does, so registers must
// be forgotten the same way.
std::uint32_t bgezal(std::uint32_t rs) { return 1u << 26 | rs << 21 | 17u << 16 | 4; }

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        torv::put_u32(out, w);
    return out;
}

// The code ends at a return; the words given, then a return and its delay slot.
ProgramCode index_of(std::vector<std::uint32_t> words) {
    words.push_back(kJrRa);
    words.push_back(0);
    return ProgramCode(bytes_of(words), kBase);
}

TEST(ProgramCodeTest, ImageWithoutReturnIndexesFourWords) {
    const ProgramCode code(std::vector<std::uint8_t>(64, 0), kBase);
    // With no return found the end is worked out from the image's start: base + 0x17 rounded down
    // to 16 gives base + 0x10.
    EXPECT_EQ(code.code_end, kBase + 16);
    EXPECT_EQ(code.words.size(), 4u);
    // One entry more than there are words, because both begin with the empty run.
    EXPECT_EQ(code.prefix.size(), 5u);
    EXPECT_EQ(code.powers.size(), 5u);
}

TEST(ProgramCodeTest, ShortImagesIndexWhatTheyHold) {
    EXPECT_TRUE(ProgramCode({}, kBase).words.empty());
    EXPECT_TRUE(ProgramCode(std::vector<std::uint8_t>(3, 0), kBase).words.empty());
    EXPECT_EQ(ProgramCode(std::vector<std::uint8_t>(9, 0), kBase).words.size(), 2u);
    // Only return words: the last one's delay slot ends the code at the image's end.
    const ProgramCode returns(bytes_of(std::vector<std::uint32_t>(8, kJrRa)), kBase);
    // The last return is at byte 28, and 28 + 0x17 rounded down to 16 is 48, past the 32 bytes
    // there are, so the end is clipped.
    EXPECT_EQ(returns.words.size(), 8u);
}

TEST(ProgramCodeTest, ReturnsUpToTheGapExtendTheCode) {
    for (const std::uint32_t gap : {0x20000u, 0x20004u}) {
        // The 64 extra words keep the image's end from clipping the result. A gap of exactly
        // 0x20000 still counts and puts the end at 0x20010; one word more and the second return is
        // no longer taken as code.
        std::vector<std::uint32_t> words(gap / 4 + 64, 0);
        words[0] = kJrRa;
        words[gap / 4] = kJrRa;
        const ProgramCode code(bytes_of(words), kBase);
        EXPECT_EQ(code.code_end, gap == 0x20000 ? kBase + 0x20010 : kBase + 0x10) << std::hex << gap;
    }
}

TEST(ProgramCodeTest, FindTestsEveryStartThatFits) {
    const ProgramCode code(bytes_of({1, 2, 3, 4}), kBase);
    ASSERT_EQ(code.words.size(), 4u);
    const std::uint64_t all = code.hash(kBase, 4);
    EXPECT_EQ(code.find(all, 4), std::vector<std::uint32_t>{kBase});
    EXPECT_TRUE(code.find(all, 5).empty());
    // The hash of no words is 0, so a zero length has to be refused or it would match at every
    // start.
    EXPECT_TRUE(code.find(0, 0).empty());
    const ProgramCode twice(bytes_of({7, 8, 7, 8, kJrRa, 0}), kBase);
    EXPECT_EQ(twice.find(twice.hash(kBase, 2), 2), (std::vector<std::uint32_t>{kBase, kBase + 8}));
}

TEST(ProgramCodeTest, HashFollowsThePrefixFormula) {
    const ProgramCode code(bytes_of({5, 6, 7, kJrRa, 0}), kBase);
    const std::uint64_t p = 0x100000001b3ull;
    // The first word carries the highest power. The 1 added to each word makes zero words count,
    // so runs of zeros of different lengths hash differently.
    EXPECT_EQ(code.hash(kBase + 4, 2), (7 + 1) + (6 + 1) * p);
    EXPECT_EQ(code.hash(kBase, 0), 0u);
}

TEST(ProgramCodeTest, AddressesNearTheTopOfTheSpaceGiveZero) {
    const ProgramCode code(bytes_of({lui(A0, 0x62), lw(V0, A0, 8), kJrRa, 0}), kBase);
    // Before the image, between two words, and near 2^32, where adding 4 to 0xFFFFFFFC in 32 bits
    // wraps to 0 and would slip past a range check.
    for (const std::uint32_t a : {0u, kBase - 4, kBase + 2, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        EXPECT_EQ(code.hash(a, 1), 0u) << std::hex << a;
        EXPECT_EQ(code.address_at(a), 0u) << std::hex << a;
        EXPECT_EQ(code.address_in(a, 1, 0), 0u) << std::hex << a;
    }
    EXPECT_EQ(code.address_in(kBase, 0xFFFFFFFFu, 0), 0u);
    EXPECT_EQ(code.address_in(kBase, 1, 0), 0x620008u);
    // The third argument is taken off the built address: 0x620008 - 8 gives 0x620000.
    EXPECT_EQ(code.address_in(kBase, 1, 8), 0x620000u);
    EXPECT_EQ(code.hash(kBase, 0xFFFFFFFFu), 0u);
    // Near 2^32 the image itself ends above the 32-bit space.
    const ProgramCode high(bytes_of({1, 2, 3, 4}), 0xFFFFFFF0u);
    // base + 16 is 2^32 here and wraps to 0 in 32 bits, so the end has to be held wider for the
    // words to be reached at all.
    EXPECT_EQ(high.words.size(), 4u);
    EXPECT_NE(high.hash(0xFFFFFFF0u, 4), 0u);
    EXPECT_EQ(high.hash(0xFFFFFFFCu, 2), 0u);
    EXPECT_EQ(high.address_in(0xFFFFFFFCu, 1, 0), 0u);
}

TEST(ProgramCodeTest, UnalignedBaseFindsNoAlignedWord) {
    // The words stand at kBase + 2, kBase + 6 and so on, so a multiple of 4 is never the start of
    // one.
    const ProgramCode code(bytes_of({1, 2, 3, 4}), kBase + 2);
    EXPECT_EQ(code.hash(kBase + 4, 1), 0u);
    EXPECT_EQ(code.address_at(kBase + 4), 0u);
}

// The normalisation's register rules: the normalised words and the addresses built.
struct NormCase {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> normalised; // of the leading words given
    // For each word the address it forms from a known register, or 0 when it forms none.
    std::vector<std::uint32_t> addresses;
};

class NormaliseTest : public ::testing::TestWithParam<NormCase> {};

TEST_P(NormaliseTest, FollowsTheRegisterRules) {
    const NormCase& c = GetParam();
    const ProgramCode code = index_of(c.words);
    // The loops run over the expected lists, so a case that leaves one of them empty checks the
    // other alone.
    for (std::size_t i = 0; i < c.normalised.size(); ++i)
        EXPECT_EQ(code.words[i], c.normalised[i]) << "word " << i << std::hex << " 0x" << code.words[i];
    for (std::size_t i = 0; i < c.addresses.size(); ++i)
        EXPECT_EQ(code.addresses[i], c.addresses[i]) << "word " << i << std::hex << " 0x" << code.addresses[i];
}

// lui values 16 to 511 name main memory, 0x100000 to 0x1FFFFFF, and are cleared along with the low
// half that completes them. addiu extends the sign: 0x630000 + 0x8218 - 0x10000 = 0x628218,
// whereas ori needs 0x62 for the same address. A register is forgotten once something unknown is
// written to it. A jump takes effect after its delay slot: with jal as word 2, word 3 still knows
// a0 and word 4 does not, while s0 survives a call but not a plain jump.
INSTANTIATE_TEST_SUITE_P(
    Rules, NormaliseTest,
    ::testing::Values(
        NormCase{"LuiBelowMainMemoryStays", {lui(A0, 15), lw(V0, A0, 8)}, {lui(A0, 15), lw(V0, A0, 8)}, {0, 0}},
        NormCase{"LuiOfMainMemoryIsCleared", {lui(A0, 16), lw(V0, A0, 8)}, {lui(A0, 0), lw(V0, A0, 0)}, {0, 0x100008}},
        NormCase{"LuiAtTheTopOfMainMemory", {lui(A0, 511), lw(V0, A0, 8)}, {lui(A0, 0), lw(V0, A0, 0)}, {0, 0x1FF0008}},
        NormCase{"LuiAboveMainMemoryStays", {lui(A0, 512), lw(V0, A0, 8)}, {lui(A0, 512), lw(V0, A0, 8)}, {0, 0}},
        NormCase{"LuiIntoRegisterZeroIsNotKept", {lui(0, 0x62), lw(V0, 0, 8)}, {lui(0, 0), lw(V0, 0, 8)}, {0, 0}},
        NormCase{"AddiuSignExtends", {lui(A0, 0x63), addiu(A0, A0, 0x8218)}, {lui(A0, 0), addiu(A0, A0, 0)},
                 {0, 0x628218}},
        NormCase{"OriOrs", {lui(A0, 0x62), ori(A0, A0, 0x8218)}, {lui(A0, 0), ori(A0, A0, 0)}, {0, 0x628218}},
        NormCase{"AddiuForgetsItsTarget", {lui(A0, 0x62), addiu(A0, A0, 4), lw(V0, A0, 8)},
                 {lui(A0, 0), addiu(A0, A0, 0), lw(V0, A0, 8)}, {0, 0x620004, 0}},
        NormCase{"LoadForgetsItsTarget", {lui(A0, 0x62), lw(A0, A0, 4), lw(V0, A0, 8)},
                 {lui(A0, 0), lw(A0, A0, 0), lw(V0, A0, 8)}, {0, 0x620004, 0}},
        NormCase{"AdduCopiesAKnownRegister", {lui(A0, 0x62), addu(A1, 0, A0), lw(V0, A1, 8)},
                 {lui(A0, 0), addu(A1, 0, A0), lw(V0, A1, 0)}, {0, 0, 0x620008}},
        NormCase{"AdduOfTwoKnownRegistersForgets", {lui(A0, 0x62), lui(A1, 0x62), addu(A1, A1, A0), lw(V0, A1, 8)},
                 {lui(A0, 0), lui(A1, 0), addu(A1, A1, A0), lw(V0, A1, 8)}, {0, 0, 0, 0}},
        NormCase{"JumpTargetsAreDropped", {jal(0x123450), 0, j(0x200000), 0},
                 {3u << 26 & 0x0C000000, 0, 2u << 26 & 0x0C000000, 0}, {}},
        // A call keeps s0 but not a0, from the word after its delay slot on.
        NormCase{"CallResetsAfterItsDelaySlot",
                 {lui(S0, 0x62), lui(A0, 0x62), jal(0x100000), lw(V0, A0, 8), lw(V0, A0, 8), lw(V1, S0, 8)},
                 {}, {0, 0, 0, 0x620008, 0, 0x620008}},
        NormCase{"JumpResetsEverything", {lui(S0, 0x62), j(0x100000), lw(V1, S0, 8), lw(V1, S0, 8)}, {},
                 {0, 0, 0x620008, 0}},
        NormCase{"LinkingBranchResetsLikeACall", {lui(S0, 0x62), lui(T0, 0x62), bgezal(0), 0, lw(V0, T0, 8), lw(V1, S0, 8)},
                 {}, {0, 0, 0, 0, 0, 0x620008}},
        NormCase{"CoprocessorMoveForgets", {lui(A0, 0x62), 17u << 26 | 0u << 21 | A0 << 16, lw(V0, A0, 8)}, {},
                 {0, 0, 0}},
        NormCase{"MultimediaForgetsItsDestination", {lui(A0, 0x62), 28u << 26 | A0 << 11, lw(V0, A0, 8)}, {},
                 {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Our normalisation and hash against an independent one in python3, over code assembled
// by binutils.
constexpr const char* kPythonHash = R"(
import sys
base, n = int(sys.argv[2], 16), int(sys.argv[3])
data = open(sys.argv[1], 'rb').read()
ws = [int.from_bytes(data[i:i+4], 'little') for i in range(0, len(data) - 3, 4)]
last = None
for k, w in enumerate(ws):
    if w == 0x03E00008:
        if last is not None and 4 * (k - last) > 0x20000: break
        last = k
b = last or 0
end = min((base + 4 * b + 0x17) & ~15, base + len(data))
count = (end - base) // 4 if end - base >= 4 else 0
reg = [0] * 32; pend = None; out = []
for j in range(count):
    if pend and pend[0] == j:
        for r in (range(32) if pend[1] else list(range(1, 16)) + [24, 25, 31]): reg[r] = 0
        pend = None
    w = ws[j]; op = w >> 26; rs = (w >> 21) & 31; rt = (w >> 16) & 31; rd = (w >> 11) & 31
    fn = w & 63; imm = w & 0xFFFF; o = w
    if op in (2, 3):
        o = w & 0x0C000000; pend = (j + 2, op == 2)
    elif op == 0:
        if fn == 8: pend = (j + 2, True)
        elif fn == 9: reg[rd] = 0; pend = (j + 2, False)
        elif fn in (0x21, 0x2D) and rd != 0 and (reg[rs] != 0) != (reg[rt] != 0): reg[rd] = reg[rs] or reg[rt]
        elif fn not in (12, 13, 15): reg[rd] = 0
    elif op == 28: reg[rd] = 0
    elif op == 15:
        if 16 <= imm <= 511:
            o = w & 0xFFFF0000
            if rt: reg[rt] = imm << 16
        else: reg[rt] = 0
    elif op == 1:
        if 16 <= rt <= 19: pend = (j + 2, False)
    elif op in (17, 18):
        if rs <= 2: reg[rt] = 0
    else:
        ls = op in (26, 27, 30, 31, 49, 54, 55, 57, 62, 63) or 32 <= op <= 46
        if (ls or op in (9, 25, 13)) and reg[rs]: o = w & 0xFFFF0000
        if 8 <= op <= 14 or op in (24, 25, 26, 27, 30, 55) or 32 <= op <= 39: reg[rt] = 0
    reg[0] = 0
    out.append(o)
h = 0
for w in out[:n]: h = (h * 0x100000001b3 + w + 1) % (1 << 64)
print('%x' % h)
)";

TEST(ProgramCodeOutsideTest, HashEqualsAnIndependentNormalisation) {
    if (!test::require_program(test::kMipsAssembler) || !test::require_program("python3")) return;
    const std::string source = R"(
        lui   $a0, 0x62
        lw    $v0, 0x24($a0)
        addu  $a1, $a0, $zero
        lbu   $v1, 3($a1)
        addiu $a2, $a0, 0x218
        jal   0x100040
        nop
        lw    $t0, 8($a0)
        lui   $s0, 0x65
        ori   $s0, $s0, 0x5888
        sw    $v0, 0($s0)
        pmfhi $a2
        mfc1  $a3, $f2
        lui   $t1, 0x1234
        j     0x100000
        nop
        lw    $t2, 4($s0)
        jr    $ra
        nop
    )";
    auto code = test::assemble_mips(source);
    // The section is padded to 16 bytes.
    ASSERT_GE(code.size(), 19u * 4);
    // The padding would add a twentieth word to the index, as the end after the return at word 17
    // rounds up to byte 80.
    code.resize(19 * 4);
    const ProgramCode index(code, kBase);
    ASSERT_EQ(index.words.size(), 19u);
    // Word 3 reads through a1, which addu copied from a0. Word 7 uses a0 again, but the call
    // before it has made a0 unknown. Word 9 completes 0x650000 with ori, and word 10 finds nothing
    // because ori also forgets its register.
    const std::uint32_t built[] = {0, 0x620024, 0, 0x620003, 0x620218, 0, 0, 0, 0, 0x655888, 0};
    for (std::uint32_t i = 0; i < std::size(built); ++i)
        EXPECT_EQ(index.address_at(kBase + 4 * i), built[i]) << "word " << i;
    test::TempDir dir;
    test::write_file(dir / "code.bin", std::string(code.begin(), code.end()));
    test::write_file(dir / "hash.py", kPythonHash);
    for (const std::uint32_t n : {1u, 7u, 19u}) {
        const std::string out = (dir / "out.txt").string();
        // The script takes the base in hexadecimal and the count in decimal, and prints the hash
        // in hexadecimal, which is how it is read back.
        ASSERT_EQ(test::run_command("python3 '" + (dir / "hash.py").string() + "' '" + (dir / "code.bin").string() +
                                    "' 100000 " + std::to_string(n) + " > '" + out + "'"),
                  0);
        std::uint64_t theirs = 0;
        std::istringstream(test::read_file(out)) >> std::hex >> theirs;
        EXPECT_EQ(index.hash(kBase, n), theirs) << n << " words";
    }
}

TEST(ProgramCodeOutsideTest, DigestsEqualPythons) {
    if (!test::require_program("python3")) return;
    const std::string text = "the quick brown fox";
    test::TempDir dir;
    test::write_file(dir / "in.bin", text);
    const std::string out = (dir / "out.txt").string();
    // Python's integers do not wrap, so the remainder by 2^64 stands in for 64-bit overflow. The
    // xor comes before the multiplication; the other order gives another digest.
    ASSERT_EQ(test::run_command("python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read(): "
                                "h=((h^b)*0x100000001b3)%(1<<64)\nprint('%x'%h)\" '" +
                                (dir / "in.bin").string() + "' > '" + out + "'"),
              0);
    std::uint64_t theirs = 0;
    std::istringstream(test::read_file(out)) >> std::hex >> theirs;
    EXPECT_EQ(fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), theirs);
}

// --- The table check ---

TEST(TableCheckTest, ReferenceImageEqualToItsStoreReportsTheSummaryAlone) {
    const auto image = fake_release_image(Release::us, 0, 11);
    // The third argument forces the search by routines. Without it an image recognised as the
    // reference build is read at the known places.
    const TableCheck c = check_tables(image->memory, image->load, false, fake_spec());
    EXPECT_TRUE(c.reference);
    EXPECT_EQ(c.release, Release::us);
    for (const auto& r : c.rows) EXPECT_STREQ(r.how, "v1.01's place");
    EXPECT_EQ(c.lines(false),
              std::vector<std::string>{"KLVU-00001 v1.01's program: 15 of 15 tables equal to its own, 0 differ, 0 not "
                                       "found (0 address words its own, 0 step counts at its step rate, 0 bytes "
                                       "it lacks)"});
}

TEST(TableCheckTest, ByRoutinesNamesTheRoutinesThatFoundTheTables) {
    const auto image = fake_release_image(Release::us, 0, 11);
    const TableCheck c = check_tables(image->memory, image->load, true, fake_spec());
    const auto lines = c.lines(true);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "the race globals (0x620218 in KLVU-00001 v1.01): at 0x620218 (its routine 0x600000), equal");
    // Each fake routine takes 20 bytes, so the one for row 14 starts at 0x600000 + 280 = 0x600118.
    EXPECT_EQ(lines[14], "the ranking pass codes' key (0x6A7C88 in KLVU-00001 v1.01): at 0x6A7C88 (its routine "
                         "0x600118), equal");
}

TEST(TableCheckTest, ReleasesReportWhatTheyDoTheirOwnWay) {
    struct Case {
        Release release;
        const char* summary;
    };
    const Case cases[] = {
        {Release::europe, "KLVE-00002 v1.00's program: 15 of 15 tables equal to its own, 0 differ, 0 not found "
                          "(1 address words its own, 32 step counts at its step rate, 0 bytes it lacks)"},
        {Release::japan, "KLVJ-00003 v1.05's program: 15 of 15 tables equal to its own, 0 differ, 0 not found "
                         "(1 address words its own, 0 step counts at its step rate, 8 bytes it lacks)"},
    };
    for (const Case& k : cases) {
        // The second argument moves the release's tables by 0x1008 from the reference places,
        // which shows again in found_at below.
        const auto image = fake_release_image(k.release, 0x1008, 5);
        const TableCheck c = check_tables(image->memory, image->load, false, fake_spec());
        EXPECT_FALSE(c.reference);
        EXPECT_EQ(c.lines(false), std::vector<std::string>{k.summary});
        EXPECT_EQ(c.rows[0].found_at, 0x620218u + 0x1008);
    }
}

TEST(TableCheckTest, EuropeanImageCheckedAgainstTheUsStore) {
    const auto us = fake_release_image(Release::us, 0, 5);
    // The store filled from one image is handed to the next check, so the European bytes are
    // compared with US ones. The 32 step counts are recognised as such and leave the count of
    // differing tables at 0.
    auto store = check_tables(us->memory, us->load, false, fake_spec()).store;
    const auto eu = fake_release_image(Release::europe, 0x1008, 5);
    const TableCheck c = check_tables(eu->memory, eu->load, false, fake_spec(), store);
    EXPECT_EQ(c.differ(), 0u);
    EXPECT_EQ(c.rows[1].step_counts, 32u);
}

TEST(TableCheckTest, UnknownBuildIsAnotherBuildsProgram) {
    test::FakeProgram p = test::fake_release(Release::us, 0, 5);
    // One changed byte at the marker is enough for the image to match no release's record, while
    // the routines still lead to all 15 tables.
    p.put8(test::kFakeMarker, 'X');
    const auto image = p.image();
    const TableCheck c = check_tables(image->memory, image->load, false, fake_spec());
    EXPECT_FALSE(c.release);
    EXPECT_EQ(c.lines(false).back(), "another build's program (KLVU-00001 v1.01's tables): 15 of 15 tables equal to "
                                     "its own, 0 differ, 0 not found (0 address words its own, 0 step counts at its "
                                     "step rate, 0 bytes it lacks)");
}

TEST(TableCheckTest, TablesNoSignatureFindsAreReported) {
    const auto image = fake_release_image(Release::us, 0, 5);
    // The shipped signatures find nothing in the fake code.
    const TableCheck c = check_tables(image->memory, image->load, false);
    EXPECT_EQ(c.not_found(), 15u);
    const auto lines = c.lines(false);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "the race globals (0x620218 in KLVU-00001 v1.01): not found in this program");
    EXPECT_EQ(lines[15], "another build's program (KLVU-00001 v1.01's tables): 0 of 15 tables equal to its own, 0 "
                         "differ, 15 not found (0 address words its own, 0 step counts at its step rate, 0 bytes it "
                         "lacks)");
}

TEST(TableCheckTest, SignatureMatchingTwiceOrRunningPastTheImageFindsNothing) {
    test::FakeProgram p = test::fake_release(Release::us, 0, 5);
    // The image must not be recognised, or the tables would be read at their known places and the
    // signatures not asked.
    p.put8(test::kFakeMarker, 'X');
    // The race globals' routine twice; the car globals' routine pointing near the image's end.
    const auto first = test::fake_routine(0x620218, 1);
    for (std::size_t i = 0; i < first.size(); ++i) p.put32(test::kFakeCodeBase + 0x200 + 4 * i, first[i]);
    // Only the address the routine builds changes. Normalising clears it, so the signature still
    // matches, but the table it leads to would end outside the image.
    const auto second = test::fake_routine(0x6A7C90, 2);
    for (std::size_t i = 0; i < second.size(); ++i) p.put32(test::kFakeCodeBase + 20 + 4 * i, second[i]);
    const auto image = p.image();
    const TableCheck c = check_tables(image->memory, image->load, false, fake_spec());
    EXPECT_EQ(c.rows[0].found_at, 0u);
    EXPECT_EQ(c.rows[1].found_at, 0u);
    EXPECT_EQ(c.rows[0].differing, 0u);
    EXPECT_EQ(c.not_found(), 2u);
    EXPECT_EQ(c.store->table_at(0x620218), nullptr);
}

// The comparison's rules, through an image identified both as the release (first record)
// and as the reference build, so the table is compared at its own place.
struct CompareCase {
    const char* name;
    Release release;
    std::uint32_t address;
    std::vector<std::uint8_t> ours;
    std::vector<std::uint8_t> image;
    // differing counts bytes and first is the offset of the first of them, 0 also when there is
    // none. words, steps and missing hold what is explained by a release's own addresses, step
    // rate or gap and so is not counted as differing.
    std::uint32_t differing, first, words, steps, missing;
};

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, CountsTheDifferencesAReleaseMakes) {
    const CompareCase& c = GetParam();
    test::FakeProgram p;
    p.put(c.address, c.image);
    const auto image = p.image();
    const auto range = std::pair{c.address, c.address + 4};
    TableSpec spec;
    spec.releases = {test::record_for(*image, c.release, {range, range, range}),
                     test::record_for(*image, Release::us, {range, range, range})};
    spec.catalogue = {{c.address, static_cast<std::uint32_t>(c.ours.size()), "a table", "", {}}};
    auto store = std::make_shared<Store>();
    // The store already holds our bytes under the table's address, so they and not the image's
    // serve as the expected side.
    store->add("a table", c.address, c.ours);
    const TableCheck check = check_tables(image->memory, image->load, false, spec, store);
    ASSERT_EQ(check.rows.size(), 1u);
    const auto& r = check.rows[0];
    EXPECT_EQ(r.found_at, c.address);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.first_difference, c.first);
    EXPECT_EQ(r.address_words, c.words);
    EXPECT_EQ(r.step_counts, c.steps);
    EXPECT_EQ(r.missing, c.missing);
}

std::vector<std::uint8_t> le(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : {a, b})
        torv::put_u32(out, w);
    return out;
}

// Distinct bytes, so a shift by even one place shows. Starting at 0x81 also keeps the words out of
// main memory: the first is 0x84838281, which cannot pass for an address.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0x81) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
    return v;
}

std::vector<std::uint8_t> without_gap() {
    // The table 0x620E20 to 0x620E38: the image lacks 0x620E26 to 0x620E2D.
    auto v = counting(24);
    // 0x620E26 - 0x620E20 is offset 6, and 8 bytes go. The later bytes move up and 0xEE fills the
    // last 8 places, which lie beyond what a check that knows the gap compares.
    v.erase(v.begin() + 6, v.begin() + 14);
    v.resize(24, 0xEE);
    return v;
}

// 60 against 50 passes as a step count only for Europe and at certain places: 0x6207E4 is one,
// 0x6207E8 is not. 61 against 50 is a plain difference at offset 4, the low byte of the second
// word. An address word has to be a multiple of 4 inside main memory. Where the gap does not
// apply, every byte from offset 6 to 23 differs, which is 18.
INSTANTIATE_TEST_SUITE_P(
    Rules, CompareTest,
    ::testing::Values(
        CompareCase{"EqualBytes", Release::us, 0x620000, counting(8), counting(8), 0, 0, 0, 0, 0},
        CompareCase{"StepCountInEurope", Release::europe, 0x6207E0, le(0x80808080, 60), le(0x80808080, 50), 0, 0, 0, 1, 0},
        CompareCase{"NoStepCountFrom61", Release::europe, 0x6207E0, le(0x80808080, 61), le(0x80808080, 50), 1, 4, 0, 0, 0},
        CompareCase{"NoStepCountOutsideEurope", Release::us, 0x6207E0, le(0x80808080, 60), le(0x80808080, 50), 1, 4, 0, 0, 0},
        CompareCase{"NoStepCountBetweenPlaces", Release::europe, 0x6207E4, le(0x80808080, 60), le(0x80808080, 50), 1, 4, 0, 0, 0},
        CompareCase{"AddressWordOfItsOwn", Release::us, 0x620000, le(0x00620230, 0), le(0x00621234, 0), 0, 0, 1, 0, 0},
        CompareCase{"AddressWordDifferingInItsSecondByte", Release::us, 0x620000, le(0x00620230, 0), le(0x00621230, 0), 0,
                    0, 0, 0, 0},
        CompareCase{"UnalignedWordDiffers", Release::us, 0x620000, le(0x00620230, 0), le(0x00620231, 0), 1, 0, 0, 0, 0},
        CompareCase{"WordBelowMainMemoryDiffers", Release::us, 0x620000, le(0x000FFFF0, 0), le(0x000FFFF4, 0), 1, 0, 0, 0, 0},
        CompareCase{"JapaneseGap", Release::japan, 0x620E20, counting(24), without_gap(), 0, 0, 0, 0, 8},
        CompareCase{"GapOnlyInJapan", Release::us, 0x620E20, counting(24), without_gap(), 18, 6, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

TEST(ProgramCodeTest, FindEachAgreesWithFind) {
    std::vector<std::uint32_t> words;
    // A return in every seventh word carries the code to the end of the 9000. The shift by 6
    // clears the top six bits of the other words, so their opcode is 0.
    for (std::uint32_t i = 0; i < 9000; ++i) words.push_back(i % 7 == 0 ? kJrRa : (i * 2654435761u) >> 6);
    words[100] = words[5000] = 0x12345678; // a pair of equal runs
    words[101] = words[5001] = 0x9ABCDEF0;
    const ProgramCode code(bytes_of(words), kBase);
    const std::vector<Signature> signatures = {
        {code.hash(kBase + 400, 2), 2, 0, 0},   // twice
        {code.hash(kBase + 4 * 4097, 3), 3, 0, 0}, // once, across a block boundary
        {code.hash(kBase + 4 * 8990, 4), 4, 0, 0},
        {code.hash(kBase, 1), 1, 0, 0},         // many
        {1, 0, 0, 0},                          // absent
        {2, 100000, 0, 0},                     // longer than the code
    };
    const auto found = code.find_each(signatures);
    ASSERT_EQ(found.size(), signatures.size());
    for (std::size_t k = 0; k < signatures.size(); ++k) {
        auto all = code.find(signatures[k].hash, signatures[k].length);
        // find_each stops at two matches, since two already show that a signature is not unique;
        // find returns them all.
        if (all.size() > 2) all.resize(2);
        EXPECT_EQ(found[k], all) << k;
    }
    EXPECT_EQ(found[0], (std::vector<std::uint32_t>{kBase + 400, kBase + 20000}));
    EXPECT_EQ(found[1].size(), 1u);
}

// Hostile images: the check never reads outside the image and finds nothing it cannot hold.
struct BadImageCase {
    const char* name;
    std::uint32_t base;
    std::size_t size;
    std::uint32_t fill; // repeated word
};

class BadImageTest : public ::testing::TestWithParam<BadImageCase> {};

TEST_P(BadImageTest, ChecksWithoutFindingTables) {
    const BadImageCase& c = GetParam();
    std::vector<std::uint8_t> image(c.size);
    // Written as i + 4 <= size, the bound also holds for an empty image, where size - 4 would
    // wrap.
    for (std::size_t i = 0; i + 4 <= image.size(); i += 4)
        torv::put_le32_at(image, i, c.fill);
    for (const bool by_routines : {false, true}) {
        const TableCheck check = check_tables(image, c.base, by_routines);
        EXPECT_EQ(check.rows.size(), 15u);
        EXPECT_EQ(check.not_found(), 15u);
        ASSERT_EQ(check.store->tables.size(), 1u); // the points by place, kept in code
    }
    auto core = std::make_shared<torv::CoreImage>();
    core->load = c.base;
    core->memory = image;
    core->size = static_cast<std::uint32_t>(image.size());
    const Program p = Program::from_core(core);
    EXPECT_TRUE(p.full_game);
    // A table that was not found reads as 0, while the points by place come from the code and give
    // 10 without any image.
    EXPECT_EQ(p.b(0x620218), 0);
    EXPECT_EQ(p.b(0x6A6EF0), 10);
}

// The unaligned image spans 0x620216 to 0x6B0216 and so covers the table addresses used in these
// tests, yet nothing may be found in its fill. The one near the top crosses 2^32, where 32-bit
// ends wrap round.
INSTANTIATE_TEST_SUITE_P(
    Images, BadImageTest,
    ::testing::Values(BadImageCase{"Empty", 0x100000, 0, 0}, BadImageCase{"EmptyAtZero", 0, 0, 0},
                      BadImageCase{"UnalignedBase", 0x620216, 0x90000, 0x80808080},
                      BadImageCase{"AboveEveryTable", 0x700000, 0x10000, 0x80808080},
                      BadImageCase{"NearTheTopOfTheSpace", 0xFFFFF000u, 0x2000, kJrRa},
                      BadImageCase{"OnlyReturns", 0x100000, 0x10000, kJrRa}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableCheckTest, LargestImageSpanIndexedToItsEnd) {
    // Code to the end of the largest span a program image may have: every word a return.
    const std::vector<std::uint32_t> words(torv::CoreImage::kMaxSpan / 4, kJrRa);
    const auto image = bytes_of(words);
    const TableCheck check = check_tables(image, kBase, true);
    EXPECT_EQ(check.not_found(), 15u);
}

TEST(TableCheckTest, TableRunningPastTheImageIsNotFoundAtItsPlace) {
    test::FakeProgram p = test::fake_release(Release::us, 0, 5);
    // The image ends one byte before the last table does.
    const auto image = p.image(test::kFakeCodeBase, 0x6A7C97);
    const TableCheck c = check_tables(image->memory, image->load, false, fake_spec());
    EXPECT_TRUE(c.reference);
    // The last table takes 16 bytes from 0x6A7C88 to 0x6A7C98. The image stops at 0x6A7C97, and
    // one missing byte is enough to leave the table out whole, though the image is still
    // recognised.
    EXPECT_EQ(c.rows.back().found_at, 0u);
    EXPECT_EQ(c.not_found(), 1u);
    EXPECT_EQ(c.store->table_at(0x6A7C88), nullptr);
}

} // namespace
} // namespace kelv::sim
