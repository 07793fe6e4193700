/*
 * Builds one picture out of several rendered frames, on the CPU and in 8-bit steps. begin fixes
 * the size and precomputes colour tables and vignette maps; each shoot draws into an off-screen
 * texture, reads it back and passes it to add, which blends it into the accumulator; develop turns
 * the accumulator into a picture and a JPEG and ends the exposure. The frame counter links these
 * steps, since it sets each frame's blend weight. add chooses between a 16-bit and a 32-bit row
 * loop, and a change to the arithmetic of one must be made in the other as well.
 */
#include "game/race/photo/photo_exposure.h"

#include "engine/base/saturate.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv {

// The texture belongs to this object and is kept from one exposure to the next.
PhotoExposure::~PhotoExposure() {
    if (texture_) SDL_DestroyTexture(texture_);
}

// Starts an exposure and discards whatever the last one had gathered. A size out of range leaves
// the object inactive and empty: shoot then returns false, and develop gives a picture of 0 by 0
// without a JPEG.
void PhotoExposure::begin(int width, int height, const std::optional<photo::Correction>& correction,
                          std::vector<photo::Vignette> vignettes) {
    if (width < 1 || height < 1 || width > kPhotoExposureMaxSide || height > kPhotoExposureMaxSide) {
        active_ = false;
        frames_ = 0;
        width_ = height_ = 0;
        accumulator_.clear();
        vignette_count_ = 0;
        return;
    }
    active_ = true;
    frames_ = 0;
    width_ = width;
    height_ = height;
    // Widened before multiplying, so the product is not formed in int.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    accumulator_.assign(pixels * 3, 0);

    vignette_count_ = vignettes.size();
    // One byte per pixel and vignette, the maps lying one after another: map v starts at v *
    // pixels.
    vignette_maps_.resize(pixels * vignette_count_);
    for (std::size_t v = 0; v < vignette_count_; ++v) {
        std::uint8_t* map = vignette_maps_.data() + v * pixels;
        for (int y = 0; y < height; ++y) {
            // Pixel centres mapped onto -1..1. At height 4, rows 0 to 3 give -0.75, -0.25, 0.25
            // and 0.75.
            const float fv = ((static_cast<float>(y) + 0.5f) / static_cast<float>(height)) * 2.0f - 1.0f;
            for (int x = 0; x < width; ++x) {
                const float fu = ((static_cast<float>(x) + 0.5f) / static_cast<float>(width)) * 2.0f - 1.0f;
                // Evaluated once per pixel here, so that the frames need only integer steps for
                // the vignettes.
                const float alpha = vignettes[v].alpha(fu, fv);
                // Strength in 128ths: alpha 0.5 is stored as 64 and 1 as 128. Stronger values are
                // kept up to 255, and those need the 32-bit loop.
                map[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(std::clamp(torv::saturate_cast<int>(alpha * 128.0f), 0, 255));
            }
        }
    }
    const auto maps_end = vignette_maps_.begin() + static_cast<std::ptrdiff_t>(pixels * vignette_count_);
    // The 16-bit loop is exact only for map values up to 128. Without vignettes the range is empty
    // and the answer is true.
    small_vignettes_ = std::all_of(vignette_maps_.begin(), maps_end, [](std::uint8_t m) { return m <= 128; });

    correct_ = correction.has_value();
    // Saturation mixes the three channels, so it cannot live in per-channel tables. It is taken
    // out of the correction here and applied to each pixel later.
    saturation_ = correct_ ? correction->saturation : 1.0f;
    photo::Correction flat;
    if (correct_) {
        flat = *correction;
        flat.saturation = 1.0f;
    }
    // Stays true without a correction, or when the tables map each level to itself; the row loops
    // then copy bytes instead of looking them up.
    identity_ = true;
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        if (!correct_) {
            for (auto& table : tables_) table[static_cast<std::size_t>(i)] = level;
            continue;
        }
        // One call on a grey level fills the same entry of all three tables, red coming from the
        // lowest byte of the result.
        const std::uint32_t packed = flat.apply(level, level, level);
        tables_[0][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed);
        tables_[1][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> 8);
        tables_[2][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> 16);
        for (const auto& table : tables_)
            if (table[static_cast<std::size_t>(i)] != level) identity_ = false;
    }
}

