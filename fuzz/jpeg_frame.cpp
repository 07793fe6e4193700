// The slide shows' size check of a JPEG before decoding it: any bytes give a size within 16
// bits or nothing, and a picture it lets through decodes or is refused with a FormatError.

#include "engine/base/error.h"
#include "game/menu/jpeg.h"
#include "game/menu/jpeg_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto frame = kelv::menu::jpeg_frame_size(file);
    if (!frame) return 0;
    if (frame->first < 0 || frame->first > 65535 || frame->second < 0 || frame->second > 65535) std::abort();
    if (frame->first > 4096 || frame->second > 4096) return 0;
    try {
        const kelv::menu::JpegPicture picture = kelv::menu::decode_jpeg(file);
        if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
            std::abort();
    } catch (const torv::FormatError&) {
    }
    return 0;
}
