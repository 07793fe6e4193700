// The disc session without a window: replacing and closing discs, the mods and what they
// reset, the texture pack.

#include "game/app/disc_session.h"

#include "engine/base/ini.h"
#include "engine/car_visuals/rim_shape.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kelv::DiscSession;
using kelv::test::TempDir;

namespace {

// Everything one session needs. The order of the members matters: music is passed to the session's
// constructor, so it must be declared before it, and dir comes first so that the folder is removed
// after the session has been destroyed.
struct Session {
    TempDir dir;
    kelv::audio::YourMusic music;
    DiscSession session{music};
    torv::IniDocument settings;

    std::string mods() const { return (dir / "mods").string(); }
    // Builds a small game image in the temporary folder, with the given text as data/a.bin, and
    // opens it. The length of that text later tells which disc is being read.
    std::unique_ptr<kelv::Disc> disc(const std::string& name, const std::string& content) {
        auto iso = kelv::test::make_game_iso(dir / name, kelv::test::full_disc({{"data/a.bin", content}}));
        return kelv::Disc::open(iso.string());
    }
    // Needs an open disc, because vfs() is null without one. A file that cannot be read counts as
    // size 0.
    std::size_t size_of(const std::string& path) {
        return session.vfs()->read(path).value_or(std::vector<std::uint8_t>{}).size();
    }
};

} // namespace

TEST(DiscSession, ReplacingAndClosing) {
    Session s;
    EXPECT_EQ(s.session.disc(), nullptr);
    EXPECT_EQ(s.session.db(), nullptr); // nothing open: nothing tried
    s.session.replace(s.disc("one.iso", "one"), s.mods(), s.settings, true);
    ASSERT_NE(s.session.vfs(), nullptr);
    EXPECT_EQ(s.size_of("data/a.bin"), 3u);
    // No close() comes first: replace itself puts the new disc in place of the open one, and the
    // size goes from 3 to 4.
    s.session.replace(s.disc("two.iso", "two!"), s.mods(), s.settings, true);
    EXPECT_EQ(s.size_of("data/a.bin"), 4u);
    s.session.close();
    EXPECT_EQ(s.session.disc(), nullptr);
    EXPECT_EQ(s.session.vfs(), nullptr);
    EXPECT_EQ(s.session.sound(nullptr), nullptr);
}

TEST(DiscSession, EveryModChangeResetsTheServicesOnce) {
    Session s;
    s.session.replace(s.disc("game.iso", "x"), s.mods(), s.settings, true);
    // Captured from here on, so messages logged while the disc was opened are not counted.
    kelv::test::LogCapture log;
    EXPECT_EQ(s.session.db(), nullptr);
    EXPECT_EQ(s.session.db(), nullptr); // tried once
    // Two calls give one message: the failed attempt is remembered until the services are reset.
    EXPECT_EQ(log.count("Car database: This disc has no car database (specdb/)."), 1);
    s.session.rescan_mods(s.mods(), s.settings, true);
    EXPECT_EQ(s.session.db(), nullptr); // tried again after the reset
    EXPECT_EQ(log.count("Car database: This disc has no car database (specdb/)."), 2);
    // The mod does not exist, yet the switch is still written to the settings and still counts as
    // a change.
    s.session.set_mod_enabled("nosuch", false, s.settings, true);
    // One rescan and one switch make 2.
    EXPECT_EQ(s.session.mods_generation(), 2u);
    EXPECT_EQ(s.settings.get(s.session.vfs()->mods_section(), "nosuch"), "off");
}

