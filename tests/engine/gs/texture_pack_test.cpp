/*
 * Checks how picture files take 64-bit keys from their names, how folders are walked for them, and
 * how a Pack records, loads, caches and drops them. replacement hashes a texture's size and texels
 * into such a key and asks the Pack for its picture. A Pack stores a path when a file is added and
 * reads it at the first find, so several tests change or delete files between calls to tell a
 * cached answer from a fresh read.
 */
#include "engine/gs/texture_pack.h"

#include "engine/base/png.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;
using kelv::test::TempDir;
using kelv::test::write_file;

// A key is sixteen hex digits right before a .png ending, both in either case. Text in front must
// end in a space, dash, dot or underscore, so sky0000000000000006.png gives no key although its
// digits would parse.
TEST(TexturePack, KeyInFileName) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> key;
    };
    const Case cases[] = {
        {"0123456789abcdef.png", 0x0123456789abcdefull},
        {"0123456789ABCDEF.PNG", 0x0123456789abcdefull},
        {"FFFFFFFFFFFFFFFF.Png", 0xffffffffffffffffull},
        {"sky 0000000000000001.png", 1},
        {"sky-0000000000000002.png", 2},
        {"sky.0000000000000003.png", 3},
        {"sky_0000000000000004.png", 4},
        {"_0000000000000005.png", 5},
        {"sky0000000000000006.png", std::nullopt},       // no separator before the digits
        {"000000000000006.png", std::nullopt},            // 15 digits
        {"000000000000000g.png", std::nullopt},
        {"0000000000000007.jpg", std::nullopt},
        {"0000000000000007png", std::nullopt},
        {"0000000000000007.png.bak", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_in_file_name(c.name), c.key) << c.name;
}

// Files and folders are sorted together by name: 'A' (0x41) comes before 'a' (0x61), so the
// contents of folder A precede the a_ file, and folder c follows the b_ file. The files are
// written in another order, so the expected list cannot come from creation order.
TEST(TexturePack, PicturesInWalksFoldersInByteOrder) {
    TempDir dir;
    const fs::path root = dir / "textures";
    write_file(root / "b_00000000000000b0.png", "b");
    write_file(root / "A" / "deep_00000000000000a1.png", "a1");
    write_file(root / "A" / "notes.txt", "x");
    write_file(root / "a_00000000000000a0.png", "a");
    write_file(root / "c" / "00000000000000c0.PNG", "c");

    const auto pictures = pictures_in(root.string());
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {0xa1, (root / "A" / "deep_00000000000000a1.png").string()},
        {0xa0, (root / "a_00000000000000a0.png").string()},
        {0xb0, (root / "b_00000000000000b0.png").string()},
        {0xc0, (root / "c" / "00000000000000c0.PNG").string()},
    };
    EXPECT_EQ(pictures, expected);
    EXPECT_TRUE(pictures_in((dir / "missing").string()).empty());
}

TEST(TexturePack, PicturesInStopsSixteenLevelsDown) {
    TempDir dir;
    fs::path at = dir / "t";
    // Each level holds one picture whose key is its depth, with t itself as level 0. Level 16 is
    // named 0000000000000010.png, which parses back to 16; level 17 lies too deep, so 16 of the 17
    // are listed.
    for (int level = 1; level <= 17; ++level) {
        at /= "d";
        char name[32];
        std::snprintf(name, sizeof name, "%016x.png", level);
        write_file(at / name, "p");
    }
    const auto pictures = pictures_in((dir / "t").string());
    ASSERT_EQ(pictures.size(), 16u);
    EXPECT_EQ(pictures.back().first, 16u);
}

TEST(TexturePack, PicturesInSurvivesLinkLoopsAndRefusesLinksOutside) {
    TempDir dir;
    const fs::path root = dir / "mod" / "textures";
    write_file(root / "0000000000000001.png", "p");
    write_file(dir / "outside" / "0000000000000002.png", "secret");
    // Three links back to the root would give three choices per level if followed freely, about 43
    // million paths at sixteen levels, so a depth limit alone would not keep this walk short.
    fs::create_directory_symlink(root, root / "loop1");
    fs::create_directory_symlink(root, root / "loop2");
    fs::create_directory_symlink(root, root / "loop3");
    // This link's target lies outside the root, so key 2 must not be listed; the next link stays
    // inside and is listed under its own path, not its target's.
    fs::create_symlink(dir / "outside" / "0000000000000002.png", root / "0000000000000002.png");
    fs::create_symlink(root / "0000000000000001.png", root / "0000000000000003.png");

    const auto pictures = pictures_in(root.string());
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {1, (root / "0000000000000001.png").string()},
        {3, (root / "0000000000000003.png").string()},
    };
    EXPECT_EQ(pictures, expected);
}

