/*
 * Turns a car file into the models a race draws: bodies for two lamp bands, wheels, brakes, moving
 * parts, shadow sources, wing and driver, with the lamps and camera mounts beside them. build
 * reads the sections in an order that matters, since the level switch and moving parts steer the
 * body models; files of the other kind branch off to build_vx3. Finished models pass through
 * to_gpu, which during make_unuploaded queues them in pending with the address of their slot.
 * upload_one or upload then fills the slots, so a slot must not move before that.
 */
#include "game/race/visuals/car_visual.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/car_visuals/body_fit.h"
#include "engine/car_visuals/brake_parts.h"
#include "engine/car_visuals/car_model.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/car_visuals/glb.h"
#include "engine/course/course_mesh.h"
#include "game/car/car_file.h"
#include "game/mdls/convert.h"
#include "game/mdls/registers.h"
#include "game/race/visuals/car_visual_build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::race {

namespace {

using torv::scene::Mesh;
using torv::scene::Model;
using torv::scene::Vertex;

// Written so that NaN fails as well as infinity, zero, negative values and 100 or more.
bool usable(float v) { return std::isfinite(v) && v > 0 && v < 100; }

} // namespace

namespace {

// The bytes with a "CIF0" info block marked "VXCI"; others unchanged.
std::vector<std::uint8_t> vx3_copy(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    // Below 64 bytes the copy is returned unchanged, so the offset at byte 4 is read only where it
    // exists.
    if (copy.size() >= 64) {
        // Held in 64 bits so that adding 4 cannot wrap round for an offset near the top of the
        // 32-bit range.
        const std::uint64_t at = torv::ByteView(copy).u32(4);
        if (at + 4 <= copy.size() && std::memcmp(copy.data() + at, "CIF0", 4) == 0) std::memcpy(copy.data() + at, "VXCI", 4);
    }
    return copy;
}

// Gives 0 to 3 for front left, front right, rear left and rear right, or -1 for a mesh that
// belongs to the body. Callers rely on this order: below 2 is the front axle and an odd number is
// the right side.
int vx3_wheel_of(const std::string& name) {
    int w = -1;
    const char* const names[4] = {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};
    for (int i = 0; i < 4; ++i)
        if (name.find(names[i]) != std::string::npos) w = i;
    return w;
}

} // namespace

// Tries the bytes as they are first; the copy with the changed mark is made only when the "CIF0"
// block is really there, so most foreign files are turned down cheaply.
bool CarVisual::is_vx3_car(std::span<const std::uint8_t> bytes) {
    if (torv::CarFile::is_car(bytes)) return true;
    if (bytes.size() < 64) return false;
    const std::uint64_t at = torv::ByteView(bytes).u32(4);
    if (at + 4 > bytes.size() || std::memcmp(bytes.data() + at, "CIF0", 4) != 0) return false;
    return torv::CarFile::is_car(vx3_copy(bytes));
}

