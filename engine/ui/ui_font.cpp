/*
 * Turns UTF-8 text into glyph quads, and measures it, with stb_truetype faces that are parsed once
 * and then shared by the whole process. The first query loads the faces through load_all(), so
 * replaced font bytes have to be set before it. Measuring adds up advances and kerning in font
 * units; drawing walks the text in the same way, so both arrive at the same pen positions. Drawing
 * then groups the placed glyphs by face and pixel size, rasterises missing ones into that pair's
 * atlas, uploads the changed rows and sends one batch per atlas. Atlases belong to a renderer
 * object, while the faces are globals it reads.
 */
#include "engine/ui/ui_font.h"

#include "engine/base/log.h"
#include "engine/render/gamma_pass.h"
#include "engine/ui/font_check.h"
#include "engine/ui/font_data.h"
#include "engine/ui/surface_blend.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace torv {

namespace {

constexpr int kAscii = 95; // space to tilde
constexpr std::size_t kMaxAtlases = 12;
constexpr std::uint32_t kButtonFirst = 0xF0000, kButtonLast = 0xFFFFF;

// One parsed font with its ASCII tables. The metrics are in font units, so they serve any text
// size; info keeps pointing into the font bytes, which therefore have to outlive the face.
struct Face {
    stbtt_fontinfo info{};
    bool loaded = false;
    float cap = 0.7f; // cap height as a fraction of the em
    int units_per_em = 1000;
    int glyph_count = 0;
    int question = 0;
    std::array<int, kAscii> ascii_glyph{};
    std::array<int, kAscii> advance{};
    // Kerning of printable ASCII pairs, [previous][next]; measuring runs often.
    std::vector<std::int16_t> ascii_kern;
};

// Views, not copies: the bytes belong to the embedded arrays or to whoever called
// replace_font_data().
std::array<std::span<const std::uint8_t>, 3> g_data;
std::array<bool, 3> g_replaced{};
std::array<Face, 3> g_faces;
std::once_flag g_once;

// Gives 0 for a character the face cannot show, which callers take as the cue to fall back to the
// question mark.
int find_glyph(const Face& f, std::uint32_t c) {
    const int g = stbtt_FindGlyphIndex(&f.info, static_cast<int>(c));
    // A damaged character map may name glyphs that do not exist.
    return g > 0 && g < f.glyph_count ? g : 0;
}

// Fills one face, or leaves it with loaded false and the default cap height, so cap_height() still
// gives a usable 0.7 of the size for a missing font. The callers test loaded before they touch the
// glyph tables.
void load_face(Face& f, std::span<const std::uint8_t> data, const char* name) {
    f.loaded = false;
    f.cap = 0.7f;
    // The size tests come first so that check_font() sees only data of a plausible length, and the
    // upper bound keeps offsets within an int. stb_truetype does little bounds checking of its
    // own, hence the check before it parses anything.
    bool ok = data.size() > 11 && data.size() < 0x7FFFFFFF && check_font(data);
    if (ok) {
        const int start = stbtt_GetFontOffsetForIndex(data.data(), 0);
        ok = start >= 0 && stbtt_InitFont(&f.info, data.data(), start) != 0;
    }
    if (ok) {
        // unitsPerEm is a big-endian 16-bit value at byte 18 of the head table: bytes 0x03 0xE8
        // give 1000. Zero would make the later divisions by it meaningless; the accepted range is
        // the one the TrueType format allows.
        const std::uint8_t* head = f.info.data + f.info.head;
        f.units_per_em = head[18] << 8 | head[19];
        f.glyph_count = f.info.numGlyphs;
        ok = f.units_per_em >= 16 && f.units_per_em <= 16384;
    }
    if (!ok) {
        log_message(LogLevel::Warn, "UI font %s could not be loaded; using the debug font", name);
        return;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const int h = find_glyph(f, 'H');
    // The top of a flat capital is the cap height: y1 = 1434 in a face of 2048 units gives 0.70.
    // Without an H the default stays.
    if (h && stbtt_GetGlyphBox(&f.info, h, &x0, &y0, &x1, &y1))
        f.cap = static_cast<float>(y1) / static_cast<float>(f.units_per_em);
    // Has to be known before the loop below, which puts it in the place of missing ASCII glyphs.
    f.question = find_glyph(f, '?');
    for (int c = 0; c < kAscii; ++c) {
        int g = find_glyph(f, static_cast<std::uint32_t>(c + 32));
        if (!g) g = f.question;
        f.ascii_glyph[static_cast<std::size_t>(c)] = g;
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&f.info, g, &advance, &lsb);
        f.advance[static_cast<std::size_t>(c)] = advance;
    }
    // 95 x 95 entries, the previous character choosing the row. For "AV" the slots are 33 and 54,
    // so the kerning is at 33 * 95 + 54 = 3189. It is built from ascii_glyph, so that table must
    // be complete by now.
    f.ascii_kern.assign(static_cast<std::size_t>(kAscii) * kAscii, 0);
    for (int a = 0; a < kAscii; ++a)
        for (int b = 0; b < kAscii; ++b)
            f.ascii_kern[static_cast<std::size_t>(a * kAscii + b)] = static_cast<std::int16_t>(stbtt_GetGlyphKernAdvance(
                &f.info, f.ascii_glyph[static_cast<std::size_t>(a)], f.ascii_glyph[static_cast<std::size_t>(b)]));
    // Set last, once the tables are filled, since readers take it as leave to use them.
    f.loaded = true;
}

void load_all() {
    // Concurrent first callers wait here until the faces are complete. Afterwards nothing writes
    // to g_faces, so reading it needs no lock.
    std::call_once(g_once, [] {
        const std::array<std::span<const std::uint8_t>, 3> embedded = {
            std::span<const std::uint8_t>(font_data::kBody, font_data::kBody_size),
            std::span<const std::uint8_t>(font_data::kTitle, font_data::kTitle_size),
            std::span<const std::uint8_t>(font_data::kPrompt, font_data::kPrompt_size)};
        const char* names[] = {"body", "title", "prompt"};
        for (std::size_t i = 0; i < 3; ++i) {
            if (!g_replaced[i]) g_data[i] = embedded[i];
            load_face(g_faces[i], g_data[i], names[i]);
        }
    });
}

// Maps unknown enum values to 0, which keeps the result a valid index into the three-element
// arrays.
std::size_t face_index(FontFace face) {
    const int i = static_cast<int>(face);
    return i == 1 || i == 2 ? static_cast<std::size_t>(i) : 0;
}

const Face& face_of(FontFace face) {
    load_all();
    return g_faces[face_index(face)];
}

// Where a character's glyph comes from, and how it must be sized and placed within a text of
// another face.
struct Source {
    const Face* face;
    FontFace id;
    int glyph;
    float scale;
    float centre; // in ems
};

// Picks the glyph for a character outside the ASCII fast path. It reads g_faces[2] directly, so
// the faces must be loaded already; callers ensure this by getting f from face_of().
Source source(const Face& f, FontFace id, std::uint32_t c) {
    if (c >= kButtonFirst && c <= kButtonLast) {
        const Face& p = g_faces[2];
        if (p.loaded) {
            const int g = find_glyph(p, c - kButtonFirst);
            if (g) {
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                stbtt_GetGlyphBox(&p.info, g, &x0, &y0, &x1, &y1);
                const float em = static_cast<float>(p.units_per_em);
                const float h = static_cast<float>(y1 - y0) / em;
                // Aims at symbols 0.62 of the text size tall, within limits. A symbol 0.5 em tall
                // is scaled by 1.24; one of 0.3 em would need 2.07 and is held at 1.7; one of 0.7
                // em gets the minimum of 1.1.
                const float scale = h > 0 ? std::clamp(0.62f / h, 1.1f, 1.7f) : 1.1f;
                return {&p, FontFace::prompt, g, scale, static_cast<float>(y0 + y1) / 2.0f / em};
            }
        }
    }
    // Also reached by a button character when the button face is missing or has no such glyph; the
    // text's own face then usually ends up showing its question mark.
    int g = find_glyph(f, c);
    if (!g) g = f.question;
    return {&f, id, g, 1.0f, 0.0f};
}

int advance_of(const Face& f, int glyph) {
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&f.info, glyph, &advance, &lsb);
    return advance;
}

