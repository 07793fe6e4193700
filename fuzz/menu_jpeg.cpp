// decode_jpeg over arbitrary bytes, into a fresh picture and into the picture of the last
// input: both give the same picture or the same error. Files whose frame headers declare
// more than a million pixels in all are skipped: a few bytes may declare 8192 x 8192, whose
// decoding takes seconds under the sanitizers (the tests and the benchmark decode large
// pictures).

#include "engine/base/error.h"
#include "game/menu/jpeg.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t pixels = 0;
    for (std::size_t i = 0; i + 8 < size; ++i)
        if (data[i] == 0xFF && (data[i + 1] == 0xC0 || data[i + 1] == 0xC1))
            pixels += std::uint64_t(data[i + 5] << 8 | data[i + 6]) * std::uint64_t(data[i + 7] << 8 | data[i + 8]);
    if (pixels > (1u << 20)) return 0;
    static kelv::menu::JpegPicture reused;
    std::string fresh_error, reused_error;
    kelv::menu::JpegPicture picture;
    try {
        picture = kelv::menu::decode_jpeg({data, size});
        if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
            __builtin_trap();
    } catch (const torv::FormatError& e) {
        fresh_error = e.what();
    }
    try {
        kelv::menu::decode_jpeg({data, size}, reused);
    } catch (const torv::FormatError& e) {
        reused_error = e.what();
    }
    if (fresh_error != reused_error || reused.width != picture.width || reused.height != picture.height ||
        reused.pixels != picture.pixels || reused.focus != picture.focus)
        __builtin_trap();
    return 0;
}
