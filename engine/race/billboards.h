#pragma once

// A course's billboard sprites (trees, spectators, signs) as one GPU model of quads that turn
// about the vertical axis to face the camera.
//
// Section (little-endian, at least 40 bytes): "BLBd" at 0; u16 list count L at 16 and sprite
// type count T at 20 (both non-zero); u32 offsets at 24 (L list offsets), 28 (a Tex1 set
// running to the section's end) and 36 (T type records of 16 bytes: f32 half width, f32
// height, u32 offset of four (u, v) float pairs, u32 offset of four corner colour words).
// A list (at a non-zero offset): u32 count n, n entries of 16 bytes: u16 type, u16 texture
// number (1-based, 0 none), f32 x, y, z. Offsets are summed in 64 bits; lists and entries that
// do not lie inside the section are skipped, and so is a list that would take the sprites past
// the section's size / 16 (lists sharing their entries).
//
// Threads: one owner; loading and drawing on the thread that owns the GPU context.

#include "engine/gs/clut_animation.h"
#include "engine/race/clut_animations.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::texture_pack {
class Pack;
}

namespace torv::race {

struct BillboardSprite {
    render::Vec3 position;
    float half_width = 0.0f;
    float height = 0.0f;
    std::array<float, 4> side{};  // -1 or 1
    std::array<float, 4> rise{};  // 0 or 1
};

// Sides and rises of a sprite's corners from their texture coordinates.
void sprite_corners(const float (&u)[4], const float (&v)[4], float (&side)[4], float (&rise)[4]);
// A corner colour word with each byte c made 255 from 128, else 2 c.
std::uint32_t billboard_color(std::uint32_t word);

// What a section parses to before any upload.
struct BillboardSet {
    scene::Model model;  // corners placed facing +z
    std::vector<BillboardSprite> sprites;
    ClutTextures clut;   // the set's colour-animated textures (none without animations)
    std::size_t texture_count = 0;
};

class Billboards {
public:
    std::vector<BillboardSprite> sprites;
    std::vector<scene::Vertex> vertices;  // four a sprite, in sprite order
    std::unique_ptr<render::GpuModel> model;
    ClutAnimations animations;
    float facing_x = 0.0f;
    float facing_z = 0.0f;

    // None for a bad header or a section without sprites. Throws for a broken texture set.
    static std::optional<BillboardSet> parse(std::span<const std::uint8_t> section, const std::string& name,
                                             const texture_pack::Pack* pack);

    // Replaces the billboards by the section's; a broken texture set logs WARN
    // "Billboards %s: %s" and loads none. With a null context nothing is uploaded. True when
    // sprites were loaded.
    bool load(render::GpuContext* gpu, std::span<const std::uint8_t> section, const std::string& name,
              const texture_pack::Pack* pack = nullptr);
    std::size_t count() const { return sprites.size(); }

    // Turns the sprites to the camera's horizontal axis; true when `vertices` were rewritten
    // (the axis turned by more than 0.001, the sum of the two component changes).
    bool face(const render::Vec3& right);
    // face, uploading rewritten vertices, then one item drawing `visible` (null: all lists)
    // with `value` as its fade.
    void add_items(std::vector<render::DrawItem>& items, const render::Vec3& right,
                   const std::vector<std::uint16_t>* visible, float value);
};

} // namespace torv::race
