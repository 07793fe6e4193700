/*
 * Decodes Tex1 sets from the virtual file system and the program image into SDL textures and draws
 * them by clock. The loading page's mode, clock and angle are set from outside; draw then chooses
 * between a fading black cover and the capture variant, which shows a frame stored earlier by
 * keep. The pictures before the menus are loaded at construction and run on their own clock, which
 * advance moves and brightness turns into a fade. What cannot be read or decoded stays null or out
 * of the list, and drawing skips it.
 */
#include "game/menu_pages/menu_loading.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/gs/gs_memory.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/menu_pages/rgba_texture.h"
#include "game/program/program_tables.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelv {

namespace {

// The console's 640 × 448 screen stretched to the 480 lines of a page, in single precision.
constexpr float kStretch = 1.0714285f;

// NaN and both infinities give 0, so a bad clock value never reaches the integer cast in byte_of.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

SDL_Texture* make_texture(SDL_Renderer* renderer, const torv::Tex1::Image& image) {
    // The pixel count is formed in 64 bits so that large sides cannot wrap and pass; too few
    // pixels give null instead of a read past the end.
    if (!renderer || image.width == 0 || image.height == 0 ||
        image.pixels.size() < std::uint64_t{image.width} * image.height)
        return nullptr;
    return rgba_texture(renderer, static_cast<int>(image.width), static_cast<int>(image.height), image.pixels.data());
}

// Nulls the caller's pointer, so a second call does nothing and keep sees that it must make a new
// texture.
void destroy(SDL_Texture*& texture) {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
}

// Cuts off rather than rounds: 0.5 gives 127.5 and so 127.
std::uint8_t byte_of(double strength) { return static_cast<std::uint8_t>(static_cast<int>(clamp01(strength) * 255)); }

} // namespace