// Builds the same slots as build does, but from one loaded model that holds body, wheels and
// shadow meshes together and is sorted apart by mesh name. Lamps, camera mounts and brakes may
// fail without stopping the car; a body with nothing to draw throws.
void CarVisual::build_vx3(std::span<const std::uint8_t> file, const Options& options, const std::string& name) {
    const std::vector<std::uint8_t> copy = vx3_copy(file);
    vx3 = true;

    // A lamp block that cannot be read leaves the car without lamps rather than without a model.
    try {
        lamps = torv::race::CarLampSet::parse(torv::CarFile::parse(copy).info);
    } catch (const std::exception&) {
        lamps = {};
    }
    camera_mounts.clear();
    try {
        const std::span<const std::uint8_t> info = torv::CarFile::parse(copy).info;
        // 112 bytes cover the mount count at 104 and the table offset at 108.
        if (info.size() >= 112) {
            const torv::ByteView view(info);
            const std::uint64_t count = std::min<std::uint64_t>(view.u32(104), kMaxCameraMounts);
            const std::uint64_t table = view.u32(108);
            for (std::uint64_t i = 0; i < count; ++i) {
                // Entries lie 64 bytes apart and 32 of them must be present: with a table at 200,
                // entry 2 is read at 328. An entry outside the block is skipped and the next one
                // still tried.
                const std::uint64_t at = table + 64 * i;
                if (!view.has(at, 32)) continue;
                camera_mounts.push_back(camera_mount_at(info, at));
            }
        }
    } catch (const std::exception&) {
        camera_mounts.clear();
    }

    torv::WheelSpec ws;
    ws.wheelbase = spec_.wheelbase;
    ws.track = {2 * spec_.front_half_track, 2 * spec_.rear_half_track};
    ws.width = {spec_.front_tyre_width, spec_.rear_tyre_width};
    ws.radius = {spec_.front_tyre_radius, spec_.rear_tyre_radius};
    // The radius left between rim and tread, divided by 0.75 and at least 0.01: radii of 0.31 and
    // 0.2 give about 0.147.
    ws.sidewall = {std::max((spec_.front_tyre_radius - spec_.front_rim_radius) / 0.75f, 0.01f),
                   std::max((spec_.rear_tyre_radius - spec_.rear_rim_radius) / 0.75f, 0.01f)};

    // One pass for each lamp band, differing in builder_switch2. The first pass also keeps the
    // extra meshes and supplies the shadow sources, wheels, levels and box; from the second only
    // the body is used.
    for (int b = 0; b < 2; ++b) {
        torv::CarModelOptions o;
        o.lod = -1;
        o.keep_all_meshes = b == 0;
        o.reflections = true;
        o.paint = options.paint;
        o.wheels = true;
        o.wheel_spec = ws;
        o.builder_switch2 = b == 1;
        o.texture_pack = options.texture_pack;
        Model model = torv::load_car_model(copy, o, name);

        if (b == 0) {
            // The order is the order of the shadow_sources slots: node1 fills 0, node6 fills 1 and
            // node5 fills 2.
            const char* const sources[3] = {"node1", "node6", "node5"};
            for (std::size_t k = 0; k < 3; ++k) {
                Model shadow;
                shadow.name = name;
                // Maps a texture's number in the whole model to its number in this shadow model,
                // so a texture is carried over once and only if a primitive uses it. A primitive
                // with a number out of range keeps it unchanged.
                std::vector<std::int32_t> map(model.textures.size(), -1);
                for (const Mesh& m : model.meshes) {
                    if (m.name != sources[k]) continue;
                    Mesh copy_mesh = m;
                    for (auto& p : copy_mesh.primitives) {
                        if (p.texture < 0 || static_cast<std::size_t>(p.texture) >= model.textures.size()) continue;
                        auto& slot = map[static_cast<std::size_t>(p.texture)];
                        if (slot < 0) {
                            slot = static_cast<std::int32_t>(shadow.textures.size());
                            shadow.textures.push_back(model.textures[static_cast<std::size_t>(p.texture)]);
                        }
                        p.texture = slot;
                    }
                    shadow.meshes.push_back(std::move(copy_mesh));
                }
                shadow.compute_bounds();
                shadow_sources[k] = std::move(shadow);
            }
            // The shadow copies are taken by now; left in, these meshes would be sorted into the
            // body below and drawn with it.
            std::erase_if(model.meshes, [](const Mesh& m) { return m.name.rfind("node", 0) == 0; });
        }

        std::vector<Mesh> body;
        std::array<std::vector<Mesh>, 4> wheel_meshes;
        for (Mesh& m : model.meshes) {
            const int w = vx3_wheel_of(m.name);
            if (w < 0) {
                body.push_back(std::move(m));
                continue;
            }
            // The second pass would only repeat the wheels. Meshes with "_band" in their name are
            // dropped in both passes.
            if (b != 0 || m.name.find("_band") != std::string::npos) continue;
            const bool front = w < 2;
            const bool right = (w & 1) != 0;
            const float half_track = front ? spec_.front_half_track : spec_.rear_half_track;
            const float tx = right ? half_track : -half_track;
            // The front axle lies at negative z, in keeping with the body matrix, whose third
            // column is minus ahead.
            const float z_axle = front ? -0.5f * spec_.wheelbase : 0.5f * spec_.wheelbase;
            const float wt = front ? spec_.front_tyre_width : spec_.rear_tyre_width;
            const float rt = front ? spec_.front_tyre_radius : spec_.rear_tyre_radius;
            const float rr = front ? spec_.front_rim_radius : spec_.rear_rim_radius;
            // Brings the wheel from its place on the car to the space wheel_matrix expects: the
            // origin on the axle at the outer face, in units of the rim radius. For a left wheel
            // with half track 0.75, tyre width 0.2 and rim radius 0.2, a vertex at x = -0.85
            // becomes -0.1 from the wheel's centre and then (0.1 - 0.1) / 0.2 = 0.
            for (auto& v : m.vertices) {
                float x = v.position[0] - tx;
                float z = v.position[2] - z_axle;
                // Undoes in advance the half turn wheel_matrix gives right wheels. Negating both x
                // and z is a rotation, not a mirror, so the triangles keep their winding; the
                // normals must turn with them.
                if (right) {
                    x = -x;
                    z = -z;
                    v.normal[0] = -v.normal[0];
                    v.normal[2] = -v.normal[2];
                }
                v.position[0] = (0.5f * wt + x) / rr;
                // The wheels stand on y = 0 in the model, so taking off the tyre radius puts the
                // axle at 0.
                v.position[1] = (v.position[1] - rt) / rr;
                v.position[2] = z / rr;
            }
            wheel_meshes[static_cast<std::size_t>(w)].push_back(std::move(m));
        }
        if (body.empty()) throw torv::FormatError("The car's body has nothing to draw.");

        if (b == 0) {
            bool first = true;
            for (const Mesh& m : body) {
                levels = std::max(levels, m.lod + 1);
                for (const auto& v : m.vertices)
                    for (std::size_t i = 0; i < 3; ++i) {
                        if (first || v.position[i] < box[i]) box[i] = v.position[i];
                        if (first || v.position[i] > box[i + 3]) box[i + 3] = v.position[i];
                        // Cleared only after the third axis, so that the first vertex sets all
                        // three lows and highs; otherwise the starting contents of box would count
                        // in y and z.
                        if (i == 2) first = false;
                    }
            }
            for (std::size_t w = 0; w < 4; ++w) {
                if (wheel_meshes[w].empty()) continue;
                Model wheel;
                wheel.name = name + "/wheel";
                // A copy, because the other wheels and the body still need the textures; the body
                // takes them by move afterwards, so this block has to come first.
                wheel.textures = model.textures;
                wheel.meshes = std::move(wheel_meshes[w]);
                wheel.compute_bounds();
                to_gpu(wheels[w][0], std::move(wheel), false);
            }
        }
        Model car;
        car.name = name;
        car.textures = std::move(model.textures);
        car.bounds_min = model.bounds_min;
        car.bounds_max = model.bounds_max;
        car.meshes = std::move(body);
        to_gpu(bodies[static_cast<std::size_t>(b)], std::move(car), false);
    }

    // Brakes are an extra here: without a usable brake file the car is complete at this point.
    if (options.brake_parts.empty() || !torv::BrakeParts::is_brake_bin(options.brake_parts)) return;
    torv::BrakeParts parts;
    std::pair<torv::BrakeRecord, torv::BrakeRecord> records;
    float exponent = 0;
    try {
        parts = torv::BrakeParts::parse(options.brake_parts, options.texture_pack.get());
        const torv::CarFile f = torv::CarFile::parse(copy);
        records = torv::parse_brake_records(f.info);
        // 28 bytes are needed for the float at 24; a shorter block leaves the exponent at 0.
        if (f.tyre.size() >= 28) exponent = torv::ByteView(f.tyre).f32(24);
    } catch (const std::exception&) {
        return;
    }
    try {
        // If a wheel fails part way, the brakes already handed to to_gpu stay and the remaining
        // ones are left out.
        for (std::size_t i = 0; i < 4; ++i) {
            const bool front = i < 2;
            const bool right = (i & 1) != 0;
            const float wt = front ? spec_.front_tyre_width : spec_.rear_tyre_width;
            // The same sideways step that wheel_frame adds. Taking it off the vertices measures
            // them from the tyre's outer face, so that frame puts them back in place: a tyre 0.2
            // wide shifts them by 0.1.
            const float h = right ? 0.5f * wt : -0.5f * wt;
            const torv::BrakeRecord& record = front ? records.first : records.second;
            Model brake = torv::build_brake_parts(parts, record, right, exponent);
            if (!brake.meshes.empty()) {
                for (Mesh& m : brake.meshes)
                    for (auto& v : m.vertices) v.position[0] -= h;
                to_gpu(brakes[i], std::move(brake), false);
            }
            Model glow = torv::build_brake_glow(parts, record, right);
            if (!glow.meshes.empty()) {
                for (Mesh& m : glow.meshes)
                    for (auto& v : m.vertices) v.position[0] -= h;
                to_gpu(brake_glows[i], std::move(glow), false);
            }
        }
    } catch (const std::exception&) {
    }
}

