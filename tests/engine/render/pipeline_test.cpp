/*
 * Checks the pure step from a PipelineKey to a PipelineDescription, with no GPU device involved.
 * The first tests take the list from warm_keys() and pin its size, its two ends and the ordering
 * that the cache relies on. The others start from a zeroed key, set a few fields, pass it through
 * describe() and compare the resulting programs, vertex layout, rasterizer, depth and blend state.
 * Many of them set two competing fields at once, so that they record which field wins.
 */
#include "engine/render/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace torv::render;

// Always asks for four samples, so a description with one sample can only come from the key
// itself. The depth format matters only to the bias test, which passes its own.
PipelineDescription describe(PipelineKey key, SDL_GPUTextureFormat depth = SDL_GPU_TEXTUREFORMAT_D32_FLOAT) {
    return describe_pipeline(key, SDL_GPU_SAMPLECOUNT_4, depth);
}

// The write mask that leaves stored alpha untouched; the blend tests tell it apart from kRgba to
// see whether a key may change destination alpha.
constexpr SDL_GPUColorComponentFlags kRgb =
    SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B;
constexpr SDL_GPUColorComponentFlags kRgba = kRgb | SDL_GPU_COLORCOMPONENT_A;

// The list may hold no duplicates: the set drops equal keys, so its size matches 284 only if each
// key differs from the rest. The size check is an ASSERT because the indexing below needs a filled
// list.
TEST(PipelineKeys, WarmListHas284DistinctKeysInBuildOrder) {
    std::vector<PipelineKey> keys = warm_keys();
    ASSERT_EQ(keys.size(), 284u);
    EXPECT_EQ(std::set<PipelineKey>(keys.begin(), keys.end()).size(), 284u);
    // The first base key (opaque, back-culled, depth-writing) is kept with its plain twin.
    PipelineKey first;
    first.cull = 1;
    first.depth_write = 1;
    EXPECT_EQ(keys[0], first);
    first.plain = 1;
    EXPECT_EQ(keys[1], first);
    PipelineKey last;
    last.blend = 1;
    last.resample = 1;
    EXPECT_EQ(keys.back(), last);
    // Alpha mode 2 writes the alpha channel alone, so a colour blend beside it would only add
    // pipelines to the list.
    for (const PipelineKey& k : keys) EXPECT_FALSE(k.alpha == 2 && k.blend != 0);
}

// The order is lexicographic over the fields, and a later field counts only when the earlier ones
// tie. Here b is ahead through coverage_keep until a gets blend 1, which is compared earlier and
// turns the result round.
TEST(PipelineKeys, CompareFieldByFieldAsUnsignedBytes) {
    PipelineKey a, b;
    b.coverage_keep = 1;
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    a.blend = 1;
    EXPECT_GT(a, b);  // the first field decides
    PipelineKey c, d;
    // Even the largest byte in depth_bias loses to a 1 in depth_reset, because depth_reset is
    // compared first. Moving either field in the struct's order would break this.
    c.depth_bias = 255;
    d.depth_reset = 1;
    EXPECT_LT(c, d);
    // The cache's comparator agrees with the field order on every pair of warm keys.
    const std::vector<PipelineKey> keys = warm_keys();
    PipelineKeyLess less;
    // Tries 284 × 284 = 80,656 pairs, including each key with itself, where both sides must be
    // false for a strict ordering. ASSERT stops at the first mismatch instead of printing
    // thousands.
    for (const PipelineKey& x : keys)
        for (const PipelineKey& y : keys) ASSERT_EQ(less(x, y), x < y);
    PipelineKey high;
    // Read as a signed byte, 200 would be −56 and sort below the blend of 1 in a. The comparator
    // must therefore treat the fields as unsigned.
    high.blend = 200;
    EXPECT_TRUE(less(a, high));
}

