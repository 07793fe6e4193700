/*
 * Assembles small node programs with NodeProgram, places them in a container with Vxm1Builder, and
 * checks the draws that Vxm1::run returns for them, or the error it raises. model() adds the nodes
 * and the chunks, builds and parses, and a test then picks a node by its position in the program
 * list. RunParams carries the outside influences, such as level of detail, car choices, overrides
 * and branch expansion. Forward jumps are written with a placeholder and patched by aim or aim8
 * once the target's offset is known.
 */
#include "engine/gs/vxm1.h"

#include "tests/support/format_error.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace torv::vxm1;
using kelv::test::error_of;
using kelv::test::NodeProgram;
using kelv::test::Vxm1Builder;
using Bytes = std::vector<std::uint8_t>;

// A parsed model over bytes it keeps; nodes as given, `chunks` chunks of one small packet.
struct Model {
    Bytes bytes;
    Vxm1Builder::Layout layout;
    Vxm1 vxm1;
};

std::unique_ptr<Model> model(std::vector<NodeProgram> programs, std::size_t chunks = 8, Vxm1Builder b = {}) {
    auto m = std::make_unique<Model>();
    for (auto& p : programs) b.node(std::move(p));
    kelv::test::VifWriter w;
    // The tests here run programs and decode no packet, so one zero word is enough; what matters
    // is how many chunks exist.
    w.word(0);
    for (std::size_t i = 0; i < chunks; ++i) b.chunk(w.packet());
    m->bytes = b.build(&m->layout);
    m->vxm1 = Vxm1::parse(m->bytes);
    return m;
}

void expect_default_state(const Draw& d) {
    const Draw defaults;
    EXPECT_EQ(d.alpha_blend, 0x44);
    EXPECT_EQ(d.write_mask, 0u);
    EXPECT_EQ(d.colour_scale, defaults.colour_scale);
    EXPECT_EQ(d.colour_offset, defaults.colour_offset);
    EXPECT_EQ(d.has_vector, 0);
    EXPECT_EQ(d.colour24_set, 0);
    EXPECT_EQ(d.alpha_test, 1);
    EXPECT_EQ(d.alpha_test_method, 6);
    EXPECT_EQ(d.alpha_ref, 0x20);
    EXPECT_EQ(d.flag_ab, 0);
    EXPECT_EQ(d.alpha_fail, 0);
    EXPECT_EQ(d.flag_ad, 1);
    EXPECT_EQ(d.flag_ae, 1);
    EXPECT_EQ(d.flag_af, 1);
}

void expect_matrix_near(const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << "element " << i;
}

TEST(Vxm1Program, OneDrawWithTheDefaults) {
    const auto m = model({NodeProgram().draw(0).end()}, 1);
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 1u);
    const Draw& d = draws[0];
    EXPECT_EQ(d.chunk, 0u);
    EXPECT_EQ(d.matrix, kIdentity);
    EXPECT_EQ(d.transformed, 0);
    EXPECT_EQ(d.program_offset, m->layout.node_at[0]);
    EXPECT_EQ(d.branches, kNoBranches);
    EXPECT_EQ(d.morph_count, 0u);
    EXPECT_EQ(d.texture_set, 0); // an empty texture list
    expect_default_state(d);
}

