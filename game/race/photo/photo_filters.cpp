/*
 * Turns the menus' setting words into picture proportions and colour filters and back, with
 * defaults for unknown words.
 */
#include "game/race/photo/photo_filters.h"

namespace kelv::photo {

PictureAspect aspect_by_name(const std::string& name) {
    // The ratio differs from 640 / 480, so take proportions from ratio, not from the pixel sides.
    if (name == "3x2") return {1.5f, 640, 480};
    if (name == "1x1") return {1.0f, 512, 512};
    if (name == "16x9") return {1.7777778f, 640, 480};
    return {};
}

ColorFilter filter_by_name(const std::string& name) {
    if (name == "mature") return ColorFilter::mature;
    if (name == "monochrome") return ColorFilter::monochrome;
    return ColorFilter::none;
}

const char* filter_name(ColorFilter filter) {
    switch (filter) {
    case ColorFilter::mature: return "mature";
    case ColorFilter::monochrome: return "monochrome";
    default: return "none";
    }
}

} // namespace kelv::photo
