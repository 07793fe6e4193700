/*
 * Writes small disc images to temporary folders, opens them with Disc::open and checks what a
 * player would get: the disc's identity, its files, its program and the message when it is
 * refused. A GameDiscSpec describes an image, the support code turns it into an ISO or CHD, and
 * the opened Disc is compared with the same spec. The DiscImages tests share images made once for
 * the suite and only read them, while the other tests that open an image make their own.
 * open_error turns a refusal into text, and LogCapture holds the lines logged meanwhile.
 */
#include "game/disc/disc.h"

#include "engine/base/sha256.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace kelv {
namespace {

using test::GameDiscSpec;
using test::GameFile;
using test::LogCapture;
using test::TempDir;

// The messages are written out in full because the tests compare the whole text: a change of
// wording in the disc code has to be made here as well.
constexpr const char* kNotAnImage =
    "This file is not a disc image. Choose an .iso or .chd image made from your Pistaro 4 disc.";
constexpr const char* kSiblingGame =
    "This is a Pistaro 3 A-Vex or Pistaro Ombrel disc image (Torvane plays those). Choose an image made from your "
    "Pistaro 4 or Pistaro 4 Forelap disc.";
// Expected when the volume is absent, too short or without its magic, and also when the program is
// absent.
constexpr const char* kNotTheGame =
    "This is not a Pistaro 4 disc image. Choose an image made from your Pistaro 4 or Pistaro 4 Forelap disc.";
// Expected once a volume has shown the right magic but its listing cannot be read.
constexpr const char* kDamaged =
    "This Pistaro 4 disc image could not be read: it may be damaged. Make the image again from your disc.";

std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The first 8 bytes of the SHA-256 as 16 lower-case hex digits, two a byte with the high half
// first: a byte of 0x3F gives "3f".
std::string digest_of(const std::string& bytes) {
    const torv::Sha256Digest d = torv::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
    }
    return out;
}

// The message of the exception Disc::open throws, or "(opened)".
std::string open_error(const std::filesystem::path& path) {
    // Only FormatError is turned into text. An exception of another type leaves the function and
    // fails the test, so a refusal of the wrong type is not mistaken for a message.
    try {
        Disc::open(path.string());
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "(opened)";
}

// Checks both ways to a file: the volume's entry, whose read gives the unpacked contents even for
// a packed file, and the disc's own record with the packed flag and size. As a failed ASSERT ends
// only this helper, the calling test goes on.
void expect_files_readable(Disc& disc, const std::vector<GameFile>& files) {
    for (const GameFile& file : files) {
        const torv::Volume::Entry* entry = disc.volume->find(file.path);
        ASSERT_NE(entry, nullptr) << file.path;
        EXPECT_EQ(text_of(disc.volume->read(*entry)), file.bytes) << file.path;
        const ImageFile* record = disc.file(file.path);
        ASSERT_NE(record, nullptr) << file.path;
        EXPECT_EQ(record->packed, file.packed) << file.path;
        EXPECT_EQ(record->size, file.bytes.size()) << file.path;
    }
}

// Builds the images once for all its tests. They are shared, so a test that needs a different disc
// makes its own image in its own folder, as DamagedProgramFailsEveryTime does.
class DiscImages : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        files_ = test::sample_game_files(21);
        full_spec_ = new GameDiscSpec(test::full_disc(files_));
        full_iso_ = test::make_game_iso(*dir_ / "full.iso", *full_spec_);
        // Made from the ISO written just before, so both hold the same disc and the tests can
        // expect the same results from either.
        full_chd_ = test::make_game_chd(*dir_ / "full.chd", full_iso_);
        forelap_spec_ = new GameDiscSpec(test::forelap_disc(files_));
        forelap_iso_ = test::make_game_iso(*dir_ / "forelap.iso", *forelap_spec_);
    }
    static void TearDownTestSuite() {
        delete full_spec_;
        delete forelap_spec_;
        delete dir_;
    }

    // The pointers start out null, so the deletes in TearDownTestSuite do nothing for an object
    // that was never made.
    static inline TempDir* dir_ = nullptr;
    static inline std::vector<GameFile> files_;
    static inline GameDiscSpec* full_spec_ = nullptr;
    static inline GameDiscSpec* forelap_spec_ = nullptr;
    static inline std::filesystem::path full_iso_;
    static inline std::filesystem::path full_chd_;
    static inline std::filesystem::path forelap_iso_;
};

