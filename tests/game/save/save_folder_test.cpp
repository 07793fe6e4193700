/*
 * Checks the naming and writing rules of save folders: the 42-bit id held in seven letters, plain
 * file names, double-byte titles, random words and whole-file writes. The cases share no state,
 * and those that touch the disk work in a TempDir of their own. Where a case needs a fresh random
 * generator or must change process-wide state, such as the file size limit or the user id, that
 * part runs in a child process. Its results are checked in the child or come back through files.
 */
#include "game/save/save_folder.h"

#include "engine/saves/memory_card.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SaveFolder, FolderIdReadsBackTheLettersLow42Bits) {
    std::mt19937_64 random(207);
    // Seven letters of six bits hold 42 bits, so the list straddles that edge: 2^42 - 1 comes back
    // unchanged, while 2^42 comes back as 0.
    std::vector<std::uint64_t> ids{0, 1, 63, 64, (std::uint64_t{1} << 42) - 1, std::uint64_t{1} << 42, ~std::uint64_t{0}};
    for (int i = 0; i < 200; ++i) ids.push_back(random());
    for (const std::uint64_t x : ids) {
        const auto id = kelv::save::folder_id(kelv::save::folder_letters(x));
        ASSERT_TRUE(id) << x;
        EXPECT_EQ(*id, x & ((std::uint64_t{1} << 42) - 1)) << x;
    }
    // Every letter of the alphabet reads to its place: "0" is 0, "-" is 63.
    EXPECT_EQ(kelv::save::folder_id("0000000"), 0u);
    EXPECT_EQ(kelv::save::folder_id("-000000"), 63u);
    // The first letter is the lowest digit, so "a" (36) in second place counts 36 * 64 = 2304.
    EXPECT_EQ(kelv::save::folder_id("0a00000"), 36u << 6);
    EXPECT_EQ(kelv::save::folder_id("000000+"), std::uint64_t{62} << 36);
}

TEST(SaveFolder, FolderIdRefusesOtherLengthsAndLetters) {
    // Apart from the three wrong lengths, these have seven bytes with one outside the alphabet.
    // The explicit length keeps the embedded NUL, and the split literals stop the escapes from
    // swallowing the digits after them.
    for (const std::string& bad : {std::string("000000"), std::string("00000000"), std::string(), std::string("000*000"),
                                  std::string("000 000"), std::string("000\0" "000", 7), std::string("000\xC3" "000"),
                                  std::string("_000000")})
        EXPECT_FALSE(kelv::save::folder_id(bad)) << bad;
}

TEST(SaveFolder, FolderEntryJoinsIdAndKindLetter) {
    const std::string prefix = "BASLUS-21000";
    const std::string letters = kelv::save::folder_letters(0x123456789ull);
    const std::uint64_t id = 0x123456789ull & ((std::uint64_t{1} << 42) - 1);
    // The kind letter sits in the top byte, clear of the 42 id bits: 'P' is 0x50 there.
    EXPECT_EQ(kelv::save::folder_entry(prefix + "P" + letters, prefix), id | std::uint64_t{'P'} << 56);
    EXPECT_EQ(kelv::save::folder_entry(prefix + "F" + letters, prefix), id | std::uint64_t{'F'} << 56);
    // A start other than the prefix: the id with a zero kind byte.
    EXPECT_EQ(kelv::save::folder_entry("BESLES-55555P" + letters, prefix), id);
    EXPECT_FALSE(kelv::save::folder_entry(prefix + "P" + letters + "0", prefix)) << "one byte too long";
    EXPECT_FALSE(kelv::save::folder_entry(prefix + "P" + letters.substr(1), prefix)) << "one byte short";
    EXPECT_FALSE(kelv::save::folder_entry(prefix + "P" + letters.substr(1) + "*", prefix));
    // With an empty prefix the kind letter comes first, so eight bytes make a complete name.
    EXPECT_EQ(kelv::save::folder_entry("B0000000", ""), std::uint64_t{'B'} << 56);
}

TEST(SaveFolder, PlainNames) {
    for (const std::string& good : {std::string("a"), std::string("BASLUS-21000GAMEDATA"), std::string(255, 'n'),
                                   std::string("..."), std::string(".hidden"), std::string("a b")})
        EXPECT_TRUE(kelv::save::is_plain_name(good)) << good;
    // The length limit falls between 255 and 256 bytes. Of the dot names, "..." passes above, but
    // "." and ".." stand for directories.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string(256, 'n'),
                                  std::string("a/b"), std::string("/"), std::string("a\\b"), std::string("a\0b", 3),
                                  std::string("../x")})
        EXPECT_FALSE(kelv::save::is_plain_name(bad)) << bad;
}

TEST(SaveFolder, GameFolderNameAndCardImageTest) {
    EXPECT_EQ(kelv::save::game_folder_name(""), "GAMEDATA");
    EXPECT_EQ(kelv::save::game_folder_name("BASLUS-21000"), "BASLUS-21000GAMEDATA");
    const Bytes card = torv::ps2::make_card({}, 1112326496);
    EXPECT_TRUE(kelv::save::is_card_image(card));
    EXPECT_FALSE(kelv::save::is_card_image(Bytes(card.begin(), card.end() - 1)));
}

