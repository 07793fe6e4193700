/*
 * Loads a driver set into shared, per-car models and lets each figure pose, skin and draw its own
 * copy of them. DriverModels finds the drawable parts by symbol name, decodes each one and keeps
 * CPU meshes for the skinned ones. DriverFigure holds a skeleton; pose or set_skeleton changes it
 * and then runs skin, which places the rigid parts and deforms the body, and add_items emits the
 * result. The part, model, placement and posed lists all run in parallel, so one index means the
 * same part in each.
 */
#include "game/driver/driver_figure.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/vxm1_model.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"

#include <algorithm>

namespace kelv::race {

namespace {

using torv::render::Mat4;

// The payload of the chain's first record with `tag`, or none. A record's header gives its
// length in words (itself included) in the low byte and its tag above. The fit test of a header
// is on 32-bit offsets, as the chain stores them: an offset within 4 of 2^32 passes it and is
// refused by the bounded reader.
std::span<const std::uint8_t> extension(std::span<const std::uint8_t> set, std::uint32_t tag) {
    // The chain offset occupies bytes 104 to 107, so a shorter set has no chain to read.
    if (set.size() <= 107) return {};
    const std::uint64_t size = set.size();
    std::uint64_t at = torv::rd32(set, 104);
    while (at != 0 && static_cast<std::uint32_t>(at + 4) <= size) {
        const std::uint32_t header = torv::rd32(set, at);
        const std::uint64_t words = header & 0xFFu;
        // A tag of 0 or a length of 0 ends the chain. Refusing length 0 also guarantees that the
        // offset grows on each pass, so the loop cannot stall.
        if (header < 256 || words == 0) break;
        // The payload excludes the header word: a header of 0x80000010 means tag 0x800000 and 16
        // words, which leaves 60 bytes, just enough for the 15 skeleton sizes. A matching record
        // that runs past the end is not returned.
        if ((header >> 8) == tag && at + 4 * words <= size) return set.subspan(at + 4, 4 * (words - 1));
        at += 4 * words;
    }
    return {};
}

bool has_indexed_mesh(const torv::scene::Model& model) {
    return std::any_of(model.meshes.begin(), model.meshes.end(),
                       [](const torv::scene::Mesh& mesh) { return !mesh.indices.empty(); });
}

// The decoder's defaults for a driver part's node, with alpha-tested textures cut, the base
// texture levels of the car bodies' build and the texture pack.
torv::vxm1::Options part_options(std::int32_t node, const torv::texture_pack::Pack* pack) {
    torv::vxm1::Options options = mdls::decoder_options(mdls::Options{});
    options.node = node;
    options.texture_pack = pack;
    options.alpha_test_cuts = 1;
    options.write_mask_mode = 1;
    options.base_level_only = 1;
    return options;
}

torv::render::DrawItem item_of(const torv::render::GpuModel* model, const Mat4& transform) {
    torv::render::DrawItem item;
    item.gpu_model = model;
    item.transform = transform;
    return item;
}

// CRANIUM2 is skinned too but has a bone, so it is not a body: it is placed by one matrix like the
// rigid parts and needs no per-figure copy.
bool is_body(const DriverPart& part) { return part.skinned && part.bone < 0; }

} // namespace

posture::Skeleton driver_skeleton(std::span<const std::uint8_t> set) {
    const auto sizes = extension(set, kSkeletonExtension);
    if (sizes.size() < 60) throw torv::FormatError("driver set without its skeleton's sizes");
    posture::SkeletonSizes s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = torv::rd32(sizes, 4 * i);
    return posture::build_skeleton(s);
}

std::vector<DriverPart> driver_parts(std::span<const std::uint8_t> set) {
    const mdls::Header header = mdls::read_header(set);
    std::vector<DriverPart> parts;
    for (const mdls::Symbol& symbol : mdls::read_symbols(set)) {
        if (symbol.value >= header.models) continue;
        const auto node = static_cast<std::int32_t>(symbol.value);
        if (symbol.name == "SKINNING") {
            parts.push_back({node, -1, true});
        } else if (symbol.name == "CRANIUM2") {
            parts.push_back({node, static_cast<std::int32_t>(posture::bone::cranium), true});
        } else {
            // The position of the name in the table is the bone index, so the table's order must
            // match the skeleton's.
            const auto found = std::find_if(posture::kNodeNames.begin(), posture::kNodeNames.end(),
                                            [&](const char* name) { return symbol.name == name; });
            if (found != posture::kNodeNames.end())
                parts.push_back({node, static_cast<std::int32_t>(found - posture::kNodeNames.begin()), false});
        }
    }
    return parts;
}

Mat4 node_matrix(const posture::Bone& bone) {
    using torv::ee::to_host;
    const posture::V3 x = posture::x_axis(bone.rot);
    const posture::V3 y = posture::y_axis(bone.rot);
    const posture::V3 z = posture::z_axis(bone.rot);
    Mat4 m;
    m.m = {to_host(x.x), to_host(x.y), to_host(x.z), 0.0f, to_host(y.x),        to_host(y.y),
           to_host(y.z), 0.0f,         to_host(z.x), to_host(z.y), to_host(z.z), 0.0f,
           to_host(bone.pos.x), to_host(bone.pos.y), to_host(bone.pos.z), 1.0f};
    return m;
}

void solve_posture(const posture::PostureInput& input, posture::Skeleton& skeleton) {
    posture::Controls controls = input.controls;
    // A null gaze tells the solve that the input carries none.
    posture::solve(controls, skeleton, input.places, input.has_gaze ? &input.gaze : nullptr);
}

DriverModels::DriverModels(torv::render::GpuContext* context, std::span<const std::uint8_t> set,
                           const std::string& name, Pending* pending, const torv::texture_pack::Pack* pack)
    : context_(context), parts_(driver_parts(set)), skeleton_(driver_skeleton(set)), bones_(mdls::read_bones(set)) {
    const auto values = extension(set, kValuesExtension);
    // Unlike the skeleton's sizes, this record is optional; a missing or short one leaves the
    // member defaults.
    if (values.size() >= 8) extension_values_ = {torv::rd32(values, 0), torv::rd32(values, 4)};
    gpu_models_.resize(parts_.size());
    models_.resize(parts_.size());
    if (!bones_.empty()) skin_table_ = mdls::SkinTable::of(set);
    if (parts_.empty()) return;
    // One conversion serves every part: each decodes its own node of it.
    const std::vector<std::uint8_t> vxm1 = mdls::to_vxm1(set, nullptr, mdls::Scene{});
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        torv::scene::Model model = torv::vxm1::decode_vxm1(vxm1, part_options(parts_[i].node, pack), name + "/driver");
        // Both the GPU slot and the CPU model stay empty for such a part, and the figure code
        // skips it by testing the slot.
        if (!has_indexed_mesh(model)) continue;
        // This copy has to come before the hand-over below, which moves the model away.
        if (parts_[i].skinned) {
            models_[i].name = model.name;
            models_[i].meshes = model.meshes;
            models_[i].bounds_min = model.bounds_min;
            models_[i].bounds_max = model.bounds_max;
        }
        // The pending list takes precedence even when a context is given. With neither, the slots
        // stay empty.
        if (pending) {
            pending->emplace_back(&gpu_models_[i], std::move(model));
        } else if (context_) {
            gpu_models_[i] = std::make_unique<torv::render::GpuModel>(*context_, model, false);
        }
    }
}