// Picks a wheel's detail from a * b / c, 0 being the finest choice for the largest value: 0.5 * 2
// / 20 = 0.05 gives 1. The limits belong to the coarser side, so exactly 0.03 gives 2. A c of
// zero, below zero or NaN gives 0 and avoids the division.
int forelap_wheel_detail(float a, float b, float c) {
    if (!(c > 0)) return 0;
    const float v = a * b / c;
    if (v > 0.09f) return 0;
    if (v > 0.03f) return 1;
    if (v > 0.001f) return 2;
    return 3;
}

namespace {

// Tells to_gpu to queue instead of upload. It is set per thread, so a car being built on a loading
// thread does not change what to_gpu does on another.
thread_local bool t_unuploaded = false;

// Clears the flag however the construction ends.
struct Unuploaded {
    // The flag is not counted: the end of an inner guard would clear it for an outer one, so
    // guards must not be nested.
    Unuploaded() { t_unuploaded = true; }
    ~Unuploaded() { t_unuploaded = false; }
    Unuploaded(const Unuploaded&) = delete;
    Unuploaded& operator=(const Unuploaded&) = delete;
};

// A section from its offset to the end of the file; empty when absent or outside.
std::span<const std::uint8_t> section(std::span<const std::uint8_t> file, std::uint32_t offset) {
    // Offset 0 marks an absent section, as the file's own header stands there.
    if (offset == 0 || offset >= file.size()) return {};
    return file.subspan(offset);
}

std::uint64_t triangles(const Mesh& mesh) { return mesh.indices.size() / 3; }

bool has_indices(const Model& model) {
    return std::any_of(model.meshes.begin(), model.meshes.end(), [](const Mesh& m) { return !m.indices.empty(); });
}

// The model keeping, in every mesh, only the primitives whose flag bit 0x02 is `glow`; meshes
// left without primitives are dropped.
Model keep_primitives(const Model& model, bool glow) {
    // Only the primitive lists are thinned; vertices and indices stay whole, so the index ranges
    // of the primitives that remain are still right.
    Model out = model;
    for (auto& mesh : out.meshes)
        std::erase_if(mesh.primitives, [&](const torv::scene::Primitive& p) { return ((p.flags & 0x02u) != 0) != glow; });
    std::erase_if(out.meshes, [](const Mesh& m) { return m.primitives.empty(); });
    return out;
}

// A mod car's own glTF body, its paint materials recoloured, its reflective meshes kept; each
// of its pictures (not the "white" the loader puts first) replaced by the pack's picture of
// its key, as the disc's textures are.
Model load_own_body(std::span<const std::uint8_t> bytes, const std::optional<std::array<float, 3>>& paint,
                    const std::string& name, const torv::texture_pack::Pack* pack) {
    torv::GlbOptions options;
    options.paint = paint;
    options.reflections = true;
    options.max_texture_size = 8192;
    Model model = torv::load_glb(bytes, options, name);
    // Done after loading, since the pack's pictures take the place of textures already in the
    // model.
    torv::replace_glb_textures(model, pack);
    return model;
}

// Moves points as the fit moves a body's vertices.
void fit_points(const std::vector<std::array<float, 3>*>& points, const torv::BodyFit& fit) {
    // The points become the vertices of a throwaway mesh, so lamps and cameras go through the very
    // code that moves the body and cannot drift from it. Vertex k belongs to point k, which is how
    // the results find their way back.
    Model model;
    Mesh mesh;
    mesh.name = "points";
    for (const auto* p : points) {
        Vertex v;
        v.position = *p;
        mesh.vertices.push_back(v);
    }
    model.meshes.push_back(std::move(mesh));
    torv::fit_body(model, fit);
    for (std::size_t k = 0; k < points.size(); ++k) *points[k] = model.meshes[0].vertices[k].position;
}

std::vector<std::uint32_t> float_bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    out.reserve(values.size());
    // Keeps the bit pattern instead of converting the number: 1.0 becomes 0x3F800000, not 1.
    for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

} // namespace

// Makes a car whose models still wait in pending. Unusable dimensions throw before anything is
// built, and an error from build passes through with the half-made car released.
std::unique_ptr<CarVisual> CarVisual::make_unuploaded(torv::render::GpuContext* context,
                                                      std::span<const std::uint8_t> model,
                                                      std::span<const std::uint8_t> paint, const CarSpec& spec,
                                                      const Options& options, const std::string& code) {
    for (float v : {spec.wheelbase, spec.front_half_track, spec.rear_half_track, spec.front_tyre_radius,
                    spec.rear_tyre_radius, spec.front_tyre_width, spec.rear_tyre_width})
        if (!usable(v)) throw torv::FormatError("the car's dimensions are not usable");
    // Must live until build has returned, or the later models would be uploaded at once on this
    // thread.
    const Unuploaded deferred;
    std::unique_ptr<CarVisual> visual(new CarVisual);
    visual->context_ = context;
    visual->spec_ = spec;
    visual->paint_ = options.paint;
    visual->code_ = code;
    visual->body_ = options.body;
    visual->pack_ = options.texture_pack;
    visual->build(model, paint, options);
    return visual;
}