TEST_F(DiscImages, FullEditionOpensFromIsoAndChdAlike) {
    const std::string& volume = full_spec_->volumes.front().bytes;
    const test::PagedLayout layout = test::paged_layout(volume);
    // The digest covers the program followed by the header and index of the volume. The files'
    // contents lie after that and do not enter into it.
    const std::string digest =
        digest_of(full_spec_->program + volume.substr(layout.header_offset, layout.index_size));

    for (const auto& path : {full_iso_, full_chd_}) {
        SCOPED_TRACE(path.string());
        // A new capture for each image, so that a line logged for the ISO cannot satisfy a check
        // meant for the CHD.
        LogCapture log;
        std::unique_ptr<Disc> disc = Disc::open(path.string());
        const DiscInfo& info = disc->disc_info;
        EXPECT_EQ(info.serial, "ABCD_123.45");
        EXPECT_EQ(info.version, "1.01");
        EXPECT_EQ(info.video_mode, "NTSC");
        EXPECT_EQ(info.volume_label, "PISTARO4");
        // The serial is not one of the known editions, so the edition follows from the volume: a
        // paged index means the full game, a front table the shorter one.
        EXPECT_EQ(info.game, Game::full);
        EXPECT_FALSE(info.verified);
        EXPECT_FALSE(info.modified);
        EXPECT_EQ(info.title, "Unverified Pistaro 4 disc");
        EXPECT_EQ(info.problem, "");
        EXPECT_EQ(info.files_digest, digest);
        // The serial with its underscore turned into a hyphen and its dot dropped: "ABCD_123.45"
        // becomes "ABCD-12345". The save code below puts "BA" in front of that.
        EXPECT_EQ(info.key, "ABCD-12345");
        EXPECT_EQ(info.region, "us");
        EXPECT_EQ(info.country, "US");
        EXPECT_EQ(info.save_code, "BAABCD-12345");
        EXPECT_TRUE(log.has("Opened " + path.string() + " (Unverified Pistaro 4 disc, ABCD_123.45 v1.01, NTSC, files " +
                            digest + ")"));
        EXPECT_TRUE(log.has("VX4.VOL: 7 files (paged index)"));
        EXPECT_TRUE(log.has("Disc ABCD_123.45 v1.01 has not been verified; continuing"));

        ASSERT_EQ(disc->volumes.size(), 1u);
        EXPECT_EQ(disc->volumes[0].name, "VX4.VOL");
        EXPECT_TRUE(disc->volumes[0].paged);
        EXPECT_EQ(disc->volumes[0].files, 7u);
        // A paged volume has a front table as well. Its three entries are counted apart and are
        // not part of the seven files.
        EXPECT_EQ(disc->volumes[0].front_entries, 3u);
        EXPECT_EQ(disc->volumes[0].size, volume.size());
        EXPECT_EQ(disc->file_systems().size(), 1u);

        expect_files_readable(*disc, files_);
        EXPECT_EQ(disc->file("Readme.txt"), nullptr);
        EXPECT_EQ(disc->volume->disc_key(), "ABCD-12345");
        EXPECT_EQ(disc->volume->serial(), "ABCD_123.45");
        // read_program gives the program file as stored, before decoding. value() throws if it is
        // empty, which fails the test.
        EXPECT_EQ(text_of(disc->volume->read_program().value()), full_spec_->program);
    }
}

TEST_F(DiscImages, ForelapEditionOpensFromItsFrontTable) {
    LogCapture log;
    std::unique_ptr<Disc> disc = Disc::open(forelap_iso_.string());
    const std::string& volume = forelap_spec_->volumes.front().bytes;
    EXPECT_EQ(disc->disc_info.game, Game::forelap);
    EXPECT_EQ(disc->disc_info.title, "Unverified Pistaro 4 Forelap disc");
    // Here the hashed part of the volume is its front table, from byte 0 for the length given at
    // byte 8.
    EXPECT_EQ(disc->disc_info.files_digest, digest_of(forelap_spec_->program + volume.substr(0, test::get32(volume, 8))));
    EXPECT_FALSE(disc->volumes[0].paged);
    // The front table is the file list itself here, so nothing is counted apart from it.
    EXPECT_EQ(disc->volumes[0].front_entries, 0u);
    EXPECT_TRUE(log.has("VX4.VOL: 7 files (front table)"));
    expect_files_readable(*disc, files_);
}

