/*
 * Keeps the HUD's fonts, pictures, cached textures and frame-to-frame animation values behind
 * ForelapHud, with the operations that load and draw them. Layout is in console units:
 * set_mapping() derives scales and offsets from the canvas width, and map() and map_point() then
 * turn boxes and points into canvas coordinates. The object owns the textures in its members and
 * maps and frees them on destruction, but not the renderer.
 */
#pragma once

// The shorter edition's race HUD's private part, shared by its loading and drawing sources.

#include "engine/gs/font_file.h"
#include "engine/gs/text_layout.h"
#include "engine/race_hud/hud_tables.h"
#include "game/formats/kanji_font.h"
#include "game/formats/menu_text.h"
#include "game/race/hud/course_map.h"
#include "game/race/hud/forelap_display.h"
#include "game/race/hud/forelap_faces.h"
#include "game/race/hud/forelap_meters.h"
#include "game/race/hud/forelap_monitor.h"
#include "game/race/hud/forelap_hud.h"

#include <SDL3/SDL_render.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelv {

struct ForelapHud::Impl {
    using LatinFont = torv::text::LatinFont;

    // Copying a Picture copies the pointer, not the texture, so only one copy may sit where the
    // destructor will free it.
    struct Picture {
        SDL_Texture* texture = nullptr; // owned
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // The font pointer and variant together form the key type of glyph_pages; the two scales are
    // not part of it, so they need no page of their own.
    struct FontSpec {
        const LatinFont* font = nullptr;
        float scale_x = 1;
        float scale_y = 1;
        int variant = 0;
    };
    struct Box {
        float x = 0, y = 0, w = 0, h = 0;
    };
    struct Clip {
        float top = 0, bottom = 0;
    };
    // A dial's base picture, centre offset and radius (face-picture units), needle tail and tip.
    struct DialShape {
        // Not copied, so it must point at a string that outlives the shape, such as a literal.
        const char* base;
        float centre_offset;
        float radius;
        float tail;
        float tip;
    };

    // Must outlive this object: SDL frees a renderer's textures along with it, and the destructor
    // would then free them again.
    SDL_Renderer* renderer = nullptr;
    // std::less<> in these maps lets a string_view be looked up without building a std::string.
    std::map<std::string, std::string, std::less<>> car_names;
    std::optional<menu::KanjiFont> kanji;
    std::map<std::string, menu::FontSpacing, std::less<>> spacing;
    // The int and the code name a cell together, so one code can have a separate texture under
    // each int.
    std::map<std::pair<int, std::uint32_t>, SDL_Texture*> kanji_cells;
    // std::map keeps its elements in place when others are added, so a pointer to a Picture holds
    // until that entry is erased.
    std::map<std::string, Picture, std::less<>> pictures;
    // This and monitor_picture lie outside the pictures map, so the destructor names them one by
    // one; a new texture member has to join that list.
    Picture logo;
    Picture monitor_picture;
    race::ForelapMonitor monitor;
    std::vector<std::uint32_t> monitor_words;
    torv::text::FontFile race_fonts, system_fonts;
    std::map<std::string, const LatinFont*, std::less<>> fonts;
    // Keyed by the font's address, so a font must not move or be replaced while its pages are
    // cached. Null entries are allowed; the destructor skips them.
    std::map<std::pair<const LatinFont*, int>, SDL_Texture*> glyph_pages;
    std::map<std::string, std::string, std::less<>> words;
    std::vector<race::ForelapFace> rev_faces, speed_faces;
    race::CourseMap course_map;
    // Owned despite being a bare pointer. Replacing it without destroying the old texture first
    // would leak that texture.
    SDL_Texture* course_map_texture = nullptr;
    race::ForelapClock clock;
    // Calling this while it is empty throws std::bad_function_call.
    std::function<std::uint64_t()> now_ns;

    float rank_shown = 0;
    float lap_width = -1;
    float wrong_way_level = 0;
    float pedal_last[2] = {0, 0}; // brake, throttle
    float flow_phase = 0;
    // One per dial, because advance() measures the trail from the angle it stored last; a shared
    // needle would mix two dials.
    race::ForelapNeedle speed_needle, rev_needle, boost_needle;

    // The canvas mapping of the frame.
    float edge = 0; // E
    // The defaults equal what set_mapping() stores for widths from 480 up; 448 units of height
    // then cover 360 on the canvas.
    float sx = 0.75f, sy = 0.8035714f, oy = 0;
    // Added after scaling, so it is in canvas units. set_mapping() leaves it unchanged.
    float push = 0; // P

