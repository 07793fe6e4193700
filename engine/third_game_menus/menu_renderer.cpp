/*
 * Draws menu elements and effects through an SDL renderer, mapping the 640 by 448 page with y
 * upward onto a viewport with y downward. set_scene uploads a scene's images; after that `draw`
 * shows one page from the scene's own list, while draw_elements takes prepared requests in the
 * order given and caches textures for other scenes. Both clip to the viewport and end in
 * draw_element, which lays down the body, then the text through a replaceable drawer, then debug
 * outlines. Requests with an effect go to draw_effect instead. render_page_rgba runs the same path
 * on a software renderer and returns the pixels.
 */
#include "engine/third_game_menus/menu_renderer.h"

#include "engine/base/saturate.h"
#include "engine/gs/font_spec.h"
#include "engine/gs/game_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace torv::menu {

namespace {

// Page size in menu units. The two axes scale separately, so a viewport of another shape stretches
// the page.
constexpr float kPageW = 640;
constexpr float kPageH = 448;
constexpr int kElementQuad[6] = {0, 1, 2, 0, 2, 3};
constexpr int kQi[6] = {0, 1, 2, 0, 2, 3};
constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
// Four triangles over the glow's six vertices, which run clockwise from the top left with the
// middle ones at 1 and 4: two for the left half, two for the right.
constexpr int kStrip[12] = {0, 1, 4, 0, 4, 5, 1, 2, 3, 1, 3, 4};
constexpr float kPi = 3.1415927f;
constexpr int kRingSteps = 32;

struct Corners {
    SDL_FPoint tl, br;
};

// Scales about the rectangle's centre and flips y. With a 1280 by 896 viewport at the origin and
// scale 1, the rectangle {100, 48, 200, 100} has its centre at (200, 350) from the top, so the
// corners land at (200, 600) and (600, 800).
Corners screen_corners(const MenuRect& r, const ElementDraw& q, const SDL_FRect& v) {
    const float sx = v.w / kPageW, sy = v.h / kPageH;
    const float cx = r.x + r.w / 2 + q.dx;
    const float cy = kPageH - (r.y + r.h / 2 + q.dy);
    const float hw = r.w / 2 * q.scale, hh = r.h / 2 * q.scale;
    return {{v.x + sx * (cx - hw), v.y + sy * (cy - hh)}, {v.x + sx * (cx + hw), v.y + sy * (cy + hh)}};
}

MenuRect element_rect(const Element& e) { return {e.x, e.y, e.width, e.height}; }

// Rounds toward zero, held inside the range SDL's rectangle sums can take.
int trunc_int(float v) { return std::clamp(saturate_cast<int>(v), -(1 << 30), 1 << 30); }

// Truncating integer rectangle of a screen rectangle, sizes rounded.
SDL_Rect pixel_rect(float x, float y, float w, float h) {
    // The half added before truncation rounds sizes but not positions: a width of 10.6 becomes 11,
    // an x of 10.6 becomes 10.
    return {trunc_int(x), trunc_int(y), trunc_int(w + 0.5f), trunc_int(h + 0.5f)};
}

bool finite_rect(const SDL_FRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// Puts the renderer's clip back when the scope ends, on early returns too. Not copyable, as a copy
// would restore a second time.
class ClipSave {
public:
    explicit ClipSave(SDL_Renderer* r) : r_(r) {
        // Kept apart from the rectangle because an unclipped renderer has to be restored with
        // null, not with a rectangle.
        on_ = SDL_RenderClipEnabled(r);
        SDL_GetRenderClipRect(r, &rect_);
    }
    ~ClipSave() { SDL_SetRenderClipRect(r_, on_ ? &rect_ : nullptr); }
    ClipSave(const ClipSave&) = delete;
    ClipSave& operator=(const ClipSave&) = delete;
    bool on() const { return on_; }
    const SDL_Rect& rect() const { return rect_; }

private:
    SDL_Renderer* r_;
    bool on_ = false;
    SDL_Rect rect_{};
};

// Red is in the low byte and alpha in the high one: 0x800000FF is red at an alpha of 128/255.
SDL_FColor rgba8(std::uint32_t c) {
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// The low four bits number a 3 by 3 grid: value % 3 is the column, value / 3 the row, so 7 is
// bottom centre. Values above 8 count as 4, the middle.
int alignment_of(const Element::TextBlock& record) {
    const int a = record.value1 & 0xF;
    return a > 8 ? 4 : a;
}

// Null entries are expected, since `upload` leaves them for images it can't use. The list ends
// empty, so a second call does nothing.
void destroy_all(std::vector<SDL_Texture*>& list) {
    for (SDL_Texture* t : list)
        if (t) SDL_DestroyTexture(t);
    list.clear();
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Geometry from page files may hold any float: a draw with a non-finite position is dropped,
// positions are held well inside the rasteriser's range, colours and texture coordinates are
// kept in 0 to 1 (the software rasteriser reads outside the texture otherwise).
void render_geometry(SDL_Renderer* renderer, SDL_Texture* texture, SDL_Vertex* v, int count, const int* indices,
                     int index_count) {
    constexpr float kLimit = 16384;
    for (int k = 0; k < count; ++k) {
        // One bad vertex drops the whole draw. The array is changed in place up to that point, so
        // callers pass vertices they don't need afterwards.
        if (!std::isfinite(v[k].position.x) || !std::isfinite(v[k].position.y)) return;
        v[k].position.x = std::clamp(v[k].position.x, -kLimit, kLimit);
        v[k].position.y = std::clamp(v[k].position.y, -kLimit, kLimit);
        v[k].color.r = std::clamp(finite_or(v[k].color.r, 0), 0.0f, 1.0f);
        v[k].color.g = std::clamp(finite_or(v[k].color.g, 0), 0.0f, 1.0f);
        v[k].color.b = std::clamp(finite_or(v[k].color.b, 0), 0.0f, 1.0f);
        v[k].color.a = std::clamp(finite_or(v[k].color.a, 0), 0.0f, 1.0f);
        v[k].tex_coord.x = std::clamp(finite_or(v[k].tex_coord.x, 0), 0.0f, 1.0f);
        v[k].tex_coord.y = std::clamp(finite_or(v[k].tex_coord.y, 0), 0.0f, 1.0f);
    }
    SDL_RenderGeometry(renderer, texture, v, count, indices, index_count);
}

} // namespace

// The SDL renderer is borrowed, not owned. Text goes through the debug font until set_text_drawer
// replaces it.
MenuRenderer::MenuRenderer(SDL_Renderer* target) : renderer(target), text_drawer(draw_text_debug_font) {}

// Textures belong to the SDL renderer, so this has to run before that renderer is destroyed.
MenuRenderer::~MenuRenderer() {
    destroy_all(textures);
    clear_cache();
}

// Uploads at once and keeps the pointer, so the scene must stay alive while it is set. Textures
// cached for other scenes are left alone.
void MenuRenderer::set_scene(const MenuScene* next) {
    destroy_all(textures);
    scene = next;
    if (scene) textures = upload(*scene);
}

// The result has one slot per image, in the same order, because pictures refer to images by index.
// An image that is empty, over 16384 on a side, of the wrong byte count or refused by SDL leaves a
// null slot. The caller owns the textures.
std::vector<SDL_Texture*> MenuRenderer::upload(const MenuScene& s) {
    std::vector<SDL_Texture*> out(s.images.size(), nullptr);
    for (std::size_t i = 0; i < s.images.size(); ++i) {
        const MenuImage& image = s.images[i];
        if (image.pixels.empty() || image.width == 0 || image.height == 0 ||
            image.pixels.size() != std::size_t(image.width) * image.height * 4 || image.width > 16384 ||
            image.height > 16384)
            continue;
        // On a little-endian machine this format reads the bytes as red, green, blue, alpha.
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                           static_cast<int>(image.width), static_cast<int>(image.height));
        if (!t) continue;
        SDL_UpdateTexture(t, nullptr, image.pixels.data(), static_cast<int>(image.width * 4));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
        out[i] = t;
    }
    return out;
}

// Null and the current scene share the main list; another scene is uploaded at its first use. The
// cache key is the scene's address, so clear_cache is needed once a cached scene changes or goes
// away.
const std::vector<SDL_Texture*>& MenuRenderer::textures_for(const MenuScene* s) {
    if (!s || s == scene) return textures;
    auto it = cache.find(s);
    if (it == cache.end()) it = cache.emplace(s, upload(*s)).first;
    return it->second;
}

// Leaves `scene` set. Until set_scene runs again its pictures find no texture, and elements with
// colours are drawn flat.
void MenuRenderer::release() { destroy_all(textures); }

void MenuRenderer::clear_cache() {
    for (auto& [key, list] : cache) destroy_all(list);
    cache.clear();
}

void MenuRenderer::set_text_drawer(TextDrawer drawer) { text_drawer = std::move(drawer); }

void MenuRenderer::draw(int page, const SceneOptions& scene_options, const RenderOptions& render_options,
                        const SDL_FRect& viewport) {
    if (!scene) return;
    ClipSave saved(renderer);
    // The viewport replaces the caller's clip for the length of the call, and ClipSave brings the
    // old one back.
    const SDL_Rect vclip = pixel_rect(viewport.x, viewport.y, viewport.w, viewport.h);
    SDL_SetRenderClipRect(renderer, &vclip);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (const DrawItem& item : scene->draw_list(page, scene_options)) {
        ElementDraw request;
        request.text = item.text;
        draw_element(*item.element, textures, request, render_options, viewport);
    }
}

// Does no sorting: later requests cover earlier ones, so the caller passes them in depth order.
void MenuRenderer::draw_elements(const std::vector<ElementDraw>& requests, const RenderOptions& render_options,
                                 const SDL_FRect& viewport) {
    ClipSave saved(renderer);
    const SDL_Rect vclip = pixel_rect(viewport.x, viewport.y, viewport.w, viewport.h);
    SDL_SetRenderClipRect(renderer, &vclip);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const float sx = viewport.w / kPageW, sy = viewport.h / kPageH;
    for (const ElementDraw& q : requests) {
        // Also drops a NaN opacity.
        if (!(q.alpha > 0)) continue;
        if (q.clip) {
            // The clip's upper edge comes from y + h because page y points up: y 100 with height
            // 50 starts 298 units below the page's top.
            const SDL_Rect want = {trunc_int(viewport.x + sx * q.clip_rect.x),
                                   trunc_int(viewport.y + sy * (kPageH - q.clip_rect.y - q.clip_rect.h)),
                                   trunc_int(sx * q.clip_rect.w + 0.5f), trunc_int(sy * q.clip_rect.h + 0.5f)};
            SDL_Rect meet{};
            // A clip outside the viewport leaves nothing to see, so the request is skipped with
            // the viewport clip still in place.
            if (!SDL_GetRectIntersection(&want, &vclip, &meet)) continue;
            SDL_SetRenderClipRect(renderer, &meet);
        }
        // An effect replaces the element's own drawing, so it may come without an element, as the
        // menu covers do.
        if (q.effect != 0) draw_effect(q, viewport);
        else if (q.element) draw_element(*q.element, textures_for(q.scene), q, render_options, viewport);
        if (q.clip) SDL_SetRenderClipRect(renderer, &vclip);
    }
}

void MenuRenderer::draw_element(const Element& element, bool text, const RenderOptions& render_options,
                                const SDL_FRect& viewport) {
    ElementDraw request;
    request.text = text;
    draw_element(element, textures, request, render_options, viewport);
}

// The steps run from back to front: the before_text hook, the body, the after_element hook, the
// text, the outlines. `list` has to hold the textures of the scene the element belongs to, since
// its picture index points into it.
void MenuRenderer::draw_element(const Element& element, const std::vector<SDL_Texture*>& list, const ElementDraw& q,
                                const RenderOptions& render_options, const SDL_FRect& viewport) {
    const float sx = viewport.w / kPageW, sy = viewport.h / kPageH;
    const Corners c = screen_corners(q.use_rect ? q.rect : element_rect(element), q, viewport);
    const SDL_FRect screen = {c.tl.x, c.tl.y, c.br.x - c.tl.x, c.br.y - c.tl.y};
    const bool labelled = element.text && !element.text->empty();
    // The hook pointer and the function behind it may both be unset, so both are tested. It gets
    // the final screen rectangle and opacity.
    if (q.text && before_text && *before_text && labelled) (*before_text)(renderer, element, screen, q.alpha);

    SDL_Texture* texture = nullptr;
    bool found = false;
    // An index past the list, or a null slot, leaves the body without a texture. It is then drawn
    // flat if it has colours, and not at all without them.
    if (element.picture && render_options.pictures && element.picture->index < list.size()) {
        texture = list[element.picture->index];
        found = true;
    }
    // Brightness dims colour and not opacity; the text below uses the same factors.
    const std::array<float, 3> t = {q.tint[0] * q.brightness, q.tint[1] * q.brightness, q.tint[2] * q.brightness};
    if ((element.colours || (found && texture) || q.use_corner_colors) && !q.hide_body) {
        SDL_Vertex v[4];
        const SDL_FPoint pos[4] = {{c.tl.x, c.tl.y}, {c.br.x, c.tl.y}, {c.br.x, c.br.y}, {c.tl.x, c.br.y}};
        // Screen corner k takes colour 3 - k of the bottom-left-first list.
        for (int k = 0; k < 4; ++k) {
            SDL_FColor col;
            if (q.use_corner_colors) {
                // Colour lists start at the bottom left, hence 3 - k, while corner_alpha is in
                // screen order from the top left and takes k directly.
                const auto& cc = q.corner_colors[3 - k];
                col = {cc[0] * t[0], cc[1] * t[1], cc[2] * t[2], cc[3] * q.alpha * q.corner_alpha[k]};
            } else if (element.colours) {
                const SDL_FColor e = rgba8((*element.colours)[3 - k]);
                col = {e.r * t[0], e.g * t[1], e.b * t[2], e.a * q.alpha * q.corner_alpha[k]};
            } else {
                col = {t[0], t[1], t[2], q.alpha * q.corner_alpha[k]};
            }
            // The picture stores its coordinates as raw float bits, one pair per screen corner
            // clockwise from the top left. Without a picture they stay 0.
            SDL_FPoint uv{0, 0};
            if (element.picture)
                uv = {std::bit_cast<float>(element.picture->values[2 * k]),
                      std::bit_cast<float>(element.picture->values[2 * k + 1])};
            v[k] = {pos[k], col, uv};
        }
        SDL_BlendMode old_mode = SDL_BLENDMODE_BLEND;
        // The blend mode lives on the texture, which other requests share, so it is put back after
        // the draw. An untextured body ignores `additive`.
        const bool add = q.additive && texture;
        if (add) {
            SDL_GetTextureBlendMode(texture, &old_mode);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
        }
        render_geometry(renderer, texture, v, 4, kElementQuad, 6);
        if (add) SDL_SetTextureBlendMode(texture, old_mode);
    }

    if (after_element && *after_element && ((q.text && labelled) || q.overlay))
        (*after_element)(renderer, element, screen, q.alpha);

    if (element.text_block && render_options.texts && text_drawer) {
        // `record` points at the element's own text until something has to differ; then it moves
        // to the local copy, so the scene stays unchanged.
        const Element::TextBlock* record = &*element.text_block;
        Element::TextBlock patched;
        if (q.text_override) {
            patched = *record;
            patched.text = *q.text_override;
            record = &patched;
        }
        // A negative visible_bytes means no limit. The limit counts bytes, not characters, and
        // applies after an override; the copy is made here unless the override has made it
        // already.
        if (q.visible_bytes >= 0 && record->text.size() > static_cast<std::size_t>(q.visible_bytes)) {
            if (record != &patched) patched = *record;
            patched.text.resize(static_cast<std::size_t>(q.visible_bytes));
            record = &patched;
        }
        // Ends with this block, so the outlines below are not cut by the text clip.
        std::optional<ClipSave> text_clip;
        if (q.clip_text) {
            text_clip.emplace(renderer);
            SDL_Rect box = pixel_rect(screen.x, screen.y, screen.w, screen.h);
            if (text_clip->on()) {
                SDL_Rect meet{};
                // Without an overlap the clip becomes an empty box rather than being left as it
                // was, which would let the text show outside its element.
                if (!SDL_GetRectIntersection(&box, &text_clip->rect(), &meet)) meet = {0, 0, 0, 0};
                box = meet;
            }
            SDL_SetRenderClipRect(renderer, &box);
        }
        TextDrawRequest r;
        r.record = record;
        // The text offset is in page units and scaled here; it moves the box without narrowing it.
        r.x = c.tl.x + q.text_dx * sx;
        r.y = c.tl.y;
        r.w = screen.w;
        r.h = screen.h;
        r.scale_x = sx * q.scale;
        r.scale_y = sy * q.scale;
        const SDL_FColor rc = rgba8(record->value3);
        // Text opacity counts 128 as full: a high byte of 0x40 gives 0.5, and 0x80 or more gives
        // 1. An override colour replaces red, green and blue, while the opacity still comes from
        // the record.
        r.color = {(q.use_text_color ? q.text_color[0] : rc.r) * t[0], (q.use_text_color ? q.text_color[1] : rc.g) * t[1],
                   (q.use_text_color ? q.text_color[2] : rc.b) * t[2],
                   std::min(static_cast<float>(record->value3 >> 24) / 128.0f, 1.0f) * q.alpha};
        r.pad = q.pad_text;
        // An empty clip box draws nothing, so the drawer is not asked.
        bool visible = true;
        if (text_clip) {
            SDL_Rect now{};
            SDL_GetRenderClipRect(renderer, &now);
            visible = now.w > 0 && now.h > 0;
        }
        if (visible && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h))
            text_drawer(renderer, r);
    }

    if ((render_options.outline_all || (q.text && render_options.outline_texts)) && finite_rect(screen)) {
        if (q.text) SDL_SetRenderDrawColor(renderer, 255, 0, 255, 200);
        else SDL_SetRenderDrawColor(renderer, 0, 255, 128, 140);
        SDL_RenderRect(renderer, &screen);
        if (q.text && render_options.outline_texts) {
            // An unlabelled element shows its name instead.
            const std::string& label = labelled ? *element.text : element.name;
            SDL_RenderDebugText(renderer, c.tl.x + 2, c.tl.y + 2, label.c_str());
        }
    }
}

void MenuRenderer::draw_effect(const ElementDraw& q, const SDL_FRect& viewport) {
    const float sx = viewport.w / kPageW, sy = viewport.h / kPageH;
    const SDL_FColor ec = {q.effect_color[0], q.effect_color[1], q.effect_color[2], q.effect_color[3] * q.alpha};
    SDL_BlendMode old_mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(renderer, &old_mode);
    // The quad brings its own four points in page units, so it is handled before the test for a
    // rectangle. dy is subtracted because it points up.
    if (q.effect == static_cast<std::uint8_t>(ElementEffect::quad)) {
        SDL_Vertex v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = {{viewport.x + sx * (q.points[k][0] + q.dx), viewport.y + sy * (kPageH - q.points[k][1] - q.dy)}, ec, {0, 0}};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        render_geometry(renderer, nullptr, v, 4, kQi, 6);
        SDL_SetRenderDrawBlendMode(renderer, old_mode);
        return;
    }
    // The remaining effects need a rectangle, either given or the element's.
    if (!q.use_rect && !q.element) return;
    const Corners c = screen_corners(q.use_rect ? q.rect : element_rect(*q.element), q, viewport);
    const SDL_FPoint corner[4] = {{c.tl.x, c.tl.y}, {c.br.x, c.tl.y}, {c.br.x, c.br.y}, {c.tl.x, c.br.y}};
    switch (q.effect) {
    // Additive white: effect_a is the amount, weighted by the opacity. 0.5 at full opacity adds
    // half of full white to what lies below.
    case static_cast<std::uint8_t>(ElementEffect::flash): {
        const float f = clamp01(q.effect_a);
        SDL_Vertex v[4];
        for (int k = 0; k < 4; ++k) v[k] = {corner[k], {f, f, f, q.alpha}, {0, 0}};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
        render_geometry(renderer, nullptr, v, 4, kQuad, 6);
        SDL_SetRenderDrawBlendMode(renderer, old_mode);
        return;
    }
    // Opacity runs from `centre` on the vertical middle line to `edge` at both sides, which is why
    // six vertices are needed instead of four.
    case static_cast<std::uint8_t>(ElementEffect::glow): {
        const float mx = (c.tl.x + c.br.x) / 2;
        const float centre = clamp01(q.alpha * q.effect_a), edge = clamp01(q.alpha * q.effect_b);
        SDL_Vertex v[6] = {{{c.tl.x, c.tl.y}, {1, 1, 1, edge}, {0, 0}},   {{mx, c.tl.y}, {1, 1, 1, centre}, {0, 0}},
                                 {{c.br.x, c.tl.y}, {1, 1, 1, edge}, {0, 0}},   {{c.br.x, c.br.y}, {1, 1, 1, edge}, {0, 0}},
                                 {{mx, c.br.y}, {1, 1, 1, centre}, {0, 0}},     {{c.tl.x, c.br.y}, {1, 1, 1, edge}, {0, 0}}};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
        render_geometry(renderer, nullptr, v, 6, kStrip, 12);
        SDL_SetRenderDrawBlendMode(renderer, old_mode);
        return;
    }
    // An arc from effect_a to effect_b degrees inside the rectangle, elliptical if that is not
    // square. ring_width is a share of the radius: 0.25 puts the inner edge at 0.75.
    case static_cast<std::uint8_t>(ElementEffect::ring): {
        const float mx = (c.tl.x + c.br.x) / 2, my = (c.tl.y + c.br.y) / 2;
        const float rx = (c.br.x - c.tl.x) / 2, ry = (c.br.y - c.tl.y) / 2;
        const float inner = 1 - q.ring_width;
        SDL_Vertex v[2 * kRingSteps];
        for (int k = 0; k < kRingSteps; ++k) {
            // Dividing by 31, one less than the 32 steps, makes the last point land on effect_b
            // itself. The minus before the sine makes angles grow counter-clockwise on a screen
            // with y down.
            const float theta = (q.effect_a + (q.effect_b - q.effect_a) * static_cast<float>(k) / 31.0f) * kPi / 180.0f;
            const float ux = std::cos(theta), uy = -std::sin(theta);
            v[2 * k] = {{mx + rx * ux, my + ry * uy}, ec, {0, 0}};
            v[2 * k + 1] = {{mx + inner * rx * ux, my + inner * ry * uy}, ec, {0, 0}};
        }
        int indices[6 * (kRingSteps - 1)];
        for (int s = 0; s < kRingSteps - 1; ++s) {
            // Outer points have even numbers and inner ones odd, so two neighbouring pairs make
            // two triangles. 32 pairs give 31 segments; the ends are not joined.
            const int i[6] = {2 * s, 2 * s + 1, 2 * s + 2, 2 * s + 1, 2 * s + 3, 2 * s + 2};
            std::memcpy(indices + 6 * s, i, sizeof i);
        }
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        render_geometry(renderer, nullptr, v, 2 * kRingSteps, indices, 6 * (kRingSteps - 1));
        return;
    }
    // A flat quad in the effect colour. The menu covers' fill lands here, as does a value without
    // a case of its own.
    default: {
        SDL_Vertex v[4];
        for (int k = 0; k < 4; ++k) v[k] = {corner[k], ec, {0, 0}};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        render_geometry(renderer, nullptr, v, 4, kQuad, 6);
        SDL_SetRenderDrawBlendMode(renderer, old_mode);
        return;
    }
    }
}

// Fallback for when no game font is at hand: SDL's 8 by 8 debug glyphs stretched to the size the
// font name asks for. Empty text and sizes that are not positive and finite draw nothing.
void draw_text_debug_font(SDL_Renderer* renderer, const TextDrawRequest& q) {
    if (!q.record || q.record->text.empty()) return;
    const FontSpec spec = FontSpec::parse(q.record->name);
    // Stretch per glyph pixel: size 24 with a font scale of 1 and a screen scale of 2 gives 6, so
    // a character is 48 wide.
    const float ex = spec.scale_x * spec.size / 8 * q.scale_x;
    const float ey = spec.scale_y * spec.size / 8 * q.scale_y;
    if (!(ex > 0) || !(ey > 0) || !std::isfinite(ex) || !std::isfinite(ey)) return;
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.w) || !std::isfinite(q.h)) return;
    // Starts with one line, so lines.size() - 1 below can't wrap.
    std::vector<std::string> lines(1);
    const std::string& text = q.record->text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b == 10) lines.emplace_back();
        else if (b >= 32 && b <= 126) lines.back() += static_cast<char>(b);
        else if (b == 127) lines.back() += '-';
        else if (b == 13) continue;
        else if (b >= 161 && b <= 254) {
            // A byte from 161 to 254 is taken as the first of two, which share two placeholder
            // columns. As the last byte it carries i past the size, which simply ends the loop.
            lines.back() += "??";
            ++i;
        } else if (b >= 128 && b <= 159) {
            // Here the two bytes take a single column.
            lines.back() += '?';
            ++i;
        } else lines.back() += '?';
    }
    const int a = alignment_of(*q.record);
    const int column = a % 3, row = a / 3;
    // Lines are 1.25 glyph heights apart, with no gap after the last: for ey = 2 and three lines,
    // step is 20 and total 56.
    const float step = 8 * ey * 1.25f;
    const float total = 8 * ey + step * static_cast<float>(lines.size() - 1);
    float top = q.y;
    if (row == 1) top = q.y + (q.h - total) / 2;
    else if (row == 2) top = q.y + q.h - total;
    float old_x = 1, old_y = 1;
    SDL_GetRenderScale(renderer, &old_x, &old_y);
    // The debug font has a fixed size, so the renderer's scale is changed around the loop.
    // Positions are divided by ex and ey below to cancel it, and the old scale is multiplied in to
    // keep its effect.
    SDL_SetRenderScale(renderer, old_x * ex, old_y * ey);
    SDL_SetRenderDrawColorFloat(renderer, q.color[0], q.color[1], q.color[2], q.color[3]);
    // Half a character, pushing left text right and right text left; centred text has no edge to
    // keep off.
    const float inset = q.pad && column != 1 ? spec.size * 0.5f * q.scale_x : 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float width = ex * 8 * static_cast<float>(lines[i].size());
        float left = q.x + inset;
        if (column == 1) left = q.x + (q.w - width) / 2;
        else if (column == 2) left = q.x + q.w - width - inset;
        SDL_RenderDebugText(renderer, left / ex, (top + static_cast<float>(i) * step) / ey, lines[i].c_str());
    }
    SDL_SetRenderScale(renderer, old_x, old_y);
}

