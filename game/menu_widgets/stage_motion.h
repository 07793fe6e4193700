#pragma once

// The stage motion of the menus' car stage: the clips of a Mot1 file (read by the race's clip
// reader) and the results of its scene program, which binds the stage's camera, view angle,
// lights and named values to constants or to channels of the first clip.
//
// Scene program (run once while parsing): an opcode byte, then its operands. A value is a u16
// channel index when its flag bit is set, else an f32 constant.
//   1, 2, 3 nothing; 4 a NUL-terminated text, skipped;
//   10 flags (bit 0), the view angle in radians;
//   11 flags A, flags B, nine values: eye, target, up (bits 0-7 of A, then bit 0 of B);
//   12, 13, 14 light number, flags (bits 0-3), the light's diffuse, ambient, specular (r, g, b, a);
//   15 light number, flags (bits 0-2), the light's position (x, y, z);
//   16 flags (bit 0), a NUL-terminated name, one named value.
// Any other opcode, or 4,096 instructions, ends the program quietly.
//
// parse throws torv::FormatError with the clip reader's messages and "Mot1: the scene program
// runs past the file".
//
// Threads: a parsed motion is immutable; any thread may read it.

#include "game/race/flow/camera_motion.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace kelv::menu {

struct StageMotion {
    // A constant when the index is below 0, else channel `index` of the first clip.
    struct Value {
        float constant = 0;
        std::int32_t index = -1;
    };
    struct Light {
        std::array<Value, 3> position{};
        std::array<Value, 4> ambient{};
        std::array<Value, 4> diffuse{};
        std::array<Value, 4> specular{};
        bool has_position = false;
    };

    std::array<Value, 9> camera{}; // eye, target, up
    bool has_camera = false;
    Value view_angle{}; // radians
    bool has_view_angle = false;
    std::map<int, Light> lights;
    std::map<std::string, Value> named;
    race::CameraMotion motion; // the clips and the extra-block word
    float loop_start = 0;

    static StageMotion parse(std::span<const std::uint8_t> bytes);

    // The first clip's length; 0 without clips.
    float length() const;
    float at(const Value& value, float time) const;
    float named_at(const std::string& name, float time, float fallback) const;
};

} // namespace kelv::menu