TEST_F(DiscImages, ReadsConcurrentlyThroughTheChd) {
    // Declared before the workers and so destroyed after them. A future from std::async waits for
    // its thread when it is destroyed, so no read outlives the disc even if the test ends early.
    std::unique_ptr<Disc> disc = Disc::open(full_chd_.string());
    std::vector<std::future<int>> workers;
    for (int t = 0; t < 6; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is shared on
        // purpose.
        workers.push_back(std::async(std::launch::async, [&, t] {
            int wrong = 0;
            for (int n = 0; n < 60; ++n) {
                // Each thread starts one file further on, so different files are read at the same
                // moment: at n = 0 the six threads take files 0 to 5.
                const GameFile& file = files_[(t + n) % files_.size()];
                if (text_of(disc->volume->read(*disc->volume->find(file.path))) != file.bytes) ++wrong;
            }
            return wrong;
        }));
    }
    // The threads only count mismatches, and the checks are made here. get() also rethrows an
    // exception from a worker, so a failed read is not lost.
    for (auto& w : workers) EXPECT_EQ(w.get(), 0);
}

TEST_F(DiscImages, ProgramImageDecodesInTheBackgroundOrInTheCaller) {
    std::unique_ptr<Disc> background = Disc::open(full_iso_.string());
    // Opening a disc does not start the decode; the future becomes valid only through
    // prepare_program or program_image.
    EXPECT_FALSE(background->program.valid());
    background->prepare_program();
    ASSERT_TRUE(background->program.valid());
    // A deferred task would run only when somebody waits for it. Ready and still running are both
    // fine here, so the check does not depend on timing.
    EXPECT_NE(background->program.wait_for(std::chrono::seconds(0)), std::future_status::deferred);
    auto image = background->program_image();
    EXPECT_EQ(image->load, 0x100000u);
    EXPECT_EQ(std::string(image->memory.begin(), image->memory.end()), "program image contents");
    // The second call returns the same image object and does not decode again.
    EXPECT_EQ(background->program_image(), image);

    std::unique_ptr<Disc> caller = Disc::open(full_iso_.string());
    EXPECT_FALSE(caller->program.valid());
    // Without prepare_program the first call has to start the decode itself and wait for the
    // result.
    EXPECT_EQ(caller->program_image()->entry, 0x100000u);

    // Destroyed while the decode may still run: waits for it.
    std::unique_ptr<Disc> short_lived = Disc::open(full_iso_.string());
    short_lived->prepare_program();
    short_lived.reset();

    // A disc whose program file went away: the read fails each time, quietly in prepare.
    std::unique_ptr<Disc> lost = Disc::open(full_iso_.string());
    auto layers = std::move(lost->layers);
    // A container that was moved from may be left in any valid state, so it is emptied explicitly.
    // The local variable keeps the layers alive while the disc is still in use.
    lost->layers.clear();
    // Two rounds, because a failed read must not be kept: the second call has to try again and
    // give the same message.
    for (int i = 0; i < 2; ++i) {
        try {
            lost->program_image();
            ADD_FAILURE() << "no error";
        } catch (const torv::FormatError& e) {
            EXPECT_STREQ(e.what(), "CORE.VX4 missing");
        }
    }
    lost->prepare_program();
    // After a failed prepare the future stays invalid, so a later program_image starts afresh
    // instead of meeting a stored error.
    EXPECT_FALSE(lost->program.valid());
    EXPECT_FALSE(lost->volume->read_program());
    // The layers were declared after the disc and would be destroyed first at the end of the test.
    // Resetting here lets the disc go while they still exist.
    lost.reset();
}

TEST_F(DiscImages, DamagedProgramFailsEveryTime) {
    TempDir dir;
    GameDiscSpec spec = test::full_disc(files_);
    spec.program = "not a program image";
    const auto iso = test::make_game_iso(dir / "bad.iso", spec);
    // Opening succeeds because the program is only decoded on request, so the damage first shows
    // in program_image, and again on the second call.
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    EXPECT_THROW(disc->program_image(), torv::FormatError);
    EXPECT_THROW(disc->program_image(), torv::FormatError);
}

// One serial to put on a disc and the region, country and save code expected from it.
struct RegionCase {
    const char* serial;
    const char* region;
    const char* country;
    const char* save_code;
};

