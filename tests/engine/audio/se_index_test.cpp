/*
 * Checks parse_se_index on indexes built in memory: a 16-byte header with the count at byte 12,
 * then 8-byte entries of a name offset and a packed word, then the names. The tests build a valid
 * index, overwrite single words with put32 or cut bytes off, and compare the parsed entries or the
 * exact error text. The limits on count and total text are tried on both sides. se_bank_path,
 * which turns a bank number into a file path, is checked last.
 */
#include "engine/audio/se_index.h"

#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

namespace torv::sound {
namespace {

using kelv::test::Bytes;
using kelv::test::error_of;
using kelv::test::vxse_packed;

// Writes in the host's byte order and without a bounds check, so at + 4 must not exceed the size.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(SeIndex, ReadsNamesAndPackedWords) {
    const Bytes b = kelv::test::vxse_index({vxse_packed("horn", 3, 0x123, 0x456), vxse_packed("tick", 0, 7, 7),
                                            vxse_packed("crash", 255, 0xFFF, 0xFFF)});
    const auto effects = parse_se_index(b);
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[0].name, "horn");
    EXPECT_EQ(effects[0].bank, 3);
    EXPECT_EQ(effects[0].first, 0x123);
    EXPECT_EQ(effects[0].last, 0x456);
    EXPECT_EQ(effects[1].first, 7); // first = last is a range of one
    EXPECT_EQ(effects[1].last, 7);
    EXPECT_EQ(effects[2].bank, 255);
    EXPECT_EQ(effects[2].first, 0xFFF);
    EXPECT_TRUE(parse_se_index(kelv::test::vxse_index({})).empty());

    // The word 0x03123456 itself, as the file holds it.
    Bytes word = kelv::test::vxse_index({{"x"}});
    // Byte 20 is the packed word of entry 0: 16 for the header plus 4 for the name offset. The top
    // 8 bits are the bank, the next 12 the first region and the low 12 the last.
    put32(word, 20, 0x03123456);
    const SoundEffect e = parse_se_index(word).at(0);
    EXPECT_EQ(e.bank, 3);
    EXPECT_EQ(e.first, 0x123);
    EXPECT_EQ(e.last, 0x456);

    // A name without its zero ends at the end of the file; names may share bytes.
    Bytes cut = b;
    cut.pop_back();
    EXPECT_EQ(parse_se_index(cut).back().name, "crash");
    Bytes shared = b;
    // 16 + 8 is the name offset of entry 1, and the names start at 16 + 3 * 8 = 40, where "horn"
    // lies; 2 bytes further on the text reads "rn".
    put32(shared, 16 + 8, 16 + 3 * 8 + 2); // the second entry names "rn" inside "horn"
    EXPECT_EQ(parse_se_index(shared)[1].name, "rn");
}

TEST(SeIndex, Refusals) {
    const Bytes b = kelv::test::vxse_index({vxse_packed("a", 0, 1, 2)});
    // Each make works on its own copy of b, so a case breaks one thing only. The 4,097-entry case
    // is enlarged until its table fits, which leaves the limit as the only ground for refusal. A
    // count near 2^32 would wrap in 32 bits: 16 + 8 * 0xFFFFFFFF becomes 8, which would seem to
    // fit.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"15 bytes", [&] { return Bytes(b.begin(), b.begin() + 15); }, "not a VXSE index"},
        {"wrong magic", [&] { auto x = b; x[3] = 'F'; return x; }, "not a VXSE index"},
        {"4,097 entries that fit", [&] { auto x = b; put32(x, 12, 4097); x.resize(16 + 8 * 4097 + 2); return x; }, "VXSE: bad count"},
        {"table past the end", [&] { auto x = b; put32(x, 12, 2); return x; }, "VXSE: bad count"},
        {"count near 2^32", [&] { auto x = b; put32(x, 12, 0xFFFFFFFF); return x; }, "VXSE: bad count"},
        {"name offset equal to the size", [&] { auto x = b; put32(x, 16, static_cast<std::uint32_t>(x.size())); return x; }, "VXSE: bad name offset"},
        {"name offset near 2^32", [&] { auto x = b; put32(x, 16, 0xFFFFFFFF); return x; }, "VXSE: bad name offset"},
        {"last below first", [&] { auto x = b; put32(x, 20, 0x00002001); return x; }, "VXSE: bad region range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse_se_index(c.make()); }), c.message) << c.what;
    // 4,096 entries are the most.
    EXPECT_EQ(parse_se_index(kelv::test::vxse_shared_text_index(4096, 16)).size(), 4096u);
}

TEST(SeIndex, EveryPrefixParsesOrIsRefused) {
    const Bytes b = kelv::test::vxse_index({vxse_packed("engine_start", 1, 10, 12), vxse_packed("", 2, 0, 0),
                                            vxse_packed("pod", 3, 4, 9)});
    // The empty string means no error. A prefix never alters a packed word, so a bad region range
    // is not among the allowed messages. A cut inside a name only makes that name shorter.
    const std::set<std::string> allowed{"", "not a VXSE index", "VXSE: bad count", "VXSE: bad name offset"};
    for (std::size_t n = 0; n <= b.size(); ++n) {
        // The prefix is a vector of exactly n bytes, so its size is the true end of the data.
        const std::string message = error_of([&] { parse_se_index(Bytes(b.begin(), b.begin() + n)); });
        EXPECT_TRUE(allowed.count(message)) << n << ": " << message;
    }
}

TEST(SeIndex, NamesSharingOneLongTextAreBounded) {
    // 4,096 names of one 1,024-byte text would be 4 MiB from a 33 KiB file.
    const Bytes hostile = kelv::test::vxse_shared_text_index(4096, 1024);
    EXPECT_LT(hostile.size(), 34u * 1024);
    EXPECT_EQ(error_of([&] { parse_se_index(hostile); }), "VXSE: too much text");
    // 256-byte names fill the budget exactly; one more byte is refused, one long name too.
    EXPECT_EQ(parse_se_index(kelv::test::vxse_shared_text_index(4096, 256)).back().name.size(), 256u);
    EXPECT_EQ(error_of([] { parse_se_index(kelv::test::vxse_shared_text_index(4096, 257)); }), "VXSE: too much text");
    // A single name of 1 MiB + 1 byte shows that the budget covers the sum of the text and not
    // just the number of names.
    EXPECT_EQ(error_of([] { parse_se_index(kelv::test::vxse_shared_text_index(1, (1 << 20) + 1)); }),
              "VXSE: too much text");
}

TEST(SeIndex, BankPaths) {
    struct Case {
        std::uint8_t bank;
        const char* path;
    } cases[] = {{0, "sound/vx3sys.ins"}, {1, "sound/vx3se01.ins"}, {2, "sound/vx3se02.ins"}, {3, "sound/vx3pod.ins"}};
    for (const Case& c : cases) EXPECT_STREQ(se_bank_path(c.bank), c.path) << int(c.bank);
    // The parser accepts banks up to 255, but only 0 to 3 have a file, so a caller must check for
    // null before using the path.
    EXPECT_EQ(se_bank_path(4), nullptr);
    EXPECT_EQ(se_bank_path(255), nullptr);
}

} // namespace
} // namespace torv::sound
