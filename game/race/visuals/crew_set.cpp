/*
 * Loads a crew model set and draws each man as rigid models attached to named skeleton nodes plus
 * one skinned body. build has to come first, as it fills the symbols, bones and model slots that
 * draw looks up. The two free functions at the end limit a shadow's shift and build the matrix
 * that flattens it.
 */
#include "game/race/visuals/crew_set.h"

#include "engine/base/error.h"
#include "engine/render/gpu_context.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/driver/skeleton_motion.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

void CrewSet::build(torv::render::GpuContext* gpu, std::span<const std::uint8_t> bytes, const std::string& name,
                    const char* refusal, std::size_t men,
                    const std::shared_ptr<const torv::texture_pack::Pack>& pack) {
    // The check comes before any member is changed, so a refused file leaves the set as it was.
    if (!mdls::is_mdls(bytes)) throw torv::FormatError(refusal);
    bones = mdls::read_bones(bytes);
    symbols = mdls::read_symbols(bytes);
    skin = mdls::SkinTable::of(bytes);
    // If several symbols carry this name, the last one wins.
    for (const mdls::Symbol& symbol : symbols)
        if (symbol.name == "SKINNING") skinned = static_cast<std::int32_t>(symbol.value);
    model_count = mdls::read_header(bytes).models;
    // Slots are sized even without a GPU, and a model without indices leaves its slot null, so
    // symbol values keep matching model numbers.
    models.resize(model_count);
    posed.resize(men);
    present = true;
    for (std::uint32_t i = 0; gpu && i < model_count; ++i) {
        mdls::Options options;
        options.model = static_cast<std::int32_t>(i);
        options.texture_pack = pack;
        torv::scene::Model model = mdls::build_model(bytes, options, name);
        const bool indexed = std::any_of(model.meshes.begin(), model.meshes.end(),
                                         [](const torv::scene::Mesh& mesh) { return !mesh.indices.empty(); });
        if (!indexed) continue;
        if (static_cast<std::int64_t>(i) == skinned) {
            // The unposed meshes are kept in main memory because draw poses them afresh on each
            // call.
            skinned_model.name = model.name;
            skinned_model.meshes = model.meshes;
            skinned_model.textures = model.textures;
            skinned_model.bounds_min = model.bounds_min;
            skinned_model.bounds_max = model.bounds_max;
        }
        models[i] = std::make_unique<torv::render::GpuModel>(*gpu, model, false);
    }
}

bool CrewSet::can_skin() const {
    return skinned >= 0 && static_cast<std::size_t>(skinned) < models.size() && models[std::size_t(skinned)];
}

void CrewSet::draw(torv::render::GpuContext* gpu, std::size_t man, const Mat4& m,
                   const std::map<std::string, Mat4>& nodes, std::vector<torv::render::DrawItem>& items,
                   std::vector<torv::scene::Mesh>& scratch) {
    for (const mdls::Symbol& symbol : symbols) {
        const auto node = nodes.find(symbol.name);
        if (node == nodes.end() || symbol.value >= models.size() || !models[symbol.value]) continue;
        torv::render::DrawItem item;
        item.gpu_model = models[symbol.value].get();
        item.transform = m * node->second;
        items.push_back(item);
    }
    if (!gpu || !can_skin() || man >= posed.size()) return;
    const std::vector<Mat4> matrices = palette(bones, nodes);
    mdls::pose(skinned_model.meshes, skin, matrices, scratch);
    auto& slot = posed[man];
    // Each man has his own copy: the items hold only a pointer, so a shared model would show the
    // last man's pose for everyone.
    if (!slot) slot = std::make_unique<torv::render::GpuModel>(*gpu, *models[std::size_t(skinned)]);
    if (!slot->update_geometry(scratch)) return;
    torv::render::DrawItem item;
    item.gpu_model = slot.get();
    item.transform = m;
    items.push_back(item);
}

// Limits the length of (a, b) to 1.5, keeping its direction: (3, 4) has length 5, so f is 0.3 and
// the result is (0.9, 1.2). Shorter or NaN input is unchanged.
void cut_shadow_shift(float& a, float& b) {
    const float l2 = a * a + b * b;
    if (!(l2 >= 2.25f)) return;
    const float f = 1.5f / std::sqrt(l2);
    a *= f;
    b *= f;
}

torv::render::Mat4 shadow_flattening(float a, float c, float b) {
    torv::render::Mat4 k;
    // Stored by columns, this maps (x, y, z) to (x + a * y, c * y + 0.01, z + b * y). With a = 0.5
    // and b = c = 0, the point (1, 2, 0) lands at (2, 0.01, 0).
    k.m = {1, 0, 0, 0, a, c, b, 0, 0, 0, 1, 0, 0, 0.01f, 0, 1};
    return k;
}

} // namespace kelv::race
