/*
 * Checks the PSU save reader and writer byte by byte. Images come from psu_image, or entry by
 * entry from card_entry, then get cut or altered before read_psu parses them; error_of turns the
 * outcome into text to compare. The offsets used throughout rest on one layout: 512-byte entries
 * for the folder, "." and "..", then for each file an entry followed by its data, padded to a
 * multiple of 1,024. The writer tests compare write_psu with the same built image and feed its
 * output back to the reader.
 */
#include "engine/saves/psu.h"

#include "tests/support/card_images.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kelv::test::card_entry;
using kelv::test::psu_image;
using torv::ps2::McFile;

// The bytes step by 17 modulo 256, so they repeat after 256 positions, and a different seed shifts
// the run. Data taken from a wrong offset or from another file therefore shows up as a mismatch:
// seed 1 starts 1, 18, 35, while seed 2 starts 2, 19, 36.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 17 + seed);
    return out;
}
// Gives "read" when parsing succeeds, so a missing failure shows as a plain text mismatch. An
// exception of another type is not caught here and fails the calling test.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
    try {
        torv::ps2::read_psu(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "read";
}
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

TEST(Psu, ReadsFilesPaddedToWholeKilobytes) {
    // Padding of 0xAB: a reader that took the next entry too early would read it as a mode.
    const std::vector<kelv::test::PsuFile> files{{"a1000", pattern(1000, 1)}, {"b1024", pattern(1024, 2)},
                                                 {"c1025", pattern(1025, 3)}, {"d0", {}}, {"e1", {9}}};
    // The six numbers run from seconds up to the year: 30, 0, 18, 24, 12, 2004 is 18:00:30 on 24
    // December 2004.
    const auto bytes = psu_image("BASLUS-20000SAVE", files, {30, 0, 18, 24, 12, 2004}, 0xAB);
    // Entry offsets: header, ".", "..", then a1000 at 1,536 (data 2,048), b1024 at 3,072 (data
    // 3,584), c1025 at 4,608 (data 5,120, next 2,048 on), d0 at 7,168, e1 right after it.
    EXPECT_EQ(bytes.size(), 7168u + 512 + 512 + 1024);
    EXPECT_EQ(torv::ps2::entry_name(std::span(bytes).subspan(3072, 512)), "b1024");
    EXPECT_EQ(torv::ps2::entry_name(std::span(bytes).subspan(4608, 512)), "c1025");
    EXPECT_EQ(torv::ps2::entry_name(std::span(bytes).subspan(7168, 512)), "d0");
    EXPECT_EQ(torv::ps2::entry_name(std::span(bytes).subspan(7680, 512)), "e1");
    const auto folder = torv::ps2::read_psu(bytes);
    EXPECT_EQ(folder.name, "BASLUS-20000SAVE");
    EXPECT_EQ(folder.modified, 1103878830); // 2004-12-24 18:00:30 in Japan
    ASSERT_EQ(folder.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(folder.files[i], (McFile{files[i].name, files[i].bytes})) << files[i].name;
}

TEST(Psu, HeaderOfOnlyDotEntriesGivesAFolderWithoutFiles) {
    const auto folder = torv::ps2::read_psu(psu_image("EMPTY", {}));
    EXPECT_EQ(folder.name, "EMPTY");
    EXPECT_TRUE(folder.files.empty());
    // A count of 0 reads nothing after the header, and bytes past the entries are ignored.
    auto none = psu_image("EMPTY", {});
    // Byte 4 is the low byte of the entry count, which includes the "." and ".." entries, so
    // clearing it turns the count of 2 into 0.
    none[4] = 0;
    append(none, std::vector<std::uint8_t>(700, 0x55));
    EXPECT_TRUE(torv::ps2::read_psu(none).files.empty());
}

// Mode 0x0010 carries the file bit but not 0x8000, the in-use bit, and "loose" is still read. SUB
// claims 5,000 bytes, yet the next entry follows it directly; a reader that skipped that length
// would run past the end and lose "loose". The count of 4 covers ".", "..", SUB and loose.
TEST(Psu, FileWithoutTheInUseBitIsReadAndASubfolderTakesNoData) {
    std::vector<std::uint8_t> bytes = card_entry(0x8427, 4, 0, "SAVE");
    append(bytes, card_entry(0x8427, 0, 0, "."));
    append(bytes, card_entry(0xA426, 0, 0, ".."));
    append(bytes, card_entry(0x8427, 5000, 0, "SUB"));
    append(bytes, card_entry(0x0010, 3, 0, "loose"));
    append(bytes, {7, 8, 9});
    const auto folder = torv::ps2::read_psu(bytes);
    ASSERT_EQ(folder.files.size(), 1u);
    EXPECT_EQ(folder.files[0], (McFile{"loose", {7, 8, 9}}));
}

TEST(Psu, DataEndingAtTheFilesEndIsReadOneByteMoreIsNot) {
    const auto whole = psu_image("SAVE", {{"last", pattern(700, 5)}});
    // The cut at 2,748 bytes drops the padding after the last file, so the reader must ask for the
    // 700 data bytes and not for the rounded 1,024.
    const std::vector<std::uint8_t> exact(whole.begin(), whole.begin() + 1536 + 512 + 700);
    EXPECT_EQ(torv::ps2::read_psu(exact).files.at(0).bytes, pattern(700, 5));
    const std::vector<std::uint8_t> short_one(exact.begin(), exact.end() - 1);
    EXPECT_EQ(error_of(short_one), "psu: truncated file last");
}

TEST(Psu, EveryFailureText) {
    const auto good = psu_image("SAVE", {{"one", pattern(100, 1)}, {"two", pattern(2000, 2)}});
    struct Case {
        const char* note;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({"1,535 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 1535), "psu: too short"});
    auto file_header = good;
    // The mode is stored low byte first, so these two bytes make 0x8497, the mode of a file where
    // a directory is needed.
    file_header[0] = 0x97;
    file_header[1] = 0x84;
    cases.push_back({"header of a file", file_header, "psu: not a save directory"});
    auto unused = good;
    unused[1] = 0x04;
    cases.push_back({"header not in use", unused, "psu: not a save directory"});
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("a\\b"), std::string(32, 'n')})
        cases.push_back({"bad folder name", psu_image(name, {}), "psu: bad directory name"});
    auto more = good;
    // The image holds four entries, two of them dots. The fifth is looked for past the end, before
    // any file name is known, so the text names no file.
    more[4] = 9;
    cases.push_back({"more entries than the file", more, "psu: truncated"});
    cases.push_back({"bad file name", psu_image("SAVE", {{"x\\y", {1}}}), "psu: bad file name"});
    // "one" takes 1,024 bytes from 2,048, which puts the entry of "two" at 3,072 and its data at
    // 3,584; 1,999 of its 2,000 bytes remain.
    cases.push_back({"file past the end", std::vector<std::uint8_t>(good.begin(), good.begin() + 3584 + 1999),
                     "psu: truncated file two"});
    for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.expected) << c.note;
}

TEST(Psu, CutAnywhereGivesAClearError) {
    const auto whole = psu_image("SAVE", {{"one", pattern(1500, 1)}, {"two", {}}, {"three", pattern(3000, 2)}});
    ASSERT_EQ(torv::ps2::read_psu(whole).files.size(), 3u);
    const std::set<std::string> texts{"psu: too short", "psu: truncated", "psu: truncated file one", "psu: truncated file three"};
    // Cuts below 1,536 are too short for the three leading entries. At 2,048 the entry of "one" is
    // there without its data; at 3,584 its data is complete, but the next entry at 4,096 is
    // missing. The last cut, 7,680, still falls before 8,120, where the data of "three" ends, so
    // no cut yields a readable image.
    for (std::size_t cut = 0; cut < whole.size(); cut += 512) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + cut);
        EXPECT_TRUE(texts.count(error_of(part))) << cut << ": " << error_of(part);
    }
    // One byte short of each file's data.
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 2048 + 1499)), "psu: truncated file one");
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 4608 + 2999)), "psu: truncated file three");
}

