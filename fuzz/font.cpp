// UI fonts: the font checker, and for a font it passes, what the UI then asks of
// stb_truetype (metrics of the printable characters, their kerning, and glyph bitmaps at
// small and large sizes). The checker promises that stb_truetype never reads outside a font
// it passes, and never meets an outline it cannot rasterise.

#include "engine/ui/font_check.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (size <= 11 || !torv::check_font(bytes)) return 0;
    const int start = stbtt_GetFontOffsetForIndex(data, 0);
    stbtt_fontinfo info{};
    if (start < 0 || !stbtt_InitFont(&info, data, start)) return 0;
    const int units_per_em = data[info.head + 18] << 8 | data[info.head + 19];
    if (units_per_em < 16 || units_per_em > 16384) return 0;

    std::vector<int> glyphs;
    for (int c = 32; c < 127; ++c) {
        const int g = stbtt_FindGlyphIndex(&info, c);
        glyphs.push_back(g > 0 && g < info.numGlyphs ? g : 0);
    }
    for (int g = 0; g < info.numGlyphs && g < 64; ++g) glyphs.push_back(g);
    for (const int g : glyphs) {
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&info, g, &advance, &lsb);
    }
    for (std::size_t a = 0; a < 95; a += 7)
        for (std::size_t b = 0; b < 95; ++b) (void)stbtt_GetGlyphKernAdvance(&info, glyphs[a], glyphs[b]);

    std::vector<std::uint8_t> coverage(256 * 256);
    for (const float pixels : {12.0f, 180.0f}) {
        const float scale = pixels / static_cast<float>(units_per_em);
        for (const int g : glyphs) {
            int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
            if (!stbtt_GetGlyphBox(&info, g, &bx0, &by0, &bx1, &by1)) continue;
            const int x0 = static_cast<int>(std::floor(static_cast<float>(bx0) * scale));
            const int y0 = static_cast<int>(std::floor(static_cast<float>(-by1) * scale));
            const int x1 = static_cast<int>(std::ceil(static_cast<float>(bx1) * scale));
            const int y1 = static_cast<int>(std::ceil(static_cast<float>(-by0) * scale));
            const int w = std::min(x1 - x0, 254), h = std::min(y1 - y0, 254);
            if (w <= 0 || h <= 0) continue;
            stbtt_MakeGlyphBitmap(&info, coverage.data(), w, h, 256, scale, scale, g);
        }
    }
    return 0;
}
