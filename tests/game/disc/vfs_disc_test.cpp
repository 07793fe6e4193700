// The file namespace over a whole synthetic disc image opened the way the program opens
// one, with mod folders laid over it.

#include "engine/car_visuals/rim_shape.h"
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"

#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/game_disc.h"

#include <gtest/gtest.h>

namespace torv {
namespace {

using kelv::test::GameFile;
using kelv::test::make_mod;
using kelv::test::TempDir;
using kelv::test::text_of;

// Three mod folders compete with one disc, and the reads below tell by their bytes which source
// won. Without xorriso the body returns before building anything.
TEST(VfsOverDisc, ModsLayOverAnOpenedDisc) {
    if (!kelv::test::require_program("xorriso")) return;
    TempDir dir;
    std::vector<GameFile> files = kelv::test::sample_game_files(5);
    // Appended last, so files[2] and files[5] below keep their places. The mod's deep.ini names
    // this rim as disc:star.
    files.push_back({"wheel/star", "disc star rim", false});
    const kelv::test::GameDiscSpec spec = kelv::test::full_disc(files);
    const std::filesystem::path iso = kelv::test::make_game_iso(dir / "game.iso", spec);
    std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());

    const auto mods = dir / "mods";
    // The lower case, underscore and dot must not matter: abcd_123.45 has to match the disc key
    // ABCD-12345.
    make_mod(mods, "for_this", "[mod]\ndiscs = abcd_123.45\n",
             {{"files/menu/boot.mpj", "mod boot"},
              {"files/menu/extra.bin", "extra"},
              {"wheels/deep.ini", "[wheel]\nbrand = D\nrace = disc:star\n[shape]\ndepth = 1.5\n"}});
    // The leading ! turns the match round, so this mod is off for this very disc. It shares
    // readme.txt with switched_off, so either one wrongly laid over would show in the readme read.
    make_mod(mods, "excluded", "[mod]\ndiscs = !ABCD-12345\n", {{"files/readme.txt", "excluded readme"}});
    make_mod(mods, "switched_off", "", {{"files/readme.txt", "switched off readme"}});
    IniDocument settings = IniDocument::parse("[mods.ABCD-12345]\nswitched_off = off\n");

    // The Vfs gets a plain pointer to a volume the disc owns, so disc must outlive vfs; declaring
    // it earlier ensures that.
    Vfs vfs(disc->volume.get());
    vfs.set_rim_wrapper(wrap_shaped_rim);
    EXPECT_EQ(vfs.mods_section(), "mods.ABCD-12345");
    vfs.scan_mods(mods.string(), &settings);

    EXPECT_EQ(text_of(vfs.read("disc/.key")), "ABCD-12345");
    EXPECT_EQ(text_of(vfs.read("disc/.core.vx3")), spec.program);
    EXPECT_EQ(text_of(vfs.read("menu/boot.mpj")), "mod boot");
    EXPECT_EQ(text_of(vfs.read("readme.txt")), "read me 5");
    EXPECT_EQ(vfs.source_of("readme.txt"), "disc");
    EXPECT_EQ(text_of(vfs.read("sound/se.bd")), files[2].bytes);
    // Folders come first with a trailing slash, then files, with the mod's extra.bin merged in.
    EXPECT_EQ(vfs.list_dir("menu"), (std::vector<std::string>{"pages/", "wheel/", "boot.mpj", "extra.bin"}));
    EXPECT_EQ(vfs.list_dir("menu/wheel"), std::vector<std::string>{"deep"});
    // The expected bytes come from the same wrapper, so this checks what reaches it: the disc
    // rim's bytes and the ini's depth of 1.5.
    EXPECT_EQ(text_of(vfs.read("wheel/deep")), [] {
        const std::string rim = "disc star rim";
        auto out = wrap_shaped_rim(std::vector<std::uint8_t>(rim.begin(), rim.end()), RimShape{1.5f, 0, 1});
        return std::string(out.begin(), out.end());
    }());

    // A packed disc file streams from its unpacked copy; a stored one in pieces.
    std::optional<Vfs::Stream> packed = vfs.open_stream("sound/se.bd");
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->size, files[2].bytes.size());
    std::string piece(10, '\0');
    packed->read(100, piece.data(), piece.size());
    EXPECT_EQ(piece, files[2].bytes.substr(100, 10));
    std::optional<Vfs::Stream> stored = vfs.open_stream("car/model/a.vxm");
    ASSERT_TRUE(stored.has_value());
    stored->read(4000, piece.data(), piece.size());
    EXPECT_EQ(piece, files[5].bytes.substr(4000, 10));

    std::vector<std::string> states;
    const auto listed = vfs.mods();
    // Inactive mods stay in the list, ordered by id and not by creation.
    for (const ModInfo& mod : *listed) states.push_back(mod.id + (mod.active() ? " on" : " off"));
    EXPECT_EQ(states, (std::vector<std::string>{"excluded off", "for_this on", "switched_off off"}));
}

} // namespace
} // namespace torv
