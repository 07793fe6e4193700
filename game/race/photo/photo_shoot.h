#pragma once

// The menus' side of photo mode: the photo-shoot state that the photo screen and the menus'
// photo widgets share, and the photo picture that the render face shows and exports.
//
// Threads: the thread of the Runtime that holds them.

#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_camera.h"
#include "game/race/photo/photo_filters.h"
#include "game/race/photo/picture_helpers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {

// A photo camera with the settings of the menus behind it.
struct PhotoShoot {
    PhotoShoot(const photo::PhotoCourse& location, photo::PhotoCamera::Probe probe)
        : camera(location, std::move(probe)) {}

    photo::PhotoCamera camera;
    photo::Mode mode = photo::Mode::none;
    photo::Mode last_mode = photo::Mode::none;
    float focal_mm = 70.0f;
    float f_number = 7.5f;
    bool stand = false;
    float wheel_angle = 0;
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t white_balance = 0;
    photo::ColorFilter filter = photo::ColorFilter::none;
    float lightness = 10; // the vignette amount, percent
    float blink_phase = 0;
    bool map_ready = false;
    float last_zoom = 0;
    bool rendering = false;
    float subject_distance = 0;
    std::vector<float> apertures; // 16 f-numbers when the location gives them
    photo::PictureAspect aspect;
    std::string course_code;
    std::string car_label;

    // The colour filter settings as the developed picture takes them.
    photo::Filters filters() const {
        return {brightness, contrast, white_balance, static_cast<std::int32_t>(filter), lightness};
    }
};

// The taken photo as the menus show and export it.
struct PhotoPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 1 for the first picture an exposure developed.
    std::int32_t serial = 0;
    // Row after row from the top: 0xFF000000 | blue << 16 | green << 8 | red.
    std::vector<std::uint32_t> pixels;
    std::optional<photo::JpegFocus> focus;
    float ofs_x = 0;
    float ofs_y = 0;
    float scale = 1;
    std::vector<std::uint8_t> jpeg;
    // Where it was taken and of which car (labels), for the saved photo's record.
    std::string course_label;
    std::string car_label;
    // Its low byte goes into the saved photo's record.
    std::uint32_t picture_flag = 0;
    // The encoded film of a photo film.
    std::vector<std::uint8_t> film;
};

} // namespace kelv::menu