TEST(Vxm1Program, PushedRotationAndPop) {
    const auto m = model({NodeProgram().push().rotate_x(45.0f).draw(0).pop().draw(0).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 2u);
    const float c = std::cos(45.0f * 3.1415927f / 180.0f), s = std::sin(45.0f * 3.1415927f / 180.0f);
    expect_matrix_near(draws[0].matrix, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
    EXPECT_EQ(draws[0].transformed, 1);
    EXPECT_EQ(draws[1].matrix, kIdentity);
    // The flag stays set after the pop although the matrix is the identity again: it records that
    // an earlier opcode touched the matrix, not what the matrix holds.
    EXPECT_EQ(draws[1].transformed, 1);
}

TEST(Vxm1Program, PopKeepsTheLastMatrix) {
    // There is no matching push, so the pop finds nothing to restore and has to leave the
    // translation in place without an error.
    const auto m = model({NodeProgram().translate(1, 2, 3).pop().draw(0).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].matrix, (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
}

TEST(Vxm1Program, MatrixArithmetic) {
    // New transforms are applied before the ones already there: the move by 1, 1, 1 after a scale
    // of 2, 3, 4 ends up as 2, 3, 4. Opcode 0x0F replaces the matrix with its sixteen floats, and
    // 0x10 multiplies its operand in the same order as the others, which exchanges the first two
    // groups of four in the array.
    const auto m = model({NodeProgram().scale(2, 3, 4).translate(1, 1, 1).draw(0).op(0x0F)
                              .f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).f32(7).f32(8)
                              .f32(9).f32(10).f32(11).f32(12).f32(13).f32(14).f32(15).f32(16)
                              .draw(0).op(0x10)
                              .f32(0).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0)
                              .f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(1)
                              .draw(0).rotate(0, 0, 0, 1.0f).draw(0).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].matrix, (Matrix{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 3, 4, 1}));
    // Swapping the first two columns.
    EXPECT_EQ(draws[2].matrix, (Matrix{5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16}));
    // A zero-length axis rotates by nothing.
    EXPECT_EQ(draws[3].matrix, draws[2].matrix);
}

TEST(Vxm1Program, CalledNodeStartsAfresh) {
    // Opcode 0x1B turns the alpha test off and 0x20 sets alpha_blend to 0x11. The called node
    // inherits the translated matrix but begins with default state and a cleared transformed flag,
    // and the caller finds its own state unchanged when it goes on.
    const auto m = model({NodeProgram().translate(1, 2, 3).op(0x1B).op(0x20).u8(0x11).u8(0).call(1).draw(1).end(),
                          NodeProgram().draw(0).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].chunk, 0u);
    EXPECT_EQ(draws[0].matrix, (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    EXPECT_EQ(draws[0].transformed, 0);
    expect_default_state(draws[0]);
    EXPECT_EQ(draws[1].transformed, 1);
    EXPECT_EQ(draws[1].alpha_test, 0);
    EXPECT_EQ(draws[1].alpha_blend, 0x11);
}

TEST(Vxm1Program, MissingNodesAndChunksAreSkipped) {
    // With one node and eight chunks, node 9 and chunks 200 and 8 do not exist. They are passed
    // over without an error, and 7 is the last valid chunk.
    const auto m = model({NodeProgram().call(9).draw(200).draw16(8).draw(7).end()}, 8);
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].chunk, 7u);
}

TEST(Vxm1Program, OverridesReplaceChunkAndWeight) {
    const auto m = model({NodeProgram().draw16(1).weight(0.0f).morph(2, 4).rotate_z(0).draw(0).end()});
    // Override keys are byte offsets of operands in the container. One opcode byte precedes each
    // operand, so the draw16 index is at 1, the weight at 3 + 1 = 4 and the angle, after the five
    // bytes of morph, at 13 + 1 = 14. The index is 16 bits wide, so 0x10005 is cut to 5.
    const std::uint32_t at = m->layout.node_at[0];
    const Overrides overrides = {{at + 1, 0x10005u}, {at + 4, std::bit_cast<std::uint32_t>(1.0f)},
                                 {at + 14, std::bit_cast<std::uint32_t>(90.0f)}};
    RunParams p;
    p.overrides = &overrides;
    const auto draws = m->vxm1.run(0, p);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].chunk, 5u);
    EXPECT_EQ(draws[1].chunk, 5u); // 2 + 3
    EXPECT_EQ(draws[1].morph_fraction, 1.0f);
    expect_matrix_near(draws[2].matrix, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Vxm1Program, MorphFrames) {
    // The position is weight times count. For 0.3 and 4 frames that is 1.2: frame 1, chunk 2 + 1 =
    // 3, fraction 0.2. A weight of 1 gives 4, held to the last frame, 3, with the remaining 1.0 as
    // fraction. A count of 0 draws nothing, and a negative weight acts as 0.
    const auto m = model({NodeProgram().weight(1.0f).morph(2, 4).weight(0.3f).morph(2, 4).weight(7.0f).morph(0, 0)
                              .weight(-1.0f).morph(1, 2).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].chunk, 5u);
    EXPECT_EQ(draws[0].morph_base, 2u);
    EXPECT_EQ(draws[0].morph_count, 4u);
    EXPECT_EQ(draws[0].morph_fraction, 1.0f);
    EXPECT_EQ(draws[0].morph_selector, 0);
    EXPECT_EQ(draws[1].chunk, 3u);
    EXPECT_NEAR(draws[1].morph_fraction, 0.2f, 1e-6f);
    EXPECT_EQ(draws[2].chunk, 1u);
    EXPECT_EQ(draws[2].morph_fraction, 0.0f);
}

TEST(Vxm1Program, LevelOfDetail) {
    NodeProgram p;
    const std::uint32_t lod = p.at();
    p.lod(3);
    const std::uint32_t e0 = p.at();
    p.draw(0).end();
    const std::uint32_t e1 = p.at();
    p.draw(1).end();
    const std::uint32_t e2 = p.at();
    p.draw(2).end();
    // The three 16-bit table entries start 18 bytes into the instruction and are filled in now
    // that the targets are known.
    p.aim(lod + 18, e0).aim(lod + 20, e1).aim(lod + 22, e2);
    NodeProgram none;
    none.lod(0).draw(4).end();
    const auto m = model({p, none});
    // Levels outside the table are held to its ends: -1 gives the first entry and 9 the last.
    for (auto [lod_value, chunk] : {std::pair{-1, 0u}, {0, 0u}, {1, 1u}, {2, 2u}, {9, 2u}}) {
        RunParams params;
        params.lod = lod_value;
        const auto draws = m->vxm1.run(0, params);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].chunk, chunk) << lod_value;
    }
    EXPECT_EQ(m->vxm1.run(1, {})[0].chunk, 4u);
}

