#pragma once

// Building scene models from VXM1 containers: every node program runs, its draws become one
// mesh per node (packets to primitives, the console's drawing state to flags, materials and
// alpha cut-offs), texture sets decode lazily into the model, alpha-tested textures get cut
// copies, draws that rely on the frame buffer's alpha layer are emulated, and, when asked,
// animated nodes and variant draws are stored for run-time assembly.
//
// Errors: the FormatError texts of the container, node program, packet decoder and texture-set
// decoder pass out, and "VXM1 model too large" when one build would append more than
// kMaxModelVertices vertices or decode more than kMaxPacketDecodes packets (a small file can
// draw large chunks, or many morph frames, over and over); no partial model survives. Builds keep no global state; any thread may
// build, each with its own Options targets.

#include "engine/scene/scene.h"
#include "engine/gs/car_paint.h"
#include "engine/gs/clut_animation.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/vxm1.h"
#include "engine/gs/vxm1_animation.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::vxm1 {

// Primitive flags the conversion sets, beyond those of the fix-ups.
inline constexpr std::uint32_t kFlagBlend = 0x0001;
inline constexpr std::uint32_t kFlagAdditive = 0x0002;
inline constexpr std::uint32_t kFlagCutout = 0x0004;
inline constexpr std::uint32_t kFlagDoubleSided = 0x0008;
inline constexpr std::uint32_t kFlagUnlit = 0x0020;
inline constexpr std::uint32_t kFlagGlass = 0x0080;
inline constexpr std::uint32_t kFlagAlphaFailColour = 0x0100;
inline constexpr std::uint32_t kFlagMultiply = 0x0200;
inline constexpr std::uint32_t kFlagMasked = 0x0400;
inline constexpr std::uint32_t kFlagNoAlphaWrite = 0x0800;
inline constexpr std::uint32_t kFlagDestAlpha = 0x1000;
inline constexpr std::uint32_t kFlagHighColour = 0x2000;
inline constexpr std::uint32_t kFlagDepthOnly = 0x4000;
inline constexpr std::uint32_t kFlagAbMarked = 0x8000;

// Far above any disc model, far below what exhausts memory (36 bytes a vertex).
inline constexpr std::uint64_t kMaxModelVertices = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kMaxPacketDecodes = std::uint64_t{1} << 20;

// The lighting scale of lit packets of chunks with the console colour-scale bit (255 / 128).
inline constexpr float kConsoleColourScale = 1.9921875f;

// A decoded texture set's colour-table animations and the model index of its first texture.
struct ClutSet {
    std::int32_t first = -1;
    ClutTextures clut;
};

struct Options : RunParams {
    std::int32_t node = -1;            // build only this node (-1: every node)
    std::uint8_t reflections = 0;      // keep environment-mapped packets
    std::uint8_t textures = 0;         // decode texture sets; otherwise all untextured
    std::int32_t paint = 0;            // paint variant; also the material set
    const ComputedPaint* computed_paint = nullptr; // its variant selects the material set
    const texture_pack::Pack* livery_pack = nullptr;
    const texture_pack::Pack* texture_pack = nullptr; // the pictures that replace textures
    std::array<float, 3> glass_tint{};
    std::uint8_t tint_glass = 0;
    std::uint8_t opaque_alpha = 0;       // emulate destination alpha of fully written draws
    std::uint8_t cutout_from_texels = 0; // textures with alpha below 128 make cut-outs
    std::uint8_t builder_switch2 = 0;    // carried for car bodies; no build step reads it
    std::uint8_t alpha_test_cuts = 0;    // alpha-tested textures become cut copies
    std::uint8_t write_mask_mode = 0;    // colour-hidden draws: 0 masks, else alpha writers
    std::uint8_t base_level_only = 0;
    std::int32_t shared_texture = -1;    // list entry for texture code 511
    std::uint8_t mask_textures = 0;
    std::uint8_t env_textures = 0;
    std::uint8_t gs_state = 0;           // depth, culling and alpha test into flags
    std::vector<ClutSet>* clut_sets = nullptr;
    AnimatedNodes* animated_nodes = nullptr;
    MorphDraws* morph_draws = nullptr;
    std::uint8_t keep_masked_draws = 0;
    std::uint8_t carry_state = 0;        // run every node in order, carrying the drawing state
    std::uint8_t use_draw_colour = 0;
};

// `vxm1` and its bytes are only read; the objects `options` points to are written (colour-table
// sets appended, animated nodes and variant draws replaced), also when the build fails.
scene::Model build_model(const Vxm1& vxm1, const Options& options, const std::string& name);

// Parses the container and builds it; nothing of the parse outlives the call.
scene::Model decode_vxm1(std::span<const std::uint8_t> bytes, const Options& options, const std::string& name);

} // namespace torv::vxm1
