#pragma once

// The font texts of the third game's menu elements: a name that may carry a size suffix
// ("_12"), a variant ("#1") and a scale ("*150" or "*150,75"), or a name, "|" and a part
// "h20" giving the size. Parsing never fails: what does not parse keeps its default.

#include <cstdint>
#include <string>
#include <string_view>

namespace torv::menu {

struct FontSpec {
    std::string name;
    std::int32_t variant = 0;
    float size = 16;
    float scale_x = 1;
    float scale_y = 1;

    static FontSpec parse(std::string_view text);
};

} // namespace torv::menu
