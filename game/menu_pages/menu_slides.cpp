/*
 * Runs slide shows and draws the photo face, both from JPEG data turned into SDL textures. A show
 * is created when its widget is first drawn, is stepped by the frames gone by, and is dropped at
 * the end of a frame in which it was not drawn. Its steps read a file, decode it on another thread
 * and hold the result until the two layers can swap, the new picture fading in while the old one
 * fades out. The owner therefore has to bracket its draws with the begin and end calls. The photo
 * face works apart from this: a source decodes the current photo on the calling thread, and the
 * face uploads it again only when the source reports a change.
 */
#include "game/menu_pages/menu_slides.h"

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/menu/jpeg_frame.h"
#include "game/menu_pages/rgba_texture.h"
#include "game/menu_widgets/widgets.h"
#include "game/race/photo/photo_shoot.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace kelv {

namespace {

// Replaces NaN and infinities, which would otherwise pass through the clamps or break the casts
// that follow.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

std::optional<MenuSlides::Focus> focus_of(const menu::JpegPicture& picture) {
    if (!picture.focus) return std::nullopt;
    const auto& v = picture.focus->values;
    // The focus values are stored as raw 32-bit patterns and reinterpreted as floats, in the order
    // of Focus's fields; a pattern that is not finite becomes 0.
    const auto f = [&](std::size_t i) { return finite_or(std::bit_cast<float>(v[i]), 0.0f); };
    return MenuSlides::Focus{f(0), f(1), f(2), f(3), f(4), f(5)};
}

void destroy_texture(SDL_Texture*& texture) {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
}

} // namespace

std::int32_t slide_play_frames(double seconds) {
    // The negated test also catches NaN. 2 gives 180, 10 gives 600, and 100 is cut to 60 seconds,
    // 3600 frames.
    if (!(seconds >= 3)) return 180;
    return static_cast<std::int32_t>(std::min(seconds, 60.0) * 60);
}

std::int32_t slide_transition_frames(double seconds) {
    // NaN fails the comparison and gives 0 as well. 4 seconds give 240 frames; the cap at an hour
    // keeps the cast in range.
    if (!(seconds > 0)) return 0;
    return static_cast<std::int32_t>(std::min(seconds, 3600.0) * 60);
}

// ---- MenuSlides

MenuSlides::MenuSlides(App& app) {
    services_.renderer = app.renderer();
    services_.vfs = app.vfs();
}

MenuSlides::MenuSlides(Services services) : services_(services) {}

MenuSlides::~MenuSlides() {
    for (auto& [key, show] : shows_) drop(*show);
}

// Layers do not free their textures themselves, so a show must pass through here before it is
// erased. It can block the main thread until a running decode ends.
void MenuSlides::drop(Show& show) {
    if (show.pending.valid()) show.pending.wait();
    for (Layer& layer : show.layers) destroy_texture(layer.texture);
}

void MenuSlides::settle() {
    // The futures stay valid after the wait; the next ask() still has to collect the result.
    for (auto& [key, show] : shows_)
        if (show->pending.valid()) show->pending.wait();
}

float MenuSlides::random() { return static_cast<float>(random_()) * 0x1p-32f; }

MenuSlides::Show* MenuSlides::show_of(const menu::LiveWidget& widget) {
    const auto it = shows_.find(&widget);
    return it == shows_.end() ? nullptr : it->second.get();
}

void MenuSlides::begin_frame(std::uint64_t frame_counter) {
    frame = frame_counter;
    for (auto& [key, show] : shows_) show->seen = false;
}

void MenuSlides::end_frame() {
    for (auto it = shows_.begin(); it != shows_.end();) {
        // Missing a single frame is enough to lose a show: its widget starts a new one, with a new
        // order, when it is drawn again.
        if (it->second->seen && !it->second->widget.expired()) {
            ++it;
            continue;
        }
        drop(*it->second);
        it = shows_.erase(it);
    }
}

