/*
 * Checks how the region, language, disc key and course paths are worked out from a few small files
 * on the disc, and what takes their place when those are absent or unreadable. The first tests
 * feed the functions a reader over an in-memory table, so each fallback can be set up by hand. A
 * later one sends the same calls through a Vfs over a memory volume to show that what the volume
 * was given reads back. The course test adds a mod folder and changes the volume's region between
 * lookups.
 */
#include "engine/vfs/disc_facts.h"
#include "engine/vfs/vfs.h"

#include "tests/engine/vfs/vfs_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace torv {
namespace {

using kelv::test::make_mod;
using kelv::test::MemoryVolume;
using kelv::test::TempDir;
using kelv::test::VolumeFile;

// A reader over a table of files; absent paths give nothing.
VfsReadFn reader_of(std::map<std::string, std::string> files) {
    // The closure owns the table, so a reader outlives the temporary map it was made from. A path
    // that is present but empty gives an empty vector, not nullopt; the tests below use both.
    return [files = std::move(files)](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
}

TEST(DiscFacts, RegionData) {
    struct Case {
        VfsReadFn read;
        Region region;
        GameKind game;
    };
    // A null reader, a missing file, an unknown text and an empty file all end at America and the
    // full game.
    const Case cases[] = {
        {nullptr, Region::America, GameKind::Full},
        {reader_of({}), Region::America, GameKind::Full},
        {reader_of({{"disc/.region", "no record here"}}), Region::America, GameKind::Full},
        {reader_of({{"disc/.region", ""}}), Region::America, GameKind::Full},
        {reader_of({{"disc/.region", "eu"}}), Region::Europe, GameKind::Full},
        {reader_of({{"disc/.region", "jp\ngame=ombrel"}}), Region::Japan, GameKind::Ombrel},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const RegionData data = region_data(cases[i].read);
        EXPECT_EQ(data.region, cases[i].region) << i;
        EXPECT_EQ(data.game, cases[i].game) << i;
    }
    EXPECT_FALSE(region_data(reader_of({{"disc/.region", "garbage"}})).db.has_value());
}

TEST(DiscFacts, LanguageAndKey) {
    EXPECT_EQ(language_of(reader_of({{"disc/.language", "FR"}})), text::Language::French);
    // Lower-case "fr" is not taken as a language code, so the result falls back to the default of
    // the region, here Japan.
    EXPECT_EQ(language_of(reader_of({{"disc/.language", "fr"}, {"disc/.region", "jp"}})),
              RegionData{Region::Japan}.default_language());
    EXPECT_EQ(language_of(nullptr), text::Language::EnglishUs);

    EXPECT_EQ(disc_key_of(reader_of({{"disc/.key", "ABCD-12345"}})), "ABCD-12345");
    // An empty key counts as no key: the region's code is used, which is "us" when no region is
    // recorded either.
    EXPECT_EQ(disc_key_of(reader_of({{"disc/.key", ""}})), "us");
    EXPECT_EQ(disc_key_of(reader_of({{"disc/.key", ""}, {"disc/.region", "eu"}})), "eu");
    EXPECT_EQ(disc_key_of(reader_of({{"disc/.region", "jp"}})), "jp");
    EXPECT_EQ(disc_key_of(nullptr), "us");
}

TEST(DiscFacts, ReadBackThroughTheFileSystem) {
    MemoryVolume disc(std::vector<VolumeFile>{{"a", "a"}});
    disc.volume->set_key("WXYZ-99999");
    disc.volume->set_region(RegionData{Region::Europe});
    Vfs vfs(disc.volume.get());
    // Captures the Vfs by reference, so the reader must not be used after it is gone.
    const VfsReadFn read = [&vfs](const std::string& path) { return vfs.read(path); };
    EXPECT_EQ(region_data(read).region, Region::Europe);
    EXPECT_EQ(disc_key_of(read), "WXYZ-99999");
    EXPECT_EQ(language_of(read), vfs.language());
}

TEST(DiscFacts, CourseFilePath) {
    TempDir dir;
    make_mod(dir / "mods", "m", "", {{"files/courses/UK/modded.crs", "m"}});
    MemoryVolume disc(std::vector<VolumeFile>{
        {"courses/US/here.crs", "us"},
        {"courses/here.crs", "plain"},
        {"courses/JP/only.crs", "jp"},
        {"courses/EU/eu.crs", "eu"},
        {"courses/eu.crs", "plain eu"},
    });
    Vfs vfs(disc.volume.get());
    vfs.scan_mods((dir / "mods").string(), nullptr);

    EXPECT_EQ(course_file_path(vfs, "here.crs"), "courses/US/here.crs");
    // The region is still America. With no courses/US/eu.crs, the plain folder comes next and wins
    // over courses/EU; another region's folder is used only when both lack the file, as for
    // only.crs.
    EXPECT_EQ(course_file_path(vfs, "eu.crs"), "courses/eu.crs");
    EXPECT_EQ(course_file_path(vfs, "only.crs"), "courses/JP/only.crs");
    EXPECT_EQ(course_file_path(vfs, "modded.crs"), "courses/UK/modded.crs");
    EXPECT_EQ(course_file_path(vfs, "nowhere.crs"), "");

    disc.volume->set_region(RegionData{Region::Japan});
    // The lookup follows the region change without a new Vfs. Japan has no here.crs of its own, so
    // the plain file is found before the US one.
    EXPECT_EQ(course_file_path(vfs, "here.crs"), "courses/here.crs");

    Vfs bare(nullptr);
    EXPECT_EQ(course_file_path(bare, "here.crs"), "");
}

} // namespace
} // namespace torv