FontFace normal(FontFace face) { return static_cast<FontFace>(face_index(face)); }

} // namespace

namespace ui_font {

// Needs i < s.size(), as the lead byte is read unchecked. It moves i by at least one byte, so
// loops over a text always end. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9; C3 41 gives '?' and leaves i
// on the 41, which is read next as 'A'.
std::uint32_t next_char(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;
    // A continuation byte with no lead before it; it is consumed, so a run of them gives one '?'
    // each.
    if (lead < 0xC0) return '?';
    int more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t c = lead & (more == 1 ? 0x1Fu : more == 2 ? 0x0Fu : 0x07u);
    for (; more > 0; --more) {
        if (i >= s.size()) return '?';
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return '?';
        c = c << 6 | (b & 0x3Fu);
        ++i;
    }
    return c;
}

bool available() { return face_of(FontFace::body).loaded && face_of(FontFace::title).loaded; }

bool prompts_available() { return face_of(FontFace::prompt).loaded; }

// Writes the four UTF-8 bytes directly, the first being the same for the whole range. Code 0x41
// becomes F3 B0 81 81, which next_char() reads back as U+F0041 and source() turns into 0x41 again.
// Bits of the code above the lowest 16 are dropped.
std::string prompt_glyph(std::uint32_t code) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(0xF3);
    s[1] = static_cast<char>(0xB0 + ((code >> 12) & 0x0F));
    s[2] = static_cast<char>(0x80 + ((code >> 6) & 0x3F));
    s[3] = static_cast<char>(0x80 + (code & 0x3F));
    return s;
}

float cap_height(FontFace face, float size) { return face_of(face).cap * size; }