// Steps run in order of need: the level switch before the level count, the moving parts before the
// bodies, the own body before both bands are built. What throws here ends the car; the own body,
// driver and moving parts handle their own loading failures and are left out instead.
void CarVisual::build(std::span<const std::uint8_t> file, std::span<const std::uint8_t> paint_bytes,
                      const Options& options) {
    namespace cb = car_build;
    // A file that starts with "CAR4" skips the other test. One that is neither kind goes on to the
    // parser below.
    if (file.size() < 4 || std::memcmp(file.data(), "CAR4", 4) != 0) {
        if (is_vx3_car(file)) {
            build_vx3(file, options, code_);
            return;
        }
    }
    // Set before the first to_gpu, which weighs the reflections with these values.
    env_off = options.env_off;
    env_base = options.env_base;
    env_falloff = options.env_falloff;
    timezone = options.timezone;

    const car::CarFile sections = car::CarFile::parse(file);
    const auto body_set = section(file, sections.body);
    const auto wheel_set = section(file, sections.wheel);
    const auto front_tyres = section(file, sections.front_tire);
    auto rear_tyres = section(file, sections.rear_tire);
    // A file without rear tyres wears the front set on both axles.
    if (rear_tyres.empty()) rear_tyres = front_tyres;
    const bool has_info = sections.info != 0 && sections.info < file.size();

    // Paints.
    const auto own_paint = section(file, sections.paint);
    // The file's own paint section wins over the paints handed in.
    const auto paints = own_paint.empty() ? paint_bytes : own_paint;
    std::vector<std::uint8_t> body_bytes;
    // A paint number past the end takes the last paint: with 5 paints, a request for 9 uses number
    // 4. Without paints the body is taken as it is.
    if (const unsigned count = car::paint_count(paints); count > 0)
        body_bytes = car::apply_paint(body_set, paints, std::min(count - 1, static_cast<unsigned>(options.paint)));
    else
        body_bytes.assign(body_set.begin(), body_set.end());
    // A view into body_bytes, which has to outlive the steps below that read the body.
    const std::span<const std::uint8_t> body(body_bytes);

    const mdls::Header header = mdls::read_header(body);
    read_level_switch(body);

    if (!options.wing.empty() && has_info) build_wing(file, sections.info, options);

    // Body levels and the merged far level.
    const std::int32_t level_count = wheels_in_body ? 2 : std::clamp(select_count, 1, 3);
    // When the body set draws the wheels itself, two levels are built from it, and a third, if the
    // switch has one, comes from body and wheels merged into one set.
    std::optional<cb::MergedSet> merged;
    if (wheels_in_body && select_count > 2 && !wheel_set.empty()) merged = cb::merged_far_level(body, wheel_set);

    // Still registers of both bands.
    Still still;
    std::optional<mdls::Script> script;
    // A program that cannot be parsed clears both bands, even if the first had been filled, so the
    // two bodies never mix still registers with none.
    try {
        script = mdls::Script::parse(body);
        for (int b = 0; b < 2; ++b)
            still[static_cast<std::size_t>(b)] = float_bits(mdls::still_registers(
                *script, {{"brake", float(b)}, {"taillamp", float(b)}, {"timezone", float(timezone)}}));
    } catch (const torv::FormatError&) {
        script.reset();
        still = {};
    }

    if (script && !script->code.empty()) read_moving_parts(body, *script);

    const bool fit = body_ && body_->has_fit;

    // Asked for after the moving parts are read, because a body that loads discards them.
    const std::optional<Model> own = own_body();
    build_bodies(body, level_count, merged ? &*merged : nullptr, still, own, options.wing.empty() ? 0 : 1, fit);

    // The parts' matrices of the still car.
    if (moving) {
        // Uses band 0's registers, so the parts have their resting matrices before the script is
        // first run.
        mdls::ScriptState state(moving->script);
        state.registers = still[0];
        moving->part_matrices = part_matrices(state);
    }

    build_brakes(body, level_count);
    if (!wheel_set.empty()) build_wheels(wheel_set, front_tyres, rear_tyres);
    // Model 0 is the body itself; shadow sources exist only from the second model on.
    // build_shadow_sources takes 1 from the count and relies on this test.
    if (header.models >= 2) build_shadow_sources(body, header.models, fit);
    read_cameras(file, fit);

    build_driver(file, options, code_);

    // The lamp reader is entered only with at least 48 bytes of info block left in the file.
    if (has_info && file.size() - sections.info >= 48) read_lamp_set(file, sections.info, options, fit);
}

// The level switch at the top of the body's program.
void CarVisual::read_level_switch(std::span<const std::uint8_t> body) {
    namespace cb = car_build;
    const cb::ProgramWalk walk = cb::walk_program(body);
    // Switches inside others are passed over; the first at depth 0 is the one that chooses the
    // body level. If there is none, or its position is 0, the level fields keep their defaults.
    const auto top = std::find_if(walk.switches.begin(), walk.switches.end(), [](const cb::Switch& s) { return s.depth == 0; });
    if (top != walk.switches.end() && top->position != 0) {
        lod_centre = {top->words[0], top->words[1], top->words[2]};
        lod_size = top->words[3];
        // The branch count is unsigned in the file; the cap keeps it from turning negative in the
        // signed field.
        select_count = static_cast<std::int32_t>(std::min<std::uint32_t>(top->branches, 0x7FFFFFFF));
    }
    wheels_in_body = walk.reads46;
}

// The wing model at its place on the info block.
void CarVisual::build_wing(std::span<const std::uint8_t> file, std::uint32_t info, const Options& options) {
    namespace cb = car_build;
    // Without a place on the info block no wing is built, even if the options bring one.
    if (const auto place = cb::read_wing_place(file, info)) {
        wing_place = place->place;
        wing_scale = place->scale;
        Model model = cb::build_levels(options.wing, 0, cb::default_scene(), 3, 0, code_ + "/wing", pack_);
        if (!model.meshes.empty()) {
            // One more than the highest level found: meshes at levels 0 and 2 give 3.
            for (const auto& m : model.meshes) wing_levels = std::max(wing_levels, m.lod + 1);
            to_gpu(wing, std::move(model), false);
        }
    }
}

// Moving parts; past kMaxMoving registers or parts the reads count as failed.
void CarVisual::read_moving_parts(std::span<const std::uint8_t> body, const mdls::Script& script) {
    try {
        const mdls::RegisterReads reads = mdls::register_reads(body, 0);
        // The bound is checked before anything is built, since body variants and part models are
        // made for the registers and parts accepted here.
        const bool bounded = reads.turns.size() <= kMaxMoving && reads.registers.size() <= kMaxMoving;
        if (bounded && (!reads.turns.empty() || !reads.registers.empty())) {
            moving = std::make_unique<Moving>();
            moving->script = script;
            const auto cell = [&](const char* name) {
                const std::uint32_t c = script.host_cell(name);
                // The script's value for a missing cell becomes -1, so that a name the program
                // does not use can be told from cell 0.
                return c == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(c);
            };
            moving->time = cell("time");
            moving->engine_rpm = cell("engineRPM");
            moving->pedal_left = cell("pedalLeft");
            moving->pedal_right = cell("pedalRight");
            moving->brake = cell("brake");
            moving->taillamp = cell("taillamp");
            moving->timezone = cell("timezone");
            moving->registers = reads.registers;
            for (const auto& turn : reads.turns) {
                Moving::Part part;
                part.kind = turn.command;
                part.register_number = turn.register_number;
                // The rest matrix and its inverse are stored once, so part_matrices needs no
                // inversion when it runs.
                part.rest.m = turn.matrix;
                part.rest_inverse = Moving::Part::inverse(part.rest);
                moving->parts.push_back(std::move(part));
            }
        }
    } catch (const torv::FormatError&) {
        // Drops a half-filled record, after which the whole body is built as one still model.
        moving.reset();
    }
}

