#pragma once

// Race songs for the sound tests: a disc track or one of the player's own songs by id.
// Header-only.

#include "game/sound/your_music.h"

#include <cstdint>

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

} // namespace kelv::test
