// decode_jpeg over arbitrary bytes.

#include "engine/base/error.h"
#include "game/menu/jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const kelv::menu::JpegPicture picture = kelv::menu::decode_jpeg({data, size});
        if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
            __builtin_trap();
    } catch (const torv::FormatError&) {
    }
    return 0;
}
