/*
 * Draws a car as plain coloured boxes sized from its spec: a body, one wheel shared by all four
 * places and a flat shadow. make_unuploaded builds the models in the order body, wheel, shadow,
 * upload_one uploads them in that order, and add_items and add_shadow_items pick them by the
 * numbers 0, 1 and 2, adding nothing until theirs are present. Separately, split_band cuts the
 * triangles that differ between body variants into their own meshes, and part_matrices turns
 * script registers into one matrix per moving part.
 */
#include "game/race/car_visual.h"

#include "engine/base/error.h"
#include "game/mdls/registers.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::scene::Mesh;
using torv::scene::Model;
using torv::scene::Vertex;

// An axis-aligned box from `lo` to `hi` appended to the mesh, in one colour.
void add_box(Mesh& mesh, std::array<float, 3> lo, std::array<float, 3> hi, std::uint32_t colour) {
    // Corner numbers are bit sets: 4 takes hi in x, 2 in y, 1 in z, so {0, 1, 3, 2} is the side at
    // x = lo. Corners run counter-clockwise seen from outside; reordering them turns a face inside
    // out.
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    // Indices count from the vertices already there, so several boxes can share one mesh.
    const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int k = 0; k < 8; ++k) {
        Vertex v;
        v.position = {(k & 4) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 1) ? hi[2] : lo[2]};
        v.color = colour;
        mesh.vertices.push_back(v);
    }
    for (const auto& f : kFaces)
        for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(first + static_cast<std::uint32_t>(f[i]));
}

// Wraps the mesh with a single primitive over all its indices; the bounds come last because they
// need the mesh in place.
Model one_mesh(const std::string& name, Mesh mesh) {
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.primitives.push_back(p);
    Model model;
    model.name = name;
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// NaN, infinities, zero and 100 itself all fail.
bool usable(float v) { return std::isfinite(v) && v > 0 && v < 100; }

} // namespace

bool CarVisual::is_vx3_car(std::span<const std::uint8_t>) { return false; }

std::unique_ptr<CarVisual> CarVisual::make_unuploaded(torv::render::GpuContext* context,
                                                      std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                                      const CarSpec& spec, const Options& options,
                                                      const std::string& code) {
    for (float v : {spec.wheelbase, spec.front_half_track, spec.rear_half_track, spec.front_tyre_radius,
                    spec.rear_tyre_radius, spec.front_tyre_width, spec.rear_tyre_width})
        if (!usable(v)) throw torv::FormatError("the car's dimensions are not usable");
    std::unique_ptr<CarVisual> visual(new CarVisual);
    visual->context_ = context;
    visual->spec_ = spec;
    visual->paint_ = options.paint;
    visual->code_ = code;
    visual->body_ = options.body;

    // A wheelbase of 2.5 gives 1.25 + 0.9 = 2.15, so the body reaches 0.9 past each axle.
    const float half_length = spec.wheelbase * 0.5f + 0.9f;
    const float half_width = std::max(spec.front_half_track, spec.rear_half_track) + 0.1f;
    // The paint number picks a colour so that two paints of one car look apart.
    const std::uint32_t body_colour = 0xFF000000u | (0x404040u + 0x2F1B07u * static_cast<std::uint32_t>(options.paint & 7));
    // In the body's frame: its underside at y = 0 (ride height), its front towards -z.
    Mesh body;
    body.name = "body";
    add_box(body, {-half_width, 0, -half_length}, {half_width, 1.1f, half_length}, body_colour);
    torv::scene::Model body_model = one_mesh(code + " body", std::move(body));
    if (options.body && options.body->has_fit) torv::fit_body(body_model, options.body->fit);
    // The push order is a contract: the draw methods find body, wheel and shadow by index.
    visual->models_.push_back(std::move(body_model));

    // One unit wheel, scaled to each axle's tyre where it is placed.
    Mesh wheel;
    wheel.name = "wheel";
    add_box(wheel, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0xFF202020u);
    visual->models_.push_back(one_mesh(code + " wheel", std::move(wheel)));

    // One unit square on y = 0, scaled under the body and each wheel.
    Mesh shadow;
    shadow.name = "shadow";
    // Equal y in both corners makes the box flat, so its y scale has no effect later.
    add_box(shadow, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, 0xFF000000u);
    torv::scene::Model shadow_model = one_mesh(code + " shadow", std::move(shadow));
    shadow_model.meshes[0].primitives[0].flags =
        torv::render::prim::kAlphaBlend | torv::render::prim::kUnlit | torv::render::prim::kNoDepthWrite;
    visual->models_.push_back(std::move(shadow_model));
    // Kept as x, then z; add_shadow_items doubles them to stretch the unit square to the body's
    // size.
    visual->half_size_ = {half_width, half_length};
    return visual;
}

