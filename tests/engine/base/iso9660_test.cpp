/*
 * Checks the ISO9660 reader against images made by an outside tool and against small ones built
 * sector by sector, where single bytes can be wrong. Most tests write an image into a temporary
 * folder, open it as a file, read the volume from a start sector and compare listings, lookups,
 * contents or error texts. The two-layer tests go through the search for a second volume, which
 * starts from the size the first one declares. Broken directory records shorten a listing without
 * an error, while bad extents and images that are too small throw.
 */
#include "engine/base/iso9660.h"

#include "tests/support/disc_images.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>


namespace {

using kelv::test::error_of;
using kelv::test::iso_dir_record;
using kelv::test::iso_self_and_parent;
using kelv::test::SyntheticIso;
using kelv::test::TempDir;
using torv::Iso9660;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// ASSERT needs a function that returns void, so a failed open is reported with EXPECT and the null
// pointer still goes back to the caller.
std::unique_ptr<torv::File> open_file(const std::filesystem::path& path) {
    auto file = torv::File::open(path.string());
    EXPECT_NE(file, nullptr) << path;
    return file;
}

// Calls with the same folder and name overwrite the earlier image, so a test that still reads the
// first one passes another name.
std::unique_ptr<torv::File> write_image(const TempDir& dir, const std::string& bytes, const char* name = "image.iso") {
    kelv::test::write_file(dir / name, bytes);
    return open_file(dir / name);
}

std::vector<std::string> names(const std::vector<Iso9660::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.name);
    return out;
}

const std::string kSystemCnf = "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.00\nVMODE = NTSC\n";

class IsoFromXorriso : public testing::Test {
protected:
    void SetUp() override {
        big = kelv::test::pattern_bytes(150000, 9);
        // The label has blanks around it to show that they are trimmed. BIG.BIN takes 73 whole
        // sectors and 496 bytes of another, so its read has to stop inside a sector, and EMPTY.DAT
        // covers a file without data.
        kelv::test::make_iso(dir / "disc.iso",
                             {{"SYSTEM.CNF", kSystemCnf}, {"DATA/BIG.BIN", big}, {"DATA/SUB/EMPTY.DAT", ""}},
                             "  PISTA TEST  ");
        file = open_file(dir / "disc.iso");
    }
    TempDir dir;
    std::string big;
    // Declared after dir, so it is destroyed first and the image is closed before the folder
    // object goes.
    std::unique_ptr<torv::File> file;
};

TEST_F(IsoFromXorriso, ReadsTheVolumeAndItsFiles) {
    Iso9660 iso(*file, 0);
    EXPECT_EQ(iso.volume_label(), "PISTA TEST");
    EXPECT_EQ(iso.volume_bytes(), file->size());
    EXPECT_TRUE(iso.root().is_dir);
    EXPECT_EQ(names(iso.list("")), (std::vector<std::string>{"DATA", "SYSTEM.CNF"}));
    EXPECT_EQ(names(iso.list("/data/")), (std::vector<std::string>{"BIG.BIN", "SUB"}));

    auto big_entry = iso.find("DATA/BIG.BIN");
    ASSERT_TRUE(big_entry);
    EXPECT_FALSE(big_entry->is_dir);
    EXPECT_EQ(big_entry->size, big.size());
    EXPECT_EQ(iso.read(*big_entry), bytes_of(big));
    // Empty path pieces are skipped, so the doubled slash counts as one.
    auto empty = iso.find("data//sub/empty.dat");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(iso.read(*empty).empty());
}

TEST_F(IsoFromXorriso, LooksUpNamesWithoutVersionAndIgnoringCase) {
    Iso9660 iso(*file, 0);
    // The version is cut from the names on the disc but not from the path asked for, so
    // "SYSTEM.CNF;1" matches nothing. A path of slashes alone has no pieces and gives the root,
    // and a path that goes on below a file finds nothing.
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"system.cnf", true}, {"/SYSTEM.CNF", true}, {"System.Cnf", true}, {"SYSTEM.CNF;1", false},
        {"SYSTEM.CNF/X", false}, {"DATA", true}, {"", true}, {"///", true}, {"MISSING", false},
        {"DATA/NOPE/BIG.BIN", false},
    };
    for (const Case& c : cases) EXPECT_EQ(iso.find(c.path).has_value(), c.found) << c.path;
    EXPECT_EQ(iso.read(*iso.find("system.cnf")), bytes_of(kSystemCnf));
    EXPECT_EQ(iso.find("")->sector, iso.root().sector);
    // Listing a file or a missing path gives an empty list, not an error, so callers that must
    // tell these from an empty folder need find.
    EXPECT_TRUE(iso.list("SYSTEM.CNF").empty());
    EXPECT_TRUE(iso.list("MISSING").empty());
}

