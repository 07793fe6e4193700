#include "game/menu_pages/menu_sound_calls.h"
#include "game/script/value.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Value;

TEST(MenuSoundCalls, LoadWithoutArgumentsLoadsMidi) {
    audio::MenuSound sound;
    audio::SoundLibrary library;
    serve_menu_sound(sound, library, {"sound", "load", {}});
    EXPECT_EQ(sound.bank(), "midi");
    serve_menu_sound(sound, library, {"sound", "load", {Value::string("se_menu")}});
    EXPECT_EQ(sound.bank(), "se_menu");
}

TEST(MenuSoundCalls, OnlyTheSoundObjectIsServed) {
    audio::MenuSound sound;
    audio::SoundLibrary library;
    serve_menu_sound(sound, library, {"music", "load", {}});
    serve_menu_sound(sound, library, {"Sound", "startMusic", {Value::string("bgm")}});
    EXPECT_EQ(sound.bank(), "");
    EXPECT_EQ(sound.music(), "");
    serve_menu_sound(sound, library, {"sound", "startMusic", {Value::string("bgm")}});
    EXPECT_EQ(sound.music(), "bgm");
    serve_menu_sound(sound, library, {"sound", "fadeOutMusic", {}});
    EXPECT_EQ(sound.music(), "");
}

TEST(MenuSoundCalls, StreamsAndTheShutterReachTheirOwners) {
    audio::MenuSound sound;
    audio::SoundLibrary library;
    serve_menu_sound(sound, library, {"sound", "startStreamEx", {Value::string("g"), Value::string("n"), Value::of_int(2)}});
    EXPECT_TRUE(sound.is_playing_stream());
    serve_menu_sound(sound, library, {"sound", "stopStream", {}});
    EXPECT_FALSE(sound.is_playing_stream());
    serve_menu_sound(sound, library, {"sound", "loadShutter", {Value::string("shutter2")}});
    EXPECT_EQ(library.shutter(), "shutter2");
}

} // namespace
} // namespace kelv::test
