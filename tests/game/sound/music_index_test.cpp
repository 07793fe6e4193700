#include "game/sound/music_index.h"

#include "engine/base/error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using sound::MusicIndex;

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

    const MusicIndex v1 = MusicIndex::parse(stream_index("MSEQ", 1, {{{"a", "b", "c", "d", "ignored", 5}}}));
    ASSERT_EQ(v1.groups.size(), 1u);
    EXPECT_EQ(v1.groups[0][0].text4, "d");
    EXPECT_EQ(v1.groups[0][0].text5, "");
    EXPECT_EQ(v1.groups[0][0].number, 5u);
}

TEST(MusicIndex, ATextRunsToTheEndOfTheFile) {
    Bytes b = stream_index("MADS", 1, {{{"a", "b", "c", "d", "", 0}}});
    b.back() = 'x'; // the last text ("d") loses its zero byte
    EXPECT_EQ(MusicIndex::parse(b).groups[0][0].text4, "dx");
}

TEST(MusicIndex, RefusesWithItsMessages) {
    const Bytes good = stream_index("MADS", 2, {{{"a", "b", "c", "d", "e", 0}}});
    Bytes magic = good;
    magic[0] = 'X';
    Bytes version = good;
    version[4] = 3;
    Bytes groups = good;
    groups[12] = 200;
    Bytes records = good;
    records[24] = 2; // two records where the file holds one and its texts
    Bytes text = good;
    text[28] = 0xF0; // the first record's name starts past the end
    EXPECT_EQ(parse_error(magic), "music index: wrong magic");
    EXPECT_EQ(parse_error(Bytes(good.begin(), good.begin() + 19)), "music index: wrong magic");
    EXPECT_EQ(parse_error(version), "music index: unknown version 3");
    EXPECT_EQ(parse_error(groups), "music index: truncated");
    EXPECT_EQ(parse_error(text), "sound index: a string starts past the end");
    // Two 24-byte records at 28 need 76 bytes; the file has 28 + 24 + 10 text bytes.
    EXPECT_EQ(parse_error(records), "music index: truncated");
}

TEST(MusicIndex, OverlappingGroupsCannotMultiplyTheFile) {
    // 2,000 groups that all name the same records: more records than the file can hold.
    std::vector<std::vector<StreamIndexRecord>> one{{{"a", "b", "c", "d", "", 0}}};
    Bytes b = stream_index("MADS", 1, one);
    const std::uint32_t record_at = 28;
    Bytes many(b.begin(), b.begin() + 20);
    many[12] = 0xD0; // 2,000 groups
    many[13] = 0x07;
    const std::size_t table_end = 20 + 8 * 2000;
    for (int k = 0; k < 2000; ++k)
        for (const std::uint32_t v : {static_cast<std::uint32_t>(table_end), 1u})
            for (int i = 0; i < 4; ++i) many.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // One record and its texts after the table, its offsets moved along.
    Bytes record(b.begin() + record_at, b.begin() + record_at + 20);
    for (int f = 0; f < 4; ++f) {
        std::uint32_t off = 0;
        for (int i = 3; i >= 0; --i) off = (off << 8) | record[f * 4 + i];
        off += static_cast<std::uint32_t>(table_end - record_at);
        for (int i = 0; i < 4; ++i) record[f * 4 + i] = static_cast<std::uint8_t>(off >> (8 * i));
    }
    many.insert(many.end(), record.begin(), record.end());
    many.insert(many.end(), b.begin() + record_at + 20, b.end());
    EXPECT_EQ(parse_error(many), "music index: too many records");
}

TEST(StreamGroups, NamesAndNumbers) {
    EXPECT_EQ(sound::stream_group("racing"), 2);
    EXPECT_EQ(sound::stream_group("start"), 0);
    EXPECT_EQ(sound::stream_group("last_goal"), 26);
    EXPECT_EQ(sound::stream_group("Racing"), -1);
    EXPECT_EQ(sound::stream_group(""), -1);
    EXPECT_EQ(sound::stream_group_name(16), "autodemo");
    EXPECT_EQ(sound::stream_group_name(27), std::nullopt);
}

// A marker file with list i holding marks[i] right after the block.
Bytes marker_bytes(std::uint32_t rate, std::uint32_t loop, const std::vector<std::vector<std::uint32_t>>& marks) {
    Bytes out = {'B', 'M', 'R', 'K'};
    const auto put = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put(0);
    put(rate);
    put(loop);
    std::uint32_t at = 272;
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t n = i < marks.size() ? marks[i].size() : 0;
        put(static_cast<std::uint32_t>(n));
        positions.push_back(n ? at : 0);
        at += static_cast<std::uint32_t>(4 * n);
    }
    for (std::uint32_t p : positions) put(p);
    for (const auto& list : marks)
        for (std::uint32_t m : list) put(m);
    return out;
}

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
    ASSERT_EQ(markers.lists.size(), 32u);
    EXPECT_EQ(markers.lists[0], (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(markers.lists[1].empty());
    EXPECT_EQ(markers.lists[2], (std::vector<std::uint32_t>{7}));
    // Cut at every length: the magic first, then the block, then the marks.
    for (std::size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string error = marker_error(cut);
        EXPECT_EQ(error, size < 4 ? "BMRK: wrong magic" : "markers: truncated") << size;
    }
    EXPECT_EQ(marker_error(Bytes{'B', 'M', 'R', 'X'}), "BMRK: wrong magic");
}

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
    for (int k = 0; k < 4; ++k) file[148 + k] = file[144 + k];
    const auto shared = sound::parse_markers(file);
    EXPECT_EQ(shared.lists[1], (std::vector<std::uint32_t>{5}));
}

} // namespace
} // namespace kelv::test