TEST(DiscRegions, FollowTheSerialPrefix) {
    TempDir dir;
    // The save code is a region's two letters, BE, BI or BA, and the serial with a hyphen and no
    // dot: "SLES_501.23" gives "BE" + "SLES-50123". "SLE" is shorter than a full prefix; it falls
    // back to the US values and is used as it stands.
    const std::vector<RegionCase> cases = {
        {"SLES_501.23", "uk", "GB", "BESLES-50123"}, {"SCES_501.23", "uk", "GB", "BESCES-50123"},
        {"SCPS_150.01", "jp", "JP", "BISCPS-15001"}, {"SLPS_250.02", "jp", "JP", "BISLPS-25002"},
        {"SCAJ_200.03", "jp", "JP", "BISCAJ-20003"}, {"SCUS_971.04", "us", "US", "BASCUS-97104"},
        {"SLE", "us", "US", "BASLE"},
    };
    const auto files = test::sample_game_files(2);
    for (const RegionCase& c : cases) {
        GameDiscSpec spec = test::forelap_disc(files);
        // The serial is what stands between the backslash and ";1". There is no VMODE line, which
        // is why video_mode is expected to be empty below.
        spec.system_cnf = std::string("BOOT2 = cdrom0:\\") + c.serial + ";1\nVER = 1.00\n";
        const auto iso = test::make_game_iso(dir / (std::string(c.serial) + ".iso"), spec);
        std::unique_ptr<Disc> disc = Disc::open(iso.string());
        EXPECT_EQ(disc->disc_info.serial, c.serial);
        EXPECT_EQ(disc->disc_info.region, c.region) << c.serial;
        EXPECT_EQ(disc->disc_info.country, c.country) << c.serial;
        EXPECT_EQ(disc->disc_info.save_code, c.save_code) << c.serial;
        EXPECT_EQ(disc->disc_info.video_mode, "");
    }
}

TEST(DiscWithoutSystemCnf, OpensUnverifiedWithADigestKey) {
    TempDir dir;
    GameDiscSpec spec = test::full_disc(test::sample_game_files(5));
    spec.system_cnf.clear();
    LogCapture log;
    std::unique_ptr<Disc> disc = Disc::open(test::make_game_iso(dir / "plain.iso", spec).string());
    const DiscInfo& info = disc->disc_info;
    EXPECT_EQ(info.serial, "");
    // With no serial to name the disc, the key uses the first 8 of the digest's 16 digits, so a
    // digest of "0123456789abcdef" gives "disc-01234567".
    EXPECT_EQ(info.key, "disc-" + info.files_digest.substr(0, 8));
    EXPECT_EQ(info.region, "us");
    EXPECT_EQ(info.country, "US");
    EXPECT_EQ(info.save_code, "BAKELV-00401") << "the full edition's own code";
    EXPECT_EQ(info.title, "Unverified Pistaro 4 disc");
    EXPECT_EQ(disc->volume->disc_key(), info.key);
}

// The shorter edition keeps its own code, so that its saves keep their own form.
TEST(DiscWithoutSystemCnf, AForelapDiscTakesItsEditionsCode) {
    TempDir dir;
    GameDiscSpec spec = test::forelap_disc(test::sample_game_files(3));
    spec.system_cnf.clear();
    std::unique_ptr<Disc> disc = Disc::open(test::make_game_iso(dir / "plain.iso", spec).string());
    EXPECT_EQ(disc->disc_info.game, Game::forelap);
    EXPECT_EQ(disc->disc_info.region, "us");
    // The region is "us", for which a serial would give "BA". The "BI" shows that this code comes
    // from the edition and is not put together from the region.
    EXPECT_EQ(disc->disc_info.save_code, "BIKELV-00402");
}

// A SYSTEM.CNF without a BOOT2 line leaves the serial empty just the same.
TEST(DiscWithoutSystemCnf, NoBootLineIsNoSerial) {
    TempDir dir;
    GameDiscSpec spec = test::full_disc(test::sample_game_files(3));
    spec.system_cnf = "VER = 1.01\nVMODE = NTSC\n";
    std::unique_ptr<Disc> disc = Disc::open(test::make_game_iso(dir / "noboot.iso", spec).string());
    EXPECT_EQ(disc->disc_info.serial, "");
    // The other lines still count: the version is read although there is no serial to go with it.
    EXPECT_EQ(disc->disc_info.version, "1.01");
    EXPECT_EQ(disc->disc_info.save_code, "BAKELV-00401");
}

