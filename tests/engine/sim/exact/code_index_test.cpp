/*
 * Small MIPS programs, some assembled and some written word by word, are indexed to check where
 * the code is taken to end, how its words are normalised and how a routine is found again by its
 * signature. An image is laid out completely, data words included, before the index is built,
 * since loads may read that data during construction. The index finds the code end from the
 * returns, follows the addresses held in registers, drops the immediates that depend on them and
 * applies the chosen options. The final words are folded into prefix hashes, which find compares
 * with a signature.
 */
#include "engine/base/bytes.h"
#include "engine/sim/exact/code_index.h"

#include "tests/support/mips_code.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::test::assemble_mips;
using kelv::test::require_program;
using torv::sim::exact::code_signature;
using torv::sim::exact::CodeIndex;

// Images are loaded at this address, so an image offset is an address less 0x100000. An upper half
// of 0x12 therefore points 0x20000 bytes into the image.
constexpr std::uint32_t kBase = 0x100000;
// The multiplier applied to loaded data, repeated here so that expected words can be computed. It
// has to equal the one the index uses.
constexpr std::uint32_t kMix = 0x9E3779B1u;

// A missing assembler fails the test with its name.
#define REQUIRE_ASSEMBLER()                                                                                 \
    if (!require_program(kelv::test::kMipsAssembler)) return

// Writing past the end grows the image and fills the gap with zeros, which lets a test place a
// data word far behind its code.
void put_word(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t w) {
    if (image.size() < offset + 4) image.resize(offset + 4);
    torv::put_le32_at(image, offset, w);
}

// The default entry of 0 lies below kBase and so outside the image, which leaves gp unknown unless
// a test passes an entry.
CodeIndex index_of(const std::vector<std::uint8_t>& image, CodeIndex::Options options = {}, std::uint32_t entry = 0) {
    return CodeIndex(image, kBase, entry, options);
}

TEST(CodeIndex, ReturnWithinTheGapExtendsTheCodeAndOnePastItEndsIt) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("nop\njr $ra\nnop\n.space 0x3FF8\njr $ra\nnop\n.space 0x3FFC\njr $ra\nnop\n");
    ASSERT_EQ(image.size(), 0x8010u);
    const CodeIndex index = index_of(image);
    // The second return sits 0x4000 after the first; the third 0x4004 after the second.
    EXPECT_EQ(index.code_end, (kBase + 0x4004 + 23) & ~15u);
    // Prefix and powers have one element more than words, to include the empty run of length zero.
    EXPECT_EQ(index.words.size(), (index.code_end - kBase) / 4);
    EXPECT_EQ(index.prefix.size(), index.words.size() + 1);
    EXPECT_EQ(index.powers.size(), index.words.size() + 1);
}

TEST(CodeIndex, AReturnAtTheFirstWordDoesNotStartTheGap) {
    std::vector<std::uint8_t> image;
    put_word(image, 0, CodeIndex::kReturn);
    put_word(image, 0x8000, CodeIndex::kReturn);
    put_word(image, 0x9000, 0);
    // The gap from offset 0 to 0x8000 is twice the allowed 0x4000, yet the second return is still
    // accepted. The end is that return plus 8 bytes for itself and its delay slot, rounded up to
    // 16: 0x108010. The word at 0x9000 keeps the image longer than that.
    EXPECT_EQ(index_of(image).code_end, (kBase + 0x8000 + 23) & ~15u);
}

TEST(CodeIndex, ImagesOfNoCodeOrOnlyReturnsStayInside) {
    const std::vector<std::uint8_t> empty;
    const CodeIndex none = index_of(empty);
    EXPECT_EQ(none.code_end, kBase);
    EXPECT_TRUE(none.words.empty());
    EXPECT_TRUE(none.find(0, 1).empty());

    std::vector<std::uint8_t> returns;
    for (int i = 0; i < 64; ++i) put_word(returns, 4 * i, CodeIndex::kReturn);
    const CodeIndex all = index_of(returns);
    // The last return is at 252, and rounding 252 + 8 up to 16 would give 272, so the end is cut
    // back to the image's 256 bytes.
    EXPECT_EQ(all.code_end, kBase + 256);
    EXPECT_EQ(all.words.size(), 64u);

    std::vector<std::uint8_t> last(40, 0);
    put_word(last, 36, CodeIndex::kReturn);
    // A return in the last word has no delay slot in the image. The rounded end of 48 is again
    // cut, to 40.
    EXPECT_EQ(index_of(last).code_end, kBase + 40);

    std::vector<std::uint8_t> odd(7, 0);
    const CodeIndex short_image = index_of(odd);
    // With no return at all, the end is the end of the image. Seven bytes hold one whole word, and
    // the three left over are not indexed.
    EXPECT_EQ(short_image.code_end, kBase + 7);
    EXPECT_EQ(short_image.words.size(), 1u);
}

