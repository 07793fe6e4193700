/*
 * Tests the PS2 memory card reader and builder at byte level. Built images are inspected through
 * data_at and fat_of, then read back; malformed or unusual ones are put together with CardImage,
 * since the builder refuses to make them. Offsets in a built image count absolute clusters, while
 * directory entries and the FAT use relative ones, which start at absolute cluster 41. A cluster
 * is two pages of 512 bytes, and a directory entry takes one page. Failures are compared by their
 * exact message, so rewording one in the reader breaks these tests.
 */
#include "engine/base/bytes.h"
#include "engine/saves/memory_card.h"

#include "tests/support/card_images.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using torv::ps2::McDir;
using torv::ps2::McFile;
using kelv::test::CardImage;
using kelv::test::card_entry;

constexpr std::int64_t kCardTime = 1112326496; // 2005-04-01 12:34:56 in Japan
// A page in a spare image is 512 data bytes followed by 16 spare bytes.
constexpr std::size_t kStride = 528;

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }
// A byte of the data of absolute cluster c in a spare image.
std::size_t data_at(std::size_t cluster, std::size_t offset) {
    return (2 * cluster + offset / 512) * kStride + offset % 512;
}
// The FAT starts at absolute cluster 9 with 256 four-byte entries per cluster. Relative 300 is
// therefore in cluster 10 at byte 4 x 44 = 176.
std::uint32_t fat_of(const std::vector<std::uint8_t>& image, std::uint32_t relative) {
    return u32_at(image, data_at(9 + relative / 256, 4 * (relative % 256)));
}
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return out;
}
// Gives "read" when nothing is thrown, so a card that is wrongly accepted shows up as a plain text
// mismatch. Exceptions other than FormatError pass through and fail the test.
std::string error_of(const std::vector<std::uint8_t>& image) {
    try {
        torv::ps2::read_card(image);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "read";
}

// A card whose root holds one folder "SAVE" (directory at relative 1) with the given entries.
CardImage one_folder(const std::vector<std::vector<std::uint8_t>>& files, std::uint32_t folder_length = 0,
                     bool spare = false) {
    CardImage card(spare);
    card.directory({0, 8000}, {card_entry(0x8427, 3, 0, "."), card_entry(0xA426, 0, 0, ".."),
                         card_entry(0x8427, folder_length ? folder_length : std::uint32_t(2 + files.size()), 1, "SAVE")});
    std::vector<std::vector<std::uint8_t>> entries{card_entry(0x8427, 0, 0, "."), card_entry(0xA426, 0, 0, "..")};
    entries.insert(entries.end(), files.begin(), files.end());
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t c = 0; c < (entries.size() + 1) / 2; ++c) clusters.push_back(1 + c);
    card.directory(clusters, entries);
    return card;
}

TEST(MemoryCard, EmptyCardHasOnlyDotEntriesOneRootClusterAndEccInSixBlocks) {
    const auto image = torv::ps2::make_card({}, kCardTime);
    ASSERT_EQ(image.size(), torv::ps2::kCardSpareSize);
    EXPECT_TRUE(torv::ps2::read_card(image).empty());
    // The root directory is at relative cluster 0, hence absolute 41.
    const std::size_t root = data_at(41, 0);
    EXPECT_EQ(image[root] | image[root + 1] << 8, 0x8427);
    EXPECT_EQ(u32_at(image, root + 4), 2u);
    EXPECT_EQ(image[root + 64], '.');
    EXPECT_EQ(image[root + 65], 0);
    const std::size_t parent = data_at(41, 512);
    EXPECT_EQ(image[parent] | image[parent + 1] << 8, 0xA426);
    // The length of 3 is given explicitly so that the terminating zero is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[parent + 64]), 3), std::string("..\0", 3));
    // 0xFFFFFFFF ends a chain and 0x7FFFFFFF marks a free cluster. Entry 8134 is the last one that
    // can be allocated, which leaves room for 8,135 clusters.
    EXPECT_EQ(fat_of(image, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fat_of(image, 1), 0x7FFFFFFFu);
    EXPECT_EQ(fat_of(image, 8134), 0x7FFFFFFFu);
    EXPECT_EQ(fat_of(image, 8135), 0xFFFFFFFFu);
    // Blocks 0..5 (pages 0..95) carry ECC and four zero bytes; page 2 (cluster 1) is all 0xFF.
    const std::vector<std::uint8_t> ff_spare{0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 2 * kStride + 512, image.begin() + 3 * kStride), ff_spare);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 95 * kStride + 512, image.begin() + 96 * kStride), ff_spare);
    // The 41 clusters before the root plus the root itself are 84 pages, rounded up to six blocks
    // of 16. Page 96 is the first beyond them and keeps an erased spare area.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 96 * kStride + 512, image.begin() + 97 * kStride),
              std::vector<std::uint8_t>(16, 0xFF));
    // Recomputes each page's ECC from its data, three bytes for each 128-byte quarter. This shows
    // that the builder agrees with page_ecc; the hand-made quarters in the next test check
    // page_ecc itself.
    for (std::size_t p = 0; p < 96; ++p) {
        std::array<std::uint8_t, 12> ecc{};
        torv::ps2::page_ecc(std::span<const std::uint8_t, 512>(image.data() + p * kStride, 512), ecc);
        ASSERT_TRUE(std::equal(ecc.begin(), ecc.end(), image.begin() + p * kStride + 512)) << "page " << p;
    }
}

