/*
 * Plays movies on page widgets and composes films whose picture, mask and reflection share one
 * frame. The owner calls begin_frame, then draw for each visible face, then end_frame, which drops
 * the players that draw did not mark. Within draw a widget's player is found or started, updated
 * and shown, with a still standing in for a missing picture, and its picture number goes to
 * report, which raises events through on_event. Players persist between frames, as do the stills
 * and the film's render targets, which belong to one renderer.
 */
#include "game/menu_pages/menu_movies.h"

#include "engine/audio/audio_engine.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "engine/video/ipu.h"
#include "engine/video/movie_player.h"
#include "game/app/app.h"
#include "game/menu_widgets/widgets.h"
#include "game/sound/movie/open_movie.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelv {

using torv::video::MoviePlayer;

namespace {

// NaN and infinity become 0, so the casts to a byte after multiplying by 255 stay in range.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The current picture of a player, in texture pixels, and the size of one field there.
bool field_source(const MoviePlayer& player, const SDL_FRect& screen, SDL_FRect& source) {
    SDL_Texture* texture = player.texture();
    if (!texture) return false;
    if (player.layout_stacked()) {
        SDL_FRect dst;
        player.picture_rects(screen, source, dst);
        return source.w > 0 && source.h > 0;
    }
    // Without the stacked layout the texture is taken as two fields, one above the other, and the
    // upper one is used: 640 x 448 gives a source of 640 x 224.
    float w = 0, h = 0;
    if (!SDL_GetTextureSize(texture, &w, &h)) return false;
    source = SDL_FRect{0, 0, w, h / 2};
    return w > 0 && h > 0;
}

void set_target(SDL_Renderer* renderer, SDL_Texture* texture) { SDL_SetRenderTarget(renderer, texture); }

// Gives -1 for no hook: a missing, non-finite or lower value. The upper bound keeps the cast
// defined where long has 32 bits.
long hook_of(const menu::LiveWidget& widget) {
    if (!widget.widget.find("frame_hook")) return -1;
    const double v = widget.widget.number("frame_hook", -1);
    if (!std::isfinite(v) || v < -1) return -1;
    return static_cast<long>(std::min(v, 2147483647.0));
}

} // namespace

// ---- ExpandedFilm

ExpandedFilm::~ExpandedFilm() {
    // The renderer must still exist here, because SDL frees a renderer's textures along with it.
    for (SDL_Texture* t : {mask_, masked_, reflection_})
        if (t) SDL_DestroyTexture(t);
}

// The size counts only when the texture is first made; later calls reuse it as it is. Success
// leaves the render target changed, so callers save the previous one and put it back.
bool ExpandedFilm::target(SDL_Texture*& texture, int width, int height) {
    if (!texture)
        texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!texture) return false;
    return SDL_SetRenderTarget(renderer_, texture);
}

SDL_GPUTexture* ExpandedFilm::reflection() const {
    if (!reflection_) return nullptr;
    return static_cast<SDL_GPUTexture*>(
        SDL_GetPointerProperty(SDL_GetTextureProperties(reflection_), "SDL.texture.gpu.texture", nullptr));
}

// Scales field coordinates to texture pixels, then stretches the piece over `screen` in the
// current render target. With a field 320 wide, x 480 becomes 240. The texture's colour modulation
// is left alone, which draw_whole relies on for brightness.
void ExpandedFilm::part(const MoviePlayer& player, float x, float y, float w, float h, const SDL_FRect& screen,
                        SDL_BlendMode blend) {
    SDL_FRect field;
    if (!field_source(player, screen, field)) return;
    const float sx = field.w / 640.0f;
    const float sy = field.h / 224.0f;
    const SDL_FRect piece{field.x + x * sx, field.y + y * sy, w * sx, h * sy};
    SDL_Texture* texture = player.texture();
    SDL_SetTextureBlendMode(texture, blend);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderTexture(renderer_, texture, &piece, &screen);
}

// Refreshes the reflection target first, then draws the picture opaquely. Brightness works as a
// colour factor, so 0.5 (level 127) darkens the picture towards black and does not let the page
// through.
void ExpandedFilm::draw_whole(const MoviePlayer& player, const SDL_FRect& screen, float brightness) {
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (target(reflection_, 128, 128)) {
        part(player, 480, 0, 128, 128, SDL_FRect{0, 0, 128, 128}, SDL_BLENDMODE_NONE);
    }
    set_target(renderer_, previous);
    SDL_Texture* texture = player.texture();
    if (!texture) return;
    const auto level = static_cast<std::uint8_t>(clamp01(brightness) * 255);
    SDL_SetTextureColorMod(texture, level, level, level);
    part(player, 0, 0, 320, 224, screen, SDL_BLENDMODE_NONE);
    // Back to white, or the next reflection copied from this texture would be dimmed too.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
}

