#pragma once

// The driver of a car visual: a driver set (an MDLS model set whose extension chain, at the
// offset in byte 104, holds the skeleton's 15 sizes under tag 0x800000 and two kept values
// under 0x800001) loaded once per car, and one figure per driving position that solves its
// skeleton from a posture (or takes a stored one), skins the set's body into its own GPU copy
// and adds its draw items.
//
// Errors are torv::FormatError: "driver set without its skeleton's sizes", "read past end of
// buffer" for an extension record header outside the data, and the MDLS readers' own. A skin
// vertex names its bones by byte, so the palette holds at most 256 entries; bone records with a
// negative node index or one at or past that are skipped.
//
// Readers are pure (any thread). DriverModels may be built on a worker thread when it is given
// a pending list (it then makes no GPU call; the main thread uploads the pairs into their
// slots); figures are posed, skinned and drawn on the thread that owns the context.

#include "engine/gs/texture_pack.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/driver/driving_posture.h"
#include "game/driver/skeleton.h"
#include "game/driver/skeleton_solve.h"
#include "game/mdls/bone.h"
#include "game/mdls/skin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

namespace posture {
// The set's node name of each skeleton bone, in the bones' order.
inline constexpr const auto& kNodeNames = kBoneNodes;
} // namespace posture

inline constexpr std::uint32_t kSkeletonExtension = 0x800000;
inline constexpr std::uint32_t kValuesExtension = 0x800001;
inline constexpr std::size_t kMaxPalette = 256;

// One drawable part of a driver set: the node that holds its geometry, the skeleton bone that
// carries it (-1 for the skinned body) and whether it is skinned.
struct DriverPart {
    std::int32_t node = 0;
    std::int32_t bone = -1;
    bool skinned = false;
};

// The rest skeleton from the set's 15 sizes.
posture::Skeleton driver_skeleton(std::span<const std::uint8_t> set);
// "SKINNING" (bone -1) and "CRANIUM2" (bone 14) are skinned, a bone's node name is rigid on
// that bone; symbols of other names or of nodes past the header's count are skipped.
std::vector<DriverPart> driver_parts(std::span<const std::uint8_t> set);
// The bone's rotation axes and position as a column-major host matrix.
torv::render::Mat4 node_matrix(const posture::Bone& bone);
// Solves `skeleton` from the input (its controls copied: the solve writes them).
void solve_posture(const posture::PostureInput& input, posture::Skeleton& skeleton);

class DriverModels {
public:
    using Slot = std::unique_ptr<torv::render::GpuModel>;
    using Pending = std::vector<std::pair<Slot*, torv::scene::Model>>;
    // `context` may be null only while `pending` is given (or for a build that is never drawn);
    // figures of a set without a context make no skinned copies. `pack` replaces the parts'
    // textures (none when null).
    DriverModels(torv::render::GpuContext* context, std::span<const std::uint8_t> set, const std::string& name,
                 Pending* pending, const torv::texture_pack::Pack* pack = nullptr);
    DriverModels(const DriverModels&) = delete;
    DriverModels& operator=(const DriverModels&) = delete;

    torv::render::GpuContext* context() const { return context_; }
    const std::vector<DriverPart>& parts() const { return parts_; }
    const posture::Skeleton& skeleton() const { return skeleton_; }
    // One slot per part; empty for a part without an indexed mesh or before its upload.
    const std::vector<Slot>& gpu_models() const { return gpu_models_; }
    // The skinned parts' CPU models (others empty).
    const std::vector<torv::scene::Model>& models() const { return models_; }
    const mdls::SkinTable& skin_table() const { return skin_table_; }
    const std::vector<mdls::Bone>& bones() const { return bones_; }
    // Bit patterns; those of 0.5 and 0.25 without the extension.
    const std::array<std::uint32_t, 2>& extension_values() const { return extension_values_; }

private:
    torv::render::GpuContext* context_;
    std::vector<DriverPart> parts_;
    posture::Skeleton skeleton_;
    std::vector<Slot> gpu_models_; // sized once: pending holds addresses of its slots
    std::vector<torv::scene::Model> models_;
    mdls::SkinTable skin_table_;
    std::vector<mdls::Bone> bones_;
    std::array<std::uint32_t, 2> extension_values_{0x3F000000u, 0x3E800000u};
};

class DriverFigure {
public:
    explicit DriverFigure(const DriverModels& models);
    void pose(const posture::PostureInput& input);
    void set_skeleton(const posture::Skeleton& skeleton);
    // Rebuilds the palette and the skinned copies; a failed geometry update drops that copy.
    void skin();
    // The skinned body at `world`, each rigid part at `world` × its bone's matrix.
    void add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& world) const;

    const posture::Skeleton& skeleton() const { return skeleton_; }
    const std::vector<torv::render::Mat4>& palette() const { return palette_; }
    const std::vector<DriverModels::Slot>& posed() const { return posed_; }

private:
    // Each rigid part's matrix on its bone, from the skeleton.
    void place_parts();

    const DriverModels* models_;
    posture::Skeleton skeleton_;
    std::vector<torv::render::Mat4> placed_;
    std::vector<torv::render::Mat4> palette_;
    std::vector<DriverModels::Slot> posed_;
    std::vector<torv::scene::Mesh> scratch_;
};

} // namespace kelv::race
