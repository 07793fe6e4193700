#pragma once

// The photo camera of a photo shoot: lens, place, heading and the state of the menus' course
// map (zoom, map centre, the pointer that chooses a camera place or drags the car). One frame
// of control is one `step` with a mode and the frame's pad.
//
// This form keeps the map window, the lens angle and the car and camera drags of the map;
// walking, turning and height placement come with the photo-shoot screen.
//
// Threads: a plain value.

#include "game/photo/photo_course.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kelv::photo {

// A console stick byte as -1..1 with a dead zone of 8 either side of the centre 128:
// 120 to 136 give 0, 0 gives -1 and 255 gives 119/120.
float stick(int byte);

enum class Mode : std::int32_t { none = 0, car, camera, pan, roll, orbit, move, climb, map_zoom };

// The word of a mode; "none" for a number outside the modes.
const char* mode_name(Mode mode);
// The mode of exactly that word; none for any other text.
Mode mode_by_name(const std::string& name);

// One frame of control.
struct Pad {
    float x = 0;
    float y = 0; // positive downwards
    float turn = 0;
    std::int32_t zoom_step = 0; // -1 in, +1 out
    std::uint8_t accept = 0;    // went down this frame
    std::uint8_t cancel = 0;
    std::uint8_t accept_held = 0;
    std::uint8_t cancel_held = 0;
};

struct Lens {
    std::int32_t focal = 447;    // tenths of a millimetre
    std::int32_t aperture = 140; // hundredths of an f-number
    float focus = -1;            // metres; 0 or less focuses automatically
    float film_width = 36;
    float film_height = 24;

    // The vertical field of view in degrees.
    float angle() const;
};

struct Eye {
    float x = 0;
    float height = 0;
    float z = 0;
};

class PhotoCamera {
public:
    using Probe = std::function<bool(float x, float z, float top, float& ground)>;

    PhotoCamera(const PhotoCourse& location, Probe ground_probe);

    // Car and camera drags answer true once, when a placement has just completed.
    bool step(Mode mode, bool first, const Pad& pad);
    // fov from the lens.
    bool apply_lens();
    bool fit_angle(float at_yaw, float& angle, bool& shrunk) const;
    // Puts the camera into a cell at a place.
    void stand(std::int32_t at_cell, const Vec2& place);

    void set_window(float w, float h);
    // The largest visible height at which the map still covers the window.
    float most_length() const;
    float map_x(float x) const;
    float map_y(float y) const;

    // Whether a car drag may be committed where the car stands now.
    bool car_allowed() const { return car_shape >= 0; }

    Lens lens;
    Eye eye;
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
    float fov = 60;
    std::int32_t cell = -1;
    Vec2 car_pos;
    float car_heading = 0;
    std::int32_t car_shape = -1;
    float map_span = 100; // the map's visible height in location units
    Vec2 map_centre;
    PhotoCourse course;
    Probe probe;
    Vec2 window{128, 128};
    Vec2 extent;
    Vec2 pointer;
    Vec2 drag_pos;
    std::int32_t pointer_cell = -1;
    std::int32_t drag_ramp = 0;
    std::int32_t drag_state = 0;
    Vec2 saved_car_pos;
    float saved_car_heading = 0;
    std::int32_t saved_car_shape = -1;

private:
    bool drag_step(Mode mode, bool first, const Pad& pad);
    void drag_by(const Pad& pad);
    void zoom(std::int32_t step);
};

} // namespace kelv::photo
