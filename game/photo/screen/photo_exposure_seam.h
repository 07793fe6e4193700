#pragma once

// The exposure the photo-shoot screen drives. Until the race's photo exposure is built this
// stand-in keeps its interface and makes no picture: every shot fails, so an exposure stops
// at once without one.

#include "game/photo/jpeg_writer.h"
#include "game/photo/photo_shoot.h"
#include "game/photo/picture_helpers.h"

#include <SDL3/SDL_rect.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace torv {
class Ui;
}

namespace kelv {

class PhotoExposure {
public:
    using Draw = std::function<void(torv::Ui&, const SDL_FRect&)>;

    void begin(int width, int height, const std::optional<photo::Correction>&, std::vector<photo::Vignette>) {
        width_ = width;
        height_ = height;
        active_ = width > 0 && height > 0;
    }
    bool shoot(torv::Ui&, const Draw&) { return false; }
    std::shared_ptr<menu::PhotoPicture> develop(int, const std::optional<photo::JpegFocus>&) {
        active_ = false;
        return std::make_shared<menu::PhotoPicture>();
    }
    bool active() const { return active_; }
    int frames() const { return 0; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool active_ = false;
    int width_ = 0;
    int height_ = 0;
};

} // namespace kelv
