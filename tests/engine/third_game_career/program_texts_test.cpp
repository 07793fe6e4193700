/*
 * Checks the scan that recovers text groups and record names from a program image by recognising
 * the MIPS code that passes their addresses. A ProgramTextImage is first filled with texts,
 * pointer tables and call sites; image_of then copies it into the CoreImage that the find
 * functions read, so nothing placed after that copy is seen. Some cases write their instruction
 * words by hand, and the last test has a Python script build the memory without the test helpers.
 */
#include "engine/third_game_career/program_texts.h"

#include "tests/support/temp_dir.h"
#include "tests/support/third_career_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kelv::test::mips_addiu;
using kelv::test::mips_lui;
using kelv::test::ProgramTextImage;
using torv::CoreImage;
using torv::game::find_realtime_default;
using torv::game::find_realtime_group;
using torv::game::find_record_names;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Register numbers as they stand in the instruction fields. A site passes the group's name in a1,
// the key table in a2, the text table in a3 and the number of pairs in t0.
constexpr std::uint32_t kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8;

CoreImage image_of(const ProgramTextImage& p, std::uint32_t entry = 0) {
    CoreImage image;
    image.load = p.base();
    image.entry = entry;
    image.memory = p.memory();
    image.size = static_cast<std::uint32_t>(image.memory.size());
    return image;
}

// Writes over memory that is already reserved: address must lie in the image, with room after it
// for all the words.
void put_words(ProgramTextImage& p, std::uint32_t address, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        torv::put_le32_at(p.memory(), address - p.base() + 4 * i, words[i]);
}

TEST(ProgramTexts, ACallSiteGivesItsGroupsPairs) {
    ProgramTextImage p(0x00100000);
    p.group("OTHER", {{"X", "x"}});
    // MUFFLER stands twice: the group keeps both pairs in table order, while the lookup of one key
    // returns the first. The later DATABASEPARTS site neither replaces nor extends this one.
    p.group("DATABASEPARTS", {{"MUFFLER", "Muffler"}, {"TURBO", "Turbo"}, {"MUFFLER", "Again"}});
    p.group("DATABASEPARTS", {{"LATER", "site"}});
    const CoreImage image = image_of(p);
    EXPECT_EQ(find_realtime_group(image, "DATABASEPARTS"),
              (Pairs{{"MUFFLER", "Muffler"}, {"TURBO", "Turbo"}, {"MUFFLER", "Again"}}));
    EXPECT_EQ(find_realtime_group(image, "OTHER"), (Pairs{{"X", "x"}}));
    // A name has to match to its end; DATABASE is only the start of one.
    EXPECT_TRUE(find_realtime_group(image, "DATABASE").empty());
    EXPECT_EQ(find_realtime_default(image, "DATABASEPARTS", "MUFFLER"), "Muffler");
    EXPECT_EQ(find_realtime_default(image, "DATABASEPARTS", "BRAKE"), "");
}

TEST(ProgramTexts, TablesAddressedFromTheGlobalPointer) {
    ProgramTextImage p(0x00100000);
    // gp lies 0x8000 above the image's base, so a signed 16-bit offset reaches from the base to
    // 0xFFFF past it. A table at 0x00100040, for example, gets 0x40 - 0x8000 = -0x7FC0.
    const std::uint32_t entry = p.gp_setup(0x00108000);
    const std::uint32_t keys = p.words({p.text("K1"), p.text("K2")});
    const std::uint32_t texts = p.words({p.text("T1"), p.text("T2")});
    p.gp_group("SETTING", static_cast<std::int16_t>(keys - 0x00108000), static_cast<std::int16_t>(texts - 0x00108000), 2);
    EXPECT_EQ(find_realtime_group(image_of(p, entry), "SETTING"), (Pairs{{"K1", "T1"}, {"K2", "T2"}}));
    // Without the entry code gp is unknown, and so is the site.
    EXPECT_TRUE(find_realtime_group(image_of(p, 0), "SETTING").empty());
    // An entry whose 64 words would pass 0xFFFFFFFF is not examined; one past the image is harmless.
    for (std::uint32_t e : {0xFFFFFF00u, 0xFFFFFEFCu, 0xFFFFFFFCu, entry + 2})
        EXPECT_TRUE(find_realtime_group(image_of(p, e), "SETTING").empty()) << e;
}

