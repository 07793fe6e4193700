/*
 * Draws coverage masks by writing pixels directly. The caller first gets a target, which succeeds
 * only for a renderer state this arithmetic can match, then a tint, which works out each of the
 * 256 coverage values in advance, and then blends any number of masks with the two. A tint carries
 * the channel order of the target it was made for, so it must be used with a surface of the same
 * format. The blend itself checks neither the surface nor the tint.
 */
#include "engine/ui/surface_blend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torv::surface_blend {

namespace {

// SDL's product of two channels over 255.
constexpr std::uint32_t times(std::uint32_t a, std::uint32_t b) {
    // Gives the quotient rounded down without a division: 255 times c stays c, and 254 times 1
    // becomes 0.
    std::uint32_t x = a * b + 1;
    x += x >> 8;
    return x >> 8;
}

bool top_byte_format(SDL_PixelFormat f, bool& alpha, bool& red_low) {
    switch (f) {
    case SDL_PIXELFORMAT_XRGB8888: alpha = false, red_low = false; return true;
    case SDL_PIXELFORMAT_ARGB8888: alpha = true, red_low = false; return true;
    case SDL_PIXELFORMAT_XBGR8888: alpha = false, red_low = true; return true;
    case SDL_PIXELFORMAT_ABGR8888: alpha = true, red_low = true; return true;
    default: return false;
    }
}

} // namespace

bool target_of(SDL_Renderer* renderer, Target& out) {
    // A render target would receive the drawing instead of the renderer's surface.
    if (!renderer || SDL_GetRenderTarget(renderer)) return false;
    const char* name = SDL_GetRendererName(renderer);
    if (!name || std::strcmp(name, SDL_SOFTWARE_RENDERER) != 0) return false;
    const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
    auto* surface = static_cast<SDL_Surface*>(SDL_GetPointerProperty(props, SDL_PROP_RENDERER_SURFACE_POINTER, nullptr));
    if (!surface || !surface->pixels || (surface->flags & SDL_SURFACE_LOCKED) || SDL_MUSTLOCK(surface)) return false;
    bool alpha = false, red_low = false;
    if (!top_byte_format(surface->format, alpha, red_low)) return false;
    if (SDL_GetSurfaceColorspace(surface) != SDL_COLORSPACE_SRGB ||
        SDL_GetNumberProperty(props, SDL_PROP_RENDERER_OUTPUT_COLORSPACE_NUMBER, SDL_COLORSPACE_SRGB) != SDL_COLORSPACE_SRGB)
        return false;
    float sx = 0, sy = 0;
    if (!SDL_GetRenderScale(renderer, &sx, &sy) || sx != 1.0f || sy != 1.0f) return false;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) || mode != SDL_LOGICAL_PRESENTATION_DISABLED) return false;
    if (!SDL_GetRenderColorScale(renderer, &out.color_scale)) return false;

    // As SDL's software renderer sets the surface's clip before a copy.
    SDL_Rect viewport{};
    if (!SDL_GetRenderViewport(renderer, &viewport)) return false;
    SDL_Rect clip = viewport;
    if (SDL_RenderClipEnabled(renderer)) {
        SDL_Rect c{};
        SDL_GetRenderClipRect(renderer, &c);
        // The clip rectangle is relative to the viewport: with the viewport at (10, 20), a clip at
        // (5, 5) starts at surface pixel (15, 25).
        c.x += viewport.x;
        c.y += viewport.y;
        SDL_GetRectIntersection(&viewport, &c, &clip);
    }
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    // An empty overlap still succeeds, with a zero clip that makes every blend return early.
    if (!SDL_GetRectIntersection(&clip, &whole, &out.clip)) out.clip = SDL_Rect{0, 0, 0, 0};
    out.surface = surface;
    out.x = viewport.x;
    out.y = viewport.y;
    return true;
}