// Bytes of 0xFF have even parity and add nothing, so in quarter 1 the byte 0x01 alone decides the
// result: 0x77 ^ 0x07 = 0x70, then 0x05 and 0x7A. The other quarters all give 0x77, 0x7F, 0x7F.
TEST(MemoryCard, PageEccOfHandMadeQuarters) {
    std::array<std::uint8_t, 512> page;
    page.fill(0xFF);
    // Quarter 1: one byte 0x01 at index 5: column mask has bits 0, 1 and 2 (0x55, 0x33, 0x0F);
    // the byte's parity is odd, so the lines take ~5 and 5.
    page[128 + 5] = 0x01;
    // Quarter 2: all zero: parity even everywhere, masks zero.
    std::fill(page.begin() + 256, page.begin() + 384, std::uint8_t{0});
    std::array<std::uint8_t, 12> ecc{};
    torv::ps2::page_ecc(page, ecc);
    const std::array<std::uint8_t, 12> expected{0x77, 0x7F, 0x7F, 0x77 ^ 0x07, (0x7F ^ 0xFA) & 0x7F, 0x7F ^ 0x05,
                                                0x77, 0x7F, 0x7F, 0x77, 0x7F, 0x7F};
    EXPECT_EQ(ecc, expected);
}

TEST(MemoryCard, FolderOfZeroOneAndManyByteFilesTakesItsClusters) {
    const McDir folder{"BASLUS-00000SAVE", {{"empty", {}}, {"one", {0x42}}, {"big", pattern(1025, 3)}}, 0};
    const auto image = torv::ps2::make_card({folder}, kCardTime);
    // The 3-entry root at 0 and 1; the 5-entry directory at 2..4; "one" at 5; "big" at 6 and 7.
    auto dir = [](std::size_t entry, std::size_t field) { return data_at(41 + 2, entry * 512 + field); };
    // No cluster is allocated for an empty file, so the recorded 0, which is really the root's
    // cluster, must not be followed.
    EXPECT_EQ(u32_at(image, dir(2, 16)), 0u) << "the empty file records cluster 0";
    EXPECT_EQ(u32_at(image, dir(3, 16)), 5u);
    EXPECT_EQ(u32_at(image, dir(4, 16)), 6u);
    EXPECT_EQ(u32_at(image, dir(4, 4)), 1025u);
    // The count starts with the two dot entries, so the first folder has index 2.
    EXPECT_EQ(u32_at(image, dir(0, 20)), 2u) << "the folder's index in the root";
    // A set top bit means the low bits name the next cluster: 0x80000001 leads from 0 to 1. The
    // chains are 0-1, 2-3-4, 5 and 6-7, and entry 8 is the first free one.
    const std::uint32_t table[] = {0x80000001u, 0xFFFFFFFFu, 0x80000003u, 0x80000004u, 0xFFFFFFFFu,
                                   0xFFFFFFFFu, 0x80000007u, 0xFFFFFFFFu, 0x7FFFFFFFu};
    for (std::uint32_t r = 0; r < 9; ++r) EXPECT_EQ(fat_of(image, r), table[r]) << r;
    // The directory's last 512 bytes (cluster 4's second page) stay 0xFF, as does "big"'s tail.
    const std::size_t tail = data_at(41 + 4, 512);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + tail, image.begin() + tail + 512), std::vector<std::uint8_t>(512, 0xFF));
    EXPECT_EQ(image[data_at(41 + 7, 1)], 0xFF);
    // The 1025th byte is alone in the second cluster; 1024 x 31 + 3 leaves 3 in a byte.
    EXPECT_EQ(image[data_at(41 + 7, 0)], pattern(1025, 3)[1024]);
    const std::size_t root = data_at(41, 2 * 512);
    EXPECT_EQ(u32_at(image, root + 4), 5u);
    EXPECT_EQ(u32_at(image, root + 16), 2u);
    const auto back = torv::ps2::read_card(image);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].files, folder.files);
}