// The drawer holds a reference, so `fonts` must outlive it and its copies. Set positions and sizes
// arrive in screen pixels.
TextDrawer make_game_font_drawer(text::GameFonts& fonts) {
    return [&fonts](SDL_Renderer* renderer, const TextDrawRequest& q) {
        // Tested at each draw, so fonts loaded after the drawer was made are picked up.
        if (fonts.names().empty()) {
            draw_text_debug_font(renderer, q);
            return;
        }
        if (!q.record || q.record->text.empty()) return;
        text::TextStyle style;
        style.size = 1;
        style.scale_x = 1;
        style.scale_y = 1;
        style.colour = {255, 255, 255, 255};
        style.halign = text::HAlign::left;
        style.valign = text::VAlign::top;
        style.spacing = 0;
        style.line_spacing = 0;
        style.variant = 0;
        text::GameFont* font = fonts.resolve(q.record->name, style);
        // The zero test guards the division by scale_y below.
        if (!font || !(q.scale_y != 0)) return;
        style.size = q.scale_y;
        // The size carries the vertical scale, so this holds the ratio: 3 across and 2 down give
        // size 2 and a factor of 1.5. Multiplying keeps a scale that was already in the style.
        style.scale_x *= q.scale_x / q.scale_y;
        auto channel = [](float v) { return saturate_cast<std::uint8_t>(clamp01(v) * 255 + 0.5f); };
        style.colour = {channel(q.color[0]), channel(q.color[1]), channel(q.color[2]), channel(q.color[3])};
        const int a = alignment_of(*q.record);
        const int column = a % 3, row = a / 3;
        // The font aligns around an anchor, so this is the box's left edge, middle or right edge
        // rather than the text's left end.
        float x = column == 0 ? q.x : column == 1 ? q.x + q.w / 2 : q.x + q.w;
        if (q.pad && column != 1) {
            const float inset = static_cast<float>(font->font().cell_width) * 0.5f * q.scale_x;
            x += column == 0 ? inset : -inset;
        }
        const float y = row == 0 ? q.y : row == 1 ? q.y + q.h / 2 : q.y + q.h;
        // The casts lean on the enumerators' numbers: HAlign must count 0, 1, 2 from left to
        // right, VAlign 1, 2, 3 from top to bottom.
        style.halign = static_cast<text::HAlign>(column);
        style.valign = static_cast<text::VAlign>(row + 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(q.record->text.data());
        font->draw_game(x, y, std::span<const std::uint8_t>(bytes, q.record->text.size()), style);
    };
}

// Moves left-aligned text 12 page units right and right-aligned text 12 left. The shift adds to
// text_dx, so a second pass over the same list would double it.
void apply_text_inset(std::vector<ElementDraw>& requests) {
    for (ElementDraw& q : requests) {
        if (!q.element || !q.element->text_block || q.effect != 0) continue;
        const int a = q.element->text_block->value1 & 0xF;
        // These values are drawn centred, so they get no shift.
        if (a > 8) continue;
        if (a % 3 == 0) q.text_dx += 12;
        else if (a % 3 == 2) q.text_dx -= 12;
    }
}

std::vector<std::uint32_t> render_page_rgba(const MenuScene& scene, int page, const SceneOptions& scene_options,
                                            const RenderOptions& render_options, int width, int height, const Vfs* vfs,
                                            const texture_pack::Pack* pack) {
    std::vector<std::uint32_t> out;
    // The area is limited to 8192 by 8192 pixels, and the 64-bit product can't overflow for two
    // ints. Bad sizes and SDL failures return an empty vector.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > std::int64_t(8192) * 8192) return out;
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) return out;
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    if (!soft) {
        SDL_DestroySurface(surface);
        return out;
    }
    {
        // This inner scope destroys the fonts and the menu renderer before `soft`, whose textures
        // they hold. `fonts` is declared first so that it outlives the drawer that refers to it.
        text::GameFonts fonts;
        MenuRenderer r(soft);
        if (vfs && fonts.load(*vfs, soft, pack)) r.set_text_drawer(make_game_font_drawer(fonts));
        r.set_scene(&scene);
        SDL_SetRenderDrawColor(soft, 0, 0, 0, 255);
        SDL_RenderClear(soft);
        r.draw(page, scene_options, render_options,
               {0, 0, static_cast<float>(width), static_cast<float>(height)});
        // SDL queues its draws; without the flush the surface might not yet hold them when it is
        // copied.
        SDL_FlushRenderer(soft);
    }
    out.resize(std::size_t(width) * std::size_t(height));
    // Copied row by row because the surface's pitch may be wider than width * 4. The result has
    // the top row first and red in the low byte.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + std::size_t(y) * std::size_t(width),
                    static_cast<const std::uint8_t*>(surface->pixels) + std::size_t(y) * std::size_t(surface->pitch),
                    std::size_t(width) * 4);
    SDL_DestroyRenderer(soft);
    SDL_DestroySurface(surface);
    return out;
}

} // namespace torv::menu