void MenuSlides::ask(Show& show) {
    // At most one decoded picture is held in advance. The fourth failure in a row stops the show
    // from loading for good, since nothing past this line runs to reset the count; a success
    // before that sets it back to 0.
    if (show.waiting || show.failures > 3) return;
    if (show.pending.valid()) {
        // A wait of zero only polls, so the frame is not held up by the decoder.
        if (show.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        // get() leaves the future invalid, which lets a later call go on to start the next file.
        std::optional<menu::JpegPicture> picture = show.pending.get();
        if (picture) {
            show.waiting = std::move(picture);
            show.failures = 0;
        } else {
            ++show.failures;
        }
        return;
    }
    // An empty list means the disc's photos, whether the widget asked for the demonstration or the
    // album had no names.
    const std::int32_t n = show.names.empty() ? std::max(disc_photos, 0) : static_cast<std::int32_t>(show.names.size());
    if (n < 1) {
        // With nothing to show, jumps straight past the failure limit instead of trying on later
        // frames.
        show.failures = 4;
        return;
    }
    // Rebuilds the order when it has been used up, and on the first call, when it is empty. A
    // shuffled show gets a new order each round.
    if (show.cursor >= show.order.size()) {
        show.order.resize(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) show.order[static_cast<std::size_t>(i)] = i;
        show.cursor = 0;
        if (show.shuffle)
            for (std::int32_t j = 0; j < n; ++j) {
                // The remainder handles a random number of 1.0: with n = 5 the product is 5, which
                // would be one past the end, and becomes 0.
                const auto k = static_cast<std::int32_t>(random() * static_cast<float>(n)) % n;
                std::swap(show.order[static_cast<std::size_t>(j)], show.order[static_cast<std::size_t>(k)]);
            }
    }
    const std::int32_t number = show.order[show.cursor++];
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string label;
    if (show.names.empty()) {
        char path[32];
        // Numbers start at 0 and are padded to three digits: 7 gives "photo/007.JPG".
        std::snprintf(path, sizeof path, "photo/%03d.JPG", number);
        label = path;
        if (services_.vfs) bytes = services_.vfs->read(label);
    } else {
        const std::string& name = show.names[static_cast<std::size_t>(number)];
        // The cut to 31 characters affects only the log text; the reader gets the whole name.
        label = name.substr(0, 31);
        if (reader) bytes = reader(name);
    }
    // The cursor has already moved on, so the next call tries the following file.
    if (!bytes) {
        ++show.failures;
        return;
    }
    // The task owns its bytes and label and does not touch the show, so the main thread can go on
    // changing the show meanwhile.
    show.pending = std::async(std::launch::async, [file = std::move(*bytes), label]() -> std::optional<menu::JpegPicture> {
        try {
            const auto size = menu::jpeg_frame_size(file);
            // The size is checked before decoding, so an oversized picture costs no pixel buffer.
            // A side of 4096 passes, 4097 does not. If no size is found, the decoder decides.
            if (size && (size->first > kSlideMaxSide || size->second > kSlideMaxSide)) {
                torv::log_message(torv::LogLevel::Warn, "Slide show %s: picture too large", label.c_str());
                return std::nullopt;
            }
            menu::JpegPicture picture = menu::decode_jpeg(file);
            // The texture is later made from a bare pixel pointer and the two sides, so too short
            // a buffer has to be refused here. The product is taken in 64 bits to avoid overflow.
            if (picture.width <= 0 || picture.height <= 0 ||
                picture.pixels.size() < std::uint64_t(picture.width) * std::uint64_t(picture.height))
                return std::nullopt;
            return picture;
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Slide show %s: %s", label.c_str(), e.what());
            return std::nullopt;
        }
    });
}

// Advances both layers by one frame. A layer goes 0, 1, 2 by itself and then stays at 2, fully
// visible, until the next picture is ready; only the swap below moves it to 3.
void MenuSlides::step(Show& show) {
    ask(show);
    const std::int32_t play = std::max(play_frames, 0);
    const std::int32_t transition = std::max(transition_frames, 0);
    // The pan is timed for the play time plus both fades, 480 + 2 × 240 = 960 frames by default.
    // frames_shown includes the fade-in, so if the next picture is ready on time the old one is
    // gone after 720 frames, three quarters of the way.
    const std::int32_t pan_end = play + 2 * transition;
    for (Layer& l : show.layers) {
        const std::int32_t before = l.frames_in_state;
        // The counters stop at the largest value instead of overflowing, as an empty or waiting
        // layer keeps counting.
        l.frames_shown = l.frames_shown < INT32_MAX ? l.frames_shown + 1 : l.frames_shown;
        l.frames_in_state = l.frames_in_state < INT32_MAX ? l.frames_in_state + 1 : l.frames_in_state;
        l.pan_frames = std::min(pan_end, l.pan_frames + 1);
        switch (l.state) {
        case 0:
            if (l.frames_in_state >= transition) {
                l.state = 1;
                l.frames_in_state = 0;
                // When the play time is no longer than the fade, the layer is due at once and
                // skips state 1.
                if (l.frames_shown >= play) l.state = 2;
            }
            break;
        case 1:
            if (l.frames_shown >= play) {
                l.state = 2;
                l.frames_in_state = 0;
            }
            break;
        case 3:
            if (l.frames_in_state >= transition) {
                l.state = 4;
                l.frames_in_state = 0;
            }
            break;
        case 4:
            // Uses the count from before this step's increment, so the layer becomes free on the
            // fourth step after its fade-out ended.
            if (before >= 3) l.state = 5;
            break;
        default: break;
        }
    }
    Layer& front = show.layers[static_cast<std::size_t>(show.front)];
    Layer& back = show.layers[static_cast<std::size_t>(1 - show.front)];
    // Needs a decoded picture, a front that is due or empty, and a free back layer. At the start
    // both layers are empty, so the first picture goes in as soon as it is decoded.
    if (show.waiting && (front.state == 2 || front.state == 5) && back.state == 5) {
        const menu::JpegPicture& picture = *show.waiting;
        // Freed here because the handle is about to be overwritten; the old texture is kept until
        // now, though it is no longer drawn.
        destroy_texture(back.texture);
        back.texture = rgba_texture(services_.renderer, picture.width, picture.height, picture.pixels.data());
        back.width = picture.width;
        back.height = picture.height;
        back.focus = focus_of(picture);
        back.frames_shown = 0;
        back.frames_in_state = 0;
        back.pan_frames = 0;
        back.state = 0;
        // Drawn once per picture, so that its framing stays the same on every frame it is shown.
        back.zoom_draw = random();
        back.zoom_jitter = random();
        back.reversed = random() < 0.5f;
        // An empty front has nothing to fade out and stays free for the next picture.
        if (front.state != 5) {
            front.state = 3;
            front.frames_in_state = 0;
        }
        show.front = 1 - show.front;
        show.waiting.reset();
    }
}

// Works out the view on a 640 × 480 page, moving between a close-up of the focus and the whole
// picture. Both sides must be above 0, which draw_layer() checks first. Without the effect or a
// focus, the whole picture is centred: 1280 × 960 gives a scale of 0.5.
std::pair<float, SDL_FPoint> MenuSlides::placement(const Layer& layer) const {
    const float w = static_cast<float>(layer.width);
    const float h = static_cast<float>(layer.height);
    const float fit = std::min(640.0f / w, 480.0f / h);
    SDL_FPoint centre{w / 2, h / 2};
    float scale = fit;
    if (effect && layer.focus) {
        const Focus& f = *layer.focus;
        const float side = std::max(std::abs(f.max_x - f.min_x), std::abs(f.max_y - f.min_y));
        // Focus coordinates run from -1 to 1, so half the longer side is the subject's share of
        // the picture. It is held between a half and the whole.
        const float a = std::clamp(0.5f * finite_or(side, 1.0f), 0.5f, 1.0f);
        // q is the share of the fitted view to show, so the close-up is 1 to 2 times the fitted
        // scale. Squaring the draw favours tighter views: a = 0.5, draw 0.5 and jitter 0.5 give
        // 0.5 + 0.125 - 0.1 = 0.525.
        const float q =
            std::clamp(a + (1 - a) * layer.zoom_draw * layer.zoom_draw - 0.2f * layer.zoom_jitter, 0.5f, 1.0f);
        const float z = fit / q;
        const float half_w = 320.0f / z;
        const float half_h = 240.0f / z;
        float x = w * (f.x + 1) / 2;
        // The focus has y pointing up and the picture has rows going down, hence the flipped sign.
        float y = h * (1 - f.y) / 2;
        // Keeps the view inside the picture: 1280 wide at z = 1, a focus at x = 1120 is pulled
        // back to 960. A picture narrower than the view is centred, as the clamp's lower bound
        // would then exceed its upper one.
        x = w >= 640.0f / z ? std::clamp(x, half_w, w - half_w) : w / 2;
        y = h >= 480.0f / z ? std::clamp(y, half_h, h - half_h) : h / 2;
        const std::int32_t span = std::max(play_frames + 2 * transition_frames, 1);
        float progress = std::clamp(static_cast<float>(layer.pan_frames) / static_cast<float>(span), 0.0f, 1.0f);
        // Progress 0 is the close-up and 1 the whole picture; a reversed layer therefore zooms in.
        if (layer.reversed) progress = 1 - progress;
        centre = SDL_FPoint{x + (w / 2 - x) * progress, y + (h / 2 - y) * progress};
        // Moves 1/scale evenly, so the visible width grows at a steady rate. From z = 1 to fit =
        // 0.5, the halfway scale is 1 / 1.5, about 0.67.
        scale = z / std::max(1 + (z / fit - 1) * progress, 1.0f);
    }
    return {scale, centre};
}

void MenuSlides::draw_layer(const Layer& layer, const SDL_FRect& page, float s, float alpha) {
    if (!layer.texture || layer.state == 4 || layer.state == 5 || layer.width <= 0 || layer.height <= 0) return;
    const float transition = static_cast<float>(std::max(transition_frames, 0));
    float fade = 1;
    if (layer.state == 0)
        fade = transition > 0 ? std::min(static_cast<float>(layer.frames_in_state) / transition, 1.0f) : 1.0f;
    else if (layer.state == 3)
        fade = transition > 0 ? std::max(1 - static_cast<float>(layer.frames_in_state) / transition, 0.0f) : 1.0f;
    const auto [scale, centre] = placement(layer);
    const float a = std::clamp(finite_or(fade * alpha, 0.0f), 0.0f, 1.0f);
    SDL_SetTextureAlphaMod(layer.texture, static_cast<std::uint8_t>(a * 255));
    // Puts the chosen picture point at the page's middle, (320, 240).
    const SDL_FRect to{page.x + s * (320 - scale * centre.x), page.y + s * (240 - scale * centre.y),
                       static_cast<float>(layer.width) * scale * s, static_cast<float>(layer.height) * scale * s};
    SDL_RenderTexture(services_.renderer, layer.texture, nullptr, &to);
}

void MenuSlides::draw(const menu::LiveWidget& widget, const menu::Rect& rect, const SDL_FRect& screen, float alpha) {
    const auto it = shows_.find(&widget);
    // Stopping playback discards the show, so playing again starts afresh. The negated test also
    // refuses a NaN width, and the division by rect.width below relies on it.
    if (widget.widget.number("slide_playing", 0) == 0 || !(rect.width > 0)) {
        if (it != shows_.end()) {
            drop(*it->second);
            shows_.erase(it);
        }
        return;
    }
    // The map is keyed by address, which a new widget may reuse after the old one has gone; the
    // weak pointer tells them apart.
    Show* show = it != shows_.end() && !it->second->widget.expired() ? it->second.get() : nullptr;
    if (!show) {
        if (it != shows_.end()) {
            drop(*it->second);
            shows_.erase(it);
        }
        auto made = std::make_unique<Show>();
        made->widget = widget.weak_from_this();
        // Starting at the current frame means no step on the first draw; loading begins with the
        // next frame.
        made->last_step = frame;
        made->shuffle = widget.widget.number("shuffle", 0) != 0;
        // The names are read once, so a changed album shows up only when the show is created
        // again.
        if (list && widget.widget.number("demo", 0) == 0) made->names = list();
        show = shows_.emplace(&widget, std::move(made)).first->second.get();
    }
    show->seen = true;
    // Catches up by at most 10 steps. The assignment after the loop drops the rest, and also
    // follows a frame count that went backwards.
    for (int n = 0; show->last_step < frame && n < 10; ++n) {
        step(*show);
        ++show->last_step;
    }
    show->last_step = frame;

    SDL_Renderer* renderer = services_.renderer;
    if (!renderer) return;
    const float s = screen.w / rect.width;
    // Works back from the face to the page's corner: a face at x = 20 drawn at pixel 140 with s =
    // 2 puts the page at 100.
    const SDL_FRect page{screen.x - s * rect.x, screen.y - s * rect.y, 640 * s, 480 * s};
    SDL_Rect saved{};
    const bool clipped = SDL_RenderClipEnabled(renderer);
    if (clipped) SDL_GetRenderClipRect(renderer, &saved);
    const SDL_Rect area{static_cast<int>(page.x), static_cast<int>(page.y), static_cast<int>(page.w),
                        static_cast<int>(page.h)};
    SDL_SetRenderClipRect(renderer, &area);
    // The back layer, with the outgoing picture, goes first so that the new one fades in over it.
    draw_layer(show->layers[static_cast<std::size_t>(1 - show->front)], page, s, alpha);
    draw_layer(show->layers[static_cast<std::size_t>(show->front)], page, s, alpha);
    SDL_SetRenderClipRect(renderer, clipped ? &saved : nullptr);
}

// ---- PhotoFaces

PhotoFaces::PhotoFaces(App& app) : renderer_(app.renderer()) {}

PhotoFaces::~PhotoFaces() { destroy_texture(texture_); }

void PhotoFaces::draw(const menu::Rect& rect, const SDL_FRect& screen, float alpha) {
    if (!picture || !renderer_) return;
    const std::optional<Picture> p = picture();
    if (!p || p->width <= 0 || p->height <= 0 || p->pixels.size() < std::uint64_t(p->width) * std::uint64_t(p->height) ||
        !(rect.width > 0) || !(rect.height > 0))
        return;
    // A new offset or magnification needs no upload. The change count is compared too, because the
    // same photo object can get new bytes.
    if (!texture_ || filled_from_ != p->identity || filled_changes_ != p->changes) {
        destroy_texture(texture_);
        texture_ = rgba_texture(renderer_, p->width, p->height, p->pixels.data());
        // The recorded identity is left alone and texture_ is null, so the next draw tries again.
        if (!texture_) return;
        filled_from_ = p->identity;
        filled_changes_ = p->changes;
        ++uploads;
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(texture_, static_cast<std::uint8_t>(std::clamp(finite_or(alpha, 0), 0.0f, 1.0f) * 255));
    const float W = screen.w;
    const float H = screen.h;
    const float a = static_cast<float>(p->width) / static_cast<float>(p->height);
    const float m = finite_or(p->magnification, 1);
    // Fits the picture by its tighter side: a square picture in a 400 × 300 face becomes 300 × 300
    // before magnification.
    float fw = W / H < a ? W : H * a;
    float fh = W / H < a ? W / a : H;
    fw *= m;
    fh *= m;
    const float unit = W / rect.width;
    // The offset grows with the magnification: 10 units at magnification 2 and 2 pixels per unit
    // move the picture by 40 pixels.
    const SDL_FRect to{screen.x + W / 2 + finite_or(p->offset_x, 0) * m * unit - fw / 2,
                       screen.y + H / 2 + finite_or(p->offset_y, 0) * m * unit - fh / 2, fw, fh};
    SDL_Rect clip{};
    const bool has_clip = SDL_RenderClipEnabled(renderer_) && SDL_GetRenderClipRect(renderer_, &clip) && clip.w > 0;
    // A clip already set by the caller is kept as it is; otherwise the face bounds the magnified
    // picture and the clip is removed again afterwards.
    if (!has_clip) {
        const SDL_Rect face{static_cast<int>(screen.x), static_cast<int>(screen.y),
                            static_cast<int>(std::lround(screen.w)), static_cast<int>(std::lround(screen.h))};
        SDL_SetRenderClipRect(renderer_, &face);
    }
    SDL_RenderTexture(renderer_, texture_, nullptr, &to);
    if (!has_clip) SDL_SetRenderClipRect(renderer_, nullptr);
}

std::optional<PhotoFaces::Picture> PhotoFaceSource::picture(const std::shared_ptr<menu::PhotoPicture>& photo) {
    if (!photo) {
        seen_.reset();
        seen_bytes_.clear();
        decoded_.reset();
        return std::nullopt;
    }
    // The bytes are compared with a copy, so a photo changed in place is noticed although its
    // pointer is the same.
    if (photo != seen_ || photo->jpeg != seen_bytes_) {
        seen_ = photo;
        seen_bytes_ = photo->jpeg;
        // Cleared before decoding, so a failure shows no picture instead of the previous one. The
        // photo is already marked as seen, so the failure is not retried on later calls.
        decoded_.reset();
        ++changes_;
        try {
            menu::JpegPicture decoded = menu::decode_jpeg(seen_bytes_);
            if (decoded.width > 0 && decoded.height > 0 &&
                decoded.pixels.size() >= std::uint64_t(decoded.width) * std::uint64_t(decoded.height))
                decoded_ = std::move(decoded);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Photo face: %s", e.what());
        }
    }
    if (!decoded_) return std::nullopt;
    PhotoFaces::Picture out;
    out.identity = seen_.get();
    out.width = decoded_->width;
    out.height = decoded_->height;
    // Views decoded_ without copying, so the result must be used before the next call that changes
    // the photo. Surplus pixels are cut off.
    out.pixels = std::span<const std::uint32_t>(decoded_->pixels)
                     .first(std::size_t(decoded_->width) * std::size_t(decoded_->height));
    out.changes = changes_;
    // Read from the live photo on each call, so moving or magnifying it takes effect without
    // decoding again.
    out.offset_x = seen_->ofs_x;
    out.offset_y = seen_->ofs_y;
    out.magnification = seen_->scale;
    return out;
}

} // namespace kelv
