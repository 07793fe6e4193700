// FT01 menu font files, both versions, through the menus' reader.

#include "fuzz/support/fuzz_input.h"
#include "game/formats/read_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto file = kelv::menu::read_fonts(kelv::fuzz::bytes(data, size), nullptr);
        for (const auto& font : file.fonts)
            for (std::size_t g = 0; g + 1 < font.glyphs.size() && g < 64; ++g)
                (void)font.kerning(font.glyphs[g], font.glyphs[g + 1]);
    });
}