// The own body of a mod car, in place of the disc's; none when it does not load.
std::optional<torv::scene::Model> CarVisual::own_body() {
    std::optional<Model> own;
    if (body_ && body_->model) {
        try {
            Model loaded = load_own_body(*body_->model, body_->has_paint ? std::optional(body_->paint) : std::nullopt,
                                         code_ + "/own", pack_.get());
            // The mean ride height plus the mod's own offset, taken off every vertex: 0.13 front
            // and rear with an offset of 0.02 lower the body by 0.15.
            const float h = std::fma(0.5f, spec_.front_ride_height + spec_.rear_ride_height, body_->height_offset);
            for (auto& mesh : loaded.meshes) {
                // The own body has a single level, so every mesh goes to the nearest one.
                mesh.lod = 0;
                for (auto& v : mesh.vertices) v.position[1] -= h;
                for (auto& p : mesh.primitives)
                    if (p.flags & 0x10u) {
                        p.view_angle = 1;
                        p.reflection_color1 = {1, 1, 1};
                        p.reflection_color2 = {0, 0, 0};
                    }
            }
            loaded.compute_bounds();
            own = std::move(loaded);
            // The parts and registers describe the model this body replaces and would move pieces
            // that are no longer drawn. Being the last step, it is not reached when loading fails,
            // and the moving parts then stay.
            moving.reset();
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car %s: its body of its own (%s): %s; the model's is drawn",
                              code_.c_str(), body_->path.c_str(), e.what());
        }
    }
    return own;
}

// Both lamp bands' bodies, with their morph bands and moving parts; the levels, box and
// present levels from band 0.
void CarVisual::build_bodies(std::span<const std::uint8_t> body, std::int32_t level_count,
                             const car_build::MergedSet* merged, const Still& still,
                             const std::optional<torv::scene::Model>& own, std::int32_t wing_preset, bool fit) {
    namespace cb = car_build;
    // The body of band b with part filter `filter` and forced float registers.
    const auto build_body = [&](int b, std::int32_t filter, const std::map<std::uint16_t, float>& forced) {
        // Starts from the band's scene and its still registers. The forced values are how the
        // variants for the morph band differ from the plain body.
        mdls::Scene scene = cb::body_scene(b != 0, timezone, wing_preset);
        scene.blends = forced;
        scene.registers = still[static_cast<std::size_t>(b)];
        scene.turned = filter;
        Model model = cb::build_levels(body, 0, scene, level_count, 0, code_, pack_);
        // Level 2 is built from the merged set with its own list choice and marked as level 2
        // before it joins the others.
        if (merged) {
            mdls::Scene far = scene;
            far.lists[2] = static_cast<std::int32_t>(merged->old_levels);
            mdls::Options o;
            o.lod = 2;
            o.scene = far;
            o.texture_pack = pack_;
            Model level = mdls::build_model(merged->bytes, o, code_);
            for (auto& m : level.meshes) m.lod = 2;
            torv::course::append_model(model, std::move(level));
        }
        // Comes after the merged level is added, so that the far level is fitted like the near
        // ones.
        if (fit) torv::fit_body(model, body_->fit);
        return model;
    };

    present = {false, false, false, false};
    for (int b = 0; b < 2; ++b) {
        // Parts are built on their own further down with their register number as the filter; the
        // main body is built with -1 when there are such parts and -2 when there are none.
        const std::int32_t filter = moving && !moving->parts.empty() ? -1 : -2;
        Model model = own ? *own : build_body(b, filter, {});
        if (moving) {
            auto& band = moving->bands[static_cast<std::size_t>(b)];
            if (!moving->registers.empty()) {
                std::vector<Model> variants;
                // One body for each register, with that register alone forced to 1; whatever
                // differs from the plain body is what the register moves.
                for (std::uint16_t r : moving->registers) variants.push_back(build_body(b, filter, {{r, 1.0f}}));
                // Cuts the moving triangles out of model before it is measured and uploaded, so
                // they are not drawn twice.
                split_band(model, variants, band);
            }
            for (auto& part : moving->parts)
                to_gpu(part.models[static_cast<std::size_t>(b)], build_body(b, part.register_number, {}), false);
        }
        if (model.meshes.empty()) throw torv::FormatError("The car's body has nothing to draw.");
        if (b == 0) {
            bool first = true;
            std::array<std::uint64_t, 4> t{};
            for (const auto& m : model.meshes) {
                levels = std::max(levels, m.lod + 1);
                // Counts what is left after the cut: triangles of the morph band are not included.
                // The box below still covers them, since the cut leaves their vertices in the
                // mesh.
                if (m.lod >= 0 && m.lod < 4) t[static_cast<std::size_t>(m.lod)] += triangles(m);
                for (const auto& v : m.vertices)
                    for (int k = 0; k < 3; ++k) {
                        const auto i = static_cast<std::size_t>(k);
                        if (first || v.position[i] < box[i]) box[i] = v.position[i];
                        if (first || v.position[i] > box[i + 3]) box[i + 3] = v.position[i];
                        if (k == 2) first = false;
                    }
            }
            present[0] = t[0] > 0;
            // Level 0 is present with any triangle at all; the coarser ones are judged by their
            // count against that of level 0.
            for (std::size_t i = 1; i < 4; ++i) present[i] = draws_body(t[i], t[0]);
        }
        if (moving && !moving->bands[static_cast<std::size_t>(b)].meshes.empty()) {
            auto& band = moving->bands[static_cast<std::size_t>(b)];
            Model band_model;
            band_model.name = code_ + "/band";
            band_model.textures = model.textures;
            band_model.meshes = band.meshes;
            // Prepared here instead of in to_gpu, because band.meshes must keep the same weighed
            // meshes that are uploaded. The true passed to to_gpu stops the weighing from being
            // done a second time.
            cb::weigh_reflections(band_model, env_off, env_base, env_falloff);
            cb::share_textures(band_model);
            band.meshes = band_model.meshes;
            to_gpu(band.model, std::move(band_model), true);
        }
        to_gpu(bodies[static_cast<std::size_t>(b)], std::move(model), false);
    }
}