TEST(CodeIndex, ImageEndingAtTheTopOfTheAddressSpaceIsCut) {
    std::vector<std::uint8_t> image(64, 0);
    put_word(image, 0, CodeIndex::kReturn);
    const CodeIndex index(image, 0xFFFFFFF0u, 0, {});
    // From this base, 64 bytes would run past the top of the address space. The image is cut to 15
    // bytes so that its end, 0xFFFFFFFF, still fits in 32 bits.
    EXPECT_EQ(index.image.size(), 15u);
    EXPECT_EQ(index.code_end, 0xFFFFFFFFu);
    EXPECT_EQ(index.word(0xFFFFFFFCu), 0u);
    EXPECT_TRUE(index.bytes(0xFFFFFFF0u, 17).empty());
}

// lui $2, 0x12 then lw $3, 0x3450($2): the data word lies at 0x123450.
std::vector<std::uint8_t> load_fixture(const std::string& lui, std::uint32_t data) {
    // The upper half is a parameter so that a test can point the load elsewhere. The return at
    // offset 8 ends the code at 16, four words, so the data word behind it is never indexed as
    // code.
    auto image = assemble_mips(lui + "\nlw $3, 0x3450($2)\njr $ra\nnop\n");
    put_word(image, 0x23450, data);
    return image;
}

TEST(CodeIndex, ProgramAddressesLoseTheirImmediates) {
    REQUIRE_ASSEMBLER();
    const auto image = load_fixture("lui $2, 0x12", 0x11223344);
    const CodeIndex plain = index_of(image);
    ASSERT_EQ(plain.words.size(), 4u);
    EXPECT_EQ(plain.words[0], 0x3C020000u);
    EXPECT_EQ(plain.words[1], 0x8C430000u);
    EXPECT_EQ(plain.words[2], CodeIndex::kReturn);

    const CodeIndex mixed = index_of(image, {.mix_loaded_data = true});
    // The loaded value is multiplied modulo 2^32 and combined by exclusive or with the word whose
    // immediate is already cleared. Two loads that normalise alike thus stay distinct when their
    // data differs.
    EXPECT_EQ(mixed.words[1], 0x8C430000u ^ (0x11223344u * kMix));
}

// The register fields go after the data is mixed in, from the mixed word, so the mask also
// takes the bits the mix put there; the prefix hashes fold the final words.
TEST(CodeIndex, MixedLoadsAreMaskedAfterTheMix) {
    REQUIRE_ASSEMBLER();
    const auto image = load_fixture("lui $2, 0x12", 0x11223344);
    const CodeIndex index = index_of(image, {.mix_loaded_data = true, .ignore_registers = true});
    // The mask clears bits 16 to 25, the two register fields of a load, and keeps the operation
    // and the low half.
    EXPECT_EQ(index.words[1], (0x8C430000u ^ (0x11223344u * kMix)) & 0xFC00FFFFu);
    const CodeIndex pointer =
        index_of(load_fixture("lui $2, 0x12", 0x00100000u), {.mix_loaded_data = true, .ignore_registers = true});
    EXPECT_EQ(pointer.words[1], 0x8C430000u & 0xFC00FFFFu);
    EXPECT_EQ(index.prefix.back(), code_signature(index.words));
}

TEST(CodeIndex, ProgramPointersAreNotMixed) {
    REQUIRE_ASSEMBLER();
    // Both ends of the range treated as program addresses: a loaded value from 0x00100000 to
    // 0x01FFFFFF is left out of the mix, and 0x02000000 below is the first one mixed again.
    for (const std::uint32_t pointer : {0x00100000u, 0x01FFFFFFu}) {
        const CodeIndex index = index_of(load_fixture("lui $2, 0x12", pointer), {.mix_loaded_data = true});
        EXPECT_EQ(index.words[1], 0x8C430000u) << std::hex << pointer;
    }
    const CodeIndex above = index_of(load_fixture("lui $2, 0x12", 0x02000000u), {.mix_loaded_data = true});
    EXPECT_EQ(above.words[1], 0x8C430000u ^ (0x02000000u * kMix));
}

