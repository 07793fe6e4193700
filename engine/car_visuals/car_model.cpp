/*
 * Turns the bytes of one car model file into a drawable model, with wheels, brakes and tyres set
 * at four corners when asked. load_car_model settles the paint first, parses the file, then has
 * Assembly build one level or each level in turn, marking glass per level before the parts are
 * merged. build_level sorts the builder's node meshes and measures the model before add_wheels
 * runs, because the default wheel placement is derived from those bounds. Wherever textures are
 * appended to a model, the indices that refer to them are shifted by the count already there. Body
 * modification and livery transfer come last, on the merged result.
 */
#include "engine/car_visuals/car_model.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/car_visuals/car_glass.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/car_visuals/livery_transfer.h"
#include "engine/car_visuals/rim_light.h"
#include "engine/car_visuals/tyre.h"
#include "engine/car_visuals/wheel_file.h"
#include "engine/gs/texture_set.h"

#include <algorithm>
#include <cmath>

#include <utility>

namespace torv {

std::mutex g_resolver_mutex;
std::shared_ptr<const PaintResolver> g_resolver;

void set_paint_resolver(PaintResolver resolver) {
    std::shared_ptr<const PaintResolver> next;
    // Built before the lock is taken, so the allocation does not happen under the mutex. An empty
    // callable leaves the pointer null, which is what resolve_paint tests for.
    if (resolver) next = std::make_shared<const PaintResolver>(std::move(resolver));
    std::shared_ptr<const PaintResolver> old;
    {
        const std::lock_guard lock(g_resolver_mutex);
        old = std::exchange(g_resolver, std::move(next));
    }
    // `old` is released here, outside the lock; a running resolution holds its own copy.
}

vxm1::Options car_level_build_options(const CarModelOptions& options, int level,
                                      std::vector<vxm1::ClutSet>* clut_sets, vxm1::MorphDraws* morph_draws) {
    vxm1::Options o;
    o.lod = level;
    o.car = &vxm1::kCarCallbackDefaults;
    // With -1 more nodes than the body come back, and build_level has to drop the unwanted ones.
    // Wheels alone do not need them; the brakes of the menu detail do, as they are node2 and
    // node3.
    o.node = (options.keep_all_meshes || (options.wheels && options.menu_detail) || options.with_node6) ? -1 : 0;
    o.reflections = options.reflections ? 1 : 0;
    o.builder_switch2 = options.builder_switch2 ? 1 : 0;
    o.textures = 1;
    o.paint = options.paint;
    o.computed_paint = options.computed_paint ? &*options.computed_paint : nullptr;
    o.livery_pack = options.livery_pack.get();
    o.texture_pack = options.texture_pack.get();
    o.alpha_test_cuts = 1;
    o.write_mask_mode = 1;
    o.base_level_only = 1;
    o.use_draw_colour = 1;
    o.clut_sets = clut_sets;
    o.morph_draws = morph_draws;
    o.expand_branches = morph_draws ? 1 : 0;
    return o;
}

namespace {

const char* const kWheelNames[4] = {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};

// A tyre block's embedded texture set, or empty when the block is not usable.
std::span<const std::uint8_t> tyre_texture_set(std::span<const std::uint8_t> tyre) {
    // The offset of the set lies in bytes 28 to 31 of the block, so a block of 32 bytes or fewer
    // has no room for a set behind it. An offset at or past the end also gives an empty span,
    // since subspan must not start beyond the size.
    if (tyre.size() <= 32) return {};
    const std::uint32_t at = rd32(tyre, 28);
    if (at >= tyre.size()) return {};
    return tyre.subspan(at);
}

// A block that is empty, of another kind or malformed counts as not given, so a bad wheel car
// falls back to the car's own wheels instead of failing the load.
std::optional<CarFile> as_car_file(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || !CarFile::is_car(bytes)) return std::nullopt;
    try {
        return CarFile::parse(bytes);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// Needs the model's bounds to be computed. A body 4.5 long and reaching 0.9 to each side gets a
// wheelbase of 2.7, a half width of 0.86 and a track of 1.72 - 0.22 = 1.5; the tyres' outer faces
// then lie at 0.75 + 0.11 = 0.86, 0.04 inside the body's side.
WheelSpec default_wheel_spec(const scene::Model& model) {
    WheelSpec w;
    w.wheelbase = 0.6f * (model.bounds_max[2] - model.bounds_min[2]);
    const float half = std::max(std::fabs(model.bounds_min[0]), std::fabs(model.bounds_max[0])) - 0.04f;
    const float track = 2.0f * half - 0.22f;
    w.track = {track, track};
    w.width = {0.22f, 0.22f};
    w.radius = {0.32f, 0.32f};
    w.sidewall = {0.1f, 0.1f};
    return w;
}

// Holds references only: the options, the parsed file, the VXM1 data and the name must outlive it.
struct Assembly {
    const CarModelOptions& options;
    const CarFile& file;
    const vxm1::Vxm1& vxm1;
    const std::string& name;

    void add_wheels(scene::Model& model, int level, const vxm1::Options& build, const std::vector<scene::Mesh>& front,
                    const std::vector<scene::Mesh>& rear, bool brakes) const;
    scene::Model build_level(int level, std::vector<vxm1::ClutSet>* clut_sets, vxm1::MorphDraws* morph_draws) const;
};

void Assembly::add_wheels(scene::Model& model, int level, const vxm1::Options& build,
                          const std::vector<scene::Mesh>& front, const std::vector<scene::Mesh>& rear,
                          bool brakes) const {
    const std::optional<CarFile> other = as_car_file(options.wheel_car);
    // The wheel car replaces wheels and tyre block at level 0 only. Higher levels start from the
    // car's own file and turn to the wheel car's rim only when that yields no mesh.
    const bool other_here = other && level == 0;
    const CarFile& wheel_file = other_here ? *other : file;

    std::span<const std::uint8_t> first;
    // Tells whether the rim may get the even rim light below; a wheel given through wheel_model
    // does not set it.
    bool custom = false;
    if (other_here) {
        if (!options.rim.empty()) {
            first = options.rim;
            custom = true;
        } else if (!options.wheel_model.empty()) {
            first = options.wheel_model;
        } else {
            first = other->wheel;
            custom = true;
        }
    } else {
        first = !options.wheel_model.empty() ? options.wheel_model : file.wheel;
    }

    // The same build at level 0, for the fallbacks: a wheel file may have no mesh at a higher
    // level while its level 0 has one.
    vxm1::Options base = build;
    base.lod = 0;
    scene::Model wheel;
    // The first load's error is kept rather than thrown, because a later source may still supply a
    // wheel.
    std::optional<std::string> message;
    try {
        wheel = load_wheel_model(first, build, "wheel");
    } catch (const FormatError& e) {
        message = e.what();
        wheel = scene::Model{};
    }
    if (wheel.meshes.empty() && level > 0) {
        try {
            wheel = load_wheel_model(first, base, "wheel");
        } catch (const FormatError&) {
            wheel = scene::Model{};
        }
    }
    if (wheel.meshes.empty() && level > 0 && other) {
        if (!options.rim.empty()) {
            wheel = load_wheel_model(options.rim, base, "wheel");
            custom = true;
        } else if (options.wheel_model.empty() && !other->wheel.empty()) {
            wheel = load_wheel_model(other->wheel, base, "wheel");
            custom = true;
        }
    }
    // Last resort, so the callback is not run when an earlier source gave a mesh. Its bytes are
    // used only if they are recognised as a rim.
    if (wheel.meshes.empty() && options.rim_source) {
        const std::optional<std::vector<std::uint8_t>> rim = options.rim_source();
        if (rim && is_rim(*rim)) {
            wheel = load_wheel_model(*rim, base, "wheel");
            custom = options.even_rim_light;
        }
    }
    // Only a failed first load is reported here. If it succeeded but gave no mesh, and nothing
    // else did, the car continues with tyres and no rims.
    if (wheel.meshes.empty() && message) throw FormatError(*message);
    if (options.even_rim_light && custom && !is_glb_rim(unwrap_rim(first))) even_rim_light(wheel);

    // Tyre block.
    std::int32_t tyre_texture = -1;
    TyreShape tyre;
    // These values stand when the tyre block has no usable texture set; otherwise the block's own
    // replace them further down.
    tyre.tread_count = 2;
    tyre.flags = 0;
    tyre.specular_exponent = 8.0f;
    const std::span<const std::uint8_t> set = tyre_texture_set(wheel_file.tyre);
    if (!set.empty()) {
        // Marks where the tyre's textures begin, so the loop below leaves the body's textures
        // alone.
        const std::size_t before = model.textures.size();
        tyre_texture = vxm1::decode_texture_set(set, model.textures, "tyre_", 0, nullptr, nullptr, nullptr, nullptr, false);
        const texture_pack::Pack* pack = options.texture_pack.get();
        std::vector<std::uint64_t> keys;
        if (pack != nullptr && model.textures.size() > before) {
            // The keys come from the wheel car's tyre block or the callback's and are matched by
            // position: the third decoded tyre texture uses keys[2]. Any failure here costs only
            // the lookup by key, not the load.
            try {
                std::optional<std::vector<std::uint8_t>> held;
                std::span<const std::uint8_t> key_block;
                if (other) {
                    key_block = other->tyre;
                } else if (options.tyre_block_source) {
                    held = options.tyre_block_source();
                    if (held) key_block = *held;
                }
                const std::span<const std::uint8_t> key_set = tyre_texture_set(key_block);
                if (!key_set.empty()) keys = texture_pack::keys_of_set(key_set, 0);
            } catch (const std::exception&) {
                keys.clear();
            }
        }
        for (std::size_t i = before; i < model.textures.size(); ++i) {
            scene::Texture& t = model.textures[i];
            if (pack != nullptr) {
                std::shared_ptr<const texture_pack::Image> picture;
                // The lookup gets a bare pointer, so the texel count must equal width times height
                // first. A match by content wins; the key by position is tried only after it.
                if (t.texels.size() == std::size_t{t.width} * t.height)
                    picture = texture_pack::replacement(pack, t.width, t.height, t.texels.data());
                if (!picture && i - before < keys.size()) picture = pack->find(keys[i - before]);
                if (picture) {
                    // The picture may differ in size from the decoded texture, so both dimensions
                    // and the texels change together.
                    t.width = picture->width;
                    t.height = picture->height;
                    t.texels = picture->texels;
                    t.nearest = 0;
                }
            }
            t.clamp_u = 0;
            t.clamp_v = 1;
            t.base_level_only = 1;
        }
        // A non-empty set implies a block longer than 32 bytes, so the reads at 16, 20 and 24 stay
        // inside it.
        const ByteView view(wheel_file.tyre);
        const std::uint32_t count = view.u32(16);
        // Kept within 1 to 8: a stored 0 becomes 1 and a stored 12 becomes 8.
        tyre.tread_count = static_cast<float>(count == 0 ? 1u : std::min(count, 8u));
        tyre.flags = view.u32(20);
        tyre.specular_exponent = view.f32(24);
    }

    const TyreDetail detail = (options.menu_detail || other_here) ? menu_tyre_detail() : race_tyre_detail(level);
    const WheelSpec spec = options.wheel_spec ? *options.wheel_spec : default_wheel_spec(model);

    // Taken before the wheel's textures are appended. They are added once, and all four wheel
    // copies refer to them through this offset.
    const std::int32_t w0 = static_cast<std::int32_t>(model.textures.size());
    for (scene::Texture& t : wheel.textures) model.textures.push_back(std::move(t));

    // Wheels 0 and 1 are the front axle at negative z; odd wheels stand at positive x. With track
    // 1.5 and wheelbase 2.7, wheel 1 is centred at x 0.75, z -1.35 and wheel 2 at x -0.75, z 1.35.
    for (int w = 0; w < 4; ++w) {
        const int a = w < 2 ? 0 : 1;
        const bool odd = (w % 2) != 0;
        const float x0 = odd ? 0.5f * spec.track[a] : -0.5f * spec.track[a];
        const float z0 = w < 2 ? -0.5f * spec.wheelbase : 0.5f * spec.wheelbase;
        const float y0 = spec.radius[a];
        // Scale from wheel model units to metres. Radius 0.32 and sidewall 0.1 give 0.245, which
        // is a quarter of the sidewall more than radius minus sidewall, 0.22.
        const float k = spec.radius[a] - 0.75f * spec.sidewall[a];
        const float h = 0.5f * spec.width[a];
        const std::string wheel_name = kWheelNames[w];

        for (const scene::Mesh& source : wheel.meshes) {
            scene::Mesh m = source;
            m.name = wheel_name;
            for (scene::Primitive& p : m.primitives)
                if (p.texture >= 0) p.texture += w0;
            for (scene::Vertex& v : m.vertices) {
                // Model x 0 lands on the outer edge of the tyre's width: with h 0.11 and track 1.5
                // that is x -0.86 on even wheels and 0.86 on odd ones.
                const float across = v.position[0] * k - h;
                // Odd wheels are turned half round the vertical axis by negating both x and z.
                // That is a rotation, not a mirror image, so the triangles keep their winding.
                if (odd) {
                    v.position[0] = x0 - across;
                    v.position[2] = z0 - k * v.position[2];
                    v.normal[0] = -v.normal[0];
                    v.normal[2] = -v.normal[2];
                } else {
                    v.position[0] = x0 + across;
                    v.position[2] = z0 + k * v.position[2];
                }
                v.position[1] = y0 + k * v.position[1];
            }
            model.meshes.push_back(std::move(m));
        }

        if (brakes) {
            for (const scene::Mesh& source : (w < 2 ? front : rear)) {
                // Brake meshes come from the car's own build, so their texture indices are already
                // right and must not be shifted by w0.
                scene::Mesh m = source;
                m.name = wheel_name + "_brake";
                for (scene::Vertex& v : m.vertices) {
                    const float across = v.position[0] * k - h;
                    // Only x is mirrored here, so the brake parts keep their front-to-back
                    // position on both sides, which a half turn would reverse.
                    v.position[0] = odd ? x0 - across : x0 + across;
                    v.position[1] = y0 + k * v.position[1];
                    v.position[2] = z0 + k * v.position[2];
                    if (odd) v.normal[0] = -v.normal[0];
                }
                // Mirroring one axis reverses the winding, so two corners of each triangle are
                // swapped to restore it. The bound skips an incomplete last triangle.
                if (odd)
                    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
                model.meshes.push_back(std::move(m));
            }
        }

        TyreShape shape = tyre;
        shape.radius = spec.radius[a];
        shape.width = spec.width[a];
        shape.sidewall = spec.sidewall[a];
        // Spreads the four wheels' phases so that no two are alike: about 0.618, 0.236, 0.854 and
        // 0.472 for wheels 0 to 3.
        const float turns = static_cast<float>(w + 1) * 0.618034f;
        const float phase = turns - std::floor(turns);
        for (scene::Mesh& m : build_tyre(shape, detail, tyre_texture, odd, phase)) {
            m.name = wheel_name + (m.name == "band" ? "_band" : "_tyre");
            // The tyre is built from the spec's own sizes, so it is moved and, on odd wheels,
            // turned, but not scaled by k.
            for (scene::Vertex& v : m.vertices) {
                if (odd) {
                    v.position[0] = x0 - v.position[0];
                    v.position[2] = z0 - v.position[2];
                    v.normal[0] = -v.normal[0];
                    v.normal[2] = -v.normal[2];
                } else {
                    v.position[0] = x0 + v.position[0];
                    v.position[2] = z0 + v.position[2];
                }
                v.position[1] = y0 + v.position[1];
            }
            model.meshes.push_back(std::move(m));
        }
    }
}

scene::Model Assembly::build_level(int level, std::vector<vxm1::ClutSet>* clut_sets,
                                   vxm1::MorphDraws* morph_draws) const {
    const vxm1::Options build = car_level_build_options(options, level, clut_sets, morph_draws);
    scene::Model model = vxm1::build_model(vxm1, build, name);

    const bool brakes = options.wheels && options.menu_detail;
    std::vector<scene::Mesh> front, rear;
    if (brakes || (options.with_node6 && !options.keep_all_meshes)) {
        std::vector<scene::Mesh> kept;
        for (scene::Mesh& m : model.meshes) {
            // Brake nodes are taken out even when all meshes are kept, because add_wheels puts
            // placed copies back, front ones on wheels 0 and 1 and rear ones on 2 and 3.
            if (brakes && m.name == "node2") {
                front.push_back(std::move(m));
            } else if (brakes && m.name == "node3") {
                rear.push_back(std::move(m));
            } else if (options.keep_all_meshes || m.name == "node0" || (options.with_node6 && m.name == "node6")) {
                kept.push_back(std::move(m));
            }
        }
        model.meshes = std::move(kept);
    }
    // Must follow the filter above, which looks for "node0", and precede mark_car_glass, which
    // examines only meshes named "body".
    for (scene::Mesh& m : model.meshes)
        if (m.name == "node0") m.name = "body";
    model.compute_bounds();
    if (options.wheels) add_wheels(model, level, build, front, rear, brakes);
    // Runs after add_wheels so that wheels, brakes and tyres carry the level too.
    for (scene::Mesh& m : model.meshes) m.lod = level;
    return model;
}

} // namespace

scene::Model load_car_model(std::span<const std::uint8_t> bytes, const CarModelOptions& given, const std::string& name) {
    CarModelOptions options = given;
    const CarBodyMod& mod = given.body_mod;
    if (given.resolve_paint && !given.computed_paint && !given.livery_pack) {
        // A modification's own name is asked for first. An active one without a name asks nothing,
        // since the car's name would bring the paint of the body it alters.
        const std::string asked = !mod.name.empty() ? mod.name : (mod.active() ? std::string() : name);
        if (!asked.empty()) {
            if (std::optional<ResolvedPaint> r = resolve_paint(asked, given.paint)) {
                options.paint = r->paint;
                // With a glb body only the paint number is taken over; the computed paint and
                // livery pack are left out.
                if (!mod.glb) {
                    options.computed_paint = r->computed_paint;
                    options.livery_pack = r->livery_pack;
                }
            }
        }
    }

    const CarFile file = CarFile::parse(bytes);
    const vxm1::Vxm1 vxm1 = vxm1::Vxm1::parse(file.model);
    const bool morphs = given.morph_draws_out != nullptr && !mod.active();
    // Both lists are emptied so nothing from an earlier call remains. This comes after parsing, so
    // a file that fails to parse leaves them untouched.
    if (given.morph_draws_out) given.morph_draws_out->clear();
    if (given.clut_sets_out) given.clut_sets_out->clear();

    const Assembly assembly{options, file, vxm1, name};
    scene::Model model;
    if (options.lod < 0) {
        model.name = name;
        // Node 0 decides the number of levels; a file without nodes gives none, and so a model
        // without car meshes.
        const int levels = vxm1.nodes.empty() ? 0 : vxm1_lod_count(vxm1, 0);
        for (int level = 0; level < levels; ++level) {
            std::vector<vxm1::ClutSet> sets;
            vxm1::MorphDraws morph;
            scene::Model part = assembly.build_level(level, &sets, morphs ? &morph : nullptr);
            mark_car_glass(part);
            // Must be read before this level's textures are appended. If 12 are already there, the
            // level's texture 3 becomes 15, while a negative index, meaning no texture, stays as
            // it is.
            const std::int32_t t = static_cast<std::int32_t>(model.textures.size());
            for (scene::Texture& tex : part.textures) model.textures.push_back(std::move(tex));
            for (scene::Mesh& m : part.meshes) {
                for (scene::Primitive& p : m.primitives)
                    if (p.texture >= 0) p.texture += t;
                model.meshes.push_back(std::move(m));
            }
            for (vxm1::ClutSet& set : sets) {
                if (set.first >= 0) set.first += t;
                if (given.clut_sets_out) given.clut_sets_out->push_back(std::move(set));
            }
            // Levels without entries are skipped, so a position in the caller's list is not a
            // level number.
            if (morphs && !morph.entries.empty()) {
                morph.rebase_textures(t);
                given.morph_draws_out->push_back(std::move(morph));
            }
        }
    } else {
        vxm1::MorphDraws morph;
        // A single level is not merged into anything, so its texture indices, colour table sets
        // and morph list need no shift.
        model = assembly.build_level(options.lod, given.clut_sets_out, morphs ? &morph : nullptr);
        mark_car_glass(model);
        if (morphs && !morph.entries.empty()) given.morph_draws_out->push_back(std::move(morph));
    }

    if (mod.active()) apply_body_mod(model, mod, name);
    if (options.livery_pack && !mod.glb &&
        std::any_of(model.meshes.begin(), model.meshes.end(), [](const scene::Mesh& m) { return m.lod > 0; })) {
        // Loads a plain level 0 without wheels as the source for the transfer. resolve_paint stays
        // false, so the paint already settled above is reused and the resolver is not asked twice.
        CarModelOptions first;
        first.lod = 0;
        first.paint = options.paint;
        first.computed_paint = options.computed_paint;
        first.livery_pack = options.livery_pack;
        first.body_mod.fit = mod.fit;
        const scene::Model source = load_car_model(bytes, first, name);
        livery_transfer::apply(model, source);
    }
    // Needed again because wheels, merged levels and a body modification all come after the bounds
    // taken in build_level.
    model.compute_bounds();
    return model;
}

std::optional<ResolvedPaint> resolve_paint(const std::string& car, int paint) {
    // The copy keeps the callable alive during the call even if it is replaced meanwhile. As the
    // mutex is free by then, a resolver may itself call set_paint_resolver without deadlock.
    std::shared_ptr<const PaintResolver> resolver;
    {
        const std::lock_guard lock(g_resolver_mutex);
        resolver = g_resolver;
    }
    if (!resolver || car.empty()) return std::nullopt;
    return (*resolver)(car, paint);
}

} // namespace torv