TEST(DiscEditions, MatchSerialAndVersionThenCompareDigests) {
    // A made-up table, so that the matching can be tried without depending on the rows in
    // edition_table.
    const std::vector<Edition> table = {
        {"SLUS_000.01", "1.01", Game::full, "Release one", "0123456789abcdef"},
        {"SLPS_000.02", "1.01", Game::forelap, "Release two", "fedcba9876543210"},
    };
    DiscInfo verified;
    verified.serial = "SLPS_000.02";
    verified.version = "1.01";
    verified.files_digest = "fedcba9876543210";
    apply_edition(verified, table);
    EXPECT_TRUE(verified.verified);
    EXPECT_FALSE(verified.modified);
    EXPECT_EQ(verified.game, Game::forelap);
    EXPECT_EQ(verified.title, "Release two");

    // Starts as a copy with verified already set, and keeps the digest of the second row. The new
    // serial finds the first row, whose digest differs, so apply_edition has to clear verified as
    // well as set modified.
    DiscInfo modified = verified;
    modified.serial = "SLUS_000.01";
    modified.title = "untouched";
    apply_edition(modified, table);
    EXPECT_FALSE(modified.verified);
    EXPECT_TRUE(modified.modified);
    EXPECT_EQ(modified.game, Game::full);
    EXPECT_EQ(modified.title, "Release one");

    DiscInfo other_version = verified;
    other_version.version = "1.00";
    // The copy brought verified along, so it is cleared by hand. No row pairs this serial with
    // 1.00, and without a match the title stays as it was.
    other_version.verified = false;
    other_version.title = "untouched";
    apply_edition(other_version, table);
    EXPECT_FALSE(other_version.verified);
    EXPECT_EQ(other_version.title, "untouched");

    // The rows as shipped match nothing, not even a disc without SYSTEM.CNF.
    DiscInfo blank;
    // The serial and version are both empty here, and so is the digest. A row must not take that
    // for a match.
    apply_edition(blank, edition_table());
    EXPECT_FALSE(blank.verified || blank.modified);
    ASSERT_EQ(edition_table().size(), 4u);
    EXPECT_EQ(edition_table()[1].game, Game::forelap);
    EXPECT_EQ(game_name(Game::forelap), "Pistaro 4 Forelap");
    EXPECT_EQ(game_name(static_cast<Game>(7)), "Pistaro 4");
}

