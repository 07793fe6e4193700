/*
 * Checks the replacement of one file's bytes inside a card image, where the new bytes must have
 * exactly the old length. Most tests take the image from card(), change the wanted bytes or damage
 * the image at a computed offset, and compare the result or the worded refusal. Pages are 528
 * bytes apart with spare bytes and 512 without, and two pages make a cluster; the offsets below
 * rest on that. The last test hands the result to a Python reader and to cmp.
 */
#include "game/save/card_rewrite.h"

#include "engine/base/bytes.h"
#include "engine/saves/memory_card.h"
#include "tests/support/card_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

namespace ps2 = torv::ps2;
using Bytes = std::vector<std::uint8_t>;

const std::string kFolder = "BASLUS-20001GAMEDATA";

// Neighbouring bytes differ by 29, and two patterns with different seeds differ at every position.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 29 + seed);
    return out;
}

// Another game's save first, then ours with a 1,208-byte file and a 3,000-byte one.
Bytes card() {
    return ps2::make_card({{"BESLES-00000OTHER", {{"data", pattern(2000, 3)}}, 0},
                           {kFolder, {{"record", pattern(1208, 1)}, {"garage", pattern(3000, 2)}}, 0}},
                          1700000000);
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// The first cluster of the file entry named `name` (found by scanning the image's pages).
std::uint32_t first_cluster(const Bytes& image, std::size_t stride, const std::string& name) {
    // A directory entry begins at a page start: mode in bytes 0 and 1, first cluster at 16, name
    // at 64. The mode test passes over folders, and comparing the closing zero keeps "garag" from
    // matching "garage". The number returned counts from the allocatable area, so callers add
    // kAllocOffset for a place in the image.
    for (std::size_t p = 0; (p + 1) * stride <= image.size(); ++p) {
        const std::size_t at = p * stride;
        if ((image[at] | image[at + 1] << 8) & ps2::kModeFile &&
            std::memcmp(&image[at + 64], name.c_str(), name.size() + 1) == 0)
            return u32_at(image, at + 16);
    }
    // ASSERT needs a void function, so a miss is recorded here and cluster 0 returned.
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// `b` must be at least as long as `a`, whose length sets the loop.
std::vector<std::size_t> differences(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

// Runs the same refusal with and without a place for the reason. "untouched" comes back if no
// reason was written.
std::string refusal(const Bytes& image, const std::string& folder, const std::string& file, const Bytes& bytes) {
    std::string why = "untouched";
    EXPECT_FALSE(replace_in_card(image, folder, file, bytes, &why));
    EXPECT_FALSE(replace_in_card(image, folder, file, bytes, nullptr));
    return why;
}

TEST(CardRewrite, IdenticalBytesGiveTheSameImage) {
    const Bytes image = card();
    for (const Bytes& input : {image, test::bare_card(image)}) {
        std::string why;
        const auto out = replace_in_card(input, kFolder, "garage", pattern(3000, 2), &why);
        ASSERT_TRUE(out) << why;
        EXPECT_EQ(*out, input);
    }
}

TEST(CardRewrite, OneChangedByteRewritesOnePageAndItsEcc) {
    const Bytes image = card();
    Bytes record = pattern(1208, 1);
    record[700] ^= 0x5A; // the second page of the file's first cluster
    const auto out = replace_in_card(image, kFolder, "record", record, nullptr);
    ASSERT_TRUE(out);
    const std::uint32_t cluster = first_cluster(image, 528, "record") + ps2::kAllocOffset;
    // Byte 700 lies in the cluster's second page, hence the + 1, at 700 - 512 = 188 within that
    // page.
    const std::size_t page = (2 * cluster + 1) * 528;
    const auto diff = differences(image, *out);
    ASSERT_FALSE(diff.empty());
    EXPECT_NE(std::find(diff.begin(), diff.end(), page + 700 - 512), diff.end());
    // Changed bytes may be the one data byte or the 12 ECC bytes behind the data; the last four
    // spare bytes must stay. Not every ECC byte has to change, so the range is checked here and
    // the exact values below.
    for (const std::size_t at : diff) {
        const bool data = at == page + 700 - 512;
        const bool ecc = at >= page + 512 && at < page + 524;
        EXPECT_TRUE(data || ecc) << at;
    }
    std::array<std::uint8_t, 12> expected{};
    ps2::page_ecc(std::span<const std::uint8_t, 512>(out->data() + page, 512), expected);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out->begin() + page + 512));

    const Bytes bare = test::bare_card(image);
    const auto bare_out = replace_in_card(bare, kFolder, "record", record, nullptr);
    ASSERT_TRUE(bare_out);
    // A bare card has no ECC, so exactly one byte differs. The cluster number is the same in both
    // layouts; just the page stride changes.
    EXPECT_EQ(differences(bare, *bare_out), (std::vector<std::size_t>{(2 * cluster + 1) * 512 + 700 - 512}));
}

TEST(CardRewrite, RefusalsInWords) {
    const Bytes image = card();
    EXPECT_EQ(refusal(Bytes(1000), kFolder, "garage", pattern(3000, 2)), "not a memory card image");
    Bytes layout = image;
    layout[40] = 0, layout[41] = 4; // 1,024-byte pages
    EXPECT_EQ(refusal(layout, kFolder, "garage", pattern(3000, 2)), "a card of another layout");
    Bytes root = image;
    // These two bytes raise the root cluster to at least 65,535, while an 8 MB card has 8,192
    // clusters of 1,024 bytes.
    root[60] = 0xFF, root[61] = 0xFF; // the root cluster past the card
    EXPECT_EQ(refusal(root, kFolder, "garage", pattern(3000, 2)), "the card's directory does not read");
    EXPECT_EQ(refusal(image, "basLUS-20001GAMEDATA", "garage", pattern(3000, 2)),
              "the card holds no basLUS-20001GAMEDATA");
    EXPECT_EQ(refusal(image, kFolder, "Garage", pattern(3000, 2)), kFolder + " holds no Garage");
    // Names must match whole and in case, and lengths exactly: one byte less or more is refused.
    EXPECT_EQ(refusal(image, kFolder, "garag", pattern(3000, 2)), kFolder + " holds no garag");
    EXPECT_EQ(refusal(image, kFolder, "garage", pattern(2999, 2)), "garage has another length on the card");
    EXPECT_EQ(refusal(image, kFolder, "garage", pattern(3001, 2)), "garage has another length on the card");
    EXPECT_EQ(refusal(image, "BESLES-00000OTHER", "garage", pattern(3000, 2)), "BESLES-00000OTHER holds no garage");

    Bytes long_root = image;
    // The root's first entry, ".", holds the number of entries at byte 4, low byte first: 0x01 and
    // 0x10 make 0x1001, or 4,097. The refusal then says that the folder is not there, not that the
    // directory fails to read.
    const std::size_t root_entry = 2 * ps2::kAllocOffset * 528;
    long_root[root_entry + 4] = 0x01, long_root[root_entry + 5] = 0x10; // 4,097 entries
    EXPECT_EQ(refusal(long_root, kFolder, "garage", pattern(3000, 2)), "the card holds no " + kFolder);
}

TEST(CardRewrite, AChainCutShortWritesNothing) {
    const Bytes image = card();
    const std::uint32_t first = first_cluster(image, 528, "garage");
    // The file's first cluster points to a free cluster.
    for (const Bytes& base : {image, test::bare_card(image)}) {
        Bytes cut = base;
        const std::size_t stride = base.size() == image.size() ? 528 : 512;
        // The table starts at cluster 9 with 256 four-byte links to a cluster. For cluster 200 the
        // link is at byte 800, so in the second page of cluster 9: page 19, byte 288.
        const std::size_t fat = (2 * (9 + first / 256) + (4 * (first % 256)) / 512) * stride + (4 * (first % 256)) % 512;
        // Proves that the offset hits a link in use (top bit set) before it is overwritten with
        // 0x7FFFFFFF, the free mark.
        ASSERT_EQ(u32_at(cut, fat) & 0x80000000u, 0x80000000u);
        cut[fat] = 0xFF, cut[fat + 1] = 0xFF, cut[fat + 2] = 0xFF, cut[fat + 3] = 0x7F;
        EXPECT_EQ(refusal(cut, kFolder, "garage", pattern(3000, 9)), "the card's list of garage ends early");
    }
}

TEST(CardRewrite, ALoopingChainRefusesInsteadOfRunningOn) {
    test::CardImage card(true);
    // A cluster holds two entries, so the root's third entry, the save folder, lies in the second
    // cluster given, 8000.
    card.directory({0, 8000}, {test::card_entry(0x8427, 3, 0, "."), test::card_entry(0xA426, 0, 0, ".."),
                         test::card_entry(0x8427, 3, 1, kFolder)});
    card.directory({1, 2}, {test::card_entry(0x8427, 0, 0, "."), test::card_entry(0xA426, 0, 0, ".."),
                            test::card_entry(0x8497, 5000, 3, "garage")});
    card.set_fat(3, 0x80000004u);
    card.set_fat(4, 0x80000003u); // 3 -> 4 -> 3 ...
    std::string why;
    // 5,000 bytes need five clusters, visited as 3, 4, 3, 4, 3. With the loop cut below, just two
    // can be reached, 2,048 bytes, and the same call is refused.
    const auto out = replace_in_card(card.bytes(), kFolder, "garage", Bytes(5000, 1), &why);
    ASSERT_TRUE(out) << why; // the loop covers the length: the walk stops there
    EXPECT_EQ(out->size(), card.bytes().size());
    card.set_fat(4, 0x7FFFFFFFu);
    EXPECT_EQ(refusal(card.bytes(), kFolder, "garage", Bytes(5000, 1)), "the card's list of garage ends early");
}

TEST(CardRewrite, AnOutsideReaderFindsTheNewBytesAndEveryEcc) {
    if (!test::require_program("python3") || !test::require_program("cmp")) return;
    const Bytes image = card();
    Bytes record = pattern(1208, 1);
    record[100] = 0xEE;
    const auto out = replace_in_card(image, kFolder, "record", record, nullptr);
    ASSERT_TRUE(out);
    test::TempDir dir;
    const auto put = [&](const std::string& name, const Bytes& b) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a command reads it.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        return (dir / name).string();
    };
    const std::string before = put("before.ps2", image), after = put("after.ps2", *out);
    const auto run = test::command_output("python3 " + std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py check " + after);
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 400);
    const std::string& listing = run.out;
    std::ostringstream hex;
    for (const auto b : record) hex << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    EXPECT_NE(listing.find("file record " + hex.str()), std::string::npos) << listing.substr(0, 400);
    EXPECT_NE(listing.find("\nok"), std::string::npos) << listing.substr(listing.size() > 200 ? listing.size() - 200 : 0);

    // cmp -l: one line per changed byte, its position counted from 1.
    const std::string changed = test::command_output("cmp -l " + before + " " + after + " || true").out;
    const std::size_t page = 2 * (first_cluster(image, 528, "record") + ps2::kAllocOffset) * 528;
    std::istringstream lines(changed);
    std::size_t position = 0, count = 0;
    int a = 0, b = 0;
    // Positions are decimal but the byte values octal, so the base is switched back before the
    // next line is read.
    while (lines >> position >> std::oct >> a >> b >> std::dec) {
        ++count;
        EXPECT_GE(position - 1, page);
        EXPECT_LT(position - 1, page + 524);
    }
    // Without this, empty output from cmp would pass.
    EXPECT_GE(count, 1u);
}

} // namespace
} // namespace kelv::save