// Keeps a pointer to the models, which must outlive the figure. Only the bone-carried parts are
// placed here; the body is not drawn until skin has made its posed copy.
DriverFigure::DriverFigure(const DriverModels& models) : models_(&models), skeleton_(models.skeleton()) {
    place_parts();
}

void DriverFigure::place_parts() {
    const DriverModels& set = *models_;
    placed_.resize(set.parts().size());
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        const DriverPart& part = set.parts()[i];
        // A body has bone -1, which must not reach the index conversion below; its placement entry
        // goes unused.
        if (is_body(part)) continue;
        const auto bone = static_cast<std::size_t>(part.bone);
        Mat4 m = node_matrix(skeleton_.values[bone]);
        // A skinned part on one bone needs the set's own matrix for that bone as well, the same
        // product skin puts in the palette.
        if (part.skinned)
            for (const mdls::Bone& b : set.bones())
                if (b.name == posture::kNodeNames[bone]) m = m * b.matrix;
        placed_[i] = m;
    }
}

void DriverFigure::pose(const posture::PostureInput& input) {
    // The solve works on the figure's current skeleton in place, so each pose starts from the
    // previous result, not from the rest skeleton.
    solve_posture(input, skeleton_);
    skin();
}

void DriverFigure::set_skeleton(const posture::Skeleton& skeleton) {
    skeleton_ = skeleton;
    skin();
}

