/*
 * Checks the reader for volume parts, each a table of contents followed by file data. Parts are
 * built in memory, handed to a reader, and opened through the volume, so lookups, listings, reads
 * and error texts can be compared exactly. Damaged tables are written word by word, since the
 * normal builder makes valid ones. The remaining tests cover several parts in one volume, where
 * the earlier part wins, and the disc facts that callers attach afterwards.
 */
#include "engine/base/volume.h"

#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <gtest/gtest.h>

namespace torv {
namespace {

using kelv::test::MemoryReader;
using kelv::test::TocEntry;

std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A part: the TOC, then each file's stored bytes at its sector.
struct PartBuilder {
    // The two lists run in parallel: entry i describes stored[i], so both must grow together, as
    // add does.
    std::vector<TocEntry> entries;
    std::vector<std::string> stored;

    void add(const std::string& path, const std::string& contents, bool compressed = false) {
        entries.push_back(TocEntry{path, 0, static_cast<std::uint32_t>(contents.size()), 0, compressed});
        stored.push_back(compressed ? kelv::test::gzip(contents) : contents);
        // Filled in last, because the stored size is known only after compression.
        entries.back().stored_size = static_cast<std::uint32_t>(stored.back().size());
    }

    std::string build() const { return kelv::test::toc_part(entries, stored); }
};

TEST(Volume, FindsListsAndReadsFiles) {
    PartBuilder b;
    b.add("menu/boot.mpj", kelv::test::varied_bytes(3000, 1));
    b.add("menu/pages/top.pag", std::string(5000, 'x') + "end", true);
    b.add("readme.txt", "hello");
    b.add("menu/zeta.bin", "z");
    // The 4096 filler bytes put the part at a nonzero offset, so a read that forgets to add the
    // part's start returns wrong data.
    MemoryReader reader(std::string(4096, '\x11') + b.build());
    Volume volume(reader, 4096, reader.size() - 4096, "test volume");

    ASSERT_EQ(volume.entries().size(), 4u);
    // Lookup is case sensitive.
    EXPECT_EQ(volume.find("Readme.txt"), nullptr);
    const Volume::Entry* boot = volume.find("menu/boot.mpj");
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(bytes_of(volume.read(*boot)), kelv::test::varied_bytes(3000, 1));
    const Volume::Entry* top = volume.find("menu/pages/top.pag");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->compressed);
    EXPECT_EQ(bytes_of(volume.read(*top)), std::string(5000, 'x') + "end");
    // The raw read returns the gzip bytes, not the 5003 bytes of plain text.
    EXPECT_NE(volume.read_raw(*top).size(), 5003u);

    std::vector<std::string> root = {"menu/", "readme.txt"};
    EXPECT_EQ(volume.list_dir(""), root);
    // Folders come first and carry a trailing slash, although boot.mpj was added before the
    // folder.
    std::vector<std::string> menu = {"pages/", "boot.mpj", "zeta.bin"};
    EXPECT_EQ(volume.list_dir("menu"), menu);
    EXPECT_EQ(volume.list_dir("menu/"), menu);
    // The root is named by the empty string; "/" is not another name for it.
    EXPECT_TRUE(volume.list_dir("/").empty());
    EXPECT_TRUE(volume.list_dir("nothing").empty());

    char piece[4] = {};
    // 2996 + 4 ends exactly at byte 3000, the file's size. An empty range at 3000 is still
    // allowed, while 2997 + 4 reaches 3001 and throws.
    volume.read_range(*boot, 2996, piece, 4);
    EXPECT_EQ(std::string(piece, 4), kelv::test::varied_bytes(3000, 1).substr(2996));
    volume.read_range(*boot, 3000, piece, 0);
    EXPECT_THROW(volume.read_range(*boot, 2997, piece, 4), FormatError);
    try {
        // Even an empty range is refused for a compressed entry, since offsets into the plain
        // contents do not match the stored bytes.
        volume.read_range(*top, 0, piece, 0);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "range read of compressed entry: menu/pages/top.pag");
    }
}

