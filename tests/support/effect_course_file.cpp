#include "tests/support/effect_files.h"

#include "tests/support/vxm1_model_fixture.h"

namespace kelv::test {

std::vector<std::uint8_t> reflection_course(const std::vector<std::uint32_t>& picture, bool mask) {
    auto container = [](const std::vector<std::uint32_t>& texels, bool alpha_only) {
        Vxm1Builder b;
        b.chunk(vxm1_packet(quad()), 1);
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
    };
    std::map<int, CourseBytes> sections{{9, container(picture, false)}};
    if (mask) sections[13] = container(std::vector<std::uint32_t>(16, 0x80FFFFFFu), true);
    return course_file(sections, 48);
}

std::vector<std::uint8_t> reflection_course(std::uint32_t texel, bool mask) {
    return reflection_course(std::vector<std::uint32_t>(16, texel), mask);
}

} // namespace kelv::test
