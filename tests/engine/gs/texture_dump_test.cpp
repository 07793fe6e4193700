/*
 * Checks the texture dump: which pictures it writes, under which names, and what it lists in
 * textures.txt. A Dump is fed whole game files through add_file, which finds the sets inside,
 * writes each picture whose key is new and returns how many it wrote; finish then writes the list
 * of all places where a key was met. Keys come from the decoded picture, so the same picture gets
 * one key whatever format it was stored in. Other tests watch for_each_texture, the walk over a
 * file's textures, directly.
 */
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"

#include "engine/base/bytes.h"
#include "engine/gs/pmb.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <numeric>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;
using kelv::test::paint_entry;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;
using Bytes = std::vector<std::uint8_t>;

// Block address of the colour tables, well above the pictures, which start at 0, so that uploading
// a table leaves the indices alone.
constexpr std::uint32_t kClut = 512;

// 16 x 16 CT32 textures of one colour each.
Bytes plain_set(std::vector<std::uint32_t> colours) {
    Tex1Builder b;
    b.animation_field = true;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        Tex0Fields f;
        f.psm = kPsmCt32;
        f.tw = 4;
        f.th = 4;
        // A 16 x 16 CT32 picture takes 1024 bytes, four GS blocks of 256, so steps of 4 keep the
        // pictures from overwriting each other.
        f.tbp0 = static_cast<std::uint32_t>(4 * i);
        b.texture(f);
        Bytes pixels;
        for (int k = 0; k < 256; ++k)
            for (int c = 0; c < 4; ++c) pixels.push_back(static_cast<std::uint8_t>(colours[i] >> (8 * c)));
        b.buffer(static_cast<std::uint16_t>(4 * i), 1, kPsmCt32, 16, 16, pixels);
    }
    return b.build();
}

// `count` 8 x 8 4-bit textures sharing one colour table of 256 distinct colours.
Tex1Builder t4_set(std::size_t count) {
    Tex1Builder b;
    b.animation_field = true;
    for (std::size_t i = 0; i < count; ++i) {
        Tex0Fields f;
        f.psm = kPsmT4;
        f.tw = 3;
        f.th = 3;
        f.tbp0 = static_cast<std::uint32_t>(8 * i);
        f.cbp = kClut;
        b.texture(f);
        Bytes nibbles(32);
        // The index bytes start at i, so texture 0 holds 0-31 and texture 1 holds 1-32. Equal
        // indices would give equal pictures and so one key for several textures.
        std::iota(nibbles.begin(), nibbles.end(), static_cast<std::uint8_t>(i));
        b.buffer(static_cast<std::uint16_t>(8 * i), 1, kPsmT4, 8, 8, nibbles);
    }
    std::vector<std::uint32_t> colours(256);
    // A 4-bit texture uses 16 colours at a time. As all 256 differ, pointing it at another part of
    // the table changes its picture and its key.
    for (std::uint32_t k = 0; k < 256; ++k) colours[k] = 0x80000000u | k;
    b.clut(kClut, colours);
    return b;
}

// A 16 x 16 8-bit texture whose colour-table entries 4 and 5 animate.
Bytes animated_set() {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = kPsmT8;
    f.tw = 4;
    f.th = 4;
    f.cbp = kClut;
    b.texture(f);
    Bytes indices(256);
    // Texel k uses entry k, so the animated entries 4 and 5 are really seen in the picture.
    std::iota(indices.begin(), indices.end(), 0);
    b.buffer(0, 1, kPsmT8, 16, 16, indices);
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t k = 0; k < 256; ++k) colours[k] = 0x80000000u | k;
    b.clut(kClut, colours);
    Tex1Builder::Animation a;
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(kelv::test::clut_entry_byte(4, 16));
    a.colour_count = 2;
    a.frames.push_back({1.0f, {0x8000AA00u, 0x8000BB00u}});
    b.animations.push_back(a);
    return b.build();
}

