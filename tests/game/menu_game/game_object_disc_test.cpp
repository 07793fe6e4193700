// The game object over real disc images: the music list and the Forelap edition's
// demonstration read through the disc's file system.

#include "engine/base/frame_clock.h"
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/runtime.h"
#include "game/menu_game/demonstration.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/game_disc.h"
#include "tests/support/script_listing.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Value;

// A Runtime reading the disc through the virtual file system.
struct DiscRuntime {
    // Order matters here: the volume behind vfs belongs to disc, and both callbacks given to the
    // runtime read through vfs. The members are declared in the same order, so rt is destroyed
    // before what it reads from. The callbacks capture this, so a DiscRuntime must stay where it
    // was built.
    explicit DiscRuntime(const std::filesystem::path& iso, const std::string& region = "us")
        : disc(Disc::open(iso.string())) {
        if (!disc) throw std::runtime_error("the disc did not open");
        vfs = std::make_unique<torv::Vfs>(disc->volume.get());
        menu::RuntimeConfig config;
        config.region = region;
        config.list_folder = [this](const std::string& folder) { return vfs->list_dir(folder); };
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<menu::Runtime>([this](const std::string& path) { return vfs->read(path); },
                                             std::move(config));
        rt->vm().require("menu");
        game = rt->vm().call(rt->vm().lookup("MGame"));
    }
    // Reads the method as a member of the game object, then calls that value without arguments.
    Value call(const std::string& name) { return rt->vm().call(game.heap->member(rt->vm(), game, name)->get(rt->vm())); }

    std::unique_ptr<Disc> disc;
    std::unique_ptr<torv::Vfs> vfs;
    std::unique_ptr<menu::Runtime> rt;
    Value game;
};

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(GameObjectDisc, MusicListFromTheUsIndex) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    // Two empty groups come before the one holding the song, so a reader that stops at the first
    // group finds nothing. The folder is bgm/us while the runtime runs as uk.
    const Bytes index = stream_index("MADS", 2, {{}, {}, {{"r1", "r1.ads", "Disc Song", "Disc Band", "Extra", 3}}});
    const auto iso = make_game_iso(dir / "game.iso", full_disc({{"bgm/us/ads.inf", text_of(index), false}}));
    DiscRuntime d(iso, "uk");
    const Value list = d.call("getAllMusicList");
    ASSERT_NE(list.items(), nullptr);
    ASSERT_EQ(list.items()->size(), 1u);
    const auto& row = *(*list.items())[0].items();
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0].as_string(), "Disc Song");
    EXPECT_EQ(row[1].as_string(), "Disc Band");
    EXPECT_EQ(row[2].as_string(), "Extra");
    EXPECT_EQ(row[3].integer, 0);
}

TEST(GameObjectDisc, ForelapDemonstrationFindsItsRecording) {
    if (!require_program("xorriso")) return;
    torv::frame_clock::set_fixed();
    TempDir dir;
    const auto iso = make_game_iso(dir / "forelap.iso", forelap_disc({{"config/config-forelap.adc", "cfg", false},
                                                                       {"replay/JP/d1/d1", "recording", false}}));
    DiscRuntime d(iso);
    ASSERT_TRUE(d.rt->is_forelap());
    // Stands in for the script that picks a recording: it writes the choice into the demo state
    // and answers 1.
    d.rt->vm().root->define("choose", d.rt->vm().native("choose", [&d](script::Vm&, const Value&, std::span<const Value>) {
        d.rt->state().demo.type = 3;
        d.rt->state().demo.name = "d1";
        return Value::of_int(1);
    }));
    // Defines setNextDemo(i), which passes i on to choose in main and drops the answer.
    run_listing(d.rt->vm(), "FUNCTION_DEFINE setNextDemo(i)\nVARIABLE_PUSH main choose 1\nEVAL\nVARIABLE_PUSH i 0\nEVAL\n"
                           "CALL 1\nPOP\nend\n",
                "demo");
    // The name d1 enters the state through choose, so the step has to run setNextDemo before it
    // looks for a file. The path uses the name as folder and as file, under JP although the
    // runtime's region is us.
    const auto step = menu::autodemo_step(*d.rt, true);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->replay, "replay/JP/d1/d1");
}

} // namespace
} // namespace kelv::test