TEST(SaveFolder, FullWidthTurnsBracketsIntoSpaces) {
    const Bytes game_data = kelv::save::full_width("Game Data");
    EXPECT_EQ(game_data, (Bytes{0x82, 0x66, 0x82, 0x81, 0x82, 0x8D, 0x82, 0x85, 0x81, 0x40, 0x82, 0x63, 0x82, 0x81,
                                0x82, 0x94, 0x82, 0x81}));
    // Same input, two forms: full_width writes 81 40, the code for a space, where full_width_title
    // writes the bracket codes 81 6D and 81 6E.
    EXPECT_EQ(kelv::save::full_width("[a]"), (Bytes{0x81, 0x40, 0x82, 0x81, 0x81, 0x40}));
    EXPECT_EQ(kelv::save::full_width_title("[a]"), (Bytes{0x81, 0x6D, 0x82, 0x81, 0x81, 0x6E}));
    // Both forms agree on every other byte.
    for (int c = 0; c < 256; ++c) {
        if (c == '[' || c == ']') continue;
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(kelv::save::full_width(one), kelv::save::full_width_title(one)) << c;
    }
    EXPECT_TRUE(kelv::save::full_width("").empty());
}

TEST(SaveFolder, ChanceDiffersBetweenProcessesAndDrawsWords) {
    // Each child starts its own generator: the seed takes the system's random device.
    kelv::test::TempDir dir;
    for (int child = 0; child < 2; ++child) {
        kelv::test::in_child([&] {
            std::string words;
            std::set<std::uint32_t> seen;
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t w = kelv::save::chance();
                seen.insert(w);
                words += std::to_string(w) + " ";
            }
            // At least 61 distinct words of 64 are asked for, so up to three chance repeats do not
            // fail the test.
            EXPECT_GT(seen.size(), 60u);
            // The parent cannot see the child's variables, so the words travel through a file in
            // the shared folder.
            kelv::test::write_file(dir / ("chance" + std::to_string(child)), words);
        });
    }
    EXPECT_NE(kelv::test::read_file(dir / "chance0"), kelv::test::read_file(dir / "chance1"));
}

TEST(SaveFolder, ClockWordMixesTheWallClock) {
    std::set<std::uint32_t> seen;
    // The calls follow one another closely, so a plain count of seconds would repeat and leave
    // only a few values.
    for (int i = 0; i < 64; ++i) seen.insert(kelv::save::clock_word());
    EXPECT_GT(seen.size(), 60u);
}

TEST(SaveFolder, WriteFileReplacesTheFileWhole) {
    kelv::test::TempDir dir;
    const std::string path = (dir / "icon.sys").string();
    kelv::save::write_file(path, Bytes{1, 2, 3});
    EXPECT_EQ(kelv::test::read_bytes(path), (Bytes{1, 2, 3}));
    // The second content is shorter: bytes 2 and 3 would survive if the old file were merely
    // overwritten from its start.
    kelv::save::write_file(path, Bytes{4});
    EXPECT_EQ(kelv::test::read_bytes(path), Bytes{4});
}

TEST(SaveFolder, WriteFileOverTheSizeLimitKeepsTheOldFileAndSaysNothing) {
    kelv::test::TempDir dir;
    const std::string path = (dir / "icon0.ico").string();
    kelv::save::write_file(path, Bytes(100, 7));
    kelv::test::in_child([&] {
        kelv::test::LogCapture log;
        // By default SIGXFSZ ends the process. Ignored, it lets a write past the limit fail with
        // an error that write_file can handle.
        ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
        const rlimit limit{4096, 4096};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        kelv::save::write_file(path, Bytes(10000, 9));
        EXPECT_EQ(kelv::test::read_bytes(path), Bytes(100, 7));
        EXPECT_EQ(log.count_containing("Cannot write " + path), 1);
    });
    // A single entry means the failed write left no partial file beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SaveFolder, WriteFileIntoAReadOnlyFolderKeepsTheOldFile) {
    kelv::test::TempDir dir;
    const std::filesystem::path folder = dir / "BASLUS-21000GAMEDATA";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "icon.sys").string();
    kelv::save::write_file(path, Bytes{1});
    kelv::test::in_child([&] {
        // The outer folder must be open to others, or the user switched to below could not reach
        // the file even to read it back. Both modes are set before the switch, while the process
        // may still change them.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        // Root passes write permission checks whatever the mode, so it becomes an ordinary user
        // first. The group goes before the user, because after setuid the process may no longer
        // change it.
        if (geteuid() == 0) {
            ASSERT_EQ(setgid(65534), 0);
            ASSERT_EQ(setuid(65534), 0);
        }
        kelv::save::write_file(path, Bytes{2, 2});
        EXPECT_EQ(kelv::test::read_bytes(path), Bytes{1});
    });
    // The mode set in the child stays on disk, and an ordinary user needs write permission back to
    // remove the folder's contents.
    chmod(folder.c_str(), 0755);
}

} // namespace
