#pragma once

// A mod whose texture pack replaces plain grey textures by pictures of one colour, for the
// tests that read back what a loader drew with texture packs on and off: the grey Tex1 sets,
// their keys, the pictures (good, damaged and too wide), the mod "pics" in a data folder, and
// the pixel counts that tell a picture's colour from the disc's grey.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

// A Tex1 set of one 4 x 4 texture of one stored CT32 texel (console alpha 0x80 is opaque).
std::vector<std::uint8_t> grey_set(std::uint32_t texel);
// The pack key of grey_set(texel)'s texture.
std::uint64_t key_of_grey(std::uint32_t texel);
// A PNG of side x side pixels of one RGBA word (red in the low byte).
std::string png_of(std::uint32_t side, std::uint32_t rgba);
// A PNG one pixel wider than a pack picture may be (4,097 x 1).
std::string too_wide_png();
// The mod "pics" in the data folder with one picture per key ("mods/pics/textures/<key>.png").
void write_pack_mod(const std::filesystem::path& data, const std::map<std::uint64_t, std::string>& pictures);
// The part of a warning that names the mod's picture of `key` ("pics/textures/<key>.png: ").
std::string pack_picture_named(std::uint64_t key);

// Pixels of an RGBA frame that differ from another's by more than 24 in their summed colour.
int changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// Pixels of an RGBA frame that are not black (as changed() counts them).
int lit(const std::vector<std::uint8_t>& rgba);
// Pixels of an RGBA frame whose channel `c` (0 red, 1 green, 2 blue) leads the other two by
// more than 40.
int leading(const std::vector<std::uint8_t>& rgba, int c);

} // namespace kelv::test
