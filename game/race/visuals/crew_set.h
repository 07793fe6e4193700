#pragma once

// The skinned model set of the pit crew and of the licence staff, shared by both scenes: its
// skeleton, symbols and skin table, one GPU model per model index that has indexed meshes, a
// CPU copy of the skinned model, and one posed GPU model per man (an instance of the skinned
// GPU model that receives his skinned vertices each frame). Drawing a man appends the rigid
// symbol models at their nodes and his skinned model.
//
// build throws torv::FormatError with the scene's refusal when the bytes are not an MDLS set,
// and the MDLS readers' messages. Without a GPU context no GPU model is built. Main thread
// only (GPU models).

#include "engine/gs/texture_pack.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/mdls/bone.h"
#include "game/mdls/skin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv::render {
class GpuContext;
}

namespace kelv::race {

struct CrewSet {
    using Mat4 = torv::render::Mat4;

    std::vector<mdls::Bone> bones;
    std::vector<mdls::Symbol> symbols;
    mdls::SkinTable skin;
    std::int32_t skinned = -1; // the skinned model's index; -1 when none
    std::uint32_t model_count = 0;
    bool present = false;
    std::vector<std::unique_ptr<torv::render::GpuModel>> models; // by model index; empty slots allowed
    torv::scene::Model skinned_model;                            // CPU copy of the skinned model
    std::vector<std::unique_ptr<torv::render::GpuModel>> posed;  // per man, made on first use

    // Reads the set and, with a context, builds and uploads its models under `name`; `men`
    // posed slots. `pack` replaces the models' textures (none when null).
    void build(torv::render::GpuContext* gpu, std::span<const std::uint8_t> bytes, const std::string& name,
               const char* refusal, std::size_t men,
               const std::shared_ptr<const torv::texture_pack::Pack>& pack = nullptr);

    // Whether the skinned model has a GPU model to skin into.
    bool can_skin() const;

    // Appends man `man`'s items at M: each symbol's model at M x its node, then the skinned
    // model posed by the nodes in the man's own posed model at M. `scratch` holds the skinned
    // meshes between calls.
    void draw(torv::render::GpuContext* gpu, std::size_t man, const Mat4& m,
              const std::map<std::string, Mat4>& nodes, std::vector<torv::render::DrawItem>& items,
              std::vector<torv::scene::Mesh>& scratch);
};

// The shift (a, b) of a shadow cut to length 1.5 when it reaches 1.5.
void cut_shadow_shift(float& a, float& b);

// The shadow flattening: columns (1, 0, 0, 0), (a, c, b, 0), (0, 0, 1, 0), (0, 0.01, 0, 1):
// every point lands 0.01 above its ground, shifted by (a, b) and lifted by c per unit of height.
torv::render::Mat4 shadow_flattening(float a, float c, float b);

} // namespace kelv::race