// The animated texture's first state as a plain CT32 set.
Bytes first_state_as_plain(const Bytes& animated) {
    std::vector<scene::Texture> out;
    vxm1::decode_texture_set(animated, out, "", 0, nullptr, nullptr, nullptr, nullptr, false);
    Tex1Builder b;
    Tex0Fields f;
    f.psm = kPsmCt32;
    f.tw = 4;
    f.th = 4;
    b.texture(f);
    Bytes pixels;
    for (std::uint32_t t : out[0].texels)
        torv::put_u32(pixels, t);
    b.buffer(0, 1, kPsmCt32, 16, 16, pixels);
    return b.build();
}

std::string key_text(const Bytes& set, std::size_t index) { return key_name(keys_of_set(set, 0).at(index)); }

std::vector<FileTexture> textures_of(const std::string& path, const Bytes& bytes) {
    std::vector<FileTexture> out;
    for_each_texture(path, bytes, [&](const FileTexture& t) {
        out.push_back(t);
        // The copies outlive the walk, so the pointer to the decoded texture is cleared and tests
        // read only plain fields such as name, paint, index and key.
        out.back().texture = nullptr;
    });
    return out;
}

std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Tests compare textures.txt as a whole, so a change to the header text must be made here too.
const std::string kHeader = "# Texture keys and where the game uses them (docs/MODDING.md \"Texture packs\").\n"
                            "# key\tgame file\ttexture (picture or set - texture [- paint] [- anim: its colours animate,\n"
                            "# and a replacement shows as it is])\n";

