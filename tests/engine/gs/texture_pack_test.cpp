#include "engine/gs/texture_pack.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;
using kelv::test::TempDir;
using kelv::test::write_file;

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
    fs::create_directory_symlink(root, root / "loop1");
    fs::create_directory_symlink(root, root / "loop2");
    fs::create_directory_symlink(root, root / "loop3");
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
    EXPECT_TRUE(pack.add_file(7, "/high/7.png", "high"));
    EXPECT_FALSE(pack.add_file(7, "/low/7.png", "low"));
    EXPECT_TRUE(pack.add_file(8, "/low/8.png", "low"));
    EXPECT_EQ(pack.size(), 2u);
    ASSERT_NE(pack.file(7), nullptr);
    EXPECT_EQ(pack.file(7)->path, "/high/7.png");
    EXPECT_EQ(pack.source_of(7), "high");
    EXPECT_EQ(pack.source_of(9), "");
}

} // namespace
} // namespace torv::texture_pack
