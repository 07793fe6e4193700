/*
 * Checks how a monitor is read from a Tex1 set and how its pixels are recoloured with a frame's
 * palette. monitor_set makes a valid set and keeps the texels and colours that went in, so the
 * tests can compare them with what read_forelap_monitor returns. The failure tests start from the
 * same set and remove a part, move the table's offset or cut the bytes short.
 */
#include "game/race/hud/forelap_monitor.h"

#include "engine/gs/gs_memory.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelv::test {
namespace {

using kelv::race::read_forelap_monitor;
using torv::kPsmT8;

// The inputs are kept beside the builder as the expected values; the builder is left unbuilt so
// that a test can drop textures or buffers first.
struct MonitorSet {
    std::vector<std::uint8_t> texels;
    std::vector<std::uint32_t> colours;
    Tex1Builder builder;
};

// A 32 × 16 T8 picture of scattered indices over a 256-colour table of mixed alphas, with a
// 16-colour table (8 × 2) after it that must not be taken for the monitor's.
MonitorSet monitor_set(bool second_small_table = true) {
    MonitorSet m;
    // The fixed seed makes the texels and colours the same in each run; the texels are drawn
    // first, so changing their number changes the colours too.
    std::mt19937 rng(163);
    m.texels.resize(32 * 16);
    for (auto& t : m.texels) t = static_cast<std::uint8_t>(rng());
    m.colours.resize(256);
    for (auto& c : m.colours) c = rng();
    m.colours[0] = 0x7F102030u; // alpha below 0x80 doubles
    m.colours[1] = 0x80405060u; // 0x80 and above read as 255
    m.colours[2] = 0x00000001u;
    Tex0Fields f;
    f.tbp0 = 0;
    f.tbw = 1;
    f.psm = kPsmT8;
    f.tw = 5;
    f.th = 4;
    f.cbp = 64;
    m.builder.texture(f);
    // The order of the buffers matters: the tests erase buffer 1 and patch its offset, expecting
    // the 256-colour table there.
    m.builder.buffer(0, 1, kPsmT8, 32, 16, m.texels);
    m.builder.clut(64, m.colours);
    if (second_small_table) {
        std::vector<std::uint32_t> small(16, 0x80FFFFFFu);
        m.builder.clut(96, small);
    }
    return m;
}

// Works out the expected colour apart from the reader: 0x7F102030 has alpha 0x7F, which doubles to
// 0xFE, while 0x80 would double past a byte and becomes 0xFF.
std::uint32_t palette_word(std::uint32_t stored) {
    const std::uint32_t a = stored >> 24;
    return (stored & 0xFFFFFFu) | (a >= 0x80 ? 0xFFu : a * 2) << 24;
}

TEST(ForelapMonitor, KeepsEachPixelsIndexThePaletteAndThePicture) {
    const MonitorSet m = monitor_set();
    const auto monitor = read_forelap_monitor(m.builder.build());
    ASSERT_FALSE(monitor.empty());
    ASSERT_EQ(monitor.width, 32u);
    ASSERT_EQ(monitor.height, 16u);
    ASSERT_EQ(monitor.indices, m.texels);
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(monitor.palette[i], palette_word(m.colours[i])) << i;
    EXPECT_EQ(monitor.palette[0], 0xFE102030u);
    EXPECT_EQ(monitor.palette[1], 0xFF405060u);
    ASSERT_EQ(monitor.rgba.size(), m.texels.size());
    for (std::size_t p = 0; p < m.texels.size(); ++p)
        ASSERT_EQ(monitor.rgba[p] & 0xFFFFFFu, m.colours[m.texels[p]] & 0xFFFFFFu) << p;
}

TEST(ForelapMonitor, WordsFollowTheFramesPalette) {
    const auto monitor = read_forelap_monitor(monitor_set().builder.build());
    std::array<std::uint32_t, 256> palette{};
    // Green counts down as the index goes up, so each word shows which entry it came from: index
    // 10 must give 0xFF00F500.
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (255 - i) << 8;
    std::vector<std::uint32_t> words(3, 7); // storage of an earlier, other-sized frame
    kelv::race::forelap_monitor_words(monitor, palette, words);
    ASSERT_EQ(words.size(), monitor.indices.size());
    for (std::size_t p = 0; p < words.size(); ++p)
        ASSERT_EQ(words[p], 0xFF000000u | (255u - monitor.indices[p]) << 8) << p;
}

TEST(ForelapMonitor, SetsWithoutAUsableTableGiveAnEmptyMonitor) {
    Tex1Builder no_texture = monitor_set().builder;
    no_texture.textures.clear();
    EXPECT_TRUE(read_forelap_monitor(no_texture.build()).empty());

    Tex1Builder no_table = monitor_set().builder;
    no_table.buffers.erase(no_table.buffers.begin() + 1); // only the 8 × 2 table is left
    EXPECT_TRUE(read_forelap_monitor(no_table.build()).empty());

    // The table's offset moved so that its 1,024 bytes run past the end of the file.
    Tex1Builder::Layout layout;
    const MonitorSet moved_set = monitor_set(false);
    auto past = moved_set.builder.build(&layout);
    for (std::uint32_t k = 0; k < 48; ++k) past.push_back(static_cast<std::uint8_t>(7 * k + 3)); // after the set
    // A table starting 1,000 bytes before the end lacks 24 of its 1,024 bytes, even with the 48
    // added ones.
    poke_u32(past, layout.buffers_at + 12, static_cast<std::uint32_t>(past.size() - 1000));
    EXPECT_TRUE(read_forelap_monitor(past).empty());
    // The last place that still fits is read: the palette is the file's last 1,024 bytes.
    const std::size_t last = past.size() - 1024;
    // Without the small table the colours end the set, so with 48 bytes added the last fitting
    // start is 48 past the old one. The palette then holds 976 old bytes and the 48 new ones.
    ASSERT_EQ(last, layout.data_at[1] + 48) << "the table moved into the bytes after the set";
    poke_u32(past, layout.buffers_at + 12, static_cast<std::uint32_t>(last));
    const auto moved = read_forelap_monitor(past);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.width, 32u);
    EXPECT_EQ(moved.height, 16u);
    EXPECT_EQ(moved.indices, moved_set.texels);
    for (std::uint32_t i = 0; i < 256; ++i) {
        // An entry's place in the stored table comes from clut_entry_byte, and its four bytes are
        // joined lowest first: 3, 10, 17, 24 make 0x18110A03.
        const std::size_t at = last + clut_entry_byte(i, 16);
        const std::uint32_t stored = std::uint32_t(past[at]) | std::uint32_t(past[at + 1]) << 8 |
                                     std::uint32_t(past[at + 2]) << 16 | std::uint32_t(past[at + 3]) << 24;
        ASSERT_EQ(moved.palette[i], palette_word(stored)) << i;
    }
}

TEST(ForelapMonitor, DamagedSetsThrowAFormatErrorOrReadEmpty) {
    const auto set = monitor_set().builder.build();
    EXPECT_EQ(error_of([&] { (void)read_forelap_monitor({}); }), "not a Tex1 texture set");
    // Steps of 7 make the cuts fall at odd and even offsets, not just on word borders. A cut set
    // may read as empty, read in full or throw a FormatError; another exception fails the test.
    for (std::size_t n = 0; n < set.size(); n += 7) {
        const std::vector<std::uint8_t> cut(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            const auto monitor = read_forelap_monitor(cut);
            EXPECT_LE(monitor.indices.size(), 32u * 16u) << n;
        } catch (const torv::FormatError&) {
        }
    }
}

} // namespace
} // namespace kelv::test
