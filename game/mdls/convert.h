#pragma once

// Conversion of an MDLS model set into VXM1 bytes: packets rewritten into the VXM1 packet
// layout (packed and fixed-point data expanded, skin vertices and blended second sets put in),
// draw programs patched in place by the Scene and relinked when a command grows, and a VXM1
// header written over the copy. build_model converts and decodes in one call.
//
// Errors: torv::FormatError with the header's texts, "MDLS: shape out of range", "MDLS: shape
// packets out of range", "MDLS: packet out of range", "MDLS: packet too large", the draw-program
// texts ("MDLS draw program runs past the block", "... : unknown command", "... jumps inside a
// command", "... too long to copy"), the VIF parser's and the skin block's texts and "read past
// end of buffer". Nothing is returned on failure. The conversion keeps no state: any thread may
// convert, each with its own ConvertStats or none.

#include "engine/scene/scene.h"
#include "engine/gs/vxm1_model.h"
#include "game/mdls/model_set.h"
#include "game/mdls/skin.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::mdls {

// Rewritten packets of 1 MiB or more are refused.
inline constexpr std::uint64_t kMaxPacketBytes = 1048576;
// Relinked programs that would grow the output past this are refused as too long to copy: many
// models with distinct starts into one long program would otherwise copy it once each.
inline constexpr std::uint64_t kMaxOutputBytes = std::uint64_t{1} << 28;

// VIF codes in the VXM1 packet layout.
struct Stream {
    std::vector<std::uint8_t> bytes;
    // vector_size 0 S, 1 V2, 2 V3, 3 V4; width 0 32-bit, 2 8-bit. The code word's count keeps
    // the element count modulo 256.
    void unpack(std::uint32_t vector_size, std::uint32_t width, std::uint32_t address, bool mask,
                std::uint32_t count, std::span<const std::uint8_t> data);
};

// One packet in the VXM1 layout; returns whether the packet needed rewriting. `skin` only for
// skinned shapes; a negative blend weight blends nothing.
bool rewrite_packet(std::span<const std::uint8_t> vif, float position_scale, bool fixed_point, float blend_weight,
                    float colour_scale, Stream& stream, ConvertStats& stats, const SkinBlock* skin);

std::vector<std::uint8_t> to_vxm1(std::span<const std::uint8_t> bytes, ConvertStats* stats, const Scene& scene);

torv::scene::Model build_model(std::span<const std::uint8_t> bytes, const torv::vxm1::Options& vxm1_options,
                               const Scene& scene, const std::string& name);
torv::scene::Model build_model(std::span<const std::uint8_t> bytes, const Options& options, const std::string& name);
// The decoder settings build_model takes from `options`, for decoding one conversion several
// times; its texture pack pointer is valid while `options` holds the pack.
torv::vxm1::Options decoder_options(const Options& options);

} // namespace kelv::mdls
