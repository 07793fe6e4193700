/*
 * Turns a shared brake file and a car's brake records into small quad models, and moves a disc
 * deeper when another rim would come too close to it. The numbers in a parsed record index the
 * tables in BrakeParts, and the builders check them before use, then copy the textures they need
 * into a model of their own. A left wheel's offset runs along +x and a right wheel's along -x,
 * while the quads face the opposite way. brake_record_behind_rim changes the record alone, so its
 * result has to be passed to the builders to show.
 */
#include "engine/car_visuals/brake_parts.h"

#include "engine/base/bytes.h"
#include "engine/car_visuals/tyre.h"
#include "engine/gs/texture_set.h"

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

using scene::Vertex;

// Callers add base and number in 64 bits, so a large base from the file cannot wrap round into the
// valid range.
bool has_texture(const BrakeParts& parts, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < parts.textures.size();
}

// True when the disc number has both a flags entry and a texture; the builders index the two lists
// unchecked after this.
bool disc_usable(const BrakeParts& parts, const BrakeRecord& r) {
    return r.disc >= 0 && static_cast<std::size_t>(r.disc) < parts.disc_flags.size() &&
           has_texture(parts, std::int64_t{parts.disc_texture_base} + r.disc);
}

bool caliper_usable(const BrakeParts& parts, const BrakeRecord& r) {
    return r.caliper >= 0 && static_cast<std::size_t>(r.caliper) < parts.calipers.size() &&
           has_texture(parts, std::int64_t{parts.caliper_texture_base} + r.caliper);
}

Vertex corner(float x, float y, float z, float u, float v, float nx) {
    Vertex out;
    out.position = {x, y, z};
    out.normal = {nx, 0, 0};
    out.uv = {u, v};
    out.color = 0xFFFFFFFFu;
    return out;
}

// Corners come in strip order (0, 1, 2, 3) and become the triangles 0-1-2 and 2-1-3, which wind
// the same way. Indices count from the vertices already in the mesh, so a second quad starts at 4.
void add_quad(scene::Mesh& mesh, const std::array<Vertex, 4>& quad, std::int32_t texture, std::uint32_t flags,
              float alpha_ref, const scene::Material& material) {
    const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto first = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.vertices.insert(mesh.vertices.end(), quad.begin(), quad.end());
    mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2, n + 2, n + 1, n + 3});
    scene::Primitive prim;
    prim.first_index = first;
    prim.index_count = 6;
    prim.texture = texture;
    prim.flags = flags | kBrakeQuadFlag;
    prim.alpha_ref = alpha_ref;
    prim.material = material;
    mesh.primitives.push_back(prim);
}

// The returned index counts in the model's own texture list, not in the parts.
std::int32_t copy_texture(scene::Model& model, const scene::Texture& texture) {
    model.textures.push_back(texture);
    return static_cast<std::int32_t>(model.textures.size() - 1);
}

BrakeRecord read_record(const ByteView& view, std::uint64_t at) {
    BrakeRecord r;
    const std::int32_t caliper = view.i32(at);
    const std::int32_t disc = view.i32(at + 4);
    // File numbers are shifted to table indices: caliper 2 is entry 0 and anything lower means
    // none, while disc 1 is entry 0 and 0 or less means none.
    r.caliper = caliper < 2 ? -1 : caliper - 2;
    r.disc = disc <= 0 ? -1 : disc - 1;
    r.radius = view.f32(at + 8);
    r.offset = view.f32(at + 12);
    // Degrees to radians: 90 becomes about 1.5708.
    r.caliper_angle = view.f32(at + 16) * 0.017453292f;
    return r;
}

} // namespace

bool BrakeParts::is_brake_bin(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kBrakeFileMinBytes && has_magic(bytes, "VXBR");
}

BrakeParts BrakeParts::parse(std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack) {
    if (!is_brake_bin(bytes)) throw FormatError("not a VXBR brake file");
    const ByteView view(bytes);
    const std::uint64_t set = view.u32(16);
    const std::uint64_t discs = view.u32(32);
    const std::uint64_t calipers = view.u32(36);
    // Past this line discs <= calipers <= set < file size, so the table loops below stay inside
    // the file.
    if (set >= bytes.size() || calipers < discs || set < calipers) throw FormatError("VXBR tables out of order");
    BrakeParts parts;
    parts.disc_texture_base = view.i32(20);
    parts.caliper_texture_base = view.i32(24);
    parts.glow_texture = view.i32(28);
    // An entry that would run into the next table is left out: 40 bytes of disc table give two
    // entries, and the last 8 bytes are ignored.
    for (std::uint64_t at = discs; at + kBrakeDiscEntryBytes <= calipers; at += kBrakeDiscEntryBytes)
        parts.disc_flags.push_back(view.u32(at));
    for (std::uint64_t at = calipers; at + kBrakeCaliperEntryBytes <= set; at += kBrakeCaliperEntryBytes)
        parts.calipers.push_back({view.f32(at), view.f32(at + 4), view.f32(at + 8), view.f32(at + 12)});
    vxm1::decode_texture_set(view.from(set), parts.textures, "brake_", 0, nullptr, pack, nullptr, nullptr, true);
    for (auto& t : parts.textures) {
        t.clamp_u = 1;
        t.clamp_v = 1;
        t.base_level_only = 1;
    }
    return parts;
}

