#pragma once

// MDLS model sets: the console's container of models (byte-coded draw programs), shapes (VIF
// packets), materials, texture lists, variations, skeleton, symbols and model script. This file
// holds the probe, the header reader, the scanner for sets inside a file and the settings and
// counters of the conversion to VXM1.
//
// Errors: torv::FormatError with "not an MDLS model set", "MDLS: bad size" or
// "MDLS: table out of range".

#include "engine/gs/texture_pack.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::mdls {

inline constexpr std::uint64_t kHeaderSize = 128;
inline constexpr std::uint64_t kModelRecordSize = 40;
inline constexpr std::uint64_t kMaterialRecordSize = 80;

struct Header {
    std::uint32_t size = 0;
    std::uint32_t models = 0;
    std::uint32_t shapes = 0;
    std::uint32_t materials = 0;
    std::uint32_t texture_sets = 0;
    std::uint32_t lists = 0;
    std::uint32_t variations = 0;
    std::uint32_t bones = 0;
    std::uint32_t model_table = 0;
    std::uint32_t shape_table = 0;
    std::uint32_t material_table = 0;
    std::uint32_t list_table = 0;
    std::uint32_t variation_table = 0;
    bool has_script = false;
};

// Settings of one conversion to VXM1.
struct Scene {
    std::array<std::int32_t, 16> lists{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float colour_scale = 1.0f;
    bool fix_callbacks = false;
    std::map<std::uint16_t, std::int32_t> callbacks;
    std::int32_t default_case = 0;
    std::int32_t kept_callback = -1;
    float blend = -1.0f;
    std::map<std::uint16_t, float> blends;
    std::vector<std::uint32_t> models;
    bool empty_others = false;
    std::vector<std::uint32_t> registers;
    std::int32_t turned = -2;
};

// Settings of build_model; all but the scene go to the VXM1 decoder.
struct Options {
    std::int32_t model = -1;
    std::int32_t lod = 0;
    bool textures = true;
    std::int32_t list = 0;
    Scene scene;
    // The pictures that replace textures; none unless set.
    std::shared_ptr<const torv::texture_pack::Pack> texture_pack;
};

// Counters a conversion adds to; never reset by it.
struct ConvertStats {
    std::uint64_t shapes = 0;
    std::uint64_t packets = 0;
    std::uint64_t packed = 0;
    std::uint64_t left_out = 0;
    std::map<std::string, std::uint64_t> left_out_names;
    std::uint64_t commands = 0;
    std::uint64_t replaced = 0;
};

bool is_mdls(std::span<const std::uint8_t> bytes);
Header read_header(std::span<const std::uint8_t> bytes);
// Offsets of the sets found at 16-byte-aligned places, in increasing order; never throws on content.
std::vector<std::uint64_t> find_model_sets(std::span<const std::uint8_t> bytes);
// Errors of the draw-program walks, shared by the conversion and the register reads.
inline constexpr const char* kProgramRunsPast = "MDLS draw program runs past the block";
inline constexpr const char* kProgramUnknownCommand = "MDLS draw program: unknown command";

// Fixed operand bytes of a draw-program opcode; -1 for the commands of their own form
// (0, 6, 7, 8, 9, 10, 77), -2 above 90.
std::int32_t command_operand_bytes(std::uint32_t opcode);

} // namespace kelv::mdls
