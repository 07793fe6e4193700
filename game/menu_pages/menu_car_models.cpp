/*
 * Turns a project file into GPU models for a car face and emits the draw items that place them
 * around the car. add_model_motions drives it: it fetches sets and skeleton motions through two
 * caches, evaluates the skeleton at the frame's time and pairs node matrices with models by symbol
 * name. A set is built on its first request, when build_model_set also runs weigh_reflections on
 * the models of a set with bones, before their upload. For such a set the CPU copies stay beside
 * the GPU models, since posing reads their meshes again for every frame. posed_ is one scratch
 * buffer shared by all the motions, so a pose has to be uploaded before the next one is computed.
 */
#include "game/menu_pages/menu_car_models.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/menu/project.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv {

namespace {

constexpr float kDegrees = 0.017453292f;
// A primitive with either bit is no source of weights. 0x10 is among them so that a reflection
// layer never weighs itself.
constexpr std::uint32_t kBaseSkip = 0x01 | 0x10;
constexpr std::uint32_t kReflection = 0x10;

using PositionKey = std::array<std::uint32_t, 3>;

// Compares positions by their bits, without tolerance: a reflection vertex finds its base vertex
// only when the coordinates are bit for bit the same, and 0.0 and -0.0 count as different.
PositionKey key_of(const std::array<float, 3>& position) {
    PositionKey key;
    std::memcpy(key.data(), position.data(), sizeof key);
    return key;
}

// Weights by exact position bits in one flat open-addressed table. The lookups land all over
// it, so callers work in batches: the homes of a batch are computed and fetched first.
class PositionWeights {
public:
    void reset(std::size_t most) {
        // The capacity stays a power of two because home() and find() wrap with a mask, and at
        // least half as large again as the entries, so an empty slot is always left to end a
        // search. For 100 entries the loop stops at 256, the first power of two not below 150.
        std::size_t capacity = 16;
        while (capacity < most + most / 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        count_ = 0;
    }
    bool empty() const { return count_ == 0; }
    // The result depends on the table's size, so a home computed before reset() must not be used
    // after it.
    std::size_t home(const PositionKey& key) const {
        // Float bits of nearby points differ mostly in their low bits: mix them all up.
        std::uint64_t h = ((std::uint64_t{key[0]} << 32) | key[1]) * 0x9E3779B97F4A7C15ull;
        h ^= std::uint64_t{key[2]} * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        return static_cast<std::size_t>(h) & (slots_.size() - 1);
    }
    void prefetch(std::size_t home) const { __builtin_prefetch(&slots_[home]); }
    // A negative weight marks an empty slot, so stored weights must be 0 or more; the alphas
    // passed in lie between 0 and 1. Setting a known position again overwrites it without raising
    // the count.
    void set(std::size_t home, const PositionKey& key, float weight) {
        Slot& slot = find(home, key);
        if (slot.weight < 0) ++count_;
        slot = Slot{key, weight};
    }
    // Absent positions weigh 0.
    float get(std::size_t home, const PositionKey& key) {
        const Slot& slot = find(home, key);
        return slot.weight < 0 ? 0.0f : slot.weight;
    }

private:
    struct Slot {
        PositionKey key{};
        float weight = -1; // below 0: empty
    };
    // Linear probing from the home slot: returns the slot that holds the key, or the first empty
    // one, where the key would go. It ends only because reset() leaves room; more distinct keys
    // than announced there could make it loop forever.
    Slot& find(std::size_t i, const PositionKey& key) {
        const std::size_t mask = slots_.size() - 1;
        for (;; i = (i + 1) & mask)
            if (slots_[i].weight < 0 || slots_[i].key == key) return slots_[i];
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

constexpr std::size_t kBatch = 32;

// The texel a wrapped coordinate lands on: 0 for a coordinate that is not finite.
std::uint32_t texel_of(float coordinate, std::uint32_t size) {
    if (!std::isfinite(coordinate)) return 0;
    // Subtracting the floor also wraps negatives: -0.25 becomes 0.75, which is texel 48 of 64. A
    // tiny negative coordinate can round to exactly 1.0, which the clamp below brings back to the
    // last texel. The size must not be 0, or size - 1 would wrap around; base_texture rejects such
    // textures.
    const double wrapped = static_cast<double>(coordinate) - std::floor(static_cast<double>(coordinate));
    const double at = std::floor(wrapped * size);
    return static_cast<std::uint32_t>(std::clamp(at, 0.0, static_cast<double>(size - 1)));
}

// The index range of a primitive, cut to the mesh's indices.
std::pair<std::uint64_t, std::uint64_t> range_of(const torv::scene::Primitive& primitive, std::size_t indices) {
    // The sum is taken in 64 bits so that a large first index plus count cannot wrap. With 100
    // indices, first 90 and count 30 give 90 to 100, and a first index of 150 gives the empty
    // range 100 to 100.
    const std::uint64_t first = std::min<std::uint64_t>(primitive.first_index, indices);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{primitive.first_index} + primitive.index_count, indices);
    return {first, end};
}

std::string key_of(const std::string& pack, const std::string& name) { return pack + ":" + name; }

} // namespace

// Works mesh by mesh in two passes: the first stores the base texture's alpha under each base
// vertex's position, the second multiplies the reflection vertices' colours by it. The colours are
// changed in place, so a second call on the same model would darken them again.
void weigh_reflections(torv::scene::Model& model) {
    PositionWeights weights;
    std::vector<bool> done;
    std::array<std::uint32_t, kBatch> batch{};
    std::array<PositionKey, kBatch> keys{};
    std::array<std::size_t, kBatch> homes{};
    std::array<float, kBatch> alphas{};
    // Gives the texture when the primitive can supply weights, otherwise null. The counting loop
    // and the filling loop both use this test, so the table is sized for exactly the primitives
    // that fill it.
    const auto base_texture = [&model](const torv::scene::Primitive& primitive) -> const torv::scene::Texture* {
        if (primitive.flags & kBaseSkip) return nullptr;
        if (primitive.texture < 0 || static_cast<std::size_t>(primitive.texture) >= model.textures.size()) return nullptr;
        const torv::scene::Texture& texture = model.textures[static_cast<std::size_t>(primitive.texture)];
        return texture.width == 0 || texture.height == 0 ? nullptr : &texture;
    };
    for (torv::scene::Mesh& mesh : model.meshes) {
        // One entry per base vertex at most: the table never fills.
        std::uint64_t base_refs = 0;
        for (const torv::scene::Primitive& primitive : mesh.primitives)
            if (base_texture(primitive)) {
                const auto [first, end] = range_of(primitive, mesh.indices.size());
                base_refs += end - first;
            }
        // Shared vertices are counted once per index, so the vertex count is the tighter limit for
        // many meshes: a quad with 6 indices and 4 vertices needs room for 4 positions.
        weights.reset(static_cast<std::size_t>(std::min<std::uint64_t>(base_refs, mesh.vertices.size())));
        for (const torv::scene::Primitive& primitive : mesh.primitives) {
            const torv::scene::Texture* texture = base_texture(primitive);
            if (!texture) continue;
            const auto [first, end] = range_of(primitive, mesh.indices.size());
            // The inner loop advances k. An index outside the mesh uses up its place in the range
            // but not one in the batch, so a batch can end short or even empty.
            for (std::uint64_t k = first; k < end;) {
                std::size_t n = 0;
                for (; k < end && n < kBatch; ++k) {
                    const std::uint32_t index = mesh.indices[k];
                    if (index >= mesh.vertices.size()) continue;
                    const torv::scene::Vertex& vertex = mesh.vertices[index];
                    const std::uint64_t column = texel_of(vertex.uv[0], texture->width);
                    const std::uint64_t row = texel_of(vertex.uv[1], texture->height);
                    const std::uint64_t at = row * texture->width + column;
                    // A texture with fewer texels than its size says reads as opaque.
                    const std::uint32_t texel = at < texture->texels.size() ? texture->texels[at] : 0xFF000000u;
                    alphas[n] = static_cast<float>(texel >> 24) / 255.0f;
                    keys[n] = key_of(vertex.position);
                    homes[n] = weights.home(keys[n]);
                    weights.prefetch(homes[n]);
                    ++n;
                }
                // In index order: a later vertex at the same position replaces the weight.
                for (std::size_t i = 0; i < n; ++i) weights.set(homes[i], keys[i], alphas[i]);
            }
        }
        // Triangles and primitives share vertices, and each vertex may be scaled just once: a
        // weight of 0.5 applied twice would leave a quarter of the colour.
        done.assign(mesh.vertices.size(), false);
        for (const torv::scene::Primitive& primitive : mesh.primitives) {
            if (!(primitive.flags & kReflection)) continue;
            const auto [first, end] = range_of(primitive, mesh.indices.size());
            for (std::uint64_t k = first; k < end;) {
                std::size_t n = 0;
                for (; k < end && n < kBatch; ++k) {
                    const std::uint32_t index = mesh.indices[k];
                    if (index >= mesh.vertices.size() || done[index]) continue;
                    // Marked while the batch is gathered, not when the colour is written, so that
                    // a repeat of the index within the same batch is skipped too.
                    done[index] = true;
                    batch[n] = index;
                    if (!weights.empty()) {
                        keys[n] = key_of(mesh.vertices[index].position);
                        homes[n] = weights.home(keys[n]);
                        weights.prefetch(homes[n]);
                    }
                    ++n;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    torv::scene::Vertex& vertex = mesh.vertices[batch[i]];
                    // Without any base weights the colour goes black and the vertex keeps its
                    // alpha. keys and homes were not filled in this case, so they must not be
                    // read.
                    if (weights.empty()) {
                        vertex.color &= 0xFF000000u;
                        continue;
                    }
                    const float w = weights.get(homes[i], keys[i]);
                    std::uint32_t color = vertex.color & 0xFF000000u;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const float c = static_cast<float>((vertex.color >> shift) & 0xFF);
                        // The cast below truncates, so the added 0.5 rounds to nearest: a channel
                        // of 3 at weight 0.5 gives 2.0 and is stored as 2.
                        const float scaled = std::fma(c, w, 0.5f);
                        color |= static_cast<std::uint32_t>(std::clamp(scaled, 0.0f, 255.0f)) << shift;
                    }
                    vertex.color = color;
                }
            }
        }
    }
}

// The order of the table is a contract, because a motion's anchor number indexes it directly and
// entry 0 is the fallback. The side anchors at -x have yaw 0 and those at +x 180, so figures on
// the two sides face opposite ways. With a wheelbase of 2.6 the axles lie at z -1.3 and 1.3, and
// the quarter point at -1.3 + 2.6 * 0.75 = 0.65.
std::array<FaceAnchor, kFaceAnchors> face_anchors(const race::CarSpec& spec, std::pair<float, float> body_length) {
    const float w = spec.wheelbase;
    const float f = spec.front_half_track + spec.front_tyre_width * 0.5f;
    const float r = spec.rear_half_track + spec.rear_tyre_width * 0.5f;
    const float middle = (-w / 2 + w / 2) * 0.5f;
    const float quarter = -w / 2 + (w / 2 - (-w / 2)) * 0.75f;
    return {{
        {0, 0, 0},
        {-f, -w / 2, 0},
        {f, -w / 2, 180},
        {-r, w / 2, 0},
        {r, w / 2, 180},
        {-f, middle, 0},
        {f, middle, 180},
        {-f, quarter, 0},
        {f, quarter, 180},
        {0, -body_length.first, -90},
        {0, body_length.second, 90},
    }};
}

void build_model_set(std::span<const std::uint8_t> bytes, const std::string& name,
                     const std::shared_ptr<const torv::texture_pack::Pack>& pack, BuiltModelSet& built) {
    // Bones and symbols are read before any model, so they are already in place if a model fails
    // to build. Whether there are bones decides below if the set is treated as skinned.
    built.bones = mdls::read_bones(bytes);
    for (mdls::Symbol& symbol : mdls::read_symbols(bytes)) built.symbols.emplace_back(std::move(symbol.name), symbol.value);
    if (!built.bones.empty()) {
        built.skin_table = mdls::SkinTable::of(bytes);
        // The value of this symbol is the number of the model to pose; if the name repeats, the
        // last one wins. Its range is not checked here but in add_model_motions, where the number
        // of models actually built is known.
        for (const auto& [symbol, value] : built.symbols)
            if (symbol == "SKINNING") built.skinning = static_cast<std::int32_t>(value);
    }
    const std::size_t count = std::min<std::size_t>(torv::ByteView(bytes).u16(22), kMaxSetModels);
    const bool skinned = !built.bones.empty();
    for (std::size_t i = 0; i < count; ++i) {
        mdls::Options options;
        options.model = static_cast<std::int32_t>(i);
        options.texture_pack = pack;
        torv::scene::Model model = mdls::build_model(bytes, options, name + "#" + std::to_string(i));
        if (skinned) {
            // Must come before the texels are made opaque below: the weights are read from the
            // texture's alpha, and with 0xFF everywhere the reflection would stay at full
            // strength.
            weigh_reflections(model);
            // Textures drawn only plainly carry no coverage in their alpha.
            std::vector<std::uint8_t> plain(model.textures.size(), 0), blended(model.textures.size(), 0);
            for (const torv::scene::Mesh& mesh : model.meshes)
                for (const torv::scene::Primitive& primitive : mesh.primitives) {
                    if (primitive.index_count == 0 || primitive.texture < 0 ||
                        static_cast<std::size_t>(primitive.texture) >= model.textures.size())
                        continue;
                    ((primitive.flags & 0x07) ? blended : plain)[static_cast<std::size_t>(primitive.texture)] = 1;
                }
            // A texture that a blended primitive also uses keeps its alpha, and one that no
            // primitive draws is left alone.
            for (std::size_t t = 0; t < model.textures.size(); ++t)
                if (plain[t] && !blended[t])
                    for (std::uint32_t& texel : model.textures[t].texels) texel |= 0xFF000000u;
        }
        built.models.push_back(std::move(model));
    }
}

// The project is consulted only on the first request for a pack and name; later calls return the
// stored set, empty or not. The sets are held by pointer, so the address stays the same as the map
// grows.
FaceModelSet* MenuCarModels::model_set(menu::Project* project, const std::string& pack, const std::string& name) {
    const std::string key = key_of(pack, name);
    if (const auto found = sets_.find(key); found != sets_.end()) return found->second.get();
    // The entry is stored before loading starts, so each early return and each exception below
    // leaves a set that later calls find instead of trying the file again.
    auto& set = sets_[key];
    set = std::make_unique<FaceModelSet>();
    if (!project || !gpu_) return set.get();
    BuiltModelSet built;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = project->entry(pack, name);
        if (!bytes || !mdls::is_mdls(*bytes)) return set.get();
        try {
            // This inner try keeps a failure in one model from discarding the set: the models
            // built before it are still uploaded below. The outer one covers reading the entry and
            // creating the GPU models.
            build_model_set(*bytes, name, texture_pack_ ? texture_pack_() : nullptr, built);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car face models %s: %s", name.c_str(), e.what());
        }
        set->bones = std::move(built.bones);
        set->symbols = std::move(built.symbols);
        set->skin_table = std::move(built.skin_table);
        set->skinning = built.skinning;
        const bool skinned = !set->bones.empty();
        for (torv::scene::Model& model : built.models) {
            // The GPU model is made first because the next line may move the source away. An
            // unskinned set gets an empty placeholder, so that both lists have the same length and
            // one index serves both.
            set->gpu_models.push_back(std::make_unique<torv::render::GpuModel>(*gpu_, model, false));
            set->models.push_back(skinned ? std::move(model) : torv::scene::Model{});
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car face models %s: %s", name.c_str(), e.what());
    }
    return set.get();
}

const race::SkeletonMotion* MenuCarModels::skeleton_motion(menu::Project* project, const std::string& pack,
                                                           const std::string& name) {
    const std::string key = key_of(pack, name);
    if (const auto found = motions_.find(key); found != motions_.end()) return found->second.get();
    // Stores a null entry first; a missing file, one of another kind or a parse error leaves it
    // null, and later requests return null without reading again.
    auto& motion = motions_[key];
    if (!project) return nullptr;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = project->entry(pack, name);
        if (bytes && race::SkeletonMotion::is_motion(*bytes))
            motion = std::make_unique<race::SkeletonMotion>(race::SkeletonMotion::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car face motion %s: %s", name.c_str(), e.what());
    }
    return motion.get();
}

// Without model motions the models of all the sets are drawn as they are. Otherwise each motion
// picks a set, an anchor and a skeleton, adds one item per symbol that matches a node, and then
// the posed model if the set has one.
void MenuCarModels::add_model_motions(std::vector<std::unique_ptr<torv::render::GpuModel>>& slots,
                                      const menu::CarFaceSettings& settings, const menu::CarMotion& motion,
                                      menu::Project* project, const std::string& pack, const torv::render::Mat4& car,
                                      const race::CarSpec& spec, std::pair<float, float> body_length, float opacity,
                                      std::uint64_t frame, std::vector<torv::render::DrawItem>& items) {
    using namespace torv::render;
    std::vector<FaceModelSet*> sets;
    sets.reserve(settings.model_sets.size());
    // model_set never returns null, so the entries of this list need no null test.
    for (const std::string& name : settings.model_sets) sets.push_back(model_set(project, pack, name));

    if (motion.model_motions.empty()) {
        for (const FaceModelSet* set : sets)
            for (const auto& model : set->gpu_models) {
                // Here the item keeps DrawItem's default transform and opacity; car and opacity
                // take effect only with model motions.
                DrawItem item;
                item.gpu_model = model.get();
                items.push_back(item);
            }
        return;
    }

    const std::array<FaceAnchor, kFaceAnchors> anchors = face_anchors(spec, body_length);
    // Slot i belongs to motion i, so the GPU instance made in one frame is used again in the next.
    if (slots.size() < motion.model_motions.size()) slots.resize(motion.model_motions.size());
    for (std::size_t i = 0; i < motion.model_motions.size(); ++i) {
        const menu::CarMotion::ModelMotion& entry = motion.model_motions[i];
        FaceModelSet* set = nullptr;
        // A set number outside the list falls back to the first set; the pointer stays null only
        // when the layout names no sets.
        if (entry.model_set >= 0 && static_cast<std::size_t>(entry.model_set) < sets.size())
            set = sets[static_cast<std::size_t>(entry.model_set)];
        else if (!sets.empty())
            set = sets[0];
        const race::SkeletonMotion* skeleton = skeleton_motion(project, pack, entry.name);
        if (!set || set->gpu_models.empty() || !skeleton) continue;

        // A negative anchor takes the centre as one past the table does.
        const FaceAnchor& anchor =
            entry.anchor >= 0 && entry.anchor < static_cast<std::int32_t>(kFaceAnchors) ? anchors[entry.anchor] : anchors[0];
        const float s = motion.model_scale;
        // A flat entry is scaled to zero height, which presses the model into the car's ground
        // plane.
        const float h = entry.flat ? 0.0f : s;
        // Read from right to left: the model is scaled, turned, moved to its anchor and then
        // carried along by the car. Scaling comes first so that model_scale does not change the
        // distance to the anchor. The yaws add up: 10 degrees at an anchor with 180 gives 190.
        const Mat4 placement = car * translate(Vec3{anchor.x, 0, anchor.z}) *
                               rotate_y((entry.yaw + anchor.yaw) * kDegrees) * torv::render::scale(Vec3{s, h, s});
        float length = 0, loop_start = 0;
        if (!skeleton->clips.empty()) {
            length = skeleton->clips[0].end;
            loop_start = skeleton->clips[0].loop_start;
        }
        const float time = motion.motion_clock.time(frame, length, loop_start);
        const std::map<std::string, Mat4> nodes = skeleton->nodes(time, placement);

        for (const auto& [name, index] : set->symbols) {
            const auto node = nodes.find(name);
            // Symbols without a node of that name are passed over. The index test also covers
            // models that were not built, because of the limit of 16 or a failure part way.
            if (node == nodes.end() || index >= set->gpu_models.size()) continue;
            DrawItem item;
            item.gpu_model = set->gpu_models[index].get();
            item.transform = node->second;
            item.opacity = opacity;
            items.push_back(item);
        }

        if (!gpu_ || set->skinning < 0 || static_cast<std::size_t>(set->skinning) >= set->models.size() ||
            set->skin_table.size() == 0)
            continue;
        const auto skin = static_cast<std::size_t>(set->skinning);
        // The palette comes from the nodes that already include the placement, so the posed item
        // below sets no transform of its own; adding one would place the model twice.
        const std::vector<Mat4> matrices = race::palette(set->bones, nodes);
        mdls::pose(set->models[skin].meshes, set->skin_table, matrices, posed_);
        // The slot's own instance takes the pose, not the set's model, because several motions can
        // use the same set in one frame with different poses.
        if (!slots[i]) slots[i] = std::make_unique<GpuModel>(*gpu_, *set->gpu_models[skin]);
        // If the upload fails, the posed model is left out of this frame; the slot remains and is
        // tried again at the next call.
        if (!slots[i]->update_geometry(posed_)) continue;
        DrawItem item;
        item.gpu_model = slots[i].get();
        item.opacity = opacity;
        item.dest_alpha = 1;
        items.push_back(item);
    }
}

} // namespace kelv
