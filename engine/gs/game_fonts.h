#pragma once

// The disc's game fonts as textures of SDL's 2D renderer: the Latin fonts of
// "font/system.fnt" and "font/menu.fnt", the kanji font of the disc's language and the JIS
// table "font/jis2uni.dat". Each Latin font becomes a GameFont that lays out and draws UTF-8
// text or game text; kanji cells are painted on first use into shared 512 x 512 atlas pages
// (one set of pages per variant bit) and never evicted before unloading.
//
// Fonts are found by name with a small syntax: "name*X,Y" sets the scales to X and Y
// hundredths (Y = X without the comma), "#d" the variant (0 or 1).
//
// Threads: every call runs on the thread that owns the SDL renderer; nothing is locked.

#include "engine/gs/font_file.h"
#include "engine/gs/game_text.h"
#include "engine/gs/kanji_font.h"
#include "engine/gs/text_layout.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {
class Vfs;
}

namespace torv::text {

inline constexpr int kKanjiPageSide = 512;

struct TextStyle {
    float size = 1;
    float scale_x = 1;
    float scale_y = 1;
    SDL_Color colour{255, 255, 255, 255};
    HAlign halign = HAlign::left;
    VAlign valign = VAlign::line;
    float spacing = 0;
    float line_spacing = 0;
    FontVariant variant = 0;
};

class GameFonts;

class GameFont {
public:
    GameFont(GameFonts& owner, const LatinFont& font) : owner_(&owner), font_(&font) {}
    GameFont(const GameFont&) = delete;
    GameFont& operator=(const GameFont&) = delete;

    const LatinFont& font() const { return *font_; }
    SDL_Texture* texture(int picture) const { return textures_[picture & 1]; }

    TextLayout layout(float x, float y, std::string_view utf8, const TextStyle& style) const;
    TextLayout layout_game(float x, float y, std::span<const std::uint8_t> text, const TextStyle& style) const;
    std::pair<float, float> measure(std::string_view utf8, const TextStyle& style) const;
    std::pair<float, float> measure_game(std::span<const std::uint8_t> text, const TextStyle& style) const;
    SDL_FRect draw(float x, float y, std::string_view utf8, const TextStyle& style);
    SDL_FRect draw_game(float x, float y, std::span<const std::uint8_t> text, const TextStyle& style);
    SDL_FRect render(const TextLayout& layout, const TextStyle& style);

private:
    friend class GameFonts;

    GameFonts* owner_;
    const LatinFont* font_;
    SDL_Texture* textures_[2] = {nullptr, nullptr};
    std::pair<float, float> texture_scales_[2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
};

class GameFonts {
public:
    struct KanjiPage {
        SDL_Texture* texture = nullptr;
        std::int32_t used = 0;
    };

    GameFonts() = default;
    ~GameFonts();
    GameFonts(const GameFonts&) = delete;
    GameFonts& operator=(const GameFonts&) = delete;

    // True when at least one game font was made. Never throws: missing and bad files are logged.
    // `pack`: the pictures that replace the glyph textures, or none.
    bool load(const Vfs& vfs, SDL_Renderer* renderer, const texture_pack::Pack* pack = nullptr);
    void unload();

    GameFont* get(std::string_view name);
    // Null only when there are no fonts; sets the style's scales and variant as the
    // specification says.
    GameFont* resolve(std::string_view spec, TextStyle& style);
    std::vector<std::string> names() const;
    // The atlas page holding the code's cell and where it is; null when it cannot be had.
    SDL_Texture* kanji_texture(std::uint16_t code, FontVariant variant, SDL_FRect& source);

    const JisTable& jis() const { return jis_; }
    const KanjiFont* kanji() const { return kanji_.get(); }
    SDL_Renderer* renderer() const { return renderer_; }
    const std::vector<KanjiPage>& kanji_pages(int variant_bit) const { return kanji_pages_[variant_bit & 1]; }

private:
    SDL_Renderer* renderer_ = nullptr;
    std::vector<FontFile> files_;
    std::vector<std::unique_ptr<GameFont>> fonts_;
    JisTable jis_;
    std::unique_ptr<KanjiFont> kanji_;
    std::vector<KanjiPage> kanji_pages_[2];
    std::map<std::uint16_t, std::pair<std::int32_t, std::int32_t>> kanji_cache_[2];
};

} // namespace torv::text
