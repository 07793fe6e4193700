/*
 * Loads the HUD's pictures into textures it owns and turns raw race values into text, colours and
 * dial scales. Loading takes the fonts first, then one display pack, whose images are stored by
 * name; the tyre picture is also cut into masks. The course map has its own call, which drops the
 * old map before it reads the new bytes. The time, speed, colour and scale functions are static
 * and depend on their arguments alone, so they need nothing loaded.
 */
#include "engine/third_game_menus/hud.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/imgs.h"
#include "engine/gs/texture_pack.h"
#include "engine/race_hud/course_map_file.h"
#include "engine/vfs/vfs.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

namespace torv::race {
namespace {

constexpr std::int64_t kDashMs = 359999999;
constexpr std::int64_t kCapMs = 59999999;

constexpr std::string_view kKmhFace[] = {"speed_180km", "speed_240km", "speed_320km"};
constexpr std::string_view kMphFace[] = {"speed_120mp", "speed_160mp", "speed_200mp"};

float zero_if_nan(float v) { return std::isnan(v) ? 0.0f : v; }

// A static, blended, linearly scaled texture of RGBA words (red lowest); null when it cannot
// be made.
SDL_Texture* make_texture(SDL_Renderer* renderer, const Tex1::Image& picture) {
    // The product is taken in 64 bits so that large sides cannot wrap it. The pixel count must
    // cover the whole picture because SDL reads width × height words from the buffer, and the side
    // limit keeps the row length of 4 × w bytes within int.
    const std::uint64_t count = std::uint64_t{picture.width} * picture.height;
    if (!renderer || count == 0 || picture.width > 65536 || picture.height > 65536 || picture.pixels.size() < count)
        return nullptr;
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!texture) return nullptr;
    // On failure the texture is destroyed here, as the caller gets only null and could not release
    // it.
    if (!SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), 4 * w)) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

// A slot owns its texture, so the old one is destroyed before the slot is overwritten; without
// this, loading a picture of the same name again would leak.
void replace_image(Hud::Image& slot, const Hud::Image& image) {
    if (slot.texture) SDL_DestroyTexture(slot.texture);
    slot = image;
}

} // namespace

// Every texture sits in exactly one slot, so none is destroyed twice; slots that were never filled
// hold null and are skipped.
Hud::~Hud() {
    for (auto& [name, image] : images_)
        if (image.texture) SDL_DestroyTexture(image.texture);
    for (Image& mask : tyre_masks_)
        if (mask.texture) SDL_DestroyTexture(mask.texture);
    if (tyre_outline_.texture) SDL_DestroyTexture(tyre_outline_.texture);
    if (course_map_) SDL_DestroyTexture(course_map_);
}

void Hud::load(const Vfs& vfs, SDL_Renderer* renderer, std::string_view folder, const texture_pack::Pack* pack) {
    fonts_loaded_ = fonts_.load(vfs, renderer, pack);
    const std::string folders[] = {std::string(folder), "US", "UK", "JP"};
    for (const std::string& name : folders) {
        const std::optional<std::vector<std::uint8_t>> file = vfs.read("race/" + name + "/display.imgs");
        if (!file || !menu::Imgs::is_imgs(*file)) continue;
        load_pack(renderer, *file, pack);
        // The first file recognised as a pack ends the search even if load_pack then fails on it,
        // so one call does not mix images of two folders.
        break;
    }
    log_message(LogLevel::Info, "HUD: %zu display images, fonts %s", images_.size(),
                fonts_loaded_ ? "loaded" : "missing");
}