// Covers the longest allowed names, 31 bytes, a file that fills exactly one cluster and a folder
// without files.
TEST(MemoryCard, BuiltCardReadsBackBareOrSpareWithItsTimes) {
    const std::vector<McDir> folders{
        {"BASLUS-00000GAMEDATA", {{"BASLUS-00000GAMEDATA", pattern(5000, 1)}, {"garage", pattern(3, 2)}}, 1162559709},
        {"NO TIME", {{"icon.sys", pattern(964, 9)}}, 0},
        {"EMPTY", {}, 1298822523},
        {std::string(31, 'N'), {{std::string(31, 'f'), pattern(1024, 4)}}, 946684800}};
    const auto image = torv::ps2::make_card(folders, kCardTime);
    auto expected = folders;
    // A modified time of 0 makes the builder use the card's own time, so that is what comes back.
    expected[1].modified = kCardTime;
    EXPECT_EQ(torv::ps2::read_card(image), expected);
    EXPECT_EQ(torv::ps2::read_card(kelv::test::bare_card(image)), expected);
    // Building again from what was read must give the same bytes, so the output depends on nothing
    // but the folders and the card time.
    EXPECT_EQ(torv::ps2::make_card(expected, kCardTime), image);
}

TEST(MemoryCard, TimesAreJapanTimeWhateverTheHostZone) {
    const auto image = torv::ps2::make_card({{"SAVE", {}, 1162559709}}, kCardTime);
    // 2006-11-03 22:15:09 in Japan: 13:15:09 UTC.
    const std::size_t at = data_at(41, 2 * 512 + 24);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + 8),
              (std::vector<std::uint8_t>{0, 9, 15, 22, 3, 11, 2006 & 0xFF, 2006 >> 8}));
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        // TZ belongs to the whole process, so each zone is set in a child to keep it from later
        // tests. tzset makes the C library take up the new value.
        kelv::test::in_child([&] {
            setenv("TZ", zone, 1);
            tzset();
            const auto folders = torv::ps2::read_card(image);
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0].modified, 1162559709) << zone;
            EXPECT_EQ(torv::ps2::make_card({{"SAVE", {}, 1162559709}}, kCardTime), image) << zone;
        });
    }
}

TEST(MemoryCard, OnlyTheTwoSizesWithTheMagicAreCardImages) {
    const auto spare = torv::ps2::make_card({}, kCardTime);
    EXPECT_TRUE(torv::ps2::is_card_image(spare));
    EXPECT_TRUE(torv::ps2::is_card_image(kelv::test::bare_card(spare)));
    // The valid sizes are 16384 pages of 512 bytes, 8388608, and of 528 bytes, 8650752. The others
    // are one byte off either, far too short, or in between.
    for (const std::size_t size : {std::size_t{0}, std::size_t{28}, std::size_t{8388607}, std::size_t{8388609},
                                   std::size_t{8650751}, std::size_t{8650753}, std::size_t{8519680}}) {
        // Each wrong size of 28 bytes or more keeps the real card's opening bytes, so length alone
        // causes the refusal. The min stops the copy at the end of the source when a larger size
        // is wanted.
        std::vector<std::uint8_t> bytes(spare.begin(), spare.begin() + std::min(size, spare.size()));
        bytes.resize(size, 0xFF);
        EXPECT_FALSE(torv::ps2::is_card_image(bytes)) << size;
        EXPECT_EQ(error_of(bytes), "memory card: not a formatted 8 MB card image") << size;
    }
    auto wrong = spare;
    wrong[27] = 0;
    EXPECT_FALSE(torv::ps2::is_card_image(wrong));
}