TEST(Volume, KeepsTheFirstOfTwoEqualPaths) {
    PartBuilder b;
    b.add("a.bin", "first");
    b.add("a.bin", "second");
    MemoryReader reader(b.build());
    Volume volume(reader, 0, reader.size(), "v");
    ASSERT_EQ(volume.entries().size(), 1u);
    EXPECT_EQ(bytes_of(volume.read(*volume.find("a.bin"))), "first");
}

TEST(Volume, FileEndingOnThePartsLastByteIsAccepted) {
    PartBuilder b;
    b.add("a.bin", std::string(2048, 'a'));
    const std::string part = b.build();
    MemoryReader exact(part);
    EXPECT_NO_THROW(Volume(exact, 0, part.size(), "v"));
    try {
        // With the part one byte shorter the last file sticks out, and this must be noticed on
        // opening, before anything is read from the file.
        Volume(exact, 0, part.size() - 1, "v");
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "v: entry out of range: a.bin");
    }
}

// The depth counts folders and not the file: nested(2) is "d/d/f".
std::string nested(int depth) {
    std::string path;
    for (int i = 0; i < depth; ++i) path += "d/";
    return path + "f";
}

struct BadToc {
    const char* what;
    std::string part;
    std::uint64_t size; // 0: the part's length
    const char* message;
};

// Byte 8 of the table holds its length. The table is taken by value, so the caller's copy stays as
// it was.
std::string with_length(std::string toc, std::uint32_t length) {
    kelv::test::put32(toc, 8, length);
    return toc;
}