TEST(DiscSession, TexturePackFollowsTheSettingAndTheMods) {
    Session s;
    // The mod is on the disk before replace runs, so no rescan is needed to find it. The picture's
    // file name is the texture's number in 16 digits, which is why source_of(1) below names this
    // mod.
    kelv::test::make_mod(s.dir / "mods", "pics", "", {{"textures/0000000000000001.png", "p"}});
    s.session.replace(s.disc("game.iso", "x"), s.mods(), s.settings, true);
    ASSERT_NE(s.session.texture_pack(), nullptr);
    EXPECT_EQ(s.session.texture_pack()->source_of(1), "pics");
    // The setting acts at once in both directions, without a rescan or a new disc.
    s.session.use_texture_packs(false);
    EXPECT_EQ(s.session.texture_pack(), nullptr);
    s.session.use_texture_packs(true);
    EXPECT_NE(s.session.texture_pack(), nullptr);

    // A mod set without pictures gives no pack, and a reset drops the pack.
    s.session.set_mod_enabled("pics", false, s.settings, true);
    EXPECT_EQ(s.session.texture_pack(), nullptr);
    s.session.set_mod_enabled("pics", true, s.settings, true);
    EXPECT_NE(s.session.texture_pack(), nullptr);
    // Unlike the car database, which is tried again on the next request, the pack stays away after
    // a bare reset.
    s.session.reset_services();
    EXPECT_EQ(s.session.texture_pack(), nullptr);
}

// The session's file system serves a mod wheel's shaped rim as the wrapped rim file.
TEST(DiscSession, ShapedRimsAreServedWrapped) {
    Session s;
    kelv::test::make_mod(s.dir / "mods", "rims", "",
                         {{"rim.glb", "rim"}, {"wheels/deep.ini", "[wheel]\nbrand = D\nmodel = rim.glb\n[shape]\ndepth = 2\n"}});
    s.session.replace(s.disc("game.iso", "x"), s.mods(), s.settings, true);
    const std::vector<std::uint8_t> rim = {'r', 'i', 'm'};
    // The wheel is read under the name of its ini file, deep. The expected bytes wrap the model's
    // three bytes with depth 2 from [shape]; 0 and 1 are the values of the two fields that the ini
    // leaves out.
    EXPECT_EQ(s.session.vfs()->read("wheel/deep"), torv::wrap_shaped_rim(rim, torv::RimShape{2, 0, 1}));
}

TEST(DiscSession, EveryDiscGetsANewNumberAndItsHooksRunBeforeItsFilesGo) {
    Session s;
    // 0 stands for no disc, so an open disc must have another number.
    EXPECT_EQ(s.session.disc_number(), 0u);
    int early = 0;
    s.session.on_close([&early] { ++early; }); // no disc: dropped
    s.session.replace(s.disc("one.iso", "one"), s.mods(), s.settings, true);
    const std::uint64_t first = s.session.disc_number();
    EXPECT_NE(first, 0u);

    // A hook still reads the closing disc's files; a throwing one is logged and the rest run.
    std::vector<std::size_t> seen;
    s.session.on_close([&] { throw std::runtime_error("hook failed"); });
    // The size shows which disc is mounted while the hook runs: 3 is the closing one, and 4 would
    // mean that the new one was already in place.
    s.session.on_close([&] { seen.push_back(s.size_of("data/a.bin")); });
    kelv::test::LogCapture log;
    s.session.replace(s.disc("two.iso", "two!"), s.mods(), s.settings, true);
    EXPECT_EQ(seen, std::vector<std::size_t>{3});
    EXPECT_EQ(log.count("Closing the disc: hook failed"), 1);
    // Still 0 after a disc has closed, so the hook given before any disc was open was not kept for
    // a later one.
    EXPECT_EQ(early, 0);
    const std::uint64_t second = s.session.disc_number();
    EXPECT_GT(second, first);

    // Mods keep the number; hooks run once.
    s.session.rescan_mods(s.mods(), s.settings, true);
    EXPECT_EQ(s.session.disc_number(), second);
    // Registered for the second disc, so it adds 4 to the list.
    s.session.on_close([&] { seen.push_back(s.size_of("data/a.bin")); });
    s.session.close();
    // The second close finds nothing open and runs no hook, or the list would hold a third entry.
    s.session.close();
    EXPECT_EQ(seen, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(s.session.disc_number(), 0u);

    // Another session's discs never repeat a number.
    Session other;
    other.session.replace(other.disc("three.iso", "3"), other.mods(), other.settings, true);
    // The count is shared between sessions and goes on after a close, so a number kept from one
    // session cannot match a disc of another.
    EXPECT_GT(other.session.disc_number(), second);
}