// Sums the text's own face in whole font units and converts once at the end, so long texts gather
// no rounding error. Advances of 600 and 650 with kerning of -50 make 1200 units, or 24 at size 20
// with 1000 units per em. The walk has to stay in step with draw(), or measured and drawn widths
// drift apart.
float width(FontFace face, float size, std::string_view text) {
    const Face& f = face_of(face);
    if (!f.loaded) return 0.0f;
    const FontFace id = normal(face);
    std::int64_t sum = 0;
    // Symbols from the button face are counted here, already in canvas units, because their face
    // has its own units per em and scale.
    float extra = 0.0f;
    int previous = -1;       // glyph index
    int previous_ascii = -1; // its ASCII slot when it came from the fast path
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte <= 126) {
            ++i;
            const int slot = byte - 32;
            const int g = f.ascii_glyph[static_cast<std::size_t>(slot)];
            // The table serves two ASCII characters in a row. After a character from the slow path
            // only its glyph index is known, so stb_truetype is asked for the pair.
            if (previous_ascii >= 0)
                sum += f.ascii_kern[static_cast<std::size_t>(previous_ascii * kAscii + slot)];
            else if (previous >= 0)
                sum += stbtt_GetGlyphKernAdvance(&f.info, previous, g);
            sum += f.advance[static_cast<std::size_t>(slot)];
            previous = g;
            previous_ascii = slot;
            continue;
        }
        const Source s = source(f, id, next_char(text, i));
        if (s.face == &f) {
            if (previous >= 0) sum += stbtt_GetGlyphKernAdvance(&f.info, previous, s.glyph);
            sum += advance_of(f, s.glyph);
            previous = s.glyph;
        } else {
            extra += static_cast<float>(advance_of(*s.face, s.glyph)) * s.scale * size /
                     static_cast<float>(s.face->units_per_em);
            // Glyph indices of two faces cannot be kerned with each other, so the next character
            // starts without a predecessor.
            previous = -1;
        }
        previous_ascii = -1;
    }
    return static_cast<float>(sum) * size / static_cast<float>(f.units_per_em) + extra;
}

void replace_font_data(FontFace face, std::span<const std::uint8_t> data) {
    const std::size_t i = face_index(face);
    g_data[i] = data;
    g_replaced[i] = true;
}

} // namespace ui_font

// The renderer's working state: its atlases, the tint cache, and buffers kept between draws to
// reuse their memory. The SDL renderer is not owned and has to outlive this object.
struct UiFontRenderer::Impl {
    // A glyph's place in the atlas in texels, and the offset from pen and baseline to its top left
    // corner in pixels. Texels rather than 0 to 1 coordinates keep records valid when the atlas
    // grows.
    struct Glyph {
        int x = 0, y = 0, w = 0, h = 0, xoff = 0, yoff = 0;
    };
    // The glyphs of one face at one pixel size. The coverage bytes are the master copy; the
    // texture is made from them, and the software path blends from them directly.
    struct Atlas {
        int face = 0;
        int pixel_size = 0;
        // Pixels per font unit: 20 pixels in a face of 1000 units gives 0.02.
        float scale = 1.0f;
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        std::vector<std::uint8_t> coverage;
        // The next free spot, filled left to right in rows. Starting at 1 leaves an empty border,
        // so linear filtering at a glyph's edge does not pick up foreign texels.
        int pen_x = 1, pen_y = 1, row_height = 0;
        // The rows changed since the last upload, the end excluded; empty when first is not below
        // end.
        int dirty_first = 0, dirty_end = 0;
        bool needs_new_texture = true;
        std::unordered_map<int, Glyph> glyphs;
        // The records of the first 512 glyph numbers, found without hashing (null until added;
        // the map's records stay where they are until a reset).
        std::array<const Glyph*, 512> quick{};
        std::uint64_t last_use = 0;
        std::uint64_t resets = 0; // records taken before a reset are gone

        ~Atlas() {
            if (texture) SDL_DestroyTexture(texture);
        }
    };
    // A glyph laid out but not yet drawn. The pen is a whole output pixel column with the origin
    // included, and the shift is how many pixels the glyph is raised above the baseline.
    struct Placed {
        std::uint8_t face;
        int pixel_size;
        int glyph;
        float pen;
        float shift;
        const Glyph* record; // the glyph's record in its atlas while the batch is drawn
    };

    SDL_Renderer* renderer;
    // The software renderer copies each glyph quad as a texture rectangle.
    bool glyph_copies = false;
    std::vector<std::unique_ptr<Atlas>> atlases;
    // A clock that ticks on each atlas or tint lookup. Both caches stamp their entries with it and
    // evict the one with the smallest stamp.
    std::uint64_t uses = 0;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<Placed> placed;
    std::vector<std::pair<int, int>> batches;
    std::vector<std::uint8_t> band;

    explicit Impl(SDL_Renderer* r) : renderer(r) {
        const char* name = r ? SDL_GetRendererName(r) : nullptr;
        glyph_copies = name && std::string_view(name) == SDL_SOFTWARE_RENDERER;
    }