// Takes one frame and returns true once it has been counted. The early exits return false and
// leave the counter as it was, so the same frame can be tried again.
bool PhotoExposure::shoot(torv::Ui& ui, const Draw& draw) {
    if (!active_ || frames_ >= kPhotoExposureFrames) return false;
    SDL_Renderer* renderer = ui.renderer;
    if (!renderer) return false;
    // A texture can be used only with the renderer that made it, so a change of renderer requires
    // a new one just as a change of size does.
    if (texture_ && (texture_width_ != width_ || texture_height_ != height_ ||
                     SDL_GetRendererFromTexture(texture_) != renderer)) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (!texture_) {
        texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width_, height_);
        if (!texture_) return false;
        texture_width_ = width_;
        texture_height_ = height_;
    }
    // Remembered so that the caller's own target is back in place after the frame.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    if (!SDL_SetRenderTarget(renderer, texture_)) return false;
    // The texture still holds the previous frame; without the clear, parts that draw leaves
    // untouched would show it again.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (draw) draw(ui, SDL_FRect{0, 0, static_cast<float>(width_), static_cast<float>(height_)});

    // A frame whose pixels cannot be read counts without being added.
    if (SDL_Surface* frame = SDL_RenderReadPixels(renderer, nullptr)) {
        // The renderer chooses the format of what it reads back, while add accepts only this one.
        SDL_Surface* converted = frame->format == SDL_PIXELFORMAT_ABGR8888
                                     ? frame
                                     : SDL_ConvertSurface(frame, SDL_PIXELFORMAT_ABGR8888);
        if (converted) {
            add(*converted);
            // When no conversion was needed both pointers name the same surface, which must be
            // freed once only.
            if (converted != frame) SDL_DestroySurface(converted);
        }
        SDL_DestroySurface(frame);
    }
    // Must follow the read, because SDL_RenderReadPixels reads the current target.
    SDL_SetRenderTarget(renderer, previous);
    // Raised after add, which takes its weight from the number of frames before this one.
    ++frames_;
    return true;
}

void PhotoExposure::add(const SDL_Surface& surface) {
    if (!active_ || surface.format != SDL_PIXELFORMAT_ABGR8888 || !surface.pixels || surface.pitch < 0) return;
    const int a = photo::exposure_weight(frames_);
    // A surface of another size is blended only where it overlaps the picture; the rest of the
    // accumulator keeps its values.
    const int w = std::min(width_, surface.w);
    const int h = std::min(height_, surface.h);
    if (w <= 0 || h <= 0) return;
    // Both limits are needed for 16-bit products: 255 * 128 = 32640 still fits a signed 16-bit
    // value, while 255 * 129 = 32895 does not.
    if (small_vignettes_ && a >= 0 && a <= 128) add_bytes(surface, w, h, a);
    else add_wide(surface, w, h, a);
}

