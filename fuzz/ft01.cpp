// FT01 Latin fonts: parse (decoding the glyph pictures), then kerning between glyphs and a
// layout of every code of the font.

#include "engine/gs/font_file.h"
#include "engine/gs/text_layout.h"
#include "fuzz/support/fuzz_input.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto file = torv::text::FontFile::parse(kelv::fuzz::bytes(data, size), nullptr);
        for (const auto& font : file.fonts) {
            std::vector<torv::text::GlyphRef> refs;
            for (std::size_t g = 0; g < font.glyphs.size() && g < 512; ++g) {
                (void)font.kerning(font.glyphs[g], font.glyphs[(g * 7) % font.glyphs.size()]);
                refs.push_back({torv::text::kGlyphLatin, static_cast<std::uint16_t>(font.first + g)});
            }
            refs.push_back({torv::text::kGlyphLatin, 10});
            refs.push_back({torv::text::kGlyphKanji, 0x3021});
            (void)torv::text::layout_text(refs, font, nullptr, 1, 2, {});
        }
    });
}
