/*
 * Checks the two sound parsers on byte images that the fixtures build in memory: the music index,
 * and marker data that stands in a file of its own or inside an index. Many tests build a good
 * image, overwrite bytes at fixed offsets and parse again, so they depend on the layout: a 20-byte
 * header with the group count at 12, an 8-byte offset and count per group, then the records. Input
 * refused as a whole is checked by its message through parse_error and marker_error, while an
 * unreadable marker block inside an index only empties its record's markers.
 */
#include "game/sound/music_index.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::test {
namespace {

using sound::MusicIndex;

// Turns the outcome of a parse into a string, so that one comparison checks both the refusal and
// its exact message. Input that parses gives "(parsed)". Only torv::FormatError is caught; another
// exception leaves the helper and fails the test.
std::string parse_error(const Bytes& bytes) {
    try {
        MusicIndex::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(MusicIndex, ReadsBothVersionsByGroup) {
    const Bytes v2 = stream_index("MADS", 2,
                                  {{}, {{"g", "g.ads", "", "", "", 1}},
                                   {{"r1", "r1.ads", "Title One", "Artist One", "More", 7},
                                    {"r2", "r2.ads", "Title Two", "Artist Two", "", 8}}});
    const MusicIndex index = MusicIndex::parse(v2);
    EXPECT_EQ(index.version, 2u);
    ASSERT_EQ(index.groups.size(), 3u);
    // The empty group 0 keeps its place, so the racing records are at index 2, and the total is 0
    // + 1 + 2 = 3.
    EXPECT_EQ(index.records(), 3u);
    const auto& racing = index.groups[2];
    ASSERT_EQ(racing.size(), 2u);
    EXPECT_EQ(racing[0].name, "r1");
    EXPECT_EQ(racing[0].text2, "r1.ads");
    EXPECT_EQ(racing[0].text3, "Title One");
    EXPECT_EQ(racing[0].text4, "Artist One");
    EXPECT_EQ(racing[0].text5, "More");
    EXPECT_EQ(racing[0].number, 7u);
    EXPECT_EQ(racing[1].number, 8u);

    // Version 1 records hold four texts and the number, so the fifth text given here is not read
    // back and text5 stays empty.
    const MusicIndex v1 = MusicIndex::parse(stream_index("MSEQ", 1, {{{"a", "b", "c", "d", "ignored", 5}}}));
    ASSERT_EQ(v1.groups.size(), 1u);
    EXPECT_EQ(v1.groups[0][0].text4, "d");
    EXPECT_EQ(v1.groups[0][0].text5, "");
    EXPECT_EQ(v1.groups[0][0].number, 5u);
}

TEST(MusicIndex, ATextRunsToTheEndOfTheFile) {
    Bytes b = stream_index("MADS", 1, {{{"a", "b", "c", "d", "", 0}}});
    b.back() = 'x'; // the last text ("d") loses its zero byte
    // Without a zero byte the text ends where the file ends, so the overwritten byte becomes its
    // last letter and nothing is thrown.
    EXPECT_EQ(MusicIndex::parse(b).groups[0][0].text4, "dx");
}

TEST(MusicIndex, RefusesWithItsMessages) {
    const Bytes good = stream_index("MADS", 2, {{{"a", "b", "c", "d", "e", 0}}});
    // Each damaged copy differs from the good image in one byte, so each refusal below has a
    // single cause.
    Bytes magic = good;
    magic[0] = 'X';
    Bytes version = good;
    version[4] = 3;
    Bytes groups = good;
    // 200 groups need a table of 200 × 8 = 1,600 bytes, far more than the file has.
    groups[12] = 200;
    Bytes records = good;
    records[24] = 2; // two records where the file holds one and its texts
    Bytes text = good;
    text[28] = 0xF0; // the first record's name starts past the end
    EXPECT_EQ(parse_error(magic), "music index: wrong magic");
    // 19 bytes are one short of the header. The magic itself is intact, yet the message is the
    // same.
    EXPECT_EQ(parse_error(Bytes(good.begin(), good.begin() + 19)), "music index: wrong magic");
    EXPECT_EQ(parse_error(version), "music index: unknown version 3");
    EXPECT_EQ(parse_error(groups), "music index: truncated");
    EXPECT_EQ(parse_error(text), "sound index: a string starts past the end");
    // Two 24-byte records at 28 need 76 bytes; the file has 28 + 24 + 10 text bytes.
    EXPECT_EQ(parse_error(records), "music index: truncated");
}

// Each group's range lies inside the file when looked at alone. Together the groups would give
// 2,000 records of 20 bytes, 40,000 bytes out of a file of about 16 KB, so it is the total that
// has to be refused.
TEST(MusicIndex, OverlappingGroupsCannotMultiplyTheFile) {
    // 2,000 groups that all name the same records: more records than the file can hold.
    std::vector<std::vector<StreamIndexRecord>> one{{{"a", "b", "c", "d", "", 0}}};
    Bytes b = stream_index("MADS", 1, one);
    const std::uint32_t record_at = 28;
    // Keeps only the header of the small image, since the new table takes 16,000 bytes instead of
    // 8.
    Bytes many(b.begin(), b.begin() + 20);
    many[12] = 0xD0; // 2,000 groups
    many[13] = 0x07;
    const std::size_t table_end = 20 + 8 * 2000;
    for (int k = 0; k < 2000; ++k)
        for (const std::uint32_t v : {static_cast<std::uint32_t>(table_end), 1u})
            torv::put_u32(many, v);
    // One record and its texts after the table, its offsets moved along.
    Bytes record(b.begin() + record_at, b.begin() + record_at + 20);
    // The four text offsets count from the start of the file, so each grows by the distance the
    // record moved, 16,020 - 28 = 15,992. Left alone they would point into the table. The fifth
    // field, the number, is 0 and is not moved.
    for (int f = 0; f < 4; ++f) {
        std::uint32_t off = 0;
        for (int i = 3; i >= 0; --i) off = (off << 8) | record[f * 4 + i];
        off += static_cast<std::uint32_t>(table_end - record_at);
        torv::put_le32_at(record, f * 4, off);
    }
    many.insert(many.end(), record.begin(), record.end());
    many.insert(many.end(), b.begin() + record_at + 20, b.end());
    EXPECT_EQ(parse_error(many), "music index: too many records");
}

TEST(StreamGroups, NamesAndNumbers) {
    EXPECT_EQ(sound::stream_group("racing"), 2);
    EXPECT_EQ(sound::stream_group("start"), 0);
    EXPECT_EQ(sound::stream_group("last_goal"), 26);
    // The lookup by name is exact, including case, and gives -1 where no group matches.
    EXPECT_EQ(sound::stream_group("Racing"), -1);
    EXPECT_EQ(sound::stream_group(""), -1);
    EXPECT_EQ(sound::stream_group_name(16), "autodemo");
    EXPECT_EQ(sound::stream_group_name(27), std::nullopt);
}

Bytes marker_bytes(std::uint32_t rate, std::uint32_t loop, const std::vector<std::vector<std::uint32_t>>& marks) {
    return marker_file({rate, loop, marks});
}

// The counterpart of parse_error for marker files, with the same "(parsed)" result when nothing is
// thrown.
std::string marker_error(const Bytes& bytes) {
    try {
        sound::parse_markers(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(Markers, ReadsRateLengthAndLists) {
    const Bytes file = marker_bytes(44100, 88200, {{1, 2, 3}, {}, {7}});
    const auto markers = sound::parse_markers(file);
    EXPECT_EQ(markers.rate, 44100u);
    EXPECT_EQ(markers.loop_length, 88200u);
    // The file was built from three lists, but a parsed block has 32 of them.
    ASSERT_EQ(markers.lists.size(), 32u);
    EXPECT_EQ(markers.lists[0], (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(markers.lists[1].empty());
    EXPECT_EQ(markers.lists[2], (std::vector<std::uint32_t>{7}));
    // Cut at every length: the magic first, then the block, then the marks.
    for (std::size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string error = marker_error(cut);
        // Sizes 0 to 3 cannot hold the four magic bytes. From 4 on the magic matches, and what is
        // missing belongs to the block or to the marks.
        EXPECT_EQ(error, size < 4 ? "BMRK: wrong magic" : "markers: truncated") << size;
    }
    EXPECT_EQ(marker_error(Bytes{'B', 'M', 'R', 'X'}), "BMRK: wrong magic");
}

// In a marker file the block follows the 4-byte magic. Its 32 counts start 12 bytes into the
// block, at 16 in the file, and the 32 positions follow at 16 + 32 × 4 = 144.
TEST(Markers, CountsAndPositionsOutOfTheFileAreTruncated) {
    Bytes file = marker_bytes(1, 1, {{5}});
    // List 0's count to 2^32 - 1: 16 GiB of marks the file does not have.
    for (int k = 0; k < 4; ++k) file[16 + k] = 0xFF;
    EXPECT_EQ(marker_error(file), "markers: truncated");
    file = marker_bytes(1, 1, {{5}});
    for (int k = 0; k < 4; ++k) file[144 + k] = 0xFF; // list 0's position
    EXPECT_EQ(marker_error(file), "markers: truncated");
    // Lists may share their marks.
    file = marker_bytes(1, 1, {{5}, {6}});
    // List 1 keeps its count of one but takes list 0's position, so it reads 5 and no longer 6.
    for (int k = 0; k < 4; ++k) file[148 + k] = file[144 + k];
    const auto shared = sound::parse_markers(file);
    EXPECT_EQ(shared.lists[1], (std::vector<std::uint32_t>{5}));
}

// The empty list between the filled ones shows that lists keep their index: 5 has to come back in
// list 2, not in list 1.
MarkerBlock two_lists() { return {48000, 96000, {{10, 20, 30}, {}, {5}}}; }

// In a version 1 stream index a record's number is the file offset of its marker block, and 0
// stands for no block. A record without a block still gets its 32 lists, all of them empty.
TEST(MusicIndex, Version1StreamRecordsCarryTheirMarkers) {
    StreamIndexRecord marked{"r1", "r1.ads", "Title", "Artist", "", 0, two_lists()};
    StreamIndexRecord plain{"r2", "r2.ads", "", "", "", 0};
    const MusicIndex index = MusicIndex::parse(stream_index("MADS", 1, {{marked, plain}}));
    const auto& r1 = index.groups.at(0).at(0);
    EXPECT_NE(r1.number, 0u); // the block's offset
    EXPECT_EQ(r1.markers.rate, 48000u);
    EXPECT_EQ(r1.markers.loop_length, 96000u);
    ASSERT_EQ(r1.markers.lists.size(), 32u);
    EXPECT_EQ(r1.markers.lists[0], (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_TRUE(r1.markers.lists[1].empty());
    EXPECT_EQ(r1.markers.lists[2], (std::vector<std::uint32_t>{5}));
    const auto& r2 = index.groups[0][1];
    EXPECT_EQ(r2.number, 0u);
    EXPECT_EQ(r2.markers.rate, 0u);
    EXPECT_EQ(r2.markers.lists.size(), 32u);
}

// True for the state of a record whose block was not read: rate and length 0, and 32 empty lists.
// The count is part of the rule, so a record without lists does not pass.
bool empty_markers(const sound::MusicRecord& r) {
    if (r.markers.rate != 0 || r.markers.loop_length != 0 || r.markers.lists.size() != 32) return false;
    for (const auto& list : r.markers.lists)
        if (!list.empty()) return false;
    return true;
}

TEST(MusicIndex, OnlyVersion1StreamIndexesHaveMarkers) {
    StreamIndexRecord marked{"r1", "r1.ads", "", "", "", 0, two_lists()};
    const Bytes v1 = stream_index("MADS", 1, {{marked}});
    // The only group's records start at 28, and the number follows four 4-byte text offsets, hence
    // + 16.
    const std::uint32_t block = torv::rd32(v1, 28 + 16);
    // The same number in a sequenced index, and in a version 2 stream index, is a number.
    Bytes mseq = v1;
    // Only the magic changes, so the number still leads to a readable block, and it is the kind of
    // index alone that keeps the markers empty.
    std::memcpy(mseq.data(), "MSEQ", 4);
    const MusicIndex sequenced = MusicIndex::parse(mseq);
    EXPECT_EQ(sequenced.groups[0][0].number, block);
    EXPECT_TRUE(empty_markers(sequenced.groups[0][0]));
    StreamIndexRecord numbered{"r1", "r1.ads", "", "", "", 200};
    Bytes v2 = stream_index("MADS", 2, {{numbered}});
    // A longer image would be cut by the resize, and the block would no longer belong to a whole
    // index.
    ASSERT_LT(v2.size(), 200u);
    const Bytes tail = marker_block(two_lists(), 200, 200);
    v2.resize(200, 0);
    v2.insert(v2.end(), tail.begin(), tail.end()); // a readable block at that offset
    const MusicIndex streamed = MusicIndex::parse(v2);
    EXPECT_EQ(streamed.groups[0][0].number, 200u);
    EXPECT_TRUE(empty_markers(streamed.groups[0][0]));
}

// The damage stays within one record: the parse does not throw, and the neighbour's markers are
// read as usual. A bad text offset, in contrast, refuses the whole index.
TEST(MusicIndex, AMarkerBlockThatCannotBeReadLeavesTheMarkersEmpty) {
    StreamIndexRecord marked{"r1", "r1.ads", "", "", "", 0, two_lists()};
    StreamIndexRecord after{"r2", "r2.ads", "", "", "", 0, MarkerBlock{1, 2, {{3}}}};
    const Bytes good = stream_index("MADS", 1, {{marked, after}});
    const std::uint32_t block = torv::rd32(good, 28 + 16);
    const std::uint32_t second = torv::rd32(good, 28 + 20 + 16);
    // Fewer than 268 bytes at the offset: the last record's block cut short.
    const Bytes cut(good.begin(), good.begin() + second + 267);
    // The cut leaves 267 bytes, one short of the block's fixed part of 12 + 32 × 4 + 32 × 4 = 268.
    // The first record's block lies before the cut and stays whole.
    const MusicIndex short_block = MusicIndex::parse(cut);
    EXPECT_EQ(short_block.groups[0][0].markers.lists[0], (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_TRUE(empty_markers(short_block.groups[0][1]));
    EXPECT_EQ(short_block.groups[0][1].number, second);
    // A list past the end, and an offset past the file.
    Bytes list_past = good;
    // Offset 12 in the block is list 0's count. One unreadable list empties the whole record,
    // including list 2, which is intact.
    for (int k = 0; k < 4; ++k) list_past[block + 12 + k] = 0xFF;
    const MusicIndex bad_list = MusicIndex::parse(list_past);
    EXPECT_TRUE(empty_markers(bad_list.groups[0][0]));
    EXPECT_EQ(bad_list.groups[0][1].markers.lists[0], (std::vector<std::uint32_t>{3}));
    Bytes far = good;
    for (int k = 0; k < 4; ++k) far[28 + 16 + k] = 0xFF;
    EXPECT_TRUE(empty_markers(MusicIndex::parse(far).groups[0][0]));
}

TEST(MusicIndex, SharedMarkerBlocksCannotMultiplyTheFile) {
    // 400 records share one block of 64 Ki marks: 26 Mi marks, past the index's 16 Mi.
    std::vector<std::uint32_t> marks(64 * 1024);
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = static_cast<std::uint32_t>(i);
    std::vector<StreamIndexRecord> records(400, StreamIndexRecord{"r", "r.ads", "", "", "", 0});
    records[0].markers = MarkerBlock{48000, 0, {marks}};
    Bytes b = stream_index("MADS", 1, {records});
    const std::uint32_t block = torv::rd32(b, 28 + 16);
    // The later records were built without a block. Writing the first one's offset into their
    // number makes all 400 lead to the same marks.
    for (std::size_t i = 1; i < records.size(); ++i)
        torv::put_le32_at(b, 28 + 20 * i + 16, block);
    const MusicIndex index = MusicIndex::parse(b);
    std::size_t with = 0, total = 0;
    for (const auto& r : index.groups[0]) {
        with += !r.markers.lists[0].empty();
        total += r.markers.lists[0].size();
    }
    EXPECT_EQ(with, 256u); // 256 x 64 Ki = 16 Mi
    EXPECT_EQ(total, 16u << 20);
    // Records take their marks in order until the limit is used up, so 255 is the last with its
    // full list and 256 the first without. Reaching the limit leaves markers out and does not
    // throw.
    EXPECT_EQ(index.groups[0][255].markers.lists[0].back(), 65535u);
    EXPECT_TRUE(empty_markers(index.groups[0][256]));
}

TEST(MusicIndex, HostileCountsAreTruncated) {
    const Bytes good = stream_index("MADS", 1, {{{"a", "b", "c", "d", "", 0}}});
    // These counts would slip through a size worked out in 32 bits: 0x20000000 × 8 and 0x80000000
    // × 8 are both 0 modulo 2^32, which looks like an empty table.
    for (const std::uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x20000000u}) {
        Bytes groups = good;
        torv::put_le32_at(groups, 12, count);
        EXPECT_EQ(parse_error(groups), "music index: truncated");
        Bytes records = good;
        torv::put_le32_at(records, 24, count);
        EXPECT_EQ(parse_error(records), "music index: truncated");
    }
}

// A prefix may parse or be refused, and both pass; another exception fails the test. The lengths
// start at 0, an empty span.
TEST(MusicIndex, EveryPrefixParsesOrThrowsAFormatError) {
    StreamIndexRecord marked{"r1", "r1.ads", "T", "A", "", 0, two_lists()};
    const Bytes v1 = stream_index("MADS", 1, {{}, {marked, {"r2", "x", "", "", "", 0}}, {marked}});
    const Bytes v2 = stream_index("MADS", 2, {{{"a", "b", "c", "d", "e", 3}}});
    const Bytes markers = marker_file(two_lists());
    for (const Bytes* file : {&v1, &v2, &markers})
        for (std::size_t n = 0; n < file->size(); ++n) {
            const std::span<const std::uint8_t> prefix(file->data(), n);
            try {
                // The loop goes over pointers so that the address tells which parser the bytes
                // belong to.
                if (file == &markers) sound::parse_markers(prefix);
                else MusicIndex::parse(prefix);
            } catch (const torv::FormatError&) {
            }
        }
    // Cut inside the last record's marks: the index stands, that record's markers are empty.
    const MusicIndex cut = MusicIndex::parse(std::span(v1.data(), v1.size() - 1));
    // Both marked records were built from the same data, but only the one whose marks reach the
    // end of the file loses them.
    EXPECT_TRUE(empty_markers(cut.groups[2][0]));
    EXPECT_FALSE(empty_markers(cut.groups[1][0]));
}

} // namespace
} // namespace kelv::test