TEST_F(IsoFromXorriso, OneLayerWhenNoSecondDescriptorFollows) {
    auto layers = torv::iso_layers(*file);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->start(), 0u);
}

TEST_F(IsoFromXorriso, TruncatedImageThrowsTheReadersError) {
    std::string whole = kelv::test::read_file(dir / "disc.iso");
    Iso9660 full(*file, 0);
    auto entry = *full.find("DATA/BIG.BIN");
    // Keeps the image up to the first two sectors of BIG.BIN, 4096 of its 150000 bytes. The volume
    // still opens, since the constructor does not compare the declared size with the file, and the
    // error comes only with the reading.
    auto cut = write_image(dir, whole.substr(0, (entry.sector + 2) * 2048), "cut.iso");
    Iso9660 iso(*cut, 0);
    EXPECT_EQ(error_of([&] { iso.read(*iso.find("DATA/BIG.BIN")); }), "read past end of " + cut->path());
}

// The parameter is the distance in sectors from the end of the first volume to the second one's
// descriptor, which is sector 16 of its own volume. With a first volume of 200 sectors, -16, 0 and
// 16 put the descriptor at 184, 200 and 216, and the second volume starts at 168, 184 and 200.
class IsoSecondLayer : public testing::TestWithParam<int> {};

TEST_P(IsoSecondLayer, IsFoundAroundTheEndOfTheFirstVolume) {
    TempDir dir;
    // The 200000 bytes alone fill 98 sectors, so the first volume is well above the 33 sectors
    // below which no second one is looked for.
    kelv::test::make_iso(dir / "l0.iso", {{"SYSTEM.CNF", kSystemCnf}, {"ZERO.BIN", std::string(200000, 'z')}},
                         "LAYER0");
    std::string one = kelv::test::pattern_bytes(5000, 4);
    kelv::test::make_iso(dir / "l1.iso", {{"LAYER1/ONE.BIN", one}}, "LAYER1");
    std::uint64_t start =
        kelv::test::make_two_layer_image(dir / "two.iso", dir / "l0.iso", dir / "l1.iso", GetParam());
    auto file = open_file(dir / "two.iso");
    auto layers = torv::iso_layers(*file);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->start(), start);
    EXPECT_EQ(layers[1]->start() + 16, layers[0]->volume_bytes() / 2048 + GetParam());
    EXPECT_EQ(layers[1]->volume_label(), "LAYER1");
    auto entry = layers[1]->find("layer1/one.bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ(layers[1]->read(*entry), bytes_of(one));
    EXPECT_TRUE(layers[0]->find("SYSTEM.CNF"));
}

// Test names may hold only letters, digits and underscores, so the minus sign is spelled out.
INSTANTIATE_TEST_SUITE_P(Shifts, IsoSecondLayer, testing::Values(-16, 0, 16), [](const testing::TestParamInfo<int>& info) {
    return (info.param < 0 ? "shift_minus_" : "shift_") + std::to_string(info.param < 0 ? -info.param : info.param);
});

TEST(Iso9660, ProbesOnlyVolumesOfAtLeast33SectorsAndWholeSectors) {
    TempDir dir;
    std::string pvd = kelv::test::iso_primary_descriptor("SECOND", 40, 18, 2048);
    // A descriptor right after a 32-sector volume is never looked for.
    SyntheticIso small;
    // 16 sectors before the end of a 32-sector volume is sector 16, the volume's own descriptor,
    // which would read as a second layer starting at 0. With 33 sectors that place is sector 17.
    small.volume_sectors = 32;
    small.sectors[32] = pvd;
    small.sectors[18] = iso_self_and_parent(18, 2048, 18, 2048);
    EXPECT_EQ(torv::iso_layers(*write_image(dir, small.build())).size(), 1u);

    // A 33-sector volume is probed.
    SyntheticIso probed = small;
    probed.volume_sectors = 33;
    // The copy still holds the descriptor at 32, which is now inside the volume; it moves to 33,
    // the first sector after it.
    probed.sectors.erase(32);
    probed.sectors[33] = pvd;
    EXPECT_EQ(torv::iso_layers(*write_image(dir, probed.build())).size(), 2u);

    // The same descriptor in a sector that runs past the image's end is not read.
    std::string image = probed.build();
    // One byte short of the end of sector 33, so the descriptor's sector is not whole.
    image.resize(33 * 2048 + 2047);
    EXPECT_EQ(torv::iso_layers(*write_image(dir, image)).size(), 1u);
}

