/*
 * Fills an Impl once from the disc's files and supplies the drawing calls that the per-frame code
 * is built on. The constructor goes through init to load, which gathers pictures, fonts, words and
 * faces first and claims the shared layout tables near the end, so that an early return has
 * nothing to release. The text and picture calls take console coordinates, put them through map
 * and set the tint just before drawing, because callers with different colours share a texture.
 */
#include "game/race/hud/forelap_hud.h"
#include "game/race/hud/forelap_hud_impl.h"
#include "game/race/hud/race_hud_impl.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/imgs.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/display/game_area.h"
#include "game/db/spec_db.h"
#include "game/db/spec_files.h"
#include "game/formats/read_fonts.h"
#include "game/formats/text_table.h"
#include "game/program/program.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelv {

namespace {

constexpr const char* kRegions[3] = {"JP", "US", "BR"};

} // namespace

// Joins each car's id to its table row and keys the text by the car's label; if two cars share a
// label, the later one wins. Without the table or the strings the map is empty.
std::map<std::string, std::string, std::less<>> forelap_car_names(db::SpecDb& db) {
    std::map<std::string, std::string, std::less<>> names;
    db::Table* table = db.table("CAR_NAME_japanese");
    db::Strings* strings = db.strings("japanese_StrDB");
    if (!table || !strings) return names;
    for (const db::CarEntry& car : db.cars()) {
        const auto row = table->row(car.id);
        // The string index is the four bytes 12 to 15, so a row needs at least 16 bytes.
        if (row.size() <= 15) continue;
        names[car.label] = strings->text(torv::rd32(row, 12));
    }
    return names;
}

SDL_Texture* ForelapHud::Impl::make_texture(std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint32_t>& pixels) const {
    return hud_detail::make_texture(renderer, width, height, pixels);
}

void ForelapHud::Impl::load_monitor(std::span<const std::uint8_t> bytes) {
    try {
        race::ForelapMonitor m = race::read_forelap_monitor(bytes);
        if (m.empty()) return;
        SDL_Texture* texture = make_texture(m.width, m.height, m.rgba);
        if (!texture) return;
        // The picture and the monitor are set together and only once the texture exists, because
        // draw_flows repaints this texture from the monitor's data and needs both to agree in
        // size.
        monitor_picture = {texture, m.width, m.height};
        monitor = std::move(m);
    } catch (const std::exception&) {
        // A monitor that does not read stays empty; the other pictures stay.
    }
}

// Replaces the logo. The old texture goes first and the struct is reset, so empty or unreadable
// data leaves no logo rather than a pointer to a destroyed texture.
void ForelapHud::Impl::set_course_logo(std::span<const std::uint8_t> tex1) {
    if (logo.texture) SDL_DestroyTexture(logo.texture);
    logo = {};
    try {
        const auto image = hud_detail::first_texture(tex1);
        if (!image) return;
        SDL_Texture* texture = make_texture(image->width, image->height, image->pixels);
        if (texture) logo = {texture, image->width, image->height};
    } catch (const std::exception&) {
    }
}

