#pragma once

#include "engine/render/guard_clip.h"
#include "engine/render/scene_encoding.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>

// Turns a view's draw items into the commands of one render pass: pipelines by key, vertex
// and index buffers, uniform pushes, texture and sampler binds and merged indexed draws.
// Commands go to a sink, so the same walk records into a GPU pass or into a test's list.
namespace torv::render {

class GpuContext;

struct TextureBinding {
    SDL_GPUTexture* texture = nullptr;
    std::int32_t sampler = 0;  // index among the context's samplers
    bool operator==(const TextureBinding&) const = default;
};

// Which buffers a draw reads: a model's, the clip stream's or the full-target quad's.
struct BufferBinding {
    enum class Source : std::uint8_t { model, clip_stream, quad };
    Source source = Source::model;
    const GpuModel* model = nullptr;
    bool operator==(const BufferBinding&) const = default;
};

class PassSink {
public:
    virtual ~PassSink() = default;
    virtual void bind_pipeline(const PipelineKey& key) = 0;
    virtual void bind_buffers(const BufferBinding& buffers) = 0;
    virtual void push_vertex(const VertexUniforms& block) = 0;
    virtual void push_lighting(const VertexLighting& block) = 0;
    virtual void push_fragment(const FragmentUniforms& block) = 0;
    // The primitive's texture, the cube slot and the sphere slot.
    virtual void bind_textures(const std::array<TextureBinding, 3>& textures) = 0;
    virtual void draw(std::uint32_t index_count, std::uint32_t instances, std::uint32_t first_index,
                      std::int32_t vertex_offset) = 0;
};

// Where one primitive's guard-band pieces lie in the clip index stream.
struct ClipRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};
using ClipKey = std::tuple<const DrawItem*, const MeshInfo*, std::uint32_t>;
using ClipRanges = std::map<ClipKey, ClipRange>;

struct EncodeFrame {
    Mat4 view;
    Mat4 projection;
    Vec3 eye;
    ItemsKind kind = ItemsKind::all;
    std::int32_t spin_samples = 0;  // 0 without the fx and copy programs
    bool quad_ready = false;
    const ClipRanges* clip_ranges = nullptr;  // set when the clip stream is ready this frame
    SDL_GPUTexture* white = nullptr;
    SDL_GPUTexture* placeholder_cube = nullptr;
    float half_width = 0.0f;                     // known only in the frame's scene and spin-mask passes
    std::vector<SpinRect>* spin_rects = nullptr;  // where spinning meshes' screen areas go
};

struct EncodeResult {
    EncodeCounters counters;
    bool dest_alpha_written = false;
};

// The vertex stage's lighting block of one primitive draw, from the filled fragment block: all
// zero but for doubled vertex colours, vertex lighting (material-lit primitives, with sheen)
// and reflection mapping (sphere_env items' textured environment-mapped primitives).
VertexLighting vertex_lighting(const FragmentUniforms& fu, const DrawItem& item, const scene::Primitive& primitive,
                               bool textured, const DrawOptions& options, const Mat4& view, Vec3 eye);

// Encodes the items into the sink in draw order; the counters start at zero.
EncodeResult encode_scene(PassSink& sink, std::span<const DrawItem> items, const DrawOptions& options,
                          const EncodeFrame& frame);

// Records into an SDL GPU render pass; pipelines come from the context's cache.
class GpuPassSink final : public PassSink {
public:
    GpuPassSink(GpuContext& context, SDL_GPUCommandBuffer* command_buffer, SDL_GPURenderPass* pass,
                const SDL_GPUBufferBinding* clip_vertices = nullptr, const SDL_GPUBufferBinding* clip_indices = nullptr,
                const SDL_GPUBufferBinding* quad_vertices = nullptr, const SDL_GPUBufferBinding* quad_indices = nullptr);
    void bind_pipeline(const PipelineKey& key) override;
    void bind_buffers(const BufferBinding& buffers) override;
    void push_vertex(const VertexUniforms& block) override;
    void push_lighting(const VertexLighting& block) override;
    void push_fragment(const FragmentUniforms& block) override;
    void bind_textures(const std::array<TextureBinding, 3>& textures) override;
    void draw(std::uint32_t index_count, std::uint32_t instances, std::uint32_t first_index,
              std::int32_t vertex_offset) override;

private:
    GpuContext& context_;
    SDL_GPUCommandBuffer* command_buffer_;
    SDL_GPURenderPass* pass_;
    const SDL_GPUBufferBinding* clip_vertices_;
    const SDL_GPUBufferBinding* clip_indices_;
    const SDL_GPUBufferBinding* quad_vertices_;
    const SDL_GPUBufferBinding* quad_indices_;
    bool pipeline_ok_ = false;
};

} // namespace torv::render

namespace torv::render {

// The CPU half of guard-band clipping for one frame: the pieces of every triangle of the
// guard_clip items that leaves the guard region, from the models' kept vertex data, with the
// range of each primitive's pieces.
struct ClipStream {
    std::vector<ClipVertex> vertices;
    std::vector<std::uint32_t> indices;
    ClipRanges ranges;
};

void build_clip_stream(std::span<const DrawItem> items, const DrawOptions& options, const Mat4& view,
                       const Mat4& projection, Vec3 eye, ClipStream& out);

} // namespace torv::render
