/*
 * Builds small CRSS sections and ENGN banks byte by byte and checks what the two parsers read from
 * them and which message they refuse bad ones with. The builders put offsets, counts and data at
 * fixed places, and most refusal cases take a good buffer and spoil one field or cut the end.
 * Offsets in both formats count from the start of the buffer, except a layer's offset, which
 * counts from the start of the bank's data. Because the builders share put32, which grows the
 * buffer when needed, a case that must be short has to be cut after its last write.
 */
#include "engine/audio/sound_banks.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace torv::sound {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes in the host's byte order and fills any gap with zeros, so fields can be written in any
// order. The layer bytes in engn are spelled out low byte first, so the two agree on a
// little-endian host.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    std::memcpy(b.data() + at, &v, 4);
}
void putf(Bytes& b, std::size_t at, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    put32(b, at, u);
}

std::string crss_error(const Bytes& b) { return kelv::test::error_of([&] { CrssData::parse(b); }); }

// A CRSS section whose five lists all point to one empty list at 40.
Bytes empty_crss() {
    Bytes b(44, 0);
    std::memcpy(b.data(), "CRSS", 4);
    // The five list offsets fill bytes 20 to 39, which makes 40 bytes the shortest header. The
    // zero at 40 is the shared list's count.
    for (int k = 0; k < 5; ++k) put32(b, 20 + 4 * static_cast<std::size_t>(k), 40);
    return b;
}

// List 2 (at 44) with one emitter at 52 of `points` points.
Bytes crss_with_emitter(std::uint32_t points) {
    Bytes b = empty_crss();
    b.resize(52 + 48 + 16 * static_cast<std::size_t>(points), 0);
    // 28 is the slot of list 2 (20 + 4 * 2). The other four slots still point to the empty list at
    // 40.
    put32(b, 28, 44);
    put32(b, 44, 1);
    put32(b, 48, 52);
    // An emitter is a 48-byte head, with the point count at 0, `from` at 16 and `to` at 32,
    // followed by 16 bytes for each point.
    put32(b, 52, points);
    for (int i = 0; i < 3; ++i) {
        putf(b, 52 + 16 + 4 * static_cast<std::size_t>(i), 1.0f + static_cast<float>(i));
        putf(b, 52 + 32 + 4 * static_cast<std::size_t>(i), -1.0f - static_cast<float>(i));
    }
    for (std::uint32_t p = 0; p < points; ++p)
        for (int j = 0; j < 4; ++j) putf(b, 52 + 48 + 16 * p + 4 * static_cast<std::size_t>(j), static_cast<float>(10 * p + static_cast<std::uint32_t>(j)));
    return b;
}

TEST(CrssData, ReadsListsAndEmitters) {
    CrssData empty = CrssData::parse(empty_crss());
    for (const auto& list : empty.lists) EXPECT_TRUE(list.empty());

    CrssData one = CrssData::parse(crss_with_emitter(2));
    ASSERT_EQ(one.lists[2].size(), 1u);
    EXPECT_TRUE(one.lists[0].empty());
    const CrssEmitter& e = one.lists[2][0];
    EXPECT_EQ(e.from, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(e.to, (std::array<float, 3>{-1, -2, -3}));
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[1], (std::array<float, 4>{10, 11, 12, 13}));

    CrssData none = CrssData::parse(crss_with_emitter(0));
    EXPECT_TRUE(none.lists[2][0].points.empty());
}

TEST(CrssData, Refusals) {
    // The cases sit just past a limit. A list at 41 needs bytes up to 45 of 44. Offsets near 2^32
    // catch sums made in 32 bits: 0xFFFFFFF0 + 48 would wrap to 32 and look in range. The cases
    // with 257 emitters and 1025 points supply all the bytes their counts ask for, so the count
    // limit itself must refuse them.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"short", [] { auto b = empty_crss(); b.resize(39); return b; }, "not a CRSS section"},
        {"magic", [] { auto b = empty_crss(); b[0] = 'X'; return b; }, "not a CRSS section"},
        {"list past end", [] { auto b = empty_crss(); put32(b, 24, 41); return b; }, "CRSS: list out of range"},
        {"list near 2^32", [] { auto b = empty_crss(); put32(b, 24, 0xFFFFFFFE); return b; }, "CRSS: list out of range"},
        {"257 emitters", [] { auto b = empty_crss(); put32(b, 40, 257); b.resize(44 + 4 * 257, 0); return b; }, "CRSS: bad list count"},
        {"count past end", [] { auto b = empty_crss(); put32(b, 40, 1); return b; }, "CRSS: bad list count"},
        {"1025 points", [] { auto b = crss_with_emitter(0); put32(b, 52, 1025); b.resize(52 + 48 + 16 * 1025, 0); return b; }, "CRSS: bad point count"},
        {"points past end", [] { auto b = crss_with_emitter(2); b.pop_back(); return b; }, "CRSS: bad point count"},
        {"emitter 47 from end", [] { auto b = crss_with_emitter(0); b.resize(52 + 47); return b; }, "CRSS: emitter out of range"},
        {"emitter near 2^32", [] { auto b = crss_with_emitter(0); put32(b, 48, 0xFFFFFFF0); return b; }, "CRSS: emitter out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(crss_error(c.make()), c.message) << c.what;
    // 1024 points are accepted, one fewer than the count refused above.
    EXPECT_EQ(crss_error(crss_with_emitter(1024)), "");
}

// An ENGN bank with the data at 48 and the layer table after it.
Bytes engn(std::vector<std::uint32_t> offsets, std::uint32_t data_size) {
    Bytes b(48, 0);
    std::memcpy(b.data(), "ENGN", 4);
    put32(b, 16, data_size);
    put32(b, 20, 48);
    put32(b, 24, static_cast<std::uint32_t>(offsets.size()));
    const std::size_t table = 48 + data_size;
    put32(b, 28, static_cast<std::uint32_t>(table));
    put32(b, 40, 0xAABBCCDD);
    put32(b, 44, 7);
    for (std::uint32_t i = 0; i < data_size; ++i) b.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The first 12 bytes of a 16-byte layer entry: 1000, 100, 2000, 16384 and 4096 as 16-bit
        // values, then two zero bytes.
        Bytes e{0xE8, 0x03, 0x64, 0x00, 0xD0, 0x07, 0x00, 0x40, 0x00, 0x10, 0x00, 0x00};
        b.insert(b.end(), e.begin(), e.end());
        // The offset lands exactly at the end of the buffer, so put32 grows it by the entry's last
        // four bytes.
        put32(b, table + 16 * i + 12, offsets[i]);
    }
    return b;
}