void ExpandedFilm::draw_masked(const MoviePlayer& player, const SDL_FRect& screen, float opacity) {
    // Written as a negation so that NaN also returns.
    if (!(opacity > 0) || !player.texture()) return;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    const SDL_FRect whole{0, 0, 640, 448};
    if (!target(mask_, 640, 448)) {
        set_target(renderer_, previous);
        return;
    }
    // The first copy replaces last frame's mask and the second adds it again, doubling it with
    // saturation: 100 becomes 200, 140 becomes 255.
    part(player, 320, 0, 160, 224, whole, SDL_BLENDMODE_NONE);
    part(player, 320, 0, 160, 224, whole, SDL_BLENDMODE_ADD);
    if (!target(masked_, 640, 448)) {
        set_target(renderer_, previous);
        return;
    }
    // The picture is multiplied by the mask inside its own target: a picture value of 200 under a
    // mask of 128 leaves about 100.
    part(player, 0, 0, 320, 224, whole, SDL_BLENDMODE_NONE);
    SDL_SetTextureBlendMode(mask_, SDL_BLENDMODE_MOD);
    SDL_RenderTexture(renderer_, mask_, nullptr, nullptr);
    set_target(renderer_, previous);

    // Darken gives page x (1 - mask), and add puts the masked picture on top; both keep the
    // target's alpha. At full opacity a page value of 100 under mask 255 falls to 0 and takes the
    // picture's value, while mask 0 leaves it at 100.
    const SDL_BlendMode darken =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE_MINUS_SRC_COLOR, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    const SDL_BlendMode add =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    // A renderer that refuses the custom modes (the software one) draws neither.
    if (!SDL_SetTextureBlendMode(mask_, darken) || !SDL_SetTextureBlendMode(masked_, add)) return;
    // These blend factors ignore source alpha, so opacity has to scale the colours of both
    // textures.
    const auto level = static_cast<std::uint8_t>(clamp01(opacity) * 255);
    SDL_SetTextureColorMod(mask_, level, level, level);
    SDL_RenderTexture(renderer_, mask_, nullptr, &screen);
    SDL_SetTextureColorMod(masked_, level, level, level);
    SDL_RenderTexture(renderer_, masked_, nullptr, &screen);
    // The mask is multiplied into the picture on the next call, where a leftover modulation would
    // apply the opacity a second time.
    SDL_SetTextureColorMod(mask_, 255, 255, 255);
    SDL_SetTextureColorMod(masked_, 255, 255, 255);
}

// ---- MenuMovies

MenuMovies::MenuMovies(App& app) {
    // Device and volume are copied once, here. Without an audio engine the defaults of Services
    // stay; a device id of 0 becomes the default playback device.
    services_.renderer = app.renderer();
    services_.vfs = app.vfs();
    if (torv::AudioEngine* audio = app.audio()) {
        services_.device = audio->device() ? audio->device() : SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
        services_.volume = audio->music_volume();
    }
}

MenuMovies::MenuMovies(Services services) : services_(std::move(services)) {}

// Players go before the stills. A still that could not be made is kept as a null entry, hence the
// check.
MenuMovies::~MenuMovies() {
    stop_all();
    for (auto& [name, texture] : stills_)
        if (texture) SDL_DestroyTexture(texture);
}

void MenuMovies::begin_frame() {
    for (auto& p : players_) p->seen = false;
    film_drawn = false;
}

// A face left out for a single frame loses its player, so its movie starts anew when it is drawn
// again.
void MenuMovies::end_frame() {
    std::erase_if(players_, [](const std::unique_ptr<Playing>& p) { return !p->seen || p->widget.expired(); });
}

void MenuMovies::stop_all() { players_.clear(); }

// The address alone does not identify a widget, since a new one may be allocated where a dead one
// was; the weak pointer tells them apart.
MenuMovies::Playing* MenuMovies::playing(const menu::LiveWidget& widget) {
    for (auto& p : players_)
        if (p->key == &widget && !p->widget.expired()) return p.get();
    return nullptr;
}

// A failure is stored in the entry and not thrown, so the movie is not opened again on every
// frame. The looping player receives a function that opens the stream; it holds its own copy of
// the path but only a pointer to the file system, which must outlive the player.
void MenuMovies::start(Playing& playing, const menu::MovieFaceSettings& settings) {
    const std::string path = menu::movie_path(folder, settings.movie_name);
    try {
        torv::Vfs* vfs = services_.vfs;
        if (!vfs || !vfs->exists(path)) {
            playing.failed = true;
            torv::log_message(torv::LogLevel::Warn, "Menu movie %s: not on the disc", path.c_str());
            return;
        }
        const float volume = settings.audio ? services_.volume : 0.0f;
        if (settings.repeat)
            playing.player->start_loop([vfs, path] { return open_movie(*vfs, path); }, volume);
        else
            playing.player->start(open_movie(*vfs, path), volume, 0.0);
    } catch (const std::exception& e) {
        playing.failed = true;
        torv::log_message(torv::LogLevel::Warn, "Menu movie %s: %s", path.c_str(), e.what());
    }
}

