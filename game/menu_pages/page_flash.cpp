#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/base/error.h"
#include "game/menu/project.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/live_widget.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelv {

using menu::LiveWidget;
using menu::Rect;

namespace {

constexpr std::uint64_t kClockAge = 600;

std::string without_leading_slashes(const std::string& path) {
    const auto at = path.find_first_not_of('/');
    return at == std::string::npos ? std::string() : path.substr(at);
}

float finite_or(double v, float fallback) { return std::isfinite(v) ? static_cast<float>(v) : fallback; }

} // namespace

float PageDrawer::font_height(const std::string& font) const {
    const auto it = fonts_.find(font);
    return it != fonts_.end() && it->second ? static_cast<float>(it->second->line_height) : 12.0f;
}

void PageDrawer::text_face(const menu::Widget& layout, const Rect& rect, float opacity) {
    text(layout, rect, opacity, rect, nullptr, false);
}

const PageDrawer::Clock* PageDrawer::clock_of(const LiveWidget& widget) const {
    const auto it = clocks_.find(&widget);
    return it == clocks_.end() || it->second.widget.expired() ? nullptr : &it->second;
}

const PageDrawer::Flash* PageDrawer::flash_of(const std::string& key) const {
    const auto it = flashes_.find(key);
    return it == flashes_.end() ? nullptr : &it->second;
}