    // What SDL's software renderer draws for quads of two triangles (v0 v1 v2, v0 v2 v3) with
    // v0 top left and v2 bottom right: a copy of the texture rectangle from v0's to v2's
    // coordinates times the texture's size onto the rectangle from v0 to v2, with the colour
    // set on the texture. The colour is set once; the copies are the same.
    void copy_quads(SDL_Texture* texture, float texture_w, float texture_h, SDL_FColor color) {
        SDL_SetTextureAlphaModFloat(texture, color.a);
        SDL_SetTextureColorModFloat(texture, color.r, color.g, color.b);
        SDL_FRect s{}, d{};
        for (std::size_t q = 0; q + 3 < vertices.size(); q += 4)
            if (quad_copy(q, texture_w, texture_h, s, d)) SDL_RenderTexture(renderer, texture, &s, &d);
    }

    // The texture and target rectangles of the quad at vertex q; false when it draws nothing.
    bool quad_copy(std::size_t q, float texture_w, float texture_h, SDL_FRect& s, SDL_FRect& d) const {
        const SDL_Vertex& a = vertices[q];
        const SDL_Vertex& b = vertices[q + 2];
        // Multiplying by the texture size undoes the division made in draw(), giving texels again:
        // 10 / 256 * 256 is 10.
        s = {a.tex_coord.x * texture_w, a.tex_coord.y * texture_h, 0, 0};
        s.w = b.tex_coord.x * texture_w - s.x;
        s.h = b.tex_coord.y * texture_h - s.y;
        d = {a.position.x, a.position.y, b.position.x - a.position.x, b.position.y - a.position.y};
        // A quad collapsed to a point is no rectangle to SDL either: nothing is drawn.
        if (d.w == 0 && d.h == 0) return false;
        return s.w > 0 && s.h > 0;
    }

    // The tints of the last colours blended straight into a software renderer's surface.
    struct TintEntry {
        SDL_FColor color{};
        float color_scale = 0;
        SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
        surface_blend::Tint tint;
        bool valid = false;
        std::uint64_t last_use = 0;
    };
    std::array<TintEntry, 8> tints{};
    struct Copy {
        int sx, sy, w, h, dx, dy;
    };
    std::vector<Copy> copies;

    // Looks up the tint for a colour and target, or computes it over the least recently used
    // entry; unused entries have stamp 0 and go first. Null means this colour cannot be blended
    // directly. The pointer holds only until a later call reuses the entry.
    const surface_blend::Tint* tint_for(SDL_FColor color, const surface_blend::Target& target) {
        ++uses;
        TintEntry* slot = &tints[0];
        for (TintEntry& e : tints) {
            if (e.valid && e.color.r == color.r && e.color.g == color.g && e.color.b == color.b && e.color.a == color.a &&
                e.color_scale == target.color_scale && e.format == target.surface->format) {
                e.last_use = uses;
                return &e.tint;
            }
            if (e.last_use < slot->last_use) slot = &e;
        }
        // The old contents are overwritten even on failure, so valid is written at the same time;
        // a failed entry can then no longer match its former key.
        slot->valid = surface_blend::tint_of(color, target, slot->tint);
        if (!slot->valid) return nullptr;
        slot->color = color;
        slot->color_scale = target.color_scale;
        slot->format = target.surface->format;
        slot->last_use = uses;
        return &slot->tint;
    }

    // The quads blended straight into the surface of a software renderer over one, as
    // copy_quads would have SDL draw them; false leaves them all to SDL (another target, a copy
    // SDL would scale, a colour SDL draws by another blit).
    bool blend_quads(const Atlas& a, SDL_FColor color) {
        surface_blend::Target target;
        if (!surface_blend::target_of(renderer, target)) return false;
        const surface_blend::Tint* tint = tint_for(color, target);
        if (!tint) return false;
        const float aw = static_cast<float>(a.width), ah = static_cast<float>(a.height);
        const SDL_FRect whole{0, 0, aw, ah};
        // Copies are collected first and blended only after every quad has passed. A false from
        // the loop thus leaves the surface untouched, and copy_quads() can draw the whole batch
        // without any glyph landing twice.
        copies.clear();
        SDL_FRect s{}, d{};
        for (std::size_t q = 0; q + 3 < vertices.size(); q += 4) {
            if (!quad_copy(q, aw, ah, s, d)) continue;
            SDL_FRect cut{};
            if (!SDL_GetRectIntersectionFloat(&s, &whole, &cut) || cut.w == 0 || cut.h == 0) continue;
            constexpr float kFar = 1e9f;
            // Converting a float outside the range of int is undefined, so far-off positions are
            // left to SDL. The test is written as a negation so that NaN fails it too.
            if (!(std::fabs(d.x) < kFar && std::fabs(d.y) < kFar && std::fabs(d.w) < kFar && std::fabs(d.h) < kFar))
                return false;
            // SDL's whole pixels of the two rectangles; unequal sizes are scaled by SDL.
            Copy c{static_cast<int>(cut.x), static_cast<int>(cut.y), static_cast<int>(cut.w), static_cast<int>(cut.h),
                   static_cast<int>(d.x), static_cast<int>(d.y)};
            if (c.w != static_cast<int>(d.w) || c.h != static_cast<int>(d.h)) return false;
            // `cut` lies in the atlas, so its whole pixels do too; checked, as the coverage is read.
            if (c.sx < 0 || c.sy < 0 || c.sx + c.w > a.width || c.sy + c.h > a.height) return false;
            c.dx += target.x;
            c.dy += target.y;
            if (c.w > 0 && c.h > 0) copies.push_back(c);
        }
        // What SDL holds queued lands first.
        SDL_FlushRenderer(renderer);
        for (const Copy& c : copies)
            surface_blend::blend(target, *tint,
                                 a.coverage.data() + static_cast<std::size_t>(c.sy) * static_cast<std::size_t>(a.width) +
                                     static_cast<std::size_t>(c.sx),
                                 a.width, c.w, c.h, c.dx, c.dy);
        return true;
    }

