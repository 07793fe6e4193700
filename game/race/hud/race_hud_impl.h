#pragma once

// The race HUD's private part, shared by its resource and drawing sources.

#include "engine/gs/font_file.h"
#include "engine/gs/tex1.h"
#include "game/display/game_area.h"
#include "game/formats/image_pack.h"
#include "game/formats/menu_text.h"
#include "game/formats/text_table.h"
#include "game/race/hud/course_map.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/race_hud.h"

#include <SDL3/SDL_render.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::hud_detail {

using menu::ImagePack;
using menu::TextColor;
using menu::TextTable;
using torv::text::LatinFont;

// The canvas mapping of the moment: the game area's width and the process-wide state.
struct Mapping {
    hud::CanvasScale scale = hud::canvas_scale(game_area::g_width);
    hud::Shrink shrink = hud::shrink();
    hud::Push push = hud::canvas_push();
    float lift = hud::canvas_lift();

    float x(float cx) const { return scale.k * (scale.hfree + shrink.cx + (cx - shrink.cx) * shrink.scale + push.x); }
    float y(float cy) const {
        return scale.k * (scale.vfree + lift + shrink.extra_y + shrink.cy + (cy - shrink.cy) * shrink.scale + push.y);
    }
    float size(float s) const { return s * shrink.scale * scale.k; }
    SDL_FRect rect(float rx, float ry, float rw, float rh) const { return {x(rx), y(ry), size(rw), size(rh)}; }
};

// An RGBA texture (red in the lowest byte) with alpha blending and linear scaling; null
// when the renderer refuses it.
SDL_Texture* make_texture(SDL_Renderer* renderer, std::uint32_t width, std::uint32_t height,
                          const std::vector<std::uint32_t>& pixels);
// The alpha byte of a console colour word, 0x80 and above opaque, times `alpha`.
std::uint8_t text_alpha(std::uint32_t colour, float alpha);
// Nothing is drawn from a window rectangle with a coordinate that is no number or beyond
// 65,536 logical units (no window is that large; a renderer might allocate for it).
inline bool drawable(const SDL_FRect& r) {
    constexpr float kFar = 65536;
    return std::fabs(r.x) <= kFar && std::fabs(r.y) <= kFar && std::fabs(r.w) <= kFar && std::fabs(r.h) <= kFar;
}
// The RT03 or RT02 text table of a file; none for a missing file or one that is no table.
std::optional<TextTable> read_text_table(const torv::Vfs& vfs, const std::string& path);
// Texture 0 of a Tex1 set, decoded; nothing for bytes that are no set or a set without textures.
std::optional<torv::Tex1::Image> first_texture(std::span<const std::uint8_t> bytes);
inline float unit_clamp(float value) { return value > 0 ? (value < 1 ? value : 1.0f) : 0.0f; }

} // namespace kelv::hud_detail

namespace kelv {

struct RaceHud::Impl {
    using LatinFont = torv::text::LatinFont;
    using ImagePack = menu::ImagePack;
    using TextColor = menu::TextColor;
    using TextTable = menu::TextTable;
    SDL_Renderer* renderer = nullptr;
    torv::text::FontFile system_fonts;
    std::map<std::string, const LatinFont*, std::less<>> fonts_by_name;
    std::map<std::pair<const LatinFont*, int>, SDL_Texture*> glyph_textures;
    std::map<std::string, menu::FontSpacing, std::less<>> spacing;
    torv::text::FontFile menu_fonts;
    torv::text::FontFile race_fonts;
    std::vector<std::uint8_t> pack_bytes;
    std::optional<ImagePack> pack;
    std::map<std::string, Picture, std::less<>> pictures;
    Picture logo;
    race::DisplayLayout single_layout, total_layout, mode1_layout, split_layouts[2];
    const race::DisplayLayout* layout = nullptr;
    std::array<TextColor, 4> button_colors{};
    std::vector<race::DialFace> rev_faces, speed_faces, speed_faces_kmh, speed_faces_mph;
    race::CourseMap course_map;
    SDL_Texture* course_map_texture = nullptr;
    std::optional<TextTable> texts;
    std::string pack_folder;
    bool mph = false;
    float speed_angle = 0;
    float rev_angle = 0;
    bool angles_valid = false;
    float lamps[2][3] = {{0, 0, 0}, {0, 0, 0}};
    hud::Shrink left_shrink;
    hud::Shrink right_shrink;
    // Vector movies' pictures and gradient ramps by (movie, index).
    std::map<std::pair<const void*, std::size_t>, Picture> movie_pictures;
    std::map<std::pair<const void*, std::size_t>, SDL_Texture*> movie_ramps;

    ~Impl() {
        drop_pictures();
        if (logo.texture) SDL_DestroyTexture(logo.texture);
        if (course_map_texture) SDL_DestroyTexture(course_map_texture);
        for (auto& [key, texture] : glyph_textures)
            if (texture) SDL_DestroyTexture(texture);
        for (auto& [key, picture] : movie_pictures)
            if (picture.texture) SDL_DestroyTexture(picture.texture);
        for (auto& [key, texture] : movie_ramps)
            if (texture) SDL_DestroyTexture(texture);
    }

    void drop_pictures() {
        for (auto& [name, picture] : pictures)
            if (picture.texture) SDL_DestroyTexture(picture.texture);
        pictures.clear();
    }

    void load(const Sources& sources, std::span<const std::uint8_t> course_map_bytes);
    void read_fonts_file(const torv::Vfs& vfs, int file, const torv::texture_pack::Pack* texture_pack);
    Picture decode_picture(std::span<const std::uint8_t> bytes) const;

    const menu::FontSpacing* spacing_of(const LatinFont& font) const {
        const auto it = spacing.find(font.name);
        return it == spacing.end() ? nullptr : &it->second;
    }

    SDL_Texture* glyph_texture(const LatinFont* font, int variant) {
        const auto key = std::make_pair(font, variant <= 0 ? 0 : 1);
        if (const auto it = glyph_textures.find(key); it != glyph_textures.end()) return it->second;
        const torv::text::FontPicture& p = font->pictures[variant <= 0 ? 0 : 1];
        SDL_Texture* texture = hud_detail::make_texture(renderer, p.width, p.height, p.texels);
        glyph_textures.emplace(key, texture);
        return texture;
    }
};

} // namespace kelv
