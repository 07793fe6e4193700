// The page drawer's fills, quadrilaterals, frames, colour chips, graphs and pictures, and the
// texture cache keyed by picture content.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/gs/gs_memory.h"
#include "game/menu/project.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_pages/rgba_texture.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelv {

using menu::Rect;
using menu::Widget;

namespace {

// quad() tests only for kAdditiveBlend, so any other value blends by alpha.
constexpr unsigned kAlphaBlend = 1;
constexpr unsigned kAdditiveBlend = 2;

// Red is the lowest byte of a packed colour and alpha the highest: for 0x80FF0000, k = 3 gives
// 0x80 and k = 2 gives 0xFF.
std::uint8_t channel(std::uint32_t rgba, int k) { return static_cast<std::uint8_t>(rgba >> (8 * k)); }

// Opacity acts on alpha alone: alpha 128 at opacity 0.5 gives 64 / 255, about 0.25. The finite
// test is needed because std::clamp would let a NaN through.
SDL_FColor scaled(std::uint32_t rgba, float opacity) {
    const float alpha = channel(rgba, 3) * opacity / 255;
    return SDL_FColor{channel(rgba, 0) / 255.0f, channel(rgba, 1) / 255.0f, channel(rgba, 2) / 255.0f,
                      std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f};
}

// Only leading slashes go, and a path made of nothing but slashes becomes empty.
std::string strip_slashes(const std::string& path) {
    const auto at = path.find_first_not_of('/');
    return at == std::string::npos ? std::string() : path.substr(at);
}

// Uploads the whole set into a GsMemory and reads back texture 0, so further textures in the set
// are not returned. With face_alpha the altered bytes are uploaded through the set parsed from the
// original ones, which ties both to the same layout. Throws on an empty set; disk_image() catches
// that.
torv::Tex1::Image decode_tex1(const std::vector<std::uint8_t>& bytes, bool face_alpha) {
    const torv::Tex1 set = torv::Tex1::parse(bytes);
    if (set.textures.empty()) throw torv::FormatError("no texture");
    auto memory = std::make_unique<torv::GsMemory>();
    if (face_alpha) {
        const std::vector<std::uint8_t> faced = menu::Project::face_alpha(set, bytes);
        set.upload(faced, *memory);
    } else {
        set.upload(bytes, *memory);
    }
    return set.decode(*memory, 0);
}

} // namespace

// Returns the centre followed by 36 rim points, nine per corner, clockwise on screen from the top
// of the right upper corner. The radius is cut to half the shorter side, so a 100 × 40 rectangle
// with radius 30 gets 20. The negated test turns a zero, negative or NaN radius into an empty
// list, which fill() takes as nothing to draw.
std::vector<SDL_FPoint> rounded_fan(const Rect& r, float radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    if (!(radius > 0)) return {};
    std::vector<SDL_FPoint> fan;
    fan.reserve(37);
    fan.push_back({r.x + r.width / 2, r.y + r.height / 2});
    const float centres[4][2] = {{r.x + r.width - radius, r.y + radius},
                                 {r.x + r.width - radius, r.y + r.height - radius},
                                 {r.x + radius, r.y + r.height - radius},
                                 {r.x + radius, r.y + radius}};
    for (int arc = 0; arc < 4; ++arc)
        for (int k = 0; k < 9; ++k) {
            // Steps of 11.25 degrees make k = 8 land on the arc's end: arc 0 runs from -90 (up) to
            // 0 (right), and arc 1 starts again at 0 about the next centre.
            const double angle = (-90.0 + 90.0 * arc + 11.25 * k) * 3.14159265358979323846 / 180.0;
            fan.push_back({centres[arc][0] + radius * static_cast<float>(std::cos(angle)),
                           centres[arc][1] + radius * static_cast<float>(std::sin(angle))});
        }
    return fan;
}

// Pictures with equal content get the same key and therefore share one texture in cached_. The
// size is hashed too, so the same texels laid out as 2 × 8 and as 4 × 4 differ. The cost grows
// with the texel count, which is why callers remember keys by address.
std::uint64_t picture_key(const torv::Tex1::Image& image) {
    // 64-bit FNV-1a over the size and every texel, two texels a step.
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    std::uint64_t key = 0xCBF29CE484222325ull;
    key = (key ^ image.width) * kPrime;
    key = (key ^ image.height) * kPrime;
    const std::size_t n = image.pixels.size();
    std::size_t i = 0;
    // Testing i + 1 < n avoids the unsigned wrap that n - 1 would have for an empty picture. Five
    // texels take two steps here, and the fifth is hashed alone below.
    for (; i + 1 < n; i += 2)
        key = (key ^ (image.pixels[i] | std::uint64_t{image.pixels[i + 1]} << 32)) * kPrime;
    if (i < n) key = (key ^ image.pixels[i]) * kPrime;
    return key;
}

