/*
 * Builds CHD files in a temporary directory, opens them as ChdImage and compares what read_at
 * returns with the source bytes the file was made from. Damaged or unsuitable files are made by
 * patching a good one or by writing an uncompressed one field by field, and must give a
 * FormatError whose text names the path. Later tests follow a hunk through the image's shared
 * state: the cache slots, the queue of hunks decoded ahead by workers, and the CRC that guards the
 * decoded bytes. Reading three hunks in a row is what sets the workers going, so several tests
 * pick their read order to use or avoid them.
 */
#include "engine/base/chd_image.h"

#include "tests/support/disc_images.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using kelv::test::CdMode;
using kelv::test::TempDir;
using torv::ChdImage;
using torv::FormatError;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// True when the bytes equal the source's bytes from offset on.
bool same_as(const std::vector<std::uint8_t>& got, const std::string& source, std::uint64_t offset) {
    // The offset is compared first, so the subtraction after it cannot wrap below zero.
    return offset <= source.size() && got.size() <= source.size() - offset &&
           std::memcmp(got.data(), source.data() + offset, got.size()) == 0;
}

// Returns a value, so a failed open can only be recorded with EXPECT, not end the test here; the
// null pointer then goes on to the caller.
std::unique_ptr<torv::File> open_file(const std::filesystem::path& path) {
    auto file = torv::File::open(path.string());
    EXPECT_NE(file, nullptr) << path;
    return file;
}

// The image takes over the file, so nothing else has to keep it open.
std::unique_ptr<ChdImage> open_chd(const std::filesystem::path& path) { return ChdImage::open(open_file(path)); }

// The FormatError text of opening the image (empty when it opens).
std::string open_error(const std::filesystem::path& path) { return kelv::test::error_of([&] { open_chd(path); }); }

// Random ranges, many of them across hunk and sector boundaries, against the source bytes.
void expect_same_bytes(ChdImage& image, const std::string& source, std::uint32_t seed) {
    // Ends the helper when the sizes differ, since the ranges below are drawn from the source's
    // size and would run past a shorter image. The source must not be empty, as its size is used
    // as a divisor.
    ASSERT_EQ(image.size(), source.size());
    EXPECT_EQ(image.read_at(0, source.size()), bytes_of(source));
    // A fixed seed gives the same ranges on each run, so a failing one can be repeated.
    std::mt19937_64 random(seed);
    for (int i = 0; i < 300; ++i) {
        std::uint64_t offset = random() % source.size();
        // The added 1 lets a range reach the very end and keeps the divisor above zero: at the
        // last byte the count is 0 or 1. Longer ranges are capped at 39999 bytes.
        std::uint64_t count = random() % std::min<std::uint64_t>(source.size() - offset + 1, 40000);
        auto got = image.read_at(offset, count);
        ASSERT_TRUE(same_as(got, source, offset)) << offset << "+" << count;
    }
}

// Also leaves disc.iso in the directory. Several tests call this for that file alone and drop the
// returned bytes, so the write has to stay.
std::string iso_sectors(const TempDir& dir) {
    std::vector<kelv::test::IsoFile> files = {
        {"SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.00\nVMODE = NTSC\n"},
        {"DATA/BIG.BIN", kelv::test::pattern_bytes(300000, 7)},
    };
    return kelv::test::read_file(kelv::test::make_iso(dir / "disc.iso", files));
}

TEST(ChdImage, RecognisesTheSignature) {
    TempDir dir;
    // Seven bytes, one short of the signature: the check must answer false for a file too short to
    // hold it, not throw.
    kelv::test::write_file(dir / "short", "MComprH");
    kelv::test::write_file(dir / "chd", "MComprHD and more");
    kelv::test::write_file(dir / "other", "NotAChdFile");
    EXPECT_FALSE(ChdImage::is_chd(*open_file(dir / "short")));
    EXPECT_TRUE(ChdImage::is_chd(*open_file(dir / "chd")));
    EXPECT_FALSE(ChdImage::is_chd(*open_file(dir / "other")));
}

TEST(ChdImage, DvdImageReadsLikeTheIsoItCameFrom) {
    TempDir dir;
    std::string iso = iso_sectors(dir);
    // A hunk of 4096 bytes holds two units of 2048, so ranges cross unit borders inside a hunk as
    // well as hunk borders.
    auto image = open_chd(kelv::test::make_dvd_chd(dir / "disc.chd", dir / "disc.iso", 4096));
    EXPECT_EQ(image->unit_bytes(), 2048u);
    EXPECT_EQ(image->path(), (dir / "disc.chd").string());
    expect_same_bytes(*image, iso, 1);
}

TEST(ChdImage, DvdImageKeepsALogicalSizeThatIsNoWholeSector) {
    TempDir dir;
    // 41060 bytes: twenty whole sectors and 100 bytes of a last one. The image must report that
    // size and not the 43008 bytes that 21 whole sectors would take.
    std::string data = kelv::test::pattern_bytes(2048 * 20 + 100, 3);
    kelv::test::write_file(dir / "odd.bin", data);
    auto image = open_chd(kelv::test::make_dvd_chd(dir / "odd.chd", dir / "odd.bin", 2048));
    EXPECT_EQ(image->size(), data.size());
    expect_same_bytes(*image, data, 2);
    EXPECT_EQ(image->slots().size(), 21u); // fewer hunks than slots: one slot each
}

// Runs the same comparison for both raw frame kinds, whose user bytes start at different places in
// the stored frame.
class ChdCdModes : public testing::TestWithParam<CdMode> {};

