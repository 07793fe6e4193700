// Engine course files built into one model: every part switch, the road and the lines, with
// colour-table and animated-node outputs.

#include "engine/course/models/course_model.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        torv::course::CourseModelOptions options;
        // Every part is switched on, so one build takes each input through all of them together.
        options.scenery = options.scenery2 = options.backdrop = options.sky = options.sky2 = options.sky_object = true;
        options.course_line = options.reflection = options.reflection_mask = options.road = options.lines = true;
        // The first two bytes are both course data and switches: the low bit of byte 0 sets one,
        // that of byte 1 the other. The size tests keep an empty or one-byte input from being read
        // past its end.
        options.build_byte_b = size > 0 ? data[0] & 1 : 0;
        options.build_flag = size > 1 ? data[1] & 1 : 0;
        std::vector<torv::vxm1::ClutSet> sets;
        std::vector<torv::vxm1::AnimatedNodes> animated;
        const auto model = torv::course::build_course_model(bytes, options, "course", &sets, &animated);
        for (const auto& mesh : model.meshes) {
            // A negative texture number passes unchecked; any other must index the model's texture
            // list.
            for (const auto& p : mesh.primitives)
                if (p.texture >= 0 && static_cast<std::size_t>(p.texture) >= model.textures.size()) __builtin_trap();
            // Indices count within their own mesh, not across the model.
            for (std::uint32_t i : mesh.indices)
                if (i >= mesh.vertices.size()) __builtin_trap();
        }
        for (const auto& set : sets)
            if (set.first >= 0 && static_cast<std::size_t>(set.first) >= model.textures.size()) __builtin_trap();
        (void)torv::course::course_line_model(bytes, "");
    });
}