// Finds or creates the texture for a content key. The size check comes before the cache lookup, so
// a picture with too few texels leaves no entry and rgba_texture() is not handed a short buffer.
// An entry whose texture could not be created stays null and is tried again on the next call.
SDL_Texture* PageDrawer::texture_of(const torv::Tex1::Image& image, std::uint64_t key) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::uint64_t{image.width} * image.height)
        return nullptr;
    Cached& c = cached_[key];
    // Stamped on hits as well as on creation, so the entry records the last frame that asked for
    // it.
    c.used = frame;
    if (c.texture) return c.texture;
    c.texture = rgba_texture(services_.renderer, static_cast<int>(image.width), static_cast<int>(image.height),
                             image.pixels.data());
    return c.texture;
}

// Looks for a remembered key by the picture's address before falling back to hashing every texel.
SDL_Texture* PageDrawer::texture(const torv::Tex1::Image* picture) {
    if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
    if (const auto it = image_keys_.find(picture); it != image_keys_.end()) return texture_of(*picture, it->second);
    // A pack key counts only while its picture is alive: once that is freed, another picture may
    // sit at the same address and would be given the wrong texture.
    if (const auto it = pack_keys_.find(picture); it != pack_keys_.end() && !it->second.first.expired())
        return texture_of(*picture, it->second.second);
    return texture_of(*picture, picture_key(*picture));
}

// Stores a picture in one of the drawer's maps and remembers its key by address. std::map nodes do
// not move when others are added, so the returned pointer stays valid until the entry is erased or
// its image is replaced. An empty result is stored too, which lets pack_image() recognise a name
// that gave nothing.
const torv::Tex1::Image* PageDrawer::kept(std::map<std::string, Kept>& map, const std::string& name,
                                         std::optional<torv::Tex1::Image> image) {
    Kept& k = map[name];
    k.image = std::move(image);
    if (k.image) {
        k.key = picture_key(*k.image);
        image_keys_[&*k.image] = k.key;
    }
    return k.image ? &*k.image : nullptr;
}

const torv::Tex1::Image* PageDrawer::disk_image(const std::string& path) {
    if (const auto it = disk_images_.find(path); it != disk_images_.end() && it->second.image) return &*it->second.image;
    // The order matters: without a reader the path is not marked as tried. Marking it before the
    // work means a failed path is not read again while it stays in tried_, and a generator that
    // asks for the path it is building gets null instead of recursing.
    if (!services_.read || !tried_.insert(path).second) return nullptr;
    try {
        const std::string file = strip_slashes(path);
        if (const auto bytes = services_.read(file)) {
            // Bytes that are present but not a TEX1 end the search; the generator below runs only
            // when the reader returns nothing.
            if (!torv::Tex1::is_tex1(*bytes)) return nullptr;
            const torv::Tex1 set = torv::Tex1::parse(*bytes);
            if (set.textures.empty()) return nullptr;
            // Whether the alpha is reworked depends on the loaded fonts: only without hn_14 does
            // the picture go through Project::face_alpha.
            return kept(disk_images_, path, decode_tex1(*bytes, !fonts_.count("hn_14")));
        }
        auto generated = mod_car_picture(services_.mods, path, [this](const std::string& name) {
            const torv::Tex1::Image* found = disk_image(name);
            return found ? std::optional<torv::Tex1::Image>(*found) : std::nullopt;
        });
        if (generated) return kept(disk_images_, path, std::move(generated));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Menu picture %s: %s", path.c_str(), e.what());
    }
    return nullptr;
}

