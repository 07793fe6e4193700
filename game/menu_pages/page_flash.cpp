/*
 * Plays vector movies for a page widget: the movie is read and decoded on first use, timed by a
 * clock kept for the widget, scaled to fit the widget's rectangle, and drawn as textured quads.
 * Each call goes through loading, clock pruning, timing, sampling the movie's sprites at that
 * time, then drawing. Quads sharing a texture are gathered into one batch, while on the software
 * renderer a quad of whole pixels may instead be drawn from a copy resampled earlier. Both ways
 * share one painting order, so a pending batch is flushed before a copy is drawn. The loaded
 * movies, clocks and scratch buffers live in the drawer and rely on `frame` advancing between
 * passes.
 */
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "game/menu/project.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace kelv {

using menu::LiveWidget;
using menu::Rect;

namespace {

// In frames: ten seconds at the 60 frames a second by which the clocks count.
constexpr std::uint64_t kClockAge = 600;

// "//a/b" gives "a/b"; a path of slashes alone gives an empty string.
std::string without_leading_slashes(const std::string& path) {
    const auto at = path.find_first_not_of('/');
    return at == std::string::npos ? std::string() : path.substr(at);
}

float finite_or(double v, float fallback) { return std::isfinite(v) ? static_cast<float>(v) : fallback; }

// Resampled copies of a movie: at most this many, of at most this many pixels in all.
constexpr std::size_t kResampledItems = 4096;
// 4,194,304 pixels, or 16 MiB at four bytes each. The count is kept in each movie's entry, so the
// limit holds per movie, not for the drawer as a whole.
constexpr std::uint64_t kResampledPixels = std::uint64_t{4} << 20;

bool software_renderer(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    return name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0;
}

// The 1e7 bound stays below 2^24, up to which a float holds every whole number exactly, and makes
// the later casts to int well defined. NaN and infinity fail the test.
bool whole_number(float v) { return std::isfinite(v) && std::fabs(v) < 1e7f && std::floor(v) == v; }

// 64 & 63 is 0, so 64 passes; 96 & 95 is 64, so 96 does not. Zero and negative sizes are refused
// first.
bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The pixels, relative to the viewport, where the software renderer draws an axis-aligned
// textured quad of whole pixels by resampling its texels to the quad's size and blending
// that: the viewport within the target and the clip, at render scale 1 without a logical
// size. Empty when a copy resampled beforehand might not land as the quad would.
SDL_Rect copy_area(SDL_Renderer* renderer) {
    float sx = 0, sy = 0;
    int lw = 0, lh = 0, ow = 0, oh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_Rect viewport{};
    if (!SDL_GetRenderScale(renderer, &sx, &sy) || sx != 1 || sy != 1 ||
        !SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) || mode != SDL_LOGICAL_PRESENTATION_DISABLED ||
        !SDL_GetRenderViewport(renderer, &viewport) || !SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh))
        return {};
    // The target is shifted into viewport coordinates, as the clip rectangle already is. With a
    // viewport at (100, 50) of width 600 on a target 640 wide, the target spans x -100 to 540 and
    // the usable part is 0 to 540.
    const SDL_Rect target{-viewport.x, -viewport.y, ow, oh};
    const SDL_Rect view{0, 0, viewport.w, viewport.h};
    SDL_Rect inside{};
    if (!SDL_GetRectIntersection(&target, &view, &inside)) return {};
    if (SDL_RenderClipEnabled(renderer)) {
        SDL_Rect clip{};
        if (!SDL_GetRenderClipRect(renderer, &clip) || !SDL_GetRectIntersection(&inside, &clip, &inside)) return {};
    }
    return inside;
}

} // namespace

float PageDrawer::font_height(const std::string& font) const {
    const auto it = fonts_.find(font);
    return it != fonts_.end() && it->second ? static_cast<float>(it->second->line_height) : 12.0f;
}

// The rectangle serves as its own clip; without a widget identity or caret the text is drawn as
// plain, static text.
void PageDrawer::text_face(const menu::Widget& layout, const Rect& rect, float opacity) {
    text(layout, rect, opacity, rect, nullptr, false);
}

// Clocks are keyed by widget address, which a new widget may reuse. An expired weak pointer shows
// that the entry belonged to an earlier widget, so it counts as no clock.
const PageDrawer::Clock* PageDrawer::clock_of(const LiveWidget& widget) const {
    const auto it = clocks_.find(&widget);
    return it == clocks_.end() || it->second.widget.expired() ? nullptr : &it->second;
}

