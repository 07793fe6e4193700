/*
 * Turns one frame of pad input into changes of the photo map's zoom and of a dragged camera place
 * or car. step sends the car and camera modes to drag_step, which moves drag_pos through drag_by
 * and asks the course which cell or car shape lies there. A camera place reaches the eye only on
 * accept, while the car moves live and is put back on cancel.
 */
#include "game/photo/photo_camera.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelv::photo {

float stick(int byte) {
    const int b = byte - 128;
    if (b >= 0)
        return std::clamp(static_cast<float>(b - 8) / 120.0f, 0.0f, 1.0f);
    return std::clamp(static_cast<float>(b + 8) / 120.0f, -1.0f, 0.0f);
}

namespace {

// Indexed by the value of Mode in both directions, so a new mode needs its word at the same
// position.
constexpr std::array<const char*, 9> kModes{"none", "car", "camera", "pan", "roll", "orbit", "move", "climb", "map_zoom"};

} // namespace

const char* mode_name(Mode mode) {
    const auto i = static_cast<std::int32_t>(mode);
    return i >= 0 && i < static_cast<std::int32_t>(kModes.size()) ? kModes[static_cast<std::size_t>(i)] : "none";
}

Mode mode_by_name(const std::string& name) {
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (name == kModes[i]) return static_cast<Mode>(i);
    return Mode::none;
}

// Twice the arc tangent of half the film height over the focal length; 114.59156 is 2 * 180 / pi.
// The default 447 is 44.7 mm, so atan(24 / 89.4) gives about 30 degrees.
float Lens::angle() const {
    return std::atan(film_height / (2.0f * static_cast<float>(focal) / 10.0f)) * 114.59156f;
}

PhotoCamera::PhotoCamera(const PhotoCourse& location, Probe ground_probe)
    : course(location), probe(std::move(ground_probe)) {
    Vec2 p = course.camera_start;
    // With radius 0 no photo spot can match, so only a cell whose shape contains the start is
    // taken; otherwise cell stays -1 and fov keeps its default.
    const std::int32_t at = course.cell_at(p, 0);
    if (at >= 0) stand(at, p);
    else eye = {p.x, 100, p.y};
    pointer = drag_pos = {eye.x, eye.z};
    pointer_cell = cell;
    extent = {course.map_max.x - course.map_min.x, course.map_max.y - course.map_min.y};
    if (extent.x <= 1) extent.x = 500;
    if (extent.y <= 1) extent.y = 500;
    map_span = std::min(extent.x, extent.y);
    car_pos = saved_car_pos = course.car_pos;
    car_heading = saved_car_heading = course.car_heading;
    car_shape = saved_car_shape = course.car_shape_at(car_pos, cell);
}

void PhotoCamera::stand(std::int32_t at_cell, const Vec2& place) {
    cell = at_cell;
    eye = {place.x, 100, place.y};
    fov = lens.angle();
}

bool PhotoCamera::fit_angle(float, float&, bool& shrunk) const {
    shrunk = false;
    return true;
}

bool PhotoCamera::apply_lens() {
    float angle = lens.angle();
    bool shrunk = false;
    const bool ok = fit_angle(yaw, angle, shrunk);
    fov = angle;
    return ok;
}

void PhotoCamera::set_window(float w, float h) {
    window = {w, h};
    map_span = most_length();
}

float PhotoCamera::most_length() const {
    if (!(window.x > 0) || !(window.y > 0)) return extent.y;
    // The axis that runs out of map first sets the limit. A 200 x 100 window on a 500 x 500 map
    // gives 100 * 500 / 200 = 250, at which the visible width is the full 500.
    if (extent.y / window.y < extent.x / window.x) return extent.y;
    return window.y * extent.x / window.x;
}

float PhotoCamera::map_x(float x) const {
    return window.x / 2 + window.x * (x - map_centre.x) / (map_span * window.x / window.y);
}

float PhotoCamera::map_y(float y) const { return window.y / 2 + window.y * (y - map_centre.y) / map_span; }

void PhotoCamera::zoom(std::int32_t step) {
    if (step < 0) map_span /= 1.07f;
    else if (step > 0) map_span *= 1.07f;
    // The map limit comes last and wins even below 20. A step of 0 still applies both limits.
    map_span = std::min(most_length(), std::clamp(map_span, 20.0f, 1000.0f));
}

void PhotoCamera::drag_by(const Pad& pad) {
    // Speed builds up over 24 frames of a held stick and starts again from 0 once the stick rests.
    drag_ramp = (pad.x == 0 && pad.y == 0) ? 0 : std::min(drag_ramp + 1, 24);
    const float speed = static_cast<float>(drag_ramp) / 24.0f;
    // Full speed is 6 window units a frame, converted to location units: a span of 250 in a window
    // 100 high gives 15.
    const float unit = 6.0f * map_span / window.y;
    drag_pos.x = std::clamp(drag_pos.x + pad.x * speed * unit, std::max(-500.0f, course.map_min.x),
                            std::min(500.0f, std::max(course.map_max.x, course.map_min.x)));
    drag_pos.y = std::clamp(drag_pos.y + pad.y * speed * unit, std::max(-500.0f, course.map_min.y),
                            std::min(500.0f, std::max(course.map_max.y, course.map_min.y)));
    pointer = drag_pos;
}

bool PhotoCamera::drag_step(Mode mode, bool first, const Pad& pad) {
    const bool car = mode == Mode::car;
    if (first) {
        drag_state = 1;
        drag_ramp = 0;
        pointer = drag_pos = car ? car_pos : Vec2{eye.x, eye.z};
        pointer_cell = cell;
        if (car) {
            saved_car_pos = car_pos;
            saved_car_heading = car_heading;
            saved_car_shape = car_shape;
        }
    }
    // After accept (2) or cancel (3) the drag waits until both buttons are up, so the press that
    // ended it is not still held when true is returned.
    if (drag_state == 2 || drag_state == 3) {
        if (!pad.accept_held && !pad.cancel_held) {
            drag_state = 0;
            return true;
        }
        return false;
    }
    // Tests the cell or car shape found on an earlier frame, before this frame's movement. A
    // refused accept leaves the state at 1 and the drag goes on.
    if (drag_state == 1 && pad.accept) {
        if (!car && pointer_cell >= 0) {
            stand(pointer_cell, pointer);
            drag_state = 2;
        } else if (car && car_allowed()) {
            drag_state = 2;
        }
        if (drag_state == 2) return false;
    }
    if (drag_state == 1 && pad.cancel) {
        drag_state = 3;
        if (car) {
            car_pos = saved_car_pos;
            car_heading = saved_car_heading;
            car_shape = saved_car_shape;
        }
        pointer = drag_pos = car ? car_pos : Vec2{eye.x, eye.z};
        pointer_cell = cell;
        return false;
    }
    zoom(pad.zoom_step);
    if (car) {
        car_heading = wrap360(car_heading + 2 * pad.turn);
        drag_by(pad);
        car_pos = pointer;
        car_shape = course.car_shape_at(car_pos, cell);
    } else {
        drag_by(pad);
        // Spots catch the pointer within 24 window units. cell_at may move pointer onto the spot,
        // but drag_pos keeps the free position, so the stick can pull away again.
        pointer_cell = course.cell_at(pointer, map_span * 24 / window.y);
    }
    return false;
}

bool PhotoCamera::step(Mode mode, bool first, const Pad& pad) {
    if (mode == Mode::car || mode == Mode::camera) return drag_step(mode, first, pad);
    if (mode == Mode::map_zoom && pad.zoom_step != 0) zoom(pad.zoom_step);
    return false;
}

} // namespace kelv::photo