namespace {

// The row loops are built twice, for AVX2 and for the base instruction set, the loader picking
// one; both do the same integer and single-precision steps.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define KELV_EXPOSURE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define KELV_EXPOSURE_CLONES
#endif

// Carries what the row loop needs into a free function. The pointers are borrowed from the
// exposure and the surface and are valid for that one call. w and h give the area to blend, width
// and height the layout of the maps and the accumulator.
struct BytesJob {
    const std::uint8_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0, width = 0, height = 0, a = 0;
    bool saturate = false, identity = true;
    float saturation = 1.0f;
    const std::array<std::uint8_t, 256>* red = nullptr;
    const std::array<std::uint8_t, 256>* green = nullptr;
    const std::array<std::uint8_t, 256>* blue = nullptr;
    const std::uint8_t* maps = nullptr;
    std::size_t vignettes = 0;
    std::uint8_t* bytes = nullptr;   // 3 w + 1
    std::uint16_t* planes = nullptr; // 3 w
    std::uint8_t* accumulator = nullptr;
};

// The same steps as add_wide on bytes: three planes per row so that saturation and vignettes
// run over contiguous values. With c in 0..255 and m in 0..128, floor(-c·m / 128) is
// -((c·m + 127) >> 7) and keeps c in 0..255; (out - c)·a fits 16 bits for a in 0..128, and a
// pixel's three bytes go back as one word whose fourth byte the next pixel overwrites.
KELV_EXPOSURE_CLONES void add_byte_rows(const BytesJob& j) {
    // Distance from one vignette map to the next, so it uses the full picture size and not the
    // blended area.
    const std::size_t pixels = static_cast<std::size_t>(j.width) * static_cast<std::size_t>(j.height);
    const std::size_t count = static_cast<std::size_t>(j.w);
    const bool saturate = j.saturate;
    const float sat = j.saturation;
    const float keep = 1.0f - j.saturation;
    const auto& red = *j.red;
    const auto& green = *j.green;
    const auto& blue = *j.blue;
    // Without saturation and vignettes the colours go straight into the byte row, and the planes
    // are not touched.
    const bool planar = saturate || j.vignettes > 0;
    std::uint8_t* const c = j.bytes;
    std::uint16_t* const pr = j.planes;
    std::uint16_t* const pg = pr + count;
    std::uint16_t* const pb = pg + count;
    const auto weight = static_cast<std::int16_t>(j.a);
    // Takes m 128ths off v, rounding the loss up. v = 200, m = 64: (12800 + 127) >> 7 = 100, which
    // leaves 100. v = 255, m = 128: 32767 >> 7 = 255, which leaves 0. m = 0 takes nothing away,
    // and the sum stays within 16 bits.
    const auto dim = [](std::uint16_t v, std::uint16_t m) {
        return static_cast<std::uint16_t>(v - (static_cast<std::uint16_t>(v * m + 127) >> 7));
    };
    for (int y = 0; y < j.h; ++y) {
        // Source rows are pitch bytes apart, which may be more than four bytes per pixel.
        const auto* in = j.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(j.pitch);
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(j.width);
        if (!planar) {
            if (j.identity) {
                for (std::size_t x = 0; x < count; ++x) {
                    c[3 * x] = in[4 * x];
                    c[3 * x + 1] = in[4 * x + 1];
                    c[3 * x + 2] = in[4 * x + 2];
                }
            } else {
                for (std::size_t x = 0; x < count; ++x) {
                    std::uint32_t px;
                    // memcpy reads the pixel as one word without requiring alignment. The fourth
                    // byte, alpha, is not used.
                    std::memcpy(&px, in + 4 * x, 4);
                    c[3 * x] = red[px & 0xFFu];
                    c[3 * x + 1] = green[(px >> 8) & 0xFFu];
                    c[3 * x + 2] = blue[(px >> 16) & 0xFFu];
                }
            }
        } else {
            if (j.identity) {
                for (std::size_t x = 0; x < count; ++x) {
                    pr[x] = in[4 * x];
                    pg[x] = in[4 * x + 1];
                    pb[x] = in[4 * x + 2];
                }
            } else {
                for (std::size_t x = 0; x < count; ++x) {
                    std::uint32_t px;
                    std::memcpy(&px, in + 4 * x, 4);
                    pr[x] = red[px & 0xFFu];
                    pg[x] = green[(px >> 8) & 0xFFu];
                    pb[x] = blue[(px >> 16) & 0xFFu];
                }
            }
            if (saturate) {
                for (std::size_t x = 0; x < count; ++x) {
                    const float fr = static_cast<float>(pr[x]);
                    const float fg = static_cast<float>(pg[x]);
                    const float fb = static_cast<float>(pb[x]);
                    const float luma = 0.3f * fr + 0.59f * fg + 0.11f * fb;
                    // Grey share common to the three channels. At saturation 0.5 the pixel (100,
                    // 0, 0) has luma 30 and lk 15, so it becomes (65, 15, 15).
                    const float lk = luma * keep;
                    const float mr = sat * fr + lk;
                    const float mg = sat * fg + lk;
                    const float mb = sat * fb + lk;
                    // Clamping before the cast keeps the value in 0..255, which dim and the
                    // packing below rely on.
                    pr[x] = static_cast<std::uint16_t>(
                        static_cast<std::int32_t>(mr > 0.0f ? (mr < 255.0f ? mr : 255.0f) : 0.0f));
                    pg[x] = static_cast<std::uint16_t>(
                        static_cast<std::int32_t>(mg > 0.0f ? (mg < 255.0f ? mg : 255.0f) : 0.0f));
                    pb[x] = static_cast<std::uint16_t>(
                        static_cast<std::int32_t>(mb > 0.0f ? (mb < 255.0f ? mb : 255.0f) : 0.0f));
                }
            }
            // Two vignettes a pass, each applied in order.
            std::size_t v = 0;
            for (; v + 1 < j.vignettes; v += 2) {
                const std::uint8_t* m0 = j.maps + v * pixels + row;
                // The same row in the next map, which the loop condition guarantees to exist.
                const std::uint8_t* m1 = m0 + pixels;
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint16_t a0 = m0[x];
                    const std::uint16_t a1 = m1[x];
                    pr[x] = static_cast<std::uint16_t>(dim(dim(pr[x], a0), a1));
                    pg[x] = static_cast<std::uint16_t>(dim(dim(pg[x], a0), a1));
                    pb[x] = static_cast<std::uint16_t>(dim(dim(pb[x], a0), a1));
                }
            }
            // Handles the last vignette when their number is odd.
            for (; v < j.vignettes; ++v) {
                const std::uint8_t* m0 = j.maps + v * pixels + row;
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint16_t a0 = m0[x];
                    pr[x] = static_cast<std::uint16_t>(dim(pr[x], a0));
                    pg[x] = static_cast<std::uint16_t>(dim(pg[x], a0));
                    pb[x] = static_cast<std::uint16_t>(dim(pb[x], a0));
                }
            }
            // Four bytes are written for each three-byte pixel, so x must rise: the next pixel
            // replaces the zero in the fourth byte. The last pixel writes it into the spare byte
            // at the end of the buffer. The packing puts red first only on a little-endian
            // machine.
            if constexpr (std::endian::native == std::endian::little) {
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint32_t rgb = static_cast<std::uint32_t>(pr[x]) |
                                              static_cast<std::uint32_t>(pg[x]) << 8 |
                                              static_cast<std::uint32_t>(pb[x]) << 16;
                    std::memcpy(c + 3 * x, &rgb, 4);
                }
            } else {
                for (std::size_t x = 0; x < count; ++x) {
                    c[3 * x] = static_cast<std::uint8_t>(pr[x]);
                    c[3 * x + 1] = static_cast<std::uint8_t>(pg[x]);
                    c[3 * x + 2] = static_cast<std::uint8_t>(pb[x]);
                }
            }
        }
        // The accumulator keeps its full width even when fewer pixels are blended.
        std::uint8_t* out = j.accumulator + row * 3;
        for (std::size_t i = 0; i < count * 3; ++i) {
            // The weight is the share of the old value in 128ths: 0 takes the new colour, 128
            // keeps the old one. Old 100, new 200, weight 64: -6400 >> 7 = -50, giving 150. The
            // shift rounds down, so old 0 and new 1 at weight 64 give 0.
            const auto d = static_cast<std::int16_t>(
                (static_cast<std::int16_t>(out[i]) - static_cast<std::int16_t>(c[i])) * weight);
            out[i] = static_cast<std::uint8_t>(c[i] + (d >> 7));
        }
    }
}

} // namespace

