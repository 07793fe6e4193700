/*
 * Loads the race HUD's resources and draws pictures, rectangles and text given in canvas units.
 * The constructor runs Impl::load once; what it managed to read decides ready() and split_ready(),
 * and a failure there leaves an object that can still be called. Drawing looks a font or picture
 * up by name, maps its rectangle to the window through the shared canvas state, drops targets that
 * are not drawable and hands the rest to SDL. That canvas state has to be set before a primitive
 * is called, and it stays in force for later calls until it is changed or reset.
 */
#include "game/race/hud/race_hud.h"
#include "game/race/hud/race_hud_impl.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/vfs/vfs.h"
#include "game/display/game_area.h"
#include "game/formats/image_pack.h"
#include "game/formats/menu_text.h"
#include "game/formats/read_fonts.h"
#include "game/formats/text_table.h"
#include "game/program/program_view.h"
#include "game/race/hud/course_map.h"
#include "game/race/hud/dial_faces.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <utility>

namespace kelv {

namespace hud {
namespace {
// These outlive any single HUD object, so code that sets one for its own drawing has to put it
// back or call reset_canvas_state, or the next drawing is shifted too.
Shrink g_shrink;
float g_canvas_lift = 0;
Push g_canvas_push;
std::optional<race::DisplayFrame> g_hud_frame;
} // namespace

Shrink shrink() { return g_shrink; }
void set_shrink(const Shrink& shrink) { g_shrink = shrink; }
float canvas_lift() { return g_canvas_lift; }
void set_canvas_lift(float lift) { g_canvas_lift = lift; }
Push canvas_push() { return g_canvas_push; }
void set_canvas_push(const Push& push) { g_canvas_push = push; }
std::optional<race::DisplayFrame> hud_frame() { return g_hud_frame; }
void set_hud_frame(const std::optional<race::DisplayFrame>& frame) { g_hud_frame = frame; }

void reset_canvas_state() {
    g_shrink = {};
    g_canvas_lift = 0;
    g_canvas_push = {};
    g_hud_frame.reset();
}

// Width 640 gives k 0.75, hfree about 106.7 and vfree 0. Width 320 gives k 0.5, hfree 0 and vfree
// 120, as the canvas then fills the width and leaves room above and below. The two cases meet at
// 480, where both free sizes are 0.
CanvasScale canvas_scale(float width) {
    CanvasScale s;
    // The floor of 1 keeps k above zero for a zero or negative width, since k is a divisor below.
    s.k = width >= 480 ? 0.75f : std::max(width, 1.0f) / 640.0f;
    s.hfree = (width * 1.3333334f - 640.0f) / 2.0f;
    // Written as a negated comparison so that a value that is not a number also becomes 0, along
    // with negative and tiny ones.
    if (!(s.hfree >= 0.01f)) s.hfree = 0;
    s.vfree = std::max((360.0f / s.k - 480.0f) / 2.0f, 0.0f);
    return s;
}

} // namespace hud

namespace {

using menu::ImagePack;
using menu::TextColor;
using menu::TextTable;
using torv::text::LatinFont;

constexpr const char* kPacksFolder = "race_display/vx4/";
// The order matters: read_fonts_file picks the destination list by this index, and earlier files
// win when two fonts share a name.
constexpr const char* kFontFiles[3] = {"font/system.fnt", "font/menu.fnt", "font/race.fnt"};
constexpr const char* kTextLanguages[3] = {"US", "GB", "JP"};

} // namespace

using hud_detail::first_texture;
using hud_detail::make_texture;
using hud_detail::read_text_table;
using hud_detail::Mapping;
using hud_detail::text_alpha;
using hud_detail::unit_clamp;

// A missing file returns early and leaves its list as it was, so the HUD can still become ready
// with the fonts of the other files.
void RaceHud::Impl::read_fonts_file(const torv::Vfs& vfs, int file, const torv::texture_pack::Pack* texture_pack) {
    const auto bytes = vfs.read(kFontFiles[file]);
    if (!bytes) return;
    torv::text::FontFile& list = file == 0 ? system_fonts : file == 1 ? menu_fonts : race_fonts;
    list = menu::read_fonts(*bytes, texture_pack);
    // emplace does not replace an existing name, so the spacing read first is kept, as with the
    // fonts below.
    for (auto& [name, entry] : menu::read_font_spacing(*bytes)) spacing.emplace(name, entry);
    // The map holds pointers into list.fonts. The list must not be reassigned or resized
    // afterwards, which holds as long as each file is read once, from load.
    for (const LatinFont& font : list.fonts) fonts_by_name.emplace(font.name, &font);
}

RaceHud::Picture RaceHud::Impl::decode_picture(std::span<const std::uint8_t> bytes) const {
    Picture picture;
    const auto image = first_texture(bytes);
    if (!image) return picture;
    picture.texture = make_texture(renderer, image->width, image->height, image->pixels);
    // The size is set only with a texture, so a picture that could not be made stays wholly empty,
    // with width and height 0.
    if (picture.texture) {
        picture.width = static_cast<std::int32_t>(image->width);
        picture.height = static_cast<std::int32_t>(image->height);
    }
    return picture;
}

// Everything that may throw sits in one try block, so the first exception ends the loading and
// skips all later steps. Fonts, pack or texts read before it stay in place.
void RaceHud::Impl::load(const Sources& sources, std::span<const std::uint8_t> course_map_bytes) {
    renderer = sources.renderer;
    mph = sources.region == "us" || sources.region == "uk";
    button_colors.fill(TextColor{});
    try {
        if (sources.vfs) {
            const torv::Vfs& vfs = *sources.vfs;
            for (int file = 0; file < 3; ++file) read_fonts_file(vfs, file, sources.texture_pack);
            const std::string folders[4] = {sources.country, "US", "GB", "JP"};
            for (const std::string& folder : folders) {
                auto bytes = vfs.read(kPacksFolder + folder + "/display.gpb");
                // A file that is missing or is no image pack moves on to the next folder. One that
                // passes this test but fails in parse throws instead, and no further folder is
                // tried.
                if (!bytes || !ImagePack::is_pack(*bytes)) continue;
                // The bytes go into the member before parsing because the pack's entries refer to
                // this storage and must not outlive it.
                pack_bytes = std::move(*bytes);
                pack = ImagePack::parse(pack_bytes);
                pack_folder = folder;
                break;
            }
            for (const char* language : kTextLanguages) {
                texts = read_text_table(vfs, std::string("rtext/race") + language + ".rt2");
                if (texts) break;
            }
        }
        if (sources.program) {
            const torv::CoreImage& image = *sources.program;
            std::optional<std::span<const sim::ReleaseCode>> records;
            // Stays without a value when the sources name no records, which is different from
            // passing an empty list.
            if (sources.release_records) records = std::span<const sim::ReleaseCode>(*sources.release_records);
            const race::ProgramView view(image.memory, image.load, records);
            single_layout = race::read_single_race_layout(view);
            mode1_layout = race::read_mode1_layout(view);
            total_layout = race::read_total_race_layout(view);
            split_layouts[0] = race::read_split_layout(view, false);
            split_layouts[1] = race::read_split_layout(view, true);
            // Without a find, the default colours filled in at the top remain.
            if (const auto colours = menu::find_button_colors(image.memory)) button_colors = *colours;
            rev_faces = race::read_rev_faces(view);
            // Both units are read up front, so set_mph can switch later without the program image.
            speed_faces_kmh = race::read_speed_faces(view, false);
            speed_faces_mph = race::read_speed_faces(view, true);
            speed_faces = mph ? speed_faces_mph : speed_faces_kmh;
        }
        course_map = race::CourseMap::parse(course_map_bytes);
        // A course without a map has a zero size and gets no texture.
        if (course_map.picture.width != 0 && course_map.picture.height != 0)
            course_map_texture =
                make_texture(renderer, course_map.picture.width, course_map.picture.height, course_map.picture.pixels);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race display: %s", e.what());
        // Clearing the places is what makes ready() false after any failure, even one that came
        // late, such as in the course map, when the layouts had already been read.
        single_layout.places.clear();
    }
}

RaceHud::RaceHud(const Sources& sources, std::span<const std::uint8_t> course_map) : impl_(std::make_unique<Impl>()) {
    impl_->load(sources, course_map);
    if (!ready() && !sources.forelap)
        torv::log_message(torv::LogLevel::Warn, "Race display: the disc's program or files are not the ones its "
                                                "places were read from; a plain read-out is shown");
}

RaceHud::~RaceHud() = default;

// Needs all three: places to draw at, a pack for pictures and at least one font. The texts are not
// required, since word() has a fallback.
bool RaceHud::ready() const {
    return !impl_->single_layout.places.empty() && impl_->pack.has_value() && !impl_->fonts_by_name.empty();
}

bool RaceHud::split_ready() const {
    return ready() && !impl_->split_layouts[0].places.empty() && !impl_->split_layouts[1].places.empty();
}

void RaceHud::set_mph(bool mph) {
    if (mph == impl_->mph) return;
    impl_->mph = mph;
    impl_->speed_faces = mph ? impl_->speed_faces_mph : impl_->speed_faces_kmh;
}

bool RaceHud::mph() const { return impl_->mph; }

// The new pack is parsed into a local first, so a throw there leaves the old pack, pictures and
// folder untouched. A language without a text table gets the new pictures but keeps the previous
// texts.
void RaceHud::set_language(const torv::Vfs* vfs, const std::string& language) {
    Impl& m = *impl_;
    if (language.empty() || language == m.pack_folder || !vfs) return;
    auto bytes = vfs->read(kPacksFolder + language + "/display.gpb");
    if (!bytes || !ImagePack::is_pack(*bytes)) return;
    try {
        ImagePack pack = ImagePack::parse(*bytes);
        // Cached pictures are found by name alone, so those of the old folder must go before the
        // new pack serves the same names.
        m.drop_pictures();
        m.pack_bytes = std::move(*bytes);
        // The entries point into the bytes, which a vector move keeps in place.
        m.pack = std::move(pack);
        m.pack_folder = language;
        if (auto texts = read_text_table(*vfs, "rtext/race" + language + ".rt2")) m.texts = std::move(texts);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race display: %s", e.what());
    }
}

const std::string& RaceHud::pack_folder() const { return impl_->pack_folder; }

void RaceHud::set_course_logo(std::span<const std::uint8_t> tex1) {
    Impl& m = *impl_;
    // The old logo is destroyed and cleared before decoding, so a logo that fails to decode leaves
    // none rather than a pointer to a destroyed texture.
    if (m.logo.texture) SDL_DestroyTexture(m.logo.texture);
    m.logo = {};
    try {
        m.logo = m.decode_picture(tex1);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race display: the course's logo: %s", e.what());
    }
}

const RaceHud::Picture& RaceHud::course_logo() const { return impl_->logo; }

std::string RaceHud::word(std::string_view key, std::string_view fallback) const {
    const auto& texts = impl_->texts;
    if (!texts) return std::string(fallback);
    if (const std::string* text = texts->find("RaceDisplay", key)) return *text;
    for (const std::string& page : texts->pages())
        if (const std::string* text = texts->find(page, key)) return *text;
    return std::string(fallback);
}

// At width 640 with no shrink or push this gives x 80, y 0 and 480 by 360. At width 320 the canvas
// is 240 high and y is 0, 60 or 120 for anchors -1, 0 and 1.
race::DisplayRect RaceHud::canvas(float anchor) {
    const hud::CanvasScale c = hud::canvas_scale(game_area::g_width);
    const hud::Shrink s = hud::shrink();
    const hud::Push p = hud::canvas_push();
    // The cx and cy terms keep that point fixed while shrinking: with scale 0.5 and cx 320 the
    // left edge moves in by 160 and the width becomes 320, so the middle stays at 320.
    return {c.k * (c.hfree + s.cx * (1 - s.scale) + p.x),
            c.k * (c.vfree * (1 + anchor) + s.extra_y + s.cy * (1 - s.scale) + p.y), 640 * s.scale * c.k,
            480 * s.scale * c.k};
}

// An unknown name gives a null font, which both text primitives treat as nothing to draw.
RaceHud::FontSpec RaceHud::font(std::string_view name, float size_percent, std::int32_t variant) const {
    FontSpec spec;
    const auto it = impl_->fonts_by_name.find(name);
    if (it != impl_->fonts_by_name.end()) spec.font = it->second;
    spec.scale_x = spec.scale_y = size_percent / 100.0f;
    spec.variant = variant;
    return spec;
}

const RaceHud::Picture& RaceHud::picture(const std::string& name) {
    Impl& m = *impl_;
    if (const auto it = m.pictures.find(name); it != m.pictures.end()) return it->second;
    Picture picture;
    if (m.pack) {
        if (const ImagePack::Entry* entry = m.pack->find("image/" + name + ".png")) {
            try {
                picture = m.decode_picture(m.pack->read(*entry));
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Race display: picture %s: %s", name.c_str(), e.what());
            }
        }
    }
    // An empty picture is stored too, so a missing name or a failed decode costs one attempt and
    // not one every frame. Do not hold the returned reference across set_language, which drops the
    // cache.
    return m.pictures.emplace(name, picture).first->second;
}

void RaceHud::draw_picture(const Picture& picture, const race::DisplayRect& rect, std::uint32_t colour, float alpha,
                           float width_share, bool raw_colour) {
    // The negated comparisons also turn away values that are not numbers.
    if (!(width_share > 0) || !(alpha > 0) || !picture.texture) return;
    const std::uint32_t c = race::gs_color(colour, alpha);
    // The converted colour always supplies the alpha; raw_colour only makes the red, green and
    // blue bytes bypass the conversion.
    const std::uint32_t rgb = raw_colour ? colour : c;
    SDL_SetTextureColorMod(picture.texture, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(picture.texture, c >> 24);
    // The share cuts source and target alike, so the picture is cropped from the right and not
    // squeezed: 0.5 of a 100 pixel wide picture draws its left 50 pixels over the left half of the
    // rectangle.
    const SDL_FRect source{0, 0, static_cast<float>(picture.width) * width_share, static_cast<float>(picture.height)};
    const Mapping map;
    SDL_FRect target = map.rect(rect.x, rect.y, rect.w, rect.h);
    target.w *= width_share;
    if (!hud_detail::drawable(target)) return;
    SDL_RenderTexture(impl_->renderer, picture.texture, &source, &target);
}

void RaceHud::fill(const race::DisplayRect& rect, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                   float alpha) {
    if (!impl_->renderer) return;
    const Mapping map;
    const SDL_FRect r = map.rect(rect.x, rect.y, rect.w, rect.h);
    if (!hud_detail::drawable(r)) return;
    const SDL_FColor colour{red / 255.0f, green / 255.0f, blue / 255.0f, unit_clamp(alpha)};
    const SDL_FPoint corners[4] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    // Two triangles sharing the diagonal from the top left to the bottom right corner.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    SDL_Vertex vertices[6];
    for (int i = 0; i < 6; ++i) vertices[i] = SDL_Vertex{corners[order[i]], colour, {0, 0}};
    SDL_BlendMode before = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(impl_->renderer, &before);
    // Geometry without a texture takes the renderer's draw blend mode, so blending is switched on
    // for the alpha to count and the earlier mode is put back for other drawing.
    SDL_SetRenderDrawBlendMode(impl_->renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(impl_->renderer, nullptr, vertices, 6, nullptr, 0);
    SDL_SetRenderDrawBlendMode(impl_->renderer, before);
}

float RaceHud::draw_text(const FontSpec& spec, float x, float y, int align, std::uint32_t colour, float alpha,
                         std::string_view text, float extra_scale) {
    Impl& m = *impl_;
    // Returns x unmoved when nothing is drawn, even for centred or right-aligned text.
    if (!spec.font || !(alpha > 0) || text.empty()) return x;
    menu::TextStyle style;
    style.font = spec.font;
    menu::apply_spacing(style, m.spacing_of(*spec.font));
    style.scale_x = spec.scale_x * extra_scale;
    style.scale_y = spec.scale_y;
    const menu::LaidText laid = menu::layout_menu_text(text, style, 0, 0);

    const Mapping map;
    const race::DisplayFrame frame = hud::hud_frame().value_or(race::single_frame(map.scale.hfree));
    // The text is measured in canvas units but text_start works in frame units, hence one factor
    // for the width going in and another for glyph heights coming back.
    const float units_per_canvas = static_cast<float>(frame.width) / (frame.right - frame.left);
    const float canvas_per_unit_y = (frame.bottom - frame.top) / static_cast<float>(frame.height);

    int passed = align & 0xF;
    if (align & kCanvasAlign) {
        if ((align & 3) == 3)
            x -= laid.width / 2;
        else if ((align & 3) == 2)
            x -= laid.width;
        // The shift is already applied to x, so the horizontal bits are removed to keep text_start
        // from aligning a second time. With align 0x103, x 320 and a width of 80, x becomes 280
        // and 0 is passed on.
        passed = align & 0xC;
    }
    const auto [start_x, start_y] = race::text_start(frame, x, frame.y_shift + y, passed, laid.width * units_per_canvas,
                                                     spec.font->ascent, spec.font->line_height, spec.scale_y);
    const float canvas_x = race::frame_to_canvas_x(frame, start_x);

    const std::uint8_t a = text_alpha(colour, alpha);
    for (const menu::LaidGlyph& g : laid.glyphs) {
        if (!g.font || g.picture_width == 0 || g.picture_height == 0) continue;
        SDL_Texture* texture = m.glyph_texture(g.font, spec.variant);
        if (!texture) continue;
        SDL_SetTextureColorMod(texture, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        SDL_SetTextureAlphaMod(texture, a);
        const SDL_FRect source{static_cast<float>(g.picture_x), static_cast<float>(g.picture_y),
                               static_cast<float>(g.picture_width), static_cast<float>(g.picture_height)};
        const float gy = race::frame_to_canvas_y(frame, static_cast<float>(start_y) + g.y);
        // Across, glyph offsets are added in canvas units; down, they pass through the frame, so a
        // split-screen frame changes only the vertical size of the glyphs.
        const SDL_FRect target = map.rect(canvas_x + g.x, gy, g.width, g.height * canvas_per_unit_y);
        if (!hud_detail::drawable(target)) continue;
        SDL_RenderTexture(m.renderer, texture, &source, &target);
    }
    return (align & kCanvasAlign) ? x : canvas_x;
}

void RaceHud::draw_menu_text(std::string_view font_name, std::int32_t variant, float x, float y,
                             torv::text::HAlign align, std::uint32_t colour, float alpha, std::string_view text,
                             float max_width, float scale_x, float scale_y) {
    Impl& m = *impl_;
    const FontSpec spec = font(font_name, 100, variant);
    if (!spec.font || !(alpha > 0) || text.empty()) return;
    menu::TextStyle style;
    style.font = spec.font;
    menu::apply_spacing(style, m.spacing_of(*spec.font));
    style.button_font = font("Gaiji", 100, 1).font;
    style.scale_x = scale_x;
    style.scale_y = scale_y;
    style.h_align = static_cast<std::uint8_t>(align);
    style.button_colors = m.button_colors;
    style.color = {static_cast<std::uint8_t>(colour & 0xFF), static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                   static_cast<std::uint8_t>((colour >> 16) & 0xFF), text_alpha(colour, alpha)};
    if (max_width > 0)
        for (int pass = 0; pass < 2; ++pass) {
            const float width = menu::layout_menu_text(text, style, 0, 0).width;
            if (width > max_width) style.scale_x *= max_width / width;
        }
    const menu::LaidText laid = menu::layout_menu_text(text, style, x, y);
    const Mapping map;
    const float share = unit_clamp(alpha);
    for (const menu::LaidGlyph& g : laid.glyphs) {
        if (!g.font || g.picture_width == 0 || g.picture_height == 0) continue;
        // Glyphs from another font, such as the button font set above, use variant 1 whatever
        // variant the caller asked for.
        SDL_Texture* texture = m.glyph_texture(g.font, g.font == spec.font ? spec.variant : 1);
        if (!texture) continue;
        SDL_SetTextureColorMod(texture, g.color.r, g.color.g, g.color.b);
        SDL_SetTextureAlphaMod(texture, torv::saturate_cast<std::uint8_t>(share * g.color.a));
        const SDL_FRect source{static_cast<float>(g.picture_x), static_cast<float>(g.picture_y),
                               static_cast<float>(g.picture_width), static_cast<float>(g.picture_height)};
        const SDL_FRect target = map.rect(g.x, g.y, g.width, g.height);
        if (!hud_detail::drawable(target)) continue;
        SDL_RenderTexture(m.renderer, texture, &source, &target);
    }
}

} // namespace kelv
