/*
 * Checks how decode_vxm1 turns VXM1 containers built in memory into a scene model: strips,
 * textures and alpha cuts, materials, blending against frame-buffer alpha, variant and animated
 * draws, and errors. The tests before the end-to-end group describe packets, wrap them in chunks,
 * add a node program that draws chunks by index, and decode the built bytes under a set of
 * options. A program runs in order, so state set by one op holds for the draws after it, and a
 * blended draw can depend on alpha that an earlier draw wrote. The end-to-end group decodes one
 * shared showcase container under three sets of options.
 */
#include "engine/base/bytes.h"
#include "engine/gs/vxm1_model.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/vxm1_fixups.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using namespace torv;
using namespace torv::vxm1;
using kelv::test::kPrimAbe;
using kelv::test::kPrimStrip;
using kelv::test::kPrimTme;
using kelv::test::NodeProgram;
using kelv::test::PacketSpec;
using kelv::test::quad;
using kelv::test::SetPicture;
using kelv::test::vxm1_packet;
using kelv::test::Vxm1Builder;
using Bytes = std::vector<std::uint8_t>;
using V3 = std::array<float, 3>;

// Wraps one packet in a chunk. The code carries one-based references, with 0 meaning none: its low
// part is the texture index plus one, and from bit 9 up it is the material index plus one. So code
// 2 asks for texture 1, and 2 << 9 asks for material 1.
Vxm1Builder::Chunk chunk_of(const PacketSpec& spec, std::uint16_t code = 0, std::uint16_t flags = 1) {
    Vxm1Builder::Chunk c;
    c.flags = flags;
    c.packets.push_back({vxm1_packet(spec), code, {}});
    return c;
}

// One picture of 4 x 4 stored texels (console alpha).
SetPicture picture(std::uint32_t texel) {
    SetPicture p;
    // Sixteen equal texels fill the 4 x 4 picture. The top byte is console alpha, where 0x80 (128)
    // is opaque and decodes to 255.
    p.texels.assign(16, texel);
    return p;
}

// The container is built afresh on each call, so a test can change the builder between calls and
// decode again. Errors thrown by the decoder pass straight through.
scene::Model build(const Vxm1Builder& b, const Options& o) { return decode_vxm1(b.build(), o, "m"); }

// Every primitive of every mesh as (texture, flags).
std::vector<std::pair<std::int32_t, std::uint32_t>> summary(const scene::Model& m) {
    // Pairs come out in mesh order and then primitive order, so one comparison checks the number
    // of primitives, their order, their textures and their flags. Cut-off values are not part of
    // it and need a check of their own.
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives) out.emplace_back(p.texture, p.flags);
    return out;
}

// Ordinary textured draws here are expected to clamp in both directions, so expectations add this
// pair and spell out only what differs.
constexpr std::uint32_t kClamps = kFlagClampU | kFlagClampV;
// GREATER 0x20 passes whole console alphas from 33 up. Putting the threshold at 32.5 separates 32
// from 33 without landing on either, and dividing by a power of two keeps the value exact, so it
// can be compared with ==.
constexpr float kGreater20 = 0.25390625f; // (0x20 + 0.5) / 128

// A strip of five vertices gives three triangles. The second has its first and third corners
// swapped, (2, 1, 3) instead of (1, 2, 3), which keeps all three facing the same way.
TEST(Vxm1Conversion, StripsAlternateWindingAndSkipRepeatedPositions) {
    const V3 pos[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    PacketSpec s;
    s.positions.assign(std::begin(pos), std::end(pos));
    Vxm1Builder b;
    b.node(NodeProgram().draw(0).end());
    b.chunks.push_back(chunk_of(s));
    auto model = build(b, Options{});
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "node0");
    EXPECT_EQ(model.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));

    // Vertex 2 now repeats the position of vertex 0, so triangle (0, 1, 2) has no area and is
    // skipped. The other two must keep the winding of their place in the strip: restarting the
    // alternation after the skip would turn them over. The vertex itself stays, so the count is
    // still 5.
    s.positions[2] = s.positions[0];
    b.chunks[0] = chunk_of(s);
    model = build(b, Options{});
    EXPECT_EQ(model.meshes[0].indices, (std::vector<std::uint32_t>{2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(model.meshes[0].vertices.size(), 5u);

    // Strips of 2 and an all-degenerate strip: no triangle, no mesh.
    PacketSpec flat;
    // The strip of 2 is too short for a triangle. The strip of 3 covers vertices 2, 3 and 4, of
    // which 2 and 3 share the position (1, 1, 1), so its one triangle is skipped as well.
    flat.positions.assign(4, V3{1, 1, 1});
    flat.positions.push_back({2, 2, 2});
    flat.strips = {2, 3};
    b.chunks[0] = chunk_of(flat);
    EXPECT_TRUE(build(b, Options{}).meshes.empty());
}

TEST(Vxm1Conversion, FullWriteMaskUnderModeOneKeepsDepthOnlyDraws) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(), 1));
    // Both nodes mask all 32 bits and differ only in the op before the draw. Node 0 must leave
    // nothing, so the one mesh expected below belongs to node 1.
    b.node(NodeProgram().op(0x24).u32(0xFFFFFFFFu).op(0x25).draw(0).end());
    b.node(NodeProgram().op(0x24).u32(0xFFFFFFFFu).op(0x2E).draw(0).end());
    Options o;
    o.write_mask_mode = 1;
    o.gs_state = 1;
    const auto model = build(b, o);
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].node, 1);
    // Double-sided survives the mask; everything else becomes depth-only, unlit.
    EXPECT_EQ(model.meshes[0].primitives[0].flags, 0x4028u);
}

// Shared starting point: one quad in chunk 0 and a set of two textures. The default code 2 selects
// the half-transparent texture 1, and code 1 the opaque texture 0. Tests that need other draws
// clear the nodes or replace the chunks and keep the textures.
Vxm1Builder textured_model(std::uint32_t prim, const NodeProgram& program, std::uint16_t code = 2) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(0, prim), code));
    b.node(program);
    // Texture 0 opaque; texture 1 half transparent (console alpha 8 in columns 2 and 3).
    SetPicture half;
    // Columns 0 and 1 get console alpha 128 and columns 2 and 3 get 8. Against GREATER 0x20 the
    // left half passes and the right half fails, so a cut of this texture always differs from the
    // texture itself.
    for (std::uint32_t i = 0; i < 16; ++i) half.texels.push_back((i % 4 < 2 ? 0x80u : 0x08u) << 24 | 0x00C08040u);
    b.texture_sets = {kelv::test::ct32_set({picture(0x80204060u), half})};
    b.base_list = {0};
    return b;
}

TEST(Vxm1Conversion, TexturesNeedTheTextureBitAndCoordinates) {
    Options o;
    o.textures = 1;
    // The code still names texture 1 here, but the primitive lacks the texture bit, so the draw
    // comes out untextured and without clamp flags.
    EXPECT_EQ(summary(build(textured_model(kPrimStrip, NodeProgram().draw(0).end()), o)),
              (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-1, 0}}));
    const auto model = build(textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).end()), o);
    EXPECT_EQ(summary(model), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, kClamps}}));
    // The draw uses only texture 1, yet both textures of the set are in the model: a set is
    // decoded as a whole, so texture indices follow the order within the set.
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[1].name, "set0_1");
    // With textures off, the texture bit and the code have no effect and the result equals that of
    // the untextured primitive.
    o.textures = 0;
    EXPECT_EQ(summary(build(textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).end()), o)),
              (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-1, 0}}));
}