TEST(ProgramTexts, SitesThatDoNotCount) {
    struct Case {
        const char* what;
        std::function<std::vector<std::uint32_t>(std::uint32_t name, std::uint32_t keys, std::uint32_t texts)> code;
        Pairs expected;
    };
    // Seven words: a lui and addiu pair for each address, then the count. The upper halves are not
    // adjusted for addiu's sign extension, so the low half of an address must stay below 0x8000,
    // as it does here.
    const auto site = [](std::uint32_t name, std::uint32_t keys, std::uint32_t texts, std::uint32_t count) {
        return std::vector<std::uint32_t>{mips_lui(kA1, name >> 16), mips_addiu(kA1, kA1, name), mips_lui(kA2, keys >> 16),
                                          mips_addiu(kA2, kA2, keys), mips_lui(kA3, texts >> 16), mips_addiu(kA3, kA3, texts),
                                          mips_addiu(kT0, 0, count)};
    };
    // Counts from 1 to 256 are taken; addiu sign-extends 0xFFFF to -1. A text table at address 0
    // drops the site, but tables elsewhere outside the image keep it and give a pair of empty
    // strings for each count.
    const std::vector<Case> cases = {
        {"count 1", [&](auto n, auto k, auto t) { return site(n, k, t, 1); }, {{"K1", "T1"}}},
        {"count 0", [&](auto n, auto k, auto t) { return site(n, k, t, 0); }, {}},
        {"count 257", [&](auto n, auto k, auto t) { return site(n, k, t, 257); }, {}},
        {"count -1", [&](auto n, auto k, auto t) { return site(n, k, t, 0xFFFF); }, {}},
        {"no text table", [&](auto n, auto k, auto) { return site(n, k, 0, 1); }, {}},
        {"addiu a2 before its lui", [&](auto n, auto k, auto t) {
             auto w = site(n, k, t, 1);
             // Now the lui comes last, and a2 would hold the bare upper half, 0x00100000. The site
             // must be dropped, not read with that as its key table.
             std::swap(w[2], w[3]);
             return w;
         }, {}},
        {"the count beyond ten words", [&](auto n, auto k, auto t) {
             // The four zero words, which are MIPS no-ops, and the decoy addiu make the count the
             // twelfth word, which is also all the room reserved below.
             auto w = site(n, k, t, 1);
             w.insert(w.end() - 1, 4, 0);
             w.insert(w.end() - 1, mips_addiu(kT0, kA1, 1)); // not from zero: no count
             return w;
         }, {}},
        {"tables outside the image", [&](auto n, auto, auto) { return site(n, 0x00900000, 0x00900100, 2); }, {{"", ""}, {"", ""}}},
        {"an unaligned key table", [&](auto n, auto k, auto t) { return site(n, k + 1, t, 1); }, {{"", "T1"}}},
        {"a table running past the end", [&](auto n, auto k, auto t) { return site(n, k, t, 256); }, {}},
    };
    for (const Case& c : cases) {
        ProgramTextImage p(0x00100000, 4096);
        const std::uint32_t name = p.text("SETTING");
        // Entry 1 points outside the image in both tables: 0x00900000 is above it and 0x00000010
        // below its base. The 256-pair case checks it.
        const std::uint32_t keys = p.words({p.text("K1"), 0x00900000, p.text("K3")});
        const std::uint32_t texts = p.words({p.text("T1"), 0x00000010, p.text("T3")});
        const std::uint32_t at = p.words(std::vector<std::uint32_t>(12, 0));
        put_words(p, at, c.code(name, keys, texts));
        auto result = find_realtime_group(image_of(p), "SETTING");
        if (std::string(c.what) == "a table running past the end") {
            // 256 entries: the pointers past the image give empty texts, nothing is read outside.
            ASSERT_EQ(result.size(), 256u);
            EXPECT_EQ(result[0], (std::pair<std::string, std::string>{"K1", "T1"}));
            EXPECT_EQ(result[1], (std::pair<std::string, std::string>{"", ""}));
            EXPECT_EQ(result[255], (std::pair<std::string, std::string>{"", ""}));
            continue;
        }
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST(ProgramTexts, AnUnalignedOrTinyImageHasNothing) {
    ProgramTextImage p(0x00100000, 2048);
    p.record_names(kelv::test::third_record_names());
    p.group("SETTING", {{"K", "T"}});
    CoreImage image = image_of(p);
    EXPECT_EQ(find_record_names(image).size(), 30u);
    EXPECT_EQ(find_realtime_group(image, "SETTING").size(), 1u);
    // Only the load address changes, so the same bytes that were just found now lie off word
    // boundaries.
    image.load += 2;
    EXPECT_TRUE(find_record_names(image).empty());
    EXPECT_TRUE(find_realtime_group(image, "SETTING").empty());

    CoreImage tiny;
    // The image ends exactly at 0x100000000, an end that would wrap to 0 in 32 bits. Its last word
    // is (0x0F << 26) | (5 << 16), a lui of a1 with no word after it to read.
    tiny.load = 0xFFFFFFF0u;
    tiny.memory.assign(16, 0);
    tiny.size = 16;
    torv::put_le32_at(tiny.memory, 12, 0x3C050000u);
    EXPECT_TRUE(find_record_names(tiny).empty());
    EXPECT_TRUE(find_realtime_group(tiny, "SETTING").empty());
    CoreImage empty;
    EXPECT_TRUE(find_record_names(empty).empty());
    EXPECT_TRUE(find_realtime_group(empty, "").empty());
}

TEST(ProgramTexts, RecordNameTablesNeedThirtyGoodNames) {
    const auto good = kelv::test::third_record_names();
    struct Case {
        const char* bad;
    };
    // The bad name goes last, at index 29, so 29 good ones before it must not be enough, and the
    // search has to go on to the later table. "A.Bcdefghijklmno" is too long with 16 characters
    // and "A.Bc" too short with 4.
    for (const char* bad : {"A.Bcd", "a.Bcdef", "A-Bcdef", "A.bcdef", "A.Bc1ef", "A.Bcdefghijklmno", "A.Bc"}) {
        ProgramTextImage p(0x00100000);
        auto names = good;
        names[29] = bad;
        p.record_names(names);
        auto later = good;
        later[0] = "Q.Later";
        p.record_names(later);
        const auto found = find_record_names(image_of(p));
        if (std::string(bad) == "A.Bcd") {
            EXPECT_EQ(found, names); // five bytes are enough
            continue;
        }
        EXPECT_EQ(found, later) << bad;
    }
    // A pointer outside the image breaks the table as well.
    ProgramTextImage p(0x00100000);
    const std::uint32_t table = p.record_names(good);
    torv::put_le32_at(p.memory(), table - p.base() + 4 * 29, 0x00000004u);
    EXPECT_TRUE(find_record_names(image_of(p)).empty());
}

// An outside script encodes the call site from the instructions' opcode and register fields
// and places the group at addresses of its choosing; our scan must find what it placed.
TEST(ProgramTexts, FindsAGroupPlacedByAnOutsideScript) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The registers are loaded out of order, a3's lui before a2's and its addiu after the count,
    // so the scan has to follow each register by itself. hi() adds 0x8000 to make up for addiu's
    // sign extension: for texts, 0x00201900 + 0x8000 = 0x00209900 gives 0x20. The 300-character
    // key is printed cut to 256, the length the scan must cut it to.
    kelv::test::write_file(dir / "site.py", R"PY(
import struct, sys
base = 0x00200000
mem = bytearray(8192)
def put(addr, data): mem[addr - base:addr - base + len(data)] = data
def text(addr, s): put(addr, s.encode() + b"\0"); return addr
LUI, ADDIU = 0x0F, 0x09
A1, A2, A3, T0, ZERO = 5, 6, 7, 8, 0
def i_type(op, rs, rt, imm): return struct.pack("<I", (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF))
def hi(a): return ((a + 0x8000) >> 16) & 0xFFFF
name = text(0x00201000, "PRIZE_RT_MSG")
pairs = [("TITLE", "Prize money"), ("BONUS_PREFIX", "Bonus "), ("X" * 300, "long key")]
keys, texts = 0x00201800, 0x00201900
for i, (k, t) in enumerate(pairs):
    put(keys + 4 * i, struct.pack("<I", text(0x00201100 + 0x140 * i, k)))
    put(texts + 4 * i, struct.pack("<I", text(0x00201600 + 0x40 * i, t)))
# a decoy that loads another name first
code = [i_type(LUI, ZERO, A1, hi(0x00201080)), i_type(ADDIU, A1, A1, 0x00201080 - base)]
code += [i_type(LUI, ZERO, A1, hi(name)), i_type(ADDIU, A1, A1, name),
         i_type(LUI, ZERO, A3, hi(texts)), i_type(LUI, ZERO, A2, hi(keys)),
         i_type(ADDIU, A2, A2, keys), i_type(ADDIU, ZERO, T0, len(pairs)), i_type(ADDIU, A3, A3, texts)]
put(0x00200100, b"".join(code))
text(0x00201080, "OTHER")
open(sys.argv[1], "wb").write(mem)
for k, t in pairs: print(k[:256] + "=" + t)
)PY");
    const auto out = kelv::test::command_output("python3 '" + (dir / "site.py").string() + "' '" + (dir / "mem.bin").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    CoreImage image;
    image.load = 0x00200000;
    image.memory = kelv::test::read_bytes(dir / "mem.bin");
    image.size = static_cast<std::uint32_t>(image.memory.size());
    const auto pairs = find_realtime_group(image, "PRIZE_RT_MSG");
    ASSERT_EQ(pairs.size(), 3u);
    std::string ours;
    for (const auto& [k, t] : pairs) ours += k + "=" + t + "\n";
    EXPECT_EQ(ours, out.out);
    EXPECT_EQ(find_realtime_default(image, "PRIZE_RT_MSG", "BONUS_PREFIX"), "Bonus ");
}

} // namespace