void PageDrawer::flash(const LiveWidget& w, const Rect& rect, float opacity) {
    const menu::Widget& L = w.widget;
    const std::string path = L.text("flash_path");
    if (path.empty()) return;
    const bool from_disk = L.number("from_disk", 0) != 0;
    const std::string key = from_disk ? "/" + path : page_ + "|" + path;

    Flash& entry = flashes_[key];
    if (!entry.tried) {
        entry.tried = true;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (from_disk) {
            if (services_.read) bytes = services_.read(without_leading_slashes(path));
        } else if (project_) {
            bytes = project_->entry(page_, path);
        }
        if (bytes && bytes->size() > 191 && std::equal(bytes->begin(), bytes->begin() + 4, "STRB")) {
            try {
                entry.movie = menu::FlashMovie::parse(*bytes);
                for (const menu::FlashImage& image : entry.movie.images) {
                    std::unique_ptr<SDL_Texture, TextureDeleter> texture;
                    const std::span<const std::uint8_t> all(*bytes);
                    if (std::uint64_t{image.offset} + image.size <= all.size() &&
                        torv::Tex1::is_tex1(all.subspan(image.offset, image.size))) {
                        const auto set_bytes = all.subspan(image.offset, image.size);
                        const torv::Tex1 set = torv::Tex1::parse(set_bytes);
                        if (set.textures.empty()) throw torv::FormatError("an image has no texture");
                        auto memory = std::make_unique<torv::GsMemory>();
                        set.upload(set_bytes, *memory);
                        const torv::Tex1::Image picture = set.decode(*memory, 0);
                        if (picture.width > 0 && picture.height > 0 &&
                            picture.pixels.size() >= std::uint64_t{picture.width} * picture.height) {
                            texture.reset(SDL_CreateTexture(services_.renderer, SDL_PIXELFORMAT_RGBA32,
                                                            SDL_TEXTUREACCESS_STATIC, static_cast<int>(picture.width),
                                                            static_cast<int>(picture.height)));
                            if (texture) {
                                SDL_UpdateTexture(texture.get(), nullptr, picture.pixels.data(),
                                                  static_cast<int>(picture.width * 4));
                                SDL_SetTextureScaleMode(texture.get(), SDL_SCALEMODE_LINEAR);
                            }
                        }
                    }
                    entry.textures.push_back(std::move(texture));
                }
                entry.ready = true;
            } catch (const std::exception& e) {
                entry.textures.clear();
                torv::log_message(torv::LogLevel::Warn, "Flash %s: %s", path.c_str(), e.what());
            }
        }
    }

    // Clocks of widgets gone or long unseen go, once a frame.
    if (clocks_pruned_ != frame) {
        clocks_pruned_ = frame;
        std::erase_if(clocks_, [this](const auto& item) {
            return item.second.widget.expired() || (frame > item.second.used && frame - item.second.used > kClockAge);
        });
    }

    if (!entry.ready) return;
    const menu::FlashMovie& movie = entry.movie;
    if (!(movie.width > 0) || !(movie.height > 0)) return;

    Clock& clock = clocks_[&w];
    if (clock.widget.expired()) clock = Clock{w.weak_from_this()};
    const double restarts_number = L.number("flash_restarts", 0);
    const auto restarts = static_cast<std::int32_t>(
        std::isfinite(restarts_number) ? std::clamp(restarts_number, -2147483648.0, 2147483647.0) : 0.0);
    if (clock.key != key || clock.restarts != restarts || frame < clock.start_frame) {
        clock.key = key;
        clock.restarts = restarts;
        clock.start_frame = frame;
        const double at = L.number("flash_restart_at", 0);
        clock.start_time = std::isfinite(at) ? at : 0.0;
    }
    clock.used = frame;
    double t = clock.start_time + static_cast<double>(frame - clock.start_frame) / 60.0;
    if (movie.length > 0 && movie.frame_rate > 0) {
        const double duration = movie.length / static_cast<double>(movie.frame_rate);
        if (duration > 0 && std::isfinite(duration) && t >= duration) {
            const bool once = L.find("repeat") && L.number("repeat", 1) == 0;
            t = once ? duration : std::fmod(t, duration);
        }
    }
    clock.shown = t;

    const float s = std::min(rect.width / movie.width, rect.height / movie.height);
    if (!std::isfinite(s)) return;
    const float ox = rect.x + (rect.width - s * movie.width) / 2;
    const float oy = rect.y + (rect.height - s * movie.height) / 2;
    movie.at(static_cast<float>(t), sprites_);
    // Consecutive items of one texture go to the renderer as one batch.
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batch = nullptr;
    const auto flush = [&] {
        if (batch && !indices.empty()) {
            SDL_SetTextureColorMod(batch, 255, 255, 255);
            SDL_SetTextureAlphaMod(batch, 255);
            SDL_SetTextureBlendMode(batch, SDL_BLENDMODE_BLEND);
            SDL_RenderGeometry(services_.renderer, batch, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size()));
        }
        vertices.clear();
        indices.clear();
    };
    for (const menu::FlashSprite& item : sprites_) {
        if (item.image < 0 || static_cast<std::size_t>(item.image) >= entry.textures.size()) continue;
        SDL_Texture* texture = entry.textures[static_cast<std::size_t>(item.image)].get();
        if (!texture) continue;
        if (texture != batch) {
            flush();
            batch = texture;
        }
        const float x0 = ox + s * item.rect[0], y0 = oy + s * item.rect[1];
        const float x1 = ox + s * item.rect[2], y1 = oy + s * item.rect[3];
        const SDL_FColor colour{std::min(finite_or(item.color[0], 0), 1.0f), std::min(finite_or(item.color[1], 0), 1.0f),
                                std::min(finite_or(item.color[2], 0), 1.0f),
                                std::clamp(finite_or(item.color[3] * opacity, 0), 0.0f, 1.0f)};
        const int base = static_cast<int>(vertices.size());
        vertices.push_back(SDL_Vertex{pixel(x0, y0), colour, {item.uv[0], item.uv[1]}});
        vertices.push_back(SDL_Vertex{pixel(x1, y0), colour, {item.uv[2], item.uv[1]}});
        vertices.push_back(SDL_Vertex{pixel(x1, y1), colour, {item.uv[2], item.uv[3]}});
        vertices.push_back(SDL_Vertex{pixel(x0, y1), colour, {item.uv[0], item.uv[3]}});
        for (const int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
    }
    flush();
}

} // namespace kelv