TEST(Vxm1Conversion, AlphaTestCutsOnlyWithoutBlending) {
    Options o;
    o.textures = 1;
    o.alpha_test_cuts = 1;
    // The program sets no alpha test, so the starting one, GREATER 0x20, applies. The cut is
    // appended as texture 2 behind the two decoded ones, and the primitive points at the cut
    // instead of texture 1.
    const auto cut = build(textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).end()), o);
    EXPECT_EQ(summary(cut), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{2, kClamps | kFlagCutout}}));
    ASSERT_EQ(cut.textures.size(), 3u);
    EXPECT_EQ(cut.textures[2].name, "set0_1_cut");
    // Blending needs the graded alpha of the texture, so the draw keeps texture 1 and no cut is
    // made, which leaves two textures.
    const auto blended = build(textured_model(kPrimStrip | kPrimTme | kPrimAbe, NodeProgram().draw(0).end()), o);
    EXPECT_EQ(summary(blended), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, kClamps | kFlagBlend}}));
    EXPECT_EQ(blended.textures.size(), 2u);
    // ALWAYS passes every texel: the texture itself; the same cut twice is made once.
    const auto always = build(textured_model(kPrimStrip | kPrimTme, NodeProgram().op(0x1C).u8(1).u8(0x20).draw(0).end()), o);
    EXPECT_EQ(summary(always), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, kClamps}}));
    // Two draws with the same texture and test must share one cut: three textures in all, with
    // both primitives pointing at index 2.
    const auto twice = build(textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).draw(0).end()), o);
    EXPECT_EQ(twice.textures.size(), 3u);
    EXPECT_EQ(summary(twice), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{2, kClamps | kFlagCutout}, {2, kClamps | kFlagCutout}}));
}

// One alpha-test setting and its expected outcome. The method, reference and fail values go into
// the node program as they are. A cutoff of -1 means that the primitive carries no alpha test, and
// the flags leave out the clamp pair, which the test adds.
struct CutoffCase {
    const char* name;
    std::uint8_t method;
    std::uint8_t ref;
    std::uint8_t fail;
    std::uint32_t prim;
    std::uint16_t code; // 1: opaque texture, 2: half transparent
    float cutoff;
    std::uint32_t flags;
};

class Vxm1Cutoff : public ::testing::TestWithParam<CutoffCase> {};

// With gs_state on, the test is reported as a threshold on the primitive. The alpha test has to be
// set before the draw op, since a draw takes the state in force when it is reached.
TEST_P(Vxm1Cutoff, FromTheDrawsAlphaTest) {
    const CutoffCase& c = GetParam();
    Options o;
    o.textures = 1;
    o.gs_state = 1;
    const auto model = build(textured_model(c.prim, NodeProgram().op(0x1C).u8(c.method).u8(c.ref).op(0x2F).u8(c.fail).draw(0).end(), c.code), o);
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& p = model.meshes[0].primitives[0];
    // Exact float comparison works because each threshold is a multiple of 1/256.
    EXPECT_EQ(p.alpha_ref, c.cutoff);
    EXPECT_EQ(p.flags, c.flags | kClamps);
}

constexpr std::uint32_t kTexAbe = kPrimStrip | kPrimTme | kPrimAbe;
constexpr std::uint32_t kTex = kPrimStrip | kPrimTme;