    // Finds or creates the atlas of a face and pixel size. The atlases are held by pointer, so the
    // reference survives growth of the vector, but a later call may evict this one together with
    // its texture.
    Atlas& atlas(int face, int size) {
        ++uses;
        for (auto& a : atlases) {
            if (a->face == face && a->pixel_size == size) {
                a->last_use = uses;
                return *a;
            }
        }
        if (atlases.size() >= kMaxAtlases) {
            auto oldest = std::min_element(atlases.begin(), atlases.end(),
                                           [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
            atlases.erase(oldest);
        }
        auto a = std::make_unique<Atlas>();
        const Face& f = g_faces[static_cast<std::size_t>(face)];
        a->face = face;
        a->pixel_size = size;
        a->last_use = uses;
        a->scale = static_cast<float>(size) / static_cast<float>(f.units_per_em);
        // The start size grows with the text: 20 pixels gets 256 x 64, 50 pixels 1024 x 256, 200
        // pixels 2048 x 1024. The width is final, while add_glyph() doubles the height up to 2048
        // when needed.
        a->width = size < 22 ? 256 : size < 43 ? 512 : size < 86 ? 1024 : 2048;
        a->height = size < 22 ? 64 : size < 43 ? 128 : size < 86 ? 256 : size <= 170 ? 512 : size < 342 ? 1024 : 2048;
        a->coverage.assign(static_cast<std::size_t>(a->width) * static_cast<std::size_t>(a->height), 0);
        atlases.push_back(std::move(a));
        return *atlases.back();
    }

    // Empties an atlas that can grow no further, keeping its size. Pointers to its records dangle
    // from here on; quick must be cleared along with the map, and the raised counter tells draw()
    // to fetch its records again.
    static void reset(Atlas& a) {
        std::fill(a.coverage.begin(), a.coverage.end(), std::uint8_t{0});
        a.glyphs.clear();
        a.quick.fill(nullptr);
        a.pen_x = a.pen_y = 1;
        a.row_height = 0;
        a.dirty_first = a.dirty_end = 0;
        a.needs_new_texture = true;
        ++a.resets;
    }

    // Tries the direct table, then the map, then rasterises. The reference is good until the atlas
    // is reset, which adding any further glyph may cause.
    const Glyph& glyph(Atlas& a, int g) {
        const bool quick = g >= 0 && static_cast<std::size_t>(g) < a.quick.size();
        if (quick && a.quick[static_cast<std::size_t>(g)]) return *a.quick[static_cast<std::size_t>(g)];
        if (auto it = a.glyphs.find(g); it != a.glyphs.end()) return it->second;
        const Glyph& added = add_glyph(a, g);
        if (quick) a.quick[static_cast<std::size_t>(g)] = &added;
        return added;
    }

    // Rasterises a glyph into the next free spot and records it. It may grow or reset the atlas on
    // the way, so texture coordinates must be worked out only after the batch's last glyph is in.
    const Glyph& add_glyph(Atlas& a, int g) {
        const Face& f = g_faces[static_cast<std::size_t>(a.face)];
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        if (stbtt_GetGlyphBox(&f.info, g, &bx0, &by0, &bx1, &by1)) {
            x0 = static_cast<int>(std::floor(static_cast<float>(bx0) * a.scale));
            // Font y points up and bitmap y down, so the box's top gives the first row. At scale
            // 0.02 a box from -210 to 710 runs from floor(-14.2) = -15 to ceil(4.2) = 5, which is
            // 20 rows. Rounding outwards keeps partly covered edge pixels.
            y0 = static_cast<int>(std::floor(static_cast<float>(-by1) * a.scale));
            x1 = static_cast<int>(std::ceil(static_cast<float>(bx1) * a.scale));
            y1 = static_cast<int>(std::ceil(static_cast<float>(-by0) * a.scale));
        }
        // The limits guarantee that a glyph fits an empty row and an empty atlas of full height
        // with its border, so there is always a spot after a reset. A larger glyph is cut off at
        // the right or bottom.
        const int w = std::min(x1 - x0, a.width - 2), h = std::min(y1 - y0, 2046);
        // Blank glyphs such as the space are recorded too, without using atlas room, so they are
        // not examined again on each draw; draw() skips them by their size.
        if (w <= 0 || h <= 0) return a.glyphs.emplace(g, Glyph{0, 0, w, h, x0, y0}).first->second;
        // Starts a new row below the tallest glyph of this one, with one empty row between. In a
        // 256 wide atlas a glyph 10 wide at pen 250 would end at 260 and moves down.
        if (a.pen_x + w >= a.width) {
            a.pen_x = 1;
            a.pen_y += a.row_height + 1;
            a.row_height = 0;
        }
        while (a.pen_y + h >= a.height) {
            if (a.height >= 2048) {
                reset(a);
                break;
            }
            a.height *= 2;
            // Rows keep their offsets because the width does not change, so what is already
            // rasterised stays valid; only the texture has to be made anew.
            a.coverage.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), 0);
            a.needs_new_texture = true;
        }
        std::uint8_t* out = a.coverage.data() + static_cast<std::size_t>(a.pen_y) * static_cast<std::size_t>(a.width) +
                            static_cast<std::size_t>(a.pen_x);
        stbtt_MakeGlyphBitmap(&f.info, out, w, h, a.width, a.scale, a.scale, g);
        const Glyph record{a.pen_x, a.pen_y, w, h, x0, y0};
        a.pen_x += w + 1;
        a.row_height = std::max(a.row_height, h);
        if (a.dirty_first >= a.dirty_end) {
            a.dirty_first = record.y;
            a.dirty_end = record.y + h;
        } else {
            a.dirty_first = std::min(a.dirty_first, record.y);
            a.dirty_end = std::max(a.dirty_end, record.y + h);
        }
        return a.glyphs.emplace(g, record).first->second;
    }

