/*
 * Turns one frame of pad input into a change of the camera's place, height, heading, roll or
 * pointer, or of the car's place. step() cleans the sticks and passes them to the handler of the
 * mode. Two helpers keep the heading range of the cell: clamp_yaw slides yaw until the angle fits,
 * while fit_angle leaves yaw alone and narrows the angle. Handlers leave drag_pos where the map
 * should look and call follow, which eases the map centre over several frames. The caller sets
 * first on the opening frame of a mode, which restarts ramps, holds and drags.
 */
#include "game/race/photo/photo_camera.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelv::photo {

float stick(int byte) {
    const int b = byte - 128;
    // The dead zone is subtracted before scaling, so the output grows from 0 without a jump: 137
    // gives 1/120.
    if (b >= 0)
        return std::clamp(static_cast<float>(b - 8) / 120.0f, 0.0f, 1.0f);
    return std::clamp(static_cast<float>(b + 8) / 120.0f, -1.0f, 0.0f);
}

namespace {

// Indexed by the value of Mode, and mode_by_name casts the index back, so the order must match the
// enumerators.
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

float Lens::angle() const {
    // Twice the arctangent of half the film height over the focal length, in degrees; 114.59156 is
    // 2 × 180/π. The default 44.7 mm on 24 mm film gives about 30 degrees.
    return std::atan(film_height / (2.0f * static_cast<float>(focal) / 10.0f)) * 114.59156f;
}

namespace {

constexpr float kRadians = 0.017453292f;

float dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Clamps without the precondition of std::clamp; an empty range gives lo.
float keep_within(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }

float sane_stick(float v) { return std::isfinite(v) ? v : 0.0f; }

bool outside(float a, float low, float high) { return a < low || a > high; }

} // namespace

bool CarBox::holds(const Vec3& p, float lateral, float vertical, float lengthwise) const {
    const Vec3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
    // Cheap rejection first: a point more than 5 units beyond the largest margin from the centre
    // is outside, whatever the box's own size.
    if (std::sqrt(dot3(d, d)) - std::max({lateral, vertical, lengthwise}) > 5) return false;
    const float across = dot3(d, right), high = dot3(d, up), along = dot3(d, forward);
    // The centre lies on the floor of the box, so heights run from 0 upwards and the vertical
    // margin raises only the top.
    return std::fabs(across) <= width * 0.5f + lateral && 0 <= high && high <= height + vertical &&
           -(rear + lengthwise) <= along && along <= front + lengthwise;
}

PhotoCamera::PhotoCamera(const PhotoCourse& location, Probe ground_probe)
    : course(location), probe(std::move(ground_probe)) {
    // stand() calls the probe and reads the course, so both have to be initialised before this
    // body runs.
    Vec2 p = course.camera_start;
    const std::int32_t at = course.cell_at(p, 0);
    if (at >= 0) {
        stand(at, p, true);
    } else {
        eye = {p.x, 100, p.y};
        track.reset(p); // a move in no cell then stays where it is
    }
    pointer = drag_pos = {eye.x, eye.z};
    pointer_cell = cell;
    extent = {course.map_max.x - course.map_min.x, course.map_max.y - course.map_min.y};
    // A flat or empty map would give a zero span, which later divides; 500 stands in for that
    // side.
    if (extent.x <= 1) extent.x = 500;
    if (extent.y <= 1) extent.y = 500;
    map_span = std::min(extent.x, extent.y);
    car_pos = saved_car_pos = course.car_pos;
    car_heading = saved_car_heading = course.car_heading;
    car_shape = saved_car_shape = course.car_shape_at(car_pos, cell);
}

void PhotoCamera::place_height(std::int32_t at_cell) {
    float lo = 0.1f, hi = 500;
    if (valid(at_cell)) {
        const Cell& c = course.cells[static_cast<std::size_t>(at_cell)];
        lo = std::max(c.eye_min, 0.1f);
        hi = c.eye_max;
    } else {
        at_cell = -1;
    }
    // Without a probe, or when it finds nothing, the ground counts as height 0.
    float g = 0;
    if (!probe || !probe(eye.x, eye.z, hi + 3, g)) g = 0;
    const float h = g + eye_lift;
    // hi is an absolute height, lo a clearance above the ground, and lo wins when both cannot
    // hold. The limited lift is stored back, so climbing against a limit does not build up. Ground
    // 2, lo 0.5, hi 3 and lift 1.3 want 3.3, so the lift becomes 1 and the eye stands at 3.
    if (h > hi || std::min(hi, h) < g + lo) eye_lift = std::min(hi, h) < g + lo ? lo : hi - g;
    eye.height = std::max(std::min(hi, h), g + lo);
    ground = g;
    eye_min = lo;
    eye_max = hi;
    cell = at_cell;
}

void PhotoCamera::clamp_yaw(float& angle) {
    if (!valid(cell)) return;
    const HeadingRange r = course.limits(cell, {eye.x, eye.z});
    const float width = std::max(r.high - r.low, 0.001f);
    angle = std::min(angle, width);
    // Shifts yaw by a turn to compare it with a range that may pass 360. In 350 to 370 around 360,
    // yaw 8 becomes 368; with an angle of 10 it then slides to 365. The result can therefore lie
    // outside 0 to 360.
    if (yaw < r.centre && outside(yaw, r.low, r.high)) yaw += 360;
    if (r.centre < yaw && outside(yaw, r.low, r.high)) yaw -= 360;
    const float half = angle / 2;
    if (yaw - half < r.low) yaw = r.low + half;
    if (yaw + half > r.high) yaw = r.high - half;
}

void PhotoCamera::stand(std::int32_t at_cell, const Vec2& place, bool aim) {
    eye = {place.x, 100, place.y};
    // Replaces the provisional height of 100 and sets cell, which the lines below read.
    place_height(at_cell);
    track.reset(place);
    if (valid(cell)) {
        const Cell& c = course.cells[static_cast<std::size_t>(cell)];
        if (!c.targets.empty() || aim) {
            yaw = bearing(place, c.look);
            pitch = roll = 0;
        }
    }
    // Starts again from the full lens angle, because clamp_yaw can only narrow what it is given.
    fov = lens.angle();
    clamp_yaw(fov);
}

void PhotoCamera::point(const Vec2& place, std::int32_t at_cell) {
    pointer = drag_pos = place;
    pointer_cell = at_cell;
}

// Works on a copy of the heading, but inside a cell it also records the range in yaw_low, yaw_high
// and yaw_limited. Outside any cell everything fits and those fields keep their old values.
bool PhotoCamera::fit_angle(float at_yaw, float& angle, bool& shrunk) {
    shrunk = false;
    if (!valid(cell)) return true;
    const HeadingRange r = course.limits(cell, {eye.x, eye.z});
    float y = at_yaw;
    if (y < r.centre && outside(y, r.low, r.high)) y += 360;
    if (r.centre < y && outside(y, r.low, r.high)) y -= 360;
    if (outside(y, r.low, r.high)) y = wrap360(r.centre) + turn_deg(wrap360(y), wrap360(r.centre));
    // The angle stays centred on the heading, so the nearer edge decides. In a range of 0 to 90,
    // heading 80 leaves 10 degrees on one side and narrows 30 to 20.
    if (y - angle / 2 < r.low) {
        angle = 2 * (y - r.low);
        shrunk = true;
    }
    if (y + angle / 2 > r.high) {
        angle = 2 * (r.high - y);
        shrunk = true;
    }
    // A heading exactly on an edge leaves an angle of 0 and so counts as no fit.
    const bool ok = angle >= 0.001f && r.low < y && y < r.high;
    if (!ok) angle = 0.001f;
    yaw_limited = course.cells[static_cast<std::size_t>(cell)].targets.size() > 1;
    yaw_low = r.low;
    yaw_high = r.high;
    return ok;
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
    // Compares units per pixel on both axes and takes the smaller. A 400 × 300 map in a 200 × 100
    // window gives 2 across and 3 down, so the width decides and the height shown is 200.
    if (extent.y / window.y < extent.x / window.x) return extent.y;
    return window.y * extent.x / window.x;
}

float PhotoCamera::map_x(float x) const {
    // The visible width is map_span times the window's aspect, so both axes share one scale.
    return window.x / 2 + window.x * (x - map_centre.x) / (map_span * window.x / window.y);
}

float PhotoCamera::map_y(float y) const { return window.y / 2 + window.y * (y - map_centre.y) / map_span; }

float PhotoCamera::follow_axis(bool horizontal, float centre, float target) const {
    const float size = horizontal ? window.x : window.y;
    const float span = horizontal ? map_span * window.x / window.y : map_span;
    const float to_units = map_span / window.y;
    const float s = size / 2 + size * (target - centre) / span;
    const float d = s - size / 2;
    const float m = 0.2f * size;
    if (std::fabs(d) > m) {
        // The target may roam within 20% of the window either side of the middle. Beyond that the
        // centre covers 30% of the excess per frame: 20 pixels over moves it by 6. Below 0.8
        // pixels it snaps, since easing alone would never quite arrive.
        if (std::fabs(d) - m < 0.8f) centre = d > 0 ? target - m * to_units : target + m * to_units;
        else centre += 0.3f * (d > 0 ? d - m : d + m) * to_units;
    }
    const float lo = horizontal ? course.map_min.x : course.map_min.y;
    const float hi = horizontal ? course.map_max.x : course.map_max.y;
    const float half = span / 2;
    if (centre + half > hi) centre = hi - half;
    if (centre - half < lo) centre = lo + half;
    // Comes last: when the view is wider than the map, the two edge limits above contradict each
    // other and the middle is used.
    if (span > hi - lo) centre = (lo + hi) / 2;
    return centre;
}

void PhotoCamera::follow(float x, float y) {
    map_centre.x = follow_axis(true, map_centre.x, x);
    map_centre.y = follow_axis(false, map_centre.y, y);
}

void PhotoCamera::zoom(std::int32_t step) {
    const float limit = most_length();
    if (step < 0) map_span /= 1.07f;
    else if (step > 0) map_span *= 1.07f;
    // The map's own limit is applied last, so on a small map the span can go below 20. A step of 0
    // only applies the limits again.
    map_span = std::min(limit, keep_within(map_span, 20.0f, 1000.0f));
}

float PhotoCamera::ramp(bool pressed) {
    if (!pressed) {
        drag_ramp = 0;
        return 0;
    }
    // Full speed takes 24 frames of steady input; one frame without input starts over at 1/24.
    drag_ramp = std::min(drag_ramp + 1, 24);
    return static_cast<float>(drag_ramp) / 24.0f;
}

void PhotoCamera::drag_by(const Pad& pad) {
    Vec2 lo{-500, -500}, hi{500, 500};
    if (course.drag_min.x < course.drag_max.x && course.drag_min.y < course.drag_max.y) {
        lo = course.drag_min;
        hi = course.drag_max;
    }
    lo = {std::max(lo.x, course.map_min.x), std::max(lo.y, course.map_min.y)};
    hi = {std::min(hi.x, course.map_max.x), std::min(hi.y, course.map_max.y)};
    const float speed = ramp(!(pad.x == 0 && pad.y == 0));
    // Six pixels per frame at full stick and full ramp, converted to location units, so the
    // pointer's speed on screen is the same at every zoom.
    const float unit = speed * 6.0f * map_span / window.y;
    drag_pos.x = keep_within(drag_pos.x + pad.x * unit, lo.x, hi.x);
    drag_pos.y = keep_within(drag_pos.y + pad.y * unit, lo.y, hi.y);
    follow(drag_pos.x, drag_pos.y);
    pointer = drag_pos;
}

bool PhotoCamera::drag_step(Mode mode, bool first, const Pad& pad) {
    const bool car = mode == Mode::car;
    if (first) {
        drag_state = 1;
        drag_ramp = 0;
        point(car ? car_pos : Vec2{eye.x, eye.z}, cell);
        if (car) {
            saved_car_pos = car_pos;
            saved_car_heading = car_heading;
            saved_car_shape = car_shape;
        }
    }
    // States: 1 dragging, 2 placed, 3 cancelled. After 2 or 3 the drag waits until both buttons
    // are up and only then answers true.
    if (drag_state == 2 || drag_state == 3) {
        const bool ended = !(pad.accept_held & 1) && !(pad.cancel_held & 1);
        if (ended) drag_state = 0;
        follow(drag_pos.x, drag_pos.y);
        return ended;
    }
    // A refused accept, with no cell under the pointer or the car not allowed, stays in state 1,
    // so a cancel in the same frame still counts. An accept that succeeds wins over the cancel.
    if (drag_state == 1 && (pad.accept || pad.cancel)) {
        if (pad.accept) {
            if (!car && pointer_cell >= 0) {
                stand(pointer_cell, pointer, false);
                drag_state = 2;
            } else if (car && car_allowed()) {
                drag_state = 2;
            }
        }
        if (drag_state == 1 && pad.cancel) {
            drag_state = 3;
            if (car) {
                car_pos = saved_car_pos;
                car_heading = saved_car_heading;
                car_shape = saved_car_shape;
            }
            point(car ? car_pos : Vec2{eye.x, eye.z}, cell);
        }
        follow(drag_pos.x, drag_pos.y);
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
        // The reach passed along is 24 pixels in location units, 18.75 for a span of 100 in a
        // window 128 high.
        pointer_cell = course.cell_at(pointer, map_span * 24 / window.y);
    }
    return false;
}

void PhotoCamera::move(const Pad& pad) {
    const float s = std::sin(yaw * kRadians), c = std::cos(yaw * kRadians);
    const float k = 0.133333f;
    const Vec2 from{eye.x, eye.z};
    // Turns the stick by the heading, so pushing up walks where the camera faces: at yaw 0 towards
    // -z, at yaw 90 towards +x.
    const Vec2 to{from.x + (c * pad.x * k - s * pad.y * k), from.y + (s * pad.x * k + c * pad.y * k)};
    const Eye before = eye;
    const Vec2 p = course.move(cell, from, to, track);
    eye.x = p.x;
    eye.z = p.y;
    place_height(cell);
    // Tries the new place with the full lens angle; a step that would need a narrower one is
    // undone.
    fov = lens.angle();
    bool shrunk = false;
    const bool fits = fit_angle(yaw, fov, shrunk);
    // A place out of float range (a stick far beyond full) is undone like one without room.
    if (!fits || shrunk || !std::isfinite(p.x) || !std::isfinite(p.y)) {
        eye = before;
        place_height(cell);
        fov = lens.angle();
        fit_angle(yaw, fov, shrunk);
    }
    drag_pos = {eye.x, eye.z};
    follow(drag_pos.x, drag_pos.y);
}

void PhotoCamera::pan(const Pad& pad) {
    const float rate = fov / 45;
    const float ux = rate * 2 * pad.x, uy = rate * 2 * pad.y;
    // Turns the stick against the roll, so panning follows the tilted picture. The rate scales
    // with fov: at 30 degrees a full stick turns 1.33 degrees per frame after the ramp.
    const float r = -roll * kRadians;
    float dyaw = ux * std::cos(r) + uy * std::sin(r);
    float dpitch = uy * std::cos(r) - ux * std::sin(r);
    if (dyaw == 0 && dpitch == 0) {
        pan_ramp = 0;
    } else {
        pan_ramp = std::min(pan_ramp + 1, 22);
        dyaw *= static_cast<float>(pan_ramp) / 22.0f;
        dpitch *= static_cast<float>(pan_ramp) / 22.0f;
    }
    yaw = wrap360(yaw + dyaw);
    pitch = keep_within(pitch + dpitch, -30, 45);
    // A copy, so that panning slides yaw at the edge of the range but leaves fov unchanged.
    float angle = fov;
    clamp_yaw(angle);
    drag_pos = {eye.x, eye.z};
    follow(drag_pos.x, drag_pos.y);
}

void PhotoCamera::roll_by(const Pad& pad) {
    const float a = 2 * pad.x;
    if (a == 0) roll_hold = 0;
    if (roll == 0) {
        if (roll_hold > 0) --roll_hold;
        else roll = keep_within(a, -90, 90);
    } else {
        const float r = keep_within(roll + a, -90, 90);
        // Reaching or crossing level stops at exactly 0. With the stick still held, the next nine
        // frames only count down and the tenth rolls on; letting go clears the hold at once.
        if (r == 0 || (r < 0) != (roll < 0)) {
            roll = 0;
            roll_hold = 9;
        } else {
            roll = r;
            roll_hold = 0;
        }
    }
    drag_pos = {eye.x, eye.z};
    follow(drag_pos.x, drag_pos.y);
}

void PhotoCamera::climb(const Pad& pad) {
    // Changes the lift above the ground, not the height, so the eye keeps its clearance when the
    // ground rises or falls.
    eye_lift = eye_lift - 0.0666667f * pad.y;
    place_height(cell);
    drag_pos = {eye.x, eye.z};
    follow(drag_pos.x, drag_pos.y);
}

bool PhotoCamera::car_allowed() const {
    // A drag changes car_pos and car_heading but not car_box, so the box is tested as it was last
    // set from outside the class.
    return car_shape >= 0 && !car_box.holds({eye.x, eye.height, eye.z}, 0.04f, 0.04f, 0.05f);
}

bool PhotoCamera::inside_car() const {
    const float t = std::max(std::tan(fov / 2 * kRadians), 0.001f);
    // The margin grows as the lens narrows: about 0.24 at 60 degrees and 0.38 at 30. The floor on
    // t keeps the division finite.
    const float margin = 0.1f * (0.700208f / t) * (1 + t) + 0.05f;
    return car_box.holds({eye.x, eye.height, eye.z}, margin, margin, margin);
}

torv::render::Mat4 PhotoCamera::view() const {
    using namespace torv::render;
    // The world is moved to put the eye at the origin before any rotation; otherwise it would
    // swing about the world's origin.
    return rotate_z(roll * kRadians) * rotate_x(pitch * kRadians) * rotate_y(yaw * kRadians) *
           translate({-eye.x, -eye.height, -eye.z});
}

bool PhotoCamera::step(Mode mode, bool first, const Pad& raw) {
    Pad pad = raw;
    pad.x = sane_stick(pad.x);
    pad.y = sane_stick(pad.y);
    pad.turn = sane_stick(pad.turn);
    switch (mode) {
    case Mode::car:
    case Mode::camera: return drag_step(mode, first, pad);
    case Mode::pan:
        if (first) pan_ramp = 0;
        pan(pad);
        return false;
    case Mode::roll:
        if (first) roll_hold = 0;
        roll_by(pad);
        return false;
    case Mode::orbit:
    case Mode::climb: climb(pad); return false;
    case Mode::move: move(pad); return false;
    case Mode::none:
    case Mode::map_zoom:
        // Runs without input too, so the map finishes easing after a drag has ended.
        follow(drag_pos.x, drag_pos.y);
        if (mode == Mode::map_zoom && pad.zoom_step != 0) zoom(pad.zoom_step);
        return false;
    }
    return false;
}

} // namespace kelv::photo
