#pragma once

// LMOV model streams: beside a menu movie, the camera and the strength of two lights of a 3D
// face for every sixtieth of a second, so that a rendered car moves in step with the movie.
//
// File (little-endian, at least 192 bytes):
//   0 "LMOV"; 4 eight bytes not read; 12 u32 version, must be 2; 16 u32 frame count;
//   20 u32 offset of the frames (48 bytes each); 24 eight bytes not read; 32 light 1 and
//   112 light 2, 20 f32 words each.
// Light (words 0 to 19): 0 to 3 the direction; 4 to 7, 8 to 11, 12 to 15 and 16 to 19 four
//   groups whose first three words are colour terms (11, 15 and 19 are not used).
// Frame: camera position x, y, z; camera angles x, y, z (degrees); view angle; light 1
//   strength; light 2 strength (nine f32), then 12 bytes not read.
//
// read_model_stream never throws: a file it cannot read gives no stream. A stream is
// immutable once read.

#include "game/menu/face_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::menu {

inline constexpr std::size_t kModelStreamHeader = 192;
inline constexpr std::size_t kModelStreamFrame = 48;
inline constexpr std::uint32_t kModelStreamVersion = 2;

struct ModelStream {
    std::array<float, 40> header{}; // light 1 in words 0 to 19, light 2 in 20 to 39
    std::vector<std::array<float, 9>> frames;

    // The frame shown at a movie time: seconds x 60 truncated, within the frames; 0 without.
    std::size_t frame_at(double seconds) const;
    // Sets the face's camera and lights 1 and 2 from a frame, turns light 3 off and the
    // lighting on; a frame past the last changes nothing.
    void apply(std::size_t frame, FaceView& view) const;
};

std::optional<ModelStream> read_model_stream(std::span<const std::uint8_t> file);

// "mpeg/<folder>/<name>.lmv"
std::string model_stream_path(const std::string& folder, const std::string& name);

} // namespace kelv::menu
