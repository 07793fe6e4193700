/*
 * Reshapes a car model and then swaps its body meshes for those of a glTF file, copied once per
 * level of detail the old body had.
 */
#include "engine/car_visuals/body_mod.h"

#include "engine/car_visuals/glb.h"

#include <algorithm>
#include <span>

namespace torv {

void apply_body_mod(scene::Model& model, const CarBodyMod& mod, const std::string& car_name) {
    if (mod.fit) fit_body(model, *mod.fit);
    if (!mod.glb) return;
    GlbOptions options;
    options.paint = mod.paint_colour;
    options.reflections = true;
    options.max_texture_size = 8192;
    options.livery_pack = mod.livery_pack.get();
    options.livery_base = mod.livery_base;
    // Loaded before any mesh is moved out of the model, since a throw here must leave the old body
    // whole.
    scene::Model body = load_glb(std::span<const std::uint8_t>(*mod.glb), options, car_name);

    std::vector<scene::Mesh> kept;
    std::vector<std::int32_t> levels;
    for (scene::Mesh& mesh : model.meshes) {
        if (mesh.name.starts_with("wheel_") || mesh.name.starts_with("node")) {
            kept.push_back(std::move(mesh));
        } else if (std::find(levels.begin(), levels.end(), mesh.lod) == levels.end()) {
            levels.push_back(mesh.lod);
        }
    }
    if (levels.empty()) levels.push_back(0);
    model.meshes = std::move(kept);

    // The model's own textures stay in front, so kept meshes need no change; the new body's
    // indices shift by t. With 12 old textures, its texture 3 becomes 15, and a negative index
    // stays as it is.
    const std::int32_t t = static_cast<std::int32_t>(model.textures.size());
    for (scene::Texture& texture : body.textures) model.textures.push_back(std::move(texture));
    for (scene::Mesh& mesh : body.meshes)
        for (scene::Vertex& v : mesh.vertices) v.position[1] -= mod.lift;
    for (std::int32_t level : levels)
        for (const scene::Mesh& mesh : body.meshes) {
            scene::Mesh copy = mesh;
            copy.lod = level;
            for (scene::Primitive& p : copy.primitives)
                if (p.texture >= 0) p.texture += t;
            model.meshes.push_back(std::move(copy));
        }
}

} // namespace torv