// The pointer stays good while other movies are added, since a std::map does not move its nodes.
const PageDrawer::Flash* PageDrawer::flash_of(const std::string& key) const {
    const auto it = flashes_.find(key);
    return it == flashes_.end() ? nullptr : &it->second;
}

void PageDrawer::flash(const LiveWidget& w, const Rect& rect, float opacity) {
    const menu::Widget& L = w.widget;
    const std::string path = L.text("flash_path");
    if (path.empty()) return;
    const bool from_disk = L.number("from_disk", 0) != 0;
    // The page name is part of a project key, so the same path on two pages gives two entries,
    // such as "a|x" and "b|x".
    const std::string key = from_disk ? "/" + path : page_ + "|" + path;

    Flash& entry = flashes_[key];
    if (!entry.tried) {
        // Set before reading, so a missing or broken movie costs one attempt and not one per
        // frame.
        entry.tried = true;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (from_disk) {
            if (services_.read) bytes = services_.read(without_leading_slashes(path));
        } else if (project_) {
            bytes = project_->entry(page_, path);
        }
        // The size test comes first and keeps the four-byte comparison within the data. Data
        // failing either test leaves the entry not ready, without a log line.
        if (bytes && bytes->size() > 191 && std::equal(bytes->begin(), bytes->begin() + 4, "STRB")) {
            const bool software = software_renderer(services_.renderer);
            const auto keep_picture = [&entry](const torv::Tex1::Image& picture) {
                // Runs before the new texture is pushed, so padding to the texture count puts this
                // picture at the image's own index. For image 2 the list is padded to two entries
                // and the picture becomes entry 2.
                entry.pictures.resize(entry.textures.size());
                std::unique_ptr<SDL_Surface, SurfaceDeleter> kept(SDL_CreateSurface(
                    static_cast<int>(picture.width), static_cast<int>(picture.height), SDL_PIXELFORMAT_RGBA32));
                if (!kept) return;
                // Copied row by row because a surface's pitch may be wider than width × 4.
                for (std::uint32_t row = 0; row < picture.height; ++row)
                    std::memcpy(static_cast<std::uint8_t*>(kept->pixels) + std::size_t{row} * kept->pitch,
                                picture.pixels.data() + std::size_t{row} * picture.width, std::size_t{picture.width} * 4);
                entry.pictures.push_back(std::move(kept));
            };
            try {
                entry.movie = menu::FlashMovie::parse(*bytes);
                for (const menu::FlashImage& image : entry.movie.images) {
                    std::unique_ptr<SDL_Texture, TextureDeleter> texture;
                    const std::span<const std::uint8_t> all(*bytes);
                    // The sum is made in 64 bits so that a large offset and size cannot wrap past
                    // the check. An image that fails here keeps a null texture, and the rest of
                    // the movie still loads.
                    if (std::uint64_t{image.offset} + image.size <= all.size() &&
                        torv::Tex1::is_tex1(all.subspan(image.offset, image.size))) {
                        const auto set_bytes = all.subspan(image.offset, image.size);
                        const torv::Tex1 set = torv::Tex1::parse(set_bytes);
                        if (set.textures.empty()) throw torv::FormatError("an image has no texture");
                        auto memory = std::make_unique<torv::GsMemory>();
                        set.upload(set_bytes, *memory);
                        const torv::Tex1::Image picture = set.decode(*memory, 0);
                        // The texture upload and the surface copy both read width × height texels,
                        // so a shorter pixel list must not reach them.
                        if (picture.width > 0 && picture.height > 0 &&
                            picture.pixels.size() >= std::uint64_t{picture.width} * picture.height) {
                            texture.reset(SDL_CreateTexture(services_.renderer, SDL_PIXELFORMAT_RGBA32,
                                                            SDL_TEXTUREACCESS_STATIC, static_cast<int>(picture.width),
                                                            static_cast<int>(picture.height)));
                            if (texture) {
                                SDL_UpdateTexture(texture.get(), nullptr, picture.pixels.data(),
                                                  static_cast<int>(picture.width * 4));
                                SDL_SetTextureScaleMode(texture.get(), SDL_SCALEMODE_LINEAR);
                                if (software) keep_picture(picture);
                            }
                        }
                    }
                    // Pushed even when null: sprites refer to images by index, and skipping one
                    // would shift all later ones.
                    entry.textures.push_back(std::move(texture));
                    if (software) entry.pictures.resize(entry.textures.size());
                }
                entry.ready = true;
            } catch (const std::exception& e) {
                // Textures made before the error are released. `ready` stays false and `tried`
                // true, so later calls draw nothing and do not load again.
                entry.textures.clear();
                entry.pictures.clear();
                torv::log_message(torv::LogLevel::Warn, "Flash %s: %s", path.c_str(), e.what());
            }
        }
    }

    // Clocks of widgets gone or long unseen go, once a frame.
    if (clocks_pruned_ != frame) {
        // Done before the `ready` test, so a movie that failed to load still lets old clocks go.
        // The `frame > used` test keeps the unsigned subtraction from wrapping if the frame
        // counter was set back.
        clocks_pruned_ = frame;
        std::erase_if(clocks_, [this](const auto& item) {
            return item.second.widget.expired() || (frame > item.second.used && frame - item.second.used > kClockAge);
        });
    }

    if (!entry.ready) return;
    const menu::FlashMovie& movie = entry.movie;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes,
    // which are divided by below.
    if (!(movie.width > 0) || !(movie.height > 0)) return;

    Clock& clock = clocks_[&w];
    // True for an entry just created as well as for a reused address. The fresh clock has an empty
    // key, which differs from the movie's key and so forces the start below.
    if (clock.widget.expired()) clock = Clock{w.weak_from_this()};
    const double restarts_number = L.number("flash_restarts", 0);
    // Clamped before the cast, as converting an out-of-range double to an integer is undefined.
    const auto restarts = static_cast<std::int32_t>(
        std::isfinite(restarts_number) ? std::clamp(restarts_number, -2147483648.0, 2147483647.0) : 0.0);
    // Playback starts over for another movie, a changed restart count, or a frame counter that
    // went back; in the last case `frame - start_frame` would wrap to a huge time.
    if (clock.key != key || clock.restarts != restarts || frame < clock.start_frame) {
        clock.key = key;
        clock.restarts = restarts;
        clock.start_frame = frame;
        const double at = L.number("flash_restart_at", 0);
        clock.start_time = std::isfinite(at) ? at : 0.0;
    }
    clock.used = frame;
    // Time follows drawn frames, not the wall clock: 90 frames after a start at 0 gives 1.5
    // seconds.
    double t = clock.start_time + static_cast<double>(frame - clock.start_frame) / 60.0;
    if (movie.length > 0 && movie.frame_rate > 0) {
        const double duration = movie.length / static_cast<double>(movie.frame_rate);
        if (duration > 0 && std::isfinite(duration) && t >= duration) {
            // Looping is the default; only a "repeat" that is present and 0 holds the end. With 60
            // movie frames at 30 a second the duration is 2, so t = 5 becomes 1 when looping and 2
            // when held.
            const bool once = L.find("repeat") && L.number("repeat", 1) == 0;
            t = once ? duration : std::fmod(t, duration);
        }
    }
    clock.shown = t;

    // One scale for both axes keeps the movie's proportions, and the spare space is split evenly.
    // A 640 × 480 movie in a 320 × 480 rectangle gets s = 0.5, ox = rect.x and oy = rect.y + 120.
    const float s = std::min(rect.width / movie.width, rect.height / movie.height);
    if (!std::isfinite(s)) return;
    const float ox = rect.x + (rect.width - s * movie.width) / 2;
    const float oy = rect.y + (rect.height - s * movie.height) / 2;
    movie.at(static_cast<float>(t), sprites_);

    SDL_Renderer* renderer = services_.renderer;
    // Pictures are kept on the software renderer only, so elsewhere the area is empty and `copy`
    // declines at its first test.
    const SDL_Rect area = entry.pictures.empty() ? SDL_Rect{} : copy_area(renderer);
    if (entry.resampled_pruned != frame) {
        entry.resampled_pruned = frame;
        // Copies used in this frame or the one before stay: at frame 10, one last used at 9 is
        // kept and one from 8 goes. Only entries with a texture were charged to the pixel budget,
        // so only they give back their covered width × height (key items 5 and 6).
        std::erase_if(entry.resampled, [&](const auto& item) {
            if (item.second.used + 1 >= frame) return false;
            if (item.second.texture) entry.resampled_pixels -= std::uint64_t{static_cast<std::uint32_t>(item.first[5])} *
                                                               static_cast<std::uint32_t>(item.first[6]);
            return true;
        });
    }

    // Consecutive items of one texture go to the renderer as one batch.
    std::vector<SDL_Vertex>& vertices = flash_vertices_;
    std::vector<int>& indices = flash_indices_;
    vertices.clear();
    indices.clear();
    SDL_Texture* batch = nullptr;
    // Colours travel in the vertices, so the texture's own modulation is reset to neutral. `batch`
    // keeps its texture, letting later items of the same one carry on after a flush.
    const auto flush = [&] {
        if (batch && !indices.empty()) {
            SDL_SetTextureColorMod(batch, 255, 255, 255);
            SDL_SetTextureAlphaMod(batch, 255);
            SDL_SetTextureBlendMode(batch, SDL_BLENDMODE_BLEND);
            SDL_RenderGeometry(renderer, batch, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
        }
        vertices.clear();
        indices.clear();
    };
    // The copy found last, as neighbouring items often share one.
    Resampled* last = nullptr;
    std::array<int, 7> last_key{};
    // Draws an item from its resampled copy, blended as the renderer would blend the quad;
    // false when the quad is not one the copy stands for or there is no copy yet.
    const auto copy = [&](const menu::FlashSprite& item, const SDL_FPoint (&p)[4], const SDL_FColor& colour) {
        if (area.w <= 0 || area.h <= 0 || static_cast<std::size_t>(item.image) >= entry.pictures.size()) return false;
        SDL_Surface* picture = entry.pictures[static_cast<std::size_t>(item.image)].get();
        // Multiplying a texture coordinate by a power of two is exact in a float, so the
        // whole-texel test below is not upset by rounding.
        if (!picture || !power_of_two(picture->w) || !power_of_two(picture->h)) return false;
        // The corners run clockwise from the top left; these equalities hold only for a quad with
        // horizontal and vertical edges. Mirrored ones fall out below, where width and height must
        // be above 0.
        if (p[0].y != p[1].y || p[2].y != p[3].y || p[0].x != p[3].x || p[1].x != p[2].x) return false;
        if (!whole_number(p[0].x) || !whole_number(p[0].y) || !whole_number(p[2].x) || !whole_number(p[2].y))
            return false;
        const float dx = p[0].x, dy = p[0].y, dw = p[2].x - p[0].x, dh = p[2].y - p[0].y;
        // The quad must lie wholly inside the area; one cut by an edge goes through the normal
        // batch.
        if (!(dw > 0) || !(dh > 0) || dx < static_cast<float>(area.x) || dy < static_cast<float>(area.y) ||
            dx + dw > static_cast<float>(area.x + area.w) || dy + dh > static_cast<float>(area.y + area.h))
            return false;
        const float u0 = item.uv[0] * static_cast<float>(picture->w), u1 = item.uv[2] * static_cast<float>(picture->w);
        const float v0 = item.uv[1] * static_cast<float>(picture->h), v1 = item.uv[3] * static_cast<float>(picture->h);
        if (!whole_number(u0) || !whole_number(u1) || !whole_number(v0) || !whole_number(v1) || u0 < 0 || v0 < 0 ||
            !(u1 > u0) || !(v1 > v0) || u1 > static_cast<float>(picture->w) || v1 > static_cast<float>(picture->h))
            return false;
        const SDL_Rect from{static_cast<int>(u0), static_cast<int>(v0), static_cast<int>(u1 - u0),
                            static_cast<int>(v1 - v0)};
        const int w = static_cast<int>(dw), h = static_cast<int>(dh);
        // A quad of the texels' own size is copied as it is: nothing to resample.
        if (from.w == w && from.h == h) return false;
        // The position is left out, so an item that moves by whole pixels keeps its copy, while a
        // change of size needs a new one.
        const std::array<int, 7> key{item.image, from.x, from.y, from.w, from.h, w, h};
        if (!last || key != last_key) {
            const auto found = entry.resampled.find(key);
            if (found == entry.resampled.end()) {
                // Seen once: a copy pays off only for an item that stays.
                if (entry.resampled.size() < kResampledItems) entry.resampled[key].used = frame;
                last = nullptr;
                return false;
            }
            last = &found->second;
            last_key = key;
        }
        Resampled& kept = *last;
        kept.used = frame;
        if (!kept.texture) {
            const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(w)} * static_cast<std::uint32_t>(h);
            // Running out of budget is not marked as a failure, so the copy is tried again once
            // pruning frees pixels. Copies of 640 × 480 take 307,200 each: thirteen fit, a
            // fourteenth does not.
            if (kept.failed || entry.resampled_pixels + pixels > kResampledPixels) return false;
            // Assumed failed until the end, so each early return below leaves the mark, and the
            // work is not repeated while the entry lives.
            kept.failed = true;
            const std::unique_ptr<SDL_Surface, SurfaceDeleter> scaled(SDL_CreateSurface(w, h, picture->format));
            if (!scaled || !SDL_StretchSurface(picture, &from, scaled.get(), nullptr, SDL_SCALEMODE_LINEAR)) return false;
            std::unique_ptr<SDL_Texture, TextureDeleter> texture(
                SDL_CreateTexture(renderer, picture->format, SDL_TEXTUREACCESS_STATIC, w, h));
            if (!texture || !SDL_UpdateTexture(texture.get(), nullptr, scaled->pixels, scaled->pitch) ||
                !SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND))
                return false;
            kept.failed = false;
            kept.texture = std::move(texture);
            entry.resampled_pixels += pixels;
        }
        // Earlier batched quads must reach the renderer first, or they would be painted over this
        // copy.
        flush();
        // The tint starts at -1, which differs from an ordinary colour, so a new copy gets its
        // modulation set; after that, calls are made only on a change.
        if (colour.r != kept.tint.r || colour.g != kept.tint.g || colour.b != kept.tint.b) {
            SDL_SetTextureColorModFloat(kept.texture.get(), colour.r, colour.g, colour.b);
            kept.tint.r = colour.r;
            kept.tint.g = colour.g;
            kept.tint.b = colour.b;
        }
        if (colour.a != kept.tint.a) {
            SDL_SetTextureAlphaModFloat(kept.texture.get(), colour.a);
            kept.tint.a = colour.a;
        }
        const SDL_FRect to{dx, dy, dw, dh};
        SDL_RenderTexture(renderer, kept.texture.get(), nullptr, &to);
        return true;
    };
    for (const menu::FlashSprite& item : sprites_) {
        if (item.image < 0 || static_cast<std::size_t>(item.image) >= entry.textures.size()) continue;
        SDL_Texture* texture = entry.textures[static_cast<std::size_t>(item.image)].get();
        if (!texture) continue;
        const float x0 = ox + s * item.rect[0], y0 = oy + s * item.rect[1];
        const float x1 = ox + s * item.rect[2], y1 = oy + s * item.rect[3];
        // A value that is not finite becomes 0, and for alpha that hides the item. The widget's
        // opacity scales alpha alone.
        const SDL_FColor colour{std::min(finite_or(item.color[0], 0), 1.0f), std::min(finite_or(item.color[1], 0), 1.0f),
                                std::min(finite_or(item.color[2], 0), 1.0f),
                                std::clamp(finite_or(item.color[3] * opacity, 0), 0.0f, 1.0f)};
        const SDL_FPoint p[4] = {pixel(x0, y0), pixel(x1, y0), pixel(x1, y1), pixel(x0, y1)};
        if (copy(item, p, colour)) continue;
        if (texture != batch) {
            flush();
            batch = texture;
        }
        // Indices count from the quad's first vertex: the second quad in a batch has base 4 and
        // adds 4, 5, 6 and 4, 6, 7, two triangles sharing a diagonal.
        const int base = static_cast<int>(vertices.size());
        vertices.push_back(SDL_Vertex{p[0], colour, {item.uv[0], item.uv[1]}});
        vertices.push_back(SDL_Vertex{p[1], colour, {item.uv[2], item.uv[1]}});
        vertices.push_back(SDL_Vertex{p[2], colour, {item.uv[2], item.uv[3]}});
        vertices.push_back(SDL_Vertex{p[3], colour, {item.uv[0], item.uv[3]}});
        for (const int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
    }
    // The loop flushes only on a texture change or before a copy, so the last run of quads is
    // still waiting here.
    flush();
}

} // namespace kelv
