/*
 * Checks an archive image that presents files scattered over a disc as one continuous VX4 volume,
 * with packed files already unpacked. Most tests fill a FakeDisc, wrap its bytes in a reader,
 * build an ArchiveImage on top and compare what it returns with the contents that went in. Some
 * read through torv::Volume, which parses the generated table, and others call unpacked() directly
 * to watch the cache. The last two tests cover use from several threads.
 */
#include "game/disc/archive_image.h"

#include "engine/base/volume.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

namespace kelv {
namespace {

using test::MemoryReader;

std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string read_text(torv::Reader& reader, std::uint64_t offset, std::size_t count) {
    return text_of(reader.read_at(offset, count));
}

// A disc image holding each file's stored bytes one after the other, and the file list.
struct FakeDisc {
    // files[i] and contents[i] describe the same file, so an index works for both lists and for
    // ArchiveImage::starts().
    std::vector<ImageFile> files;
    std::vector<std::string> contents;
    // The filler in front puts the first file at offset 100, neither zero nor aligned to a sector.
    // A read from a wrong offset then tends to return 0x5A bytes that match no file.
    std::string image = std::string(100, '\x5A');

    void add(const std::string& name, const std::string& bytes, bool packed) {
        const std::string stored = packed ? test::packed_file(bytes) : bytes;
        // The current image size is this file's offset, so the entry must be made before the bytes
        // are appended. The entry carries both the unpacked and the stored length.
        files.push_back(ImageFile{name, image.size(), static_cast<std::uint32_t>(bytes.size()),
                                  static_cast<std::uint32_t>(stored.size()), packed, 0});
        contents.push_back(bytes);
        image += stored + "\x5A\x5A\x5A";
    }
};

TEST(ArchiveImage, EmptyImageHasTheSmallestTable) {
    MemoryReader disc("");
    ArchiveImage archive(disc, {});
    // A 20-byte header, a 12-byte root node and the terminator 0xFF make 33 bytes. The image is
    // then filled up to one 2048-byte sector.
    ASSERT_EQ(archive.toc().size(), 33u);
    EXPECT_EQ(archive.toc()[32], 0xFF);
    EXPECT_EQ(archive.size(), 2048u);
    // The root's count is stored as one more than its number of members, so 1 means an empty
    // folder.
    EXPECT_EQ(test::get32(read_text(archive, 0, 33), 20 + 4), 1u);
    torv::Volume volume(archive, 0, archive.size(), "v");
    EXPECT_TRUE(volume.entries().empty());
}

TEST(ArchiveImage, VolumeOverItReadsEveryFileUnpacked) {
    FakeDisc disc;
    disc.add("folder/b", "bee " + test::varied_bytes(3000, 4), false);
    disc.add("folder/a", std::string(7000, 'a'), true);
    disc.add("c", "sea", false);
    disc.add("zero", "", false);
    disc.add("folder/deeper/d", test::varied_bytes(4096, 5), false);
    disc.add("p", std::string(10, 'p'), true);
    MemoryReader reader(disc.image);
    ArchiveImage archive(reader, disc.files);
    torv::Volume volume(archive, 0, archive.size(), "v");

    ASSERT_EQ(volume.entries().size(), disc.files.size());
    for (std::size_t i = 0; i < disc.files.size(); ++i) {
        const torv::Volume::Entry* entry = volume.find(disc.files[i].name);
        ASSERT_NE(entry, nullptr) << disc.files[i].name;
        // Packed files are listed as uncompressed too, because the archive unpacks them itself and
        // the volume must not try it again.
        EXPECT_FALSE(entry->compressed);
        EXPECT_EQ(text_of(volume.read(*entry)), disc.contents[i]) << disc.files[i].name;
        EXPECT_EQ(archive.starts()[i] % 2048, 0u);
    }
    // Files before folders; files in list order, whatever their names.
    EXPECT_EQ(volume.list_dir(""), (std::vector<std::string>{"folder/", "c", "p", "zero"}));
    const std::string toc(archive.toc().begin(), archive.toc().end());
    // The root node starts at 20, so its count is at 24 and its member list at 32. The order is
    // read from the raw table because list_dir returns names in an order of its own.
    const std::uint32_t root_members = test::get32(toc, 24) - 1;
    ASSERT_EQ(root_members, 4u);
    std::vector<std::string> root_order;
    for (std::uint32_t i = 0; i < root_members; ++i) {
        const std::uint32_t node = test::get32(toc, 32 + 4 * i);
        // The low 24 bits of a node's first word hold the name offset, so the upper byte has to be
        // masked off.
        root_order.push_back(torv::Volume::node_name(torv::ByteView(archive.toc()), test::get32(toc, node) & 0xFFFFFF));
    }
    EXPECT_EQ(root_order, (std::vector<std::string>{"c", "zero", "p", "folder"}));

    // A read across a file's end, its padding and the next file's start.
    const std::uint64_t b_start = archive.starts()[0];
    // The first file has 3004 bytes and fills two sectors, 4096 bytes. The read below starts at
    // 3000 and covers its last 4 bytes, 1092 zeros of padding and 10 bytes of the next file, which
    // is a packed one.
    ASSERT_EQ(archive.starts()[1], b_start + 4096);
    const std::string across = read_text(archive, b_start + 3000, 4 + 1092 + 10);
    EXPECT_EQ(across.substr(0, 4), disc.contents[0].substr(3000, 4));
    EXPECT_EQ(across.substr(4, 1092), std::string(1092, '\0'));
    EXPECT_EQ(across.substr(1096), disc.contents[1].substr(0, 10));

    EXPECT_EQ(read_text(archive, archive.size() - 1, 1), std::string(1, '\0'));
    // A read of no bytes exactly at the end is allowed; the read below starts inside the image but
    // crosses the end, and is refused.
    EXPECT_EQ(read_text(archive, archive.size(), 0), "");
    try {
        char two[2];
        archive.read_at(archive.size() - 1, two, 2);
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "VX4 volume: read past the end");
    }
}

TEST(ArchiveImage, CacheKeepsEightFilesMostRecentFirst) {
    FakeDisc disc;
    // Each file has a different size, 100 to 108 bytes, so a byte count that subtracted the wrong
    // file on removal would show.
    for (int i = 0; i < 9; ++i) disc.add("f" + std::to_string(i), std::string(100 + i, static_cast<char>('a' + i)), true);
    MemoryReader reader(disc.image);
    ArchiveImage archive(reader, disc.files);
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_EQ(text_of(*archive.unpacked(i)), disc.contents[i]);
    EXPECT_EQ(archive.cached_indexes(), (std::vector<std::uint64_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    archive.unpacked(0); // now the most recent; 1 is the least recent
    archive.unpacked(8);
    EXPECT_EQ(archive.cached_indexes(), (std::vector<std::uint64_t>{8, 0, 7, 6, 5, 4, 3, 2}));
    std::uint64_t bytes = 0;
    for (std::uint64_t i : archive.cached_indexes()) bytes += disc.contents[i].size();
    // All nine files add up to 936 bytes. Without file 1, the one that was dropped, 835 remain.
    EXPECT_EQ(archive.cached_bytes(), bytes);

    // A hit reads nothing from the disc.
    const std::uint64_t before = reader.reads.load();
    archive.unpacked(5);
    EXPECT_EQ(reader.reads.load(), before);
}

TEST(ArchiveImage, CacheKeepsOneFileLargerThanItsLimitAlone) {
    FakeDisc disc;
    disc.add("small", "tiny", true);
    // The content exceeds the cache's byte limit on its own. It pushes out the small file but
    // stays cached itself, so the newest entry is kept whatever its size.
    disc.add("large", std::string(ArchiveImage::kCacheBytes + 4096, 'L'), true);
    MemoryReader reader(disc.image);
    ArchiveImage archive(reader, disc.files);
    archive.unpacked(0);
    auto large = archive.unpacked(1);
    EXPECT_EQ(archive.cached_indexes(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(archive.cached_bytes(), large->size());
    // Bytes handed out stay alive after their entry is dropped.
    auto small = archive.unpacked(0);
    EXPECT_EQ(archive.cached_indexes(), std::vector<std::uint64_t>{0});
    EXPECT_EQ(large->size(), ArchiveImage::kCacheBytes + 4096);
    EXPECT_EQ(large->back(), 'L');
    EXPECT_EQ(text_of(*small), "tiny");
}

TEST(ArchiveImage, DamagedPackedFilesReachTheReaderAndAreNotCached) {
    FakeDisc disc;
    disc.add("broken", std::string(500, 'b'), true);
    // Must happen before the reader and the archive are made. Neither building the archive nor
    // parsing the volume notices the damage; it appears only when the file is read.
    disc.image[disc.files[0].offset] = 0; // magic gone
    MemoryReader reader(disc.image);
    ArchiveImage archive(reader, disc.files);
    torv::Volume volume(archive, 0, archive.size(), "v");
    try {
        volume.read(*volume.find("broken"));
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "VX4 volume: not a packed file");
    }
    EXPECT_TRUE(archive.cached_indexes().empty());
}

TEST(ArchiveImage, RefusesTablesAndImagesTooLarge) {
    MemoryReader disc("");
    // One name long enough that the table would need 2^24 bytes.
    const std::size_t fixed = 20 + 16 + 1 + 12 + 1; // root node with one member, its name, file node, terminator
    std::vector<ImageFile> at_limit{ImageFile{std::string(0xFFFFFF - fixed, 'n'), 0, 0, 0, false, 0}};
    EXPECT_NO_THROW(ArchiveImage(disc, at_limit));
    std::vector<ImageFile> over{ImageFile{std::string(0xFFFFFF - fixed + 1, 'n'), 0, 0, 0, false, 0}};
    try {
        ArchiveImage archive(disc, over);
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "VX4 volume: too many files");
    }

    // 2049 files of almost 4 GiB each need more than 2^32 sectors.
    std::vector<ImageFile> huge;
    // Each file takes 2^21 sectors of 2048 bytes after rounding up, and 2048 of them already fill
    // 2^32. The empty disc is enough because the sizes alone decide.
    for (int i = 0; i < 2049; ++i) huge.push_back(ImageFile{"h" + std::to_string(i), 0, 0xFFFFFFFF, 0, false, 0});
    try {
        ArchiveImage archive(disc, huge);
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "VX4 volume: too large");
    }
}

TEST(ArchiveImage, ConcurrentReadsMatchTheFiles) {
    FakeDisc disc;
    // Twelve of the 24 files are packed, more than the eight the cache keeps, so the threads keep
    // dropping and reloading entries while others read them.
    for (int i = 0; i < 24; ++i) {
        const bool packed = i % 2 == 0;
        std::string bytes = packed ? std::string(20000 + 977 * i, static_cast<char>('A' + i)) + test::varied_bytes(300, i)
                                   : test::varied_bytes(9000 + 1311 * i, i);
        disc.add("dir" + std::to_string(i % 3) + "/file" + std::to_string(i), bytes, packed);
    }
    MemoryReader reader(disc.image);
    ArchiveImage archive(reader, disc.files);
    torv::Volume volume(archive, 0, archive.size(), "v");

    std::vector<std::future<int>> workers;
    for (int t = 0; t < 8; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            // Seeding with the thread number gives each thread its own sequence of reads, the same
            // on every run.
            std::mt19937 random(static_cast<unsigned>(t));
            int wrong = 0;
            for (int n = 0; n < 400; ++n) {
                const std::size_t i = random() % disc.files.size();
                const torv::Volume::Entry* entry = volume.find(disc.files[i].name);
                const std::uint64_t size = disc.contents[i].size();
                const std::uint64_t offset = random() % size;
                // Cuts the length at the file's end, since reading further would go beyond the
                // entry.
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(random() % 5000, size - offset));
                std::string piece(count, '\0');
                volume.read_range(*entry, offset, piece.data(), count);
                if (piece != disc.contents[i].substr(offset, count)) ++wrong;
            }
            return wrong;
        }));
    }
    // get() also rethrows an exception from a worker, so a failed read ends the test instead of
    // being lost.
    for (auto& w : workers) EXPECT_EQ(w.get(), 0);
}