TEST(CodeIndex, UpperHalvesOutsideTheProgramKeepTheirImmediates) {
    REQUIRE_ASSEMBLER();
    // An upper half of 0x200 forms 0x02000000, just above the program range. Neither word is
    // changed then, and nothing is mixed in although mixing is on.
    const CodeIndex index = index_of(load_fixture("lui $2, 0x200", 0x11223344), {.mix_loaded_data = true});
    EXPECT_EQ(index.words[0], 0x3C020200u);
    EXPECT_EQ(index.words[1], 0x8C433450u);
}

TEST(CodeIndex, WideLoadsFoldEveryWordTheyRead) {
    REQUIRE_ASSEMBLER();
    auto image = assemble_mips("lui $2, 0x12\n.word 0xDC433450 # ld $3, 0x3450($2)\nlq $4, 0x3460($2)\njr $ra\nnop\n");
    put_word(image, 0x23450, 0x11111111);
    put_word(image, 0x23454, 0x22222222);
    put_word(image, 0x23460, 1);
    put_word(image, 0x23464, 2);
    put_word(image, 0x23468, 4);
    put_word(image, 0x2346C, 8);
    const auto raw = kelv::test::words_of(image);
    const CodeIndex index = index_of(image, {.mix_loaded_data = true});
    // The words read are combined into one before the multiplication: two for ld, giving
    // 0x33333333, and four for lq, giving 15. Each input has bits of its own, so leaving one out
    // would change the result.
    EXPECT_EQ(index.words[1], (raw[1] & 0xFFFF0000u) ^ (0x33333333u * kMix));
    EXPECT_EQ(index.words[2], (raw[2] & 0xFFFF0000u) ^ (15u * kMix));
}

TEST(CodeIndex, LoadsReachingPastTheImageAreNotMixed) {
    REQUIRE_ASSEMBLER();
    auto image = assemble_mips("lui $2, 0x10\nlw $3, 0x1E($2)\njr $ra\nnop\n");
    // The load starts at offset 0x1E and needs four bytes, but the image ends at 0x20. The
    // immediate is still dropped, since the address lies in the program, and only the mix is
    // skipped.
    image.resize(0x20, 0x77);
    const CodeIndex index = index_of(image, {.mix_loaded_data = true});
    EXPECT_EQ(index.words[1], 0x8C430000u);
}

// One register and whether an address held in it is still known after a call returns.
struct CallCase {
    int reg;
    bool kept;
};

class CallKeeps : public ::testing::TestWithParam<CallCase> {};

// After a jal the delay slot still sees the register; from the next word only the registers a
// call keeps are known.
TEST_P(CallKeeps, RegisterAfterACall) {
    REQUIRE_ASSEMBLER();
    const int r = GetParam().reg;
    const std::string reg = "$" + std::to_string(r);
    // The word between is a jal to 0x100100, whose target field is cleared as well. The loads go
    // to $0 so that they do not overwrite the register under test.
    const auto image = assemble_mips("lui " + reg + ", 0x12\n.word 0x0C040040\nlw $0, 0x10(" + reg +
                                     ")\nlw $0, 0x10(" + reg + ")\njr $ra\nnop\n");
    const auto raw = kelv::test::words_of(image);
    const CodeIndex index = index_of(image);
    EXPECT_EQ(index.words[1], 0x0C000000u);
    EXPECT_EQ(index.words[2], raw[2] & 0xFFFF0000u);
    EXPECT_EQ(index.words[3], GetParam().kept ? raw[3] & 0xFFFF0000u : raw[3]);
}

std::vector<CallCase> call_cases() {
    std::vector<CallCase> cases;
    for (int r = 1; r < 32; ++r) {
        if (r == 28) continue; // addressed through gp
        // Registers 1 to 15, 24, 25 and 31 are forgotten after a call; 16 to 23, 26, 27, 29 and 30
        // survive it.
        const bool lost = r <= 15 || r == 24 || r == 25 || r == 31;
        cases.push_back({r, !lost});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Registers, CallKeeps, ::testing::ValuesIn(call_cases()),
                         [](const auto& info) { return "r" + std::to_string(info.param.reg); });

TEST(CodeIndex, AJumpForgetsEveryRegister) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("lui $16, 0x12\njr $5\nlw $0, 8($16)\nlw $0, 8($16)\njr $ra\nnop\n");
    const auto raw = kelv::test::words_of(image);
    const CodeIndex index = index_of(image);
    EXPECT_EQ(index.words[2], raw[2] & 0xFFFF0000u);
    // Register 16 would survive a call, but after a jump through a register even it is unknown, so
    // the second load keeps its offset while the one in the delay slot loses it.
    EXPECT_EQ(index.words[3], raw[3]);
}

