#pragma once

// The native face drawers and the pages between projects that the menu viewer owns. These
// forms keep the state the viewer reads and draw nothing; the loading page's timing is the
// viewer's.

#include "game/menu_pages/menu_models.h"

#include <cstdint>
#include <string>

namespace kelv {

class MenuCars {
public:
    void begin_frame(std::uint64_t) {}
    void end_frame() {}
};

class MenuMovies {
public:
    void begin_frame() {}
    void end_frame() {}
    double film_time = 0;
    bool film_drawn = false;
    std::string folder;
};

class MenuSlides {
public:
    void end_frame() {}
    std::int32_t play_frames = 480;
    std::int32_t transition_frames = 240;
    bool effect = true;
    std::int32_t disc_photos = 0;
};

class PhotoFaces {};

// The loading page between projects and before a captured race.
class MenuLoading {
public:
    void load() { loaded = true; }
    void draw(float, float) {}
    bool shown = false;
    bool capture = false;
    bool quick = true;
    std::int32_t choice = 1;
    std::int32_t frames = 0;
    double time = 0;
    double end_time = -1;
    double angle = 0;
    bool loaded = false;
};

// The advertising pictures at power-on; this form has none.
class MenuAdvertise {
public:
    bool has_picture() const { return false; }
    void draw(float, float) {}
};

} // namespace kelv