// The threshold sits half a step from the reference: GREATER 32 gives 32.5 / 128 = 0.25390625, and
// GEQUAL 64 gives 63.5 / 128 = 0.49609375. It is dropped where it can reject nothing, as with
// console alpha 128 throughout or GEQUAL 0. The blended case with fail value 3 keeps its threshold
// even on the opaque texture, because there the test decides more than whether a texel is shown.
INSTANTIATE_TEST_SUITE_P(Vxm1, Vxm1Cutoff,
                         ::testing::Values(CutoffCase{"greater_kept_by_texels", 6, 0x20, 0, kTex, 2, 0.25390625f, kFlagCutout},
                                           CutoffCase{"greater_dropped_when_opaque", 6, 0x20, 0, kTex, 1, -1, 0},
                                           CutoffCase{"gequal_zero_is_none", 5, 0, 0, kTex, 2, -1, 0},
                                           CutoffCase{"gequal_sixty_four", 5, 64, 0, kTex, 2, 0.49609375f, kFlagCutout},
                                           CutoffCase{"gequal_sixty_four_opaque", 5, 64, 0, kTex, 1, -1, 0},
                                           CutoffCase{"keep_colour_on_fail", 6, 0x20, 3, kTexAbe, 1, 0.25390625f, 0x105},
                                           CutoffCase{"keep_colour_needs_blending", 6, 0x20, 3, kTex, 2, -1, 0},
                                           CutoffCase{"other_method", 2, 0x20, 0, kTex, 2, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Vxm1Conversion, LitPacketsTakeTheirMaterialAndConsoleScale) {
    Vxm1Builder b;
    PacketSpec lit = quad(0, kPrimStrip);
    lit.uvs.clear();
    lit.normals.assign(4, V3{0, 0, 1});
    // Both chunks hold the same lit quad. The first takes material 1 and flags that ask for the
    // console colour scale and sheen; the second takes material 0 and flags that ask for neither.
    b.chunks.push_back(chunk_of(lit, 2 << 9, 0x104));
    b.chunks.push_back(chunk_of(lit, 1 << 9, 0x001));
    b.node(NodeProgram().draw(0).draw(1).end());
    Vxm1Builder::Words plain{}, glass{};
    // Each word holds its own index as a float, or a tenth of it for glass, so a checked value
    // shows which word it was read from: ambient from 0 to 2, diffuse from 4 to 6, specular from 8
    // to 10, emission from 12 to 14 and shininess from 16.
    for (int k = 0; k < 17; ++k) {
        plain[static_cast<std::size_t>(k)] = std::bit_cast<std::uint32_t>(static_cast<float>(k));
        glass[static_cast<std::size_t>(k)] = std::bit_cast<std::uint32_t>(static_cast<float>(k) / 10);
    }
    // Word 17 marks the material as glass. It also sends words 12 to 14 to emission2 and leaves
    // emission at zero, as checked on the second primitive. It is stored as an integer, unlike the
    // words before it.
    glass[17] = 1;
    b.materials = {glass, plain};
    // The set lists the two materials in the opposite order to the default list, so the results
    // show which of the two lists was used.
    b.material_sets = {{plain, glass}};
    Options o;
    o.paint = 5; // out of range: the default list
    const auto model = build(b, o);
    ASSERT_EQ(model.meshes[0].primitives.size(), 2u);
    const auto& a = model.meshes[0].primitives[0];
    EXPECT_EQ(a.material.lighting_scale, kConsoleColourScale);
    EXPECT_EQ(a.material.material_lighting, 1);
    EXPECT_EQ(a.material.sheen, 1);
    EXPECT_EQ(a.material.ambient, (V3{0, 1, 2}));
    EXPECT_EQ(a.material.diffuse, (V3{4, 5, 6}));
    EXPECT_EQ(a.material.specular, (V3{8, 9, 10}));
    EXPECT_EQ(a.material.emission, (V3{12, 13, 14}));
    EXPECT_EQ(a.material.shininess, 16);
    EXPECT_EQ(a.flags, 0u);
    const auto& g = model.meshes[0].primitives[1];
    EXPECT_EQ(g.material.lighting_scale, 1.0f);
    EXPECT_EQ(g.material.sheen, 0);
    EXPECT_EQ(g.material.emission, (V3{}));
    EXPECT_EQ(g.material.emission2, (V3{1.2f, 1.3f, 1.4f}));
    EXPECT_EQ(g.flags, kFlagGlass);
    // Paint 0 selects the first material set, where material 1 is glass and 0 is plain;
    // the glass flag still reads the default list.
    o.paint = 0;
    const auto painted = build(b, o);
    EXPECT_EQ(painted.meshes[0].primitives[0].material.emission2, (V3{1.2f, 1.3f, 1.4f}));
    EXPECT_EQ(painted.meshes[0].primitives[0].flags, 0u);
    EXPECT_EQ(painted.meshes[0].primitives[1].material.ambient, (V3{0, 1, 2}));
    EXPECT_EQ(painted.meshes[0].primitives[1].flags, kFlagGlass);
}

TEST(Vxm1Conversion, DrawColourAndGlassTint) {
    Vxm1Builder b;
    PacketSpec coloured = quad(0, kPrimStrip);
    coloured.uvs.clear();
    coloured.colours.assign(4, {128, 64, 32, 128});
    b.chunks.push_back(chunk_of(coloured, 1 << 9));
    // The low byte is red: 0xFF3366 becomes the fog colour (0x66, 0x33, 0xFF) / 255.
    b.node(NodeProgram().op(0x21).u32(0xFF3366).draw(0).end());
    Vxm1Builder::Words glass{};
    glass[17] = 1;
    b.materials = {glass};
    Options o;
    o.use_draw_colour = 1;
    o.tint_glass = 1;
    // Two components lie outside 0 to 1 on purpose. They have to be clamped to 1 and 0 before they
    // multiply the colour, or the channels would leave the byte range.
    o.glass_tint = {0.5f, 2.0f, -1.0f};
    const auto model = build(b, o);
    const auto& p = model.meshes[0].primitives[0];
    EXPECT_EQ(p.has_fog_color, 1);
    EXPECT_EQ(p.fog_color, (V3{0x66 / 255.0f, 0x33 / 255.0f, 1.0f}));
    EXPECT_EQ(p.flags, kFlagUnlit | kFlagGlass);
    // (255, 128, 64) tinted by (0.5, 1, 0): trunc(127.5 + 0.5) = 128, 128, 0.
    EXPECT_EQ(model.meshes[0].vertices[0].color, 0xFF008080u);
}

// Six texture sets; the program picks list entry 5 and asks for textures 0 and 2.
TEST(Vxm1Textures, SetsDecodeOnceOnFirstUse) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(), 1));
    b.chunks.push_back(chunk_of(quad(), 3));
    b.chunks.push_back(chunk_of(quad(), 5));
    // The first op picks entry 5 of the base list, which names set 5. Codes 1, 3 and 5 then ask
    // for textures 0, 2 and 4, and the last draw returns to texture 0, which must not decode the
    // set a second time.
    b.node(NodeProgram().op(0x2B).u8(5).draw(0).draw(1).draw(2).draw(0).end());
    for (std::uint32_t s = 0; s < 6; ++s)
        b.texture_sets.push_back(kelv::test::ct32_set({picture(0x80000000u | s), picture(0x80000100u | s), picture(0x80000200u | s),
                                                       picture(0x80000300u | s)}));
    b.base_list = {0, 1, 2, 3, 4, 5};
    Options o;
    o.textures = 1;
    std::vector<ClutSet> cluts;
    o.clut_sets = &cluts;
    const auto model = build(b, o);
    ASSERT_EQ(model.textures.size(), 4u);
    // Each texel carries its set number in the low byte and its picture number in the next, so
    // picture 2 of set 5 reads 0xFF000205. Sets 0 to 4 are never asked for and add no textures.
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(model.textures[k].name, "set5_" + std::to_string(k));
        EXPECT_EQ(model.textures[k].texels[0], 0xFF000005u | k << 8);
    }
    // Index 4 of a set of four is no texture.
    EXPECT_EQ(summary(model), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, kClamps}, {2, kClamps}, {-1, 0}, {0, kClamps}}));
    // These pictures hold direct colours without a colour table, so there is no table animation to
    // hand over.
    EXPECT_TRUE(cluts.empty());
}

// A texture-pack picture handed in the options replaces its model texture; none without one.
TEST(Vxm1Textures, ThePackOfTheOptionsReplacesTextures) {
    const Vxm1Builder b = textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).end());
    Options o;
    o.textures = 1;
    // This decode has to come first, because the pack looks a picture up by the size and decoded
    // texels of the texture it replaces.
    const auto plain = build(b, o);
    ASSERT_EQ(plain.textures.size(), 2u);
    kelv::test::TempDir dir;
    // The picture is 8 x 8 while the model texture is 4 x 4, so the width check proves that the
    // replacement brings its own size.
    const std::vector<std::uint32_t> picture(8 * 8, 0xFF00FF00u);
    const auto png = encode_png(8, 8, picture);
    const std::string path = (dir / "p.png").string();
    ASSERT_TRUE(write_host_file(path, png));
    texture_pack::Pack pack;
    pack.add_file(texture_pack::key_of(4, 4, plain.textures[0].texels.data()), path, "m");
    o.texture_pack = &pack;
    const auto replaced = build(b, o);
    ASSERT_EQ(replaced.textures.size(), 2u);
    EXPECT_EQ(replaced.textures[0].width, 8u);
    EXPECT_EQ(replaced.textures[0].texels, picture);
    // Only the texture whose key was added changes. Its neighbour in the same set keeps the
    // decoded texels.
    EXPECT_EQ(replaced.textures[1].texels, plain.textures[1].texels);
    o.texture_pack = nullptr;
    EXPECT_EQ(build(b, o).textures[0].texels, plain.textures[0].texels);
}

TEST(Vxm1Textures, SetsThatAreNotTex1) {
    Vxm1Builder b = textured_model(kPrimStrip | kPrimTme, NodeProgram().draw(0).end());
    // The set is 64 bytes of filler, so the draw's texture set cannot be decoded. This differs
    // from an index past the end of a good set, where the triangles stay and are merely
    // untextured.
    b.texture_sets = {Bytes(64, 0x5A)};
    Options o;
    o.textures = 1;
    // The packet's triangles are taken out again: no primitive, so no mesh.
    EXPECT_TRUE(build(b, o).meshes.empty());
    // With textures off the set is not needed, so the same container gives its triangles.
    o.textures = 0;
    EXPECT_EQ(summary(build(b, o)), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-1, 0}}));
}

