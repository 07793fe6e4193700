#pragma once

// Pieces of VXM1 models for the model-building tests, benchmarks and fuzz seeds: packets of
// one strip set with the attributes a test asks for, Tex1 sets of direct-colour pictures, and a
// showcase container that holds every kind of draw the builder distinguishes. Pure code.

#include "tests/support/vxm1_builder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

// GS PRIM bits.
inline constexpr std::uint32_t kPrimStrip = 0x04;
inline constexpr std::uint32_t kPrimTme = 0x10;
inline constexpr std::uint32_t kPrimAbe = 0x40;

struct PacketSpec {
    std::uint32_t prim = kPrimStrip;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 3>> env_normals; // in the texture-coordinate place
    std::vector<std::array<std::uint8_t, 4>> colours; // console scale: 128 is full
    std::vector<std::array<float, 3>> second_positions;
    std::vector<std::uint32_t> strips; // empty: one strip of every position
};
std::vector<std::uint8_t> vxm1_packet(const PacketSpec& spec);

// A picture of a Tex1 set: width and height powers of two up to 64, texels as stored (CT32,
// console alpha: 0x80 is opaque and decodes to 255).
struct SetPicture {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::vector<std::uint32_t> texels;
    std::uint64_t aux = 0x20; // bilinear magnification
    std::uint32_t wms = 0;
    std::uint32_t wmt = 0;
};
std::vector<std::uint8_t> ct32_set(const std::vector<SetPicture>& pictures);

// A quad as one strip of 4: corners (0,0), (1,0), (0,1), (1,1) at height z, texture
// coordinates the same.
PacketSpec quad(float z = 0, std::uint32_t prim = kPrimStrip | kPrimTme);

// The showcase: chunk 0 a textured unlit quad (texture 0, opaque), chunk 1 a lit quad (material
// 0, glass), chunk 2 an environment-mapped quad of chunk kind 2 (texture 1), chunk 3 a textured
// quad of texture 1 (half transparent), chunks 4 and 5 the two frames of a morph (z 0 and 2),
// chunk 6 an alpha-blended textured quad with vertex colours. Node 0 draws chunks 0 to 3 in
// the start state (alpha test GREATER 0x20), a colour-masked draw of chunk 3, chunk 6 with the
// (Cs-Cd)·Ad+Cd blend and chunk 6 again with Cs·Ad+Cd one unit up in z; node 1 is animated (a
// kind-1 animator at 90 degrees a second turns it about y) and draws chunk 0; node 2 draws a
// morph of chunks 4 and 5 under switch selector 5.
std::vector<std::uint8_t> showcase_model(Vxm1Builder::Layout* layout = nullptr);

// One unlit quad (`quad(0)`) drawn in the start state, its vertex colours full white, textured
// with a 4 x 4 picture of one stored texel.
std::vector<std::uint8_t> textured_quad_model(std::uint32_t texel);
// The same model with the quad's four corners in the strip's order (texture coordinates (0,0),
// (1,0), (0,1), (1,1)).
std::vector<std::uint8_t> textured_quad_model(std::uint32_t texel, const std::array<std::array<float, 3>, 4>& corners);

} // namespace kelv::test