// An entry counts only with its 0x8000 bit set, so 0x0497 is deleted even though it shares cluster
// 6 with "kept". Skipped entries come before the wanted one in both directories, which shows that
// the scan goes on past them.
TEST(MemoryCard, SkipsSubfoldersRootFilesAndDeletedEntries) {
    CardImage card;
    card.directory({0, 5}, {card_entry(0x8427, 4, 0, "."), card_entry(0xA426, 0, 0, ".."),
                            card_entry(0x8497, 10, 9, "ROOTFILE"), card_entry(0x8427, 5, 1, "SAVE")});
    card.directory({1, 2, 3}, {card_entry(0x8427, 0, 0, "."), card_entry(0xA426, 0, 0, ".."),
                               card_entry(0x8427, 2, 4, "SUB"), card_entry(0x0497, 100, 6, "deleted"),
                               card_entry(0x8497, 3, 6, "kept")});
    card.put_data(6, std::vector<std::uint8_t>{1, 2, 3});
    card.chain({6});
    const auto folders = torv::ps2::read_card(card.bytes());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "SAVE");
    ASSERT_EQ(folders[0].files.size(), 1u);
    EXPECT_EQ(folders[0].files[0], (McFile{"kept", {1, 2, 3}}));
}

// A 32-byte name fills its field without a terminating zero. The reader takes it whole, while the
// builder allows at most 31 bytes so that a zero always follows.
TEST(MemoryCard, NameOfThirtyTwoBytesIsReadWholeAndRefusedByTheBuilder) {
    const std::string long_name(32, 'L');
    CardImage card;
    card.directory({0, 8000}, {card_entry(0x8427, 3, 0, "."), card_entry(0xA426, 0, 0, ".."), card_entry(0x8427, 2, 1, long_name)});
    card.directory({1}, {card_entry(0x8427, 0, 0, "."), card_entry(0xA426, 0, 0, "..")});
    const auto folders = torv::ps2::read_card(card.bytes());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, long_name);
    EXPECT_TRUE(folders[0].files.empty());
    auto refused = [](const std::vector<McDir>& f) {
        try {
            torv::ps2::make_card(f, kCardTime);
        } catch (const torv::FormatError& e) {
            return std::string(e.what());
        }
        return std::string("built");
    };
    EXPECT_EQ(refused({{long_name, {}, 0}}), "memory card: bad directory name");
    EXPECT_EQ(refused({{"SAVE", {{long_name, {1}}}, 0}}), "memory card: bad file name");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_EQ(refused({{bad, {}, 0}}), "memory card: bad directory name") << bad;
        EXPECT_EQ(refused({{"SAVE", {{bad, {}}}, 0}}), "memory card: bad file name") << bad;
    }
    // Root and directory take two clusters each: 8,131 are left for the file.
    EXPECT_EQ(refused({{"SAVE", {{"all", std::vector<std::uint8_t>(8131 * 1024 + 1)}}, 0}}), "memory card: saves do not fit");
    EXPECT_EQ(refused({{"SAVE", {{"all", std::vector<std::uint8_t>(8131 * 1024)}}, 0}}), "built");
    // The root would hold 16271 + 2 entries and need 8,137 clusters, more than the 8,135 on the
    // card before any folder gets its own.
    EXPECT_EQ(refused(std::vector<McDir>(16271, McDir{"F", {}, 0})), "memory card: saves do not fit");
}

// Each clock is checked directly through get_time and again through read_card. 09:00 on 1 January
// 1970 in Japan is second 0 exactly, and a moment before the epoch gives 0 instead of a negative
// time. Zero days and months also give 0, but month 13 is carried into the next year.
TEST(MemoryCard, CardTimesOutsideTheCalendarReadAsZero) {
    struct Case {
        kelv::test::CardClock clock;
        std::int64_t expected;
    };
    const Case cases[] = {
        {{56, 34, 12, 1, 4, 2005}, kCardTime},
        {{0, 0, 9, 1, 1, 1970}, 0},
        {{59, 59, 23, 31, 12, 1969}, 0},
        {{0, 0, 12, 0, 4, 2005}, 0},
        {{0, 0, 12, 1, 0, 2005}, 0},
        {{0, 0, 9, 1, 13, 2004}, 1104537600}, // month 13 runs into January 2005
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torv::ps2::get_time(card_entry(0x8427, 0, 0, "x", c.clock)), c.expected)
            << c.clock.year << "-" << int(c.clock.month) << "-" << int(c.clock.day);
        CardImage card;
        card.directory({0, 8000}, {card_entry(0x8427, 3, 0, "."), card_entry(0xA426, 0, 0, ".."),
                                   card_entry(0x8427, 2, 1, "SAVE", c.clock)});
        card.directory({1}, {card_entry(0x8427, 0, 0, "."), card_entry(0xA426, 0, 0, "..")});
        const auto folders = torv::ps2::read_card(card.bytes());
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].modified, c.expected);
    }
    // The modified time occupies bytes 24 to 31, so 31 bytes are one too few.
    EXPECT_THROW(torv::ps2::get_time(std::vector<std::uint8_t>(31)), torv::FormatError);
}

