// Prints the C++ uniform blocks' member offsets and sizes as JSON for the outside check
// (check_shader_interfaces.py), which compares them with spirv-cross's reflection.
#include "engine/render/uniform_blocks.h"

#include <cstddef>
#include <cstdio>

using namespace torv::render;

// The # turns the member's name into the JSON text, so the printed name can't drift from the C++
// one. A name that isn't a member of the block fails to compile.
#define MEMBER(block, name) {#name, offsetof(block, name)}

// MEMBER fills this by position, so name must stay before offset. The name points at a string
// literal, which lives as long as the program.
struct Member {
    const char* name;
    std::size_t offset;
};

// Taking the array by reference lets the compiler work out N, so no count has to be kept in step
// with the lists. A plain pointer would lose the length.
template <std::size_t N>
void print_block(const char* name, std::size_t size, const Member (&members)[N], bool last) {
    // Members are printed as an array of pairs, for example [["a", 0], ["b", 16]], which keeps
    // their order. Names are C++ identifiers, so they need no JSON escaping.
    std::printf("  \"%s\": {\"size\": %zu, \"members\": [", name, size);
    for (std::size_t i = 0; i < N; ++i)
        std::printf("%s[\"%s\", %zu]", i ? ", " : "", members[i].name, members[i].offset);
    // JSON allows no comma after the final entry, hence the flag from the caller.
    std::printf("]}%s\n", last ? "" : ",");
}

int main() {
    // C++ can't list a struct's members by itself, so a member added to a block needs an entry
    // here as well. One left out would be missing from the output, although sizeof still counts
    // it.
    const Member vertex[] = {MEMBER(VertexUniforms, mvp),       MEMBER(VertexUniforms, model),
                             MEMBER(VertexUniforms, normal_mat), MEMBER(VertexUniforms, view_z),
                             MEMBER(VertexUniforms, fog),        MEMBER(VertexUniforms, far_clip),
                             MEMBER(VertexUniforms, spin_axis),  MEMBER(VertexUniforms, spin_pivot),
                             MEMBER(VertexUniforms, indirect)};
    const Member lighting[] = {
        MEMBER(VertexLighting, eye_dir),       MEMBER(VertexLighting, light_dir),   MEMBER(VertexLighting, light_diffuse),
        MEMBER(VertexLighting, light_specular), MEMBER(VertexLighting, light_ambient), MEMBER(VertexLighting, mat_ambient),
        MEMBER(VertexLighting, mat_diffuse),   MEMBER(VertexLighting, mat_specular), MEMBER(VertexLighting, mat_emission),
        MEMBER(VertexLighting, env_rows),      MEMBER(VertexLighting, env_c0),      MEMBER(VertexLighting, env_c1),
        MEMBER(VertexLighting, env_pano),      MEMBER(VertexLighting, vertex_color)};
    const Member fragment[] = {
        MEMBER(FragmentUniforms, light_dir),      MEMBER(FragmentUniforms, camera_pos),
        MEMBER(FragmentUniforms, params),         MEMBER(FragmentUniforms, flat_color),
        MEMBER(FragmentUniforms, fog_color),      MEMBER(FragmentUniforms, fog_params),
        MEMBER(FragmentUniforms, tint),           MEMBER(FragmentUniforms, view_row0),
        MEMBER(FragmentUniforms, view_row1),      MEMBER(FragmentUniforms, grade),
        MEMBER(FragmentUniforms, grade2),         MEMBER(FragmentUniforms, light_ambient),
        MEMBER(FragmentUniforms, light_diffuse),  MEMBER(FragmentUniforms, env_sky),
        MEMBER(FragmentUniforms, env_horizon),    MEMBER(FragmentUniforms, env_ground),
        MEMBER(FragmentUniforms, light_specular), MEMBER(FragmentUniforms, mat_ambient),
        MEMBER(FragmentUniforms, mat_diffuse),    MEMBER(FragmentUniforms, mat_specular),
        MEMBER(FragmentUniforms, mat_emission),   MEMBER(FragmentUniforms, light2_dir),
        MEMBER(FragmentUniforms, light2_diffuse), MEMBER(FragmentUniforms, light2_specular),
        MEMBER(FragmentUniforms, light3_dir),     MEMBER(FragmentUniforms, light3_diffuse),
        MEMBER(FragmentUniforms, light3_specular), MEMBER(FragmentUniforms, light4_dir),
        MEMBER(FragmentUniforms, light4_diffuse), MEMBER(FragmentUniforms, light4_specular),
        MEMBER(FragmentUniforms, env_c0),         MEMBER(FragmentUniforms, env_c1),
        MEMBER(FragmentUniforms, output_mode),    MEMBER(FragmentUniforms, wheel_blur),
        MEMBER(FragmentUniforms, wheel_steps),    MEMBER(FragmentUniforms, uv_region),
        MEMBER(FragmentUniforms, picture),        MEMBER(FragmentUniforms, indirect)};
    std::printf("{\n");
    // sizeof includes any padding at the end of the block, so the size can be larger than the last
    // offset plus that member's own size.
    print_block("VertexUniforms", sizeof(VertexUniforms), vertex, false);
    print_block("VertexLighting", sizeof(VertexLighting), lighting, false);
    // Only the last block passes true. A block added after this one must take that over, or the
    // JSON becomes invalid.
    print_block("FragmentUniforms", sizeof(FragmentUniforms), fragment, true);
    std::printf("}\n");
    return 0;
}