    // Brings the texture up to date with the coverage. On failure needs_new_texture stays set and
    // the texture null, so the next draw tries again.
    bool upload(Atlas& a) {
        if (a.needs_new_texture) {
            if (a.texture) SDL_DestroyTexture(a.texture);
            a.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, a.width, a.height);
            if (!a.texture) return false;
            SDL_SetTextureBlendMode(a.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(a.texture, SDL_SCALEMODE_LINEAR);
            a.needs_new_texture = false;
            // A new texture has undefined contents, so all rows are sent, not just the changed
            // ones.
            a.dirty_first = 0;
            a.dirty_end = a.height;
        } else if (a.dirty_first >= a.dirty_end) {
            return true;
        }
        const std::size_t rows = static_cast<std::size_t>(a.dirty_end - a.dirty_first);
        const std::size_t texels = rows * static_cast<std::size_t>(a.width);
        band.resize(texels * 4);
        const std::uint8_t* in = a.coverage.data() + static_cast<std::size_t>(a.dirty_first) * static_cast<std::size_t>(a.width);
        for (std::size_t i = 0; i < texels; ++i) {
            // White texels with the coverage as alpha let the vertex colour or the colour
            // modulation tint the glyph. In this format alpha is the fourth byte on little-endian
            // machines.
            band[i * 4] = band[i * 4 + 1] = band[i * 4 + 2] = 255;
            band[i * 4 + 3] = in[i];
        }
        const SDL_Rect rect{0, a.dirty_first, a.width, a.dirty_end - a.dirty_first};
        SDL_UpdateTexture(a.texture, &rect, band.data(), a.width * 4);
        a.dirty_first = a.dirty_end = 0;
        return true;
    }

    // Maps a canvas point to render-target pixels through the viewport, the scale and the
    // logical presentation.
    void target_pixels(float x, float y, float& px, float& py) const {
        SDL_Rect viewport{};
        SDL_GetRenderViewport(renderer, &viewport);
        float sx = 1, sy = 1;
        SDL_GetRenderScale(renderer, &sx, &sy);
        // The viewport's offset is in scaled units, so it is added before scaling. With a logical
        // size of 640 shown in a rectangle 1280 wide at x = 0, a result of 100 then becomes 200.
        px = sx * (static_cast<float>(viewport.x) + x);
        py = sy * (static_cast<float>(viewport.y) + y);
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
        SDL_FRect r{};
        if (SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) && mode != SDL_LOGICAL_PRESENTATION_DISABLED &&
            lw > 0 && lh > 0 && SDL_GetRenderLogicalPresentationRect(renderer, &r)) {
            px = r.x + px * r.w / static_cast<float>(lw);
            py = r.y + py * r.h / static_cast<float>(lh);
        }
    }
};

UiFontRenderer::UiFontRenderer(SDL_Renderer* renderer) : impl_(std::make_unique<Impl>(renderer)) {}

UiFontRenderer::~UiFontRenderer() = default;

