#pragma once

// One photo made of up to kPhotoExposureFrames renders of the same moment: each frame is drawn
// off screen at the picture's size through the Ui's renderer, read back, put through the
// correction's three level tables, saturated, darkened by the vignettes and blended into a
// running mean held as bytes; develop turns the mean into the shared photo picture with its
// JPEG bytes. The frames differ only by what the caller's drawing does (lens shift, motion-blur
// time), so the mean gives anti-aliasing, depth of field and motion blur.
//
// shoot returns false, adding no frame, when the exposure is not running, is full, or the
// render texture or target cannot be had; the caller then abandons the exposure. A frame that
// cannot be read back is counted without being added. Sides are 1..kPhotoExposureMaxSide; begin with another size runs nothing.
//
// Threads: the renderer's thread only; buffers are reused between exposures.

#include "game/race/photo/film_shot.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shoot.h"
#include "game/race/photo/picture_helpers.h"

#include <SDL3/SDL_rect.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;

namespace torv {
class Ui;
}

namespace kelv {

inline constexpr int kPhotoExposureFrames = 32;
inline constexpr int kPhotoExposureMaxSide = photo::kMaxPictureSide;

class PhotoExposure {
public:
    using Draw = std::function<void(torv::Ui&, const SDL_FRect&)>;

    PhotoExposure() = default;
    ~PhotoExposure();
    PhotoExposure(const PhotoExposure&) = delete;
    PhotoExposure& operator=(const PhotoExposure&) = delete;

    void begin(int width, int height, const std::optional<photo::Correction>& correction,
               std::vector<photo::Vignette> vignettes);
    bool shoot(torv::Ui& ui, const Draw& draw);
    // Blends one frame in the layout SDL_PIXELFORMAT_ABGR8888 (bytes R, G, B, A); only the
    // area inside both the picture and the surface changes. Other formats add nothing.
    void add(const SDL_Surface& surface);
    // Ends the exposure; pixels 0xFF000000 | b << 16 | g << 8 | r, serials from 1.
    std::shared_ptr<menu::PhotoPicture> develop(int quality, const std::optional<photo::JpegFocus>& focus);

    bool active() const { return active_; }
    int frames() const { return frames_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // RGB rows from the top; empty after develop.
    const std::vector<std::uint8_t>& accumulator() const { return accumulator_; }
    // Channel 0 red, 1 green, 2 blue.
    const std::array<std::uint8_t, 256>& table(int channel) const { return tables_[static_cast<std::size_t>(channel)]; }
    float saturation() const { return saturation_; }
    bool correcting() const { return correct_; }

private:
    bool active_ = false;
    int frames_ = 0;
    int width_ = 0;
    int height_ = 0;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    std::vector<std::uint8_t> accumulator_;
    // Vignette v's value of pixel i at v × width × height + i.
    std::vector<std::uint8_t> vignette_maps_;
    std::size_t vignette_count_ = 0;
    bool correct_ = false;
    float saturation_ = 1.0f;
    std::array<std::array<std::uint8_t, 256>, 3> tables_{};
    bool identity_ = true;
    std::vector<std::int32_t> row_;
    // The byte form of add holds while every vignette value is at most 128 (no channel leaves
    // 0..255) and the weight is 0..128 (each blend step fits 16 bits).
    bool small_vignettes_ = true;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint16_t> planes_;
    void add_bytes(const SDL_Surface& surface, int w, int h, int a);
    void add_wide(const SDL_Surface& surface, int w, int h, int a);
    int developed_ = 0;
};

} // namespace kelv