// A T8 texture whose colours 4 and 5 are animated: opaque in the first frame, console alpha 16
// in the second. The set's animations go to the caller, and the texture counts as cut-out by
// the lowest alpha it can show, not by its first texels.
TEST(Vxm1Textures, ColourTableAnimationsReachTheCallerAndTheCutOuts) {
    // The second round builds the same texture without an animation. It shows that the cut-out
    // flag and the entry in the caller's list come from the animation alone.
    for (const bool animated : {true, false}) {
        kelv::test::Tex1Builder t;
        kelv::test::Tex0Fields f;
        f.psm = kPsmT8;
        f.tw = 4;
        f.th = 4;
        f.cbp = 512;
        t.texture(f);
        // The 16 x 16 indices run from 0 to 255, so each colour of the table appears in the
        // texture once, including the animated entries 4 and 5.
        Bytes indices(256);
        for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = static_cast<std::uint8_t>(k);
        t.buffer(0, 1, kPsmT8, 16, 16, indices);
        std::vector<std::uint32_t> colours(256);
        for (std::uint32_t k = 0; k < 256; ++k) colours[k] = 0x80000000u | k;
        t.clut(512, colours);
        if (animated) {
            kelv::test::Tex1Builder::Animation a;
            a.buffer = 1;
            a.byte_in_buffer = static_cast<std::uint32_t>(kelv::test::clut_entry_byte(4, 16));
            a.colour_count = 2;
            // The first frame repeats the colours already in the table, so the decoded texels look
            // opaque. Only the second frame, with console alpha 0x10, can reveal the transparency.
            a.frames.push_back({1.0f, {0x80000004u, 0x80000005u}});
            a.frames.push_back({1.0f, {0x10000004u, 0x10000005u}});
            t.animations.push_back(a);
        }
        Vxm1Builder b;
        b.chunks.push_back(chunk_of(quad(), 1));
        b.node(NodeProgram().draw(0).end());
        b.texture_sets = {t.build()};
        b.base_list = {0};
        Options o;
        o.textures = 1;
        o.cutout_from_texels = 1;
        std::vector<ClutSet> cluts;
        o.clut_sets = &cluts;
        const auto model = build(b, o);
        ASSERT_EQ(model.textures.size(), 1u);
        // The picture itself stays at its opaque first frame. The lower alpha of the second frame
        // shows in the flag alone, not in the texels.
        for (std::uint32_t texel : model.textures[0].texels) EXPECT_EQ(texel >> 24, 0xFFu);
        EXPECT_EQ(summary(model), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, kClamps | (animated ? kFlagCutout : 0)}}));
        ASSERT_EQ(cluts.size(), animated ? 1u : 0u);
        if (animated) {
            EXPECT_EQ(cluts[0].first, 0);
            EXPECT_EQ(cluts[0].clut.records(), std::vector<std::uint32_t>{0});
        }
    }
}

// Texels of console alpha 32 and 33 decode to alpha bytes 64 and 66; GREATER 0x20 fails the
// first (A 32) and passes the second (A 33).
TEST(Vxm1Textures, GreaterCutFollowsConsoleAlpha) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(), 1));
    b.node(NodeProgram().draw(0).end());
    SetPicture p;
    // Even texels get 32 and odd ones 33, the two values on either side of the limit. Decoding
    // computes (255 * a + 64) / 128 in whole numbers: 8224 / 128 gives 64 and 8479 / 128 gives 66.
    for (std::uint32_t i = 0; i < 16; ++i) p.texels.push_back((i % 2 ? 33u : 32u) << 24 | 0x112233u);
    b.texture_sets = {kelv::test::ct32_set({p})};
    b.base_list = {0};
    Options o;
    o.textures = 1;
    o.alpha_test_cuts = 1;
    const auto model = build(b, o);
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].texels[0] >> 24, 64u);
    EXPECT_EQ(model.textures[0].texels[1] >> 24, 66u);
    // The cut keeps the colour and makes alpha all or nothing. A failing texel still carries
    // 0x112233 under alpha 0.
    EXPECT_EQ(model.textures[1].texels[0], 0x00112233u);
    EXPECT_EQ(model.textures[1].texels[1], 0xFF112233u);
}

// The alpha rule checked by ffmpeg's expression evaluator: a 64 x 64 texture with every
// console alpha, its cut for GREATER 0x20, both written as PNG.
TEST(Vxm1Textures, CutMatchesFfmpegsAlphaExpression) {
    kelv::test::require_program("ffmpeg");
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(), 1));
    b.node(NodeProgram().draw(0).end());
    SetPicture p;
    p.width = p.height = 64;
    // The 4096 texels run through the console alphas 0 to 255 sixteen times. The multiplication
    // wraps in 32 bits and scatters the colours, so a changed or misplaced colour would also show
    // up in the byte comparison.
    for (std::uint32_t i = 0; i < 64 * 64; ++i) p.texels.push_back((i % 256) << 24 | (i * 2654435761u >> 8 & 0xFFFFFF));
    b.texture_sets = {kelv::test::ct32_set({p})};
    b.base_list = {0};
    Options o;
    o.textures = 1;
    o.alpha_test_cuts = 1;
    const auto model = build(b, o);
    ASSERT_EQ(model.textures.size(), 2u);
    const kelv::test::TempDir dir;
    const auto src = dir / "src.png";
    const auto raw = dir / "cut.rgba";
    ASSERT_TRUE(write_host_file(src.string(), encode_png(64, 64, model.textures[0].texels)));
    // The expression first turns the decoded alpha back into console alpha and then applies the
    // test. For 64 it gives floor(8319 / 255) = 32, which fails, and for 66 floor(8575 / 255) =
    // 33, which passes. The comma of gt() is escaped because ffmpeg would otherwise read it as the
    // start of the next filter.
    const std::string command = "ffmpeg -v error -i '" + src.string() +
                                "' -vf \"format=rgba,lutrgb=a='255*gt(floor((val*128+127)/255)\\,32)'\" -f rawvideo -pix_fmt rgba - > '" +
                                raw.string() + "'";
    ASSERT_EQ(kelv::test::run_command(command), 0);
    // The raw output is red, green, blue, alpha for each pixel, so the texels are laid out as
    // bytes with the low byte first before the two are compared.
    Bytes ours;
    for (std::uint32_t t : model.textures[1].texels)
        torv::put_u32(ours, t);
    EXPECT_EQ(model.textures[1].name, "set0_0_cut");
    EXPECT_EQ(kelv::test::read_bytes(raw), ours);
}

std::uint32_t alpha(std::uint32_t colour) { return colour >> 24; }