TEST_P(ChdCdModes, UserBytesOfRawFramesReadLikeTheIso) {
    TempDir dir;
    std::string iso = iso_sectors(dir);
    auto image = open_chd(kelv::test::make_cd_chd(dir / "cd.chd", iso, GetParam()));
    // A stored unit is 2448 bytes but gives only 2048 to the reader, so offsets in the image and
    // in the stored data drift apart by 400 bytes a frame.
    EXPECT_EQ(image->unit_bytes(), 2448u);
    expect_same_bytes(*image, iso, 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChdCdModes, testing::Values(CdMode::Mode1Raw, CdMode::Mode2Raw),
                         [](const testing::TestParamInfo<CdMode>& info) {
                             // Googletest accepts letters, digits and underscores in these names,
                             // and they must differ from each other.
                             return std::string(info.param == CdMode::Mode1Raw ? "mode1_raw" : "mode2_raw");
                         });

TEST(ChdImage, StoredPregapFramesAreSkipped) {
    TempDir dir;
    std::string sectors = kelv::test::pattern_bytes(850 * 2048, 11);
    // Stores 150 pregap frames ahead of the 850 of the track, so offset 0 of the image has to come
    // from stored frame 150.
    auto path = kelv::test::make_cd_chd(dir / "pregap.chd", sectors, CdMode::Mode1Raw, 150);
    auto image = open_chd(path);
    EXPECT_EQ(image->size(), 850u * 2048);
    expect_same_bytes(*image, sectors, 4);
}

// The same stored frames with a track list that does not mark the pregap as stored (or
// the older tag without pregap fields) present all 1,000 frames from frame 0.
TEST(ChdImage, PregapNotStoredOrOlderTrackListPresentsEveryFrame) {
    TempDir dir;
    std::string sectors = kelv::test::pattern_bytes(850 * 2048, 12);
    // The expected stored frames, 2352 bytes apiece with the pregap included; the user bytes of
    // this mode start at byte 16 of each.
    std::string frames = kelv::test::raw_frames(sectors, CdMode::Mode1Raw, 150);
    // The first text gives the pregap type without the leading V, which is what marks stored
    // pregap frames. The second has the V, but under the older tag the pregap fields are not
    // looked at.
    struct Case {
        const char* tag;
        const char* text;
    } cases[] = {
        {"CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1000 PREGAP:150 PGTYPE:MODE1_RAW PGSUB:NONE POSTGAP:0"},
        {"CHTR", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1000 PREGAP:150 PGTYPE:VMODE1_RAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto path = kelv::test::make_cd_chd(dir / "frames.chd", sectors, CdMode::Mode1Raw, 150);
        kelv::test::patch_chd_metadata(path, c.tag, c.text);
        auto image = open_chd(path);
        // Stops before the loop, which indexes up to frame 999 of the data read.
        ASSERT_EQ(image->size(), 1000u * 2048);
        auto all = image->read_at(0, image->size());
        for (std::size_t frame = 0; frame < 1000; ++frame)
            ASSERT_EQ(std::memcmp(all.data() + frame * 2048, frames.data() + frame * 2352 + 16, 2048), 0) << frame;
    }
}

TEST(ChdImage, OnlyTheFirstTrackIsPresented) {
    TempDir dir;
    std::string data = kelv::test::pattern_bytes(452 * 2048, 5);
    // The second track is filled with 0x11, so bytes taken from it would stand out from the
    // pattern of the first.
    std::string bin = kelv::test::raw_frames(data, CdMode::Mode1Raw) + std::string(550 * 2352, '\x11');
    // At 75 frames a second, 00:06:02 is 6 * 75 + 2 = frame 452, where the data track ends. The
    // second track's index 1 at 00:08:02 is frame 602, so 150 of its frames are pregap.
    auto path = kelv::test::make_chd_from_cue(dir / "two.chd",
                                              "FILE \"disc.bin\" BINARY\n"
                                              "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                              "  TRACK 02 AUDIO\n    INDEX 00 00:06:02\n    INDEX 01 00:08:02\n",
                                              bin);
    auto image = open_chd(path);
    ASSERT_EQ(image->size(), 452u * 2048);
    expect_same_bytes(*image, data, 6);
}

TEST(ChdImage, RefusesUnusableTrackLists) {
    TempDir dir;
    std::string sectors = kelv::test::pattern_bytes(100 * 2048, 13);
    // Each text is wrong in one respect. A pregap of 100 stored frames out of 100 leaves nothing
    // to present, 9999 frames do not fit in an image made from 100, and the unknown tag hides an
    // otherwise usable list. The type is repeated in the message as it was written, which shows
    // that upper and lower case are told apart.
    struct Case {
        const char* name;
        const char* tag;
        const char* text;
        const char* message; // the path follows
    } cases[] = {
        {"second track first", "CHT2", "TRACK:2 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1",
         "Invalid CD track list in CHD "},
        {"no frames", "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE1",
         "Invalid CD track list in CHD "},
        {"only some tags", "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE", "Invalid CD track list in CHD "},
        {"pregap as long as the track", "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100 PREGAP:100 PGTYPE:VMODE1",
         "Invalid CD track list in CHD "},
        {"frames beyond the image", "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:9999 PREGAP:0 PGTYPE:MODE1",
         "Invalid CD track list in CHD "},
        {"no track list", "XXXX", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100", "This CHD has no CD track list: "},
        {"audio first", "CHT2", "TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1",
         "This CHD's first track is not a data track (AUDIO): "},
        {"type matched exactly", "CHT2", "TRACK:1 TYPE:mode1_raw SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1",
         "This CHD's first track is not a data track (mode1_raw): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since the patch changes the file in place and would otherwise
        // add to the one before.
        auto path = kelv::test::make_cd_chd(dir / "bad.chd", sectors, CdMode::Mode1Raw);
        kelv::test::patch_chd_metadata(path, c.tag, c.text);
        EXPECT_EQ(open_error(path), c.message + path.string());
    }
}

TEST(ChdImage, RefusesAnAudioDiscMadeByChdman) {
    TempDir dir;
    // Here the audio type comes from the cue sheet the image was made with, not from a patched
    // track list.
    auto path = kelv::test::make_chd_from_cue(dir / "audio.chd",
                                              "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
                                              std::string(200 * 2352, '\x22'));
    EXPECT_EQ(open_error(path), "This CHD's first track is not a data track (AUDIO): " + path.string());
}

TEST(ChdImage, RefusesOtherUnitsAndBrokenLayouts) {
    TempDir dir;
    iso_sectors(dir);
    auto units = kelv::test::make_dvd_chd(dir / "units.chd", dir / "disc.iso", 4096);
    // Changes the header field alone. The message carries the number found, so the unit size is
    // judged from what the header says.
    kelv::test::patch_chd_u32(units, kelv::test::kChdUnitBytesOffset, 512);
    EXPECT_EQ(open_error(units), "This CHD is not a CD or DVD image (unit size 512): " + units.string());

    // 73728 bytes, a whole number both of 3072-byte hunks and of 2048-byte units, so in the second
    // case the size of the data gives no cause for refusal.
    const std::string data = kelv::test::pattern_bytes(12 * 6144, 8);
    // The first case has a hunk of exactly eight units, so the unit size alone is at fault. In the
    // second a hunk is one and a half units. In the third it is a whole 1024 units and is refused
    // for its size.
    struct Case {
        const char* name;
        std::uint32_t hunk_bytes;
        std::uint32_t unit_bytes;
        const char* message;
    } cases[] = {
        {"CD unit of 2352", 2352 * 8, 2352, "This CHD is not a CD or DVD image (unit size 2352): "},
        {"hunk not a whole number of units", 3072, 2048, "Invalid CHD hunk layout: "},
        {"hunk above the cache's cap", 2 * 1024 * 1024, 2048, "Invalid CHD hunk layout: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelv::test::UncompressedChd chd;
        chd.hunk_bytes = c.hunk_bytes;
        chd.unit_bytes = c.unit_bytes;
        chd.data = data;
        auto path = chd.write(dir / "crafted.chd");
        EXPECT_EQ(open_error(path), c.message + path.string());
    }
}

// libchdr reads the compressed map's fields as wide as its header says, shifting a 32-bit
// buffer by that width; a width of 32 or more is refused before it sees the file.
TEST(ChdImage, RefusesCompressedMapFieldsOfThirtyTwoBitsOrMore) {
    TempDir dir;
    iso_sectors(dir);
    const auto good = kelv::test::make_dvd_chd(dir / "map.chd", dir / "disc.iso", 4096, "zlib");
    const std::string bytes = kelv::test::read_file(good);
    std::uint64_t map = 0;
    // The header keeps the map's position as eight big-endian bytes at 40. The cast to an unsigned
    // byte matters: where char is signed, a byte of 0x80 or more would turn negative and set all
    // the higher bits.
    for (int i = 0; i < 8; ++i) map = map << 8 | static_cast<std::uint8_t>(bytes[40 + static_cast<std::size_t>(i)]);
    ASSERT_LT(map + 16, bytes.size());
    // The untouched file opens, so the refusals below come from the one changed byte.
    EXPECT_EQ(open_error(good), "");
    for (const std::size_t field : {12u, 13u, 14u}) { // length, self and parent bits
        // 32 is the lowest width refused, and 255 the highest a byte can hold.
        for (const std::uint8_t bits : {std::uint8_t{32}, std::uint8_t{40}, std::uint8_t{255}}) {
            std::string bad = bytes;
            bad[map + field] = static_cast<char>(bits);
            const auto path = dir / "bad_map.chd";
            kelv::test::write_file(path, bad);
            EXPECT_EQ(open_error(path), "Invalid CHD hunk layout: " + path.string()) << field << " " << int(bits);
        }
    }
}

// Every data track type presents the 2048 bytes at its own offset inside the stored frames.
TEST(ChdImage, EachDataTrackTypeTakesItsUserBytes) {
    TempDir dir;
    const std::string sectors = kelv::test::pattern_bytes(24 * 2048, 17);
    // The offset is where the 2048 user bytes start in the stored frame. Types that mean the same
    // layout appear under each of their spellings.
    struct Case {
        const char* type;
        std::size_t offset;
    } cases[] = {
        {"MODE1", 0},      {"MODE1/2048", 0},     {"MODE2_FORM1", 0},    {"MODE2/2048", 0},
        {"MODE2", 8},      {"MODE2/2336", 8},     {"MODE2_FORM_MIX", 8}, {"MODE1_RAW", 16},
        {"MODE1/2352", 16}, {"MODE2_RAW", 24},    {"MODE2/2352", 24},    {"CDI/2352", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        kelv::test::UncompressedChd chd;
        chd.unit_bytes = 2448;
        chd.hunk_bytes = 2448 * 4;
        for (std::size_t frame = 0; frame < 24; ++frame) {
            // The rest of the frame is 0x77, so a start that is off by even a few bytes brings
            // filler into the result.
            std::string stored(2448, '\x77');
            stored.replace(c.offset, 2048, sectors, frame * 2048, 2048);
            chd.data += stored;
        }
        // The older tag has no pregap fields, which keeps the frame count and the type as the only
        // things that matter here.
        chd.metadata = {{"CHTR", std::string("TRACK:1 TYPE:") + c.type + " SUBTYPE:NONE FRAMES:24"}};
        auto image = open_chd(chd.write(dir / "types.chd"));
        EXPECT_EQ(image->read_at(0, image->size()), bytes_of(sectors));
    }
}

// Only the first 255 bytes of a track list are read.
TEST(ChdImage, TrackListIsReadUpTo255Bytes) {
    TempDir dir;
    // The text before the blanks is 31 bytes long. With 200 blanks the list ends at byte 239 and
    // is read whole; with 250 the FRAMES tag starts at 281, past the limit, and counts as missing.
    for (std::size_t blanks : {std::size_t{200}, std::size_t{250}}) {
        SCOPED_TRACE(blanks);
        kelv::test::UncompressedChd chd;
        chd.unit_bytes = 2448;
        chd.hunk_bytes = 2448 * 4;
        chd.data = std::string(2448 * 8, '\0');
        chd.metadata = {{"CHT2", "TRACK:1 TYPE:MODE1 SUBTYPE:NONE" + std::string(blanks, ' ') + "FRAMES:8"}};
        auto path = chd.write(dir / "long.chd");
        // The path is joined to the error text only, because + binds tighter than the conditional:
        // the shorter list expects an empty string.
        EXPECT_EQ(open_error(path), blanks == 200 ? "" : "Invalid CD track list in CHD " + path.string());
    }
}

TEST(ChdImage, RefusesTruncatedFilesAndImagesThatNeedAParent) {
    TempDir dir;
    iso_sectors(dir);
    // The parent is a complete image by itself, and serves below as the whole file that gets cut.
    auto parent = kelv::test::make_dvd_chd(dir / "parent.chd", dir / "disc.iso", 16384);
    auto child = kelv::test::make_dvd_chd_child(dir / "child.chd", dir / "disc.iso", parent);
    std::string error = open_error(child);
    // Searching backwards from position 0 matches only at the very start. The words after the
    // prefix are left open, and the next check just asks that there are some.
    EXPECT_EQ(error.rfind("Could not open CHD " + child.string() + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("Could not open CHD " + child.string() + ": ").size());

    std::string whole = kelv::test::read_file(parent);
    // The cuts fall inside the signature, inside the header, in the middle, and one byte before
    // the end, where a nearly complete file must still be refused when it is opened.
    for (std::size_t keep : {std::size_t{7}, std::size_t{64}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        kelv::test::write_file(dir / "cut.chd", whole.substr(0, keep));
        error = open_error(dir / "cut.chd");
        EXPECT_EQ(error.rfind("Could not open CHD " + (dir / "cut.chd").string() + ": ", 0), 0u) << error;
    }

    // The inner handler checks the text and throws the exception on, so that the macro around it
    // can check the type.
    EXPECT_THROW(
        {
            try {
                ChdImage::open(nullptr);
            } catch (const FormatError& e) {
                EXPECT_STREQ(e.what(), "Could not open CHD: no source file");
                throw;
            }
        },
        FormatError);
}

// chdman writes the compressed map after every hunk: a whole file ends where the map does; a
// file cut in its hunks or its map says how long it must be, at least or exactly.
TEST(ChdImage, TheHeaderSaysHowLongItsFileMustBe) {
    TempDir dir;
    iso_sectors(dir);
    const auto chd = kelv::test::make_dvd_chd(dir / "disc.chd", dir / "disc.iso", 4096, "zlib");
    const std::string whole = kelv::test::read_file(chd);
    // The header takes 124 bytes; the map offset can be read only from a file that holds them.
    ASSERT_GT(whole.size(), 124u);
    std::uint64_t map_offset = 0; // big-endian at 40
    for (int i = 0; i < 8; ++i) map_offset = map_offset << 8 | static_cast<std::uint8_t>(whole[40 + i]);
    ASSERT_LT(map_offset + 16, whole.size());

    const ChdImage::Extent full = ChdImage::file_extent(*open_file(chd));
    EXPECT_EQ(full.bytes, whole.size());
    EXPECT_TRUE(full.exact);
    struct Cut {
        std::size_t keep;
        std::uint64_t bytes;
        bool exact;
    };
    // Up to the map's first 16 bytes, the header tells just where the map starts, so the answer is
    // a lower bound of map_offset + 16. Once those 16 bytes are there, the length of the map is
    // known too and the answer is exact, even with the rest of the map cut off.
    for (const Cut& c : {Cut{whole.size() / 2, map_offset + 16, false}, Cut{map_offset + 8, map_offset + 16, false},
                         Cut{map_offset + 16, whole.size(), true}, Cut{whole.size() - 1, whole.size(), true}}) {
        kelv::test::write_file(dir / "cut.chd", whole.substr(0, c.keep));
        const ChdImage::Extent cut = ChdImage::file_extent(*open_file(dir / "cut.chd"));
        EXPECT_EQ(cut.bytes, c.bytes) << c.keep;
        EXPECT_EQ(cut.exact, c.exact) << c.keep;
    }
    // Headers that cannot tell: too short, or an uncompressed map.
    kelv::test::write_file(dir / "short.chd", whole.substr(0, 100));
    // Zero stands for a length that cannot be told, not for an empty file.
    EXPECT_EQ(ChdImage::file_extent(*open_file(dir / "short.chd")).bytes, 0u);
    kelv::test::UncompressedChd plain;
    plain.data = std::string(8192, 'x');
    EXPECT_EQ(ChdImage::file_extent(*open_file(plain.write(dir / "plain.chd"))).bytes, 0u);
}

TEST(ChdImage, BrokenHunkFailsAloneAndLeavesTheImageUsable) {
    TempDir dir;
    // Compressible and different in every hunk, so no hunk is stored as a copy of another.
    std::string data;
    for (int line = 0; data.size() < 64 * 16384; ++line) data += "line " + std::to_string(line) + " of the text\n";
    data.resize(64 * 16384);
    kelv::test::write_file(dir / "plain.bin", data);
    auto path = kelv::test::make_dvd_chd(dir / "z.chd", dir / "plain.bin", 16384, "zlib");
    // Each hunk squeezes into a few dozen bytes; wreck the stored hunks and find one that fails.
    std::string bytes = kelv::test::read_file(path);
    // Starts after the header and stops at the middle, so the map and the last hunks stay whole:
    // the image still opens, and there is a good hunk left to read at the end.
    for (std::size_t i = 124; i < bytes.size() / 2; ++i) bytes[i] = static_cast<char>(0xFF ^ bytes[i]);
    kelv::test::write_file(path, bytes);

    auto image = open_chd(path);
    int broken = -1;
    // Goes on until a hunk fails, so the test does not depend on which stored hunks the damage
    // hits.
    for (int h = 0; h < 64 && broken < 0; ++h) {
        try {
            image->read_at(std::uint64_t(h) * 16384, 16384);
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Could not read CHD " + path.string() + ": ", 0), 0u) << e.what();
            broken = h;
        }
    }
    ASSERT_GE(broken, 0);
    // One byte is enough, as a hunk is decoded whole. A failed hunk must not be left in the cache
    // as if it were good, or this read would return bytes.
    EXPECT_THROW(image->read_at(std::uint64_t(broken) * 16384, 1), FormatError); // tried again, fails again
    // Hunk 63 lies in the untouched half and must read normally after the failures.
    auto last = image->read_at(63 * 16384, 16384);
    EXPECT_EQ(last, bytes_of(data.substr(63 * 16384)));
}

// The host file shrinks under an open image: the failed host read reaches libchdr as a
// short read and comes back as a read error, never as an exception through libchdr.
TEST(ChdImage, HostFileErrorsBecomeReadErrors) {
    TempDir dir;
    iso_sectors(dir);
    auto path = kelv::test::make_dvd_chd(dir / "disc.chd", dir / "disc.iso", 4096);
    auto image = open_chd(path);
    // Keeps the header and little else, after the image has already read what it needed to open.
    std::filesystem::resize_file(path, 200);
    // The second round shows that a failed read leaves nothing behind that would let a later one
    // pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            image->read_at(0, image->size());
            ADD_FAILURE() << "read did not fail";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Could not read CHD " + path.string() + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(ChdImage, ReadsPastTheEndAreRefused) {
    TempDir dir;
    iso_sectors(dir);
    auto path = kelv::test::make_dvd_chd(dir / "disc.chd", dir / "disc.iso", 4096);
    auto image = open_chd(path);
    const std::uint64_t end = image->size();
    std::uint8_t byte = 0;
    // A read of nothing at the very end is allowed, even with a null buffer.
    EXPECT_NO_THROW(image->read_at(end, nullptr, 0));
    // One byte at the end, nothing at an offset beyond the end, and two bytes of which the second
    // is outside. The buffer holds a single byte, so the range has to be refused before anything
    // is copied.
    for (auto [offset, count] : {std::pair<std::uint64_t, std::size_t>{end, 1}, {end + 1, 0}, {end - 1, 2}}) {
        try {
            image->read_at(offset, count ? &byte : nullptr, count);
            ADD_FAILURE() << offset << "+" << count << " did not throw";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), "read past end of CHD " + path.string());
        }
    }
}

TEST(ChdImage, CacheRefillsTheLeastRecentlyUsedSlot) {
    TempDir dir;
    // Forty hunks for 32 slots, so the cache cannot hold them all.
    std::string data = kelv::test::pattern_bytes(40 * 4096, 21);
    kelv::test::write_file(dir / "data.bin", data);
    auto image = open_chd(kelv::test::make_dvd_chd(dir / "data.chd", dir / "data.bin", 4096));
    ASSERT_EQ(image->slots().size(), 32u);
    // The numbers of the hunks in the slots; an unused slot has -1.
    auto cached = [&] {
        std::set<std::int64_t> hunks;
        for (const auto& slot : image->slots()) hunks.insert(slot.hunk);
        return hunks;
    };
    // One byte from each hunk fills the slots in order, leaving hunk 0 the oldest. Hunks decoded
    // ahead enter a slot only when a read asks for them, so the workers do not disturb this order.
    for (int h = 0; h < 32; ++h) image->read_at(std::uint64_t(h) * 4096, 1);
    EXPECT_EQ(cached().count(-1), 0u);
    image->read_at(0, 1);         // hunk 0 is now the most recently used
    image->read_at(32 * 4096, 1); // so hunk 1 goes
    auto hunks = cached();
    EXPECT_TRUE(hunks.count(0));
    EXPECT_FALSE(hunks.count(1));
    EXPECT_TRUE(hunks.count(32));
    // With 0 refreshed and 1 gone, hunk 2 is the oldest and makes room.
    image->read_at(33 * 4096, 1);
    EXPECT_FALSE(cached().count(2));
    // A read of more hunks than there are slots reuses slots on the way, and the bytes already
    // copied out must not change.
    EXPECT_EQ(image->read_at(0, data.size()), bytes_of(data));
}

TEST(ChdImage, ThreadsReadingAtOnceEachGetTheirOwnBytes) {
    TempDir dir;
    std::string sectors = kelv::test::pattern_bytes(600 * 2048, 31);
    // A raw CD image with a stored pregap, so each piece also needs its offsets worked out while
    // other threads are reading.
    auto image = open_chd(kelv::test::make_cd_chd(dir / "cd.chd", sectors, CdMode::Mode2Raw, 150));
    // Counted across the threads and checked once after they have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // A seed of its own for each thread: different ranges, yet the same on every run.
            std::mt19937_64 random(t);
            for (int i = 0; i < 60; ++i) {
                // Long reads span many hunks, so the threads' pieces interleave.
                std::uint64_t offset = random() % sectors.size();
                std::uint64_t count = random() % std::min<std::uint64_t>(sectors.size() - offset + 1, 300000);
                auto got = image->read_at(offset, count);
                if (!same_as(got, sectors, offset)) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Text that differs in every hunk, so no hunk is stored as a copy of another.
std::string hunk_text(std::size_t size) {
    std::string data;
    for (int line = 0; data.size() < size; ++line) data += "line " + std::to_string(line) + " of the text\n";
    // The last line usually runs over the size asked for, so the text is cut to it.
    data.resize(size);
    return data;
}

// Waits until a worker has finished hunk n (or ten seconds have passed).
bool wait_read_ahead(const ChdImage& image, std::uint32_t n) {
    // A hunk that could not be decoded counts as finished as well. Call this before reading the
    // hunk, since one that a read has taken no longer counts.
    for (int i = 0; i < 10000 && !image.read_ahead_finished(n); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return image.read_ahead_finished(n);
}

TEST(ChdImage, SequentialReadsAreDecodedAheadByWorkers) {
    TempDir dir;
    const std::string data = hunk_text(256 * 4096);
    kelv::test::write_file(dir / "plain.bin", data);
    auto image = open_chd(kelv::test::make_dvd_chd(dir / "data.chd", dir / "plain.bin", 4096, "lzma"));
    const std::uint32_t window = image->read_ahead_window();
    ASSERT_EQ(window, ChdImage::kReadAheadHunks); // that many hunks of 4096 bytes fit in the window's bytes
    // Two hunks in a row are not enough; the read of hunk 2 makes three and queues hunk 3 onwards.
    for (int h = 0; h < 3; ++h) image->read_at(std::uint64_t(h) * 4096, 4096);
    // The third hunk in a row queues the next ones.
    EXPECT_EQ(image->read_ahead_pending(), window);
    ASSERT_TRUE(wait_read_ahead(*image, 3));
    // Hunks 3 to 2 + window are queued, so this is the last of them and the one after it must not
    // have been touched.
    EXPECT_TRUE(wait_read_ahead(*image, 2 + window));
    EXPECT_FALSE(image->read_ahead_finished(3 + window));
    // Taken by the read that asks for it, and entered into the cache then.
    EXPECT_EQ(image->read_at(3 * 4096, 4096), bytes_of(data.substr(3 * 4096, 4096)));
    // The result was handed to the reader and is gone from the queue; the hunk is now found in a
    // slot instead.
    EXPECT_FALSE(image->read_ahead_finished(3));
    EXPECT_TRUE(std::any_of(image->slots().begin(), image->slots().end(), [](const auto& slot) { return slot.hunk == 3; }));
    EXPECT_EQ(image->read_at(0, data.size()), bytes_of(data));
    // Reads out of order start nothing on a fresh image.
    auto random = open_chd(dir / "data.chd");
    // The longest runs here are two hunks, 40 and 41 and then 7 and 8, one short of what starts
    // the workers.
    for (int h : {9, 2, 40, 41, 7, 8, 30}) random->read_at(std::uint64_t(h) * 4096, 10);
    EXPECT_EQ(random->read_ahead_pending(), 0u); // queued by the read itself, so none now means none later
}

TEST(ChdImage, BrokenHunkDecodedAheadGivesTheReadersError) {
    TempDir dir;
    const std::string data = hunk_text(64 * 16384);
    kelv::test::write_file(dir / "plain.bin", data);
    auto path = kelv::test::make_dvd_chd(dir / "z.chd", dir / "plain.bin", 16384, "zlib");
    std::string bytes = kelv::test::read_file(path);
    // Flips 24 bytes in the middle of the file, among the stored hunks, so most hunks stay good
    // and the image still opens.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 24; ++i) bytes[i] = static_cast<char>(0xFF ^ bytes[i]);
    kelv::test::write_file(path, bytes);

    // Hunk by hunk from the last: never sequential, so the reader decodes each itself.
    auto reference = open_chd(path);
    std::vector<std::string> errors(64);
    // Keeps the reader's own error for each hunk, empty where it reads, as the standard for the
    // workers' errors below.
    for (int h = 63; h >= 0; --h) errors[h] = kelv::test::error_of([&] { reference->read_at(std::uint64_t(h) * 16384, 16384); });
    int broken = -1;
    // Looks for a bad hunk with three good ones before it, because those three have to be read to
    // have the bad one decoded ahead.
    for (int h = 3; h < 64 && broken < 0; ++h)
        if (!errors[h].empty() && errors[h - 1].empty() && errors[h - 2].empty() && errors[h - 3].empty()) broken = h;
    ASSERT_GE(broken, 0);
    EXPECT_EQ(errors[broken].rfind("Could not read CHD " + path.string() + ": ", 0), 0u) << errors[broken];

    auto image = open_chd(path);
    // The third of these reads queues the hunk after it, the broken one.
    for (int h = broken - 3; h < broken; ++h) image->read_at(std::uint64_t(h) * 16384, 16384);
    ASSERT_TRUE(wait_read_ahead(*image, broken));
    // The worker's failure reaches the caller when the hunk is asked for, in the same words the
    // reader would use. The second read comes after that result was taken and must fail alike.
    EXPECT_EQ(kelv::test::error_of([&] { image->read_at(std::uint64_t(broken) * 16384, 1); }), errors[broken]);
    EXPECT_EQ(kelv::test::error_of([&] { image->read_at(std::uint64_t(broken) * 16384, 1); }), errors[broken]);
    // Errors from the workers stay with their own hunk: the good ones still give their bytes on
    // the same image.
    for (int h = 0; h < 64; ++h) {
        if (errors[h].empty()) {
            EXPECT_EQ(image->read_at(std::uint64_t(h) * 16384, 16384), bytes_of(data.substr(h * 16384, 16384))) << h;
        }
    }
}

// Python's binascii.crc_hqx is the same CRC (polynomial 0x1021, first value 0xFFFF): an outside
// check over lengths on both sides of the eight-byte steps.
TEST(ChdImage, HunkCrcMatchesAnOutsideImplementation) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    const std::string check = "123456789";
    // 0x29B1 is the well-known check value of this CRC for the digits 1 to 9.
    EXPECT_EQ(torv::chd_crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x29B1);
    TempDir dir;
    // Lengths just below, at and above one and two steps of eight, plus 4099, which leaves three
    // bytes over, and a whole 16384. Length 0 must return the starting value.
    const std::size_t lengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 4099, 16384};
    std::vector<std::string> buffers;
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        buffers.push_back(kelv::test::pattern_bytes(lengths[i], static_cast<std::uint32_t>(40 + i)));
        kelv::test::write_file(dir / ("b" + std::to_string(i)), buffers.back());
    }
    // The directory is passed as the first argument and skipped by argv[2:]; the file names follow
    // it. The script prints one decimal number per line, in the order of the buffers.
    ASSERT_EQ(kelv::test::run_command("python3 -c \"import binascii, sys\nfor name in sys.argv[2:]: "
                                      "print(binascii.crc_hqx(open(name, 'rb').read(), 0xFFFF))\" " +
                                      dir.path().string() + " " + [&] {
                                          std::string names;
                                          for (std::size_t i = 0; i < buffers.size(); ++i)
                                              names += (dir / ("b" + std::to_string(i))).string() + " ";
                                          return names;
                                      }() + "> " + (dir / "crc.txt").string()),
              0);
    std::istringstream expected(kelv::test::read_file(dir / "crc.txt"));
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        unsigned crc = 0;
        // Missing output stops the test here, so a zero is not compared by mistake.
        ASSERT_TRUE(expected >> crc);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffers[i].data());
        EXPECT_EQ(torv::chd_crc16({bytes, buffers[i].size()}), crc) << "length " << lengths[i];
    }
}

// Hunk 4's stored stream overwritten by hunk 7's: a whole, valid deflate stream of a whole hunk,
// but of other bytes, so only the map's CRC tells. Hunk 4 fails as libchdr fails it, whether
// the reader or a worker decodes it; every other hunk still reads.
TEST(ChdImage, ZlibHunkThatInflatesToOtherBytesIsRefused) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    TempDir dir;
    constexpr std::size_t kHunk = 16384, kHunks = 12; // chdman 0.251 cannot read back this image at 8 hunks
    // The donor's stream goes over the broken hunk's in the file, while the map still holds the
    // CRC of hunk 4's own bytes.
    constexpr std::size_t kBroken = 4, kDonor = 7;
    std::string data = hunk_text(kHunks * kHunk);
    // A hunk of a single letter deflates to far less than a hunk of text, so its stream fits over
    // the other one without touching the hunk behind it.
    std::fill(data.begin() + kDonor * kHunk, data.begin() + (kDonor + 1) * kHunk, 'b'); // squeezes into a few bytes
    kelv::test::write_file(dir / "plain.bin", data);
    auto path = kelv::test::make_dvd_chd(dir / "z.chd", dir / "plain.bin", kHunk, "zlib");
    // Finds each hunk's stream by inflating from every offset, then copies the donor's over.
    kelv::test::write_file(dir / "swap.py",
                           "import sys, zlib\n"
                           "chd, src, size, broken, donor = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])\n"
                           "f = bytearray(open(chd, 'rb').read()); s = open(src, 'rb').read()\n"
                           "def find(h):\n"
                           "    want = s[h * size:(h + 1) * size]\n"
                           "    for at in range(124, len(f)):\n"
                           "        d = zlib.decompressobj(-15)\n"
                           "        piece = bytes(f[at:at + size + 64])\n"
                           "        try: out = d.decompress(piece, size + 1)\n"
                           "        except zlib.error: continue\n"
                           "        if out == want and d.eof: return at, len(piece) - len(d.unused_data)\n"
                           "    sys.exit('hunk %d not found' % h)\n"
                           "a, a_len = find(broken); b, b_len = find(donor)\n"
                           "assert b_len < a_len\n"
                           "f[a:a + b_len] = f[b:b + b_len]\n"
                           "open(chd, 'wb').write(f)\n");
    // The script tries raw deflate from every offset after the header and accepts a place only if
    // the output equals the hunk and the stream ends there. If a stream is not found, or the
    // donor's is not the shorter, it exits with an error and the test stops here.
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "swap.py").string() + " " + path.string() + " " +
                                      (dir / "plain.bin").string() + " " + std::to_string(kHunk) + " " +
                                      std::to_string(kBroken) + " " + std::to_string(kDonor)),
              0);
    const std::string refused = "Could not read CHD " + path.string() + ": decompression error";
    auto image = open_chd(path);
    // The first read of a fresh image, so the reader decodes the hunk itself.
    EXPECT_EQ(kelv::test::error_of([&] { image->read_at(kBroken * kHunk, 1); }), refused);
    for (std::size_t h = 0; h < kHunks; ++h) {
        if (h == kBroken) continue;
        EXPECT_EQ(image->read_at(h * kHunk, kHunk), bytes_of(data.substr(h * kHunk, kHunk))) << h;
    }
    // In order on a fresh image: the broken hunk is decoded ahead by a worker.
    auto ahead = open_chd(path);
    // Reads hunks 0 to 3. The third in a row sets the workers going, and waiting for hunk 4 makes
    // sure its error comes from one of them.
    for (std::size_t h = 0; h < kBroken; ++h) ahead->read_at(h * kHunk, kHunk);
    ASSERT_TRUE(wait_read_ahead(*ahead, kBroken));
    EXPECT_EQ(kelv::test::error_of([&] { ahead->read_at(kBroken * kHunk, 1); }), refused);
}