// A switch of n entries each drawing chunk 10 + its index, then joining at a draw of chunk 0.
NodeProgram switch_program(std::uint16_t selector, std::uint8_t n, bool expandable) {
    NodeProgram p;
    const std::uint32_t sw = p.at();
    // Opcode, 16-bit selector and count take four bytes, so entry i of the table lies at sw + 4 +
    // 2 * i.
    p.switch_on(selector, n);
    const std::uint32_t jump = p.at();
    // Control arrives here when no entry is taken. The expandable form jumps to the join, while
    // the other draws chunk 1 and ends, which makes a missed switch visible in the first draw.
    if (expandable) p.jump8(0);
    else p.draw(1).end();
    std::vector<std::uint32_t> exits;
    for (std::uint8_t i = 0; i < n; ++i) {
        p.aim(sw + 4 + 2 * i, p.at());
        // Each branch marks the state and the matrix, so a branch that inherited from its
        // neighbour would show: the second would have x = 3 instead of 2.
        p.op(0x1B).translate(static_cast<float>(i + 1), 0, 0).draw(static_cast<std::uint8_t>(10 + i));
        exits.push_back(p.at());
        p.jump8(0);
    }
    const std::uint32_t join = p.at();
    if (expandable) p.aim8(jump, join);
    for (std::uint32_t e : exits) p.aim8(e, join);
    p.draw(0).end();
    return p;
}

TEST(Vxm1Program, ExpandedSwitchDrawsEveryBranch) {
    const auto m = model({switch_program(7, 3, true)}, 16);
    RunParams p;
    p.car = &kCarCallbackDefaults;
    p.expand_branches = 1;
    const auto draws = m->vxm1.run(0, p);
    ASSERT_EQ(draws.size(), 4u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].chunk, 10 + i);
        Branches expected = kNoBranches;
        expected[7] = static_cast<std::int8_t>(i);
        EXPECT_EQ(draws[i].branches, expected);
        // Each branch starts from the switch's state and matrix.
        EXPECT_EQ(draws[i].matrix[12], static_cast<float>(i + 1));
        EXPECT_EQ(draws[i].alpha_test, 0);
    }
    // After the join: what the last branch left, and no branch selection.
    EXPECT_EQ(draws[3].chunk, 0u);
    EXPECT_EQ(draws[3].matrix[12], 3.0f);
    EXPECT_EQ(draws[3].branches, kNoBranches);

    // Without expansion the car's branch choice 7 (1) is taken.
    p.expand_branches = 0;
    const auto one = m->vxm1.run(0, p);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].chunk, 11u);
    EXPECT_EQ(one[0].branches, kNoBranches);
}