TEST(DiscRefusals, GiveThePlayersMessages) {
    TempDir dir;
    const auto files = test::sample_game_files(8);
    const std::string missing = (dir / "missing.iso").string();
    EXPECT_EQ(open_error(missing), "This file is not there: " + missing +
                                       ". It may have been moved or renamed, or be on a drive that is not connected.");
    // The path exists but is a folder, so the answer is that it could not be read, not that it is
    // missing.
    std::filesystem::create_directories(dir / "folder.iso");
    EXPECT_EQ(open_error(dir / "folder.iso"), "This file could not be read: " + (dir / "folder.iso").string() +
                                                  ". Check that it can be opened, then choose it again.");
    test::write_file(dir / "notes.txt", "just some text, not a disc\n");
    EXPECT_EQ(open_error(dir / "notes.txt"), kNotAnImage);
    // Three bytes, the beginning of the tag that opens a CHD. A file too short for either kind of
    // image gets the same answer as one with the wrong contents.
    test::write_file(dir / "tiny.iso", "MCo");
    EXPECT_EQ(open_error(dir / "tiny.iso"), kNotAnImage);

    // Holds its spec by value, since the specs below are local to their blocks and are gone before
    // the loop opens the images.
    struct Case {
        const char* name;
        GameDiscSpec spec;
        const char* message;
    };
    std::vector<Case> cases;
    {
        GameDiscSpec sibling;
        sibling.program_name = "CORE.VX3";
        sibling.volumes.push_back({"VX3.VOL", test::build_toc({})});
        cases.push_back({"sibling", sibling, kSiblingGame});
    }
    {
        GameDiscSpec no_volume;
        cases.push_back({"no volume", no_volume, kNotTheGame});
    }
    {
        GameDiscSpec short_volume;
        // The magic is intact, but 19 bytes are one short of what a front table needs, so the
        // volume does not count as the game's at all.
        short_volume.volumes.push_back({"VX4.VOL", test::front_volume(files).substr(0, 19)});
        cases.push_back({"19-byte volume", short_volume, kNotTheGame});
    }
    {
        GameDiscSpec no_magic;
        std::string volume = test::front_volume(files);
        volume[0] = 'X';
        no_magic.volumes.push_back({"VX4.VOL", volume});
        cases.push_back({"volume without magic", no_magic, kNotTheGame});
    }
    {
        GameDiscSpec no_program = test::full_disc(files);
        // An empty name leaves the program off the disc. The good volume alone is not enough to
        // accept it.
        no_program.program_name.clear();
        cases.push_back({"no program", no_program, kNotTheGame});
    }
    {
        GameDiscSpec outside = test::forelap_disc({});
        // The volume holds nothing but the table, so the listed file lies past its end.
        outside.volumes[0].bytes = test::build_toc({test::TocEntry{"far.bin", 40, 100}});
        cases.push_back({"entry outside the volume", outside, kDamaged});
    }
    {
        GameDiscSpec bad_table = test::full_disc(files);
        std::string& volume = bad_table.volumes[0].bytes;
        const test::PagedLayout layout = test::paged_layout(volume);
        // The second word of the page table, after the 64-byte header. The magic and the header
        // stay good, so the disc is recognised and then reported as damaged.
        test::put32(volume, layout.header_offset + 64 + 4, 0x7FFFFFFF);
        cases.push_back({"bad page table", bad_table, kDamaged});
    }
    {
        GameDiscSpec no_toc = test::forelap_disc(files);
        // Byte 6 lies after the 4-byte magic. The volume is still taken for the game's, but its
        // table is no longer accepted, which gives the damage message and not the one for a wrong
        // disc.
        no_toc.volumes[0].bytes[6] = 1;
        cases.push_back({"magic without a table", no_toc, kDamaged});
    }
    for (const Case& c : cases) {
        // The case's name becomes the file's name, so the names have to differ and be usable in a
        // path.
        const auto iso = test::make_game_iso(dir / (std::string(c.name) + ".iso"), c.spec);
        EXPECT_EQ(open_error(iso), c.message) << c.name;
    }
}

TEST(DiscRefusals, ImageCutAfterItsIndexIsIncomplete) {
    TempDir dir;
    std::vector<GameFile> files = test::sample_game_files(4);
    // 3 MiB, not packed, make nearly the whole image contents. What is left after the cut is then
    // shown in KB and the expected size in MB, so both units appear in one message.
    files.push_back({"movie/long.pss", test::varied_bytes(3 * 1024 * 1024, 9), false});
    const GameDiscSpec spec = test::full_disc(files);
    const auto iso = test::make_game_iso(dir / "whole.iso", spec);
    const std::uint64_t volume_at = test::iso_file_offset(iso, "VX4.VOL");
    const test::PagedLayout layout = test::paged_layout(spec.volumes[0].bytes);
    std::string bytes = test::read_file(iso);
    // Cuts two sectors into the volume's data. The index is whole and can be read, so the lack
    // shows only when the size the disc should have is compared with the file's.
    bytes.resize(volume_at + layout.data_offset + 4096);
    test::write_file(dir / "cut.iso", bytes);

    LogCapture log;
    const std::string message = open_error(dir / "cut.iso");
    EXPECT_TRUE(message.starts_with("This disc image is incomplete (")) << message;
    // The sizes found and expected, each in its own unit.
    EXPECT_TRUE(message.ends_with(" KB of 3.6 MB). Make the image again from your disc.")) << message;
    bool logged = false;
    // The log gets the player's message with the image's path behind it. Other lines may be logged
    // too, so the whole list is searched.
    for (const LogCapture::Line& line : log.lines()) logged |= line.text == message + " (" + (dir / "cut.iso").string() + ")";
    EXPECT_TRUE(logged);
}

