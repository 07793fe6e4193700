/*
 * Prints what the model sets inside one disc file hold. The file is read whole, the offsets of its
 * sets are searched out, and for each one the header's counts come first, then the meshes, batches
 * and textures of the model built from it. A set that cannot be built gets a line with the reason
 * and the loop goes on, so such a set does not change the return value of 0.
 */
#include "engine/scene/scene.h"
#include "game/disc/disc.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

// Needs at least one argument: args[0], the file's path on the disc, is read without a check here.
int cmd_model(kelv::Disc& disc, const Args& args) {
    const std::string& path = args[0];
    const std::vector<std::uint8_t> bytes = read_disc_file(disc, path);
    kelv::mdls::Options options;
    options.textures = true;
    // The wheel files' setting the game's model browser also uses.
    if (path.rfind("wheel/", 0) == 0) options.scene.lists[2] = 3;
    for (const std::uint64_t at : kelv::mdls::find_model_sets(bytes)) {
        // The view starts at the set and runs to the end of the file, since the search gives
        // starts and no lengths.
        const std::span<const std::uint8_t> set = std::span(bytes).subspan(static_cast<std::size_t>(at));
        const kelv::mdls::Header header = kelv::mdls::read_header(set);
        std::printf("model set @0x%zx: %u models, %u shapes, %u materials, %u texture sets x %u lists, %u variations%s\n",
                    static_cast<std::size_t>(at), header.models, header.shapes, header.materials, header.texture_sets,
                    header.lists, header.variations, header.has_script ? ", script" : "");
        // Declared before the try so that the printing below can use it once the build has
        // succeeded.
        torv::scene::Model model;
        try {
            model = kelv::mdls::build_model(set, options, path);
        } catch (const std::exception& error) {
            std::printf("  could not build: %s\n", error.what());
            continue;
        }
        for (const torv::scene::Mesh& mesh : model.meshes) {
            std::printf("  mesh node %d lod %d: %zu vertices, %zu triangles\n", mesh.node, mesh.lod,
                        mesh.vertices.size(), mesh.indices.size() / 3);
            // Three indices make a triangle, here and in the mesh line above: a batch with an
            // index_count of 36 prints as 12 tris.
            for (const torv::scene::Primitive& batch : mesh.primitives)
                std::printf("    %5u tris  texture %2d  flags %05x  alpha ref %.3f  env %d  diffuse %.2f %.2f %.2f\n",
                            batch.index_count / 3, batch.texture, batch.flags, batch.alpha_ref,
                            static_cast<int>(batch.reflection_mode), batch.material.diffuse[0],
                            batch.material.diffuse[1], batch.material.diffuse[2]);
        }
        for (std::size_t i = 0; i < model.textures.size(); ++i)
            std::printf("  texture %zu: %ux%u\n", i, model.textures[i].width, model.textures[i].height);
    }
    return 0;
}

} // namespace kelvtool