// Brakes and their glows.
void CarVisual::build_brakes(std::span<const std::uint8_t> body, std::int32_t level_count) {
    namespace cb = car_build;
    for (std::size_t w = 0; w < 4; ++w) {
        mdls::Scene scene = cb::body_scene(false, timezone, 0);
        // Callbacks 11 to 14 stand for wheels 0 to 3, so wheel 2 is built from callback 13 alone.
        scene.callbacks[static_cast<std::uint16_t>(11 + w)] = 0;
        scene.kept_callback = static_cast<std::int32_t>(11 + w);
        const Model brake = cb::build_levels(body, 0, scene, level_count, 0, code_ + "/brake", pack_);
        // One model split by a flag bit, so the glow can be drawn apart from the brake under it.
        Model plain = keep_primitives(brake, false);
        Model glow = keep_primitives(brake, true);
        if (!plain.meshes.empty()) to_gpu(brakes[w], std::move(plain), false);
        if (!glow.meshes.empty()) to_gpu(brake_glows[w], std::move(glow), false);
    }
}

// Each wheel still and turning: its tyre reshaped to the spec, then its rim levels.
void CarVisual::build_wheels(std::span<const std::uint8_t> wheel_set, std::span<const std::uint8_t> front_tyres,
                             std::span<const std::uint8_t> rear_tyres) {
    namespace cb = car_build;
    const mdls::Header wheel_header = mdls::read_header(wheel_set);
    // A set may hold more models, but there are four wheel slots.
    const std::uint32_t n = std::min<std::uint32_t>(wheel_header.models, 4);
    for (std::uint32_t l = 0; l < n; ++l) {
        // Model 3 gives side 1 and axle 1, the rear right wheel.
        const std::uint32_t side = l % 2;
        const std::uint32_t axle = l / 2;
        const auto tyres = axle == 0 ? front_tyres : rear_tyres;
        const float width = axle == 0 ? spec_.front_tyre_width : spec_.rear_tyre_width;
        const float rim = axle == 0 ? spec_.front_rim_radius : spec_.rear_rim_radius;
        const float radius = axle == 0 ? spec_.front_tyre_radius : spec_.rear_tyre_radius;
        const bool mirrored = cb::rim_mirrored(wheel_set, l);
        for (std::int32_t t = 0; t < 2; ++t) {
            Model wheel;
            wheel.name = code_ + "/wheel";
            if (!tyres.empty()) {
                const mdls::Header th = mdls::read_header(tyres);
                // A tyre set with a single model serves both sides.
                const auto model = static_cast<std::int32_t>(side < th.models ? side : 0);
                // The turning wheel takes the set's second list when there is one, else the still
                // tyre is used for both.
                Model tyre = cb::build_levels(tyres, model, cb::default_scene(), 2, th.lists >= 2 ? t : 0, "tire", pack_);
                if (!tyre.meshes.empty()) {
                    cb::reshape_tyre(tyre, width, rim, radius);
                    torv::course::append_model(wheel, std::move(tyre));
                }
            }
            for (std::int32_t v = 0; v < 2; ++v) {
                mdls::Scene scene = cb::default_scene();
                // Gives 3 and 4 for the near rim still and turning, 5 and 6 for the far rim.
                scene.lists[2] = 3 + t + 2 * v;
                mdls::Options o;
                o.lod = v;
                o.model = static_cast<std::int32_t>(l);
                o.scene = scene;
                o.texture_pack = pack_;
                Model part = mdls::build_model(wheel_set, o, "wheel");
                for (auto& m : part.meshes) m.lod = v;
                // Only the rim is mirrored; the tyre has already been added to the wheel.
                if (mirrored) cb::mirror_z(part);
                torv::course::append_model(wheel, std::move(part));
            }
            // A wheel without triangles leaves its slot empty.
            if (has_indices(wheel)) to_gpu(wheels[l][static_cast<std::size_t>(t)], std::move(wheel), false);
        }
    }
}

// Shadow sources: the body set's models 1 to 3.
void CarVisual::build_shadow_sources(std::span<const std::uint8_t> body, std::uint32_t models, bool fit) {
    namespace cb = car_build;
    // With three models the loop makes sources 1 and 2, which go to slots 0 and 1.
    const std::uint32_t last = std::min<std::uint32_t>(models - 1, 3);
    for (std::uint32_t k = 1; k <= last; ++k) {
        mdls::Options o;
        o.model = static_cast<std::int32_t>(k);
        o.scene = cb::body_scene(false, 1, 0);
        o.texture_pack = pack_;
        Model source = mdls::build_model(body, o, code_ + "/shadow");
        if (fit) torv::fit_body(source, body_->fit);
        shadow_sources[k - 1] = std::move(source);
    }
}

// Camera mounts, moved by the mod body's fit.
void CarVisual::read_cameras(std::span<const std::uint8_t> file, bool fit) {
    camera_mounts = read_camera_mounts(file);
    if (fit) {
        std::vector<std::array<float, 3>*> points;
        std::vector<std::array<float, 3>> offsets;
        offsets.reserve(camera_mounts.size());
        for (const auto& m : camera_mounts) offsets.push_back({m.offset.x, m.offset.y, m.offset.z});
        // The pointers reach into offsets, so that list must not grow once they are taken.
        for (auto& o : offsets) points.push_back(&o);
        fit_points(points, body_->fit);
        for (std::size_t k = 0; k < camera_mounts.size(); ++k)
            camera_mounts[k].offset = {offsets[k][0], offsets[k][1], offsets[k][2]};
    }
}

// Lamps, moved by the mod body's fit.
void CarVisual::read_lamp_set(std::span<const std::uint8_t> file, std::uint32_t info, const Options& options,
                              bool fit) {
    namespace cb = car_build;
    // The wing's presence is passed on to the reader, so the lamps match the car as it is drawn.
    cb::Lamps read = cb::read_lamps(file, info, !options.wing.empty());
    if (fit) {
        std::vector<std::array<float, 3>*> points;
        for (auto* list : {&read.set.glow_lamps, &read.set.halo_lamps, &read.set.switched_lamps})
            for (auto& lamp : *list) {
                // A lamp's halo point and its position are both fitted; moving one alone would
                // part the halo from its lamp.
                points.push_back(&lamp.halo_point);
                points.push_back(&lamp.position);
            }
        fit_points(points, body_->fit);
    }
    lamps = std::move(read.set);
    lamp_colours = std::move(read.colours);
    lamp_powers = std::move(read.powers);
    flashers = std::move(read.flashers);
}

