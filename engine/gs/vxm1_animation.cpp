// Animated nodes and morph draws: parts of a built model that move or switch at run time.

#include "engine/gs/vxm1_animation.h"

#include "engine/base/error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace torv::vxm1 {

namespace {

// Assembles the meshes of model parts that move or switch at run time from geometry that was
// converted once beforehand. AnimatedNodes::update turns animator values into operand overrides,
// and meshes runs the node programs with them, finding the stored part of each resulting draw by
// its key. MorphDraws::meshes needs no program run: it filters its entries by the car's branch
// choices and picks and blends parts by the car's weights. Both paths end in append_part, which
// blends, places and rebases a part into the output mesh. An update or reset has to come before
// meshes for new animator values to show.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Each byte lane is blended on its own and truncated, so 0x40 towards 0x80 at 0.5 gives 0x60. A
// fraction that is not a number fails the v > 0 test and yields 0, so the cast never sees such a
// value.
std::uint32_t blend_colour(std::uint32_t a, std::uint32_t b, float f) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const float x = static_cast<float>((a >> (8 * c)) & 0xFF);
        const float y = static_cast<float>((b >> (8 * c)) & 0xFF);
        const float v = x + (y - x) * f;
        // Fractions outside 0..1 overshoot; the byte saturates rather than wraps.
        const std::uint32_t byte = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<std::uint32_t>(v);
        out |= byte << (8 * c);
    }
    return out;
}

scene::Mesh named_mesh(const std::string& name, std::int32_t lod, std::int32_t node) {
    scene::Mesh mesh;
    mesh.name = name;
    mesh.lod = std::max(lod, 0);
    mesh.node = node;
    return mesh;
}

void rebase(std::vector<scene::Primitive>& primitives, int offset) {
    for (scene::Primitive& p : primitives)
        if (p.texture >= 0) p.texture += offset;
}

} // namespace