// Most rows set two neighbouring fields, so the table spells out the fragment order: depth_reset,
// spin_copy, resample, fx, gs_filter, plain, then the default. The vertex program is chosen
// separately: clipped beats spin_copy, and spin_copy still selects ModelVertCopy when depth_reset
// has taken over the fragment program.
TEST(PipelineDescriptions, ChooseProgramsByPriority) {
    struct Case {
        PipelineKey key;
        ShaderStage vertex, fragment;
    };
    // Starts from a default key and applies the given changes, so that each table row can be one
    // expression naming only the fields it sets.
    auto key = [](auto set) {
        PipelineKey k;
        set(k);
        return k;
    };
    const Case cases[] = {
        {PipelineKey{}, ShaderStage::ModelVert, ShaderStage::ModelFrag},
        {key([](PipelineKey& k) { k.clipped = 1; k.spin_copy = 1; }), ShaderStage::ModelClipVert, ShaderStage::ModelFragCopy},
        {key([](PipelineKey& k) { k.spin_copy = 1; k.resample = 1; }), ShaderStage::ModelVertCopy, ShaderStage::ModelFragCopy},
        {key([](PipelineKey& k) { k.depth_reset = 1; k.spin_copy = 1; }), ShaderStage::ModelVertCopy, ShaderStage::NoColorFrag},
        {key([](PipelineKey& k) { k.resample = 1; k.fx = 1; }), ShaderStage::ModelVert, ShaderStage::ModelFragResample},
        {key([](PipelineKey& k) { k.fx = 1; k.gs_filter = 1; }), ShaderStage::ModelVert, ShaderStage::ModelFragFx},
        {key([](PipelineKey& k) { k.gs_filter = 1; k.plain = 1; }), ShaderStage::ModelVert, ShaderStage::ModelFragFilter},
        {key([](PipelineKey& k) { k.plain = 1; }), ShaderStage::ModelVert, ShaderStage::ModelFragPlain},
    };
    for (const Case& c : cases) {
        PipelineDescription d = describe(c.key);
        EXPECT_EQ(d.vertex_stage, c.vertex);
        EXPECT_EQ(d.fragment_stage, c.fragment);
    }
}

// Offsets and pitch must match the vertex bytes exactly. In the plain layout the last attribute is
// four bytes at offset 32, which ends at the pitch of 36. In the clipped layout the last one
// starts at 108, leaving 12 bytes before the pitch of 120.
TEST(PipelineDescriptions, VertexLayouts) {
    PipelineDescription scene = describe(PipelineKey{});
    EXPECT_EQ(scene.attribute_count, 4u);
    EXPECT_EQ(scene.vertex_buffer.pitch, 36u);
    EXPECT_EQ(scene.attributes[3].format, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM);
    EXPECT_EQ(scene.attributes[3].offset, 32u);
    PipelineKey clipped;
    clipped.clipped = 1;
    PipelineDescription d = describe(clipped);
    EXPECT_EQ(d.attribute_count, 13u);
    EXPECT_EQ(d.vertex_buffer.pitch, 120u);
    EXPECT_EQ(d.attributes[6].location, 6u);   // a_uv1
    EXPECT_EQ(d.attributes[6].offset, 60u);
    EXPECT_EQ(d.attributes[12].location, 12u);  // a_weights
    EXPECT_EQ(d.attributes[12].offset, 108u);
}

// Each cull value is tried with lines set, and all must give no culling. The key with cull 2 and
// no lines then shows that the value does take effect for other primitives.
TEST(PipelineDescriptions, LinesNeverCull) {
    for (std::uint8_t cull : {0, 1, 2}) {
        PipelineKey k;
        k.cull = cull;
        k.lines = 1;
        PipelineDescription d = describe(k);
        EXPECT_EQ(d.rasterizer.cull_mode, SDL_GPU_CULLMODE_NONE);
        EXPECT_EQ(d.primitive, SDL_GPU_PRIMITIVETYPE_LINELIST);
    }
    PipelineKey front;
    front.cull = 2;
    EXPECT_EQ(describe(front).rasterizer.cull_mode, SDL_GPU_CULLMODE_FRONT);
}

