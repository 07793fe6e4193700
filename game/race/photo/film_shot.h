#pragma once

// A saved film's cameras as in-race photo shots: the one pure step from a film (which comes
// from a memory card) to what the photo pause develops.
//
// Threads: plain functions.

#include "game/race/photo/film.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shots.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelv::photo {

// The longest side an exposure takes: four times the photo's long side of 1280.
inline constexpr int kMaxPictureSide = 5120;

// Where a camera starts its motion blur: eye and angles in degrees, offsets included.
struct MotionStart {
    torv::render::Vec3 eye;
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
};

// What developing a film needs: its last camera as a shot, its first as the motion-blur start
// (films of two or more frames), the exposure size and the picture settings.
struct FilmShot {
    race::photo::Shot shot;
    std::optional<MotionStart> start;
    int width = 0;
    int height = 0;
    std::int32_t filter = 0;
    std::int32_t saturation_step = 0;
    std::optional<JpegFocus> focus;
};

// Nothing, with the reason in `error`, for a film without frames, with a picture side outside
// 1..kMaxPictureSide, or with a camera value that is not finite. Pure.
std::optional<FilmShot> film_shot(const film::Film& film, std::string* error);

} // namespace kelv::photo