void DriverFigure::skin() {
    place_parts();
    const DriverModels& set = *models_;
    const std::vector<mdls::Bone>& bones = set.bones();
    palette_.clear();
    posed_.resize(set.parts().size());
    // A set without bone records has nothing to deform by; the rigid parts are already placed.
    if (bones.empty()) return;
    std::int32_t top = -1;
    for (const mdls::Bone& b : bones)
        if (b.index >= 0 && static_cast<std::size_t>(b.index) < kMaxPalette) top = std::max(top, b.index);
    // Sized by the highest usable index: records 0, 3 and 7 give 8 entries. Gaps, and records
    // whose name matches no skeleton bone, keep the default matrix.
    palette_.assign(static_cast<std::size_t>(top + 1), Mat4{});
    for (const mdls::Bone& b : bones) {
        if (b.index < 0 || static_cast<std::size_t>(b.index) >= kMaxPalette) continue;
        for (std::size_t j = 0; j < posture::kSkeletonBones; ++j)
            if (b.name == posture::kNodeNames[j])
                palette_[static_cast<std::size_t>(b.index)] = node_matrix(skeleton_.values[j]) * b.matrix;
    }
    const auto& gpu_models = set.gpu_models();
    for (std::size_t i = 0; i < posed_.size(); ++i) {
        // An empty slot may just be waiting for its upload; the body then appears after the first
        // skin that follows the upload.
        if (!is_body(set.parts()[i]) || !gpu_models[i]) continue;
        mdls::pose(set.models()[i].meshes, set.skin_table(), palette_, scratch_);
        // The copy is made once per figure and afterwards only its geometry is updated, so figures
        // sharing a set do not overwrite each other's body.
        if (!posed_[i]) {
            if (!set.context()) continue;
            posed_[i] = std::make_unique<torv::render::GpuModel>(*set.context(), *gpu_models[i]);
        }
        // Dropping the copy hides the body for now; the next skin finds the slot empty and tries
        // again.
        if (!posed_[i]->update_geometry(scratch_)) posed_[i].reset();
    }
}

void DriverFigure::add_items(std::vector<torv::render::DrawItem>& items, const Mat4& world) const {
    const DriverModels& set = *models_;
    const auto& gpu_models = set.gpu_models();
    for (std::size_t i = 0; i < gpu_models.size(); ++i) {
        if (!gpu_models[i]) continue;
        const DriverPart& part = set.parts()[i];
        if (is_body(part)) {
            // The posed list is empty until skin first runs, hence the size test. Its vertices
            // already carry the bone matrices, so only the world matrix is applied.
            if (i < posed_.size() && posed_[i]) items.push_back(item_of(posed_[i].get(), world));
            continue;
        }
        // The right-hand matrix acts first: part to figure, then figure to world.
        items.push_back(item_of(gpu_models[i].get(), world * placed_[i]));
    }
}

} // namespace kelv::race