// All three fields are set together to show the precedence. The colour mask stays kRgb although
// depth_only is set, and depth is not written although depth_write is set. Blending is on, but a
// destination factor of zero removes the old colour from the result.
TEST(PipelineDescriptions, SpinMaskNeverWritesDepthAndWinsOverDepthOnly) {
    PipelineKey k;
    k.depth_write = 1;
    k.spin_mask = 1;
    k.depth_only = 1;
    PipelineDescription d = describe(k);
    EXPECT_FALSE(d.depth_stencil.enable_depth_write);
    EXPECT_EQ(d.color_target.blend_state.color_write_mask, kRgb);
    EXPECT_TRUE(d.color_target.blend_state.enable_blend);
    EXPECT_EQ(d.color_target.blend_state.dst_color_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
}

// The key leaves depth_write at its default and asks for a blend, yet the description writes depth
// and disables blending: depth_reset overrides both. The ordinary comparison is GREATER_OR_EQUAL,
// so larger depth values win and equal ones pass.
TEST(PipelineDescriptions, DepthResetAlwaysPassesAndWritesNoColour) {
    PipelineKey k;
    k.depth_reset = 1;
    k.blend = 1;
    PipelineDescription d = describe(k);
    EXPECT_EQ(d.depth_stencil.compare_op, SDL_GPU_COMPAREOP_ALWAYS);
    EXPECT_TRUE(d.depth_stencil.enable_depth_write);
    EXPECT_FALSE(d.color_target.blend_state.enable_blend);
    EXPECT_EQ(d.color_target.blend_state.color_write_mask, 0);
    PipelineKey normal;
    EXPECT_EQ(describe(normal).depth_stencil.compare_op, SDL_GPU_COMPAREOP_GREATER_OR_EQUAL);
}

// describe() requests four samples, so the count of one shows that single overrides the argument.
// The default key keeps the four samples and the depth target.
TEST(PipelineDescriptions, SingleSampleHasNoDepth) {
    PipelineKey k;
    k.single = 1;
    PipelineDescription d = describe(k);
    EXPECT_EQ(d.multisample.sample_count, SDL_GPU_SAMPLECOUNT_1);
    EXPECT_FALSE(d.has_depth_target);
    EXPECT_FALSE(d.depth_stencil.enable_depth_test);
    PipelineDescription multi = describe(PipelineKey{});
    EXPECT_EQ(multi.multisample.sample_count, SDL_GPU_SAMPLECOUNT_4);
    EXPECT_TRUE(multi.has_depth_target);
}

TEST(PipelineDescriptions, BlendModesAndCoverage) {
    struct Case {
        std::uint8_t blend;
        // Expected factors: source and destination for colour, source and destination for alpha,
        // then the destination alpha factor once coverage_keep is set. In mode 1 with source alpha
        // 0.25, the source colour is scaled by 0.25 and the destination by 0.75.
        SDL_GPUBlendFactor cs, cd, as, ad, keep;
    } cases[] = {
        {1, SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE,
         SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA},
        {2, SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ONE,
         SDL_GPU_BLENDFACTOR_ONE},
        {3, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ONE,
         SDL_GPU_BLENDFACTOR_SRC_ALPHA},
        {4, SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ONE,
         SDL_GPU_BLENDFACTOR_ONE},
        {5, SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ZERO,
         SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE},
    };
    for (const Case& c : cases) {
        PipelineKey k;
        k.blend = c.blend;
        const SDL_GPUColorTargetBlendState b = describe(k).color_target.blend_state;
        EXPECT_TRUE(b.enable_blend);
        EXPECT_EQ(b.src_color_blendfactor, c.cs) << int(c.blend);
        EXPECT_EQ(b.dst_color_blendfactor, c.cd) << int(c.blend);
        EXPECT_EQ(b.src_alpha_blendfactor, c.as) << int(c.blend);
        EXPECT_EQ(b.dst_alpha_blendfactor, c.ad) << int(c.blend);
        EXPECT_EQ(b.color_write_mask, kRgb);
        // With coverage_keep, source alpha no longer adds anything and the mask gains alpha, so
        // stored alpha is only scaled. In mode 1 a source alpha of 0.25 scales it by 0.75; modes
        // 2, 4 and 5 leave it as it was.
        k.coverage_keep = 1;
        const SDL_GPUColorTargetBlendState keep = describe(k).color_target.blend_state;
        EXPECT_EQ(keep.src_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
        EXPECT_EQ(keep.dst_alpha_blendfactor, c.keep) << int(c.blend);
        EXPECT_EQ(keep.color_write_mask, kRgba);
    }
    // Without a blend mode, coverage_keep still needs blending enabled, because the alpha factors
    // have no effect otherwise. Source colour keeps factor one, and a destination alpha factor of
    // zero discards the old alpha.
    PipelineKey opaque_keep;
    opaque_keep.coverage_keep = 1;
    const SDL_GPUColorTargetBlendState b = describe(opaque_keep).color_target.blend_state;
    EXPECT_TRUE(b.enable_blend);
    EXPECT_EQ(b.src_color_blendfactor, SDL_GPU_BLENDFACTOR_ONE);
    EXPECT_EQ(b.dst_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
    PipelineKey coverage;
    coverage.coverage = 1;
    EXPECT_FALSE(describe(coverage).color_target.blend_state.enable_blend);
    EXPECT_EQ(describe(coverage).color_target.blend_state.color_write_mask, kRgba);
}

TEST(PipelineDescriptions, AlphaSwitches) {
    PipelineKey only_alpha;
    only_alpha.alpha = 2;
    SDL_GPUColorTargetBlendState b = describe(only_alpha).color_target.blend_state;
    EXPECT_TRUE(b.enable_blend);
    EXPECT_EQ(b.color_write_mask, SDL_GPU_COLORCOMPONENT_A);
    EXPECT_EQ(b.src_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ONE);
    EXPECT_EQ(b.dst_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
    // Colour is still mixed by source alpha, but alpha itself is replaced (one and zero) and
    // written. Blend 1 alone would use ONE_MINUS_SRC_ALPHA for destination alpha and mask it out.
    PipelineKey source_alpha;
    source_alpha.alpha = 1;
    source_alpha.blend = 1;
    b = describe(source_alpha).color_target.blend_state;
    EXPECT_EQ(b.src_color_blendfactor, SDL_GPU_BLENDFACTOR_SRC_ALPHA);
    EXPECT_EQ(b.src_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ONE);
    EXPECT_EQ(b.dst_alpha_blendfactor, SDL_GPU_BLENDFACTOR_ZERO);
    EXPECT_EQ(b.color_write_mask, kRgba);
}

// The constant factor counts in steps of the depth format, whose size differs between formats, so
// each format has its own number. The slope factor stays at 1/16 for all three.
TEST(PipelineDescriptions, DepthBiasFollowsTheDepthFormat) {
    PipelineKey k;
    k.depth_bias = 1;
    const std::pair<SDL_GPUTextureFormat, float> cases[] = {{SDL_GPU_TEXTUREFORMAT_D32_FLOAT, 64.0f},
                                                            {SDL_GPU_TEXTUREFORMAT_D24_UNORM, 2.0f},
                                                            {SDL_GPU_TEXTUREFORMAT_D16_UNORM, 1.0f}};
    for (auto [format, constant] : cases) {
        PipelineDescription d = describe(k, format);
        EXPECT_TRUE(d.rasterizer.enable_depth_bias);
        EXPECT_EQ(d.rasterizer.depth_bias_constant_factor, constant);
        EXPECT_EQ(d.rasterizer.depth_bias_slope_factor, 0.0625f);
    }
    EXPECT_FALSE(describe(PipelineKey{}).rasterizer.enable_depth_bias);
}

} // namespace