// The callbacks refer to the App and ask for its file system and disc at each call, so a changed
// disc is noticed and the App must outlive them. The renderer is taken once, here.
PageServices page_services(App& app) {
    PageServices services;
    services.renderer = app.renderer();
    services.read = [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    services.program = [&app]() -> std::shared_ptr<const torv::CoreImage> {
        Disc* disc = app.disc();
        return disc ? disc->program_image() : nullptr;
    };
    return services;
}

// ---- MenuLoading

MenuLoading::MenuLoading(App& app) : services_(page_services(app)) {}

MenuLoading::MenuLoading(PageServices services) : services_(std::move(services)) {}

MenuLoading::~MenuLoading() {
    destroy(kept_);
    destroy(pictures_[0]);
    destroy(pictures_[1]);
    destroy(mark_);
}

std::optional<torv::Tex1::Image> MenuLoading::decode(std::span<const unsigned char> bytes, std::size_t index) {
    try {
        if (!torv::Tex1::is_tex1(bytes)) return std::nullopt;
        const torv::Tex1 set = torv::Tex1::parse(bytes);
        if (set.textures.size() <= index) return std::nullopt;
        // The set's pixels are first laid out in a scratch GS memory, because decode reads from
        // there and not from the file bytes.
        auto memory = std::make_unique<torv::GsMemory>();
        set.upload(bytes, *memory);
        torv::Tex1::Image image = set.decode(*memory, index);
        if (image.width == 0 || image.height == 0) return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void MenuLoading::load() {
    if (loaded) return;
    // Set before the work, so a failed or partial load is not tried again.
    loaded = true;
    try {
        if (services_.read)
            if (const auto bytes = services_.read("advertise/vxloading.img")) {
                const torv::Tex1 set = torv::Tex1::parse(*bytes);
                auto memory = std::make_unique<torv::GsMemory>();
                set.upload(*bytes, *memory);
                for (std::size_t i = 0; i < 2 && i < set.textures.size(); ++i)
                    pictures_[i] = make_texture(services_.renderer, set.decode(*memory, i));
            }
        if (services_.program)
            if (const std::shared_ptr<const torv::CoreImage> program = services_.program()) {
                const std::span<const std::uint8_t> memory(program->memory);
                const auto release = sim::release_of(memory, program->load);
                const std::uint32_t address = release == sim::Release::japan ? kJapaneseMarkAddress : kMarkAddress;
                // Turns the program address into an offset in the image: with a load address of
                // 0x100000, 0x68C080 lies at 0x58C080. An address below the load address would
                // wrap here, so the next test compares the two before using the offset.
                const std::uint64_t at = std::uint64_t{address} - program->load;
                // The offset is checked against the size before the subtraction, which could
                // otherwise wrap. The span runs to the end of the memory, and the mark is picture
                // 1 of the set found there.
                if (address >= program->load && at < memory.size() && memory.size() - at > 64)
                    if (const auto image = decode(memory.subspan(static_cast<std::size_t>(at)), 1))
                        mark_ = make_texture(services_.renderer, *image);
            }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Loading page: %s", e.what());
    }
}

void MenuLoading::keep(SDL_Texture* frame) {
    SDL_Renderer* renderer = services_.renderer;
    if (!frame || !renderer) return;
    float w = 0, h = 0;
    if (!SDL_GetTextureSize(frame, &w, &h)) return;
    if (kept_) {
        float kw = 0, kh = 0;
        SDL_GetTextureSize(kept_, &kw, &kh);
        // A frame of the same size reuses the kept texture; another size needs a new one.
        if (kw != w || kh != h) destroy(kept_);
    }
    if (!kept_)
        kept_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, static_cast<int>(w),
                                  static_cast<int>(h));
    if (!kept_) return;
    // The copy is a render into kept_ with blending off, so the frame's pixels replace the old
    // ones instead of mixing with them. The frame's blend mode and the render target are put back
    // for the caller.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(frame, &blend);
    SDL_SetRenderTarget(renderer, kept_);
    SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_RenderTexture(renderer, frame, nullptr, nullptr);
    SDL_SetTextureBlendMode(frame, blend);
    SDL_SetRenderTarget(renderer, previous);
    SDL_SetTextureBlendMode(kept_, SDL_BLENDMODE_NONE);
}

void MenuLoading::drop_kept() { destroy(kept_); }

bool loading_page_ready(const MenuLoading& loading) {
    // draw_capture counts the frames, so a quick capture has to be drawn before it is ready. The
    // 1.2 s is when the mark reaches full strength there.
    if (loading.capture) return loading.quick ? loading.frames > 0 : loading.time >= 1.2;
    return loading.time >= (loading.quick ? 0.25 : 1.0);
}

void MenuLoading::draw_mark(float x, float s, float strength) {
    if (!mark_ || !(strength > 0)) return;
    SDL_SetTextureColorMod(mark_, 130, 130, 150);
    SDL_SetTextureAlphaMod(mark_, byte_of(strength));
    // Console lines stretched to the page: 309 becomes 331.0714 and a height of 64 becomes
    // 68.57143. The mark is centred across, as 288 + 32 = 320, and the null centre below turns it
    // about its own middle.
    const SDL_FRect to{x + 288 * s, 331.0714f * s, 64 * s, 68.57143f * s};
    const double angle = std::isfinite(this->angle) ? this->angle : 0.0;
    SDL_RenderTextureRotated(services_.renderer, mark_, nullptr, &to, angle, nullptr, SDL_FLIP_NONE);
    SDL_SetTextureColorMod(mark_, 255, 255, 255);
}

void MenuLoading::draw(float x, float s) {
    if (!shown || !services_.renderer) return;
    if (capture) {
        draw_capture(x, s);
        return;
    }
    SDL_Renderer* renderer = services_.renderer;
    // A negative end_time means no end is set. After the end the page fades within a quarter
    // second: 0.1 s past it leaves 1 - 0.4 = 0.6.
    const double fade_out = end_time >= 0 && time > end_time ? clamp01(1 - 4 * (time - end_time)) : 1.0;
    const double fade_in = clamp01(time / (quick ? 0.25 : 1.0));
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, byte_of(fade_out * fade_in));
    const SDL_FRect cover{x, 0, 640 * s, 480 * s};
    SDL_RenderFillRect(renderer, &cover);
    // The picture and mark wait until the normal cover is fully black at 1 s and are full at 2 s;
    // a quick page shows the cover alone.
    const double strength = quick ? 0.0 : fade_out * clamp01(time - 1);
    if (!(strength > 0)) return;
    // Any choice other than 1 takes the first picture.
    SDL_Texture* picture = choice == 1 ? pictures_[1] : pictures_[0];
    if (picture) {
        const SDL_FRect to = choice == 1 ? SDL_FRect{x + 240 * s, 188.57143f * s, 160 * s, 85.71428f * s}
                                         : SDL_FRect{x + 220 * s, 180 * s, 192 * s, 102.85714f * s};
        SDL_SetTextureColorMod(picture, 255, 255, 255);
        SDL_SetTextureAlphaMod(picture, byte_of(strength));
        SDL_RenderTexture(renderer, picture, nullptr, &to);
    }
    draw_mark(x, s, static_cast<float>(strength));
}

void MenuLoading::draw_capture(float x, float s) {
    if (!services_.renderer) return;
    if (kept_) {
        const SDL_FRect to{x, 0, 640 * s, 480 * s};
        SDL_RenderTexture(services_.renderer, kept_, nullptr, &to);
    }
    // Counted with or without a kept frame, so a quick capture still becomes ready when keep
    // stored nothing.
    ++frames;
    // The mark rises from 0.25 s to 0.5 s when quick, otherwise from 0.2 s to 1.2 s.
    const double strength = quick ? clamp01((time - 0.25) * 4) : clamp01(time - 0.2);
    draw_mark(x, s, static_cast<float>(strength));
}

// ---- MenuAdvertise

MenuAdvertise::MenuAdvertise(App& app) : MenuAdvertise(page_services(app)) {}

MenuAdvertise::MenuAdvertise(PageServices services) : services_(std::move(services)) {
    try {
        if (!services_.read) return;
        const auto bytes = services_.read("advertise/us/main.img");
        if (!bytes || !torv::Tex1::is_tex1(*bytes)) return;
        const torv::Tex1 set = torv::Tex1::parse(*bytes);
        auto memory = std::make_unique<torv::GsMemory>();
        set.upload(*bytes, *memory);
        const auto add = [&](std::size_t index, double duration) {
            const torv::Tex1::Image image = set.decode(*memory, index);
            SDL_Texture* texture = make_texture(services_.renderer, image);
            // Ends the loading: pictures added before stay, later ones are not tried, and the
            // catch below logs it.
            if (!texture) throw torv::FormatError("picture " + std::to_string(index) + " cannot be shown");
            pictures.push_back({texture, image.width, image.height, duration});
        };
        if (!set.textures.empty()) add(0, 1.0);
        if (set.textures.size() >= 3) add(2, 3.0);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Pictures before the menus: %s", e.what());
    }
}

MenuAdvertise::~MenuAdvertise() {
    for (Picture& p : pictures) destroy(p.texture);
}

void MenuAdvertise::advance(double seconds) {
    if (!has_picture() || !(seconds > 0)) return;
    // A long stall counts as 4/60 s at most, so it cannot skip a picture or its fades.
    time += std::min(seconds, 4.0 / 60.0);
    // A tolerance so that sixtieths adding up to the duration count as reaching it.
    if (time >= pictures[current].duration + 1 - 1e-9) {
        time = 0;
        ++current;
    }
}

int MenuAdvertise::brightness() const {
    if (!has_picture()) return 0;
    const double d = pictures[current].duration;
    // Half a second up, the duration at full, half a second down. With a duration of 1, both 0.25
    // s and 1.75 s give 0.5 and so 127.
    return static_cast<int>(clamp01(std::min(2 * (d + 1 - time), 2 * time)) * 255);
}

void MenuAdvertise::draw(float x, float s) {
    if (!has_picture() || !services_.renderer) return;
    const Picture& p = pictures[current];
    const float w = static_cast<float>(p.width);
    const float h = static_cast<float>(p.height);
    // Centred on the 640 × 448 screen, then stretched in height only: a 512 × 448 picture starts
    // at x 64, y 0 and becomes 480 high.
    const SDL_FRect to{x + (640 - w) / 2 * s, (448 - h) / 2 * kStretch * s, w * s, h * kStretch * s};
    const auto level = static_cast<std::uint8_t>(brightness());
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    // The fade scales the colours and not the alpha, so the picture darkens to black without
    // showing what lies behind it.
    SDL_SetTextureColorMod(p.texture, level, level, level);
    SDL_RenderTexture(services_.renderer, p.texture, nullptr, &to);
}

} // namespace kelv