TEST(Vxm1FrameBufferAlpha, DestinationAlphaComesFromFullyWrittenDraws) {
    Vxm1Builder b;
    // Untextured quad that writes colour and alpha. Its console alpha of 64 decodes to 128, the
    // value the reader has to pick up.
    PacketSpec writer = quad(0, kPrimStrip);
    writer.uvs.clear();
    writer.colours.assign(4, {128, 128, 128, 64}); // alpha 128
    PacketSpec reader = writer;
    reader.prim = kPrimStrip | kPrimAbe;
    // Three corners of the reader lie on corners of the writer. The fourth is moved away, so it
    // finds no written alpha and must get 0.
    reader.positions[3] = {5, 5, 5}; // no draw wrote here
    reader.colours.assign(4, {128, 128, 128, 128});
    b.chunks.push_back(chunk_of(writer));
    b.chunks.push_back(chunk_of(reader));
    // The blend set between the two draws is Cs·Ad+Cd, which scales the source by the alpha
    // already in the frame buffer. The writer has to be drawn first, or there would be nothing to
    // read.
    b.node(NodeProgram().draw(0).op(0x20).u8(0x58).u8(0).draw(1).end());
    Options o;
    o.opaque_alpha = 1;
    const auto model = build(b, o);
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& mesh = model.meshes[0];
    // Vertices are appended in draw order, four for each quad, so 4 to 7 belong to the reader.
    EXPECT_EQ(alpha(mesh.vertices[4].color), 128u);
    EXPECT_EQ(alpha(mesh.vertices[6].color), 128u);
    EXPECT_EQ(alpha(mesh.vertices[7].color), 0u);
    EXPECT_EQ(mesh.primitives[1].flags, kFlagUnlit | kFlagDestAlpha | kFlagAdditive | kFlagNoDepthWrite);
}

TEST(Vxm1FrameBufferAlpha, TheLastAlphaOnlyDrawWins) {
    Vxm1Builder b;
    PacketSpec a = quad(0, kPrimStrip);
    a.uvs.clear();
    a.colours.assign(4, {0, 0, 0, 32});
    PacketSpec c = a;
    c.colours.assign(4, {0, 0, 0, 96});
    PacketSpec reader = a;
    reader.prim = kPrimStrip | kPrimAbe;
    reader.colours.assign(4, {128, 128, 128, 128});
    b.chunks = {chunk_of(a), chunk_of(c), chunk_of(reader)};
    // Mask bits that are set are not written, so 0x00FFFFFF lets only alpha through. Draws 0 and 1
    // write alpha 32 and then 96 at the same place. The mask is cleared before the reader so that
    // it is drawn as a normal colour draw.
    b.node(NodeProgram().op(0x24).u32(0x00FFFFFFu).draw(0).draw(1).op(0x24).u32(0).op(0x20).u8(0x58).u8(0).op(0x1D).draw(2).end());
    Options o;
    o.write_mask_mode = 1;
    const auto model = build(b, o);
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& mesh = model.meshes[0];
    // The two alpha-only draws leave their alpha behind but no geometry, so the mesh holds just
    // the reader's four vertices.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    for (const auto& v : mesh.vertices) EXPECT_EQ(alpha(v.color), 191u); // (255·96 + 64) / 128
    EXPECT_EQ(summary(model), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-1, kFlagUnlit | 0x42 | kFlagAbMarked}}));
}

// Under write-mask mode 1: draw 0 lays an untextured quad of alpha 128; draw 1, an alpha-only
// alpha-tested draw of the half-transparent texture just above it, takes the alpha under it,
// rounded to 64s; draw 2, a Cs·Ad+Cd draw on draw 1's triangles, is regrouped onto draw 1's
// texture, coordinates, alpha and cut-off.
TEST(Vxm1FrameBufferAlpha, AlphaTestedWritersTakeTheAlphaUnderThem) {
    // The second round leaves out draw 0. With nothing beneath it the alpha falls back to 255
    // instead of 128, which shows that the value comes from the quad underneath.
    for (const bool floor_present : {true, false}) {
        Vxm1Builder b = textured_model(kPrimStrip | kPrimTme, NodeProgram());
        PacketSpec under = quad(0, kPrimStrip);
        under.uvs.clear();
        under.colours.assign(4, {128, 128, 128, 64});
        PacketSpec reader = quad(0.001f, kPrimStrip | kPrimTme | kPrimAbe);
        // All four coordinates are the same point, unlike those of draw 1, so the uv check at the
        // end can tell whose coordinates the regrouped triangles use.
        reader.uvs = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
        // Draws 1 and 2 share the height 0.001 so that their triangles coincide, with draw 0 just
        // below at 0. Draw 1 uses texture 1 and draw 2 texture 0, so the expected texture 1 can
        // only come from the regrouping.
        b.chunks = {chunk_of(under), chunk_of(quad(0.001f), 2), chunk_of(reader, 1)};
        NodeProgram n;
        if (floor_present) n.draw(0);
        n.op(0x24).u32(0x00FFFFFFu).draw(1).op(0x24).u32(0).op(0x20).u8(0x58).u8(0).draw(2).end();
        b.nodes.clear();
        b.node(n);
        Options o;
        o.textures = 1;
        o.alpha_test_cuts = 1;
        o.write_mask_mode = 1;
        const auto model = build(b, o);
        ASSERT_EQ(model.meshes.size(), 1u);
        const auto& mesh = model.meshes[0];
        const scene::Primitive& p = mesh.primitives.back();
        EXPECT_EQ(p.texture, 1);
        EXPECT_EQ(p.alpha_ref, kGreater20);
        EXPECT_EQ(p.flags, 0x42u | kClamps);
        // Draw 0 gives 4 vertices when present and draw 1 none. The reader keeps its 4, and its
        // two regrouped triangles add 3 each, because vertices with new coordinates and alpha
        // cannot be shared with the old ones.
        ASSERT_EQ(mesh.vertices.size(), (floor_present ? 4u : 0u) + 4 + 6);
        const scene::Vertex& v = mesh.vertices.back();
        EXPECT_EQ(v.uv, (std::array<float, 2>{1, 1}));
        EXPECT_EQ(alpha(v.color), floor_present ? 128u : 255u);
    }
}

// A masked draw of a textured quad records the mask; a later (Cs-Cd)·Ad+Cd draw uses it.
Vxm1Builder mask_model(std::uint32_t mask_prim, const std::vector<V3>& mask_positions) {
    Vxm1Builder b = textured_model(kPrimStrip | kPrimTme, NodeProgram());
    PacketSpec mask = quad(0, mask_prim);
    // Only as many corners as are given get replaced, so an empty list leaves the quad as it is.
    // There must be no more than the quad's four.
    for (std::size_t k = 0; k < mask_positions.size(); ++k) mask.positions[k] = mask_positions[k];
    b.chunks.push_back(chunk_of(mask, 2));
    PacketSpec mixed = quad(0, kPrimStrip | kPrimTme | kPrimAbe);
    // The reading quad is twice the size of the mask quad, so its outer corners lie beyond the
    // mask and their coordinates have to be extended from the mask's plane.
    mixed.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
    mixed.colours.assign(4, {128, 64, 0, 128});
    b.chunks.push_back(chunk_of(mixed, 1));
    b.nodes.clear();
    // Chunk 0 from the shared model is not drawn. Draw 1 writes alpha only, then the mask is
    // cleared and (Cs-Cd)·Ad+Cd is set for draw 2. The mask has to be drawn first, because a
    // reader can only use a mask already recorded.
    b.node(NodeProgram().op(0x24).u32(0x00FFFFFFu).draw(1).op(0x24).u32(0).op(0x20).u8(0x54).u8(0).draw(2).end());
    return b;
}