struct SwitchCase {
    const char* name;
    std::uint16_t selector;
    bool car;
    std::int32_t default_branch;
    std::uint8_t branch0;
    std::uint32_t chunk; // of the first draw; 1 when no entry is taken
};

class Vxm1Switch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Vxm1Switch, TakesItsBranch) {
    const SwitchCase& c = GetParam();
    const auto m = model({switch_program(c.selector, 3, false)}, 16);
    CarCallback car = kCarCallbackDefaults;
    car.branch[3] = 2;
    car.branch[4] = 5;
    RunParams p;
    p.car = c.car ? &car : nullptr;
    p.default_branch = c.default_branch;
    p.branch0 = c.branch0;
    const auto draws = m->vxm1.run(0, p);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].chunk, c.chunk);
}

// Selector 0 follows branch0 even when a car is given. Selectors 3, 4 and 7 use the car's choice,
// and 3 uses default_branch without a car. A choice outside the table does not fall back to
// default_branch: with branch0 = 3 and default_branch = 2 no entry is taken and chunk 1 is drawn.
INSTANTIATE_TEST_SUITE_P(Selectors, Vxm1Switch,
                         ::testing::Values(SwitchCase{"selector0_branch1", 0, true, -1, 1, 11},
                                           SwitchCase{"selector0_branch_out_of_range", 0, true, 2, 3, 1},
                                           SwitchCase{"car_choice", 3, true, 0, 0, 12},
                                           SwitchCase{"car_choice_out_of_range", 4, true, 0, 0, 1},
                                           SwitchCase{"selector7_car_default", 7, true, 0, 0, 11},
                                           SwitchCase{"no_car_default_branch", 3, false, 2, 0, 12},
                                           SwitchCase{"no_car_no_default", 3, false, -1, 0, 1},
                                           SwitchCase{"selector11_default", 11, true, 0, 0, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Vxm1Program, SwitchSetsTheCarWeight) {
    NodeProgram p;
    const std::uint32_t sw = p.at();
    // Even with no entries the switch loads the car's weight for its selector: 0.5 times 4 frames
    // is 2, hence chunk 2 below.
    p.switch_on(5, 0);
    p.morph(0, 4).end();
    (void)sw;
    const auto m = model({p});
    RunParams params;
    params.car = &kCarCallbackDefaults; // weight 5 is 0.5
    const auto draws = m->vxm1.run(0, params);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].chunk, 2u);
    EXPECT_EQ(draws[0].morph_selector, 5);
}

