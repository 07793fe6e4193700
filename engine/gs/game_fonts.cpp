/*
 * Turns font files into SDL textures and draws text with them. Loading parses the files, then
 * builds one GameFont per Latin font with up to two textures, one per variant bit. Drawing runs in
 * two steps: text is mapped to glyph references and laid out as quads, then render() copies each
 * quad from the Latin texture or from a kanji atlas page that the owner fills on demand. Fonts
 * point back to their GameFonts and into its parsed files, so both must outlive them.
 */
#include "engine/gs/game_fonts.h"

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"

#include <exception>

namespace torv::text {
namespace {

// Returns null after logging when SDL refuses the texture; callers must check. Static access means
// the pixels arrive later through SDL_UpdateTexture.
SDL_Texture* make_texture(SDL_Renderer* renderer, int width, int height) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) log_message(LogLevel::Warn, "font texture %dx%d: %s", width, height, SDL_GetError());
    return texture;
}

// Blending makes the glyphs' alpha count. Linear filtering also samples neighbouring texels, which
// is why the kanji cells need a border.
void finish_texture(SDL_Texture* texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
}

// The style's size multiplies both scales: size 2 with scale_x 1.5 lays out at 3 horizontally.
LayoutOptions options_of(const TextStyle& style) {
    return LayoutOptions{style.scale_x * style.size, style.scale_y * style.size, style.spacing,
                         style.line_spacing,         style.halign,               style.valign};
}

// Colour and alpha modulation are state of the texture and persist, so they are set again before
// drawing with a texture that other texts share.
void modulate(SDL_Texture* texture, const SDL_Color& colour) {
    SDL_SetTextureColorMod(texture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(texture, colour.a);
}

} // namespace

TextLayout GameFont::layout(float x, float y, std::string_view utf8, const TextStyle& style) const {
    // An empty table is passed as null, so the mapping sees "no table" rather than one without
    // entries.
    const JisTable* jis = owner_->jis().empty() ? nullptr : &owner_->jis();
    const auto refs = map_unicode(utf8_decode(utf8), *font_, owner_->kanji(), jis);
    return layout_text(refs, *font_, owner_->kanji(), x, y, options_of(style));
}

// Game text is mapped straight from its bytes, without the UTF-8 decoding and JIS lookup that
// layout() needs.
TextLayout GameFont::layout_game(float x, float y, std::span<const std::uint8_t> text, const TextStyle& style) const {
    const auto refs = map_game_text(text);
    return layout_text(refs, *font_, owner_->kanji(), x, y, options_of(style));
}

// Runs the full layout at the origin and keeps just its extent; nothing is drawn and no kanji cell
// is painted.
std::pair<float, float> GameFont::measure(std::string_view utf8, const TextStyle& style) const {
    const TextLayout l = layout(0, 0, utf8, style);
    return {l.width, l.height};
}

std::pair<float, float> GameFont::measure_game(std::span<const std::uint8_t> text, const TextStyle& style) const {
    const TextLayout l = layout_game(0, 0, text, style);
    return {l.width, l.height};
}

SDL_FRect GameFont::draw(float x, float y, std::string_view utf8, const TextStyle& style) {
    return render(layout(x, y, utf8, style), style);
}

SDL_FRect GameFont::draw_game(float x, float y, std::span<const std::uint8_t> text, const TextStyle& style) {
    return render(layout_game(x, y, text, style), style);
}

// Quads carry no colour or variant, so both come from `style`. A glyph whose texture is
// unavailable is skipped, yet the returned box is still that of the whole layout.
SDL_FRect GameFont::render(const TextLayout& layout, const TextStyle& style) {
    const int v = style.variant & 1;
    SDL_Texture* latin = textures_[v];
    const auto [scale_x, scale_y] = texture_scales_[v];
    if (latin) modulate(latin, style.colour);
    SDL_Renderer* renderer = owner_->renderer();
    for (const GlyphQuad& q : layout.quads) {
        const SDL_FRect dst{q.x, q.y, q.width, q.height};
        if (q.kind == kGlyphKanji) {
            SDL_FRect src{};
            if (SDL_Texture* page = owner_->kanji_texture(q.code, style.variant, src)) {
                // Set per glyph because successive kanji may lie on different pages.
                modulate(page, style.colour);
                SDL_RenderTexture(renderer, page, &src, &dst);
            }
        } else if (latin) {
            // Quads address the original picture; the factors move them onto a replacement. With a
            // 256-wide picture replaced by a 1024-wide one, the factor is 4 and source_x 10
            // becomes 40.
            const SDL_FRect src{q.source_x * scale_x, q.source_y * scale_y, q.source_width * scale_x,
                                q.source_height * scale_y};
            SDL_RenderTexture(renderer, latin, &src, &dst);
        }
    }
    return SDL_FRect{layout.x, layout.y, layout.width, layout.height};
}