// Reuses the entry while widget and movie name match; a changed name or an expired widget replaces
// it. Audio and repeat are read only when a player is made. The returned reference survives growth
// of the vector, as the entries are held by pointer.
MenuMovies::Playing& MenuMovies::player_of(const menu::LiveWidget& widget, const menu::MovieFaceSettings& settings) {
    for (auto it = players_.begin(); it != players_.end(); ++it) {
        Playing& p = **it;
        if (p.key != &widget) continue;
        if (p.name == settings.movie_name && !p.widget.expired()) return p;
        players_.erase(it);
        break;
    }
    auto made = std::make_unique<Playing>();
    made->widget = widget.weak_from_this();
    made->key = &widget;
    made->name = settings.movie_name;
    made->player = std::make_unique<MoviePlayer>();
    made->player->device = services_.device;
    made->player->volume = settings.audio ? services_.volume : 0.0f;
    if (services_.clock) made->player->clock = services_.clock;
    Playing& p = *players_.emplace_back(std::move(made));
    start(p, settings);
    return p;
}

// A hook counts as reached even when its exact picture was skipped: with hook 30, last picture 28
// and current picture 32, 30 is the number compared.
void MenuMovies::report(Playing& playing, const menu::LiveWidget& widget, const menu::MovieFaceSettings& settings,
                        long picture, bool finished) {
    const long hook = hook_of(widget);
    const long compared = hook >= 0 && playing.last_picture < hook && picture >= hook ? hook : picture;
    playing.last_picture = picture;
    const std::uint32_t events =
        menu::movie_face_events(settings, compared, hook, finished, playing.finish_reported);
    // The hook is cleared before the callback runs, so it fires once and a handler may set a new
    // one.
    if (events & menu::kMovieHookEvent) {
        torv::log_message(torv::LogLevel::Info, "Menu movie %s: the hook of picture %ld at %ld",
                          settings.movie_name.c_str(), hook, picture);
        // The widget is held by the page tree; the drawer only sees it as const.
        const_cast<menu::LiveWidget&>(widget).set_property("frame_hook", script::Value::of_int(-1));
        const std::string event = widget.widget.text("frame_hook_event");
        if (on_event && !event.empty()) on_event(widget, event);
    }
    if (events & menu::kMovieFinishEvent) {
        playing.finish_reported = true;
        if (on_event) on_event(widget, "onMovieFinish");
    }
}

