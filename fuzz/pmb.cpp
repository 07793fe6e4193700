// pmb page layouts: pages, layers and elements, and each picture's Tex1 bytes (inflated
// when stored compressed).

#include "engine/gs/pmb.h"
#include "engine/gs/tex1.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        if (!torv::menu::PmbFile::is_pmb(bytes)) return;
        const auto pmb = torv::menu::PmbFile::parse(bytes);
        for (const auto& page : pmb.pages) (void)pmb.find_page(page.name);
        for (std::size_t i = 0; i < pmb.images.size() && i < 16; ++i)
            kelv::fuzz::guarded([&] {
                const auto set = pmb.image_data(bytes, i);
                if (torv::Tex1::is_tex1(set)) (void)torv::Tex1::parse(set);
            });
    });
}