CarVisual::~CarVisual() = default;

// Returns true while models remain, so three models answer true, true, false, and later calls do
// nothing. The size of gpu_ is the progress count; without a context a null entry is pushed so
// that it still advances.
bool CarVisual::upload_one() {
    if (gpu_.size() < models_.size()) {
        const Model& model = models_[gpu_.size()];
        gpu_.push_back(context_ ? std::make_unique<torv::render::GpuModel>(*context_, model) : nullptr);
    }
    return gpu_.size() < models_.size();
}

void CarVisual::set_shadow(const Shadow& shadow) {
    shadow_ = shadow;
    ++shadow_calls_;
}

namespace {

using torv::render::Mat4;

// Columns right, up, -forward and the point p, each column scaled by s.
Mat4 frame_at(const CarState& state, const CarState::V3& p, const std::array<float, 3>& s) {
    // Every four floats are one column. Entries 3, 7, 11 and 15 are not written, so this relies on
    // a new Mat4 being the identity.
    Mat4 m;
    for (int r = 0; r < 3; ++r) {
        const auto i = static_cast<std::size_t>(r);
        m[r] = state.side[i] * s[0];
        m[4 + r] = state.up[i] * s[1];
        m[8 + r] = -state.forward[i] * s[2];
        m[12 + r] = p[i];
    }
    return m;
}

// Flattens onto y = h along the slant.
Mat4 flatten(const std::array<float, 3>& slant, float h) {
    // A point (x, y, z) lands on (x + slant[0] * y, h, z + slant[2] * y); slant[1] is not read.
    // With slant[0] = 0.5, slant[2] = 0 and h = 0.01, (1, 2, 3) goes to (2, 0.01, 3).
    Mat4 m;
    m[4 + 0] = slant[0];
    m[4 + 1] = 0;
    m[4 + 2] = slant[2];
    m[12 + 1] = h;
    return m;
}

// The axle's tyre of wheel k (front left, front right, rear left, rear right): width, radius.
std::pair<float, float> tyre(const CarSpec& spec, int k) {
    return k < 2 ? std::pair{spec.front_tyre_width, spec.front_tyre_radius}
                 : std::pair{spec.rear_tyre_width, spec.rear_tyre_radius};
}

} // namespace

void CarVisual::add_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                          const torv::render::Vec3&, float, const LodView*, bool, const DisplayMotion*) const {
    // Body and wheel must both be uploaded, so a car never shows without its wheels.
    if (gpu_.size() < 2) return;
    torv::render::DrawItem body;
    body.gpu_model = gpu_[0].get();
    body.transform = frame_at(state, state.position, {1, 1, 1});
    items.push_back(body);
    for (int k = 0; k < 4; ++k) {
        const auto [width, radius] = tyre(spec_, k);
        torv::render::DrawItem wheel;
        wheel.gpu_model = gpu_[1].get();
        // The unit box becomes width by diameter by diameter: width 0.2 and radius 0.3 give 0.2 x
        // 0.6 x 0.6. The axes are the car's own, so steering and spin do not show.
        wheel.transform = frame_at(state, state.wheels[static_cast<std::size_t>(k)].position, {width, 2 * radius, 2 * radius});
        items.push_back(wheel);
    }
}

