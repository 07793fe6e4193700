/*
 * Makes the grey textures, replacement pictures and mod folder for texture pack tests, and counts
 * pixels in the frames read back. The key comes from the same bytes that grey_set() returns, and
 * it names the picture's file, which ties a replacement to its texture.
 */
#include "tests/support/texture_pack_mod.h"

#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_model_fixture.h"

#include <cstdlib>

namespace kelv::test {

std::vector<std::uint8_t> grey_set(std::uint32_t texel) {
    SetPicture picture;
    picture.texels.assign(16, texel);
    return ct32_set({picture});
}

std::uint64_t key_of_grey(std::uint32_t texel) { return torv::texture_pack::keys_of_set(grey_set(texel), 0).at(0); }

namespace {
// Built from iterators, so zero bytes inside a PNG don't cut the string short.
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
} // namespace

std::string png_of(std::uint32_t side, std::uint32_t rgba) {
    return text_of(torv::encode_png(side, side, std::vector<std::uint32_t>(std::size_t{side} * side, rgba)));
}

std::string too_wide_png() { return text_of(torv::encode_png(4097, 1, std::vector<std::uint32_t>(4097, 0xff0000ffu))); }

void write_pack_mod(const std::filesystem::path& data, const std::map<std::uint64_t, std::string>& pictures) {
    for (const auto& [key, bytes] : pictures)
        write_file(data / "mods" / "pics" / "textures" / (torv::texture_pack::key_name(key) + ".png"), bytes);
}

std::string pack_picture_named(std::uint64_t key) {
    return "pics/textures/" + torv::texture_pack::key_name(key) + ".png: ";
}

int changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int n = 0;
    // Compares the part both frames have and leaves alpha out. A pixel that differs by 8 in each
    // channel sums to 24 and isn't counted; 25 is.
    for (std::size_t at = 0; at + 3 < a.size() && at + 3 < b.size(); at += 4) {
        int d = 0;
        for (std::size_t c = 0; c < 3; ++c) d += std::abs(int(a[at + c]) - int(b[at + c]));
        n += d > 24 ? 1 : 0;
    }
    return n;
}

int lit(const std::vector<std::uint8_t>& rgba) { return changed(rgba, std::vector<std::uint8_t>(rgba.size(), 0)); }

int leading(const std::vector<std::uint8_t>& rgba, int c) {
    int n = 0;
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
        // The remainder wraps round to the other two channels: for c = 2 they are 0 and 1. c must
        // be 0 to 2, as 3 would read alpha.
        const int v = rgba[at + c], a = rgba[at + (c + 1) % 3], b = rgba[at + (c + 2) % 3];
        n += v > a + 40 && v > b + 40 ? 1 : 0;
    }
    return n;
}

} // namespace kelv::test