void MenuMovies::draw(const menu::LiveWidget& widget, const SDL_FRect& screen, float alpha) {
    const menu::MovieFaceSettings settings = menu::movie_face_settings(widget.widget);
    if (settings.movie_name.empty()) return;
    alpha = clamp01(alpha);
    SDL_Renderer* renderer = services_.renderer;
    // In expanded mode a face whose movie another face already played this frame borrows that
    // player. It gets no player of its own and reports no events; its own "blend" still decides
    // how it is drawn.
    const bool expanded_film = expanded && expanded();
    if (expanded_film)
        for (auto& p : players_)
            if (p->key != &widget && p->name == settings.movie_name && p->seen && !p->failed &&
                !p->widget.expired()) {
                if (p->player->texture()) draw_film(*p, widget, screen, alpha);
                return;
            }

    Playing& playing = player_of(widget, settings);
    playing.seen = true;
    MoviePlayer& player = *playing.player;
    if (!playing.failed) {
        const bool pause = widget.widget.number("un_update", 0) != 0;
        // The player is told only about changes of the pause state.
        if (pause != playing.paused) {
            player.set_paused(pause);
            playing.paused = pause;
        }
        if (renderer) player.update(renderer);
    }
    SDL_Texture* picture = player.texture();
    if (!expanded_film) {
        if (playing.failed || !picture) {
            if (SDL_Texture* s = still(settings.movie_name)) {
                SDL_SetTextureAlphaMod(s, static_cast<std::uint8_t>(alpha * 255));
                SDL_RenderTexture(renderer, s, nullptr, &screen);
            }
        } else {
            const auto modulation = static_cast<std::uint8_t>(alpha * 255);
            SDL_SetTextureAlphaMod(picture, modulation);
            // Blending is skipped only at full alpha; the truncating cast makes 0.999 a modulation
            // of 254, which still blends.
            SDL_SetTextureBlendMode(picture, modulation != 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
            if (!settings.interlace || player.layout_stacked()) {
                player.draw(renderer, screen);
            } else {
                // An interlaced picture shows its upper field alone, stretched over the whole
                // face.
                float w = 0, h = 0;
                SDL_GetTextureSize(picture, &w, &h);
                const SDL_FRect upper{0, 0, w, h / 2};
                SDL_RenderTexture(renderer, picture, &upper, &screen);
            }
        }
    } else if (!playing.failed && picture) {
        // No still stands in for a film: until a picture is decoded, or after a failure, nothing
        // is drawn.
        draw_film(playing, widget, screen, alpha);
    }

    if (!playing.failed) {
        const double rate = player.info().frame_rate;
        // Rounding absorbs floating-point error: at 30 pictures a second, a time just under 2.0
        // still gives 60. -1 means no picture yet or no usable rate.
        const long number = rate > 0 && picture && std::isfinite(rate * player.shown_frame_time())
                                ? std::lround(rate * player.shown_frame_time())
                                : -1;
        // A clock more than one second past the shown picture also counts as the end, for example
        // 13.1 against 12.0. A paused player is exempt from this test.
        const bool finished = player.finished() || (picture && !playing.paused &&
                                                    player.playback_clock() > player.shown_frame_time() + 1);
        // A failed movie that does not repeat reports its end once, so a page waiting for it can
        // go on.
        report(playing, widget, settings, number, finished);
    } else if (!settings.repeat && !playing.finish_reported) {
        playing.finish_reported = true;
        if (on_event) on_event(widget, "onMovieFinish");
    }
}

void MenuMovies::draw_film(Playing& playing, const menu::LiveWidget& widget, const SDL_FRect& screen, float alpha) {
    if (!film_) film_ = std::make_unique<ExpandedFilm>(services_.renderer);
    const MoviePlayer& player = *playing.player;
    const double rate = player.info().frame_rate;
    // The second field lies half a picture later: at 25 pictures a second it adds 0.02 seconds.
    film_time = player.shown_frame_time() + (rate > 0 && player.second_field() ? 0.5 / rate : 0.0);
    film_drawn = true;
    if (widget.widget.number("blend", 0) == 2)
        film_->draw_whole(player, screen, alpha);
    else
        film_->draw_masked(player, screen, alpha);
}

// Reads and indexes the archive on the first call only, even if that fails, so a later change of
// `folder` has no effect on stills. The returned texture stays owned by the cache.
SDL_Texture* MenuMovies::still(const std::string& name) {
    if (!stills_read_) {
        stills_read_ = true;
        try {
            const std::string path = menu::movie_stills_path(folder);
            std::optional<std::vector<std::uint8_t>> bytes;
            if (services_.vfs) bytes = services_.vfs->read(path);
            if (bytes) {
                for (const auto& entry : torv::video::parse_ipua(*bytes))
                    stills_index_[entry.name] = {entry.offset, entry.size};
                stills_archive_ = std::move(*bytes);
            }
        } catch (const std::exception& e) {
            stills_index_.clear();
            torv::log_message(torv::LogLevel::Warn, "Movie stills: %s", e.what());
        }
    }
    if (const auto it = stills_.find(name); it != stills_.end()) return it->second;
    // The null entry made here remains on every failure below, so a bad or absent still is tried
    // once. The reference stays valid because map entries do not move.
    SDL_Texture*& texture = stills_[name];
    const auto at = stills_index_.find(name);
    if (at == stills_index_.end()) return nullptr;
    const auto [offset, size] = at->second;
    // The sum is taken in 64 bits; in 32 bits a large offset plus size could wrap round and pass
    // the check.
    if (std::uint64_t{offset} + size > stills_archive_.size()) return nullptr;
    try {
        const torv::video::Frame frame =
            torv::video::decode_ipum(std::span<const std::uint8_t>(stills_archive_).subspan(offset, size));
        if (frame.width <= 0 || frame.height <= 0) return nullptr;
        texture = torv::video::create_picture_texture(services_.renderer, SDL_TEXTUREACCESS_STATIC, frame.width,
                                                     frame.height);
        if (!texture) return nullptr;
        // Chroma rows have half the width, rounded up: 321 pixels need 161.
        const int chroma = (frame.width + 1) / 2;
        SDL_UpdateYUVTexture(texture, nullptr, frame.y.data(), frame.width, frame.cb.data(), chroma, frame.cr.data(),
                             chroma);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    } catch (const std::exception& e) {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        torv::log_message(torv::LogLevel::Warn, "Movie still %s: %s", name.c_str(), e.what());
    }
    return texture;
}

} // namespace kelv