TEST(TexturePack, FirstPictureOfAKeyWins) {
    Pack pack;
    EXPECT_TRUE(pack.empty());
    // add_file reports whether the key was new. The test does not create these paths, so adding
    // must work without opening the file, and a later file with the same key leaves the first
    // one's path and source untouched.
    EXPECT_TRUE(pack.add_file(7, "/high/7.png", "high"));
    EXPECT_FALSE(pack.add_file(7, "/low/7.png", "low"));
    EXPECT_TRUE(pack.add_file(8, "/low/8.png", "low"));
    EXPECT_EQ(pack.size(), 2u);
    ASSERT_NE(pack.file(7), nullptr);
    EXPECT_EQ(pack.file(7)->path, "/high/7.png");
    EXPECT_EQ(pack.source_of(7), "high");
    EXPECT_EQ(pack.source_of(9), "");
}

std::string as_string(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A w x h picture of one colour, written as a PNG.
std::string write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    write_file(path, as_string(encode_png(w, h, std::vector<std::uint32_t>(std::size_t{w} * h, colour))));
    return path.string();
}

// Width and height are part of the key: the same two words give different keys as 2 x 1 and as 1 x
// 2. The values are pinned because picture files carry keys in their names, and a changed hash
// would leave existing files unmatched. key_name pads to sixteen lower-case digits, a form
// key_in_file_name accepts.
TEST(TexturePack, KeysFollowTheTexelWords) {
    const std::uint32_t red = 0xff0000ff, green = 0xff00ff00;
    const std::uint32_t two[] = {red, green};
    EXPECT_EQ(key_of(1, 1, &red), 0x928ec31e57324841ull);
    EXPECT_EQ(key_of(2, 1, two), 0x303eeb385d47dc0eull);
    EXPECT_EQ(key_of(1, 2, two), 0x1385dc7a40f1e0efull);
    EXPECT_EQ(key_name(0x928ec31e57324841ull), "928ec31e57324841");
    EXPECT_EQ(key_name(0xABull), "00000000000000ab");
}

TEST(TexturePack, PicturesWithinTheLimitStay) {
    TempDir dir;
    Pack pack;
    for (std::uint64_t k = 1; k <= 3; ++k) pack.add_file(k, write_png(dir / (std::to_string(k) + ".png"), 4, 4, 0xff000000u + k), "m");
    for (std::uint64_t k = 1; k <= 3; ++k) ASSERT_NE(pack.find(k), nullptr);
    EXPECT_EQ(pack.cached_bytes(), 3u * 64);
    // With the files gone, the finds below can only be answered from memory.
    fs::remove_all(dir.path() / "1.png");
    fs::remove_all(dir.path() / "2.png");
    fs::remove_all(dir.path() / "3.png");
    for (std::uint64_t k = 1; k <= 3; ++k) {
        std::shared_ptr<const Image> image = pack.find(k);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->texels, std::vector<std::uint32_t>(16, 0xff000000u + k));
    }
}

TEST(TexturePack, TheLeastRecentlyUsedPicturesGo) {
    TempDir dir;
    Pack pack;
    // Each picture takes 16 texels of 4 bytes, so two make 128 and a third would make 192, which
    // pushes one out.
    pack.set_cache_limit(150); // two 4 x 4 pictures
    for (std::uint64_t k = 1; k <= 3; ++k) pack.add_file(k, write_png(dir / (std::to_string(k) + ".png"), 4, 4, 0xff000000u + k), "m");
    ASSERT_NE(pack.find(1), nullptr);
    // Eviction drops the pack's own reference; this shared pointer keeps the texels alive.
    std::shared_ptr<const Image> two = pack.find(2);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(pack.find(1), nullptr); // 2 is now the least recently used
    ASSERT_NE(pack.find(3), nullptr);
    EXPECT_EQ(pack.cached_bytes(), 128u);
    EXPECT_EQ(two->texels, std::vector<std::uint32_t>(16, 0xff000002u)); // handed out, still valid
    // Deleting the files turns a dropped picture into a failed read, which shows that 2 was
    // evicted while 1 and 3 were kept.
    for (std::uint64_t k = 1; k <= 3; ++k) fs::remove(dir / (std::to_string(k) + ".png"));
    kelv::test::LogCapture log;
    EXPECT_NE(pack.find(1), nullptr);
    EXPECT_NE(pack.find(3), nullptr);
    EXPECT_EQ(pack.find(2), nullptr); // evicted, its file gone
    EXPECT_TRUE(log.has("Texture pack: " + (dir / "2.png").string() + ": cannot read the file"));
}

