/*
 * Turns the switches of a PipelineKey into SDL GPU pipeline state and lists the keys to build
 * ahead of use. describe_pipeline chooses shaders, vertex layout, raster and depth state, then
 * settles the blend state in steps where a later step overwrites an earlier one, so their order is
 * the precedence between switches. It creates no GPU object and depends on nothing but its
 * arguments. For the lists, base_keys crosses the common switches, and warm_keys widens that set
 * through add and its own filters before appending the special passes; view_pass_keys stands apart
 * and builds its short list directly.
 */
#include "engine/render/pipeline.h"

namespace torv::render {

namespace {

// blend_factors fills this by position, so the member order must match its return lists.
struct BlendFactors {
    SDL_GPUBlendFactor color_src, color_dst, alpha_src, alpha_dst;
};

// Modes 1 to 3 weigh by the source alpha: 1 mixes, 2 adds, and 3 drops the source colour and only
// scales what is there. Modes 4 and 5 weigh by the alpha already in the target: 4 adds, 5 mixes.
// Except in mode 1, the target's alpha passes through unchanged. Mode 5 is the default branch, so
// the caller must check the range first.
BlendFactors blend_factors(int blend) {
    switch (blend) {
    case 1: return {SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE,
                    SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA};
    case 2: return {SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO,
                    SDL_GPU_BLENDFACTOR_ONE};
    case 3: return {SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ZERO,
                    SDL_GPU_BLENDFACTOR_ONE};
    case 4: return {SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO,
                    SDL_GPU_BLENDFACTOR_ONE};
    default: return {SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ZERO,
                     SDL_GPU_BLENDFACTOR_ONE};
    }
}

// The alpha destination factor that keeps the target's coverage under each blend mode.
SDL_GPUBlendFactor coverage_keep_factor(int blend) {
    // For modes 1 to 3 this equals the colour destination factor, so the stored alpha shrinks by
    // the same share as the colour beneath. In mode 1 a source alpha of 0.25 turns a stored 1.0
    // into 0.75; additive modes leave it alone.
    switch (blend) {
    case 1: return SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    case 3: return SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    default: return SDL_GPU_BLENDFACTOR_ONE;
    }
}

constexpr SDL_GPUColorComponentFlags kRgb =
    SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B;
constexpr SDL_GPUColorComponentFlags kRgba = kRgb | SDL_GPU_COLORCOMPONENT_A;

// Appends four attributes that fill 36 bytes without gaps: 12 + 12 + 8 + 4, which is
// kSceneVertexStride. It advances attribute_count, so calls stack up, and first_location must be
// chosen so that locations do not collide.
void scene_vertex(PipelineDescription& d, std::uint32_t first_location, std::uint32_t offset) {
    const SDL_GPUVertexElementFormat formats[4] = {
        SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2,
        SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM};
    const std::uint32_t offsets[4] = {0, 12, 24, 32};
    for (std::uint32_t i = 0; i < 4; ++i) {
        d.attributes[d.attribute_count++] = {first_location + i, 0, formats[i], offset + offsets[i]};
    }
}

} // namespace

PipelineDescription describe_pipeline(const PipelineKey& key, SDL_GPUSampleCount sample_count,
                                      SDL_GPUTextureFormat depth_format) {
    PipelineDescription d;
    // Clipping outranks spin_copy here, because the clipped layout needs its own vertex program to
    // read it.
    d.vertex_stage = key.clipped ? ShaderStage::ModelClipVert
                     : key.spin_copy ? ShaderStage::ModelVertCopy
                                     : ShaderStage::ModelVert;
    // The first switch set wins, so a key with both fx and plain gets the effects program.
    d.fragment_stage = key.depth_reset  ? ShaderStage::NoColorFrag
                       : key.spin_copy  ? ShaderStage::ModelFragCopy
                       : key.resample   ? ShaderStage::ModelFragResample
                       : key.fx         ? ShaderStage::ModelFragFx
                       : key.gs_filter  ? ShaderStage::ModelFragFilter
                       : key.plain      ? ShaderStage::ModelFragPlain
                                        : ShaderStage::ModelFrag;

    if (key.clipped) {
        // Each clipped vertex carries all three corners of its triangle: locations 0-3, 4-7 and
        // 8-11 at bytes 0, 36 and 72. One more float3 at byte 108 ends the vertex at 120, the
        // clipped stride, and brings the count to 13, the full size of the attributes array.
        for (std::uint32_t corner = 0; corner < 3; ++corner) scene_vertex(d, 4 * corner, 36 * corner);
        d.attributes[d.attribute_count++] = {12, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 108};
        d.vertex_buffer = {0, kClippedVertexStride, SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    } else {
        scene_vertex(d, 0, 0);
        d.vertex_buffer = {0, kSceneVertexStride, SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    }

    d.primitive = key.lines ? SDL_GPU_PRIMITIVETYPE_LINELIST : SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    d.rasterizer.fill_mode = SDL_GPU_FILLMODE_FILL;
    d.rasterizer.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    d.rasterizer.enable_depth_clip = true;
    d.rasterizer.cull_mode = key.lines       ? SDL_GPU_CULLMODE_NONE
                             : key.cull == 1 ? SDL_GPU_CULLMODE_BACK
                             : key.cull == 2 ? SDL_GPU_CULLMODE_FRONT
                                             : SDL_GPU_CULLMODE_NONE;
    // The depth test passes on greater or equal, so a positive bias moves a surface towards
    // winning against one at the same depth. The constant is counted in steps of the depth format,
    // hence a different number for each format.
    if (key.depth_bias) {
        d.rasterizer.enable_depth_bias = true;
        d.rasterizer.depth_bias_slope_factor = 0.0625f;
        d.rasterizer.depth_bias_clamp = 0.0f;
        d.rasterizer.depth_bias_constant_factor = depth_format == SDL_GPU_TEXTUREFORMAT_D32_FLOAT   ? 64.0f
                                                  : depth_format == SDL_GPU_TEXTUREFORMAT_D24_UNORM ? 2.0f
                                                                                                    : 1.0f;
    }

    d.multisample.sample_count = key.single ? SDL_GPU_SAMPLECOUNT_1 : sample_count;

    // The reset has to replace whatever depth is stored, so it passes every fragment instead of
    // switching the test off; graphics APIs commonly skip depth writes when the test is disabled.
    d.depth_stencil.compare_op = key.depth_reset ? SDL_GPU_COMPAREOP_ALWAYS : SDL_GPU_COMPAREOP_GREATER_OR_EQUAL;
    d.depth_stencil.enable_depth_test = !key.single;
    // spin_mask outranks both write switches.
    d.depth_stencil.enable_depth_write = (key.depth_write || key.depth_reset) && !key.spin_mask;

    d.color_target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    d.has_depth_target = !key.single;
    d.depth_format = depth_format;

    SDL_GPUColorTargetBlendState& b = d.color_target.blend_state;
    // This is the opaque default: no blending, and alpha is written only when the key asks for
    // coverage. The blocks below change it in order of rising precedence.
    b.enable_blend = false;
    b.color_write_mask = key.coverage ? kRgba : kRgb;
    b.enable_color_write_mask = true;
    if (key.blend >= 1 && key.blend <= 5) {
        BlendFactors f = blend_factors(key.blend);
        b.enable_blend = true;
        b.src_color_blendfactor = f.color_src;
        b.dst_color_blendfactor = f.color_dst;
        b.src_alpha_blendfactor = f.alpha_src;
        b.dst_alpha_blendfactor = f.alpha_dst;
        b.color_blend_op = SDL_GPU_BLENDOP_ADD;
        b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        // Only the alpha half is replaced; the colour factors of the mode stay. Alpha must be in
        // the write mask even if the key left coverage off, or the scaled value would be lost.
        if (key.coverage_keep) {
            b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
            b.dst_alpha_blendfactor = coverage_keep_factor(key.blend);
            b.color_write_mask = kRgba;
        }
    } else if (key.blend == 0 && key.coverage_keep) {
        // An opaque draw hides everything beneath, so the stored alpha has to become 0. Blending
        // is switched on just for that: colour is copied with one and zero, while both alpha
        // factors are zero.
        b.enable_blend = true;
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.color_blend_op = SDL_GPU_BLENDOP_ADD;
        b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        b.color_write_mask = kRgba;
    } else if (key.blend == 0 && key.alpha != 0) {
        // Colour is copied as if blending were off; the alpha factors follow in the next block.
        b.enable_blend = true;
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.color_blend_op = SDL_GPU_BLENDOP_ADD;
    }
    // Runs after the coverage_keep branches and overrides their alpha factors and mask, so the
    // source alpha is stored as it is. With alpha 2 the colour channels stay untouched.
    if (key.alpha != 0) {
        b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        b.color_write_mask = key.alpha == 2 ? SDL_GPU_COLORCOMPONENT_A : kRgba;
    }
    if (key.depth_only) b.color_write_mask = 0;
    // All factors are zero, so covered pixels turn black whatever the shader returns, and the mask
    // leaves their alpha as it was.
    if (key.spin_mask) {
        b.enable_blend = true;
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.color_blend_op = SDL_GPU_BLENDOP_ADD;
        b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        b.color_write_mask = kRgb;
    }
    // Comes last so that no other switch can make the depth reset touch colour.
    if (key.depth_reset) {
        b.enable_blend = false;
        b.color_write_mask = 0;
    }
    return d;
}

namespace {

// Adds the key itself, its plain twin, both or neither. Alpha-only keys exist just for blend 0. An
// unclipped blend 0 key with alpha 0, cull 1 and depth_write gives both forms; with cull 2 it
// gives only the plain one. Blend 3 and 5 get no plain twin.
void add(std::vector<PipelineKey>& list, PipelineKey k) {
    if (k.alpha == 2 && k.blend != 0) return;
    if (k.alpha == 2 || k.blend >= 2 || (k.alpha == 0 && !k.clipped && (k.cull == 0 || (k.cull == 1 && k.depth_write))))
        list.push_back(k);
    if (k.blend != 3 && k.blend != 5) {
        PipelineKey plain = k;
        plain.plain = 1;
        list.push_back(plain);
    }
}

// Yields 72 crossed keys, 48 without coverage and 24 with it, then 18 coverage_keep variants, 90
// in all. Blends 2 to 5 never write depth here.
std::vector<PipelineKey> base_keys() {
    std::vector<PipelineKey> base;
    for (std::uint8_t coverage : {0, 1}) {
        std::vector<std::uint8_t> alphas = coverage == 0 ? std::vector<std::uint8_t>{0, 1, 2} : std::vector<std::uint8_t>{0};
        for (std::uint8_t blend : {0, 1})
            for (std::uint8_t depth_write : {1, 0})
                for (std::uint8_t cull : {1, 0, 2})
                    for (std::uint8_t alpha : alphas) {
                        PipelineKey k;
                        k.blend = blend;
                        k.cull = cull;
                        k.depth_write = depth_write;
                        k.coverage = coverage;
                        k.alpha = alpha;
                        base.push_back(k);
                    }
        for (std::uint8_t blend : {2, 4, 3, 5})
            for (std::uint8_t cull : {1, 0, 2}) {
                PipelineKey k;
                k.blend = blend;
                k.cull = cull;
                k.coverage = coverage;
                base.push_back(k);
            }
    }
    // The count is taken before the loop because the loop appends to the same vector. Each key is
    // copied out first, since push_back may move the storage.
    std::size_t count = base.size();
    for (std::size_t i = 0; i < count; ++i) {
        PipelineKey k = base[i];
        // Blends 4 and 5 are left out because they read the target's alpha as their weight.
        if (k.coverage == 1 && k.blend != 4 && k.blend != 5) {
            k.coverage_keep = 1;
            base.push_back(k);
        }
    }
    return base;
}

} // namespace

// The groups are filtered so that they do not overlap: each later group sets a switch that the
// earlier ones leave at 0. A new group should keep to that, or the list will hold duplicates.
std::vector<PipelineKey> warm_keys() {
    const std::vector<PipelineKey> base = base_keys();
    std::vector<PipelineKey> list;
    for (const PipelineKey& k : base) add(list, k);
    for (PipelineKey k : base) {
        if (k.coverage == 0 && k.cull != 2) {
            k.clipped = 1;
            add(list, k);
        }
    }
    for (const PipelineKey& k : base) {
        // The same alpha-only rule as in add, repeated because these keys are pushed directly.
        if (k.coverage != 0 || k.blend == 3 || k.blend == 5 || (k.alpha == 2 && k.blend != 0)) continue;
        PipelineKey a = k;
        a.plain = 1;
        a.depth_bias = 1;
        list.push_back(a);
        if (k.blend == 4) {
            PipelineKey b = k;
            b.depth_bias = 1;
            list.push_back(b);
        }
        PipelineKey c = a;
        c.clipped = 1;
        list.push_back(c);
    }
    for (PipelineKey k : base) {
        if (k.coverage == 0 && k.cull != 2 && k.alpha != 2 && k.blend != 3) {
            k.fx = 1;
            list.push_back(k);
        }
    }
    auto key = [](auto&& set) {
        PipelineKey k;
        set(k);
        return k;
    };
    list.push_back(key([](PipelineKey& k) { k.coverage = 1; k.plain = 1; k.gs_filter = 1; }));
    list.push_back(key([](PipelineKey& k) { k.blend = 5; k.plain = 1; k.gs_filter = 1; }));
    list.push_back(key([](PipelineKey& k) { k.blend = 4; k.plain = 1; k.gs_filter = 1; }));
    for (std::uint8_t coverage : {0, 1}) {
        for (std::uint8_t blend : {0, 1, 2}) {
            for (std::uint8_t cull : {1, 0}) {
                PipelineKey k;
                k.blend = blend;
                k.cull = cull;
                // Additive copies leave depth alone; opaque and mixed ones write it.
                k.depth_write = blend != 2;
                k.coverage = coverage;
                k.coverage_keep = coverage;
                k.spin_copy = 1;
                list.push_back(k);
            }
        }
    }
    list.push_back(key([](PipelineKey& k) { k.cull = 1; k.spin_copy = 1; k.spin_mask = 1; }));
    list.push_back(key([](PipelineKey& k) { k.spin_copy = 1; k.spin_mask = 1; }));
    for (std::uint8_t coverage : {0, 1}) {
        list.push_back(key([&](PipelineKey& k) { k.cull = 1; k.depth_write = 1; k.coverage = coverage; k.depth_only = 1; }));
        list.push_back(key([&](PipelineKey& k) { k.depth_write = 1; k.coverage = coverage; k.depth_only = 1; }));
        list.push_back(key([&](PipelineKey& k) { k.cull = 2; k.depth_write = 1; k.coverage = coverage; k.depth_only = 1; }));
    }
    list.push_back(key([](PipelineKey& k) { k.depth_reset = 1; }));
    list.push_back(key([](PipelineKey& k) { k.single = 1; k.resample = 1; }));
    list.push_back(key([](PipelineKey& k) { k.blend = 1; k.single = 1; k.resample = 1; }));
    list.push_back(key([](PipelineKey& k) { k.resample = 1; }));
    list.push_back(key([](PipelineKey& k) { k.blend = 1; k.resample = 1; }));
    return list;
}

std::vector<PipelineKey> view_pass_keys() {
    std::vector<PipelineKey> keys;
    for (std::uint8_t blend : {0, 1, 2})
        for (std::uint8_t single : {0, 1}) {
            PipelineKey k;
            k.blend = blend;
            k.resample = 1;
            k.single = single;
            keys.push_back(k);
        }
    for (std::uint8_t blend : {0, 1}) {
        PipelineKey k;
        k.blend = blend;
        keys.push_back(k);
    }
    // Blend 1 with fx 0 equals a key from the loop above, so the result has 13 entries but 12
    // distinct keys.
    for (std::uint8_t blend : {1, 2})
        for (std::uint8_t fx : {0, 1}) {
            PipelineKey k;
            k.blend = blend;
            k.fx = fx;
            keys.push_back(k);
        }
    PipelineKey reset;
    reset.depth_reset = 1;
    keys.push_back(reset);
    return keys;
}

} // namespace torv::render
