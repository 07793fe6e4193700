// IMGS image sets: the table, and each entry's Tex1 set decoded into its picture.

#include "engine/gs/imgs.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        if (!torv::menu::Imgs::is_imgs(bytes)) return;
        const auto imgs = torv::menu::Imgs::parse(bytes);
        for (std::size_t i = 0; i < imgs.entries.size() && i < 16; ++i) {
            (void)imgs.find(imgs.entries[i].name);
            kelv::fuzz::guarded([&] { (void)imgs.decode(bytes, i); });
        }
    });
}
