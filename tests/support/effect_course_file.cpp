#include "tests/support/effect_files.h"

#include "tests/support/vxm1_model_fixture.h"

namespace kelv::test {

namespace {

// One quad at the corners, textured with the 4 x 4 picture; drawn into the alpha layer only
// (its colours masked) when asked.
std::vector<std::uint8_t> quad_container(const std::vector<std::uint32_t>& texels, const QuadCorners& corners,
                                         bool alpha_only) {
    Vxm1Builder b;
    PacketSpec spec = quad();
    spec.positions.assign(corners.begin(), corners.end());
    b.chunk(vxm1_packet(spec), 1);
    NodeProgram node;
    // A course's mask is drawn with its colours masked: only the alpha layer is written.
    if (alpha_only) node.op(0x24).u32(0x00FFFFFFu);
    node.draw(0).end();
    b.node(node);
    SetPicture set_picture;
    set_picture.texels = texels;
    b.texture_sets = {ct32_set({set_picture})};
    b.base_list = {0};
    return b.build();
}

constexpr QuadCorners kUnitQuad{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}};

} // namespace

std::vector<std::uint32_t> sixteen_colours() {
    std::vector<std::uint32_t> picture;
    for (std::uint32_t i = 0; i < 16; ++i)
        picture.push_back(0x80000000u | (i * 8u) | ((15u - i) * 8u) << 8 | ((i % 4u) * 32u) << 16);
    return picture;
}

std::vector<std::uint8_t> reflection_course(const std::vector<std::uint32_t>& picture, const QuadCorners& reflection,
                                            const std::optional<QuadCorners>& mask) {
    std::map<int, CourseBytes> sections{{9, quad_container(picture, reflection, false)}};
    if (mask) sections[13] = quad_container(std::vector<std::uint32_t>(16, 0x80FFFFFFu), *mask, true);
    return course_file(sections, 48);
}

std::vector<std::uint8_t> reflection_course(const std::vector<std::uint32_t>& picture, bool mask) {
    return reflection_course(picture, kUnitQuad, mask ? std::optional<QuadCorners>(kUnitQuad) : std::nullopt);
}

std::vector<std::uint8_t> reflection_course(std::uint32_t texel, bool mask) {
    return reflection_course(std::vector<std::uint32_t>(16, texel), mask);
}

} // namespace kelv::test