// The newest picture is held whatever its size: with a limit of 10 bytes the 64-byte picture stays
// until the 16-byte one is loaded and displaces it. So cached_bytes can stand above the limit.
TEST(TexturePack, ThePictureThatPassesTheLimitIsKept) {
    TempDir dir;
    Pack pack;
    pack.set_cache_limit(10);
    pack.add_file(1, write_png(dir / "1.png", 4, 4, 1), "m");
    pack.add_file(2, write_png(dir / "2.png", 2, 2, 2), "m");
    ASSERT_NE(pack.find(1), nullptr);
    EXPECT_EQ(pack.cached_bytes(), 64u);
    ASSERT_NE(pack.find(2), nullptr);
    EXPECT_EQ(pack.cached_bytes(), 16u);
}

TEST(TexturePack, BadPicturesWarnOnceAndAreNeverReadAgain) {
    TempDir dir;
    const std::string missing = (dir / "missing.png").string();
    const std::string wide = write_png(dir / "wide.png", 4097, 1, 5);
    const std::string junk = (dir / "junk.png").string();
    write_file(junk, "not a picture at all, not a picture at all");
    const std::string fifo = (dir / "fifo.png").string();
    // A plain open of a FIFO for reading blocks until a writer appears, so the file type has to be
    // checked first, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir / "huge.png").string();
    { std::ofstream(huge).put('x'); }
    // Extends the one-byte file to one byte over the limit. Its content is no PNG either, so the
    // expected reason shows that the size is judged before the signature.
    fs::resize_file(huge, Pack::kMaxFileBytes + 1);

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {{missing, "cannot read the file"},
                          {wide, "PNG: bad size"},
                          {junk, "PNG: bad signature"},
                          {fifo, "not a regular file"},
                          {huge, "file too large"}};
    Pack pack;
    std::uint64_t key = 0;
    for (const Case& c : cases) pack.add_file(++key, c.path, "m");
    kelv::test::LogCapture log;
    // Five bad files asked for twice make ten finds but five warnings, so the second round must be
    // answered from the remembered failures.
    for (int round = 0; round < 2; ++round)
        for (std::uint64_t k = 1; k <= key; ++k) EXPECT_EQ(pack.find(k), nullptr);
    for (const Case& c : cases) EXPECT_EQ(log.count("Texture pack: " + c.path + ": " + c.reason), 1u) << c.path;
    write_png(missing, 1, 1, 1); // failures are remembered for the pack's life
    EXPECT_EQ(pack.find(1), nullptr);
    EXPECT_EQ(pack.find(99), nullptr);
}

TEST(TexturePack, AddFolderAddsEveryPictureWithOneSource) {
    TempDir dir;
    write_png(dir / "a" / "sky_0000000000000001.png", 1, 1, 1);
    write_png(dir / "b" / "0000000000000001.png", 1, 1, 2);
    write_png(dir / "b" / "0000000000000002.png", 1, 1, 3);
    write_file(dir / "notes.txt", "x");
    Pack pack;
    // Three pictures are found but two are added: both folders hold key 1, and a is walked before
    // b, so a's file keeps it. The return value counts new keys, which is why adding b again gives
    // 0.
    EXPECT_EQ(pack.add_folder(dir.path().string(), "paint"), 2u);
    EXPECT_EQ(pack.source_of(1), "paint");
    EXPECT_EQ(pack.file(1)->path, (dir / "a" / "sky_0000000000000001.png").string());
    EXPECT_EQ(pack.add_folder((dir / "b").string(), "again"), 0u);
}

