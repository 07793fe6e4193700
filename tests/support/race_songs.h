#pragma once

// Race songs for the sound tests: a disc track or one of the player's own songs by id, and a
// stream player that takes them. Header-only.

#include "game/sound/stream_player.h"
#include "game/sound/your_music.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelv::test {

inline audio::RaceSong disc_song(int track) {
    audio::RaceSong song;
    song.disc_track = track;
    return song;
}

inline audio::RaceSong own_song(std::uint64_t id) {
    audio::RaceSong song;
    song.id = id;
    return song;
}

// A stream player that takes every play and plays on until it is stopped, so the race sound's
// songs and jingles start and none ends by itself.
inline audio::StreamPlayer taking_player() {
    auto on = std::make_shared<bool>(false);
    audio::StreamPlayer player;
    player.play_stream = [on](const std::string&, bool, float) { return *on = true; };
    player.play_file = [on](const std::string&, float, float) { return *on = true; };
    player.stop = [on] { *on = false; };
    player.pause = [](bool) {};
    player.playing = [on] { return *on; };
    player.set_trim = [](float) {};
    return player;
}

} // namespace kelv::test