TEST(Vxm1FrameBufferAlpha, MaskTexturesMapTheMaskedTriangle) {
    Options o;
    o.textures = 1;
    o.mask_textures = 1;
    const auto model = build(mask_model(kPrimStrip | kPrimTme, {}), o);
    // The mask is a third texture made from texture 1: white throughout, with the alpha of the
    // original. The reader is switched over to it and no longer uses its own texture 0.
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[2].name, "set0_1_mask");
    EXPECT_EQ(model.textures[2].texels[0], 0xFFFFFFFFu);
    EXPECT_EQ(model.textures[2].texels[2], 0x10FFFFFFu); // console alpha 8 decodes to 16
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& mesh = model.meshes[0];
    EXPECT_EQ(summary(model), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{2, 0x21}}));
    // (2, 2) in the mask triangle's plane is s = t = 2: uv (2, 2). Colour (255, 128, 0) times
    // the own texture's means (0x60, 0x40, 0x20) / 255.
    EXPECT_EQ(mesh.vertices[3].uv, (std::array<float, 2>{2, 2}));
    EXPECT_EQ(mesh.vertices[1].uv, (std::array<float, 2>{2, 0}));
    EXPECT_EQ(mesh.vertices[3].color, 0xFF002060u);

    // A mask draw without a texture gives nothing to build a mask from, so the reader keeps its
    // own texture and is blended in the ordinary way.
    const auto untextured = build(mask_model(kPrimStrip, {}), o);
    EXPECT_EQ(untextured.textures.size(), 2u);
    EXPECT_EQ(summary(untextured), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, kFlagUnlit | kFlagBlend | kClamps}}));

    // The first three mask corners now lie on one line and span no plane, so no coordinates can be
    // derived from them. The result has to be plain zeros and not a division by zero.
    const auto flat = build(mask_model(kPrimStrip | kPrimTme, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}), o);
    for (const auto& v : flat.meshes.at(0).vertices) EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
}

TEST(Vxm1FrameBufferAlpha, KeptMaskedDrawsAndNoAlphaWrite) {
    Vxm1Builder b = textured_model(kPrimStrip | kPrimTme, NodeProgram());
    b.nodes.clear();
    // The two draws use opposite masks: the first writes only alpha, the second everything except
    // alpha.
    b.node(NodeProgram().op(0x24).u32(0x00FFFFFFu).draw(0).op(0x24).u32(0xFF000000u).draw(0).end());
    Options o;
    o.textures = 1;
    o.keep_masked_draws = 1;
    o.gs_state = 1;
    EXPECT_EQ(summary(build(b, o)), (std::vector<std::pair<std::int32_t, std::uint32_t>>{
                                        {1, 0x0464 | kClamps}, {1, kFlagCutout | kFlagNoAlphaWrite | kClamps}}));
    // Without the option the alpha-only draw disappears. The other one stays and merely loses the
    // flag that says it writes no alpha.
    o.keep_masked_draws = 0;
    EXPECT_EQ(summary(build(b, o)), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, kFlagCutout | kClamps}}));
}

TEST(Vxm1Build, NothingDrawnGivesAnEmptyModel) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad()));
    // One program ends at once, and the other only pushes and pops. The chunk exists but is never
    // drawn.
    b.node(NodeProgram().end()).node(NodeProgram().push().pop().end());
    Options o;
    o.textures = 1;
    const auto model = build(b, o);
    EXPECT_EQ(model.name, "m");
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_TRUE(model.textures.empty());
    // With no vertices to measure, both corners of the bounds must be zero and not the starting
    // extremes of a minimum and maximum search.
    EXPECT_EQ(model.bounds_min, (V3{}));
    EXPECT_EQ(model.bounds_max, (V3{}));
}

TEST(Vxm1Build, OneNodeWithTheCarriedState) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(0, kPrimStrip)));
    b.node(NodeProgram().draw(0).end());
    b.node(NodeProgram().op(0x2E).end());
    b.node(NodeProgram().op(0x21).u32(0x0000FF).draw(0).end());
    b.node(NodeProgram().translate(0, 0, 3).draw(0).end());
    Options o;
    // Only node 3 is wanted, but with carry_state the earlier programs still shape it: node 1 sets
    // double-sided and node 2 the draw colour 0x0000FF, which is red. The draws of nodes 0 and 2
    // must not appear.
    o.node = 3;
    // A negative level is out of range and has to come out as level 0.
    o.lod = -4;
    o.gs_state = 1;
    o.use_draw_colour = 1;
    o.carry_state = 1;
    auto model = build(b, o);
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& mesh = model.meshes[0];
    EXPECT_EQ(mesh.name, "node3");
    EXPECT_EQ(mesh.node, 3);
    EXPECT_EQ(mesh.lod, 0);
    // The translation by 3 is already in the vertices, as the bounds show, so the mesh transform
    // stays the identity. A transform holding it as well would move the mesh twice.
    EXPECT_EQ(mesh.transform, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(mesh.primitives[0].flags, kFlagDoubleSided);
    EXPECT_EQ(mesh.primitives[0].has_fog_color, 1);
    EXPECT_EQ(mesh.primitives[0].fog_color, (V3{1, 0, 0}));
    EXPECT_EQ(model.bounds_min, (V3{0, 0, 3}));
    EXPECT_EQ(model.bounds_max, (V3{1, 1, 3}));
    // Without carrying, node 3 starts from a fresh state, so both the double-sided flag and the
    // colour are gone.
    o.carry_state = 0;
    model = build(b, o);
    EXPECT_EQ(model.meshes.at(0).primitives[0].flags, 0u);
    EXPECT_EQ(model.meshes.at(0).primitives[0].has_fog_color, 0);
}

// Node 0: a switch on selector 7 expanded into two branches drawing chunks 0 and 1; node 1: a
// morph draw of chunks 1 to 5 (past the two chunks) and a plain draw.
Vxm1Builder variant_model() {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(0, kPrimStrip)));
    b.chunks.push_back(chunk_of(quad(1, kPrimStrip)));
    NodeProgram n0;
    // Jump targets are not known until the code behind them has been added. The positions are
    // noted on the way, placeholders are written, and the real targets are filled in at the end.
    const std::uint32_t sw = n0.at();
    n0.switch_on(7, 2);
    const std::uint32_t jump = n0.at();
    n0.jump8(0);
    const std::uint32_t b0 = n0.at();
    n0.draw(0).jump8(0);
    const std::uint32_t b1 = n0.at();
    n0.draw(1);
    const std::uint32_t join = n0.at();
    n0.end();
    // The table of the switch starts 4 bytes in and has 2 bytes for each branch, hence sw + 4 and
    // sw + 6. The jump of branch 0 follows its two-byte draw, at b0 + 2, and skips branch 1.
    // Branch 1 runs straight on to the join.
    n0.aim(sw + 4, b0).aim(sw + 6, b1).aim8(jump, join).aim8(b0 + 2, join);
    NodeProgram n1;
    n1.morph(1, 5).draw(0).end();
    b.node(n0).node(n1);
    return b;
}