// Both bases are taken before anything is appended, because a part's indices count from its own
// first vertex and its primitives from its own first index. A part whose indices start at 0, put
// into a mesh of 100 vertices, refers to vertex 100 onwards.
void append_part(scene::Mesh& mesh, const MeshPart& part, float fraction, const Matrix& m, bool transformed) {
    const auto base_vertex = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto base_index = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.vertices.reserve(mesh.vertices.size() + part.vertices.size());
    for (std::size_t i = 0; i < part.vertices.size(); ++i) {
        scene::Vertex v = part.vertices[i];
        if (fraction != 0 && i < part.morph_vertices.size()) {
            const scene::Vertex& b = part.morph_vertices[i];
            for (int c = 0; c < 3; ++c) {
                v.position[c] = std::fma(b.position[c] - v.position[c], fraction, v.position[c]);
                v.normal[c] = std::fma(b.normal[c] - v.normal[c], fraction, v.normal[c]);
            }
            for (int c = 0; c < 2; ++c) v.uv[c] = std::fma(b.uv[c] - v.uv[c], fraction, v.uv[c]);
            v.color = blend_colour(v.color, b.color, fraction);
        }
        if (transformed) {
            // The old position and normal are copied first, since every output row reads all three
            // input components. The normal skips the translation column and is scaled back to unit
            // length; a zero or non-numeric length gives a zero normal instead of a division
            // result.
            const auto p = v.position, n = v.normal;
            for (int r = 0; r < 3; ++r) {
                v.position[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
                v.normal[r] = m[r] * n[0] + m[4 + r] * n[1] + m[8 + r] * n[2];
            }
            const float len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
            for (float& c : v.normal) c = len > 0 ? c / len : 0.0f;
        }
        mesh.vertices.push_back(v);
    }
    for (std::uint32_t i : part.indices) mesh.indices.push_back(i + base_vertex);
    for (scene::Primitive p : part.primitives) {
        p.first_index += base_index;
        mesh.primitives.push_back(p);
    }
}

// The members are default-initialised before the body runs, so the assignment works on a valid,
// empty object.
AnimatedNodes::AnimatedNodes(AnimatedNodes&& other) noexcept { *this = std::move(other); }

// Exchanging with empty values guarantees an empty source, which a plain container move does not
// promise. Moving `data` hands over ownership without moving the bytes themselves, so the view
// inside `vxm1` still points at live memory.
AnimatedNodes& AnimatedNodes::operator=(AnimatedNodes&& other) noexcept {
    if (this == &other) return *this;
    data = std::exchange(other.data, {});
    vxm1 = std::move(other.vxm1);
    params = std::exchange(other.params, {});
    nodes = std::exchange(other.nodes, {});
    animators = std::exchange(other.animators, {});
    values = std::exchange(other.values, {});
    overrides = std::exchange(other.overrides, {});
    parts = std::exchange(other.parts, {});
    return *this;
}

// build_model stores parts under this key and meshes looks them up with it, so both must produce
// the same words for the same state. Floats enter by their bits: a NaN matches itself, while 0 and
// -0 give different keys.
std::vector<std::uint32_t> AnimatedNodes::key(const Draw& d) {
    std::vector<std::uint32_t> k = {d.chunk,        static_cast<std::uint32_t>(d.texture_set),
                                    d.alpha_blend,  d.write_mask,
                                    d.alpha_test,   d.alpha_test_method,
                                    d.alpha_ref,    d.flag_ab,
                                    d.alpha_fail,   d.flag_ad,
                                    d.flag_ae,      d.flag_af};
    for (int c = 0; c < 4; ++c) {
        k.push_back(bits(d.colour_scale[c]));
        k.push_back(bits(d.colour_offset[c]));
    }
    k.push_back(d.has_vector);
    for (float v : d.vector) k.push_back(bits(v));
    return k;
}

void AnimatedNodes::update(float dt) {
    for (std::size_t i = 0; i < animators.size() && i < values.size(); ++i) {
        const Vxm1::Animator& a = animators[i];
        float& v = values[i];
        std::uint32_t written = 0;
        switch (a.kind) {
        case 1:
        case 2:
        case 3:
        case 4:
            v = std::fma(a.rate, dt, v);
            // Kinds 1 to 4 keep an angle in degrees: 359 advanced by 5 becomes 364 and is stored
            // as 4.
            if (v > 360) v -= 360;
            else if (v < 0) v += 360;
            written = bits(v);
            break;
        case 7: {
            v = std::fma(a.rate, dt, v);
            // One step does what repeated steps of 1 do, and ends on infinite values.
            if (!std::isfinite(v)) v = 0;
            else {
                v = v - std::floor(v);
                // A tiny negative value such as -1e-9 has floor -1, and the subtraction rounds to
                // exactly 1 in float; this brings it back into the range from 0 up to but
                // excluding 1.
                if (v >= 1) v = 0;
            }
            written = bits(v);
            break;
        }
        case 5: {
            v = std::fma(a.rate, dt, v);
            // Adding a half rounds to the nearest chunk number. The clamp comes before the integer
            // cast because casting an out-of-range floating value is undefined.
            double x = static_cast<double>(v) + 0.5;
            std::int64_t c = 0;
            if (std::isfinite(x)) {
                x = std::clamp(x, -2147483648.0, 2147483648.0);
                c = static_cast<std::int64_t>(x);
            }
            // `end` is exclusive. With first 10 and end 14, a value of 13.6 rounds to 14, so the
            // value becomes 9.6 and the chunk 10; both move by the same span and stay in step.
            if (c >= a.end) {
                v = v - static_cast<float>(a.end - a.first);
                c = c - a.end + a.first;
            }
            written = static_cast<std::uint32_t>(c) & 0xFFFF;
            break;
        }
        default:
            // Other kinds write no override, so their targets keep the operands stored in the
            // program.
            continue;
        }
        for (std::uint32_t t : a.targets) overrides[t] = written;
    }
}

// The zero step rewrites the overrides from the start values; without it the next meshes call
// would still use the operands of the last frame.
void AnimatedNodes::reset() {
    for (std::size_t i = 0; i < animators.size() && i < values.size(); ++i) values[i] = animators[i].start;
    update(0);
}

std::vector<scene::Mesh> AnimatedNodes::meshes() const {
    std::vector<scene::Mesh> out;
    RunParams run = params;
    // The pointer is set on a local copy for each run. Stored in `params` it would go on pointing
    // at the old object's map after a move.
    run.overrides = &overrides;
    for (std::uint32_t n : nodes) {
        scene::Mesh mesh = named_mesh("node" + std::to_string(n), params.lod, static_cast<std::int32_t>(n));
        std::vector<Draw> draws;
        try {
            draws = vxm1.run(n, run);
        } catch (const FormatError&) {
            continue;
        }
        for (const Draw& d : draws) {
            // A draw whose key has no stored part adds nothing, which also covers animated chunk
            // numbers beyond the container's chunks.
            const auto found = parts.find(key(d));
            if (found != parts.end()) append_part(mesh, found->second, d.morph_fraction, d.matrix, d.transformed != 0);
        }
        if (!mesh.primitives.empty()) out.push_back(std::move(mesh));
    }
    return out;
}

void AnimatedNodes::rebase_textures(int offset) {
    for (auto& [k, part] : parts) rebase(part.primitives, offset);
}

std::vector<scene::Mesh> MorphDraws::meshes(const CarCallback& car) const {
    scene::Mesh mesh = named_mesh("morph", lod, -1);
    for (const Entry& e : entries) {
        bool applies = true;
        // Entries of -1 place no condition, so every branch that is set must equal the car's
        // choice at the same selector.
        for (std::size_t k = 0; k < e.branches.size(); ++k)
            if (e.branches[k] >= 0 && e.branches[k] != car.branch[k]) applies = false;
        if (!applies || e.parts.empty()) continue;
        if (e.selector != 0) {
            const float weight = e.selector < car.weights.size() ? car.weights[e.selector] : 0.0f;
            // NaN has to go before the clamp, which would pass it through to the integer cast
            // below.
            const float w = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f);
            const auto p = static_cast<std::uint32_t>(e.parts.size());
            // The weight spans all parts: 0.5 over 3 parts gives x = 1.5, so part 1 is blended by
            // 0.5. A weight of 1 gives x = 3, which is held at part 2 with fraction 1, its full
            // morph position.
            const float x = w * static_cast<float>(p);
            auto i = static_cast<std::uint32_t>(x);
            if (i >= p) i = p - 1;
            append_part(mesh, e.parts[i], x - static_cast<float>(i), e.matrix, e.transformed != 0);
        } else {
            append_part(mesh, e.parts[0], e.fraction, e.matrix, e.transformed != 0);
        }
    }
    std::vector<scene::Mesh> out;
    if (!mesh.primitives.empty()) out.push_back(std::move(mesh));
    return out;
}

