// PNG pictures (texture packs, the window icon): the size probe and the decoder, and the
// decoded picture written and read back.

#include "engine/base/png.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)torv::png_size(bytes);
    return kelv::fuzz::guarded([&] {
        const auto image = torv::decode_png(bytes, 4096);
        if (image.pixels.size() != std::uint64_t{image.width} * image.height) __builtin_trap();
        if (image.pixels.size() > 65536) return;
        const auto written = torv::encode_png(image.width, image.height, image.pixels);
        if (torv::decode_png(written, 4096).pixels != image.pixels) __builtin_trap();
    });
}
