#include "tests/support/effect_files.h"

#include "tests/support/vxm1_model_fixture.h"

namespace kelv::test {

std::vector<std::uint8_t> reflection_course(std::uint32_t texel, bool mask) {
    auto container = [](std::uint32_t t) {
        Vxm1Builder b;
        b.chunk(vxm1_packet(quad()), 1);
        NodeProgram node;
        node.draw(0).end();
        b.node(node);
        SetPicture picture;
        picture.texels.assign(16, t);
        b.texture_sets = {ct32_set({picture})};
        b.base_list = {0};
        return b.build();
    };
    std::map<int, CourseBytes> sections{{9, container(texel)}};
    if (mask) sections[13] = container(0x80FFFFFFu);
    return course_file(sections, 48);
}

} // namespace kelv::test