TEST(ArchiveImage, CacheLockIsFreeWhileAFileIsBeingUnpacked) {
    FakeDisc disc;
    disc.add("slow", std::string(3000, 's'), true);
    disc.add("quick", std::string(3000, 'q'), true);
    MemoryReader inner(disc.image);
    test::GatedReader gated(inner, disc.files[0].offset);
    ArchiveImage archive(gated, disc.files);
    // Puts the second file into the cache first. Otherwise its later request would have to unpack
    // it, and the test would not be about a cache hit.
    archive.unpacked(1);

    auto slow = std::async(std::launch::async, [&] { return text_of(*archive.unpacked(0)); });
    // Without this wait the quick request could run before the slow one has reached the disc, and
    // would prove nothing about the lock.
    gated.wait_until_held();
    // With the slow file's read held inside the disc reader, cache hits still go through.
    auto quick = std::async(std::launch::async, [&] { return text_of(*archive.unpacked(1)); });
    // Taken before the release, because a request blocked on the lock would finish afterwards and
    // hide the problem. The 20 seconds are only an upper bound.
    const bool quick_done = quick.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Must come before anything that waits for the futures: a future from std::async blocks in its
    // destructor, so a read still held would hang the test.
    gated.release();
    EXPECT_TRUE(quick_done);
    EXPECT_EQ(quick.get(), std::string(3000, 'q'));
    EXPECT_EQ(slow.get(), std::string(3000, 's'));
}

} // namespace
} // namespace kelv