void CarVisual::add_shadow_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                                 const ShadowLight*) const {
    if (!shadow_.on || gpu_.size() < 3) return;
    // Checked before clamping because clamp would pass a NaN through; an infinite strength gives
    // 0, not 1.
    const float opacity = std::isfinite(shadow_.strength) ? std::clamp(shadow_.strength, 0.0f, 1.0f) : 0.0f;
    const Mat4 onto = flatten(slant, kShadowHeight);
    torv::render::DrawItem item;
    item.gpu_model = gpu_[2].get();
    item.opacity = opacity;
    // The right-hand matrix acts first: the square is placed under the car, then flattened.
    item.transform = onto * frame_at(state, state.position, {2 * half_size_[0], 1, 2 * half_size_[1]});
    items.push_back(item);
    for (int k = 0; k < 4; ++k) {
        const auto [width, radius] = tyre(spec_, k);
        CarState::V3 foot = state.wheels[static_cast<std::size_t>(k)].position;
        // Lowers the wheel's centre by one radius along the car's up, not the world's, so the
        // square starts at the tyre's foot on a tilted car too.
        for (int r = 0; r < 3; ++r) foot[static_cast<std::size_t>(r)] -= radius * state.up[static_cast<std::size_t>(r)];
        // Only the transform changes from here on; model and opacity carry over from the body's
        // item.
        item.transform = onto * frame_at(state, foot, {width, 1, 2 * radius});
        items.push_back(item);
    }
}

} // namespace kelv::race

namespace kelv::race {

namespace {

constexpr float kMoved = 1e-6f;

// Only position and texture coordinates count; a vertex differing in colour alone stays in the
// body.
bool moved(const torv::scene::Vertex& a, const torv::scene::Vertex& b) {
    return std::fabs(a.position[0] - b.position[0]) > kMoved || std::fabs(a.position[1] - b.position[1]) > kMoved ||
           std::fabs(a.position[2] - b.position[2]) > kMoved || std::fabs(a.uv[0] - b.uv[0]) > kMoved ||
           std::fabs(a.uv[1] - b.uv[1]) > kMoved;
}

} // namespace

// Changes body in place. band.targets[j][m] holds variant j's vertices for band.meshes[m], vertex
// for vertex. targets is reset here but meshes is only appended to, so it must arrive empty for
// the two to line up.
void CarVisual::split_band(torv::scene::Model& body, const std::vector<torv::scene::Model>& variants,
                           Moving::Band& band) {
    band.targets.assign(variants.size(), {});
    for (std::size_t i = 0; i < body.meshes.size(); ++i) {
        torv::scene::Mesh& m = body.meshes[i];
        const std::size_t count = m.vertices.size();
        // A variant whose mesh is absent or has another vertex count cannot be compared by index;
        // it marks nothing as moving and later gets the body's own vertices.
        const auto same_shape = [&](const torv::scene::Model& v) {
            return v.meshes.size() > i && v.meshes[i].vertices.size() == count;
        };
        std::vector<bool> moving(count, false);
        bool any = false;
        for (const auto& variant : variants) {
            if (!same_shape(variant)) continue;
            for (std::size_t k = 0; k < count; ++k)
                if (!moving[k] && moved(variant.meshes[i].vertices[k], m.vertices[k])) moving[k] = any = true;
        }
        // Unmoved meshes get no entry, so a band mesh's number is not its body mesh's number.
        if (!any) continue;

        torv::scene::Mesh cut;
        cut.name = m.name + "/band";
        cut.lod = m.lod;
        cut.node = m.node;
        cut.transform = m.transform;
        // map leads from old vertex to new, -1 meaning not yet taken, and source leads back.
        // Triangle 7, 9, 8 taken first becomes 0, 1, 2; then 8, 9, 12 adds only vertex 12, as 3,
        // and gives 2, 1, 3.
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
            // Clamped to the indices present and summed in 64 bits. Leftover indices short of a
            // triangle are dropped: first 6 and count 8 end at 14, so triangles start at 6 and 9
            // only.
            const std::uint64_t end = std::min<std::uint64_t>(first + p.index_count, m.indices.size());
            for (std::uint64_t k = first; k + 3 <= end; k += 3) {
                const std::uint32_t t[3] = {m.indices[k], m.indices[k + 1], m.indices[k + 2]};
                // Tested before moving is indexed; a triangle with an index out of range stays in
                // the body as it is.
                const bool inside = t[0] < count && t[1] < count && t[2] < count;
                // One moving corner takes the whole triangle, so every triangle with valid indices
                // left in the body is still in all compared variants.
                if (inside && (moving[t[0]] || moving[t[1]] || moving[t[2]])) {
                    for (std::uint32_t v : t) take(v);
                } else {
                    kept.insert(kept.end(), t, t + 3);
                }
            }
            const auto moved_count = static_cast<std::uint32_t>(cut.indices.size()) - cut_start;
            if (moved_count > 0) {
                // Copied before p's range is rewritten below, so both halves keep the primitive's
                // other fields.
                torv::scene::Primitive copy = p;
                copy.first_index = cut_start;
                copy.index_count = moved_count;
                cut.primitives.push_back(copy);
            }
            p.first_index = kept_start;
            p.index_count = static_cast<std::uint32_t>(kept.size()) - kept_start;
        }
        // Replaced only now, since the loop above was still reading the old indices. The vertices
        // stay as they were, which keeps the remaining indices valid.
        m.indices = std::move(kept);
        std::erase_if(m.primitives, [](const torv::scene::Primitive& p) { return p.index_count == 0; });
        for (std::size_t j = 0; j < variants.size(); ++j) {
            std::vector<torv::scene::Vertex> target;
            target.reserve(source.size());
            const bool usable = same_shape(variants[j]);
            for (std::uint32_t old : source) target.push_back(usable ? variants[j].meshes[i].vertices[old] : m.vertices[old]);
            band.targets[j].push_back(std::move(target));
        }
        band.meshes.push_back(std::move(cut));
    }
}