// Sets tables_ok only on the last line; every earlier exit leaves the HUD not ready. generation is
// passed out by reference so that init can still release the tables when something after them
// throws.
void ForelapHud::Impl::load(const Sources& sources, std::span<const std::uint8_t> course_map_bytes,
                            std::uint64_t& generation, bool& tables_ok) {
    tables_ok = false;
    generation = 0;
    renderer = sources.renderer;
    now_ns = sources.now_ns;
    if (!sources.vfs) return;
    const torv::Vfs& vfs = *sources.vfs;
    car_names = sources.car_names;
    const auto modes = vfs.read("database/racemode_e3.db");
    const auto details = vfs.read("database/racedetail_e3.db");
    std::optional<std::vector<std::uint8_t>> images;
    for (const char* region : kRegions) {
        images = vfs.read(std::string("race/") + region + "/display/display.imgs");
        if (images) break;
    }
    if (!modes || !details || !images || !torv::menu::Imgs::is_imgs(*images)) return;
    const torv::menu::Imgs set = torv::menu::Imgs::parse(*images);
    for (std::size_t i = 0; i < set.entries.size(); ++i) {
        Picture p;
        try {
            const torv::Tex1::Image image = set.decode(*images, i);
            p.texture = make_texture(image.width, image.height, image.pixels);
            if (p.texture) p.width = image.width, p.height = image.height;
        } catch (const torv::FormatError&) {
            // A picture whose set does not decode is left out; the others load.
        }
        auto [it, fresh] = pictures.try_emplace(set.entries[i].name, p);
        // For a repeated name the last entry wins. try_emplace has left the older picture in
        // place, so its texture is destroyed before the pointer to it is overwritten.
        if (!fresh) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it->second = p;
        }
    }
    if (const int at = set.find("prius_monitor"); at >= 0) load_monitor(set.set(*images, static_cast<std::size_t>(at)));

    if (const auto bytes = vfs.read("font/race.fnt")) race_fonts = menu::read_fonts(*bytes, nullptr);
    if (const auto bytes = vfs.read("font/system.fnt")) {
        system_fonts = menu::read_fonts(*bytes, nullptr);
        for (auto& [name, entry] : menu::read_font_spacing(*bytes)) spacing.emplace(name, entry);
    }
    for (const std::string& path : menu::kanji_font_paths("JP")) {
        const auto bytes = vfs.read(path);
        if (!bytes) continue;
        try {
            kanji = menu::KanjiFont::parse(*bytes);
            break;
        } catch (const std::exception&) {
        }
    }
    // emplace keeps the first entry, so a race font hides a system font of the same name. The map
    // stores pointers into the two font lists, which therefore must not be changed or reloaded
    // afterwards.
    for (const LatinFont& f : race_fonts.fonts) fonts.emplace(f.name, &f);
    for (const LatinFont& f : system_fonts.fonts) fonts.emplace(f.name, &f);
    if (const auto texts = hud_detail::read_text_table(vfs, "rtext/raceJP.rt2"))
        if (const menu::TextTable::Page* page = texts->page("RaceDisplay"))
            for (const auto& [key, text] : *page) words[key] = text;

    if (sources.faces) {
        rev_faces = sources.faces->rev;
        speed_faces = sources.faces->speed;
    } else if (sources.program) {
        race::ForelapFaces faces = race::read_forelap_faces(*sources.program);
        rev_faces = std::move(faces.rev);
        speed_faces = std::move(faces.speed);
    }
    if (rev_faces.empty() || race_fonts.fonts.empty()) return;
    if (!torv::race::set_hud_tables(*modes, *details)) {
        torv::log_message(torv::LogLevel::Warn, "Forelap's race display: its layout tables do not read");
        return;
    }
    // Recorded before the course map is parsed: if that throws, init sees a generation other than
    // 0 and releases the tables.
    generation = torv::race::hud_tables_generation();
    course_map = race::CourseMap::parse(course_map_bytes);
    if (course_map.picture.width != 0 && course_map.picture.height != 0)
        course_map_texture = make_texture(course_map.picture.width, course_map.picture.height, course_map.picture.pixels);
    tables_ok = true;
}

ForelapHud::ForelapHud(const Sources& sources, std::span<const std::uint8_t> course_map)
    : impl_(std::make_unique<Impl>()) {
    init(sources, course_map);
}

void ForelapHud::init(const Sources& sources, std::span<const std::uint8_t> course_map) {
    bool tables_ok = false;
    try {
        impl_->load(sources, course_map, generation_, tables_ok);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Forelap's race display: %s", e.what());
        tables_ok = false;
    }
    ready_ = tables_ok;
    // A HUD that failed after claiming the tables gives them back here, because the destructor
    // releases them only for a ready one.
    if (!ready_ && generation_ != 0) torv::race::release_hud_tables(generation_);
}

ForelapHud::~ForelapHud() {
    if (ready_) torv::race::release_hud_tables(generation_);
}

void ForelapHud::set_course_logo(std::span<const std::uint8_t> tex1) { impl_->set_course_logo(tex1); }

double ForelapHud::clock_total() const { return impl_->clock.total; }

void ForelapHud::draw(torv::Ui& ui, const HudState& state, const Extra& extra) {
    if (!ready_) return;
    // Glyph pages and Kanji cells are made on demand with this renderer. SDL ties a texture to the
    // renderer that created it, so this has to be the renderer load was given.
    impl_->renderer = ui.renderer;
    impl_->draw(state, extra);
}

// The primitives.

