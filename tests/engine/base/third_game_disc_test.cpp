/*
 * Checks how a disc image is recognised and described. The first tests build small ISO images and
 * open them whole, which takes in the boot settings, the program file and the volume parts
 * together. The later ones call the steps on their own: finding path strings in the program's
 * bytes, deriving region, game and configuration file from them, and turning a serial into a
 * region and a key. The helpers at the top build volume parts and convert between strings and byte
 * vectors.
 */
#include "engine/base/third_game_disc.h"

#include "tests/support/disc_images.h"
#include "tests/support/game_volume.h"

#include <gtest/gtest.h>

namespace torv {
namespace {

using kelv::test::TempDir;
using namespace std::string_literals;

// The span borrows the string, so a temporary passed in is good until the end of the full
// expression that creates it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A volume part: its TOC, then each file at its own sector (gzip for compressed ones).
std::string part_of(const std::vector<std::pair<std::string, std::string>>& files, bool compress_first) {
    std::vector<kelv::test::TocEntry> entries;
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // At most the first file is compressed, so one part can hold both kinds.
        const bool compressed = compress_first && i == 0;
        stored.push_back(compressed ? kelv::test::gzip(files[i].second) : files[i].second);
        // The first size is that of the plain contents and the second that of the bytes as stored;
        // they differ just for the compressed file.
        entries.push_back({files[i].first, 0, static_cast<std::uint32_t>(files[i].second.size()),
                           static_cast<std::uint32_t>(stored.back().size()), compressed});
    }
    return kelv::test::toc_part(std::move(entries), stored);
}

// Each path stands between NULs, since a path with other text directly before or after it is not
// taken. The s suffix keeps the NULs in the string.
const std::string kProgramStrings = "\0boot\0database/paramdb_eu.db\0gameconf/product.gcf\0"s +
                                    "gameconf/product_eu.gcf\0tail"s;

// Both volume parts hold menu/a.bin, and the copy in VX3.VOL must win over the "later" one in
// VX3B.VOL. TINY.VOL is too small to be a part and must be passed over without stopping the disc
// from opening, which is why two parts are expected from three .VOL files.
TEST(ThirdGameDisc, OpensWithItsFurtherVolumeParts) {
    TempDir dir;
    const std::string program = kelv::test::program_file(0x200000, kProgramStrings);
    const auto iso = kelv::test::make_iso(
        dir / "third.iso",
        {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_123.45;1\nVER = 1.00\nVMODE = PAL\n"},
         {"CORE.VX3", program},
         {"VX3.VOL", part_of({{"database/paramdb_eu.db", std::string(4000, 'd')}, {"menu/a.bin", "a"}}, true)},
         {"VX3B.VOL", part_of({{"menu/a.bin", "later"}, {"course/b.bin", "b"}}, false)},
         {"TINY.VOL", "too short"}});
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    const DiscInfo& info = disc->info();
    EXPECT_EQ(info.serial, "SLES_123.45");
    EXPECT_EQ(info.version, "1.00");
    EXPECT_EQ(info.video_mode, "PAL");
    EXPECT_EQ(info.kind, GameKind::Full);
    EXPECT_EQ(info.region.region, Region::Europe);
    EXPECT_FALSE(info.region.db);
    EXPECT_FALSE(info.region.gcf);
    EXPECT_EQ(info.title, "Unverified Pistaro 3 A-Vex disc");
    // The key is the serial with '_' turned into '-' and the dot removed.
    EXPECT_EQ(info.key, "SLES-12345");
    EXPECT_EQ(info.files_digest.size(), 16u);

    Volume& volume = disc->volume();
    EXPECT_EQ(volume.parts().size(), 2u);
    EXPECT_EQ(text_of(volume.read(*volume.find("database/paramdb_eu.db"))), std::string(4000, 'd'));
    EXPECT_EQ(text_of(volume.read(*volume.find("menu/a.bin"))), "a");
    EXPECT_EQ(text_of(volume.read(*volume.find("course/b.bin"))), "b");
    EXPECT_EQ(volume.disc_key(), "SLES-12345");
    EXPECT_EQ(volume.region().region, Region::Europe);
    EXPECT_EQ(text_of(volume.read_program().value()), program);
}

TEST(ThirdGameDisc, RefusesOtherImages) {
    TempDir dir;
    // Turns the outcome into text, so that an image which opens by mistake shows up as "(opened)"
    // in a failed comparison. Exceptions of other types are not caught and fail the test.
    auto error = [](const std::filesystem::path& path) -> std::string {
        try {
            Disc::open(path.string());
        } catch (const FormatError& e) {
            return e.what();
        }
        return "(opened)";
    };
    EXPECT_EQ(error(dir / "none.iso"), "Could not open file: " + (dir / "none.iso").string());
    // A missing file gets its own message with the path; an image that opens but lacks either the
    // program or the volume gets this one.
    const std::string refused = "This is not a Pistaro 3 A-Vex or Pistaro Ombrel disc image.";
    const auto no_volume = kelv::test::make_iso(dir / "a.iso", {{"CORE.VX3", kelv::test::program_file(0x1000, "x")}});
    EXPECT_EQ(error(no_volume), refused);
    const auto no_program = kelv::test::make_iso(dir / "b.iso", {{"VX3.VOL", part_of({{"a", "a"}}, false)}});
    EXPECT_EQ(error(no_program), refused);
}

// Lines may end in CR LF or LF, and a missing BOOT2 line leaves the serial empty instead of
// failing. The serial is what follows the last slash or backslash, up to the ';', so
// "cdrom0:/dir\ABCD_001.02;1" gives "ABCD_001.02"; a bare name is returned as it is.
TEST(ThirdGameDisc, ReadsSystemCnf) {
    const SystemCnf cnf = parse_system_cnf("BOOT2 = cdrom0:\\SCUS_973.28;1\r\nVER = 1.02\nVMODE = NTSC\n");
    EXPECT_EQ(cnf.serial, "SCUS_973.28");
    EXPECT_EQ(cnf.version, "1.02");
    EXPECT_EQ(cnf.video_mode, "NTSC");
    EXPECT_EQ(parse_system_cnf("VER = 1.00\n").serial, "");
    EXPECT_EQ(boot_serial("cdrom0:/dir\\ABCD_001.02;1"), "ABCD_001.02");
    EXPECT_EQ(boot_serial("ABCD_001.02"), "ABCD_001.02");
}

TEST(ThirdGameIdentification, StringsLike) {
    const std::string data = "gameconf/a.gcf\0xgameconf/b.gcf\0gameconf/c d.gcf\0gameconf/e%.gcf\0"s +
                             "gameconf/a.gcf\0gameconf/.gcf\0gameconf/f.gcfx\0gameconf/last.gcf"s;
    // Not after a NUL, a blank, a '%', a wrong ending, no NUL after it: left out; repeats once.
    EXPECT_EQ(strings_like(bytes_of(data), "gameconf/", ".gcf"),
              (std::vector<std::string>{"gameconf/a.gcf", "gameconf/.gcf"}));
    // Nothing is needed between prefix and ending, and the start of the data serves as well as a
    // NUL before the path.
    EXPECT_TRUE(strings_like(bytes_of("gameconf/.gc\0"s), "gameconf/", ".gc").size() == 1);
    EXPECT_TRUE(strings_like(bytes_of("gameconf.gcf\0"s), "gameconf/", ".gcf").empty());
    // An empty prefix and ending give no result, not every string in the data.
    EXPECT_TRUE(strings_like(bytes_of(data), "", "").empty());
}

TEST(ThirdGameIdentification, RegionAndFilesOfTheProgram) {
    struct Case {
        std::string bytes;
        std::optional<Region> region;
        // An empty suffix means the plain paramdb.db was found; no value means that no database
        // path was found at all.
        std::optional<std::string> suffix;
    };
    // The order of the paths does not decide: "_us" wins although the plain name comes first, and
    // "_eu" wins after "_kr". A program with "_kr" alone still reports its suffix but has no
    // region.
    const std::vector<Case> cases = {
        {"database/paramdb.db\0database/paramdb_us.db\0"s, Region::America, "_us"},
        {"database/paramdb.db\0"s, Region::Japan, ""},
        {"database/paramdb_kr.db\0database/paramdb_eu.db\0"s, Region::Europe, "_eu"},
        {"database/paramdb_kr.db\0"s, std::nullopt, "_kr"},
        {"xdatabase/paramdb_eu.db\0"s, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(region_of_program(bytes_of(c.bytes)), c.region) << c.bytes;
        EXPECT_EQ(files_of_program(bytes_of(c.bytes)).db_suffix, c.suffix) << c.bytes;
    }
}

TEST(ThirdGameIdentification, ProgramFilesGameAndConfigurations) {
    // The list has no file for EnglishUk, so that language falls back to the plain product.gcf,
    // while an empty list gives an empty path.
    ProgramFiles full{"_us", {"gameconf/product_us.gcf", "gameconf/product.gcf", "gameconf/product_kr.gcf"}};
    EXPECT_EQ(full.game(), GameKind::Full);
    EXPECT_EQ(full.gcf_for(text::Language::Japanese), "gameconf/product.gcf");
    EXPECT_EQ(full.gcf_for(text::Language::EnglishUs), "gameconf/product_us.gcf");
    EXPECT_EQ(full.gcf_for(text::Language::Korean), "gameconf/product_kr.gcf");
    EXPECT_EQ(full.gcf_for(text::Language::EnglishUk), "gameconf/product.gcf");
    EXPECT_EQ(ProgramFiles{}.gcf_for(text::Language::EnglishUs), "");

    ProgramFiles short_edition{"_eu", {"gameconf/ombrel.gcf", "gameconf/ombrel_eu.gcf", "gameconf/ombrel_tw.gcf"}};
    EXPECT_EQ(short_edition.game(), GameKind::Ombrel);
    const RegionData data = region_data_of_program(Region::Europe, short_edition);
    EXPECT_EQ(data.game, GameKind::Ombrel);
    // No database is recorded here because the suffix "_eu" is the one that goes with Europe.
    EXPECT_FALSE(data.db);
    EXPECT_EQ(data.gcf, "gameconf/ombrel_eu.gcf");
    EXPECT_TRUE(data.gcfs_per_language);

    // An American disc whose program names the Japanese database.
    const RegionData us = region_data_of_program(Region::America, ProgramFiles{"", {"gameconf/product.gcf"}});
    // The empty suffix differs from the American "_us", so it is recorded. It is a value that
    // happens to be empty, not a missing one, and the text form therefore still has its "db="
    // line.
    EXPECT_EQ(us.db, "");
    EXPECT_FALSE(us.gcf);
    EXPECT_EQ(us.to_text(), "us\ndb=");
}

TEST(ThirdGameIdentification, SerialsAndKeys) {
    // Letter case is ignored. An unknown prefix, or a serial too short to hold one, gives no
    // region.
    EXPECT_EQ(region_of_serial("sles_123.45"), Region::Europe);
    EXPECT_EQ(region_of_serial("SCPS_150.01"), Region::Japan);
    EXPECT_EQ(region_of_serial("SCAJ_200.03"), Region::Japan);
    EXPECT_EQ(region_of_serial("SLUS_200.03"), Region::America);
    EXPECT_EQ(region_of_serial("ABCD_200.03"), std::nullopt);
    EXPECT_EQ(region_of_serial("SLE"), std::nullopt);

    DiscInfo info;
    info.files_digest = "0123456789abcdef";
    info.serial = "SLES_123.45";
    EXPECT_EQ(disc_key(info), "SLES-12345");
    info.serial = "A B/C";
    // Blanks and slashes become '_', whereas an underscore in the serial becomes '-'.
    EXPECT_EQ(disc_key(info), "A_B_C");
    info.serial = "";
    // Without a usable serial the key is "disc-" and the first eight characters of the files
    // digest. A serial of 33 characters is treated like an empty one.
    EXPECT_EQ(disc_key(info), "disc-01234567");
    info.serial = std::string(33, 'X');
    EXPECT_EQ(disc_key(info), "disc-01234567");
    EXPECT_EQ(game_name(GameKind::Ombrel), "Pistaro Ombrel");
    EXPECT_FALSE(ombrel_release("SLES_123.45"));
}

} // namespace
} // namespace torv
