/*
 * Sends script-style sound calls through serve_menu_sound to a real MenuSound and checks what
 * reaches the bank, the music, the stream player and the shutter. Each test builds its own Calls,
 * so no sound state carries over between tests.
 */
#include "game/menu_pages/menu_sound_calls.h"
#include "game/script/value.h"
#include "tests/game/sound/menu_sound_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Value;

// The menu sound on a real driver over the menus' sound disc, and a fake stream player.
struct Calls {
    MenuSoundDisc disc;
    DriverRig driver;
    std::shared_ptr<PlayerLog> player = std::make_shared<PlayerLog>();
    // Built from the members above it, so their order matters: they are made first and destroyed
    // last. The "us" given here turns up in the stream paths.
    audio::MenuSound sound{disc.vfs, driver.driver, "us", fake_player(player)};
    void operator()(const menu::SoundCall& call) { serve_menu_sound(sound, *sound.library(), call); }
};

TEST(MenuSoundCalls, LoadWithoutArgumentsLoadsMidi) {
    Calls c;
    c({"sound", "load", {Value::string("nobank")}});
    // An unknown bank name leaves no bank loaded.
    EXPECT_EQ(c.sound.bank(), "");
    c({"sound", "load", {}});
    EXPECT_EQ(c.sound.bank(), "midi");
    EXPECT_EQ(c.sound.music(), "");
}

TEST(MenuSoundCalls, OnlyTheSoundObjectIsServed) {
    Calls c;
    c({"music", "load", {}});
    // Object names match exactly: "Sound" with a capital is ignored just as "music" is.
    c({"Sound", "startMusic", {Value::string("midi")}});
    EXPECT_EQ(c.sound.bank(), "");
    EXPECT_EQ(c.sound.music(), "");
    c({"sound", "startMusic", {Value::string("midi")}});
    EXPECT_EQ(c.sound.music(), "midi");
    c({"sound", "fadeOutMusic", {}});
    // The music is only fading at this point; its name goes once the fade has run out.
    EXPECT_EQ(audio::SoundDriverTestAccess::music(c.driver.driver).fade,
              static_cast<int>(audio::SoundDriver::Fade::down_stop));
    c.driver.tick(70); // one second of fade
    EXPECT_EQ(c.sound.music(), "");
    c({"sound", "play", {Value::string("ok")}});
    EXPECT_EQ(c.sound.played(), (std::vector<std::string>{"ok"}));
}

TEST(MenuSoundCalls, StreamsAndTheShutterReachTheirOwners) {
    Calls c;
    c({"sound", "startStreamEx", {Value::string("pcm"), Value::string("start"), Value::of_int(0x1001), Value::of_int(1),
                                  Value::of_int(64)}});
    EXPECT_TRUE(c.sound.is_playing_stream());
    EXPECT_EQ(c.player->path, "bgm/us/i_s1.ads");
    EXPECT_TRUE(c.player->loop);
    // The volume argument 64 comes out as half level, 64 / 128.
    EXPECT_FLOAT_EQ(c.player->level, 0.5f * kStreamLevel);
    c({"sound", "stopStream", {}});
    EXPECT_FALSE(c.sound.is_playing_stream());
    c({"sound", "startStream", {Value::string("narration"), Value::string("n1")}});
    // Narration takes its file name straight from the argument and plays once, while the "pcm"
    // stream above loops.
    EXPECT_EQ(c.player->path, "narration/us/n1.ads");
    EXPECT_FALSE(c.player->loop);
    c({"sound", "loadShutter", {Value::string("shutter2")}});
    EXPECT_EQ(c.sound.library()->shutter(), "shutter2");
}

} // namespace
} // namespace kelv::test
