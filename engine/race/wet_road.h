#pragma once

// The reflection of the world in a wet or glossy road: the course's reflection model (and
// whatever the caller adds) rendered into a small offscreen buffer, blurred by half-texel
// passes and laid over the frame through a screen-sized quad limited by the reflection mask,
// with light streaks of the cars' lamps drawn into the buffer.
//
// Env0 settings (little-endian, the block at least 3,712 bytes starting "Env0"): u32 flags at
// 16 (bit 16 cars, bit 17 streaks); u8 mode at 3104; i32 width 3108, height 3112 (8 .. 1,024),
// blur passes 3116 (0 .. 16); floats: fog colour 3136-3144, fog start 3152, fog factor 3156,
// streak colour 3680-3688, intensity 3692, widths at full and no facing 3696, 3700, top limit
// 3704, length 3708.
//
// Threads: one owner, the thread that owns the GPU context.

#include "engine/course/visibility.h"
#include "engine/race/car_lamp_set.h"
#include "engine/race/clut_animations.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/render/view3d.h"
#include "engine/scene/scene.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::texture_pack {
class Pack;
}

namespace torv::race {

struct WetRoadSettings {
    static constexpr std::size_t kEnvBytes = 3712;

    std::uint32_t mode = 0x54;
    std::int32_t width = 64;
    std::int32_t height = 128;
    std::int32_t blur_passes = 1;
    std::array<float, 3> fog_color{};
    float fog_start = 0.0f;
    float fog_factor = 1.0f;
    bool cars = false;
    bool streaks = false;
    std::array<float, 3> streak_color{1.0f, 1.0f, 1.0f};
    float streak_intensity = 0.0f;
    float streak_width_full = 0.0f;
    float streak_width_none = 0.0f;
    float streak_top = 0.0f;
    float streak_length = 0.0f;

    // None for a block under kEnvBytes or without "Env0".
    static std::optional<WetRoadSettings> parse(std::span<const std::uint8_t> env0);
};

// One mesh "quad" of four vertices (corner i, normal (0, 0, 1), texture coordinate i, colour)
// drawn as (0, 1, 2), (0, 2, 3) untextured with the flags.
scene::Model quad_model(const std::array<render::Vec3, 4>& corners, const std::array<std::array<float, 2>, 4>& uv,
                        std::uint32_t color, std::uint32_t flags);
std::unique_ptr<render::GpuModel> make_quad(render::GpuContext& context, const std::array<render::Vec3, 4>& corners,
                                            const std::array<std::array<float, 2>, 4>& uv, std::uint32_t color,
                                            std::uint32_t flags);
// The four corners (left, top), (right, top), (right, bottom), (left, bottom) times 0.10605 at
// depth -0.105: a quad 1 % larger than the view.
std::array<render::Vec3, 4> frame_corners(const render::Frustum& frustum);

class WetRoad {
public:
    static constexpr std::size_t kMaxStreaks = 128;
    static constexpr std::size_t kStreakVertices = 4 * kMaxStreaks;

    // One car whose lamps may streak; B × A places the lamp set in the world.
    struct Car {
        const CarLampSet* lamps = nullptr;
        render::Mat4 a;
        render::Mat4 b;
        float level = 0.0f;
        bool lit = false;
    };
    struct FrameQuads {
        render::Frustum frustum;
        std::unique_ptr<render::GpuModel> mask;
        std::unique_ptr<render::GpuModel> color;
        std::uint64_t stamp = 0;
    };

    render::GpuContext* context = nullptr;
    WetRoadSettings settings;
    std::unique_ptr<render::GpuModel> reflection_model;
    std::unique_ptr<render::GpuModel> mask_model;
    ClutAnimations animations;
    course::Visibility reflection_visibility;
    course::Visibility mask_visibility;
    std::array<FrameQuads, 2> slots;
    std::uint64_t use_counter = 0;
    std::array<std::unique_ptr<render::GpuModel>, 2> blur_quads;
    std::unique_ptr<render::GpuModel> streak_model;
    std::vector<scene::Vertex> streak_vertices;
    std::size_t streak_count = 0;  // made in the last add_buffer_items

    // The streak picture: texture 0 of a Tex1 set (the pack's picture when it has one), every
    // alpha 255, named "reflection". Throws on a broken set.
    static scene::Texture parse_streak_texture(std::span<const std::uint8_t> set, const texture_pack::Pack* pack);
    // The "streaks" model: 512 vertices of 128 quads with the texture, flags 0x6A.
    static scene::Model streak_model_of(scene::Texture texture);

    // Resets everything, then builds from a course file in the engine's section format and
    // the environment block. False without a usable block or reflection part.
    bool load(render::GpuContext& gpu, const Vfs& vfs, std::span<const std::uint8_t> course,
              std::span<const std::uint8_t> environment, const texture_pack::Pack* pack = nullptr);
    bool loaded() const { return reflection_model != nullptr; }

    void add_buffer_items(std::vector<render::DrawItem>& items, const render::Mat4& view, const render::Vec3& eye,
                          const std::vector<Car>& cars);
    // Writes the streaks of the cars' lamps into streak_vertices (the rest colour 0); their
    // number, at most kMaxStreaks.
    std::size_t make_streaks(const render::Mat4& view, const render::Vec3& eye, const std::vector<Car>& cars);
    SDL_GPUTexture* render(render::View3D& view3d, const render::Mat4& view, const render::Mat4& projection,
                           const render::Vec3& eye, const std::vector<render::DrawItem>& items,
                           const render::DrawOptions& options);
    void add_frame_items(std::vector<render::DrawItem>& items, const render::Mat4& view,
                         const render::Frustum& frustum, SDL_GPUTexture* texture);
    render::DrawOptions buffer_options(const render::DrawOptions& options) const;
    // The buffer's width and height in texels as an item's texture size (`wheel_steps`), which
    // the console filter samples the buffer at.
    std::array<float, 4> texture_size() const;
    // The two-slot cache of frame quads by frustum (within 1e-5); null without a context.
    FrameQuads* frame_quads(const render::Frustum& frustum);

protected:
    // Options of a blur pass, and one pass drawing `quad` over `source` into target 1 or 2.
    static render::DrawOptions blur_options();
    SDL_GPUTexture* blur_pass(render::View3D& view3d, const render::GpuModel& quad, SDL_GPUTexture* source,
                              int pass) const;

private:
    bool add_streak(const render::Mat4& view, const render::Vec3& eye, const Car& car, const CarLampRecord& lamp,
                    float strength);
};

} // namespace torv::race