GameFonts::~GameFonts() { unload(); }

bool GameFonts::load(const Vfs& vfs, SDL_Renderer* renderer, const texture_pack::Pack* pack) {
    unload();
    renderer_ = renderer;
    for (const char* path : {"font/system.fnt", "font/menu.fnt"}) {
        auto bytes = vfs.read(path);
        if (!bytes) {
            log_message(LogLevel::Warn, "fonts: %s missing", path);
            continue;
        }
        try {
            files_.push_back(FontFile::parse(*bytes, pack));
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "fonts: %s: %s", path, e.what());
        }
    }
    // Starts only once files_ is complete, because each GameFont keeps a pointer to a LatinFont
    // inside it. files_ must not change while fonts_ has entries.
    for (const FontFile& file : files_)
        for (const LatinFont& latin : file.fonts) {
            auto font = std::make_unique<GameFont>(*this, latin);
            for (int v = 0; v < 2; ++v) {
                const FontPicture& picture = latin.pictures[v];
                // An empty picture leaves the slot null, which render() handles, and would
                // otherwise divide by zero in the scales below.
                if (picture.width == 0 || picture.height == 0) continue;
                const FontPicture& source = latin.replacements[v].width ? latin.replacements[v] : picture;
                SDL_Texture* texture = make_texture(renderer, static_cast<int>(source.width), static_cast<int>(source.height));
                if (!texture) continue;
                if (!source.texels.empty())
                    SDL_UpdateTexture(texture, nullptr, source.texels.data(), static_cast<int>(4 * source.width));
                finish_texture(texture);
                font->textures_[v] = texture;
                font->texture_scales_[v] = {static_cast<float>(source.width) / static_cast<float>(picture.width),
                                            static_cast<float>(source.height) / static_cast<float>(picture.height)};
            }
            fonts_.push_back(std::move(font));
        }
    // Kanji support is optional: a failure here is logged and does not affect the result. The
    // table is read first, so it stays usable if the kanji font then fails to parse.
    try {
        if (auto table = vfs.read("font/jis2uni.dat")) jis_ = JisTable::parse(*table);
        auto kanji = vfs.read(kanji_font_path(vfs.language()));
        if (!kanji) kanji = vfs.read("font/system.kf");
        if (kanji) kanji_ = std::make_unique<KanjiFont>(KanjiFont::parse(*kanji));
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "fonts: kanji support unavailable: %s", e.what());
    }
    log_message(LogLevel::Info, "fonts: %zu fonts, %zu kanji, %zu JIS codes", fonts_.size(),
                kanji_ ? static_cast<std::size_t>(kanji_->glyph_count) : std::size_t{0}, jis_.size());
    return !fonts_.empty();
}

// Must run while the renderer still exists, since destroying an SDL renderer frees its textures
// too. Pointers obtained from get() or resolve() dangle afterwards. A second call finds nothing
// left to release.
void GameFonts::unload() {
    for (auto& font : fonts_)
        for (SDL_Texture*& texture : font->textures_)
            if (texture) {
                SDL_DestroyTexture(texture);
                texture = nullptr;
            }
    // Fonts go before the files they point into.
    fonts_.clear();
    files_.clear();
    for (int v = 0; v < 2; ++v) {
        for (KanjiPage& page : kanji_pages_[v])
            if (page.texture) SDL_DestroyTexture(page.texture);
        kanji_pages_[v].clear();
        kanji_cache_[v].clear();
    }
    kanji_.reset();
    jis_ = JisTable();
    renderer_ = nullptr;
}

// Needs an exact name. The first match wins, so a font from "font/system.fnt" hides one of the
// same name from "font/menu.fnt".
GameFont* GameFonts::get(std::string_view name) {
    for (auto& font : fonts_)
        if (font->font().name == name) return font.get();
    return nullptr;
}

std::vector<std::string> GameFonts::names() const {
    std::vector<std::string> out;
    for (const auto& font : fonts_) out.push_back(font->font().name);
    return out;
}

