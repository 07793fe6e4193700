/*
 * Reads a movie face's settings from its layout with a default for each, builds the movie paths
 * and works out a picture's events as bits. Results depend on the arguments alone, so the caller
 * has to remember whether the finish was reported.
 */
#include "game/menu_actors/movie_face.h"

#include "engine/base/saturate.h"

#include <cmath>

namespace kelv::menu {

namespace {

std::int32_t whole(const Widget& layout, const char* name, std::int32_t fallback) {
    const double v = layout.number(name, fallback);
    // Infinite or undefined numbers give the fallback; finite ones too large for 32 bits stop at
    // the limit.
    return std::isfinite(v) ? torv::saturate_cast<std::int32_t>(v) : fallback;
}

bool flag(const Widget& layout, const char* name, bool fallback) {
    // Presence is tested first, so a written 0 turns off a flag whose default is on.
    if (!layout.find(name)) return fallback;
    return layout.number(name, fallback ? 1 : 0) != 0;
}

std::string folder_or_preview(const std::string& folder) { return folder.empty() ? std::string("preview") : folder; }

} // namespace

MovieFaceSettings movie_face_settings(const Widget& layout) {
    MovieFaceSettings s;
    s.movie_name = layout.text("movie_name");
    s.pixel_width = whole(layout, "pixel_width", 640);
    s.pixel_height = whole(layout, "pixel_height", 0);
    s.interlace = flag(layout, "interlace", true);
    s.audio = flag(layout, "audio", false);
    s.repeat = flag(layout, "repeat", true);
    // "AC3" wins when present, even as 0; "ac3" is then not read.
    s.ac3 = layout.find("AC3") ? flag(layout, "AC3", false) : flag(layout, "ac3", false);
    s.audio_track = whole(layout, "audio_track", 0);
    return s;
}

std::string movie_path(const std::string& folder, const std::string& name) {
    return "mpeg/" + folder_or_preview(folder) + "/" + name + ".pss";
}

std::string movie_stills_path(const std::string& folder) { return "mpeg/" + folder_or_preview(folder) + "/course.ipic"; }

std::uint32_t movie_face_events(const MovieFaceSettings& settings, long picture, long hook, bool finished,
                                bool reported) {
    std::uint32_t events = 0;
    // A negative hook means none. The bit is set again at each call while the picture stays on the
    // hook.
    if (hook >= 0 && picture == hook) events |= kMovieHookEvent;
    if (!settings.repeat && finished && !reported) events |= kMovieFinishEvent;
    return events;
}

} // namespace kelv::menu
