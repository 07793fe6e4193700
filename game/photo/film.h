#pragma once

// A photo film: the race scene that a photo drive was shot in, kept so that the photo
// laboratory can develop it again. Only the parts that the menus and the photo pause use are
// held here: the picture header, the focus block and each frame's camera.
//
// Threads: a decoded film is a plain value.

#include "engine/render/render_math.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::photo::film {

struct FilmCar {
    std::string label;
    std::int32_t color = 0;
};

// One frame's camera, course coordinates.
struct Camera {
    torv::render::Vec3 position;
    torv::render::Vec3 target;
    torv::render::Vec3 up{0, 1, 0};
    float fov = 60.0f;           // degrees
    float aspect = 0.75f;        // height over width
    float focal_length = 0.1f;   // metres
    float focus_distance = 5000.0f;
    float f_number = 2.8f;
    float shutter = 0.008f;      // seconds
    float exposure = 0.0f;       // EV
    float white_balance = 5500.0f;
};

struct Frame {
    Camera camera;
};

// The focus block's second 32-bit word when the six focus values follow.
inline constexpr std::uint32_t kFocusKind = 3;

struct Film {
    bool photo_mode = true;
    std::uint8_t version = 1;
    std::uint16_t width = 640;
    std::uint16_t height = 480;
    std::uint8_t scale_x = 2;
    std::uint8_t scale_y = 2;
    float aspect = 1.3333334f;
    bool portrait = false;
    std::uint8_t samples = 32;
    bool option_flag = true;
    float motion_blur = 0.0f;
    std::int32_t filter = 0;
    float saturation = 1.0f;
    float exposure = 0.0f;
    float white_balance = 5500.0f;
    // Words 1 and kFocusKind, then six values, little-endian; all zero without a focus record.
    std::array<std::uint8_t, 32> focus_block{};
    std::string course;
    std::string sequence = "photo_drive";
    std::vector<FilmCar> cars;
    std::vector<Frame> frames;

    // The film in the bytes, or nothing when they do not hold one.
    static std::optional<Film> decode(std::span<const std::uint8_t> bytes);
};

// A growing little-endian byte vector.
struct Writer {
    std::vector<std::uint8_t> bytes;

    void u8_(std::uint8_t v) { bytes.push_back(v); }
    void u16_(std::uint16_t v);
    void u32_(std::uint32_t v);
};

// The second word of the block (kFocusKind when focus values follow) and the six values.
std::uint32_t focus_kind(const std::array<std::uint8_t, 32>& block);
std::array<std::uint32_t, 6> focus_values(const std::array<std::uint8_t, 32>& block);

} // namespace kelv::photo::film