// An unknown name falls back to "sw_16", then to the first font, and the suffixes still apply. For
// example, "sw_16*150,75#1" sets the scales to 1.5 and 0.75 and the variant to 1. Settings without
// a suffix keep the caller's values.
GameFont* GameFonts::resolve(std::string_view spec, TextStyle& style) {
    const std::size_t cut = spec.find_first_of("#*,");
    const std::string_view name = spec.substr(0, cut);
    GameFont* font = get(name);
    if (!font) font = get("sw_16");
    if (!font && !fonts_.empty()) font = fonts_.front().get();
    if (!font) return nullptr;
    const auto digits = [&](std::size_t& i) {
        std::uint64_t value = 0;
        while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
            // The cap keeps long digit runs from overflowing while they are still consumed.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(spec[i] - '0'), 1u << 30);
            ++i;
        }
        return static_cast<float>(value);
    };
    std::size_t i = cut == std::string_view::npos ? spec.size() : cut;
    while (i < spec.size()) {
        const char c = spec[i++];
        if (c == '*') {
            const float x = digits(i);
            float y = x;
            if (i < spec.size() && spec[i] == ',') {
                ++i;
                y = digits(i);
            }
            style.scale_x = x * 0.01f;
            style.scale_y = y * 0.01f;
        } else if (c == '#' && i < spec.size()) {
            // Takes a single character: "1" selects variant 1, anything else 0.
            style.variant = spec[i] == '1' ? 1 : 0;
            ++i;
        }
    }
    return font;
}

// Looks the code up in the variant bit's cache, or renders its cell, places it in the next free
// slot and caches the place. `source` is written only when a texture is returned.
SDL_Texture* GameFonts::kanji_texture(std::uint16_t code, FontVariant variant, SDL_FRect& source) {
    if (!kanji_ || !renderer_) return nullptr;
    const std::uint32_t cw = kanji_->cell_width, ch = kanji_->cell_height;
    // A cell with its one-texel border must fit a page at least once each way.
    if (cw == 0 || ch == 0 || cw + 2 > kKanjiPageSide || ch + 2 > kKanjiPageSide) return nullptr;
    const int v = variant & 1;
    // Each slot is two texels larger than the cell. A 24 x 24 cell gives 512 / 26 = 19 per row and
    // 361 per page; slot 20 is column 1, row 1, so its cell starts at (27, 27).
    const int per_row = kKanjiPageSide / static_cast<int>(cw + 2);
    const int rows = kKanjiPageSide / static_cast<int>(ch + 2);
    const auto place = [&](std::int32_t slot) {
        source = SDL_FRect{static_cast<float>((slot % per_row) * static_cast<int>(cw + 2) + 1),
                           static_cast<float>((slot / per_row) * static_cast<int>(ch + 2) + 1), static_cast<float>(cw),
                           static_cast<float>(ch)};
    };
    auto& pages = kanji_pages_[v];
    if (auto it = kanji_cache_[v].find(code); it != kanji_cache_[v].end()) {
        place(it->second.second);
        return pages[static_cast<std::size_t>(it->second.first)].texture;
    }
    std::vector<std::uint32_t> cell(std::size_t{cw} * ch, 0);
    // Rendering comes before any slot is taken, so a code without a glyph uses no atlas space. The
    // failure is not cached and is tried again next time.
    if (!kanji_->render(code, variant, cell.data())) return nullptr;
    if (pages.empty() || pages.back().used >= per_row * rows) {
        SDL_Texture* texture = make_texture(renderer_, kKanjiPageSide, kKanjiPageSide);
        if (!texture) return nullptr;
        // A new SDL texture has undefined contents. Clearing it makes the borders transparent, so
        // filtering at a cell's edge picks up no stray colour.
        const std::vector<std::uint32_t> clear(std::size_t{kKanjiPageSide} * kKanjiPageSide, 0);
        SDL_UpdateTexture(texture, nullptr, clear.data(), 4 * kKanjiPageSide);
        finish_texture(texture);
        pages.push_back(KanjiPage{texture, 0});
    }
    const std::int32_t slot = pages.back().used++;
    place(slot);
    const SDL_Rect rect{static_cast<int>(source.x), static_cast<int>(source.y), static_cast<int>(cw), static_cast<int>(ch)};
    SDL_UpdateTexture(pages.back().texture, &rect, cell.data(), static_cast<int>(4 * cw));
    // Stores the page's index, since a pointer into the page vector would break when it grows.
    kanji_cache_[v][code] = {static_cast<std::int32_t>(pages.size() - 1), slot};
    return pages.back().texture;
}

} // namespace torv::text