TEST(Iso9660, RefusesImagesWithoutAPrimaryDescriptor) {
    TempDir dir;
    // The descriptor is sector 16, so an image needs 17 × 2048 = 34816 bytes; this one lacks a
    // single byte.
    auto small = write_image(dir, std::string(34815, '\0'), "small.iso");
    EXPECT_EQ(error_of([&] { Iso9660(*small, 0); }), "image too small to be ISO9660");
    auto blank = write_image(dir, std::string(34816, '\0'), "blank.iso");
    EXPECT_EQ(error_of([&] { Iso9660(*blank, 0); }), "no ISO9660 primary volume descriptor");
    EXPECT_EQ(error_of([&] { Iso9660(*blank, 1); }), "image too small to be ISO9660");
    // The largest start must not wrap: (start + 17) × 2048 would come out as 32768 in 64 bits and
    // seem to fit into the image.
    EXPECT_EQ(error_of([&] { Iso9660(*blank, ~std::uint64_t{0}); }), "image too small to be ISO9660");
    EXPECT_EQ(error_of([&] { torv::iso_layers(*blank); }), "no ISO9660 primary volume descriptor");
}

TEST(Iso9660, WalksRecordsAcrossPaddedBlocks) {
    TempDir dir;
    std::string first = iso_self_and_parent(18, 4096, 18, 4096);
    // Each record takes 40 bytes after the 68 of the two leading ones, so 49 fit and end at byte
    // 2028. A record may not cross a sector, which leaves 20 bytes of padding that the walk has to
    // jump over to reach the second block.
    for (int i = 0; first.size() + 40 < 2048; ++i) first += iso_dir_record("F" + std::to_string(1000 + i) + ";1", 30, 1, false);
    std::size_t in_first = (first.size() - 68) / 40;
    first.resize(2048, '\0'); // the rest of the block is padding
    // The name ends at the first semicolon: "lower;2;3" becomes "lower", and ";1" becomes an empty
    // name that is still listed.
    std::string second = iso_dir_record("LAST.BIN;1", 30, 1, false) + iso_dir_record("NOVERSION", 30, 1, false) +
                         iso_dir_record(";1", 30, 1, false) + iso_dir_record("lower;2;3", 30, 1, false);
    SyntheticIso image;
    image.root_size = 4096;
    image.sectors[18] = first + second;
    image.total_sectors = 31;
    auto file = write_image(dir, image.build());
    Iso9660 iso(*file, 0);
    auto listed = names(iso.list(""));
    ASSERT_EQ(listed.size(), in_first + 4);
    EXPECT_EQ(listed[0], "F1000");
    EXPECT_EQ(std::vector<std::string>(listed.end() - 4, listed.end()),
              (std::vector<std::string>{"LAST.BIN", "NOVERSION", "", "lower"}));
    // The name on the disc is in lower case here, so case has to be ignored on both sides.
    EXPECT_TRUE(iso.find("LOWER"));
    EXPECT_TRUE(iso.find("noversion"));
}

