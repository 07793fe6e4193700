#pragma once

// One decoded picture in planar 4:2:0: the MPEG-2 decoder's output, the still pictures'
// result and what the movie player shows.

#include <cstdint>
#include <vector>

namespace torv::video {

struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> y;  // width x height, stride width
    std::vector<std::uint8_t> cb; // ((width+1)/2) x ((height+1)/2), stride (width+1)/2
    std::vector<std::uint8_t> cr;
    std::int64_t pts = -1;        // 90 kHz ticks; -1 none
    bool deinterlaced = false;    // two progressive pictures stacked, made by the deinterlacer
};

} // namespace torv::video
