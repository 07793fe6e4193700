#pragma once

// The words of the photo settings that the menus choose: picture proportions and colour
// filters.
//
// Threads: plain functions.

#include <cstdint>
#include <string>

namespace kelv::photo {

struct PictureAspect {
    float ratio = 1.3333334f; // width over height
    std::int32_t width = 640;
    std::int32_t height = 480;
};

// "3x2", "1x1", "16x9"; any other text is 4 by 3. Names compare exactly.
PictureAspect aspect_by_name(const std::string& name);

enum class ColorFilter : std::int32_t { none = 0, mature = 1, monochrome = 2 };

ColorFilter filter_by_name(const std::string& name);
// "none" for a value outside the filters.
const char* filter_name(ColorFilter filter);

} // namespace kelv::photo
