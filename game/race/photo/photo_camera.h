#pragma once

// The photo camera of a photo shoot: lens, place within a cell of the photo location, height
// above the ground, heading within the cell's range, and the state of the menus' course map
// (zoom, map centre, the pointer that chooses a camera place or drags the car). One frame of
// control is one `step` with a mode and the frame's pad.
//
// Threads: a plain value.

#include "engine/render/render_math.h"
#include "game/race/photo/photo_course.h"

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

using Vec3 = torv::render::Vec3;

// The car's box in the world.
struct CarBox {
    Vec3 centre;
    Vec3 right{1, 0, 0};
    Vec3 up{0, 1, 0};
    Vec3 forward{0, 0, -1};
    float front = 2;
    float rear = 2;
    float width = 1.8f;
    float height = 1.3f;

    // Whether a world point lies in the box grown by the margins.
    bool holds(const Vec3& p, float lateral, float vertical, float lengthwise) const;
};

class PhotoCamera {
public:
    using Probe = std::function<bool(float x, float z, float top, float& ground)>;

    PhotoCamera(const PhotoCourse& location, Probe ground_probe);

    // Car and camera drags answer true once, on the frame that ends a placement. Sticks that
    // are not finite numbers count as 0.
    bool step(Mode mode, bool first, const Pad& pad);
    // fov from the lens, fitted to the heading range.
    bool apply_lens();
    // Whether a lens of `angle` fits the heading range at `at_yaw`; narrows angle (and sets
    // shrunk) where it does not, 0.001 when nothing fits.
    bool fit_angle(float at_yaw, float& angle, bool& shrunk);
    // Puts the camera into a cell at a place; aim turns it to the cell's look point.
    void stand(std::int32_t at_cell, const Vec2& place, bool aim);
    void point(const Vec2& place, std::int32_t at_cell);

    void set_window(float w, float h);
    // The largest visible height at which the map still covers the window.
    float most_length() const;
    float map_x(float x) const;
    float map_y(float y) const;
    void follow(float x, float y);
    float follow_axis(bool horizontal, float centre, float target) const;

    void zoom(std::int32_t step);
    float ramp(bool pressed);
    void drag_by(const Pad& pad);
    bool drag_step(Mode mode, bool first, const Pad& pad);
    void move(const Pad& pad);
    void pan(const Pad& pad);
    void roll_by(const Pad& pad);
    void climb(const Pad& pad);
    void place_height(std::int32_t at_cell);
    void clamp_yaw(float& angle);

    // Whether a car drag may be committed: the car in a car shape, the eye outside its box.
    bool car_allowed() const;
    // Whether the eye is too near the car for the lens in use.
    bool inside_car() const;
    torv::render::Mat4 view() const;

    Lens lens;
    CarBox car_box;
    Eye eye;
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
    float fov = 60;
    std::int32_t cell = -1;
    bool yaw_limited = false;
    float yaw_low = -360;
    float yaw_high = 720;
    float ground = 0;
    float eye_min = 0;
    float eye_max = 100;
    float eye_lift = 1.3f;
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
    std::int32_t pan_ramp = 0;
    std::int32_t roll_hold = 0;
    std::int32_t drag_state = 0;
    BorderTrack track;
    Vec2 saved_car_pos;
    float saved_car_heading = 0;
    std::int32_t saved_car_shape = -1;

private:
    bool valid(std::int32_t at_cell) const {
        return at_cell >= 0 && static_cast<std::size_t>(at_cell) < course.cells.size();
    }
};

} // namespace kelv::photo