CarVisual::~CarVisual() = default;

void CarVisual::build_driver(std::span<const std::uint8_t> file, const Options& options, const std::string& name) {
    const car::CarFile sections = car::CarFile::parse(file);
    if (!options.with_driver) return;
    const auto own = section(file, sections.driver);
    // The file's own driver set wins over the one in the options.
    const auto set = own.empty() ? options.driver : own;
    if (set.empty() || !mdls::is_mdls(set)) return;
    // Pending entries from here on are the driver models' own.
    std::size_t queued = pending.size();
    try {
        const CockpitBytes bytes = read_cockpit_bytes(file);
        const int kind = posture::figure_class(bytes.kind);
        if (kind == 0) return;
        // The first cockpit is the single seat's; a car with two seats adds a second, and each
        // gets a figure below.
        cockpits.push_back(posture::read_posture_cockpit(file, false));
        if (bytes.two_seats) cockpits.push_back(posture::read_posture_cockpit(file, true));
        driver_models.reset();
        // Read again after the old models are gone, so that a failure removes from the queue only
        // what the new ones added.
        queued = pending.size();
        // While the car is built without uploading, the driver's models join the same queue as the
        // rest.
        driver_models = std::make_unique<DriverModels>(context_, set, name, t_unuploaded ? &pending : nullptr,
                                                       options.texture_pack.get());
        // For a class other than 0 and 1 the models are loaded but no figure is made.
        no_figures = kind != 1;
        if (kind == 1)
            for (const auto& cockpit : cockpits) {
                drivers.push_back(std::make_unique<DriverFigure>(*driver_models));
                drivers.back()->pose(posture::still_posture(cockpit));
            }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car %s: driver: %s", name.c_str(), e.what());
        // The order matters: the figures refer to the driver models, and the queued entries point
        // at slots inside them, so both go before the models do.
        drivers.clear();
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(queued), pending.end());
        driver_models.reset();
    }
}

void CarVisual::to_gpu(Slot& slot, Model model, bool prepared) {
    if (!prepared) {
        car_build::weigh_reflections(model, env_off, env_base, env_falloff);
        car_build::share_textures(model);
    }
    if (t_unuploaded) {
        // The slot's address is kept until the upload. Moving the vector or object that holds the
        // slot in between would leave it dangling.
        pending.emplace_back(&slot, std::move(model));
        return;
    }
    // Without a context the slot stays empty but the model still counts as uploaded, so progress
    // runs to the end.
    slot = context_ ? std::make_unique<torv::render::GpuModel>(*context_, model, false) : nullptr;
    ++uploaded_;
}

// Uploads the oldest entry and tells whether more are waiting, so the work can be spread over
// frames. It must run where the context may be used. The last entry returns false, as does an
// empty queue.
bool CarVisual::upload_one() {
    if (pending.empty()) return false;
    auto& [slot, model] = pending.front();
    *slot = context_ ? std::make_unique<torv::render::GpuModel>(*context_, model, false) : nullptr;
    // slot and model refer into this entry, so it may be erased only after their last use.
    pending.erase(pending.begin());
    ++uploaded_;
    return !pending.empty();
}

void CarVisual::upload() {
    while (upload_one()) {
    }
}

} // namespace kelv::race

