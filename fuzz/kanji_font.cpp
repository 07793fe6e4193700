// KNJI and KFT0 kanji fonts: parse, list the drawable codes and paint a few glyphs in every
// palette, then lay a few out beside an empty Latin font.

#include "engine/gs/kanji_font.h"
#include "engine/gs/text_layout.h"
#include "fuzz/support/fuzz_input.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto font = torv::text::KanjiFont::parse(kelv::fuzz::bytes(data, size));
        const auto codes = font.codes();
        std::vector<torv::text::GlyphRef> refs;
        // Cells of the console formats are small; skip painting absurd ones.
        const std::uint64_t texels = std::uint64_t{font.cell_width} * font.cell_height;
        std::vector<std::uint32_t> cell(texels <= (1u << 20) ? texels : 0);
        for (std::size_t i = 0; i < codes.size() && i < 16; ++i) {
            refs.push_back({torv::text::kGlyphKanji, codes[i]});
            if (cell.empty()) continue;
            for (unsigned v = 0; v < font.palettes.size() + 1 && v < 4; ++v)
                (void)font.render(codes[i], static_cast<torv::text::FontVariant>(v), cell.data());
        }
        if (!cell.empty()) (void)font.render(0x2121, 0, cell.data());
        torv::text::LatinFont latin;
        latin.kanji_advance = 22;
        (void)torv::text::layout_text(refs, latin, &font, 0, 0, {});
    });
}
