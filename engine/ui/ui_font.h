#pragma once

// The kit's three embedded fonts: measuring texts and drawing them through glyph atlases
// rasterised at the output resolution. Characters U+F0000 to U+FFFFF stand for symbols of the
// button face and are fetched from it whatever face a text is drawn in.
//
// Loading is safe from any thread (once per process); measuring and drawing are main-thread only.

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_render.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// Any other value counts as body.
enum class FontFace : int { body = 0, title = 1, prompt = 2 };

namespace ui_font {

// The body and the title face loaded.
bool available();
// The button face loaded.
bool prompts_available();
// The UTF-8 form of U+F0000 + code (codes up to 0xFFFF).
std::string prompt_glyph(std::uint32_t code);
float cap_height(FontFace face, float size);
// The advance width of a text at a size in units (the size is the em); 0 when the face is missing.
float width(FontFace face, float size, std::string_view text);

// Before the first font query only: loads other bytes in place of an embedded font. The
// bytes must outlive the process's font use. For tests of broken fonts.
void replace_font_data(FontFace face, std::span<const std::uint8_t> data);

// One UTF-8 character at `at`, which moves past it; a malformed sequence gives '?' and
// stops at the byte that broke it.
std::uint32_t next_char(std::string_view text, std::size_t& at);

} // namespace ui_font

class UiFontRenderer {
public:
    // What an atlas holds, for inspection.
    struct AtlasInfo {
        int face = 0;
        int pixel_size = 0;
        int width = 0;
        int height = 0;
        std::size_t glyphs = 0;
    };

    explicit UiFontRenderer(SDL_Renderer* renderer);
    ~UiFontRenderer();
    UiFontRenderer(const UiFontRenderer&) = delete;
    UiFontRenderer& operator=(const UiFontRenderer&) = delete;

    // Draws a text with its first pen position at x and its baseline at y, in canvas units.
    // False when the face is missing or an atlas texture could not be made (the caller then
    // draws debug text); true for an empty text.
    bool draw(FontFace face, float size, float x, float y, std::string_view text, SDL_FColor color);

    // The atlases in creation order (at most 12).
    std::vector<AtlasInfo> atlases() const;

    // On SDL's software renderer a text's glyphs go out as texture copies, which SDL makes of
    // their triangles there, without SDL's colour calls for every glyph; drawing into a surface,
    // they are blended straight into it where SDL's pixels are known (surface_blend.h). Off,
    // SDL gets the triangles (the same pixels; for tests).
    void set_glyph_copies(bool on);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace torv