// Hunks of every kind read without libchdr: deflated text, random bytes stored as they are, and
// copies of earlier hunks from three sources in turn. Read in order (through the workers) and
// out of order, against the source. A byte changed in a stored hunk fails that hunk and every
// copy of it, and nothing else.
TEST(ChdImage, StoredAndCopiedHunksReadLikeTheSourceAndKeepTheirCrc) {
    TempDir dir;
    constexpr std::size_t kHunk = 16384;
    const std::string text = hunk_text(40 * kHunk);
    // Random bytes do not get smaller when deflated, so these hunks are stored as they are; two
    // seeds give two different hunks.
    const std::string first = kelv::test::pattern_bytes(kHunk, 61), second = kelv::test::pattern_bytes(kHunk, 62);
    const std::string zeros(kHunk, '\0');
    // 'a' and 'b' the random hunks, 'z' zeros, 't' text of its own.
    const std::string layout = "tatbztttabaztbbattzzatbttbatazttabbttazt";
    std::string data;
    for (std::size_t h = 0; h < layout.size(); ++h) {
        switch (layout[h]) {
        case 'a': data += first; break;
        case 'b': data += second; break;
        case 'z': data += zeros; break;
        // Text is taken from the hunk's own place, so no two text hunks are alike and none becomes
        // a copy.
        default: data += text.substr(h * kHunk, kHunk); break;
        }
    }
    kelv::test::write_file(dir / "plain.bin", data);
    auto path = kelv::test::make_dvd_chd(dir / "mixed.chd", dir / "plain.bin", kHunk, "zlib");
    // Makes sure the image really holds hunks stored plain and hunks copied from others; without
    // them the comparisons below would pass without testing those paths.
    ASSERT_EQ(kelv::test::run_command("chdman info -v -i " + path.string() + " > " + (dir / "info.txt").string()), 0);
    const std::string info = kelv::test::read_file(dir / "info.txt");
    EXPECT_NE(info.find("Uncompressed"), std::string::npos) << info;
    EXPECT_NE(info.find("Copy from self"), std::string::npos) << info;

    auto in_order = open_chd(path);
    for (std::size_t h = 0; h < layout.size(); ++h)
        ASSERT_EQ(in_order->read_at(h * kHunk, kHunk), bytes_of(data.substr(h * kHunk, kHunk))) << h;
    auto out_of_order = open_chd(path);
    std::vector<std::size_t> order(layout.size());
    // 17 and 40 have no common factor, so every hunk comes up once: 0, 17, 34, 11, 28 and so on.
    // Neighbours in this order are 17 or 23 hunks apart, so no run of hunks starts the workers.
    for (std::size_t h = 0; h < order.size(); ++h) order[h] = (h * 17) % order.size();
    for (std::size_t h : order)
        ASSERT_EQ(out_of_order->read_at(h * kHunk, kHunk), bytes_of(data.substr(h * kHunk, kHunk))) << h;

    std::string bytes = kelv::test::read_file(path);
    // A hunk stored as it is can be found in the file by its own bytes.
    const std::size_t stored = bytes.find(first);
    ASSERT_NE(stored, std::string::npos);
    ASSERT_EQ(bytes.find(first, stored + 1), std::string::npos); // stored once, copied elsewhere
    // Changes a single bit. There is no stream to decode here that could fail, so the CRC alone
    // can tell.
    bytes[stored + kHunk / 2] = static_cast<char>(bytes[stored + kHunk / 2] ^ 0x01);
    kelv::test::write_file(path, bytes);
    const std::string refused = "Could not read CHD " + path.string() + ": decompression error";
    for (const bool sequential : {true, false}) {
        SCOPED_TRACE(sequential ? "in order" : "out of order");
        auto image = open_chd(path);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            // The same checks with the workers and without them, so both ways of decoding have to
            // notice the changed bit.
            const std::size_t h = sequential ? i : order[i];
            // The later 'a' hunks are copies that point at the changed bytes, so they fail with
            // it.
            if (layout[h] == 'a') {
                EXPECT_EQ(kelv::test::error_of([&] { image->read_at(h * kHunk, kHunk); }), refused) << h;
            } else {
                EXPECT_EQ(image->read_at(h * kHunk, kHunk), bytes_of(data.substr(h * kHunk, kHunk))) << h;
            }
        }
    }
}