// Asks the project for the picture on the current page, then generates car and tune pictures that
// it lacks. A project picture is returned as a borrowed pointer: pack_keys_ refers to it weakly
// and does not keep it alive.
const torv::Tex1::Image* PageDrawer::pack_image(const std::string& path) {
    if (project_) {
        try {
            if (const menu::Picture picture = project_->image(page_, path)) {
                auto& entry = pack_keys_[picture.get()];
                // Hash again when the address now belongs to a different picture; otherwise the
                // stored key is reused and the texels are not read.
                if (entry.first.expired() || entry.first.lock() != picture) entry = {picture, picture_key(*picture)};
                return picture.get();
            }
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Menu picture %s: %s", path.c_str(), e.what());
        }
    }
    if (path.find("piece/car_") == std::string::npos && path.find("piece/tune") == std::string::npos) return nullptr;
    // The page is part of the key because project lookups depend on it, so the same path can yield
    // different parts on another page.
    const std::string key = page_ + "|" + path;
    if (const auto it = generated_.find(key); it != generated_.end()) return it->second.image ? &*it->second.image : nullptr;
    // The empty entry goes in before generating, so if the generator throws, the next request
    // finds it and returns null without another attempt.
    generated_[key];
    auto picture = mod_car_picture(services_.mods, path, [this](const std::string& name) -> std::optional<torv::Tex1::Image> {
        if (project_) {
            try {
                if (const menu::Picture p = project_->image(page_, name)) return *p;
            } catch (const std::exception&) {
                // A damaged pack has no picture of that name.
            }
        }
        // Turns a pack name into a disk name when the project has no such part:
        // "/image/piece/car_1.png" becomes "piece/car_1.img". Names that do not end in ".png" have
        // no disk counterpart.
        std::string file = strip_slashes(name);
        if (file.starts_with("image/")) file.erase(0, 6);
        if (!file.ends_with(".png")) return std::nullopt;
        file.replace(file.size() - 4, 4, ".img");
        const torv::Tex1::Image* found = disk_image(file);
        return found ? std::optional<torv::Tex1::Image>(*found) : std::nullopt;
    });
    return kept(generated_, key, std::move(picture));
}

// Draws a rectangle as two triangles sharing the diagonal from top left to bottom right. Corners
// and colours run clockwise from the top left, and corners are texture coordinates from 0 to 1.
// The rectangle is in page units; pixel() places each corner.
void PageDrawer::quad(SDL_Texture* texture, const Rect& r, const SDL_FPoint corners[4], const SDL_FColor colors[4],
                      unsigned blend) {
    const SDL_FPoint at[4] = {pixel(r.x, r.y), pixel(r.x + r.width, r.y), pixel(r.x + r.width, r.y + r.height),
                              pixel(r.x, r.y + r.height)};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = SDL_Vertex{at[i], colors[i], corners[i]};
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    const SDL_BlendMode mode = blend == kAdditiveBlend ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    // SDL takes the blend mode from the texture when there is one and from the renderer's draw
    // state otherwise, so the mode must be set on whichever applies.
    if (texture)
        SDL_SetTextureBlendMode(texture, mode);
    else
        SDL_SetRenderDrawBlendMode(services_.renderer, mode);
    SDL_RenderGeometry(services_.renderer, texture, v, 4, kIndices, 6);
}

