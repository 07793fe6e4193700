// The MADS music index in its simple form: records found by a scan over the file.

#include "engine/audio/bgm_index.h"
#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v low byte first. A buffer that is too short grows with zeros, so the caller may write
// past the end, and the bytes around the four stay as they were.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A file laid out by hand: the magic, then the caller's words, then texts appended.
struct Index {
    Bytes bytes;
    // Eight bytes stand before the first record: the four letters of the magic and one zero word.
    // That is why the tests put their first record at byte 8.
    Index() {
        bytes.assign(8, 0);
        std::memcpy(bytes.data(), "MADS", 4);
    }
    // Returns the offset at which the text starts, taken before the insert, ready to go into a
    // record word. With `terminated` false the text has to be the last one added, or it would run
    // on into the next.
    std::uint32_t text(const std::string& t, bool terminated = true) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), t.begin(), t.end());
        if (terminated) bytes.push_back(0);
        return at;
    }
    // A record at byte `at` (the texts must be added after the record area).
    void record(std::size_t at, std::uint32_t name, std::uint32_t file, std::uint32_t t3, std::uint32_t t4) {
        put32(bytes, at, name);
        put32(bytes, at + 4, file);
        put32(bytes, at + 8, t3);
        put32(bytes, at + 12, t4);
        // Fills the fifth word, so that a record takes 20 bytes. No expectation depends on this
        // value.
        put32(bytes, at + 16, 0xDEADBEEF);
    }
};

// Gives the message of a FormatError, or an empty string when parsing succeeds. An exception of
// another type passes through and fails the test.
std::string error_of(const Bytes& b) {
    try {
        (void)torv::parse_bgm_index(b);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

TEST(BgmIndex, ShortFilesAndTheMagic) {
    EXPECT_EQ(error_of({}), "not a MADS index");
    EXPECT_EQ(error_of({'M', 'A', 'D'}), "not a MADS index");
    EXPECT_EQ(error_of(Bytes{'S', 'A', 'D', 'S', 0, 0, 0, 0}), "not a MADS index");
    // One record needs 8 + 20 = 28 bytes, so 27 is the longest file that cannot hold one. It gives
    // an empty list and no error.
    Bytes short_one(27, 0);
    std::memcpy(short_one.data(), "MADS", 4);
    EXPECT_TRUE(torv::parse_bgm_index(short_one).empty());
    EXPECT_TRUE(torv::parse_bgm_index(Bytes{'M', 'A', 'D', 'S'}).empty());
}

TEST(BgmIndex, RecordsInFileOrderWithTheirTexts) {
    Index x;
    // Room for the header at 0, a record at 8, eight bytes of garbage at 28 and a record at 36,
    // which ends at 56. It has to be reserved first because texts are appended at the end.
    x.bytes.resize(8 + 40 + 8, 0);
    // Garbage in front of the second record: the scan steps over it four bytes at a time.
    put32(x.bytes, 28, 0xFFFFFFFF), put32(x.bytes, 32, 3);
    const std::uint32_t n1 = x.text("race_01"), f1 = x.text("race_01.ads"), t1 = x.text("Title");
    const std::uint32_t n2 = x.text("menu"), f2 = x.text("menu_theme.ads");
    x.record(8, n1, f1, t1, 0x7FFFFFFF);
    // Offsets may be shared: this record reuses two texts of the first one as its third and
    // fourth.
    x.record(36, n2, f2, f1, t1);
    const std::vector<torv::BgmTrack> tracks = torv::parse_bgm_index(x.bytes);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "race_01");
    EXPECT_EQ(tracks[0].file, "race_01.ads");
    EXPECT_EQ(tracks[0].text3, "Title");
    EXPECT_EQ(tracks[0].text4, "") << "an offset outside the file gives an empty text";
    EXPECT_EQ(tracks[1].name, "menu");
    EXPECT_EQ(tracks[1].file, "menu_theme.ads");
    EXPECT_EQ(tracks[1].text3, "race_01.ads");
    EXPECT_EQ(tracks[1].text4, "Title");
}

TEST(BgmIndex, InvalidRecordsAreSkippedAndRepeatedNamesKeptOnce) {
    struct Case {
        const char* what;
        std::string name, file;
        bool valid;
    };
    // The suffix counts towards the length limit: 251 + 4 = 255 characters fit, 252 + 4 = 256 do
    // not.
    const Case cases[] = {
        {"a fitting pair", "race_02", "race_02.ads", true},
        {"a name that is no prefix of the file", "race_02", "r02.ads", false},
        {"a file without .ads", "race_02", "race_02.adp", false},
        {"an empty name fits every file", "", "x.ads", true},
        {"a 255-character file", std::string(251, 'a'), std::string(251, 'a') + ".ads", true},
        {"a 256-character file", std::string(252, 'a'), std::string(252, 'a') + ".ads", false},
    };
    for (const Case& c : cases) {
        Index x;
        // Space for the header and exactly one record, so the texts start at byte 28.
        x.bytes.resize(28, 0);
        const std::uint32_t n = x.text(c.name), f = x.text(c.file);
        x.record(8, n, f, 0, 0);
        EXPECT_EQ(torv::parse_bgm_index(x.bytes).size(), c.valid ? 1u : 0u) << c.what;
    }

    // A repeated name still counts as a record: the scan moves 20 bytes past it.
    Index x;
    // Three records in a row at 8, 28 and 48; the texts follow from byte 68.
    x.bytes.resize(8 + 60, 0);
    const std::uint32_t n = x.text("race_03"), f = x.text("race_03.ads"), g = x.text("race_03b.ads");
    x.record(8, n, f, 0, 0);
    // This pair fits by itself, since "race_03" is a prefix of "race_03b.ads". It is dropped only
    // because the name is already taken, and its other file name shows which record was kept.
    x.record(28, n, g, 0, 0);
    x.record(48, n, f, 0, 0);
    const std::vector<torv::BgmTrack> tracks = torv::parse_bgm_index(x.bytes);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].file, "race_03.ads") << "the first record of a name wins";
}

TEST(BgmIndex, TextsThatRunToTheEndOfTheFile) {
    Index x;
    x.bytes.resize(28, 0);
    const std::uint32_t n = x.text("a"), f = x.text("a.ads");
    const std::uint32_t long_text = x.text(std::string(300, 'l'));
    // Added last, so that nothing but the end of the file stops it.
    const std::uint32_t open_text = x.text("open", false);
    x.record(8, n, f, long_text, open_text);
    const std::vector<torv::BgmTrack> tracks = torv::parse_bgm_index(x.bytes);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].text3, std::string(256, 'l')) << "at most 256 characters";
    EXPECT_EQ(tracks[0].text4, "open") << "up to the end of the file";

    // A file name whose terminator is past the end is no record.
    Index y;
    y.bytes.resize(28, 0);
    const std::uint32_t yn = y.text("b");
    // The pair would fit if the terminator were there. A missing one is accepted for the fourth
    // text above, but not for the file name.
    const std::uint32_t yf = y.text("b.ads", false);
    y.record(8, yn, yf, 0, 0);
    EXPECT_TRUE(torv::parse_bgm_index(y.bytes).empty());
}

} // namespace