TEST(Volume, RefusesBadTables) {
    using kelv::test::toc_from_words;
    std::string bad_magic = kelv::test::build_toc({});
    bad_magic[0] = 0;
    // A root folder whose only member is the root itself.
    const std::string loop = toc_from_words({0x1000000 | 32, 2, 0, 20}, 40);
    // Folders that each list the next one twice: 2^20 paths from a table of a few words.
    std::vector<std::uint32_t> words;
    // Each node is five words, 20 bytes, so node i starts at 20 + 20 * i and the closing node at
    // 420. That one takes 16 bytes, which puts the shared name at 436 and the table's end at 437.
    const int levels = 20;
    for (int i = 0; i < levels; ++i) {
        const std::uint32_t node = 20 + 20 * i;
        const std::uint32_t next = node + 20;
        words.insert(words.end(), {0x1000000u | (20u + 20 * levels + 16), 3, 0, next, next});
    }
    words.insert(words.end(), {0x1000000u | (20u + 20 * levels + 16), 1, 0, 0xFFFFFFFF});
    const std::string shared = toc_from_words(words, 20 + 20 * levels + 17);
    // The root lists a member at offset 4000 in a table of 40 bytes.
    const std::string past_end = toc_from_words({0x1000000, 2, 0, 4000}, 40);
    // 1100 files that share one 64 KiB name: 70 MB of paths from a 70 KB table.
    const std::uint32_t members = 1100;
    const std::uint32_t file_node = 20 + 4 * (3 + members);
    // The member count is one higher than the number of files because it includes the zero word in
    // front of them. With 1100 files the file node starts at 20 + 4 * 1103 = 4432 and its name at
    // 4448.
    std::vector<std::uint32_t> one_name = {0x1000000, members + 1, 0};
    one_name.insert(one_name.end(), members, file_node);
    one_name.insert(one_name.end(), {file_node + 16, 0, 0, 0});
    const std::string long_shared_name = toc_from_words(one_name, file_node + 16 + 65536);

    const std::vector<BadToc> cases = {
        {"bad magic", bad_magic, 0, "v: bad magic"},
        {"length 19", with_length(kelv::test::build_toc({}), 19), 0, "v: bad toc size"},
        {"longer than the part", with_length(kelv::test::build_toc({}), 200), 0, "v: bad toc size"},
        {"33 deep", kelv::test::build_toc({TocEntry{nested(33), 0, 0}}), 0, "v: directory tree too deep"},
        {"loop", loop, 0, "v: toc links repeat"},
        {"shared subtrees", shared, 0, "v: toc links repeat"},
        {"long shared name", long_shared_name, 0, "v: toc links repeat"},
        {"member outside", past_end, 0, "read past end of buffer"},
    };
    for (const BadToc& c : cases) {
        MemoryReader reader(c.part);
        try {
            Volume volume(reader, 0, c.size ? c.size : c.part.size(), "v");
            // Records the failure and goes on, so one table that opens does not hide the results
            // of the others.
            ADD_FAILURE() << c.what << " opened";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(Volume, NestsThirtyTwoDeepAndEmptyRootsHaveNoFiles) {
    // 32 folders are the deepest nesting accepted; the table with 33 is refused in the test above.
    const std::string deep = kelv::test::build_toc({TocEntry{nested(32), 0, 0}});
    MemoryReader deep_reader(deep);
    Volume volume(deep_reader, 0, deep.size(), "v");
    EXPECT_NE(volume.find(nested(32)), nullptr);

    // A count of 1 covers just the leading zero word, so it means no members, the same as 0.
    for (std::uint32_t count : {0u, 1u}) {
        const std::string toc = kelv::test::toc_from_words({0x1000000 | 32, count, 0}, 40);
        MemoryReader reader(toc);
        EXPECT_TRUE(Volume(reader, 0, toc.size(), "v").entries().empty());
    }
}

TEST(Volume, AddsPartsAndStaysWholeWhenOneFails) {
    PartBuilder first;
    first.add("a.bin", "from part 0");
    PartBuilder second;
    second.add("a.bin", "from part 1");
    second.add("b.bin", "only in part 1");
    const std::string p0 = first.build();
    const std::string p1 = second.build();
    // A copy of the second part with its magic spoiled, so it fails as a table and not for its
    // length.
    std::string bad = p1;
    bad[0] = 0;
    MemoryReader reader(p0 + p1 + bad);
    Volume volume(reader, 0, p0.size(), "v");
    volume.add_part(p0.size(), p1.size());
    ASSERT_EQ(volume.entries().size(), 2u);
    EXPECT_EQ(bytes_of(volume.read(*volume.find("a.bin"))), "from part 0");
    const Volume::Entry* b = volume.find("b.bin");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->part, 1);
    EXPECT_EQ(bytes_of(volume.read(*b)), "only in part 1");

    // The failed part must leave nothing behind: the counts after the throw are those from before
    // the call.
    EXPECT_THROW(volume.add_part(p0.size() + p1.size(), bad.size()), FormatError);
    EXPECT_EQ(volume.parts().size(), 2u);
    EXPECT_EQ(volume.entries().size(), 2u);

    // The same good part is added until the limit is reached, so the next call can fail only
    // because of the number of parts.
    for (std::size_t i = volume.parts().size(); i < Volume::kMaxParts; ++i) volume.add_part(p0.size(), p1.size());
    try {
        volume.add_part(p0.size(), p1.size());
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "v: too many volumes");
    }
}

TEST(Volume, CarriesTheDiscFacts) {
    const std::string toc = kelv::test::build_toc({});
    MemoryReader reader(toc);
    Volume volume(reader, 0, toc.size(), "v");
    // The key has this value until set_key replaces it.
    EXPECT_EQ(volume.disc_key(), "us");
    EXPECT_FALSE(volume.read_program());
    volume.set_program_source([] { return std::vector<std::uint8_t>{1, 2, 3}; });
    EXPECT_EQ(volume.read_program(), (std::vector<std::uint8_t>{1, 2, 3}));
    // The return type is spelled out because a body that only throws would be deduced as void. A
    // FormatError from the source becomes an empty result and does not reach the caller.
    volume.set_program_source([]() -> std::vector<std::uint8_t> { throw FormatError("gone"); });
    EXPECT_FALSE(volume.read_program());
    volume.set_key("ABCD-12345");
    EXPECT_EQ(volume.disc_key(), "ABCD-12345");
}

} // namespace
} // namespace torv