std::string engn_error(const Bytes& b) { return kelv::test::error_of([&] { EngineBank::parse(b); }); }

TEST(EngineBank, LayersAndSizes) {
    EngineBank bank = EngineBank::parse(engn({0, 64}, 96));
    ASSERT_EQ(bank.layers.size(), 2u);
    // No size is stored in the table. A layer runs to the next layer's offset (64 - 0) and the
    // last one to the end of the data (96 - 64).
    EXPECT_EQ(bank.layers[0].size, 64u);
    EXPECT_EQ(bank.layers[1].size, 32u);
    EXPECT_EQ(bank.layers[0].base_rpm, 1000);
    EXPECT_EQ(bank.layers[0].rpm_low, 100);
    EXPECT_EQ(bank.layers[0].rpm_high, 2000);
    EXPECT_EQ(bank.layers[0].level, 16384);
    EXPECT_EQ(bank.layers[0].pitch, 4096);
    EXPECT_EQ(bank.header40, 0xAABBCCDDu);
    EXPECT_EQ(bank.header44, 7u);
    ASSERT_TRUE(bank.samples);
    ASSERT_EQ(bank.samples->size(), 96u);
    EXPECT_EQ((*bank.samples)[95], 95);
}

TEST(EngineBank, Refusals) {
    std::vector<std::uint32_t> many(65, 0);
    // Offsets 0, 16, ..., 1024 are aligned, rising and inside the 1040 bytes of data, so nothing
    // but the number of layers can be refused.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint32_t>(16 * i);
    // Layer offsets must be multiples of 16, lie before the end of the data and rise strictly: 8
    // is misaligned, 32 of 32 would leave an empty layer, and a repeated 32 counts as out of
    // order. The offsets near 2^32 would wrap in 32-bit sums, as 0xFFFFFFF0 + 16 gives 0.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"short", [] { auto b = engn({0}, 16); b.resize(47); return b; }, "not an ENGN bank"},
        {"magic", [] { auto b = engn({0}, 16); b[3] = 'M'; return b; }, "not an ENGN bank"},
        {"data past end", [] { auto b = engn({0}, 16); put32(b, 16, static_cast<std::uint32_t>(b.size() - 48 + 1)); return b; }, "ENGN: data out of range"},
        {"data near 2^32", [] { auto b = engn({0}, 16); put32(b, 20, 0xFFFFFFF0); return b; }, "ENGN: data out of range"},
        {"no layers", [] { auto b = engn({0}, 16); put32(b, 24, 0); return b; }, "ENGN: bad layer table"},
        {"65 layers", [&] { return engn(many, 65 * 16); }, "ENGN: bad layer table"},
        {"table near 2^32", [] { auto b = engn({0}, 16); put32(b, 28, 0xFFFFFFF8); return b; }, "ENGN: bad layer table"},
        {"odd offset", [] { return engn({8}, 32); }, "ENGN: bad layer offset"},
        {"offset at the end", [] { return engn({0, 32}, 32); }, "ENGN: bad layer offset"},
        {"out of order", [] { return engn({0, 32, 32}, 64); }, "ENGN: layers out of order"},
    };
    for (const Case& c : cases) EXPECT_EQ(engn_error(c.make()), c.message) << c.what;
    // The data may end exactly at the end of the bytes.
    Bytes exact = engn({0}, 16);
    // The bank is 80 bytes long, so the data moves to 64 and ends at 80. It then covers the layer
    // table, which the parser accepts.
    put32(exact, 20, static_cast<std::uint32_t>(exact.size() - 16));
    EXPECT_EQ(engn_error(exact), "");
    // Parses all shorter prefixes, each in a vector of its own length. A FormatError is an
    // acceptable outcome, while another kind of exception escapes and fails the test.
    for (std::size_t cut = 0; cut < exact.size(); ++cut) {
        try {
            EngineBank::parse(Bytes(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(cut)));
        } catch (const FormatError&) {
        }
    }
}

} // namespace
} // namespace torv::sound