// Chooses among a rounded fan, a plain renderer fill and a blended quadrilateral. Four or more
// colours give the corners clockwise from the top left; with fewer, only the first is used. The
// radius counts only when there is exactly one colour.
void PageDrawer::fill(const Rect& r, const std::vector<std::uint32_t>& colors, float opacity, bool additive,
                      float radius) {
    if (colors.empty()) return;
    if (colors.size() == 1 && radius > 0) {
        const std::vector<SDL_FPoint> fan = rounded_fan(r, radius);
        if (fan.empty()) return;
        const SDL_FColor col = scaled(colors[0], opacity);
        std::vector<SDL_Vertex> v;
        v.reserve(fan.size());
        for (const SDL_FPoint& p : fan) v.push_back(SDL_Vertex{pixel(p.x, p.y), col, {0, 0}});
        const int last = static_cast<int>(fan.size()) - 1;
        std::vector<int> indices;
        // With 37 points last is 36, so the loop makes the 35 triangles (0, 1, 2) to (0, 35, 36),
        // and the line after it closes the ring with (0, 36, 1).
        for (int k = 1; k < last; ++k) indices.insert(indices.end(), {0, k, k + 1});
        indices.insert(indices.end(), {0, last, 1});
        SDL_SetRenderDrawBlendMode(services_.renderer, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(services_.renderer, nullptr, v.data(), static_cast<int>(v.size()), indices.data(),
                           static_cast<int>(indices.size()));
        return;
    }
    const bool one_colour = colors.size() < 4 || std::all_of(colors.begin(), colors.begin() + 4,
                                                            [&](std::uint32_t c) { return c == colors[0]; });
    const SDL_FColor first = scaled(colors[0], opacity);
    // Opacity is already in first.a, so a faded colour is kept out of this path. A turned or
    // sheared page needs transformed corners, hence the identity test.
    if (one_colour && !additive && first.a >= 1 && affine_.identity() && r.width >= 0 && r.height >= 0) {
        // An opaque rectangle is the renderer's plain fill: the software renderer fills two
        // triangles, or blends an opaque colour, several times slower.
        SDL_SetRenderDrawColorFloat(services_.renderer, first.r, first.g, first.b, 1);
        SDL_SetRenderDrawBlendMode(services_.renderer, SDL_BLENDMODE_NONE);
        const SDL_FRect dst{offset_x_ + scale_ * r.x, offset_y_ + scale_ * r.y, scale_ * r.width, scale_ * r.height};
        if (std::isfinite(dst.x) && std::isfinite(dst.y) && std::isfinite(dst.w) && std::isfinite(dst.h)) {
            SDL_RenderFillRect(services_.renderer, &dst);
            return;
        }
    }
    SDL_FColor c[4];
    for (int i = 0; i < 4; ++i) c[i] = scaled(colors.size() >= 4 ? colors[static_cast<std::size_t>(i)] : colors[0], opacity);
    const SDL_FPoint none[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    quad(nullptr, r, none, c, additive ? kAdditiveBlend : kAlphaBlend);
}

// A picture passed in wins over the path; otherwise from_disk selects the source. If no texture
// can be had, nothing is drawn.
void PageDrawer::image(const std::string& path, const Rect& r, const std::vector<std::uint32_t>& colors,
                       float opacity, bool additive, const SDL_FPoint* corners, bool from_disk,
                       const torv::Tex1::Image* picture) {
    if (!picture && !path.empty()) picture = from_disk ? disk_image(path) : pack_image(path);
    SDL_Texture* t = texture(picture);
    if (!t) return;
    // Textures are shared through the cache, and the direct path below leaves its tint on them.
    // Without this reset, the tint of an earlier draw would multiply into the vertex colours here.
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    const std::uint32_t first = colors.empty() ? 0xFFFFFFFFu : colors[0];
    // One flat tint over the whole, untransformed picture fits SDL's texture modulation.
    // Per-corner colours, custom texture coordinates or an affine need the quadrilateral further
    // down.
    if (colors.size() <= 3 && !corners && affine_.identity() && r.width >= 0 && r.height >= 0) {
        SDL_SetTextureColorMod(t, channel(first, 0), channel(first, 1), channel(first, 2));
        // Both factors are on different scales: alpha 128 of 255 at opacity 0.5 gives 64, and the
        // clamp holds opacities above 1 to 255.
        const float alpha = channel(first, 3) * opacity;
        SDL_SetTextureAlphaMod(t, torv::saturate_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f)));
        SDL_SetTextureBlendMode(t, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
        const SDL_FRect dst{offset_x_ + scale_ * r.x, offset_y_ + scale_ * r.y, scale_ * r.width, scale_ * r.height};
        SDL_RenderTexture(services_.renderer, t, nullptr, &dst);
        return;
    }
    SDL_FColor c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = colors.size() >= 4 ? menu::corner_color(colors[static_cast<std::size_t>(i)], opacity, true)
                                  : menu::corner_color(first, opacity, false);
    static const SDL_FPoint kWhole[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad(t, r, corners ? corners : kWhole, c, additive ? kAdditiveBlend : kAlphaBlend);
}

// Draws each part of a frame with its own picture, or as a coloured fill when the property is
// empty or the picture is missing or damaged.
void PageDrawer::frame_face(const Widget& L, const Rect& r, const std::vector<std::uint32_t>& colors, float opacity,
                            bool additive) {
    for (const menu::FramePart& part : menu::frame_parts(L, r.width, r.height)) {
        // Part rectangles are relative to the frame: a part at (10, 0) in a frame at (100, 50) is
        // drawn at (110, 50). The colours below use the relative rectangle, so they follow the
        // part's place in the frame.
        const Rect pr{r.x + part.rect.x, r.y + part.rect.y, part.rect.width, part.rect.height};
        const auto pc = menu::frame_part_colors(colors, part.rect, r.width, r.height);
        const std::string name = L.text(part.property);
        menu::Picture picture;
        if (!name.empty() && project_) {
            try {
                picture = project_->image(page_, name, true);
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Menu picture %s: %s", name.c_str(), e.what());
            }
        }
        if (picture) {
            // Recording the key first lets texture() find it by address rather than hashing the
            // picture on each draw. The local shared pointer keeps the picture alive throughout
            // the image() call.
            auto& entry = pack_keys_[picture.get()];
            if (entry.first.expired() || entry.first.lock() != picture) entry = {picture, picture_key(*picture)};
            image(name, pr, pc, opacity, additive, nullptr, false, picture.get());
        } else {
            fill(pr, pc.empty() ? std::vector<std::uint32_t>{0xFFFFFFFFu} : pc, opacity, additive, 0);
        }
    }
}

// Paints up to four colours as horizontal bands, then adds an overlay picture. Bit 24 of each word
// marks it as used; bits 25 to 27 of the first word select the overlay, the gradient and the flip.
// The colours are read from the first word on, so used words must not leave gaps.
void PageDrawer::chip(const Widget& L, const Rect& r, float opacity, const std::vector<std::uint32_t>& colors) {
    std::array<std::uint32_t, 4> k{};
    for (std::size_t i = 0; i < 4; ++i)
        k[i] = static_cast<std::uint32_t>(torv::saturate_cast<std::int64_t>(L.number("chip_" + std::to_string(i), 0)));
    int n = 0;
    for (const std::uint32_t word : k) n += (word >> 24) & 1;
    if (n == 0) return;
    // A gradient needs two colours to run between; a single one is drawn solid.
    const bool gradient = ((k[0] >> 26) & 1) != 0 && n > 1;
    const bool flipped = ((k[0] >> 27) & 1) != 0;
    // Each row lists where its bands end, as fractions of the height. Three solid colours end at
    // 0.5, 0.75 and 1, while three gradient colours make only two bands, ending at 0.5 and 1.
    static constexpr float kSolid[4][4] = {{1}, {0.5f, 1}, {0.5f, 0.75f, 1}, {0.5f, 0.75f, 0.875f, 1}};
    static constexpr float kGradient[4][3] = {{}, {1}, {0.5f, 1}, {0.5f, 0.75f, 1}};
    const int bands = gradient ? n - 1 : n;
    float start = 0;
    for (int i = 0; i < bands; ++i) {
        const float end = gradient ? kGradient[n - 1][i] : kSolid[n - 1][i];
        // Flipping mirrors a band about the middle, so 0 to 0.5 becomes 0.5 to 1. The end colours
        // are swapped below as well, or each gradient would run against the mirrored order.
        const float s = flipped ? 1 - end : start, e = flipped ? 1 - start : end;
        // The top byte carries flags rather than alpha, so it is overwritten with full alpha.
        const std::uint32_t f = k[static_cast<std::size_t>(i)] | 0xFF000000u;
        const std::uint32_t g = (gradient ? k[static_cast<std::size_t>(i + 1)] : k[static_cast<std::size_t>(i)]) | 0xFF000000u;
        const std::uint32_t top = flipped ? g : f, bottom = flipped ? f : g;
        fill(Rect{r.x, r.y + r.height * s, r.width, r.height * (e - s)}, {top, top, bottom, bottom}, opacity, false, 0);
        start = end;
    }
    const char* overlay = ((k[0] >> 25) & 1) != 0 ? "image_path0" : "image_path1";
    image(L.text(overlay), r, colors, opacity, true, nullptr, false, nullptr);
}

// Turns each segment into its own thin rectangle and sends them all in one call. Segment points
// are fractions of the face's rectangle.
void PageDrawer::graph(const Widget& L, const Rect& r, float opacity) {
    const menu::GraphFaceSettings settings = menu::graph_face_settings(L);
    // Half the line width in output units: the offsets are added after pixel() has placed the
    // ends, so the scale must be applied here.
    const float h = settings.line_width * 0.5f * scale_;
    const SDL_FColor col = scaled(settings.color, opacity);
    std::vector<SDL_Vertex> v;
    std::vector<int> indices;
    for (const auto& [f, g] : menu::graph_segments(settings)) {
        const SDL_FPoint a = pixel(r.x + f.x * r.width, r.y + f.y * r.height);
        const SDL_FPoint b = pixel(r.x + g.x * r.width, r.y + g.y * r.height);
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        // A segment of no length has no direction and would divide by zero; the negated test also
        // drops NaN.
        if (!(length > 0) || !std::isfinite(length)) continue;
        const float dx = (b.x - a.x) / length, dy = (b.y - a.y) / length;
        // The perpendicular of the direction, h long. A segment going right has dx = 1 and dy = 0,
        // giving (0, -h), so its corners lie h above and h below the line.
        const float ox = h * dy, oy = -h * dx;
        const int k = static_cast<int>(v.size());
        v.push_back({{a.x + ox, a.y + oy}, col, {0, 0}});
        v.push_back({{a.x - ox, a.y - oy}, col, {0, 0}});
        v.push_back({{b.x + ox, b.y + oy}, col, {0, 0}});
        v.push_back({{b.x - ox, b.y - oy}, col, {0, 0}});
        indices.insert(indices.end(), {k, k + 1, k + 2, k + 1, k + 3, k + 2});
    }
    if (v.empty()) return;
    SDL_SetRenderDrawBlendMode(services_.renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(services_.renderer, nullptr, v.data(), static_cast<int>(v.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

} // namespace kelv
