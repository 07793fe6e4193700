// The photo location reader over fuzzed blocks; a parsed location then answers cell_at and
// move from points of the block's own header, and a photo camera built over it is stepped in
// every mode with pads made from the block's bytes.

#include "game/race/photo/photo_camera.h"
#include "game/race/photo/photo_course.h"

#include "engine/base/error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

float float_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
    float f = 0;
    if (at + 4 <= size) std::memcpy(&f, data + at, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::photo;
    PhotoCourse course;
    try {
        course = PhotoCourse::parse(std::span<const std::uint8_t>(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    Vec2 points[4] = {course.camera_start, course.car_pos, course.drag_min, course.map_max};
    BorderTrack track;
    track.reset(points[0]);
    for (int i = 0; i < 4; ++i) {
        Vec2 p = points[i];
        const std::int32_t cell = course.cell_at(p, std::fabs(float_at(data, size, 0x48)));
        course.car_shape_at(p, cell);
        if (cell >= 0) {
            course.limits(cell, p);
            course.spot_heading(cell);
        }
        course.move(cell >= 0 ? cell : 0, track.pos, points[(i + 1) % 4], track);
        course.move(cell, track.pos, p, track);
    }
    PhotoCamera camera(course, [&](float x, float z, float top, float& ground) {
        ground = std::fmod(x * 0.37f + z * 0.11f, top);
        return size % 3 != 0;
    });
    camera.set_window(float_at(data, size, 0x04), float_at(data, size, 0x08));
    // Pads from the bytes after the header, 6 bytes a frame; every mode in turn.
    for (std::size_t at = 0x60, frame = 0; at + 6 <= size && frame < 400; at += 6, ++frame) {
        Pad pad;
        pad.x = stick(data[at]);
        pad.y = stick(data[at + 1]);
        pad.turn = stick(data[at + 2]);
        pad.zoom_step = static_cast<std::int8_t>(data[at + 3]) % 2;
        pad.accept = data[at + 4] & 1;
        pad.cancel = (data[at + 4] >> 1) & 1;
        pad.accept_held = (data[at + 4] >> 2) & 1;
        pad.cancel_held = (data[at + 4] >> 3) & 1;
        if (data[at + 4] & 0x80) pad.x = float_at(data, size, at); // NaN and huge sticks
        const auto mode = static_cast<Mode>(data[at + 5] % 9);
        camera.step(mode, (data[at + 5] & 0x80) != 0, pad);
        camera.apply_lens();
        camera.car_allowed();
    }
    return 0;
}