void PhotoExposure::add_bytes(const SDL_Surface& surface, int w, int h, int a) {
    const std::size_t count = static_cast<std::size_t>(w);
    // The extra byte takes the overhang of the last four-byte write. Both buffers are members, so
    // later frames of the same width reuse their memory.
    bytes_.resize(count * 3 + 1);
    planes_.resize(count * 3);
    BytesJob j;
    j.pixels = static_cast<const std::uint8_t*>(surface.pixels);
    j.pitch = surface.pitch;
    j.w = w;
    j.h = h;
    j.width = width_;
    j.height = height_;
    j.a = a;
    // At a saturation of 1 the mix would return the colour itself, so the float step is left out.
    j.saturate = correct_ && saturation_ != 1.0f;
    j.identity = identity_;
    j.saturation = saturation_;
    j.red = &tables_[0];
    j.green = &tables_[1];
    j.blue = &tables_[2];
    j.maps = vignette_maps_.data();
    j.vignettes = vignette_count_;
    j.bytes = bytes_.data();
    j.planes = planes_.data();
    j.accumulator = accumulator_.data();
    add_byte_rows(j);
}

// Takes the cases add_bytes cannot: map values above 128 or a weight outside 0..128. The steps and
// their order are the same, but the working values are signed 32-bit.
void PhotoExposure::add_wide(const SDL_Surface& surface, int w, int h, int a) {
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::size_t count = static_cast<std::size_t>(w);
    const bool saturate = correct_ && saturation_ != 1.0f;
    const float keep = 1.0f - saturation_;
    const auto& red = tables_[0];
    const auto& green = tables_[1];
    const auto& blue = tables_[2];
    row_.resize(count * 3);
    std::int32_t* c = row_.data();
    // Stages over one row at a time, each a plain loop: tables, saturation, vignettes, blend.
    for (int y = 0; y < h; ++y) {
        // Each row starts again from the source pixels, so row_ carries nothing over from the row
        // before.
        const auto* in = static_cast<const std::uint8_t*>(surface.pixels) +
                         static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.pitch);
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        if (identity_) {
            for (std::size_t x = 0; x < count; ++x) {
                c[3 * x] = in[4 * x];
                c[3 * x + 1] = in[4 * x + 1];
                c[3 * x + 2] = in[4 * x + 2];
            }
        } else {
            for (std::size_t x = 0; x < count; ++x) {
                c[3 * x] = red[in[4 * x]];
                c[3 * x + 1] = green[in[4 * x + 1]];
                c[3 * x + 2] = blue[in[4 * x + 2]];
            }
        }
        if (saturate) {
            for (std::size_t x = 0; x < count; ++x) {
                std::int32_t* p = c + 3 * x;
                // Computed before the inner loop, which overwrites the channels it is made of.
                const float luma = 0.3f * static_cast<float>(p[0]) + 0.59f * static_cast<float>(p[1]) +
                                   0.11f * static_cast<float>(p[2]);
                for (int k = 0; k < 3; ++k) {
                    // Clamped before the cut toward zero, which gives the same byte; NaN gives 0.
                    const float mixed = saturation_ * static_cast<float>(p[k]) + luma * keep;
                    p[k] = static_cast<std::int32_t>(mixed > 0.0f ? (mixed < 255.0f ? mixed : 255.0f) : 0.0f);
                }
            }
        }
        for (std::size_t v = 0; v < vignette_count_; ++v) {
            // floor(-c·m / 128): an arithmetic shift floors; m = 0 leaves c.
            const std::uint8_t* m = vignette_maps_.data() + v * pixels + row;
            // Above 128 a map value takes away more than the colour holds: c = 200, m = 255 gives
            // 200 - 399 = -199. The working values therefore have to be signed.
            for (std::size_t x = 0; x < count; ++x) {
                const std::int32_t mv = m[x];
                for (std::size_t k = 0; k < 3; ++k) c[3 * x + k] += (-c[3 * x + k] * mv) >> 7;
            }
        }
        std::uint8_t* out = accumulator_.data() + row * 3;
        for (std::size_t i = 0; i < count * 3; ++i)
            out[i] = static_cast<std::uint8_t>(c[i] + (((static_cast<std::int32_t>(out[i]) - c[i]) * a) >> 7));
    }
}