TEST(DiscVolumes, FirstVolumeFoundKeepsAFileAndNamesTheEdition) {
    TempDir dir;
    // shared.bin is in both volumes with different contents, so the bytes read back tell which
    // volume won.
    const std::vector<GameFile> first = {{"shared.bin", "from A", false}, {"a_only.bin", "a", true}};
    const std::vector<GameFile> second = {{"shared.bin", "from B", false}, {"b_only.bin", "b", false}};
    GameDiscSpec spec;
    spec.volumes.push_back({"A.VOL", test::front_volume(first)});
    spec.volumes.push_back({"B.VOL", test::paged_volume(second)});
    std::unique_ptr<Disc> disc = Disc::open(test::make_game_iso(dir / "two.iso", spec).string());
    ASSERT_EQ(disc->volumes.size(), 2u);
    EXPECT_EQ(disc->volumes[0].name, "A.VOL");
    EXPECT_EQ(disc->volumes[0].files, 2u);
    // B.VOL lists two files, but shared.bin was already taken from A.VOL, and only files that were
    // kept are counted.
    EXPECT_EQ(disc->volumes[1].files, 1u);
    // The first volume decides: A.VOL has a front table, so the paged B.VOL does not make this the
    // full edition.
    EXPECT_EQ(disc->disc_info.game, Game::forelap);
    EXPECT_EQ(text_of(disc->volume->read(*disc->volume->find("shared.bin"))), "from A");
    EXPECT_EQ(text_of(disc->volume->read(*disc->volume->find("b_only.bin"))), "b");
    EXPECT_EQ(disc->file("shared.bin")->volume, 0);
    EXPECT_EQ(disc->file("b_only.bin")->volume, 1);
}

TEST(DiscVolumes, LowerCaseVolumeNamesAreTaken) {
    // xorriso writes upper-case names, so this image is laid out by hand.
    const auto files = test::sample_game_files(6);
    const std::string program = test::program_file(0x100000, "lower");
    const std::string volume = test::front_volume(files);
    // Rounds up to whole sectors: 2048 bytes take 1 and 2049 take 2.
    auto sectors = [](const std::string& bytes) { return static_cast<std::uint32_t>((bytes.size() + 2047) / 2048); };
    const std::uint32_t program_at = 19;
    // The volume follows the program directly. Starting it any earlier would put two files in the
    // same sectors.
    const std::uint32_t volume_at = program_at + sectors(program);
    test::SyntheticIso iso;
    // The root directory, one sector long. Its own record and its parent's both point to sector
    // 18, as the root has no other parent.
    iso.sectors[18] = test::iso_self_and_parent(18, 2048, 18, 2048) +
                      test::iso_dir_record("CORE.VX4;1", program_at, static_cast<std::uint32_t>(program.size()), false) +
                      test::iso_dir_record("vx4.vol;1", volume_at, static_cast<std::uint32_t>(volume.size()), false);
    iso.sectors[program_at] = program;
    iso.sectors[volume_at] = volume;
    TempDir dir;
    test::write_file(dir / "lower.iso", iso.build());
    std::unique_ptr<Disc> disc = Disc::open((dir / "lower.iso").string());
    ASSERT_EQ(disc->volumes.size(), 1u);
    // The name is matched without regard to case but kept as the disc spells it, less the ";1".
    EXPECT_EQ(disc->volumes[0].name, "vx4.vol");
    // Widened before multiplying, so that the product is worked out in 64 bits.
    EXPECT_EQ(disc->volumes[0].offset, std::uint64_t{volume_at} * 2048);
    expect_files_readable(*disc, files);
}

TEST(DiscVolumes, VolumeOnTheSecondLayer) {
    TempDir dir;
    const auto files = test::sample_game_files(12);
    // The first layer has the program and SYSTEM.CNF but no volume, and the second has only the
    // volume. Neither would open by itself, so the disc must be put together from both.
    GameDiscSpec first;
    const auto layer0 = test::make_game_iso(dir / "layer0.iso", first);
    GameDiscSpec second = test::full_disc(files);
    second.system_cnf.clear();
    second.program_name.clear();
    const auto layer1 = test::make_game_iso(dir / "layer1.iso", second);
    const std::uint64_t start = test::make_two_layer_image(dir / "dual.iso", layer0, layer1, 16);

    std::unique_ptr<Disc> disc = Disc::open((dir / "dual.iso").string());
    ASSERT_EQ(disc->file_systems().size(), 2u);
    ASSERT_EQ(disc->volumes.size(), 1u);
    // Offsets count from the start of the whole image: the sector where the second layer begins,
    // in bytes, and then the volume's place within that layer.
    EXPECT_EQ(disc->volumes[0].offset, start * 2048 + test::iso_file_offset(layer1, "VX4.VOL"));
    EXPECT_EQ(disc->disc_info.serial, "ABCD_123.45");
    expect_files_readable(*disc, files);
}

} // namespace
} // namespace kelv