// One malformed card with the exact message the reader must throw; the note only labels a failed
// check.
struct Broken {
    const char* note;
    std::string expected;
    std::vector<std::uint8_t> image;
};

std::vector<Broken> broken_cards() {
    std::vector<Broken> out;
    auto add = [&](const char* note, const std::string& expected, CardImage&& card) {
        out.push_back({note, expected, std::move(card.bytes())});
    };
    auto file = [](std::uint32_t length, std::uint32_t cluster) { return card_entry(0x8497, length, cluster, "data"); };
    {
        CardImage card;
        // The word at byte 40 holds two 16-bit values: page length in the low half, pages per
        // cluster in the high half.
        card.put_u32(0, 40, 1024 | 2 << 16);
        add("page length 1024", "memory card: unsupported page layout", std::move(card));
    }
    {
        CardImage card;
        card.put_u32(0, 40, 512 | 4 << 16);
        add("four pages a cluster", "memory card: unsupported page layout", std::move(card));
    }
    {
        CardImage card;
        // The image has 8,192 clusters, so this is one too many.
        card.put_u32(0, 48, 8193);
        add("more clusters than the image", "memory card: bad superblock", std::move(card));
    }
    for (const std::uint32_t length : {1u, 4097u}) {
        CardImage card;
        // The root's own "." entry carries its entry count. One is too few, because the two dot
        // entries are always needed.
        card.directory({0}, {card_entry(0x8427, length, 0, "."), card_entry(0xA426, 0, 0, "..")});
        add(length == 1 ? "root of one entry" : "root of 4,097 entries", "memory card: bad root directory", std::move(card));
    }
    add("folder of 4,097 entries", "memory card: bad directory SAVE", one_folder({}, 4097));
    // One byte longer than a bare image.
    add("file longer than the image", "memory card: bad file size", one_folder({file(8388609, 10)}));
    {
        // Three files of 4,000,000 bytes over one chain: each fits the image, together they
        // pass what the card can hold.
        CardImage card = one_folder({file(4000000, 10), file(4000000, 10), file(4000000, 10)});
        std::vector<std::uint32_t> chain;
        // 3,907 clusters are the fewest that hold 4,000,000 bytes, as 3,906 give 3,999,744.
        for (std::uint32_t c = 10; c < 10 + 3907; ++c) chain.push_back(c);
        card.chain(chain);
        add("shared chains past the card", "memory card: bad file size", std::move(card));
    }
    {
        // The length equals the size of a spare image, so it passes the size check, yet it needs
        // 8,448 clusters where the card has 8,192. The chain runs 10, 11 and back to 10.
        CardImage card = one_folder({file(8650752, 10)}, 0, true);
        card.chain({10, 11});
        card.set_fat(11, 0x8000000A);
        add("looping chain", "memory card: FAT loop", std::move(card));
    }
    {
        CardImage card = one_folder({file(2048, 10)});
        card.set_fat(10, 0x80000000u | 9000);
        add("chain into a cluster past the image", "memory card: cluster out of range", std::move(card));
    }
    // 8151 + 41 is 8192, the first absolute cluster past the end.
    add("file cluster past the image", "memory card: cluster out of range", one_folder({file(10, 8151)}));
    {
        CardImage card = one_folder({file(2048, 300)});
        // Entry 300 is in the second FAT cluster, whose number is the second word of cluster 8.
        // The root and folder chains use other FAT clusters, so reading gets as far as the file.
        card.put_u32(8, 4, 9000);
        add("FAT cluster past the image", "memory card: cluster out of range", std::move(card));
    }
    {
        CardImage card = one_folder({file(2048, 10)});
        // Byte 80 of the superblock names the cluster that lists the FAT clusters, so every lookup
        // depends on it.
        card.put_u32(0, 80, 8200);
        add("indirect cluster past the image", "memory card: cluster out of range", std::move(card));
    }
    // 0xFFFFFFE0 + 41 wraps to cluster 9: readable, but its table entry cannot be looked up.
    add("relative cluster above the table", "memory card: FAT out of range", one_folder({file(2048, 0xFFFFFFE0u)}));
    {
        CardImage card = one_folder({file(2048, 10)});
        // A file of 2048 bytes needs a second cluster, but its first one is marked free instead of
        // linked.
        card.set_fat(10, 0x7FFFFFFF);
        add("chain into a free cluster", "memory card: chain ends early", std::move(card));
    }
    {
        // 3,000 bytes need three clusters and the chain has two.
        CardImage card = one_folder({file(3000, 10)});
        card.chain({10, 11});
        add("chain ending before its bytes", "memory card: chain ends early", std::move(card));
    }
    {
        CardImage card = one_folder({file(10, 10), file(10, 10), file(10, 10), file(10, 10)});
        // Six entries take clusters 1 to 3. Ending the chain at 2 loses the last two entries while
        // the folder still claims six.
        card.set_fat(2, 0xFFFFFFFF);
        add("directory chain cut", "memory card: chain ends early", std::move(card));
    }
    return out;
}