    ~Impl();
    // Call it before mapping anything for a new canvas width, since the mappers use whatever it
    // stored last.
    void set_mapping(float canvas_width);
    // Offsets move only the corner; the size is just scaled. On a canvas 640 wide with no push,
    // the box 10, 56, 100, 28 becomes 87.5, 45, 75, 22.5.
    SDL_FRect map(const Box& b) const {
        return {(b.x + edge) * sx, b.y * sy + oy + push, b.w * sx, b.h * sy};
    }
    // Same formula as the corner in map(); change both together or lines and pictures will drift
    // apart.
    SDL_FPoint map_point(float x, float y) const { return {(x + edge) * sx, y * sy + oy + push}; }

    void load(const Sources& sources, std::span<const std::uint8_t> course_map_bytes, std::uint64_t& generation,
              bool& tables_ok);
    void load_monitor(std::span<const std::uint8_t> bytes);
    void set_course_logo(std::span<const std::uint8_t> tex1);

    // Primitives in console units.
    FontSpec font(std::string_view name, float percent, int variant = 0) const;
    const Picture* picture(std::string_view name) const;
    std::string word(std::string_view key, std::string_view fallback) const;
    void text(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity, std::string_view text,
              bool right = false, const std::optional<Clip>& clip = std::nullopt);
    void text_centred(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity,
                      std::string_view text);
    void text_wide(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity, std::string_view text);
    float width(const FontSpec& spec, std::string_view text) const;
    float line_height(const FontSpec& spec) const;
    float carried_kerning(const FontSpec& spec, const std::vector<torv::text::GlyphRef>& glyphs) const;
    void draw_picture(const Picture* picture, const Box& box, std::uint32_t colour, float opacity, float colour_scale);
    // The left `share` of the picture into the left `share` of the box, colour channels unscaled.
    void draw_picture_part(const Picture* picture, const Box& box, std::uint32_t colour, float opacity, float share);
    void cut_box(const Box& box, float cut, std::uint32_t colour, float opacity);
    // Untextured triangles in console units, one colour per vertex (0..1 channels).
    void triangles(const std::vector<SDL_Vertex>& vertices);
    SDL_Texture* glyph_page(const LatinFont* font, int variant);
    SDL_Texture* kanji_cell(const menu::KanjiFace& face, int key, std::uint32_t code);
    // Being const, it cannot store the new texture in a member itself, so the caller must keep the
    // result where the destructor will find it.
    SDL_Texture* make_texture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& pixels) const;

    // The frame.
    void draw(const HudState& state, const Extra& extra);
    float row_x(const torv::race::HudRow& row) const;
    void draw_row(const torv::race::HudRow& row, const HudState& state, const Extra& extra,
                  torv::race::HudMode mode, float base, float k);
    void draw_rank(const torv::race::HudRow& row, int place, float opacity);
    void draw_lap(const torv::race::HudRow& row, int lap, int laps, float opacity);
    void draw_time(float x, float y, int anchor, std::int64_t ms, std::string_view label, const Picture* picture,
                   float dx, float dy, float opacity);
    void draw_map(const torv::race::HudRow& row, const HudState& state, float opacity);
    void draw_messages(const torv::race::HudRow& row, const Extra& extra, float opacity);
    void draw_car_name(const torv::race::HudRow& row, const Extra& extra, float opacity);
    void draw_signal(const torv::race::HudRow& row, const Extra& extra);
    void draw_pedals(const torv::race::HudRow& row, const Extra& extra, float opacity);
    void draw_cones(const torv::race::HudRow& row, const Extra& extra, float opacity);

    // The meters.
    void draw_onboard(const HudState& state, const Extra& extra, float opacity);
    void draw_simple(const HudState& state, const Extra& extra, float opacity);
    void draw_hybrid(const HudState& state, const Extra& extra, float opacity);
    void draw_flows(const Extra& extra, float opacity);
    // The needle is a mutable reference because advance() overwrites its angle; pass the same one
    // for a given dial each frame.
    void draw_dial(const Box& box, const Picture* face, float value, float min, float max, float a0, float a1, float red,
                   race::ForelapNeedle& needle, float opacity, const DialShape& shape);
    void draw_boost(const Extra& extra, float opacity);
    void draw_gear(const FontSpec& spec, float x, float y, int gear, float opacity);
};

} // namespace kelv