TEST(Vxm1Build, VariantDrawsMoveToTheMorphDraws) {
    Options o;
    o.car = &kCarCallbackDefaults;
    o.expand_branches = 1;
    MorphDraws md;
    // Filled with three leftover entries on purpose. The decode has to replace them, so exactly
    // two are expected afterwards.
    md.entries.resize(3);
    o.morph_draws = &md;
    o.lod = 2;
    const auto model = build(variant_model(), o);
    // Node 0's draws are all variants: no mesh. Node 1's morph draw lists chunks past the
    // count, so it stays a plain draw.
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "node1");
    EXPECT_EQ(model.meshes[0].primitives.size(), 2u);
    EXPECT_EQ(md.lod, 2);
    ASSERT_EQ(md.entries.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const auto& e = md.entries[static_cast<std::size_t>(k)];
        EXPECT_EQ(e.selector, 0);
        // Each entry records the branch under which it is drawn: selector 7 set to k. The quads
        // lie at heights 0 and 1, so the height of a vertex shows that branch k got chunk k.
        EXPECT_EQ(e.branches[7], k);
        ASSERT_EQ(e.parts.size(), 1u);
        ASSERT_EQ(e.parts[0].vertices.size(), 4u);
        EXPECT_EQ(e.parts[0].vertices[0].position[2], static_cast<float>(k));
        EXPECT_EQ(e.parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
        // Each part is complete in itself: its vertices and indices start again at 0 and do not
        // refer to the node's mesh.
        EXPECT_EQ(e.parts[0].primitives[0].first_index, 0u);
    }
    EXPECT_EQ(md.branch_ids(), (std::vector<int>{7}));
    CarCallback car{};
    // Choosing branch 1 must leave just the entry recorded for it, the quad at height 1.
    car.branch[7] = 1;
    const auto meshes = md.meshes(car);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].vertices[0].position[2], 1);
    // Without morph draws every branch's draw stays in its node (branch 1 of the defaults).
    o.morph_draws = nullptr;
    EXPECT_EQ(build(variant_model(), o).meshes.size(), 2u);
}

TEST(Vxm1Build, AnimatedDrawsShareOnePartPerKey) {
    Vxm1Builder b;
    b.chunks.push_back(chunk_of(quad(0, kPrimStrip)));
    NodeProgram n;
    // Position of the angle within the program, one byte after the start of the rotate op. The
    // animator is aimed at this place, so it has to be noted before the op is added.
    const std::uint32_t angle = n.at() + 1;
    n.rotate_z(0).draw(0).translate(5, 0, 0).draw(0).end();
    b.node(n).node(NodeProgram().draw(0).end());
    Vxm1Builder::Animator a;
    a.kind = 3;
    // The value grows by 90 each second, so one second makes a quarter turn.
    a.rate = 90;
    a.targets = {{0, angle}};
    b.animators = {a};
    AnimatedNodes an;
    Options o;
    o.animated_nodes = &an;
    const Bytes bytes = b.build();
    const auto model = decode_vxm1(bytes, o, "m");
    // The animated node is left out of the model and handed over through the options, so only node
    // 1 has a mesh here.
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "node1");
    EXPECT_EQ(an.nodes, (std::vector<std::uint32_t>{0}));
    // Both draws use chunk 0 with the same state, so they share one stored part. The two
    // placements appear only when the meshes are made, as 8 vertices.
    EXPECT_EQ(an.parts.size(), 1u);
    EXPECT_EQ(an.values, (std::vector<float>{0}));
    // The time has to be set before the meshes are asked for, since they are built from the
    // current values.
    an.update(1);
    const auto meshes = an.meshes();
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].name, "node0");
    ASSERT_EQ(meshes[0].vertices.size(), 8u);
    // Turned 90 degrees about z: (1, 0, 0) goes to (0, 1, 0); the second copy sits 5 along
    // the turned x axis.
    EXPECT_NEAR(meshes[0].vertices[1].position[0], 0, 1e-6);
    EXPECT_NEAR(meshes[0].vertices[1].position[1], 1, 1e-6);
    // The translation comes after the rotation in the program, so it runs along the turned axis:
    // (5, 0, 0) becomes (0, 5, 0). The tolerance is wider because the coordinate is larger.
    EXPECT_NEAR(meshes[0].vertices[4].position[1], 5, 1e-5);
    // The stored copy of the container ends with node 0's program.
    EXPECT_LT(an.data->size(), bytes.size());
}

TEST(Vxm1Build, ErrorsPassOutAndLeaveNoModel) {
    Vxm1Builder b;
    PacketSpec bad = quad();
    // The quad has four vertices, but the only strip claims three. Strip lengths have to add up to
    // the vertex count.
    bad.strips = {3};
    b.chunks.push_back(chunk_of(bad));
    b.node(NodeProgram().draw(0).end());
    EXPECT_EQ(kelv::test::error_of([&] { build(b, Options{}); }), "VXM1 packet strip lengths do not match vertex count");
    // The buffer is long enough to be looked at, but all zero, so the model is refused for what it
    // contains and not for its length.
    EXPECT_EQ(kelv::test::error_of([] { decode_vxm1(Bytes(80, 0), Options{}, "x"); }), "not a VXM1 model");
    Bytes cut = b.build();
    // Here a well-formed container is cut off after 70 bytes. Only the kind of error is checked,
    // not its text.
    cut.resize(70);
    EXPECT_THROW(decode_vxm1(cut, Options{}, "x"), FormatError);
}

TEST(Vxm1Build, ALoopOverLargeChunksIsRefused) {
    Vxm1Builder b;
    PacketSpec big;
    // The heights alternate between 0 and 1, so no triangle is degenerate, and the three strips of
    // 85 add up to the 255 vertices. Nothing but the size can make this model fail.
    for (int i = 0; i < 255; ++i) big.positions.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0});
    big.strips = {85, 85, 85};
    b.chunks.push_back(chunk_of(big));
    NodeProgram n;
    // 9000 x 255 is 2,295,000, which is still below 2^22 = 4,194,304. Only the doubled count of
    // 4,590,000 passes the limit.
    for (int k = 0; k < 9000; ++k) n.draw(0); // 9000 x 255 x 2 passes 2^22
    b.node(n.end());
    EXPECT_EQ(kelv::test::error_of([&] { build(b, Options{}); }), "VXM1 model too large");
}

// What one primitive should look like. A cutoff of -1 stands for no alpha test.
struct Expected {
    std::int32_t texture;
    std::uint32_t flags;
    float cutoff;
};

void expect_primitives(const scene::Mesh& mesh, const std::vector<Expected>& expected) {
    // The sizes are compared first so that the loop cannot read past the end of either list. A
    // failure here ends only this helper; the test that called it goes on.
    ASSERT_EQ(mesh.primitives.size(), expected.size()) << mesh.name;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& p = mesh.primitives[k];
        EXPECT_EQ(p.texture, expected[k].texture) << mesh.name << " primitive " << k;
        EXPECT_EQ(p.flags, expected[k].flags) << mesh.name << " primitive " << k;
        EXPECT_EQ(p.alpha_ref, expected[k].cutoff) << mesh.name << " primitive " << k;
    }
}

// Names in index order. A texture index in an expected primitive refers to a position in this
// list.
std::vector<std::string> names(const scene::Model& m) {
    std::vector<std::string> out;
    for (const auto& t : m.textures) out.push_back(t.name);
    return out;
}