TEST(MemoryCard, EveryFailureTextIsReachedByACard) {
    for (const Broken& b : broken_cards()) EXPECT_EQ(error_of(b.image), b.expected) << b.note;
}

// Two files over one chain total 8,000,000 bytes, under the card's 8,388,608, so sharing by itself
// is no error. A third file makes it fail in broken_cards.
TEST(MemoryCard, SharedChainsWithinTheCardAreRead) {
    CardImage card = one_folder({card_entry(0x8497, 4000000, 10, "a"), card_entry(0x8497, 4000000, 10, "b")});
    std::vector<std::uint32_t> chain;
    for (std::uint32_t c = 10; c < 10 + 3907; ++c) chain.push_back(c);
    card.chain(chain);
    card.put_data(10, pattern(4000000, 7));
    const auto folders = torv::ps2::read_card(card.bytes());
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(folders[0].files.size(), 2u);
    EXPECT_EQ(folders[0].files[0].bytes, pattern(4000000, 7));
    EXPECT_EQ(folders[0].files[1].bytes, folders[0].files[0].bytes);
}

TEST(MemoryCard, ValidNames) {
    // Only "." and ".." are refused as whole names; dots inside a name, or three of them, are
    // allowed.
    for (const std::string& good : {std::string("a"), std::string("BASLUS-00000GAMEDATA"), std::string(31, 'x'), std::string("a.b"), std::string("...")})
        EXPECT_TRUE(torv::ps2::valid_name(good)) << good;
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string(32, 'x'),
                                  std::string("a/b"), std::string("a\\b")})
        EXPECT_FALSE(torv::ps2::valid_name(bad)) << bad;
}

TEST(MemoryCard, PutEntryWritesEveryField) {
    std::vector<std::uint8_t> buffer(1024, 0xEE);
    // Writes the second half of a buffer filled with 0xEE, so a write before the entry would show
    // at byte 511. The 40-byte name is cut to 31, and the one time given goes into both time
    // fields.
    torv::ps2::put_entry(buffer, 512, 0x8497, 77, kCardTime, 12, 3, std::string(40, 'n'));
    EXPECT_EQ(buffer[511], 0xEE);
    const std::vector<std::uint8_t> e(buffer.begin() + 512, buffer.end());
    EXPECT_EQ(e[0] | e[1] << 8, 0x8497);
    EXPECT_EQ(u32_at(e, 4), 77u);
    EXPECT_EQ(u32_at(e, 16), 12u);
    EXPECT_EQ(u32_at(e, 20), 3u);
    const std::vector<std::uint8_t> when{0, 56, 34, 12, 1, 4, 2005 & 0xFF, 2005 >> 8};
    EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 8, e.begin() + 16), when);
    EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 24, e.begin() + 32), when);
    EXPECT_EQ(torv::ps2::entry_name(e), std::string(31, 'n'));
    EXPECT_EQ(torv::ps2::get_time(e), kCardTime);
    // An entry at 513 would end at 1025, one byte past the buffer.
    EXPECT_THROW(torv::ps2::put_entry(buffer, 513, 0, 0, 1, 0, 0, ""), torv::FormatError);
}

} // namespace