// Inverts a matrix whose translation lies in entries 12 to 14: the 3 x 3 part by cofactors over
// the determinant, then the translation as -(t * inverse). Entries 3, 7, 11 and 15 are not read
// but taken as 0, 0, 0, 1. Scale 2 with x offset 4 gives d = 8, scale 0.5 and offset -2.
torv::render::Mat4 CarVisual::Moving::Part::inverse(const torv::render::Mat4& rest) {
    const auto a = [&](int i, int j) { return rest[4 * i + j]; };
    const float c00 = std::fma(a(1, 1), a(2, 2), -(a(1, 2) * a(2, 1)));
    const float c01 = std::fma(a(1, 2), a(2, 0), -(a(1, 0) * a(2, 2)));
    const float c02 = std::fma(a(1, 0), a(2, 1), -(a(1, 1) * a(2, 0)));
    const float d = std::fma(a(0, 2), c02, std::fma(a(0, 1), c01, a(0, 0) * c00));
    torv::render::Mat4 out;
    // Too flat to divide by, so a default Mat4 is returned. The limit is absolute: a uniform scale
    // of 0.00005 gives 1.25e-13 and already falls under it.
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
        out[12 + j] = -sum;
    }
    out[15] = 1;
    return out;
}

namespace {

// [i][j] = Σk a[i][k] · b[k][j], from 0, one fused multiply-add per term.
torv::render::Mat4 row_product(const torv::render::Mat4& a, const torv::render::Mat4& b) {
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

// Gives one matrix per part, in the order of moving->parts, or none without moving parts. Each
// part reads consecutive registers from its own number: 16 for D, 3 for E and F, 4 for H, 1 for I,
// J and K.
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
            r[12] = reg(0);
            r[13] = reg(1);
            r[14] = reg(2);
            break;
        case 'F':
            // Cleared first, so that only the three scales and the closing 1 are non-zero.
            r.m = {};
            r[0] = reg(0);
            r[5] = reg(1);
            r[10] = reg(2);
            r[15] = 1;
            break;
        case 'H': r = of_matrix(mdls::register_turn(reg(0), reg(1), reg(2), reg(3))); break;
        // I, J and K are H with the last three arguments fixed to one axis, so they need a single
        // register.
        case 'I': r = of_matrix(mdls::register_turn(reg(0), 1, 0, 0)); break;
        case 'J': r = of_matrix(mdls::register_turn(reg(0), 0, 1, 0)); break;
        case 'K': r = of_matrix(mdls::register_turn(reg(0), 0, 0, 1)); break;
        // An unknown kind keeps the default matrix but still yields an entry, so results stay in
        // step with the parts.
        default: break;
        }
        // Here the left factor acts first: out of the part's rest frame, through the register
        // matrix, then back. Registers that give the identity therefore leave the part where it
        // rests, up to rounding.
        out.push_back(row_product(row_product(part.rest_inverse, r), part.rest));
    }
    return out;
}

} // namespace kelv::race