ForelapHud::Impl::FontSpec ForelapHud::Impl::font(std::string_view name, float percent, int variant) const {
    // A percent of 90 becomes a scale of 0.9. An unknown name leaves the font null, which text and
    // text_wide draw as nothing and width and line_height measure as 0.
    FontSpec spec;
    if (const auto it = fonts.find(name); it != fonts.end()) spec.font = it->second;
    spec.scale_x = spec.scale_y = percent / 100.0f;
    spec.variant = variant;
    return spec;
}

const ForelapHud::Impl::Picture* ForelapHud::Impl::picture(std::string_view name) const {
    const auto it = pictures.find(name);
    return it == pictures.end() ? nullptr : &it->second;
}

std::string ForelapHud::Impl::word(std::string_view key, std::string_view fallback) const {
    const auto it = words.find(key);
    return it == words.end() ? std::string(fallback) : it->second;
}

namespace {
std::vector<torv::text::GlyphRef> glyphs_of(const torv::text::LatinFont& font, std::string_view text) {
    const std::u32string codes = menu::decode_utf8(text);
    return torv::text::map_unicode(codes, font, nullptr, nullptr);
}
bool finite(const SDL_FRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h) &&
           hud_detail::drawable(r);
}
} // namespace

// Looks up the kerning of the last glyph followed by the first, as if the text were repeated, and
// scales it to the drawn size. It is 0 for text with a line break and when either end is a space,
// not Latin or not in the font. The font must not be null; text checks that before calling.
float ForelapHud::Impl::carried_kerning(const FontSpec& spec,
                                        const std::vector<torv::text::GlyphRef>& glyphs) const {
    const LatinFont& f = *spec.font;
    if (glyphs.empty() || f.glyphs.empty()) return 0;
    for (const auto& g : glyphs)
        if (g.kind == torv::text::kGlyphLatin && (g.code == 10 || g.code == 13)) return 0;
    const auto& first = glyphs.front();
    const auto& last = glyphs.back();
    for (const auto* g : {&first, &last})
        if (g->kind != torv::text::kGlyphLatin || g->code == 32 || g->code == 10 || g->code == 13 ||
            !f.glyph(g->code))
            return 0;
    return static_cast<float>(f.kerning(*f.glyph(last.code), *f.glyph(first.code))) * spec.scale_x;
}

// Keeps one texture per font and picture, with all variants above 0 sharing the second picture. A
// null texture is cached too, so a page that could not be made is not attempted again every frame.
SDL_Texture* ForelapHud::Impl::glyph_page(const LatinFont* f, int variant) {
    const auto key = std::make_pair(f, variant > 0 ? 1 : 0);
    if (const auto it = glyph_pages.find(key); it != glyph_pages.end()) return it->second;
    const torv::text::FontPicture& p = f->pictures[key.second];
    SDL_Texture* t = make_texture(p.width, p.height, p.texels);
    glyph_pages.emplace(key, t);
    return t;
}