TEST(CodeIndex, AnAddiuFormsItsAddressAndThenForgetsItsTarget) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("lui $4, 0x12\naddiu $4, $4, 0x10\nlw $0, 8($4)\njr $ra\nnop\n");
    const auto raw = kelv::test::words_of(image);
    const CodeIndex index = index_of(image);
    EXPECT_EQ(index.words[1], raw[1] & 0xFFFF0000u);
    // The addiu itself loses its immediate, but the sum 0x120010 is not carried on in $4. The load
    // after it therefore counts as having an unknown base and keeps its offset.
    EXPECT_EQ(index.words[2], raw[2]);
}

TEST(CodeIndex, GlobalPointerFromAnUpperAndLowerPair) {
    REQUIRE_ASSEMBLER();
    const auto image =
        assemble_mips("nop\nlui $28, 0x13\naddiu $28, $28, -0x7FF0\nlw $3, 0x20($28)\njr $ra\nnop\n");
    const CodeIndex index = index_of(image, {}, kBase + 4);
    // The low half is signed: 0x130000 - 0x7FF0 = 0x128010. The entry is the second word, so the
    // nop before it plays no part.
    EXPECT_EQ(index.gp, 0x128010u);
    EXPECT_EQ(index.words[3], kelv::test::words_of(image)[3] & 0xFFFF0000u);
}

TEST(CodeIndex, GlobalPointerFromAMoveAtTheEntry) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("lui $4, 0x13\nori $4, $4, 0x40\ndaddu $28, $4, $0\njr $ra\nnop\n");
    // The address is built in $4 with ori and reaches gp by adding $0, so the search has to follow
    // a value through another register.
    EXPECT_EQ(index_of(image, {}, kBase).gp, 0x130040u);
}

TEST(CodeIndex, GlobalPointerNeedsAnEntryInsideTheImage) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("lui $28, 0x13\naddiu $28, $28, 0x10\njr $ra\nnop\n");
    EXPECT_EQ(index_of(image, {}, kBase - 4).gp, 0u);
    // An entry equal to the end of the image is already outside, like the one before its start.
    EXPECT_EQ(index_of(image, {}, kBase + static_cast<std::uint32_t>(image.size())).gp, 0u);
    // An entry 0x100 bytes below the top of the address space gives no gp although it lies inside
    // the image; the same code 0x200 below the top does.
    EXPECT_EQ(CodeIndex(image, 0xFFFFFF00u, 0xFFFFFF00u, {}).gp, 0u);
    EXPECT_EQ(CodeIndex(image, 0xFFFFFE00u, 0xFFFFFE00u, {}).gp, 0x130010u);
    // With gp unknown, offsets from it are still dropped.
    const auto use = assemble_mips("lw $3, 0x20($28)\njr $ra\nnop\n");
    EXPECT_EQ(index_of(use).words[0], kelv::test::words_of(use)[0] & 0xFFFF0000u);
}

TEST(CodeIndex, MaskUnknownOffsetsSparesTheStackAndArithmetic) {
    REQUIRE_ASSEMBLER();
    const auto image =
        assemble_mips("lw $3, 0x20($5)\nsw $3, 0x24($6)\nlw $3, 0x20($29)\naddiu $3, $5, 0x20\njr $ra\nnop\n");
    const auto raw = kelv::test::words_of(image);
    const CodeIndex plain = index_of(image);
    const CodeIndex masked = index_of(image, {.mask_unknown_offsets = true});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain.words[i], raw[i]) << i;
    // With the option on, loads and stores through the unknown registers 5 and 6 lose their
    // offsets. The stack access keeps its own, and so does the addiu, which touches no memory.
    EXPECT_EQ(masked.words[0], raw[0] & 0xFFFF0000u);
    EXPECT_EQ(masked.words[1], raw[1] & 0xFFFF0000u);
    EXPECT_EQ(masked.words[2], raw[2]);
    EXPECT_EQ(masked.words[3], raw[3]);
}

TEST(CodeIndex, IgnoreRegistersKeepsOperationFields) {
    REQUIRE_ASSEMBLER();
    const auto image = assemble_mips("addu $3, $4, $5\nlw $3, 0x20($5)\npaddw $3, $4, $5\njr $ra\nnop\n");
    const auto raw = kelv::test::words_of(image);
    const CodeIndex index = index_of(image, {.ignore_registers = true});
    // Register operations keep just the operation and function fields, bits 26 to 31 and 0 to 5.
    // The load has an immediate in its low half, so a wider mask spares it.
    EXPECT_EQ(index.words[0], raw[0] & 0xFC00003Fu);
    EXPECT_EQ(index.words[1], raw[1] & 0xFC00FFFFu);
    EXPECT_EQ(index.words[2], raw[2] & 0xFC00003Fu);
}

