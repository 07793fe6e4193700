// The photo writer over fuzzed sizes, qualities, focus records and pixels, each file read
// back by the menus' decoder at its size with its record; and fuzzed settings through the
// colour grades' level tables and corrections.
// Bytes 0-1: width, 2-3: height (signed, little-endian, small sizes kept small); 4: quality
// (signed); 5: flags (bit 0 a focus record, bit 1 one pixel byte short); 6-29: the focus
// record; 30-53: six floats for correction_levels; the rest: pixels, repeated to the size.

#include "engine/base/bytes.h"
#include "game/menu/jpeg.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/picture_helpers.h"
#include "game/race/flow/picture_settings.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t word(const std::uint8_t* p) { return torv::ByteView(p, 4).u32(0); }

float as_float(const std::uint8_t* p) {
    const std::uint32_t w = word(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

void check_grades(const std::uint8_t* p) {
    const std::array<float, 3> gammas{as_float(p), as_float(p + 4), as_float(p + 8)};
    const float black = as_float(p + 12), white = as_float(p + 16), out_max = as_float(p + 20);
    const kelv::race::LevelTable t = kelv::race::correction_levels(gammas, black, white, out_max);
    // No byte above the limit that out_max sets.
    const float cap = std::isnan(out_max) ? 255.0f : std::fmin(std::fmax(out_max, 0.0f), 255.0f);
    for (std::uint8_t b : t)
        if (b > cap + 1.0f) __builtin_trap();
    const auto grade = kelv::race::correction_grade(gammas, black, white, gammas[0], out_max);
    if (!std::isnan(gammas[0]) && !(grade.saturation >= -1.0f && grade.saturation <= 1.0f)) __builtin_trap();
    const auto c = kelv::race::photo_filter(kelv::race::screen_correction(black, white, out_max, gammas[1]), static_cast<int>(p[0] % 6));
    (void)c;
    kelv::photo::Filters f;
    f.brightness = static_cast<std::int32_t>(word(p));
    f.contrast = static_cast<std::int32_t>(word(p + 4));
    f.white_step = static_cast<std::int32_t>(word(p + 8));
    f.filter = static_cast<std::int32_t>(word(p + 12));
    f.vignette = white;
    const kelv::photo::Correction pc = kelv::photo::correction(f);
    (void)pc.apply(p[0], p[1], p[2]);
    (void)kelv::photo::vignette(f).alpha(black, out_max);
    (void)kelv::race::PictureSettings::of({f.brightness, f.contrast, f.filter, f.white_step}).grade();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 54) return 0;
    const int width = static_cast<std::int16_t>(data[0] | data[1] << 8) % 300;
    const int height = static_cast<std::int16_t>(data[2] | data[3] << 8) % 300;
    const int quality = static_cast<std::int8_t>(data[4]) * 2;
    const bool with_focus = (data[5] & 1) != 0;
    const bool short_by_one = (data[5] & 2) != 0;
    std::optional<kelv::photo::JpegFocus> focus;
    if (with_focus) {
        focus.emplace();
        for (std::size_t i = 0; i < 6; ++i) focus->values[i] = word(data + 6 + 4 * i);
    }
    check_grades(data + 30);

    const std::size_t need = width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 : 0;
    std::vector<std::uint8_t> rgb(need > 0 && short_by_one ? need - 1 : need);
    const std::size_t have = size - 54;
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = have > 0 ? data[54 + i % have] : static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> file = kelv::photo::encode_jpeg(rgb, width, height, quality, focus);
    const std::vector<std::uint16_t> icon = kelv::photo::icon_pixels(rgb, width, height);
    const bool good = width > 0 && height > 0 && !short_by_one;
    if (file.empty() == good || icon.empty() == good) __builtin_trap();
    if (!good) return 0;
    if (icon.size() != 4096) __builtin_trap();
    const kelv::menu::JpegPicture picture = kelv::menu::decode_jpeg(file);
    if (picture.width != width || picture.height != height) __builtin_trap();
    if (picture.pixels.size() != need / 3) __builtin_trap();
    if (picture.focus != focus) __builtin_trap();
    return 0;
}