void Hud::load_pack(SDL_Renderer* renderer, std::span<const std::uint8_t> file, const texture_pack::Pack* pack) {
    try {
        const menu::Imgs imgs = menu::Imgs::parse(file);
        for (std::size_t i = 0; i < imgs.entries.size(); ++i) {
            const std::string& name = imgs.entries[i].name;
            Tex1::Image picture = imgs.decode(file, i);
            // The size is read before the texture pack may swap in a picture of other dimensions,
            // so layouts based on it do not change with the pack.
            const float w = static_cast<float>(picture.width);
            const float h = static_cast<float>(picture.height);
            // The masks are cut by exact alpha values, which a replacement picture need not keep,
            // so this one is used as decoded.
            if (name == "tire_gage")
                cut_tyre_masks(renderer, picture);
            else
                texture_pack::replace_decoded(pack, imgs.set(file, i), 0, picture);
            SDL_Texture* texture = make_texture(renderer, picture);
            // When no texture can be made, an image already stored under this name stays in use.
            if (!texture) continue;
            replace_image(images_[name], Image{texture, w, h});
        }
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "HUD: %s", e.what());
    }
}

void Hud::cut_tyre_masks(SDL_Renderer* renderer, const Tex1::Image& picture) {
    const float w = static_cast<float>(picture.width);
    const float h = static_cast<float>(picture.height);
    Tex1::Image mask{picture.width, picture.height, std::vector<std::uint32_t>(picture.pixels.size())};
    for (std::size_t m = 0; m < 5; ++m) {
        const std::uint32_t alpha = 10 * static_cast<std::uint32_t>(m + 1);
        for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
            const std::uint32_t a = picture.pixels[p] >> 24;
            // Alpha serves as an area label: 10, 20, 30 and 40 mark the four tyre areas, 90 and
            // above the outline. Matching pixels become opaque white, which can be tinted to any
            // colour, and the rest fully transparent. The one mask buffer can be rewritten on each
            // pass because SDL copies the pixels on upload.
            mask.pixels[p] = (m < 4 ? a == alpha : a >= 90) ? 0xFFFFFFFFu : 0u;
        }
        replace_image(m < 4 ? tyre_masks_[m] : tyre_outline_, Image{make_texture(renderer, mask), w, h});
    }
}

const Hud::Image* Hud::image(std::string_view name) const {
    // The map's transparent comparator finds a string_view without building a string first.
    const auto it = images_.find(name);
    return it == images_.end() ? nullptr : &it->second;
}

void Hud::clear_course_map() {
    if (course_map_) SDL_DestroyTexture(course_map_);
    course_map_ = nullptr;
    course_map_size_ = {};
}

void Hud::set_course_map(SDL_Renderer* renderer, std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack) {
    clear_course_map();
    const std::optional<CourseMapFile> file = read_course_map_file(bytes);
    if (!file) return;
    map_origin_ = {file->origin_x, file->origin_y};
    map_scale_ = file->scale;
    map_rotation_ = file->rotation * 3.1415927f / 180.0f;
    if (file->picture.empty()) return;
    try {
        const Tex1 set = Tex1::parse(file->picture);
        // Caught by the handler below, so an empty set ends as a logged warning with no map, like
        // any other damaged set.
        if (set.textures.empty()) throw FormatError("Tex1 set without pictures");
        const auto memory = std::make_unique<GsMemory>();
        // Decoding reads from emulated graphics memory, so the set has to be uploaded before the
        // picture is decoded.
        set.upload(file->picture, *memory);
        Tex1::Image picture = set.decode(*memory, 0);
        // The disc picture's size, kept when the pack replaces it or no texture can be made.
        course_map_size_ = Size{static_cast<float>(picture.width), static_cast<float>(picture.height)};
        texture_pack::replace_decoded(pack, file->picture, 0, picture);
        course_map_ = make_texture(renderer, picture);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "HUD: course map: %s", e.what());
    }
}

