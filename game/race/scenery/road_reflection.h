#pragma once

// The fourth game's road reflection: the engine's wet road loaded from the course scene's
// reflection file and the course's environment block, with its own blur passes (all shifting
// half a texel the same way) and a composite quad whose texture coordinates make up for that
// drift and which carries the block's reflection colour. With its own mode off it is the wet
// road unchanged.
//
// Env0 values read here (little-endian): reflection colour floats at 3088, 3092, 3096, their
// scale 3100, the blur pass count 3116 (unsigned, at most 16).
//
// Threads: one owner, the thread that owns the GPU context.

#include "engine/race/wet_road.h"
#include "engine/render/gpu_context.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace torv {
class Vfs;
}

namespace kelv::race {

// (texels - (blur - 0.5), blur - 0.5, -0.5): the last texel the blurred picture covers, the
// drift of the blur passes and the half-texel start.
std::array<float, 3> road_reflection_extent(int texels, int blur);
// The reflection colour bytes packed red | green << 8 | blue << 16; 0x808080 for a block under
// 3,104 bytes.
std::uint32_t road_reflection_color(std::span<const std::uint8_t> environment);

class RoadReflection : public torv::race::WetRoad {
public:
    struct Slot {
        torv::render::Frustum frustum;
        std::unique_ptr<torv::render::GpuModel> model;
        std::uint64_t stamp = 0;
    };

    torv::render::GpuContext* own_context = nullptr;
    std::array<std::int32_t, 2> texels{64, 64};
    std::int32_t blur_passes = 0;
    bool own_mode = true;
    std::array<std::uint8_t, 3> color{128, 128, 128};
    std::unique_ptr<torv::render::GpuModel> blur_quad;
    std::array<Slot, 2> composite_slots;
    std::uint64_t composite_counter = 0;

    bool load(torv::render::GpuContext& gpu, const torv::Vfs& vfs, std::span<const std::uint8_t> course,
              std::span<const std::uint8_t> environment, bool own, const torv::texture_pack::Pack* pack = nullptr);
    // The race world's form: a null context loads nothing.
    bool load(torv::render::GpuContext* gpu, const torv::Vfs& vfs, std::span<const std::uint8_t> course,
              std::span<const std::uint8_t> environment, bool own, const torv::texture_pack::Pack* pack = nullptr) {
        return gpu && load(*gpu, vfs, course, environment, own, pack);
    }

    SDL_GPUTexture* render(torv::render::View3D& view3d, const torv::render::Mat4& view,
                           const torv::render::Mat4& projection, const torv::render::Vec3& eye,
                           const std::vector<torv::render::DrawItem>& items, const torv::render::DrawOptions& options);
    void add_frame_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& view,
                         const torv::render::Frustum& frustum, SDL_GPUTexture* texture);
    // The composite quad of a frustum, from two slots kept by last use; null without a context.
    const torv::render::GpuModel* composite(const torv::render::Frustum& frustum);
    // Its texture coordinates at the four corners (left top, right top, right bottom, left bottom).
    std::array<std::array<float, 2>, 4> composite_uv(const torv::render::Frustum& frustum) const;
    // The composite colour: each byte from the 128 scale to the 255 scale, alpha 255.
    std::uint32_t composite_color() const;
};

} // namespace kelv::race