TEST(TexturePack, PicturesInListsRegularFilesOnly) {
    TempDir dir;
    write_png(dir / "0000000000000001.png", 1, 1, 1);
    ASSERT_EQ(::mkfifo((dir / "0000000000000002.png").c_str(), 0600), 0);
    const auto pictures = pictures_in(dir.path().string());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].first, 1u);
}

TEST(TexturePack, EightThreadsGetTheSamePictures) {
    TempDir dir;
    auto pack = std::make_shared<Pack>();
    for (std::uint64_t k = 1; k <= 16; ++k) pack->add_file(k, write_png(dir / (std::to_string(k) + ".png"), 8, 8, std::uint32_t(k)), "m");
    // Sized before the threads start: each thread then pushes into its own inner vector and the
    // outer one is not resized under them, so they need no lock here.
    std::vector<std::vector<std::shared_ptr<const Image>>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::uint64_t k = 1; k <= 16; ++k) {
                    auto image = pack->find(k);
                    if (round == 3) seen[t].push_back(image);
                }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(seen[t].size(), 16u);
        for (std::size_t k = 0; k < 16; ++k) {
            ASSERT_NE(seen[t][k], nullptr);
            // Compares pointers, so all threads must hold the same Image object and not equal
            // copies.
            EXPECT_EQ(seen[t][k], seen[0][k]);
            EXPECT_EQ(seen[t][k]->texels, std::vector<std::uint32_t>(64, std::uint32_t(k + 1)));
        }
    }
}

TEST(TexturePack, ReplacementByTexels) {
    TempDir dir;
    const std::uint32_t texels[] = {0xff0000ff, 0xff00ff00};
    auto pack = std::make_shared<Pack>();
    // The picture is 3 x 3 for a 2 x 1 texture: its size need not match what it replaces.
    pack->add_file(key_of(2, 1, texels), write_png(dir / "p.png", 3, 3, 0xff123456u), "m");
    const auto empty = std::make_shared<Pack>();
    EXPECT_EQ(replacement(empty.get(), 2, 1, texels), nullptr); // a pack without files gives nothing
    std::shared_ptr<const Image> image = replacement(pack.get(), 2, 1, texels);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(replacement(pack.get(), 1, 2, texels), nullptr);
    EXPECT_EQ(replacement(pack.get(), 0, 1, texels), nullptr);
    EXPECT_EQ(replacement(nullptr, 2, 1, texels), nullptr);
}

// Pictures written by an outside encoder are found by the keys of the textures they replace.
TEST(TexturePack, FfmpegPicturesAreFoundByKey) {
    if (!kelv::test::require_program("ffmpeg")) return;
    TempDir dir;
    struct Texture {
        std::uint32_t w, h;
        std::vector<std::uint32_t> texels;
    };
    std::vector<Texture> textures;
    for (std::uint32_t i = 0; i < 3; ++i) {
        Texture t{4u << i, 2u << i, {}};
        // The odd multiplier makes the words differ within a texture and spreads them over all
        // four channels, so alpha varies too, and colours changed under a low alpha would fail the
        // exact comparison below.
        for (std::uint32_t k = 0; k < t.w * t.h; ++k) t.texels.push_back(k * 2654435761u ^ (i << 24) ^ 0x80000000u);
        textures.push_back(std::move(t));
    }
    auto pack = std::make_shared<Pack>();
    for (const Texture& t : textures) {
        const std::string raw = (dir / "texels.raw").string();
        // The words go out in memory order; on a little-endian machine that is red, green, blue,
        // alpha, matching -pix_fmt rgba.
        write_file(raw, std::string(reinterpret_cast<const char*>(t.texels.data()), t.texels.size() * 4));
        const std::string out = (dir / "pack" / ("tex " + key_name(key_of(t.w, t.h, t.texels.data())) + ".png")).string();
        fs::create_directories(dir / "pack");
        ASSERT_EQ(kelv::test::run_command("ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(t.w) + "x" +
                                          std::to_string(t.h) + " -i '" + raw + "' '" + out + "'"),
                  0);
    }
    EXPECT_EQ(pack->add_folder((dir / "pack").string(), "m"), 3u);
    for (const Texture& t : textures) {
        std::shared_ptr<const Image> image = replacement(pack.get(), t.w, t.h, t.texels.data());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, t.w);
        EXPECT_EQ(image->texels, t.texels);
    }
}

} // namespace
} // namespace torv::texture_pack
