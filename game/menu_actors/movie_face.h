#pragma once

// What the movie faces read of their layout: the movie face settings, the paths of a menu
// movie and of its folder's still archive, and the events a movie face sends.
//
// Threads: any; nothing is shared.

#include "game/menu/layout.h"

#include <cstdint>
#include <string>

namespace kelv::menu {

struct MovieFaceSettings {
    std::string movie_name;
    std::int32_t pixel_width = 640;
    std::int32_t pixel_height = 0;
    bool interlace = true;
    bool audio = false;
    bool repeat = true;
    bool ac3 = false;
    std::int32_t audio_track = 0;
};

MovieFaceSettings movie_face_settings(const Widget& layout);

// "mpeg/" + (folder, or "preview" when empty) + "/" + name + ".pss".
std::string movie_path(const std::string& folder, const std::string& name);
// "mpeg/" + (folder, or "preview" when empty) + "/course.ipic".
std::string movie_stills_path(const std::string& folder);

inline constexpr std::uint32_t kMovieHookEvent = 1u << 0;
inline constexpr std::uint32_t kMovieFinishEvent = 1u << 8;

// Bit 0 when hook >= 0 and the picture is the hook; bit 8 when "repeat" is off, the film
// finished and that was not yet reported.
std::uint32_t movie_face_events(const MovieFaceSettings& settings, long picture, long hook, bool finished,
                                bool reported);

} // namespace kelv::menu