TEST(Vxm1Program, DrawingStateOpcodes) {
    // Opcode 0x22 saves the colour, the next 0x21 overwrites it and 0x23 brings it back after the
    // first draw. The opcodes between there and the second draw carry operands of differing
    // lengths, which have to be consumed in full or an operand byte is read as the next opcode.
    const auto m = model({NodeProgram()
                              .op(0x18).op(0x1B).op(0x1C).u8(0xFB).u8(0x40).op(0x1D).op(0x20).u8(0x48).u8(0)
                              .op(0x21).u32(0xFF123456u).op(0x22).op(0x21).u32(0x000001u).op(0x24).u32(0xFF000000u)
                              .op(0x25).op(0x2E).op(0x2F).u8(0xFE).op(0x31).f32(1).f32(2).f32(3).op(0x32).f32(0.5f)
                              .op(0x36).f32(2).draw(0)
                              .op(0x23).op(0x33).f32(1).f32(2).f32(3).f32(4).op(0x37).f32(5).f32(6).f32(7).f32(8)
                              .op(0x0A).u8(1).u16(0).u32(0).u32(0).u32(0).op(0x27).u32(0).op(0x28).u32(0).u32(0).u32(0).u32(0)
                              .op(0x0E).u8(0).op(0x01).op(0x30).draw(1).end()});
    const auto draws = m->vxm1.run(0, {});
    ASSERT_EQ(draws.size(), 2u);
    const Draw& d = draws[0];
    EXPECT_EQ(d.flag_ae, 0);
    EXPECT_EQ(d.alpha_test, 0);
    EXPECT_EQ(d.alpha_test_method, 3);
    EXPECT_EQ(d.alpha_ref, 0x40);
    EXPECT_EQ(d.flag_ab, 1);
    EXPECT_EQ(d.alpha_blend, 0x48);
    EXPECT_EQ(d.colour24, 1u);
    EXPECT_EQ(d.colour24_set, 1);
    EXPECT_EQ(d.write_mask, 0xFF000000u);
    EXPECT_EQ(d.flag_ad, 0);
    EXPECT_EQ(d.flag_af, 0);
    EXPECT_EQ(d.alpha_fail, 2);
    EXPECT_EQ(d.has_vector, 1);
    EXPECT_EQ(d.vector, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(d.colour_offset, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(d.colour_scale, (std::array<float, 4>{2, 2, 2, 1}));
    const Draw& e = draws[1];
    EXPECT_EQ(e.colour24, 0x123456u); // the saved colour
    EXPECT_EQ(e.colour_offset, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(e.colour_scale, (std::array<float, 4>{5, 6, 7, 8}));
    EXPECT_EQ(e.transformed, 0);
}

TEST(Vxm1Program, TextureSetsFromTheChosenList) {
    Vxm1Builder b;
    b.texture_sets = {Bytes(16, 1), Bytes(16, 2), Bytes(16, 3)};
    b.base_list = {0, 1, 2};
    b.variants = {{2, 1, 0}, {1, -1, 0}};
    // Opcodes 0x2B and 0x2C choose an index into the list with an 8-bit and a 16-bit operand.
    // Index 3 is one past the three entries, and that draw reports the same set as index 2 before
    // it.
    const auto m = model({NodeProgram().draw(0).op(0x2B).u8(2).draw(0).op(0x2C).u16(3).draw(0).op(0x2C).u16(1).draw(0).end()}, 1, b);
    // Indices: variant 0 replaced list 0, but offsets keep their first-seen order 0, 1, 2.
    for (auto [list, expected] : {std::pair{-5, std::vector<std::int32_t>{2, 0, 0, 1}},
                                  {1, std::vector<std::int32_t>{1, 0, 0, -1}},
                                  {7, std::vector<std::int32_t>{1, 0, 0, -1}}}) {
        RunParams p;
        // List numbers are held to the two lists that exist: -5 reads list 0, and 7 reads list 1.
        p.texture_list = list;
        const auto draws = m->vxm1.run(0, p);
        ASSERT_EQ(draws.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(draws[i].texture_set, expected[i]) << list << " " << i;
    }
}

TEST(Vxm1Program, GivenStateIsUsedAndWrittenBack) {
    const auto m = model({NodeProgram().draw(0).op(0x1B).op(0x31).f32(1).f32(1).f32(1).end()});
    Draw state;
    state.alpha_blend = 0x11;
    state.has_vector = 1;
    state.colour24 = 0xABCDEF;
    // The state argument works both ways: the run starts from it and leaves its final state in it,
    // including the alpha test switched off after the last draw.
    const auto draws = m->vxm1.run(0, {}, &state);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].alpha_blend, 0x11);
    EXPECT_EQ(draws[0].colour24, 0xABCDEFu);
    EXPECT_EQ(draws[0].has_vector, 0); // the vector is not carried in
    EXPECT_EQ(state.alpha_test, 0);
    EXPECT_EQ(state.alpha_blend, 0x11);
}

TEST(Vxm1Program, Errors) {
    NodeProgram loop;
    loop.draw(0).jump8(-3);
    NodeProgram recurse;
    recurse.call(1).end();
    NodeProgram off;
    off.op(0x09).i16(0x7000);
    NodeProgram back;
    back.op(0x09).i16(-0x7000);
    const auto m = model({loop, recurse, off, back});
    EXPECT_EQ(error_of([&] { m->vxm1.run(0, {}); }), "VXM1 program does not terminate");
    EXPECT_EQ(error_of([&] { m->vxm1.run(1, {}); }), "VXM1 node call depth exceeded");
    EXPECT_EQ(error_of([&] { m->vxm1.run(2, {}); }), "VXM1 program ran off the end");
    EXPECT_EQ(error_of([&] { m->vxm1.run(3, {}); }), "VXM1 program ran off the end");
    // Starting at a missing node is an error, while a call to one inside a program is skipped.
    EXPECT_EQ(error_of([&] { m->vxm1.run(4, {}); }), "VXM1 node index out of range");
    // An operand past the container's end.
    Bytes bytes = m->bytes;
    bytes.push_back(0x0F);
    bytes.push_back(0);
    Vxm1 truncated = Vxm1::parse(bytes);
    // Node 0 now starts at the last two bytes: opcode 0x0F wants sixteen floats, 64 bytes, and one
    // byte is left.
    truncated.nodes[0] = static_cast<std::uint32_t>(bytes.size() - 2);
    EXPECT_EQ(error_of([&] { truncated.run(0, {}); }), "read past end of buffer");
}

// Sixteen levels of calls are allowed, a seventeenth is not.
TEST(Vxm1Program, CallDepth) {
    std::vector<NodeProgram> chain;
    // Nodes 0 to 16 each call the next and node 17 draws. Starting at node 1 makes sixteen calls,
    // starting at node 0 makes seventeen.
    for (int i = 0; i < 18; ++i) chain.push_back(i < 17 ? NodeProgram().call(static_cast<std::uint8_t>(i + 1)).end() : NodeProgram().draw(0).end());
    const auto m = model(chain);
    EXPECT_EQ(m->vxm1.run(1, {}).size(), 1u);
    EXPECT_EQ(error_of([&] { m->vxm1.run(0, {}); }), "VXM1 node call depth exceeded");
}

// Each node run has its own step limit, but a whole run has one budget.
TEST(Vxm1Program, OneBudgetForTheWholeRun) {
    NodeProgram fan;
    for (int i = 0; i < 20; ++i) fan.call(1);
    fan.end();
    NodeProgram busy;
    // This node takes about 60000 steps, few enough for a single node. Ten calls of it, about
    // 600000, still fit the run's budget, and twenty, about 1200000, exceed it.
    for (int i = 0; i < 60000; ++i) busy.op(0x01);
    busy.draw(0).end();
    NodeProgram few;
    for (int i = 0; i < 10; ++i) few.call(1);
    few.end();
    const auto m = model({fan, busy, few});
    EXPECT_EQ(m->vxm1.run(2, {}).size(), 10u);
    EXPECT_EQ(error_of([&] { m->vxm1.run(0, {}); }), "VXM1 program does not terminate");

    // A fan of four calls at every one of sixteen levels would make 4^16 draws.
    std::vector<NodeProgram> tree;
    for (int i = 0; i < 17; ++i) {
        NodeProgram p;
        p.draw(0);
        // Node 16 calls nothing, so the depth stays at the sixteen allowed and it is the budget
        // that stops the run.
        if (i < 16)
            for (int k = 0; k < 4; ++k) p.call(static_cast<std::uint8_t>(i + 1));
        tree.push_back(p.end());
    }
    const auto wide = model(tree);
    EXPECT_EQ(error_of([&] { wide->vxm1.run(0, {}); }), "VXM1 program does not terminate");
}

// A branch that re-enters its own switch nests expansions until a limit, never the stack.
TEST(Vxm1Program, SelfEnteringExpansionFails) {
    NodeProgram p;
    const std::uint32_t sw = p.at();
    p.switch_on(8, 1);
    const std::uint32_t jump = p.at();
    p.jump8(0);
    // The single entry points back at the switch itself, so expanding the branch meets the same
    // switch again without ever reaching the join.
    p.aim(sw + 4, sw);
    const std::uint32_t join = p.at();
    p.end();
    p.aim8(jump, join);
    const auto m = model({p});
    RunParams params;
    params.car = &kCarCallbackDefaults;
    params.expand_branches = 1;
    EXPECT_EQ(error_of([&] { m->vxm1.run(0, params); }), "VXM1 program does not terminate");
}

} // namespace