TEST(CodeIndex, WordAndBytesAnswerNothingOutsideTheImage) {
    std::vector<std::uint8_t> image(16, 0);
    put_word(image, 12, 0xA1B2C3D4u);
    const CodeIndex index = index_of(image);
    EXPECT_EQ(index.word(kBase + 12), 0xA1B2C3D4u);
    EXPECT_EQ(index.word(kBase - 4), 0u);
    // Four bytes from offset 13 would end at 17, past the 16 of the image. Zero is also what a
    // stored zero word gives, so callers cannot tell the two apart.
    EXPECT_EQ(index.word(kBase + 13), 0u);
    EXPECT_EQ(index.word(0xFFFFFFFFu), 0u);
    EXPECT_EQ(index.bytes(kBase + 12, 4).size(), 4u);
    EXPECT_TRUE(index.bytes(kBase + 12, 5).empty());
    EXPECT_TRUE(index.bytes(kBase - 1, 1).empty());
    // A huge count must be refused without the address plus count wrapping around to a value
    // inside the image.
    EXPECT_TRUE(index.bytes(kBase, 0xFFFFFFFFu).empty());
}

TEST(CodeIndex, FindMatchesAnOutsideFoldOfTheNormalisedWords) {
    REQUIRE_ASSEMBLER();
    if (!require_program("python3")) return;
    const std::string routine = "lui $2, 0x12\nlw $3, 0x3450($2)\naddu $4, $3, $5\njr $ra\nnop\n";
    const std::string other = "lui $2, 0x13\nlw $3, 0x10($2)\naddu $4, $3, $5\njr $ra\nnop\n";
    auto image = assemble_mips(routine + other + routine + "addu $6, $3, $5\n" + routine);
    put_word(image, 0x23450, 0x5555AAAA);
    put_word(image, 0x30010, 0x1234);
    // Mixing is what sets the two routines apart: without it their upper halves and load offsets
    // are cleared and they normalise to the same words. Both data values lie outside the pointer
    // range, so both are mixed.
    const CodeIndex index = index_of(image, {.mix_loaded_data = true});
    ASSERT_GE(index.words.size(), 21u);

    kelv::test::TempDir dir;
    std::ostringstream words;
    for (std::uint32_t w : index.words) words << w << "\n";
    kelv::test::write_file(dir / "words.txt", words.str());
    // The script folds with r = r × 0x100000001B3 + word + 1, modulo 2^64. The added 1 makes zero
    // words count, so one zero word and two give different signatures. It then tries each start
    // position directly, without prefix hashes.
    const std::string script =
        "import sys\n"
        "w=[int(x) for x in open(sys.argv[1])]\n"
        "M=(1<<64)-1\n"
        "def h(s):\n"
        "  r=0\n"
        "  for x in s: r=(r*0x100000001B3+x+1)&M\n"
        "  return r\n"
        "for n in (1,3,5,21):\n"
        "  sig=h(w[:n])\n"
        "  print(n,sig,' '.join(str(i) for i in range(len(w)-n+1) if h(w[i:i+n])==sig))\n";
    kelv::test::write_file(dir / "fold.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "fold.py").string() + "' '" + (dir / "words.txt").string() +
                                      "' > '" + (dir / "out.txt").string() + "'"),
              0);
    std::istringstream out(kelv::test::read_file(dir / "out.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        std::uint32_t n = 0;
        std::uint64_t sig = 0;
        fields >> n >> sig;
        std::vector<std::uint32_t> expected;
        // The script prints word positions, and position i stands for the address kBase + 4i. The
        // loop ends when no number is left on the line.
        for (std::uint32_t i; fields >> i;) expected.push_back(kBase + 4 * i);
        EXPECT_EQ(sig, code_signature(std::span(index.words).first(n))) << n;
        EXPECT_EQ(index.find(sig, n), expected) << n;
        ++lines;
    }
    // One line is expected for each of the four lengths. Without this check, empty output from the
    // script would pass with nothing compared.
    EXPECT_EQ(lines, 4);
    // The five-word routine recurs exactly at its three places.
    EXPECT_EQ(index.find(code_signature(std::span(index.words).first(5)), 5),
              (std::vector<std::uint32_t>{kBase, kBase + 40, kBase + 64}));
    // A length of zero, or one longer than the code, has no match and must not lead to reads
    // beyond the prefix table.
    EXPECT_TRUE(index.find(1, 0).empty());
    EXPECT_TRUE(index.find(1, static_cast<std::uint32_t>(index.words.size()) + 1).empty());
}

} // namespace