TEST(TextureDump, AKeyIsWrittenOnceWhereItWasFirstMet) {
    kelv::test::TempDir dir;
    const Bytes car = plain_set({0xff0000ffu, 0xff00ff00u});
    // 32 bytes of filler keep the set on the 16-byte grid, where the search looks.
    Bytes course(32, 0x11); // the same set inside a larger file
    course.insert(course.end(), car.begin(), car.end());
    Dump dump((dir / "dump").string());
    bool ok = true;
    EXPECT_EQ(dump.add_file("car/one", car, &ok), 2u);
    EXPECT_EQ(dump.add_file("course/two", course, &ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dump.written(), 2u);
    const std::string k0 = key_text(car, 0), k1 = key_text(car, 1);
    EXPECT_EQ(files_under(dir / "dump"), (std::vector<std::string>{"car/one/set0-0-" + k0 + ".png", "car/one/set0-1-" + k1 + ".png"}));
    ASSERT_TRUE(dump.finish());
    // The list is grouped by key, not by file, and names both places although only the first got a
    // picture.
    EXPECT_EQ(kelv::test::read_file(dir / "dump" / "textures.txt"),
              kHeader + k0 + "\tcar/one\tset0-0\n" + k0 + "\tcourse/two\tset0-0\n" + k1 + "\tcar/one\tset0-1\n" + k1 +
                  "\tcourse/two\tset0-1\n");
}

TEST(TextureDump, APictureLaterSeenAnimatedIsRenamed) {
    kelv::test::TempDir dir;
    const Bytes animated = animated_set();
    const Bytes plain = first_state_as_plain(animated);
    const std::string key = key_text(plain, 0);
    ASSERT_EQ(key, key_text(animated, 0));
    Dump dump((dir / "dump").string());
    bool ok = true;
    EXPECT_EQ(dump.add_file("menu/plain", plain, &ok), 1u);
    // Nothing new is written, hence 0, but the existing picture gets "-anim" in its name and stays
    // in the folder where it was first met. In the list, the line for menu/plain keeps its name
    // without "-anim".
    EXPECT_EQ(dump.add_file("menu/anim", animated, &ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(files_under(dir / "dump"), std::vector<std::string>{"menu/plain/set0-0-anim-" + key + ".png"});
    ASSERT_TRUE(dump.finish());
    EXPECT_EQ(kelv::test::read_file(dir / "dump" / "textures.txt"),
              kHeader + key + "\tmenu/plain\tset0-0\n" + key + "\tmenu/anim\tset0-0-anim\n");
}

TEST(TextureDump, PaintVariantsReportOnlyWhatTheyChange) {
    // Variant 0 changes nothing, variant 1 changes texture 0, variant 2 changes textures 1 and 3.
    // The walk reports all four textures once for variant 0, then only the changed ones, with the
    // variant's number in the name.
    const Bytes set = kelv::test::with_paint_variants(
        t4_set(4).build(), {{}, {paint_entry(0, kClut, 1)}, {paint_entry(1, kClut, 2), paint_entry(3, kClut, 3)}});
    const std::vector<FileTexture> found = textures_of("car/x", set);
    std::vector<std::string> names;
    for (const FileTexture& t : found) names.push_back(t.name + "/" + std::to_string(t.paint));
    EXPECT_EQ(names, (std::vector<std::string>{"set0-0/0", "set0-1/0", "set0-2/0", "set0-3/0", "set0-0-paint1/1",
                                               "set0-1-paint2/2", "set0-3-paint2/2"}));
    EXPECT_EQ(found[5].index, 1u);
    EXPECT_EQ(found[5].key, keys_of_set(set, 2).at(1));
}

TEST(TextureDump, ASetThatFailsToDecodeWarnsAndReportsNothing) {
    Bytes set = plain_set({0xff0000ffu});
    const std::uint32_t buffers_at = ByteView(set).u32(28);
    // The first field of a buffer record is its data offset. Magic and size stay intact, so the
    // set is still found and parsed, and fails only at upload; the sound set before it is reported
    // all the same.
    kelv::test::poke_u32(set, buffers_at, 0x7fffffff); // buffer data far outside
    Bytes file = plain_set({0xff00ff00u});
    file.insert(file.end(), set.begin(), set.end());
    kelv::test::LogCapture log;
    const std::vector<FileTexture> found = textures_of("menu/f", file);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "set0-0");
    EXPECT_EQ(log.count("Textures: menu/f set1: Tex1 buffer out of range"), 1u);
}

TEST(TextureDump, APageLayoutImageReportsItsFirstTexture) {
    // One page without elements and one picture holding a set of two textures.
    const Bytes set = plain_set({0xff0000ffu, 0xff00ff00u});
    // The 28 bytes are the page count and its table's offset, the picture count and its table's
    // offset, then the page table (one offset, at 16) and the picture table (size and offset, at
    // 20).
    Bytes b(28, 0);
    kelv::test::poke_u32(b, 0, 1);
    kelv::test::poke_u32(b, 4, 16);
    kelv::test::poke_u32(b, 8, 1);
    kelv::test::poke_u32(b, 12, 20);
    const std::uint32_t page = static_cast<std::uint32_t>(b.size());
    b.resize(page + 80, 0);
    b[page] = 't';
    kelv::test::poke_u32(b, 16, page);
    // The set starts at 28 + 80 = 108, off the 16-byte grid, so it is reached through the picture
    // table and not by a search for sets.
    const std::uint32_t picture = static_cast<std::uint32_t>(b.size());
    b.insert(b.end(), set.begin(), set.end());
    kelv::test::poke_u32(b, 20, static_cast<std::uint32_t>(set.size()));
    kelv::test::poke_u32(b, 24, picture);
    ASSERT_TRUE(menu::PmbFile::is_pmb(b));
    const std::vector<FileTexture> found = textures_of("menu/page.pmb", b);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "img0-0");
    EXPECT_EQ(found[0].key, keys_of_set(set, 0).at(0));
}

TEST(TextureDump, AnEmptyDumpListsTheHeaderOnly) {
    kelv::test::TempDir dir;
    // Neither folder exists yet; finish has to create them even when no picture was written.
    Dump dump((dir / "a" / "b").string());
    bool ok = true;
    EXPECT_EQ(dump.add_file("sound/x", Bytes(100, 0), &ok), 0u);
    ASSERT_TRUE(dump.finish());
    EXPECT_EQ(kelv::test::read_file(dir / "a" / "b" / "textures.txt"), kHeader);
    EXPECT_EQ(files_under(dir / "a"), std::vector<std::string>{"b/textures.txt"});
}

TEST(TextureDump, OnlyFilesThatMayHoldTexturesAreRead) {
    for (const char* path : {"sound/x", "bgm/a", "music/b", "stream/c", "a.ads", "m/x.pss", "b.ins", "s.seq", "v.vag"})
        EXPECT_FALSE(dump_reads(path)) << path;
    // The near misses: a folder counts only as a whole name before a slash, an extension only in
    // lower case and after a name, so ".ads" alone is read.
    for (const char* path : {"car/x", "sounds/x", ".ads", "a.ADS", "menu/t.pmb", "soundx"}) EXPECT_TRUE(dump_reads(path)) << path;
}

TEST(TextureDump, PathsThatLeaveTheDumpFolderAreRefused) {
    kelv::test::TempDir dir;
    const Bytes set = plain_set({0xff0000ffu});
    Dump dump((dir / "dump").string());
    kelv::test::LogCapture log;
    // The first two paths both resolve to "out" beside the dump folder, which is what the check
    // after the loop looks for. "a\b" and "C:out" are plain names on POSIX systems but are refused
    // as well, as is an empty path.
    for (const char* path : {"../out", "a/../../out", "/tmp/out", "a\\b", "C:out", ""}) {
        bool ok = true;
        EXPECT_EQ(dump.add_file(path, set, &ok), 0u) << path;
        EXPECT_FALSE(ok) << path;
        EXPECT_TRUE(log.has(std::string("Textures: ") + path + ": the path leaves the dump folder, not dumped")) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    // A link inside the dump folder that leads out is not written through.
    fs::create_directories(dir / "dump");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "dump" / "car");
    bool ok = true;
    // "car/x" looks harmless as text, so the refusal must come from following the link.
    EXPECT_EQ(dump.add_file("car/x", set, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// Every dumped picture, decoded by an outside decoder, has the key its name carries.
TEST(TextureDump, FfmpegReadsPicturesWithTheKeysOfTheirNames) {
    if (!kelv::test::require_program("ffmpeg")) return;
    kelv::test::TempDir dir;
    Dump dump((dir / "dump").string());
    bool ok = true;
    dump.add_file("car/a", kelv::test::with_paint_variants(t4_set(3).build(), {{}, {paint_entry(2, kClut, 5)}}), &ok);
    dump.add_file("menu/b", animated_set(), &ok);
    // The first colour has an alpha of 0x12, so the comparison also covers alpha that is not full.
    dump.add_file("menu/c", plain_set({0x12345678u, 0xff00ff00u}), &ok);
    ASSERT_TRUE(ok);
    const std::vector<std::string> files = files_under(dir / "dump");
    // Three textures and one paint variant, one animated texture and two plain ones. finish has
    // not been called, so textures.txt is not among the files.
    ASSERT_EQ(files.size(), 7u);
    for (const std::string& file : files) {
        const std::optional<std::uint64_t> key = key_in_file_name(fs::path(file).filename().string());
        ASSERT_TRUE(key) << file;
        const fs::path raw = dir / "raw.rgba";
        ASSERT_EQ(kelv::test::run_command("ffmpeg -loglevel error -y -i '" + (dir / "dump" / file).string() +
                                          "' -f rawvideo -pix_fmt rgba '" + raw.string() + "'"),
                  0);
        const Bytes bytes = kelv::test::read_bytes(raw);
        std::vector<std::uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        // The 4-bit textures under car are 8 x 8, both sets under menu 16 x 16; the size goes into
        // the key together with the texels.
        const std::uint32_t side = file.rfind("menu", 0) == 0 ? 16 : 8;
        ASSERT_EQ(texels.size(), std::size_t{side} * side) << file;
        EXPECT_EQ(key_of(side, side, texels.data()), *key) << file;
    }
}

} // namespace
} // namespace torv::texture_pack