void ForelapHud::Impl::text(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity,
                            std::string_view text, bool right, const std::optional<Clip>& clip) {
    // Written as a negated comparison so that a NaN opacity is rejected as well.
    if (!spec.font || !(opacity > 0) || text.empty() || !renderer) return;
    const auto glyphs = glyphs_of(*spec.font, text);
    if (right) x -= carried_kerning(spec, glyphs);
    torv::text::LayoutOptions options;
    options.scale_x = spec.scale_x;
    options.scale_y = spec.scale_y;
    options.halign = right ? torv::text::HAlign::right : torv::text::HAlign::left;
    const torv::text::TextLayout laid = torv::text::layout_text(glyphs, *spec.font, nullptr, x, y, options);
    SDL_Texture* page = glyph_page(spec.font, spec.variant);
    if (!page) return;
    // Colours hold red in the lowest byte: 0x805EA8F2 is red 242, green 168, blue 94. Here 255 is
    // full strength, whereas draw_picture counts 128 as full.
    SDL_SetTextureColorMod(page, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(page, hud_detail::text_alpha(colour, opacity));
    for (const torv::text::GlyphQuad& q : laid.quads) {
        if (q.kind != torv::text::kGlyphLatin || q.source_width == 0 || q.source_height == 0) continue;
        SDL_FRect source{float(q.source_x), float(q.source_y), float(q.source_width), float(q.source_height)};
        Box box{q.x, q.y, q.width, q.height};
        // The clip trims the picture rows by the same share as the box, so glyphs are cut and not
        // squashed. A box at 100 with height 20 and a clip top of 105 keeps its lower 15: a 40-row
        // source starts 10 rows down and keeps 30. The source is worked out first, because it
        // needs the box's old height.
        if (clip) {
            const float top = std::max(box.y, clip->top);
            const float bottom = std::min(box.y + box.h, clip->bottom);
            if (!(bottom > top) || !(box.h > 0)) continue;
            source.y += (top - box.y) / box.h * source.h;
            source.h *= (bottom - top) / box.h;
            box.y = top;
            box.h = bottom - top;
        }
        const SDL_FRect target = map(box);
        if (!finite(target)) continue;
        SDL_RenderTexture(renderer, page, &source, &target);
    }
}

void ForelapHud::Impl::text_centred(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity,
                                    std::string_view t) {
    text(spec, x - width(spec, t) / 2, y, colour, opacity, t);
}

float ForelapHud::Impl::width(const FontSpec& spec, std::string_view t) const {
    if (!spec.font || t.empty()) return 0;
    torv::text::LayoutOptions options;
    options.scale_x = spec.scale_x;
    options.scale_y = spec.scale_y;
    return torv::text::layout_text(glyphs_of(*spec.font, t), *spec.font, nullptr, 0, 0, options).width;
}

float ForelapHud::Impl::line_height(const FontSpec& spec) const {
    return spec.font ? static_cast<float>(spec.font->line_height) * spec.scale_y : 0;
}

// Makes one texture for each character of a face on first use. A code the face lacks is cached as
// null, so the lookup is not repeated and text_wide skips the glyph.
SDL_Texture* ForelapHud::Impl::kanji_cell(const menu::KanjiFace& face, int key, std::uint32_t code) {
    const auto k = std::make_pair(key, code);
    if (const auto it = kanji_cells.find(k); it != kanji_cells.end()) return it->second;
    SDL_Texture* t = nullptr;
    const int cell = face.cell(code);
    if (cell >= 0 && face.width >= 1 && face.height >= 1 && kanji)
        t = make_texture(static_cast<std::uint32_t>(face.width), static_cast<std::uint32_t>(face.height),
                         menu::cell_rgba(*kanji, face, cell, 0));
    kanji_cells.emplace(k, t);
    return t;
}

// Draws text that may mix Latin glyphs with Kanji. The Kanji face is picked by the Latin font's
// line height, and the layout decides per character which of the two supplies it.
void ForelapHud::Impl::text_wide(const FontSpec& spec, float x, float y, std::uint32_t colour, float opacity,
                                 std::string_view t) {
    if (!spec.font || !(opacity > 0) || t.empty() || !renderer) return;
    menu::TextStyle style;
    style.font = spec.font;
    if (const auto it = spacing.find(spec.font->name); it != spacing.end()) menu::apply_spacing(style, &it->second);
    int face_index = -1;
    if (kanji) {
        style.kanji_face = kanji->face_for_height(spec.font->line_height);
        if (style.kanji_face) face_index = static_cast<int>(style.kanji_face - kanji->faces.data());
    }
    style.scale_x = spec.scale_x;
    style.scale_y = spec.scale_y;
    const menu::LaidText laid = menu::layout_menu_text(t, style, x, y);
    const std::uint8_t alpha = hud_detail::text_alpha(colour, opacity);
    // Face and variant share one number: face 3 with variant 1 gives 7. Without a Kanji face the
    // key is negative, but then no cell is requested.
    const int key = face_index * 2 + (spec.variant > 0 ? 1 : 0);
    for (const menu::LaidGlyph& g : laid.glyphs) {
        SDL_Texture* texture = nullptr;
        SDL_FRect source{};
        if (g.font) {
            if (g.picture_width == 0 || g.picture_height == 0) continue;
            texture = glyph_page(g.font, spec.variant);
            source = {float(g.picture_x), float(g.picture_y), float(g.picture_width), float(g.picture_height)};
        } else if (style.kanji_face) {
            texture = kanji_cell(*style.kanji_face, key, g.code);
            source = {0, 0, float(style.kanji_face->width), float(style.kanji_face->height)};
        }
        if (!texture) continue;
        SDL_SetTextureColorMod(texture, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        SDL_SetTextureAlphaMod(texture, alpha);
        const SDL_FRect target = map({g.x, g.y, g.width, g.height});
        if (!finite(target)) continue;
        SDL_RenderTexture(renderer, texture, &source, &target);
    }
}

void ForelapHud::Impl::draw_picture(const Picture* p, const Box& box, std::uint32_t colour, float opacity,
                                    float colour_scale) {
    if (!p || !p->texture || !(opacity > 0) || !renderer) return;
    // 128 is full strength, so 0x80 comes out as 255 and larger values are capped. A colour_scale
    // of 0.502 moves full strength to 255: 0xFF gives 255 and 0x80 stays at 128. A scale of 0
    // paints the picture black but keeps its alpha.
    const float k = colour_scale * 255.0f / 128.0f;
    auto channel = [k](std::uint32_t c) {
        const float v = static_cast<float>(c & 0xFF) * k;
        return static_cast<Uint8>(v > 0 ? (v < 255 ? v : 255) : 0);
    };
    SDL_SetTextureColorMod(p->texture, channel(colour), channel(colour >> 8), channel(colour >> 16));
    SDL_SetTextureAlphaMod(p->texture, hud_detail::text_alpha(colour, opacity));
    const SDL_FRect target = map(box);
    if (!finite(target)) return;
    SDL_RenderTexture(renderer, p->texture, nullptr, &target);
}

void ForelapHud::Impl::draw_picture_part(const Picture* p, const Box& box, std::uint32_t colour, float opacity,
                                         float share) {
    if (!p || !p->texture || !(opacity > 0) || !(share > 0) || !renderer) return;
    SDL_SetTextureColorMod(p->texture, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(p->texture, hud_detail::text_alpha(colour, opacity));
    // Source and target shrink together, so a share of 0.25 turns a 64-wide box into 16 and the
    // picture is cut, not squeezed. Unlike in draw_picture, the colour bytes are used as they are.
    const SDL_FRect source{0, 0, static_cast<float>(p->width) * share, static_cast<float>(p->height)};
    const SDL_FRect target = map({box.x, box.y, box.w * share, box.h});
    if (!finite(target)) return;
    SDL_RenderTexture(renderer, p->texture, &source, &target);
}

// Takes vertices in threes, in console coordinates, and maps a copy. One vertex that is not finite
// or lies beyond 65536 drops the whole batch, because leaving out single points would regroup the
// rest into wrong triangles.
void ForelapHud::Impl::triangles(const std::vector<SDL_Vertex>& in) {
    if (in.empty() || !renderer) return;
    std::vector<SDL_Vertex> v(in);
    for (SDL_Vertex& x : v) {
        x.position = map_point(x.position.x, x.position.y);
        if (!std::isfinite(x.position.x) || !std::isfinite(x.position.y) || std::fabs(x.position.x) > 65536 ||
            std::fabs(x.position.y) > 65536)
            return;
    }
    SDL_BlendMode before = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &before);
    // Geometry without a texture follows the renderer's draw blend mode, so blending is switched
    // on for the vertex alpha and the caller's mode is put back afterwards.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
    SDL_SetRenderDrawBlendMode(renderer, before);
}

void ForelapHud::Impl::cut_box(const Box& b, float cut, std::uint32_t colour, float opacity) {
    if (!(opacity > 0)) return;
    const SDL_FColor c{static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                       static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                       static_cast<float>(hud_detail::text_alpha(colour, opacity)) / 255.0f};
    const SDL_FPoint p[8] = {{b.x + cut, b.y},         {b.x + b.w - cut, b.y}, {b.x + b.w, b.y + cut},
                             {b.x + b.w, b.y + b.h - cut}, {b.x + b.w - cut, b.y + b.h}, {b.x + cut, b.y + b.h},
                             {b.x, b.y + b.h - cut},   {b.x, b.y + cut}};
    std::vector<SDL_Vertex> v;
    // A fan from p[0] over the eight corners gives six triangles. With cut 0 the corners meet in
    // pairs and the result is a plain rectangle, as draw_pedals uses it.
    for (int i = 1; i < 7; ++i)
        for (int j : {0, i, i + 1}) v.push_back({p[j], c, {0, 0}});
    triangles(v);
}

} // namespace kelv
