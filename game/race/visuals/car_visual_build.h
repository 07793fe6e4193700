#pragma once

// The steps a car visual is built from, out of the disc's car files: the walk of a body's draw
// program for its level switch, levels of detail in one model, the scenes the body is built
// with, the merged far level (the body set with the wheel set's last level appended), the
// weighing of reflective layers, texture sharing, the rear wing's place, the lamp lists, tyre
// reshaping and mirrored rims.
//
// Readers of file bytes check every read in 64 bits and throw torv::FormatError "read past end
// of buffer" where a read is required (program start, lamp list words, wheel-set symbol
// entries); the walk ends a path quietly at anything that does not fit. Pure; any thread.

#include "engine/race/car_lamp_set.h"
#include "engine/scene/scene.h"
#include "game/mdls/model_set.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

// True when a level has triangles and ten times its count is at least level 0's.
bool draws_body(std::uint64_t triangles, std::uint64_t level0_triangles);

namespace car_build {

// A level switch (command 7) of a draw program.
struct Switch {
    std::uint32_t position = 0;
    std::array<float, 4> words{}; // centre x, y, z and size
    std::uint32_t branches = 0;
    std::int32_t depth = 0;
};
struct ProgramWalk {
    std::vector<Switch> switches; // by position
    bool reads46 = false;         // the program reads register 46
};
// Walks the first model's program; each position once, at the depth of the first path there.
ProgramWalk walk_program(std::span<const std::uint8_t> set);

// The register presets of the body's scene.
inline constexpr std::int32_t kClosedPreset = 99;
mdls::Scene body_scene(bool lamps, std::int32_t timezone, std::int32_t wing);
mdls::Scene default_scene();

// Levels 0 to count - 1 of model `model`, object `object`, in one model, each mesh carrying its
// level; empty below one level. `pack` replaces textures (none when null).
torv::scene::Model build_levels(std::span<const std::uint8_t> set, std::int32_t model, const mdls::Scene& scene,
                                std::int32_t count, std::int32_t object, const std::string& name,
                                const std::shared_ptr<const torv::texture_pack::Pack>& pack);

// The body set with the wheel set's last level of its first object appended as one more entry of
// every object's level list; nullopt when the wheel set has no usable last level, or when the
// body's lists would take more words than the body set holds bytes (a crafted count), or when
// its size field is short of its 128-byte header.
struct MergedSet {
    std::vector<std::uint8_t> bytes;
    std::uint32_t old_levels = 0; // the body's entries per list before the merge
};
std::optional<MergedSet> merged_far_level(std::span<const std::uint8_t> body, std::span<const std::uint8_t> wheel);

// Weighs reflective layers: a layer marked -0 loses its falloff; with base >= 0 the others take
// (base, falloff); otherwise `off` switches them off.
void weigh_reflections(torv::scene::Model& model, bool off, float base, float falloff);
// Textures in order of first use, byte-equal ones shared, unused ones dropped.
void share_textures(torv::scene::Model& model);

// Where the rear wing sits and its scale, from the wing block named at info + 80.
struct WingPlace {
    std::array<float, 3> place{};
    float scale = 1.0f;
};
// The offset of the parts block a CAR4 info block at `info` names, when the info block holds the
// offset and the block holds `size` bytes; 0 otherwise.
std::uint64_t parts_block(std::span<const std::uint8_t> file, std::uint32_t info, std::uint64_t size);
std::optional<WingPlace> read_wing_place(std::span<const std::uint8_t> file, std::uint32_t info);

// The car's lamps of the info block's three lists (at most 32 each): the records, their base
// colours and powers, and list 0's flash pattern and phase.
inline constexpr std::uint64_t kLampEntryBytes = 112;
inline constexpr std::uint32_t kMaxLampsPerList = 32;
struct Lamps {
    torv::race::CarLampSet set;
    std::array<std::vector<std::array<float, 3>>, 3> colours;
    std::array<std::vector<float>, 3> powers;
    std::vector<std::pair<std::int32_t, float>> flashers;
};
// `wing`: entries with flag bit 0x2 are left out.
Lamps read_lamps(std::span<const std::uint8_t> file, std::uint32_t info, bool wing);

// Stretches a tyre to width, rim radius and tyre radius; unchanged unless its radii differ.
void reshape_tyre(torv::scene::Model& tyre, float width, float rim_radius, float tyre_radius);
// Whether the wheel set's symbol table marks wheel `model` as a mirror ("SYM").
bool rim_mirrored(std::span<const std::uint8_t> wheel_set, std::uint32_t model);
// Mirrors along z, keeping the triangles' winding visible.
void mirror_z(torv::scene::Model& model);

} // namespace car_build
} // namespace kelv::race