// The car body's settings: cut textures, alpha writers, variant draws.
TEST(Vxm1EndToEnd, CarBody) {
    Options o;
    // With alpha_test_cuts the cut becomes a texture of its own, set0_1_cut, so the cutoffs below
    // stay at -1.
    o.reflections = o.textures = o.alpha_test_cuts = o.base_level_only = o.use_draw_colour = 1;
    o.write_mask_mode = 1;
    o.car = &kCarCallbackDefaults;
    o.expand_branches = 1;
    std::vector<ClutSet> cluts;
    MorphDraws md;
    o.clut_sets = &cluts;
    o.morph_draws = &md;
    const auto model = decode_vxm1(kelv::test::showcase_model(), o, "car");
    EXPECT_EQ(names(model), (std::vector<std::string>{"set0_0", "set0_1", "set0_1_cut"}));
    // Node 2 is missing from the meshes because its morph draw went to the variant draws.
    ASSERT_EQ(model.meshes.size(), 2u);
    // Node 0: the textured quad; the lit glass quad; the reflection (untextured without
    // environment textures); the half-transparent quad on its cut; the masked draw wrote alpha
    // only; the mixed draw; the Cs·Ad+Cd draw regrouped onto the texture the mixed draw wrote.
    expect_primitives(model.meshes[0], {{0, kFlagUnlit | kClamps, -1},
                                        {-1, kFlagGlass, -1},
                                        {-1, kFlagEnvMap, -1},
                                        {2, kFlagCutout | kClamps, -1},
                                        {0, kFlagUnlit | kFlagBlend | kClamps, -1},
                                        {0, kFlagUnlit | 0x42 | kClamps, -1}});
    const auto& lit = model.meshes[0].primitives[1];
    EXPECT_EQ(lit.material.emission2, (V3{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(lit.material.lighting_scale, kConsoleColourScale);
    EXPECT_EQ(lit.material.sheen, 1);
    EXPECT_EQ(model.meshes[0].primitives[2].view_angle, 1);
    // The regrouped triangles got vertices of their own, one unit up.
    ASSERT_EQ(model.meshes[0].vertices.size(), 4u * 6 + 6);
    EXPECT_EQ(model.meshes[0].vertices.back().position, (V3{1, 1, 1}));
    EXPECT_EQ(model.meshes[0].vertices.back().color, 0xFFFFFFFFu);
    expect_primitives(model.meshes[1], {{0, kFlagUnlit | kClamps, -1}});
    EXPECT_EQ(model.meshes[1].name, "node1");
    // Node 2's morph became the one variant draw: selector 5, a part per frame.
    ASSERT_EQ(md.entries.size(), 1u);
    EXPECT_EQ(md.entries[0].selector, 5);
    ASSERT_EQ(md.entries[0].parts.size(), 2u);
    EXPECT_EQ(md.entries[0].parts[1].vertices[0].position, (V3{0, 0, 2}));
    EXPECT_EQ(md.entries[0].parts[1].primitives[0].flags, kClamps);
    CarCallback car = kCarCallbackDefaults;
    car.weights[5] = 0.25f; // frame 0 half way to its morph target (itself)
    EXPECT_EQ(md.meshes(car).at(0).vertices[0].position, (V3{0, 0, 0}));
    EXPECT_TRUE(cluts.empty());
    EXPECT_EQ(model.bounds_min, (V3{0, 0, 0}));
    EXPECT_EQ(model.bounds_max, (V3{1, 1, 1}));
}

// The course scenery's settings: GS state, cut-outs from texels, destination alpha, kept masks
// and animated nodes.
TEST(Vxm1EndToEnd, CourseScenery) {
    Options o;
    // Here masked draws are kept as primitives, and gs_state reports alpha tests as thresholds.
    // That is why no cut texture appears in the names and the cut-out primitives carry kGreater20
    // instead.
    o.textures = o.keep_masked_draws = o.reflections = o.opaque_alpha = 1;
    o.cutout_from_texels = o.env_textures = o.gs_state = o.use_draw_colour = 1;
    std::vector<ClutSet> cluts;
    AnimatedNodes an;
    o.clut_sets = &cluts;
    o.animated_nodes = &an;
    const auto model = decode_vxm1(kelv::test::showcase_model(), o, "course");
    EXPECT_EQ(names(model), (std::vector<std::string>{"set0_0", "set0_1"}));
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[0].name, "node0");
    expect_primitives(model.meshes[0], {{0, kFlagUnlit | kClamps, -1},
                                        {-1, kFlagGlass | kFlagDestAlpha | 0x42, -1},
                                        {1, kFlagEnvMap | kFlagCutout, kGreater20},
                                        {1, kFlagCutout | kClamps, kGreater20},
                                        {1, 0x0464 | kClamps, kGreater20},
                                        {0, kFlagUnlit | kFlagBlend | kClamps, -1},
                                        {0, kFlagUnlit | kFlagDestAlpha | 0x42 | kClamps, -1}});
    const auto& env = model.meshes[0].primitives[2];
    EXPECT_EQ(env.reflection_mode, 2);
    EXPECT_EQ(env.reflection_values, (std::array<float, 2>{1, 0}));
    // Node 2 without a car: the morph's first frame stays in the node.
    EXPECT_EQ(model.meshes[1].name, "node2");
    expect_primitives(model.meshes[1], {{0, kClamps, -1}});
    // Node 1 is animated: 90 degrees a second about y.
    EXPECT_EQ(an.nodes, (std::vector<std::uint32_t>{1}));
    // The part holds the draw as it is before the node's motion, so update has to set the time
    // before meshes places it.
    ASSERT_EQ(an.parts.size(), 1u);
    EXPECT_EQ(an.parts.begin()->second.primitives[0].flags, kFlagUnlit | kClamps);
    an.update(1);
    const auto moving = an.meshes();
    ASSERT_EQ(moving.size(), 1u);
    // The quarter turn takes (1, 0, 0) onto the z axis. The absolute value leaves open to which
    // side it turns.
    EXPECT_NEAR(std::fabs(moving[0].vertices[1].position[2]), 1, 1e-6);
    EXPECT_NEAR(moving[0].vertices[1].position[0], 0, 1e-6);
}

// The trophy's settings: mask textures instead of masked draws.
TEST(Vxm1EndToEnd, Trophy) {
    Options o;
    // No list for variants or animated nodes is passed, so all three nodes stay in the model as
    // ordinary meshes.
    o.reflections = o.textures = o.alpha_test_cuts = o.base_level_only = o.mask_textures = 1;
    const auto model = decode_vxm1(kelv::test::showcase_model(), o, "trophy");
    // The cut and the mask both come from texture 1 and are appended in the order in which the
    // draws first need them, at indices 2 and 3.
    EXPECT_EQ(names(model), (std::vector<std::string>{"set0_0", "set0_1", "set0_1_cut", "set0_1_mask"}));
    ASSERT_EQ(model.meshes.size(), 3u);
    expect_primitives(model.meshes[0], {{0, kFlagUnlit | kClamps, -1},
                                        {-1, kFlagGlass, -1},
                                        {2, kFlagEnvMap | kFlagCutout, -1},
                                        {2, kFlagCutout | kClamps, -1},
                                        {3, 0x21 | kClamps, -1},
                                        {0, kFlagUnlit | 0x42 | kClamps, -1}});
    // The mask draw's vertices: colour (255, 255, 255) times the means of texture 0.
    EXPECT_EQ(model.meshes[0].vertices[4 * 4].color, 0xFF204060u);
    expect_primitives(model.meshes[1], {{0, kFlagUnlit | kClamps, -1}});
    expect_primitives(model.meshes[2], {{0, kClamps, -1}});
}

} // namespace