bool tint_of(SDL_FColor color, const Target& target, Tint& out) {
    bool alpha = false, red_low = false;
    if (!target.surface || !top_byte_format(target.surface->format, alpha, red_low)) return false;
    bool finite = true;
    // SDL's rounding of a draw colour on its software renderer.
    auto unit = [&](float c, float scale) -> std::uint32_t {
        float v = c * scale;
        // Checked before the clamp, since NaN passes through both comparisons and has no valid
        // integer conversion.
        if (!std::isfinite(v)) {
            finite = false;
            return 0;
        }
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        return static_cast<std::uint8_t>(std::round(v * 255.0f));
    };
    // The colour scale is SDL's for the colour, not for the alpha.
    const float cs = target.color_scale;
    const std::uint32_t r = unit(color.r, cs), g = unit(color.g, cs), b = unit(color.b, cs), a = unit(color.a, 1.0f);
    if (!finite) return false;
    // The AND is 0xFF only when all three channels are 255.
    const bool color_mod = (r & g & b) != 0xFF, alpha_mod = a != 0xFF;
    if (!color_mod && !alpha_mod) return false;
    out.has_alpha = alpha;
    for (std::uint32_t c = 0; c < 256; ++c) {
        // The texel is white with the coverage as alpha.
        std::uint32_t sr = 255, sg = 255, sb = 255, sa = c;
        if (color_mod) {
            sr = times(sr, r);
            sg = times(sg, g);
            sb = times(sb, b);
        }
        if (alpha_mod) sa = times(sa, a);
        // Multiplying by alpha here leaves one multiplication per channel for each pixel. It also
        // keeps each colour channel no larger than sa, which the sum in blend relies on.
        if (sa < 255) {
            sr = times(sr, sa);
            sg = times(sg, sa);
            sb = times(sb, sa);
        }
        // White at alpha 128 and full coverage gives keep 127 and add 128 per channel; a
        // destination channel of 100 becomes 49 + 128 = 177.
        out.keep[c] = static_cast<std::uint8_t>(255 - sa);
        const std::uint32_t low = red_low ? sr : sb, high = red_low ? sb : sr;
        out.add[c] = (alpha ? sa << 24 : 0u) | high << 16 | sg << 8 | low;
    }
    return true;
}

void blend(const Target& target, const Tint& tint, const std::uint8_t* coverage, int pitch, int w, int h, int x, int y) {
    const SDL_Rect& clip = target.clip;
    // Cuts the mask to the clip; the input pointer below skips the rows and columns lost at the
    // top and left.
    const int x0 = std::max(x, clip.x), y0 = std::max(y, clip.y);
    const int x1 = std::min(x + w, clip.x + clip.w), y1 = std::min(y + h, clip.y + clip.h);
    if (x0 >= x1 || y0 >= y1) return;
    SDL_Surface* s = target.surface;
    for (int row = y0; row < y1; ++row) {
        const std::uint8_t* in = coverage + static_cast<std::ptrdiff_t>(row - y) * pitch + (x0 - x);
        // The surface pitch is in bytes, so the row offset is applied before the cast to 32-bit
        // pixels.
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) +
                                                     static_cast<std::ptrdiff_t>(row) * s->pitch) + x0;
        for (int n = x1 - x0; n > 0; --n, ++in, ++out) {
            const std::uint32_t c = *in;
            if (c == 0) {
                // No coverage blends a channel to itself; SDL writes padding as 0.
                if (!tint.has_alpha) *out &= 0x00FFFFFFu;
                continue;
            }
            const std::uint32_t keep = tint.keep[c];
            // Full coverage by an opaque colour replaces the pixel without reading it.
            if (keep == 0) {
                *out = tint.add[c];
                continue;
            }
            const std::uint32_t p = *out;
            // Each scaled channel is at most keep, and its share of add at most 255 - keep, so the
            // packed addition cannot carry into the neighbouring channel.
            const std::uint32_t top = tint.has_alpha ? times(keep, p >> 24) << 24 : 0u;
            *out = (top | times(keep, (p >> 16) & 0xFF) << 16 | times(keep, (p >> 8) & 0xFF) << 8 | times(keep, p & 0xFF)) +
                   tint.add[c];
        }
    }
}

} // namespace torv::surface_blend