std::pair<BrakeRecord, BrakeRecord> parse_brake_records(std::span<const std::uint8_t> info) {
    if (info.size() < kBrakeRecordsMinBytes || !has_magic(info, "VXCI")) return {};
    const ByteView view(info);
    return {read_record(view, 20), read_record(view, 40)};
}

// The caliper is optional but the disc is not: without a usable disc the model comes back named
// and empty, whatever the caliper number says.
scene::Model build_brake_parts(const BrakeParts& parts, const BrakeRecord& record, bool right, float specular_exponent) {
    scene::Model model;
    model.name = "brake";
    if (!disc_usable(parts, record)) return model;
    const float s = right ? -1.0f : 1.0f;
    const float nx = right ? 1.0f : -1.0f;
    const scene::Material material = tyre_material(specular_exponent);
    const float r = record.radius;
    scene::Mesh mesh;
    mesh.name = "brake";
    {
        const float x = s * record.offset;
        const std::int32_t t = copy_texture(model, parts.textures[static_cast<std::size_t>(parts.disc_texture_base + record.disc)]);
        add_quad(mesh, {corner(x, r, r, 1, 0, nx), corner(x, r, -r, 0, 0, nx), corner(x, -r, r, 1, 1, nx), corner(x, -r, -r, 0, 1, nx)},
                 t, kBrakeDiscFlags, 0.50390625f, material);
    }
    if (caliper_usable(parts, record)) {
        // The bindings are half extents a and b, then centres c and d, all in disc radii.
        const auto& [a, b, c, d] = parts.calipers[static_cast<std::size_t>(record.caliper)];
        const float sn = std::sin(record.caliper_angle);
        const float cs = std::cos(record.caliper_angle);
        // Less offset means nearer the side the normals face, so the caliper stands 0.005 in front
        // of the disc.
        const float x = s * (record.offset - 0.005f);
        // Turns a point (p, q) by the caliper angle and scales it by the disc radius. At angle 0,
        // p runs along z and q along y; at 90 degrees (p, q) lands at y = -r·p, z = r·q. clearance
        // undoes this same turn, so the two must change together.
        auto at = [&](float p, float q, float u, float v) { return corner(x, r * (q * cs - p * sn), r * (q * sn + p * cs), u, v, nx); };
        const std::int32_t t =
            copy_texture(model, parts.textures[static_cast<std::size_t>(parts.caliper_texture_base + record.caliper)]);
        add_quad(mesh, {at(c + a, d + b, 0, 0), at(c - a, d + b, 0, 1), at(c + a, d - b, 1, 0), at(c - a, d - b, 1, 1)}, t,
                 kBrakeCaliperFlags, 0.99609375f, material);
    }
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// Gives a model without meshes when the disc is unusable, its flag bit 0 is clear or the glow
// texture is missing.
scene::Model build_brake_glow(const BrakeParts& parts, const BrakeRecord& record, bool right) {
    scene::Model model;
    model.name = "brake_glow";
    if (!disc_usable(parts, record) || (parts.disc_flags[static_cast<std::size_t>(record.disc)] & 1u) == 0 ||
        !has_texture(parts, parts.glow_texture))
        return model;
    const float s = right ? -1.0f : 1.0f;
    const float nx = right ? 1.0f : -1.0f;
    const float r = record.radius;
    // The glow stands 0.001 in front of the disc, and so still behind the caliper at 0.005.
    const float x = s * (record.offset - 0.001f);
    scene::Material material;  // 0.2 and 0.8 grey, lighting off
    scene::Mesh mesh;
    mesh.name = "brake_glow";
    const std::int32_t t = copy_texture(model, parts.textures[static_cast<std::size_t>(parts.glow_texture)]);
    // The factor s on z turns the winding over on the right side, so the triangles face along nx
    // on both: the cross product of the first one is -4r² along x on the left and +4r² on the
    // right.
    add_quad(mesh,
             {corner(x, r, s * r, 1, 0, nx), corner(x, r, -s * r, 0, 0, nx), corner(x, -r, s * r, 1, 1, nx),
              corner(x, -r, -s * r, 0, 1, nx)},
             t, kBrakeGlowFlags, -1.0f, material);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// Glow 0.5 at scale 1 gives v = 32 and the result 0.25; glow 2 gives 512, which is capped at 255
// and returns 1.9921875.
float brake_glow_fix(float glow, float scale) {
    const float v = glow * glow * scale * 128.0f;
    // Written as a negated test so that NaN also returns 0.
    if (!(v > 0)) return 0.0f;
    return std::trunc(std::min(v, 255.0f)) / 128.0f;
}

namespace {

// The least offset at which the disc, and the caliper where there is one, stays behind the rim's
// faces. It starts from the record's own offset and so never returns less. The caller has checked
// that the radius is above 0, which the divisions below need.
float clearance(const BrakeParts& parts, const BrakeRecord& record, const scene::Model& rim, bool right) {
    float result = record.offset;
    const bool caliper = caliper_usable(parts, record);
    const float sn = std::sin(record.caliper_angle);
    const float cs = std::cos(record.caliper_angle);
    const float r2 = record.radius * record.radius;
    for (const auto& mesh : rim.meshes) {
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const std::uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
            if (ia >= mesh.vertices.size() || ib >= mesh.vertices.size() || ic >= mesh.vertices.size()) continue;
            const auto& A = mesh.vertices[ia].position;
            const auto& B = mesh.vertices[ib].position;
            const auto& C = mesh.vertices[ic].position;
            const std::array<float, 3> e1{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            const std::array<float, 3> e2{C[0] - A[0], C[1] - A[1], C[2] - A[2]};
            const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Keeps faces whose normal is less than 60 degrees from the axle: cos 60° squared is
            // the 0.25. Triangles without area have n = 0 and fail the strict comparison too.
            if (!(n[0] * n[0] > 0.25f * (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]))) continue;
            // Samples 21 points spread over the triangle, corners and edges included; a = 2, b = 1
            // weighs the corners 0.4, 0.2 and 0.4.
            for (int a = 0; a <= 5; ++a) {
                for (int b = 0; a + b <= 5; ++b) {
                    const float wa = 0.2f * static_cast<float>(a);
                    const float wb = 0.2f * static_cast<float>(b);
                    const float wc = 1.0f - wa - wb;
                    const float x = wa * A[0] + wb * B[0] + wc * C[0];
                    const float y = wa * A[1] + wb * B[1] + wc * C[1];
                    const float z = wa * A[2] + wb * B[2] + wc * C[2];
                    // Rim points farther from the axle than the disc's edge cannot meet it.
                    if (!(y * y + z * z <= r2)) continue;
                    // 0.003 is kept in front of the disc. Under the caliper, which itself stands
                    // 0.005 forward, 0.008 leaves the same 0.003.
                    float gap = 0.003f;
                    if (caliper) {
                        const auto& [ha, hb, ca, cb] = parts.calipers[static_cast<std::size_t>(record.caliper)];
                        // Back into the caliper's own axes and disc radii, the inverse of the turn
                        // in build_brake_parts.
                        const float q = (y * cs + z * sn) / record.radius;
                        const float p = (z * cs - y * sn) / record.radius;
                        if (std::fabs(p - ca) <= ha && std::fabs(q - cb) <= hb) gap = 0.008f;
                    }
                    // On the right wheel x is mirrored first, so that both sides measure along the
                    // offset.
                    result = std::max(result, (right ? -x : x) + gap);
                }
            }
        }
    }
    return result;
}

} // namespace

BrakeRecord brake_record_behind_rim(const BrakeParts& parts, const BrakeRecord& record, const scene::Model& rim_a,
                                    const scene::Model& rim_b, bool right, float limit) {
    BrakeRecord out = record;
    if (!disc_usable(parts, record) || !(record.radius > 0)) return out;
    // Just the difference between the rims counts, so closeness that rim B already has is accepted
    // for rim A. If A needs 0.08 and B 0.06, the disc moves by 0.02.
    const float d = clearance(parts, record, rim_a, right) - clearance(parts, record, rim_b, right);
    // From offset 0.05 that gives 0.07, or 0.065 under a limit of 0.065. An offset already past
    // the limit stays put, because the cap is then the offset itself.
    if (d > 0) out.offset = std::min(std::max(record.offset, limit), record.offset + d);
    return out;
}

} // namespace torv
