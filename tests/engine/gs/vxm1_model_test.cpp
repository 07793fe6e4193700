#include "engine/gs/vxm1_model.h"

#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::vxm1;
using kelv::test::NodeProgram;
using kelv::test::VifWriter;
using kelv::test::Vxm1Builder;
using V3 = std::array<float, 3>;

TEST(Vxm1Build, StripToTriangles) {
    const V3 pos[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    VifWriter w;
    w.gif_tag(0x14).positions(pos).strips(std::vector<std::uint32_t>{5});
    Vxm1Builder b;
    b.node(NodeProgram().draw(0).end()).chunk(w.packet());
    const auto model = decode_vxm1(b.build(), Options{}, "m");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
}

} // namespace