// Turning it on has an effect only with SDL's software renderer; with others the triangles stay in
// use.
void UiFontRenderer::set_glyph_copies(bool on) {
    const char* name = impl_->renderer ? SDL_GetRendererName(impl_->renderer) : nullptr;
    impl_->glyph_copies = on && name && std::string_view(name) == SDL_SOFTWARE_RENDERER;
}

std::vector<UiFontRenderer::AtlasInfo> UiFontRenderer::atlases() const {
    std::vector<AtlasInfo> out;
    for (const auto& a : impl_->atlases) out.push_back({a->face, a->pixel_size, a->width, a->height, a->glyphs.size()});
    return out;
}

// Works in three stages: find the mapping from canvas to output pixels, lay the text out in whole
// pixels, then rasterise and draw one batch per atlas. Positions are converted back to canvas
// units at the end, since SDL applies the mapping again.
bool UiFontRenderer::draw(FontFace face_id, float size, float x, float y, std::string_view text, SDL_FColor color) {
    const Face& f = face_of(face_id);
    if (!f.loaded) return false;
    if (text.empty()) return true;
    Impl& m = *impl_;
    const FontFace id = normal(face_id);

    // Output pixels per canvas unit, so that glyphs map one to one onto pixels.
    const bool targeted = SDL_GetRenderTarget(m.renderer) != nullptr;
    const bool to_window = !targeted || render::drawing_to_window(m.renderer);
    float x0 = 0, y0 = 0, x64 = 0, y64 = 0, d = 1;
    if (targeted) {
        if (to_window) {
            m.target_pixels(0, 0, x0, y0);
            // Two points 64 units apart reveal scale and origin without taking the mapping apart.
            // If they land 128 pixels apart the scale is 2, and text of size 18 is rasterised at
            // 36 pixels.
            m.target_pixels(64, 64, x64, y64);
        }
    } else {
        SDL_RenderCoordinatesToWindow(m.renderer, 0, 0, &x0, &y0);
        SDL_RenderCoordinatesToWindow(m.renderer, 64, 64, &x64, &y64);
        // Window coordinates are not pixels on high-density displays; the density converts them.
        if (SDL_Window* window = SDL_GetRenderWindow(m.renderer)) d = SDL_GetWindowPixelDensity(window);
        if (!(d > 0)) d = 1;
    }
    float scale = d * (x64 - x0) / 64.0f, origin_x = d * x0, origin_y = d * y0;
    // A render target that does not stand for the window is drawn at one pixel per unit. The
    // negated test also catches a zero, negative or NaN scale, by which the positions are divided
    // later.
    if (!(scale > 0.01f) || !to_window) {
        scale = 1;
        origin_x = origin_y = 0;
    }
    auto pixel_size = [&](float s) { return static_cast<int>(std::clamp(std::round(scale * s), 4.0f, 512.0f)); };
    const int P = pixel_size(size);
    const float baseline = std::round(y * scale + origin_y);
    const float em = static_cast<float>(f.units_per_em);

    m.placed.clear();
    std::int64_t pen = 0;
    float extra = 0;
    int previous = -1;
    std::size_t i = 0;
    // Glyphs past the right edge of the output are not laid out: a huge text costs no more
    // than what shows.
    int output_w = 0, output_h = 0;
    SDL_GetCurrentRenderOutputSize(m.renderer, &output_w, &output_h);
    // The margin allows for glyphs that reach left of their pen. For an output 1280 wide and 20
    // pixel glyphs the layout stops once a pen has passed 1280 + 80 + 64 = 1424.
    const float right_edge = output_w > 0 ? static_cast<float>(output_w) + 4.0f * static_cast<float>(P) + 64.0f
                                          : std::numeric_limits<float>::infinity();
    int previous_ascii = -1;
    while (i < text.size()) {
        if (!m.placed.empty() && m.placed.back().pen > right_edge) break;
        // Rounds the exact running position each time instead of adding rounded advances, so the
        // error stays within half a pixel however long the text is. It must be called after the
        // kerning is added and before the advance.
        auto column = [&] {
            return std::round((extra + x + static_cast<float>(pen) * size / em) * scale + origin_x);
        };
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte <= 126) {
            // Printable ASCII from the cached tables, as in width().
            ++i;
            const auto slot = static_cast<std::size_t>(byte - 32);
            const int g = f.ascii_glyph[slot];
            if (previous_ascii >= 0)
                pen += f.ascii_kern[static_cast<std::size_t>(previous_ascii) * kAscii + slot];
            else if (previous >= 0)
                pen += stbtt_GetGlyphKernAdvance(&f.info, previous, g);
            m.placed.push_back({static_cast<std::uint8_t>(id), P, g, column(), 0.0f, nullptr});
            pen += f.advance[slot];
            previous = g;
            previous_ascii = static_cast<int>(slot);
            continue;
        }
        previous_ascii = -1;
        const Source s = source(f, id, ui_font::next_char(text, i));
        // Symbols in a text set in the button face itself come this way too and are laid out at
        // the plain size, as in width().
        if (s.face == &f) {
            if (previous >= 0) pen += stbtt_GetGlyphKernAdvance(&f.info, previous, s.glyph);
            m.placed.push_back({static_cast<std::uint8_t>(id), P, s.glyph, column(), 0.0f, nullptr});
            pen += advance_of(f, s.glyph);
            previous = s.glyph;
        } else {
            // Raises the symbol so that its middle sits at half the cap height. With cap 0.7, size
            // 20, centre 0.1 and symbol scale 1.2 that is 7 - 2.4 = 4.6, so 5 pixels at output
            // scale 1.
            const float shift = std::round(scale * (f.cap * size / 2 - size * s.centre * s.scale));
            m.placed.push_back({static_cast<std::uint8_t>(s.id), pixel_size(s.scale * size), s.glyph, column(), shift, nullptr});
            extra += static_cast<float>(advance_of(*s.face, s.glyph)) * s.scale * size /
                     static_cast<float>(s.face->units_per_em);
            previous = -1;
        }
    }

    m.batches.clear();
    // The text's own face comes first, so symbols are drawn after it. Each symbol size forms a
    // batch of its own, as it lives in another atlas.
    m.batches.emplace_back(static_cast<int>(id), P);
    for (const auto& p : m.placed) {
        const std::pair<int, int> key{p.face, p.pixel_size};
        if (std::find(m.batches.begin(), m.batches.end(), key) == m.batches.end()) m.batches.push_back(key);
    }
    for (const auto& batch : m.batches) {
        // Plain names, not a structured binding: Debian's clang cannot capture those.
        const int batch_face = batch.first, batch_size = batch.second;
        Impl::Atlas& a = m.atlas(batch_face, batch_size);
        auto in_batch = [&](const Impl::Placed& p) { return p.face == batch_face && p.pixel_size == batch_size; };
        // All glyphs of the batch are added before the upload and before any coordinate is
        // computed, because each addition may change the atlas height or start it over.
        const std::uint64_t resets = a.resets;
        for (auto& p : m.placed)
            if (in_batch(p)) p.record = &m.glyph(a, p.glyph);
        // The atlas started over while the batch was added: add it all once more.
        const bool retried = a.resets != resets;
        if (retried) {
            const std::uint64_t again = a.resets;
            for (auto& p : m.placed)
                if (in_batch(p)) p.record = &m.glyph(a, p.glyph);
            if (a.resets != again)
                for (auto& p : m.placed) p.record = nullptr;
        }
        if (!m.upload(a)) return false;
        m.vertices.clear();
        m.indices.clear();
        const float aw = static_cast<float>(a.width), ah = static_cast<float>(a.height);
        for (const auto& p : m.placed) {
            if (!in_batch(p)) continue;
            // Even after the retry a glyph can be missing when one text outgrows the whole
            // atlas; it is skipped rather than drawn from texels that now hold another glyph.
            const Impl::Glyph* record = p.record;
            if (!record) {
                const auto it = a.glyphs.find(p.glyph);
                if (it == a.glyphs.end()) continue;
                record = &it->second;
            }
            const Impl::Glyph& g = *record;
            if (g.w <= 0 || g.h <= 0) continue;
            // Undoes the mapping so that SDL lands on the whole pixel again: pen 110, offset 2,
            // origin 10 and scale 2 give (112 - 10) / 2 = 51, which SDL maps back to 112.
            const float left = (p.pen + static_cast<float>(g.xoff) - origin_x) / scale;
            const float top = (baseline - p.shift + static_cast<float>(g.yoff) - origin_y) / scale;
            const float w = static_cast<float>(g.w) / scale, h = static_cast<float>(g.h) / scale;
            const float u0 = static_cast<float>(g.x) / aw, v0 = static_cast<float>(g.y) / ah;
            const float u1 = static_cast<float>(g.x + g.w) / aw, v1 = static_cast<float>(g.y + g.h) / ah;
            const int first = static_cast<int>(m.vertices.size());
            // Corners run clockwise from the top left. quad_copy() relies on this order, taking
            // the first and third vertex as opposite corners.
            m.vertices.push_back({{left, top}, color, {u0, v0}});
            m.vertices.push_back({{left + w, top}, color, {u1, v0}});
            m.vertices.push_back({{left + w, top + h}, color, {u1, v1}});
            m.vertices.push_back({{left, top + h}, color, {u0, v1}});
            for (int k : {0, 1, 2, 0, 2, 3}) m.indices.push_back(first + k);
        }
        if (m.vertices.empty()) continue;
        if (m.glyph_copies) {
            // Direct blending takes the whole batch or nothing, so the fallback draws it from the
            // texture uploaded above.
            if (!m.blend_quads(a, color)) m.copy_quads(a.texture, aw, ah, color);
        } else {
            SDL_RenderGeometry(m.renderer, a.texture, m.vertices.data(), static_cast<int>(m.vertices.size()),
                               m.indices.data(), static_cast<int>(m.indices.size()));
        }
    }
    return true;
}

} // namespace torv