namespace kelv::race {

namespace {

constexpr float kMoved = 1e-6f;

// Compares position and texture place only; a vertex that differs just in its normal counts as
// still.
bool moved(const torv::scene::Vertex& a, const torv::scene::Vertex& b) {
    return std::fabs(a.position[0] - b.position[0]) > kMoved || std::fabs(a.position[1] - b.position[1]) > kMoved ||
           std::fabs(a.position[2] - b.position[2]) > kMoved || std::fabs(a.uv[0] - b.uv[0]) > kMoved ||
           std::fabs(a.uv[1] - b.uv[1]) > kMoved;
}

} // namespace

// Moves each triangle with a moving corner from the body to a new mesh in the band, and stores for
// every variant where that mesh's vertices go. For each variant, targets holds one list per band
// mesh in the same order, with its vertices in the same order, so a morph can run over them in
// step.
void CarVisual::split_band(torv::scene::Model& body, const std::vector<torv::scene::Model>& variants,
                           Moving::Band& band) {
    band.targets.assign(variants.size(), {});
    for (std::size_t i = 0; i < body.meshes.size(); ++i) {
        torv::scene::Mesh& m = body.meshes[i];
        const std::size_t count = m.vertices.size();
        const auto same_shape = [&](const torv::scene::Model& v) {
            // Vertices are compared by number, so a variant whose mesh has another vertex count
            // cannot be used.
            return v.meshes.size() > i && v.meshes[i].vertices.size() == count;
        };
        std::vector<bool> moving(count, false);
        bool any = false;
        for (const auto& variant : variants) {
            if (!same_shape(variant)) continue;
            for (std::size_t k = 0; k < count; ++k)
                if (!moving[k] && moved(variant.meshes[i].vertices[k], m.vertices[k])) moving[k] = any = true;
        }
        if (!any) continue;

        torv::scene::Mesh cut;
        cut.name = m.name + "/band";
        cut.lod = m.lod;
        cut.node = m.node;
        cut.transform = m.transform;
        // map goes from the old vertex number to the new, source from the new to the old.
        // Triangles 7 9 4 and 9 7 5 become 0 1 2 and 1 0 3, with source 7, 9, 4, 5.
        std::vector<std::int64_t> map(count, -1);
        std::vector<std::uint32_t> source;
        const auto take = [&](std::uint32_t old) {
            if (map[old] < 0) {
                map[old] = static_cast<std::int64_t>(cut.vertices.size());
                cut.vertices.push_back(m.vertices[old]);
                source.push_back(old);
            }
            cut.indices.push_back(static_cast<std::uint32_t>(map[old]));
        };
        std::vector<std::uint32_t> kept;
        for (auto& p : m.primitives) {
            const auto kept_start = static_cast<std::uint32_t>(kept.size());
            const auto cut_start = static_cast<std::uint32_t>(cut.indices.size());
            const std::uint64_t first = p.first_index;
            const std::uint64_t end = std::min<std::uint64_t>(first + p.index_count, m.indices.size());
            // Steps by whole triangles and stops short of an incomplete one; end is already held
            // to the mesh's index count.
            for (std::uint64_t k = first; k + 3 <= end; k += 3) {
                const std::uint32_t t[3] = {m.indices[k], m.indices[k + 1], m.indices[k + 2]};
                const bool inside = t[0] < count && t[1] < count && t[2] < count;
                // One moving corner takes the whole triangle along. Its still corners are copied
                // at the same place, so the seam to the body stays closed.
                if (inside && (moving[t[0]] || moving[t[1]] || moving[t[2]])) {
                    for (std::uint32_t v : t) take(v);
                } else {
                    kept.insert(kept.end(), t, t + 3);
                }
            }
            const auto moved_count = static_cast<std::uint32_t>(cut.indices.size()) - cut_start;
            if (moved_count > 0) {
                // A primitive may end up in both meshes: the copy keeps its material and flags and
                // gets its own index range.
                torv::scene::Primitive copy = p;
                copy.first_index = cut_start;
                copy.index_count = moved_count;
                cut.primitives.push_back(copy);
            }
            p.first_index = kept_start;
            p.index_count = static_cast<std::uint32_t>(kept.size()) - kept_start;
        }
        m.indices = std::move(kept);
        std::erase_if(m.primitives, [](const torv::scene::Primitive& p) { return p.index_count == 0; });
        for (std::size_t j = 0; j < variants.size(); ++j) {
            std::vector<torv::scene::Vertex> target;
            target.reserve(source.size());
            const bool usable = same_shape(variants[j]);
            // A variant that cannot be compared gets the body's own vertices, which means no
            // movement, so the lists keep equal lengths.
            for (std::uint32_t old : source) target.push_back(usable ? variants[j].meshes[i].vertices[old] : m.vertices[old]);
            band.targets[j].push_back(std::move(target));
        }
        band.meshes.push_back(std::move(cut));
    }
}

// Inverts a matrix whose translation is in elements 12 to 14: the 3 by 3 part by its cofactors,
// then the translation through that inverse. A projective last column is not taken into account.
torv::render::Mat4 CarVisual::Moving::Part::inverse(const torv::render::Mat4& rest) {
    const auto a = [&](int i, int j) { return rest[4 * i + j]; };
    const float c00 = std::fma(a(1, 1), a(2, 2), -(a(1, 2) * a(2, 1)));
    const float c01 = std::fma(a(1, 2), a(2, 0), -(a(1, 0) * a(2, 2)));
    const float c02 = std::fma(a(1, 0), a(2, 1), -(a(1, 1) * a(2, 0)));
    const float d = std::fma(a(0, 2), c02, std::fma(a(0, 1), c01, a(0, 0) * c00));
    torv::render::Mat4 out;
    // A matrix that flattens space has no inverse; the default matrix is returned instead of
    // infinities.
    if (std::fabs(d) < 1e-12f) return out;
    float inv[3][3];
    inv[0][0] = c00 / d;
    inv[1][0] = c01 / d;
    inv[2][0] = c02 / d;
    inv[0][1] = std::fma(a(0, 2), a(2, 1), -(a(0, 1) * a(2, 2))) / d;
    inv[1][1] = std::fma(a(0, 0), a(2, 2), -(a(0, 2) * a(2, 0))) / d;
    inv[2][1] = std::fma(a(0, 1), a(2, 0), -(a(0, 0) * a(2, 1))) / d;
    inv[0][2] = std::fma(a(0, 1), a(1, 2), -(a(0, 2) * a(1, 1))) / d;
    inv[1][2] = std::fma(a(0, 2), a(1, 0), -(a(0, 0) * a(1, 2))) / d;
    inv[2][2] = std::fma(a(0, 0), a(1, 1), -(a(0, 1) * a(1, 0))) / d;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[4 * i + j] = inv[i][j];
        out[4 * i + 3] = 0;
    }
    for (int j = 0; j < 3; ++j) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum = std::fma(a(3, k), inv[k][j], sum);
        // Moves back through the inverted axes: for a rest matrix that only shifts by 1, 2, 3 the
        // result shifts by -1, -2, -3.
        out[12 + j] = -sum;
    }
    out[15] = 1;
    return out;
}

namespace {

// [i][j] = Σk a[i][k] · b[k][j], from 0, one fused multiply-add per term.
torv::render::Mat4 row_product(const torv::render::Mat4& a, const torv::render::Mat4& b) {
    // In this order the left matrix acts first on a point, the reverse of reading a column-vector
    // product.
    torv::render::Mat4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum = std::fma(a[4 * i + k], b[4 * k + j], sum);
            out[4 * i + j] = sum;
        }
    return out;
}

torv::render::Mat4 of_matrix(const mdls::Matrix& m) {
    torv::render::Mat4 out;
    out.m = m;
    return out;
}

} // namespace

// One matrix per moving part, in the order of the parts, from the script's present registers;
// empty for a car without moving parts. The kind says how many registers are read from the part's
// first one on: 16 for D, 3 for E and F, 4 for H and 1 for I, J and K.
std::vector<torv::render::Mat4> CarVisual::part_matrices(const mdls::ScriptState& state) const {
    std::vector<torv::render::Mat4> out;
    if (!moving) return out;
    out.reserve(moving->parts.size());
    for (const auto& part : moving->parts) {
        const std::uint64_t n = part.register_number;
        const auto reg = [&](std::uint64_t k) { return state.register_f(n + k); };
        torv::render::Mat4 r;
        switch (part.kind) {
        case 'D':
            for (int k = 0; k < 16; ++k) r[k] = reg(static_cast<std::uint64_t>(k));
            break;
        case 'E':
            // Only the translation is filled in; the rest of the matrix keeps its default.
            r[12] = reg(0);
            r[13] = reg(1);
            r[14] = reg(2);
            break;
        case 'F':
            // Cleared first, so that the three factors and the final 1 on the diagonal are all
            // that remains.
            r.m = {};
            r[0] = reg(0);
            r[5] = reg(1);
            r[10] = reg(2);
            r[15] = 1;
            break;
        case 'H': r = of_matrix(mdls::register_turn(reg(0), reg(1), reg(2), reg(3))); break;
        case 'I': r = of_matrix(mdls::register_turn(reg(0), 1, 0, 0)); break;
        case 'J': r = of_matrix(mdls::register_turn(reg(0), 0, 1, 0)); break;
        case 'K': r = of_matrix(mdls::register_turn(reg(0), 0, 0, 1)); break;
        default: break;
        }
        // Takes the part back from its rest place, applies the register's movement there and
        // returns it, so the part turns about its own pivot and not the car's origin.
        out.push_back(row_product(row_product(part.rest_inverse, r), part.rest));
    }
    return out;
}

} // namespace kelv::race
