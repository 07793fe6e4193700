/*
 * Checks the reader of MADS indexes, which hold groups of music records with texts and optional
 * marker blocks. Support helpers build an index in memory, MadsIndex::parse() reads it back, and
 * the tests compare the result or the error message that error_of() returns. The refusal tests
 * spoil one field of a good index at a time, and the last ones pin the limits on groups, texts and
 * markers, whose tables may be shared by many records.
 */
#include "engine/third_game_menus/mads_index.h"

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
using kelv::test::MadsRecord;
using kelv::test::MarkerBlock;

// Copies the bytes in the host's order and works at unaligned offsets. The offset is not checked,
// so the caller must leave four bytes after it.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
std::uint32_t get32(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

MarkerBlock beats() { return {44100, 88200, {{0, 22050, 44100}, {}, {100}}}; }

// Group 0: two pieces, the second with markers; group 3: one piece with markers on track 31
// only; the rest empty.
Bytes three_pieces() {
    // All 32 lists exist but the first 31 are empty, so a reader that stops at the first empty
    // track would miss the markers.
    MarkerBlock last{1000, 5, std::vector<std::vector<std::uint32_t>>(32)};
    last.lists[31] = {7, 8};
    return kelv::test::mads_index({{{"r1", "race01.ads", "Speed", "Band", std::nullopt},
                                    {"r2", "race02.ads", "Night", "Crew", beats()}},
                                   {},
                                   {},
                                   {{"m", "menu.ads", "", "", last}}});
}

TEST(MadsIndex, ReadsGroupsTextsAndMarkers) {
    const MadsIndex index = MadsIndex::parse(three_pieces());
    // The group table has a fixed 17 entries, though the builder was given four. These size checks
    // are ASSERTs because the lines below index into the vectors.
    ASSERT_EQ(index.groups.size(), 17u);
    ASSERT_EQ(index.groups[0].size(), 2u);
    ASSERT_EQ(index.groups[3].size(), 1u);
    for (std::size_t g : {1u, 2u, 4u, 16u}) EXPECT_TRUE(index.groups[g].empty()) << g;
    const MadsTrack& a = index.groups[0][0];
    EXPECT_EQ(a.label, "r1");
    EXPECT_EQ(a.file, "race01.ads");
    EXPECT_EQ(a.title, "Speed");
    EXPECT_EQ(a.artist, "Band");
    // A record without a marker block reads as rate 0 and empty tracks.
    EXPECT_EQ(a.markers.rate, 0u);
    EXPECT_FALSE(a.markers.any());
    const MadsMarkers& m = index.groups[0][1].markers;
    EXPECT_EQ(m.rate, 44100u);
    EXPECT_EQ(m.loop_length, 88200u);
    EXPECT_EQ(m.tracks[0], (std::vector<std::uint32_t>{0, 22050, 44100}));
    EXPECT_TRUE(m.tracks[1].empty());
    EXPECT_EQ(m.tracks[2], std::vector<std::uint32_t>{100});
    EXPECT_TRUE(m.any());
    const MadsMarkers& last = index.groups[3][0].markers;
    EXPECT_EQ(last.tracks[31], (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(last.rate, 1000u);
    EXPECT_TRUE(last.any());

    // A marker block with a rate but no markers has none.
    MadsMarkers rate_only;
    // any() goes by the markers alone, not by the rate.
    rate_only.rate = 48000;
    EXPECT_FALSE(rate_only.any());
}

TEST(MadsIndex, EmptyIndexAndMarkerOffsetZero) {
    const Bytes empty = kelv::test::mads_index({});
    // An empty index is 16 bytes of header and 17 group entries of 8 bytes: 16 + 136 = 152. An
    // entry holds the record offset first, then the count.
    ASSERT_EQ(empty.size(), 152u);
    const MadsIndex index = MadsIndex::parse(empty);
    ASSERT_EQ(index.groups.size(), 17u);
    for (const auto& g : index.groups) EXPECT_TRUE(g.empty());

    // Offset 0 stands for "no block" and is not read as a position, although the file does have
    // bytes there.
    const MadsMarkers none = MadsIndex::parse_markers(empty, 0);
    EXPECT_EQ(none.rate, 0u);
    EXPECT_EQ(none.loop_length, 0u);
    for (const auto& t : none.tracks) EXPECT_TRUE(t.empty());
    EXPECT_FALSE(none.any());
}

TEST(MadsIndex, TrackOffsetsCountFromTheBlock) {
    // One block at 1,000 whose track 0 lies 268 bytes after it: counted from the file start it
    // would be out of range.
    Bytes b(1000, 0);
    const Bytes block = kelv::test::marker_block(MarkerBlock{48000, 9, {{5, 6}}}, 1000, 1000);
    b.insert(b.end(), block.begin(), block.end());
    // A block starts with 12 bytes, then 32 counts and 32 offsets of four bytes each: 12 + 128 +
    // 128 = 268, so the first track follows directly.
    EXPECT_EQ(get32(b, 1000 + 140), 268u);
    const MadsMarkers m = MadsIndex::parse_markers(b, 1000);
    EXPECT_EQ(m.loop_length, 9u);
    EXPECT_EQ(m.tracks[0], (std::vector<std::uint32_t>{5, 6}));
}

TEST(MadsIndex, TextsWithoutAZeroEndAtTheEnd) {
    Bytes b = kelv::test::mads_index({{{"l", "f.ads", "t", "artist", std::nullopt}}});
    // The artist is the last text in the file, so this removes its closing zero; the text then
    // ends where the file ends.
    b.pop_back();
    EXPECT_EQ(MadsIndex::parse(b).groups[0][0].artist, "artist");
}

TEST(MadsIndex, Refusals) {
    const Bytes b = kelv::test::mads_index({{{"a", "b.ads", "c", "d", MarkerBlock{48000, 1, {{1, 2, 3}}}}}});
    // The first record follows the group table. Within its 20 bytes the label offset is at 0, the
    // file at 4, the artist at 12 and the marker block at 16.
    const std::size_t record = 152;
    const std::uint32_t block = get32(b, record + 16);
    // The rows sit just past a limit. Those "that fit" enlarge the file, so that the count is
    // refused and not the size. An offset of size - 19 leaves a 20-byte record one byte short, and
    // size - 267 does the same to a 268-byte block. Offsets near 2^32 would wrap in 32-bit sums:
    // 0xFFFFFFF0 + 20 becomes 4 and would look valid.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"151 bytes", [&] { return Bytes(b.begin(), b.begin() + 151); }, "not a MADS index"},
        {"wrong magic", [&] { auto x = b; x[0] = 'N'; return x; }, "not a MADS index"},
        {"257 records that fit", [&] { auto x = b; put32(x, 20, 257); x.resize(152 + 20 * 257 + 8); return x; }, "MADS: bad group"},
        {"records past the end", [&] { auto x = b; put32(x, 20 + 8 * 16, 1); put32(x, 16 + 8 * 16, static_cast<std::uint32_t>(x.size() - 19)); return x; }, "MADS: bad group"},
        {"record offset near 2^32", [&] { auto x = b; put32(x, 16, 0xFFFFFFF0); return x; }, "MADS: bad group"},
        {"label at the end", [&] { auto x = b; put32(x, record, static_cast<std::uint32_t>(x.size())); return x; }, "MADS: string offset out of range"},
        {"artist at the end", [&] { auto x = b; put32(x, record + 12, static_cast<std::uint32_t>(x.size())); return x; }, "MADS: string offset out of range"},
        {"file near 2^32", [&] { auto x = b; put32(x, record + 4, 0xFFFFFFFF); return x; }, "MADS: string offset out of range"},
        {"block past the end", [&] { auto x = b; put32(x, record + 16, static_cast<std::uint32_t>(x.size() - 267)); return x; }, "MADS: info block out of range"},
        {"block near 2^32", [&] { auto x = b; put32(x, record + 16, 0xFFFFFFF0); return x; }, "MADS: info block out of range"},
        {"65,537 markers that fit", [&] { auto x = b; put32(x, block + 12, 65537); x.resize(x.size() + 4 * 65537); return x; }, "MADS: marker track out of range"},
        {"track past the end", [&] { auto x = b; put32(x, block + 12, 4); return x; }, "MADS: marker track out of range"},
        {"track offset near 2^32", [&] { auto x = b; put32(x, block + 140, 0xFFFFFFFF); return x; }, "MADS: marker track out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { MadsIndex::parse(c.make()); }), c.message) << c.what;
    // An empty track's offset is not looked at.
    Bytes x = b;
    // Track 1 has a count of 0, so even this offset must not stop the parse, and track 0 still
    // gives its three markers.
    put32(x, block + 140 + 4, 0xFFFFFFFF);
    EXPECT_EQ(MadsIndex::parse(x).groups[0][0].markers.tracks[0].size(), 3u);
}

TEST(MadsIndex, LargestGroupsAndTracksAreAccepted) {
    // 256 records in every group share one table, and the most markers a track holds.
    const MadsIndex many = MadsIndex::parse(kelv::test::mads_shared_text_index(17, 256, 3));
    for (const auto& g : many.groups) ASSERT_EQ(g.size(), 256u);
    EXPECT_EQ(many.groups[16][255].artist, "aaa");

    MarkerBlock full{48000, 1, {std::vector<std::uint32_t>(65536)}};
    // Each marker has its own value, so a shifted or shortened read cannot pass the comparison.
    for (std::uint32_t i = 0; i < 65536; ++i) full.lists[0][i] = 3 * i;
    const MadsIndex one = MadsIndex::parse(kelv::test::mads_index({{{"a", "b.ads", "", "", full}}}));
    EXPECT_EQ(one.groups[0][0].markers.tracks[0], full.lists[0]);
}

TEST(MadsIndex, SharedTablesAreBounded) {
    // 17 groups of 256 records naming one 1,024-byte text: 17 MiB of text from a 6 KiB file.
    const Bytes text = kelv::test::mads_shared_text_index(17, 256, 1024);
    // One table of 256 records takes 5,120 bytes and serves all 17 groups, which is why the file
    // stays this small.
    EXPECT_LT(text.size(), 7000u);
    EXPECT_EQ(error_of([&] { MadsIndex::parse(text); }), "MADS: too much text");
    // Four 60-byte texts of 17 × 256 records are 1,044,480 bytes, within 1 MiB; 61 pass it.
    EXPECT_EQ(MadsIndex::parse(kelv::test::mads_shared_text_index(17, 256, 60)).groups[16].size(), 256u);
    // The limit counts text as often as it is named: 4 x 61 x 4,352 records = 1,061,888 bytes,
    // above 1,048,576.
    EXPECT_EQ(error_of([] { MadsIndex::parse(kelv::test::mads_shared_text_index(17, 256, 61)); }), "MADS: too much text");
    EXPECT_EQ(error_of([] { MadsIndex::parse(kelv::test::mads_shared_text_index(1, 1, (1 << 20) + 1)); }),
              "MADS: too much text");

    // Every record of 17 groups names one block whose 32 tracks share one track of 65,536
    // markers: 9 billion markers from 256 KiB, refused at the 16,777,217th.
    const Bytes markers = kelv::test::mads_shared_marker_index(17, 256, 65536);
    // The shared track takes 4 x 65,536 = 262,144 bytes; the rest is small tables.
    EXPECT_LT(markers.size(), 270'000u);
    EXPECT_EQ(error_of([&] { MadsIndex::parse(markers); }), "MADS: too many markers");
    // Nine records of 32 tracks make 9 x 32 x 65,536 = 18,874,368 markers.
    EXPECT_EQ(error_of([] { MadsIndex::parse(kelv::test::mads_shared_marker_index(1, 9, 65536)); }),
              "MADS: too many markers");
    // Eight such records hold exactly 16,777,216.
    const MadsIndex most = MadsIndex::parse(kelv::test::mads_shared_marker_index(1, 8, 65536));
    ASSERT_EQ(most.groups[0].size(), 8u);
    // The last marker of the last track in the last record shows that nothing was cut off at the
    // limit.
    EXPECT_EQ(most.groups[0][7].markers.tracks[31].back(), 100u * 65535);
    EXPECT_EQ(most.groups[0][7].file, "bgm");
}

TEST(MadsIndex, EveryPrefixParsesOrIsRefused) {
    const Bytes b = three_pieces();
    // The empty message stands for a successful parse, which a shortened file may still give when
    // just the end of its last text is missing. The messages for too much text or too many markers
    // are left out, as this index is far too small for them.
    const std::set<std::string> allowed{"", "not a MADS index", "MADS: bad group", "MADS: string offset out of range",
                                        "MADS: info block out of range", "MADS: marker track out of range"};
    for (std::size_t n = 0; n <= b.size(); ++n) {
        const std::string message = error_of([&] { MadsIndex::parse(Bytes(b.begin(), b.begin() + n)); });
        EXPECT_TRUE(allowed.count(message)) << n << ": " << message;
    }
}

} // namespace
} // namespace torv::sound