// Ends the exposure: shoot and add do nothing until begin is called again. A second call without
// begin gives a picture of the same size with no pixels and no JPEG, since the accumulator has
// been emptied.
std::shared_ptr<menu::PhotoPicture> PhotoExposure::develop(int quality, const std::optional<photo::JpegFocus>& focus) {
    active_ = false;
    auto picture = std::make_shared<menu::PhotoPicture>();
    picture->width = width_;
    picture->height = height_;
    // Goes up with each call and is not reset by begin, so pictures from the same object carry
    // different numbers.
    picture->serial = ++developed_;
    picture->focus = focus;
    const std::size_t pixels = accumulator_.size() / 3;
    picture->pixels.resize(pixels);
    const std::uint8_t* in = accumulator_.data();
    // Packs three bytes into an opaque pixel with red lowest: (1, 2, 3) becomes 0xFF030201.
    for (std::size_t i = 0; i < pixels; ++i, in += 3)
        picture->pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(in[2]) << 16 |
                             static_cast<std::uint32_t>(in[1]) << 8 | in[0];
    // The encoder reads the accumulator itself, so this has to come before the clear. An empty
    // accumulator is not encoded.
    if (!accumulator_.empty()) picture->jpeg = photo::encode_jpeg(accumulator_, width_, height_, quality, focus);
    accumulator_.clear();
    return picture;
}

} // namespace kelv
