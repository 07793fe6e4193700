// The disc's program image, decoded into its memory segments and read by console address.

#include "engine/base/program_image.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto image = torv::CoreImage::decode(kelv::fuzz::bytes(data, size));
        if (image.memory.size() != image.size) __builtin_trap();
    });
}