// The set removes duplicates and returns the selectors in ascending order; branch_ids and textures
// do the same for theirs.
std::vector<int> MorphDraws::ids() const {
    std::set<int> s;
    for (const Entry& e : entries)
        if (e.selector != 0) s.insert(e.selector);
    return {s.begin(), s.end()};
}

std::vector<int> MorphDraws::branch_ids() const {
    std::set<int> s;
    for (const Entry& e : entries)
        for (std::size_t k = 0; k < e.branches.size(); ++k)
            if (e.branches[k] >= 0) s.insert(static_cast<int>(k));
    return {s.begin(), s.end()};
}

std::vector<int> MorphDraws::textures() const {
    std::set<int> s;
    for (const Entry& e : entries)
        for (const Part& part : e.parts)
            for (const scene::Primitive& p : part.primitives)
                if (p.texture >= 0) s.insert(p.texture);
    return {s.begin(), s.end()};
}

// Each index is replaced once from its old value, so a map that swaps two textures works. Negative
// indices and those past the end of the map stay as they are.
void MorphDraws::map_textures(const std::vector<int>& map) {
    for (Entry& e : entries)
        for (Part& part : e.parts)
            for (scene::Primitive& p : part.primitives)
                if (p.texture >= 0 && static_cast<std::size_t>(p.texture) < map.size()) p.texture = map[static_cast<std::size_t>(p.texture)];
}

void MorphDraws::rebase_textures(int offset) {
    for (Entry& e : entries)
        for (Part& part : e.parts) rebase(part.primitives, offset);
}

} // namespace torv::vxm1