TEST(Iso9660, MalformedRecordsEndTheListingQuietly) {
    struct Case {
        const char* name;
        std::string broken;
    } cases[] = {
        {"record shorter than 34 bytes", [] { std::string r = iso_dir_record("BAD", 30, 1, false); r[0] = 33; return r; }()},
        {"record running past the data", [] { std::string r = iso_dir_record("BAD", 30, 1, false); r[0] = char(200); return r; }()},
        {"identifier longer than its record", [] { std::string r = iso_dir_record("BAD", 30, 1, false); r[32] = 20; return r; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // AFTER is well formed, so its absence shows that the walk stops at the broken record and
        // does not skip it, while GOOD, read before it, is kept.
        std::string records = iso_self_and_parent(18, 0, 18, 0) + iso_dir_record("GOOD", 30, 1, false) + c.broken +
                              iso_dir_record("AFTER", 30, 1, false);
        SyntheticIso image;
        // The directory ends exactly with its records, so a record claiming 200 bytes runs past
        // the end.
        image.root_size = static_cast<std::uint32_t>(records.size());
        image.sectors[18] = records;
        image.total_sectors = 31;
        auto file = write_image(dir, image.build());
        Iso9660 iso(*file, 0);
        EXPECT_EQ(names(iso.list("")), (std::vector<std::string>{"GOOD"}));
    }
}

TEST(Iso9660, NamesThatCouldLeaveAFolderAreDropped) {
    TempDir dir;
    // Joined to an output folder, such names could point outside it or be cut short at the zero
    // byte. Unlike a broken record, a dropped name does not end the walk, so the last record is
    // still listed. Its two dots are only part of a longer name.
    std::string records = iso_self_and_parent(18, 2048, 18, 2048) + iso_dir_record("..", 18, 2048, true) +
                          iso_dir_record(".", 30, 1, false) + iso_dir_record("A/B;1", 30, 1, false) +
                          iso_dir_record("..\\X;1", 30, 1, false) + iso_dir_record(std::string("NUL\0X", 5), 30, 1, false) +
                          iso_dir_record("KEPT..NAME;1", 30, 1, false);
    SyntheticIso image;
    image.sectors[18] = records;
    image.total_sectors = 31;
    auto file = write_image(dir, image.build());
    Iso9660 iso(*file, 0);
    EXPECT_EQ(names(iso.list("")), (std::vector<std::string>{"KEPT..NAME"}));
    EXPECT_FALSE(iso.find(".."));
    EXPECT_FALSE(iso.find("A/B"));
}

TEST(Iso9660, DirectoryLoopsAndHugeExtentsStayBounded) {
    TempDir dir;
    // LOOP points back at the root: lookups only follow the path they are given.
    std::string root = iso_self_and_parent(18, 2048, 18, 2048) + iso_dir_record("FILE.BIN;1", 30, 3, false) +
                       iso_dir_record("LOOP", 18, 2048, true) + iso_dir_record("HUGE", 19, 0xFFFFFFFFu, true) +
                       iso_dir_record("OUTSIDE", 5000, 2048, true);
    SyntheticIso image;
    image.sectors[18] = root;
    image.sectors[30] = "abc";
    image.total_sectors = 31;
    auto file = write_image(dir, image.build());
    Iso9660 iso(*file, 0);
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "LOOP/";
    // Each LOOP/ reads the root once more, so 200 of them cost 200 steps and end where they began.
    auto entry = iso.find(deep + "FILE.BIN");
    ASSERT_TRUE(entry);
    EXPECT_EQ(iso.read(*entry), bytes_of("abc"));
    // FILE.BIN, LOOP, HUGE and OUTSIDE; the records for the folder itself and its parent are left
    // out.
    EXPECT_EQ(iso.list(deep).size(), 4u);
    // The size is refused before the extent is read, or the error would be the one for reading
    // past the end, as for OUTSIDE.
    EXPECT_EQ(error_of([&] { iso.list("HUGE"); }), "ISO9660 directory too large in " + file->path());
    EXPECT_EQ(error_of([&] { iso.list("OUTSIDE"); }), "read past end of " + file->path());
}

TEST(Iso9660, IncompleteImageMessage) {
    EXPECT_EQ(torv::incomplete_image(4000000000ull, 4700000000ull),
              "This disc image is incomplete (4.00 GB of 4.70 GB). Make the image again from your disc.");
    // An empty text means that there is nothing to report, also when the image is larger than
    // expected.
    EXPECT_EQ(torv::incomplete_image(4700000000ull, 4700000000ull), "");
    EXPECT_EQ(torv::incomplete_image(4800000000ull, 4700000000ull), "");
    EXPECT_EQ(torv::incomplete_image(0, 1), "This disc image is incomplete (0 bytes of 1 byte). Make the image again from your disc.");
    // Small images keep their figures: each size in its own unit.
    EXPECT_EQ(torv::incomplete_image(40960, 1228800),
              "This disc image is incomplete (41.0 KB of 1.2 MB). Make the image again from your disc.");
    // Units go by thousands, and 999.999 KB would round to 1000.0 KB, so the size moves up to 1.0
    // MB.
    EXPECT_EQ(torv::incomplete_image(999, 999999),
              "This disc image is incomplete (999 bytes of 1.0 MB). Make the image again from your disc.");
}

} // namespace
