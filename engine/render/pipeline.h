#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

// Graphics pipelines by key: the switches of a 3D draw and how they become SDL GPU state.
namespace torv::render {

// The context's shader programs, in table order.
enum class ShaderStage : int {
    ModelVert = 0,
    ModelClipVert = 1,
    ModelFrag = 2,
    ModelFragPlain = 3,
    ModelFragFilter = 4,
    ModelFragResample = 5,
    ModelFragFx = 6,
    ModelVertCopy = 7,
    ModelFragCopy = 8,
    NoColorFrag = 9,
};
inline constexpr int kShaderStageCount = 10;

// 18 byte switches, compared in this order as unsigned bytes. All but blend, cull and
// alpha are 0 or 1.
struct PipelineKey {
    std::uint8_t blend = 0;          // 0 opaque, 1-5 the blend modes
    std::uint8_t cull = 0;           // 0 none, 1 back faces, 2 front faces
    std::uint8_t depth_write = 0;
    std::uint8_t lines = 0;          // line list, never culled
    std::uint8_t coverage = 0;       // alpha channel written
    std::uint8_t coverage_keep = 0;  // alpha keeps the target's coverage
    std::uint8_t alpha = 0;          // 1 alpha from the source, 2 only alpha written
    std::uint8_t single = 0;         // single-sample, no depth
    std::uint8_t clipped = 0;        // guard-band vertices
    std::uint8_t spin_copy = 0;
    std::uint8_t spin_mask = 0;
    std::uint8_t fx = 0;
    std::uint8_t resample = 0;
    std::uint8_t plain = 0;
    std::uint8_t gs_filter = 0;
    std::uint8_t depth_only = 0;
    std::uint8_t depth_reset = 0;
    std::uint8_t depth_bias = 0;

    auto operator<=>(const PipelineKey&) const = default;
};
static_assert(sizeof(PipelineKey) == 18);

// The same order as operator<=> (unsigned bytes in field order), in one memcmp.
struct PipelineKeyLess {
    bool operator()(const PipelineKey& a, const PipelineKey& b) const {
        return std::memcmp(&a, &b, sizeof(PipelineKey)) < 0;
    }
};

using PipelineKeySet = std::set<PipelineKey, PipelineKeyLess>;

inline constexpr std::uint32_t kSceneVertexStride = 36;
inline constexpr std::uint32_t kClippedVertexStride = 120;

// Everything a pipeline is made of except the shader objects, so the state rules can be
// checked without a GPU.
struct PipelineDescription {
    ShaderStage vertex_stage = ShaderStage::ModelVert;
    ShaderStage fragment_stage = ShaderStage::ModelFrag;
    std::array<SDL_GPUVertexAttribute, 13> attributes{};
    std::uint32_t attribute_count = 0;
    SDL_GPUVertexBufferDescription vertex_buffer{};
    SDL_GPUPrimitiveType primitive = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    SDL_GPURasterizerState rasterizer{};
    SDL_GPUMultisampleState multisample{};
    SDL_GPUDepthStencilState depth_stencil{};
    SDL_GPUColorTargetDescription color_target{};
    bool has_depth_target = false;
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
};

PipelineDescription describe_pipeline(const PipelineKey& key, SDL_GPUSampleCount sample_count,
                                      SDL_GPUTextureFormat depth_format);

// The keys warmed ahead of use: 284 distinct keys, in build order.
std::vector<PipelineKey> warm_keys();

// The keys the 3D view's own passes can bind besides the items' draws: the resample passes
// (replacing, blended and additive, single-sample or not), the post composite (opaque or
// blended), the screen batches' draws (alpha and additive, with and without the effects
// program) and the depth reset.
std::vector<PipelineKey> view_pass_keys();

} // namespace torv::render