// Rounds to whole milliseconds before splitting, so a carry reaches the seconds and minutes:
// 83.4567 s becomes 83457 ms and prints as 1'23.457, and 59.9996 s prints as 1'00.000.
std::string Hud::format_time(double seconds) {
    if (std::isnan(seconds) || seconds < 0.0) return {kHudDash, '\'', kHudDash, kHudDash, '.', kHudDash, kHudDash, kHudDash};
    const double scaled = seconds * 1000.0;
    // Far above the dash value every time is capped; this also keeps the rounding in range.
    std::int64_t ms = scaled >= 1e12 ? kCapMs : static_cast<std::int64_t>(std::round(scaled));
    // Must come before the cap: this value lies above kCapMs and would otherwise print as the
    // longest time.
    if (ms == kDashMs) return format_time(-1.0);
    if (ms > kCapMs) ms = kCapMs;
    char text[32];
    std::snprintf(text, sizeof text, "%lld'%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>((ms / 1000) % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::string Hud::speed_text(float kmh, bool mph) {
    const float v = mph ? kmh * 0.62139f : kmh;
    // Written as a negated comparison so that NaN takes the dash form too.
    if (!(v > 0.0f)) return {kHudDash, kHudDash, kHudDash, '.', kHudDash};
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v > 999.9f ? 999.9f : v));
    return text;
}

// Runs from blue at -63 through green at 0 and yellow at 32 to red from 127 on; anything below -63
// is black. The formulas meet at the range borders and stay within 0 to 252, so the narrowing to 8
// bits never wraps: level -1 gives (0, 248, 4) and level 126 gives (252, 2, 0).
SDL_Color Hud::tire_color(std::int32_t level) {
    auto c = [](int r, int g, int b) {
        return SDL_Color{static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b), 255};
    };
    if (level < -63) return c(0, 0, 0);
    if (level < 0) return c(0, 4 * level + 252, -4 * level);
    if (level < 32) return c(8 * level, 252, 0);
    if (level < 64) return c(252, 380 - 4 * level, 0);
    if (level < 127) return c(252, 254 - 2 * level, 0);
    return c(252, 0, 0);
}

std::int32_t Hud::tach_scale(float rev_limit) {
    // Leaves more than 500 and at most 1500 above the limit: 7499 gives 8000, while 7500 gives
    // 9000.
    const float steps = std::floor((zero_if_nan(rev_limit) + 1500.0f) / 1000.0f);
    constexpr float kMaxSteps = static_cast<float>(std::numeric_limits<std::int32_t>::max() / 1000);
    // Compared while still a float, since converting an out-of-range value, infinity included, to
    // an integer is undefined.
    if (steps >= kMaxSteps) return std::numeric_limits<std::int32_t>::max() / 1000 * 1000;
    if (steps <= -kMaxSteps) return -(std::numeric_limits<std::int32_t>::max() / 1000 * 1000);
    return static_cast<std::int32_t>(steps) * 1000;
}

SpeedScale Hud::speed_scale(float top_speed_kmh, bool mph) {
    // Converts to metres per second, adds 10 % headroom and counts whole steps of 22.2222 m/s,
    // which is 80 km/h. A top speed of 180 km/h gives 2.475, so k is 2 and the dial gets 3 steps,
    // 240 km/h; 250 km/h gives 3.44 and 4 steps.
    const float k = std::trunc(zero_if_nan(top_speed_kmh) / 3.6f * 1.1f / 22.2222f);
    SpeedScale s;
    s.steps = k <= 1.0f ? 2 : (k < 3.0f ? 3 : 4);
    s.full_scale = static_cast<float>(s.steps) * (mph ? 50.0f : 80.0f);
    if (mph) {
        // The smallest face that holds the full scale is taken, so the two can differ: 3 steps in
        // mph make 150 and use the second face. In km/h, 2 steps make 160 and use the first.
        s.face = s.full_scale < 121.0f ? kMphFace[0] : (s.full_scale <= 160.0f ? kMphFace[1] : kMphFace[2]);
        s.minor = 5.0f;
    } else {
        s.face = s.full_scale <= 180.0f ? kKmhFace[0] : (s.full_scale <= 240.0f ? kKmhFace[1] : kKmhFace[2]);
        s.minor = 10.0f;
    }
    return s;
}

const HudRow* Hud::event_row(HudMode mode, std::uint8_t show, std::int32_t variant) {
    if ((show & 0x04) == 0) return nullptr;
    return hud_row(mode, HudPart::EventLines, -1, variant);
}

} // namespace torv::race