TEST(Psu, HugeEntryCountStopsAtTheFilesEnd) {
    auto bytes = psu_image("SAVE", {{"one", {1}}});
    // The count becomes 4,294,967,295. The reader has to stop at the first entry that isn't there;
    // an allocation failure from sizing storage by this number would not be a FormatError and
    // would escape error_of.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;
    EXPECT_EQ(error_of(bytes), "psu: truncated");
}

} // namespace

namespace {

TEST(PsuWrite, MatchesTheBuiltLayoutAndReadsBack) {
    const torv::ps2::McDir folder{"BIKELV-90001GAMEDATA",
                                  {{"icon0.ico", pattern(1500, 3)}, {"empty", {}}, {"thumbnail", pattern(1024, 9)}},
                                  1104505200}; // 2005-01-01 00:00 in the card's Japan time
    const std::vector<std::uint8_t> written = torv::ps2::write_psu(folder);
    // No time or padding is passed here, so the match also depends on the defaults of psu_image
    // agreeing with the folder's time and the writer's fill bytes.
    EXPECT_EQ(written, psu_image(folder.name, {{"icon0.ico", pattern(1500, 3)}, {"empty", {}}, {"thumbnail", pattern(1024, 9)}}));
    EXPECT_EQ(torv::ps2::read_psu(written), folder);
}

TEST(PsuWrite, RefusesNamesTheReaderRefuses) {
    // Same idea as error_of, for the writer: "written" means that no FormatError was thrown.
    const auto error = [](const torv::ps2::McDir& folder) {
        try {
            torv::ps2::write_psu(folder);
        } catch (const torv::FormatError& e) {
            return std::string(e.what());
        }
        return std::string("written");
    };
    EXPECT_EQ(error({"a/b", {}, 1}), "psu: bad directory name");
    EXPECT_EQ(error({"ok", {{"..", {}}}, 1}), "psu: bad file name");
    EXPECT_EQ(error({std::string(32, 'x'), {}, 1}), "psu: bad directory name");
}

} // namespace