// Images closed in the middle of sequential reads: the workers stop with them (the sanitizers
// see any that touches the image afterwards).
TEST(ChdImage, ClosingDuringReadAheadStopsTheWorkers) {
    TempDir dir;
    const std::string data = hunk_text(256 * 4096);
    kelv::test::write_file(dir / "plain.bin", data);
    auto path = kelv::test::make_dvd_chd(dir / "data.chd", dir / "plain.bin", 4096, "lzma");
    for (int round = 0; round < 20; ++round) {
        auto image = open_chd(path);
        // Starts eight hunks further on each round. The last round reaches hunk 155 of 256, so
        // there are always more hunks ahead for the workers.
        const std::uint64_t start = std::uint64_t(round) * 8 * 4096;
        // The image is destroyed right after this read, without waiting, so closing meets the
        // workers at whatever point they have got to.
        EXPECT_EQ(image->read_at(start, 3 * 4096 + round), bytes_of(data.substr(start, 3 * 4096 + round)));
    }
}

TEST(ChdImage, TurnsAreServedInTheOrderTheyWereAskedFor) {
    ChdImage::TurnLock turns;
    // Held by this thread until all six are queued, so that none of them gets its turn early.
    turns.lock();
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            turns.lock();
            {
                // Guards the list separately from the lock under test, so the list stays whole
                // even if two turns were to overlap.
                std::lock_guard<std::mutex> hold(order_mutex);
                order.push_back(i);
            }
            turns.unlock();
        });
        // The next thread starts only once this one sleeps holding its ticket.
        while (turns.waiting() != static_cast<std::uint32_t>(i + 1)) std::this_thread::yield();
    }
    // Starts the chain: each thread's unlock lets in the next ticket, so the list must come out in
    // the order the threads were started.
    turns.unlock();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(turns.waiting(), 0u);
}

} // namespace
