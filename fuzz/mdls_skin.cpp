// MDLS model sets as the skinned figures read them: the header, the scan for sets in a file,
// bones, symbols, every skin block of the set in a table, then a pose over meshes that hold
// both found and unfound vertices.

#include "engine/base/error.h"
#include "fuzz/support/fuzz_input.h"
#include "game/mdls/model_set.h"
#include "game/mdls/skin.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)kelv::mdls::find_model_sets(bytes);
    kelv::fuzz::guarded([&] { (void)kelv::mdls::read_symbols(bytes); });
    if (!kelv::mdls::is_mdls(bytes)) return 0;
    kelv::fuzz::guarded([&] { (void)kelv::mdls::read_header(bytes); });
    std::vector<torv::render::Mat4> matrices;
    kelv::fuzz::guarded([&] {
        for (const kelv::mdls::Bone& bone : kelv::mdls::read_bones(bytes)) matrices.push_back(bone.matrix);
    });
    if (size >= 8) {
        kelv::fuzz::guarded([&] { (void)kelv::mdls::read_skin_block(bytes, bytes.size() / 2, (data[7] & 1) != 0); });
    }
    kelv::fuzz::guarded([&] {
        const auto table = kelv::mdls::SkinTable::of(bytes);
        torv::scene::Mesh mesh;
        mesh.transform = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
        torv::scene::Vertex v;
        v.position = {1.0f, 2.0f, 3.0f};
        mesh.vertices.push_back(v);
        std::vector<torv::scene::Mesh> meshes{mesh};
        // Every skin vertex of the first skinned block too, so blending runs on fuzzed values.
        for (std::uint64_t at = 128; at + 6 <= bytes.size() && meshes[0].vertices.size() < 64; at += 16) {
            try {
                for (const auto& s : kelv::mdls::read_skin_block(bytes, at, true).vertices) {
                    torv::scene::Vertex sv;
                    sv.position = s.position;
                    sv.normal = s.normal;
                    meshes[0].vertices.push_back(sv);
                    std::array<float, 3> p{};
                    std::array<float, 3> n{};
                    kelv::mdls::blend(s, matrices, p, n);
                }
            } catch (const torv::FormatError&) {
            }
        }
        (void)kelv::mdls::pose(meshes, table, matrices, meshes);
    });
    return 0;
}
