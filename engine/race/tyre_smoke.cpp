/*
 * Simulates a fixed pool of puffs on the CPU and turns the live ones into one vertex array that is
 * uploaded again for each draw. `load` reads the settings and builds a mesh whose indices stay
 * fixed; `emit` fills a pool slot from one kind, `update` moves, fades and kills puffs, and
 * `fill_vertices` sorts the accepted ones and writes their quads. `add_items` joins that last step
 * to the GPU model. `emit` and `fill_vertices` do nothing until `load` has succeeded, and pool
 * changes reach the picture only through the next fill.
 */
#include "engine/race/tyre_smoke.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "engine/race/set_picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace torv::race {

namespace {

render::DrawItem smoke_item(const render::GpuModel* target) {
    render::DrawItem item;
    item.gpu_model = target;
    item.tint = {1.0f, 1.0f, 1.0f, 1.0f};
    item.pinned = 1;
    item.after_scene = 1;
    return item;
}

using render::Vec3;

// A puff's variant picks one entry from each table: kT1 scales its starting strength, kT2 its
// spin. Variant 1, for example, starts at 0.0044 of the given amount but turns at the full rate.
constexpr std::array<float, 8> kT1{0.9953f, 0.0044f, 0.1186f, 0.5101f, 0.0353f, 0.7672f, 0.2763f, 0.9419f};
constexpr std::array<float, 8> kT2{0.0066f, 1.0f, 0.7265f, 0.4041f, 0.9955f, 0.177f, 0.6997f, 0.0529f};
// Six records of 68 bytes from 1232 end at 1640, well inside the kEnvBytes that parse_settings
// checks for.
constexpr std::size_t kKindsAt = 1232;
constexpr std::size_t kKindBytes = 68;

float f32_at(std::span<const std::uint8_t> s, std::uint64_t at) { return std::bit_cast<float>(rd32(s, at)); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// A clip point: position, texture coordinates, alpha.
struct Point {
    Vec3 p;
    float u = 0.0f;
    float v = 0.0f;
    float alpha = 0.0f;
};

// Alpha is copied from `a`, not blended. That changes nothing here: the four corners of a puff
// share one alpha, and the lower part's alpha is worked out again after clipping.
Point lerp(const Point& a, const Point& b, float t) {
    return {add(a.p, mul(sub(b.p, a.p), t)), a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.alpha};
}

// The part of the quad on one side of y = g (above: y >= g), edge by edge.
std::size_t clip(const std::array<Point, 4>& quad, float g, bool above, std::array<Point, 8>& out) {
    // Cutting one corner off leaves three corners and two crossings, so a quad yields at most five
    // points, which is just what one fan holds.
    std::size_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = quad[i];
        const Point& b = quad[(i + 1) % 4];
        const bool a_in = above ? a.p.y >= g : a.p.y < g;
        const bool b_in = above ? b.p.y >= g : b.p.y < g;
        if (a_in) out[n++] = a;
        // The two ends lie on different sides, so finite heights differ and the divisor is not
        // zero. With a.y = 1, b.y = -1 and g = 0.5, t is -0.5 / -2 = 0.25.
        if (a_in != b_in) out[n++] = lerp(a, b, (g - a.p.y) / (b.p.y - a.p.y));
    }
    return n;
}

// Clamped to 0 .. 1 with a value that is not a number taken as 0 (its conversion is undefined).
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Truncates: an alpha of 0.5 gives 127 in the top byte.
std::uint32_t alpha_byte(float alpha) { return static_cast<std::uint32_t>(unit(alpha) * 255.0f) << 24; }

// Needs at least one point, since n - 1 would wrap at zero. Missing points repeat the last one:
// with four, vertex 4 equals vertex 3 and the third triangle has no area.
void write_fan(scene::Vertex* fan, const Point* points, std::size_t n, std::uint32_t rgb) {
    for (std::size_t k = 0; k < 5; ++k) {
        const Point& q = points[std::min(k, n - 1)];
        scene::Vertex& v = fan[k];
        v.position = {q.p.x, q.p.y, q.p.z};
        v.normal = {0.0f, 1.0f, 0.0f};
        v.uv = {q.u, q.v};
        v.color = rgb | alpha_byte(q.alpha);
    }
}

// The index buffer still refers to an unused fan, so its five vertices are collapsed onto one
// point, where the triangles cover nothing.
void write_empty(scene::Vertex* fan, const Point& first) {
    for (std::size_t k = 0; k < 5; ++k) {
        scene::Vertex& v = fan[k];
        v.position = {first.p.x, first.p.y, first.p.z};
        v.normal = {0.0f, 1.0f, 0.0f};
        v.uv = {first.u, first.v};
        v.color = 0;
    }
}

} // namespace

std::optional<SmokeSettings> TyreSmoke::parse_settings(std::span<const std::uint8_t> env0) {
    // One size check serves the whole function: the last read, at 2332, ends exactly at kEnvBytes.
    // The floats are taken as stored, even if not finite, so `emit` and `update` have to cope with
    // such values.
    if (env0.size() < kEnvBytes || !has_magic(env0, "Env0")) return std::nullopt;
    SmokeSettings s;
    for (std::size_t k = 0; k < s.kinds.size(); ++k) {
        const std::uint64_t at = kKindsAt + kKindBytes * k;
        SmokeKind& kind = s.kinds[k];
        kind.color = {f32_at(env0, at), f32_at(env0, at + 4), f32_at(env0, at + 8)};
        kind.density = f32_at(env0, at + 12);
        kind.size = f32_at(env0, at + 16);
        kind.growth = f32_at(env0, at + 20);
        kind.rise = f32_at(env0, at + 24);
        kind.spin = f32_at(env0, at + 28);
        kind.fade = f32_at(env0, at + 32);
        kind.gravity = f32_at(env0, at + 44);
        kind.strength_floor = f32_at(env0, at + 48);
        kind.fade_spread = rd32(env0, at + 64);
    }
    s.base_light = f32_at(env0, 2320);
    // The unsigned subtraction makes one comparison test the range 2 to 64: 0 and 1 wrap to huge
    // values and fail, 64 gives 62 and passes, 65 gives 63 and fails.
    s.two_models = rd32(env0, 2324) - 2u < 63u || rd32(env0, 2332) - 2u < 63u;
    return s;
}

scene::Texture TyreSmoke::parse_texture(std::span<const std::uint8_t> texture, const texture_pack::Pack* pack) {
    Tex1::Image image = first_picture(texture, pack, "smoke");
    scene::Texture out;
    out.name = "smoke";
    out.width = image.width;
    out.height = image.height;
    out.texels = std::move(image.pixels);
    out.clamp_u = 1;
    out.clamp_v = 1;
    return out;
}

scene::Model TyreSmoke::build_model(scene::Texture texture, bool two) {
    scene::Model m;
    m.name = "tyre_smoke";
    m.textures.push_back(std::move(texture));
    scene::Mesh mesh;
    mesh.name = "puffs";
    mesh.vertices.resize(kParticles * kVerticesPerPuff);
    for (std::size_t j = 0; j < mesh.vertices.size(); ++j) {
        // compute_bounds below sees only these placeholder positions, so the bounds span x from
        // -5000 to 5000 instead of shrinking to a point at the origin.
        mesh.vertices[j].position = {j % 2 == 0 ? -5000.0f : 5000.0f, 0.0f, 0.0f};
        mesh.vertices[j].normal = {0.0f, 1.0f, 0.0f};
    }
    mesh.indices.reserve(kParticles * 18);
    for (std::uint32_t p = 0; p < kParticles; ++p) {
        const std::uint32_t z = p * kVerticesPerPuff;
        // Runs twice, for the fans starting at z and z + 5. Puff 1 has z = 10: its first fan gives
        // 10 11 12, 10 12 13 and 10 13 14, its second starts at 15. That makes the 18 indices
        // reserved per puff.
        for (std::uint32_t fan = z; fan <= z + 5; fan += 5)
            for (std::uint32_t k = 1; k <= 3; ++k) {
                mesh.indices.push_back(fan);
                mesh.indices.push_back(fan + k);
                mesh.indices.push_back(fan + k + 1);
            }
    }
    scene::Primitive prim;
    prim.first_index = 0;
    prim.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    prim.texture = 0;
    prim.flags = two ? 0x6Au : 0x69u;
    mesh.primitives.push_back(prim);
    m.meshes.push_back(std::move(mesh));
    m.compute_bounds();
    return m;
}

bool TyreSmoke::load(render::GpuContext* gpu, std::span<const std::uint8_t> env0,
                     std::span<const std::uint8_t> texture, const texture_pack::Pack* pack) {
    // All old state goes first, so each early return leaves the smoke unloaded, with no live puff
    // that could refer to the previous settings.
    model.reset();
    alt_model.reset();
    built_ = false;
    vertices.clear();
    clear();
    const std::optional<SmokeSettings> settings = parse_settings(env0);
    if (!settings || !Tex1::is_tex1(texture)) return false;
    kinds = settings->kinds;
    base_light = settings->base_light;
    two_models = settings->two_models;
    try {
        scene::Model m = build_model(parse_texture(texture, pack), two_models);
        // Copied whether or not there is a GPU context, because fill_vertices writes into this
        // array and refuses to run if its size is wrong.
        vertices = m.meshes[0].vertices;
        if (gpu) {
            model = std::make_unique<render::GpuModel>(*gpu, m);
            if (two_models) {
                // The second model is made from the same scene model with only the primitive's
                // flags changed, so both accept the same vertex array.
                m.meshes[0].primitives[0].flags = 0x69u;
                alt_model = std::make_unique<render::GpuModel>(*gpu, m);
            }
        }
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Tyre smoke: %s", e.what());
        model.reset();
        alt_model.reset();
        vertices.clear();
        return false;
    }
    built_ = true;
    return true;
}

void TyreSmoke::clear() {
    // Only the flag is reset; `emit` overwrites the remaining fields when it reuses a slot.
    for (SmokeParticle& p : particles) p.alive = false;
}

std::size_t TyreSmoke::live() const {
    return static_cast<std::size_t>(std::count_if(particles.begin(), particles.end(),
                                                  [](const SmokeParticle& p) { return p.alive; }));
}

float TyreSmoke::rand01() {
    // The state steps modulo 2^32 and the result uses its top 24 bits, which a float holds
    // exactly. The largest result is therefore 1 - 2^-24 and 1 is not reached.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) * 0x1p-24f;
}

void TyreSmoke::emit(const Vec3& position, int surface, float amount, float light, bool spin_positive) {
    // A NaN amount passes the "at most 0.001" test and would leave a puff that never dies.
    if (!std::isfinite(amount) || !std::isfinite(light) || !finite(position)) return;
    if (amount <= 0.001f || !built_) return;
    // Surfaces 2 to 5 map to kinds 1 to 4, surface 6 and those above 11 to kind 5, and the rest,
    // negative ones included, to kind 0. So 3 gives 2, and 9 gives 0.
    const int k = surface >= 2 && surface <= 5 ? surface - 1 : (surface == 6 || surface > 11 ? 5 : 0);
    const SmokeKind& kind = kinds[static_cast<std::size_t>(k)];
    // The negated test also turns away a density that is not a number.
    if (!(kind.density >= 0.01f)) return;

    SmokeParticle* slot = nullptr;
    for (SmokeParticle& p : particles)
        if (!p.alive) {
            slot = &p;
            break;
        }
    // A full pool does not refuse the new puff: it replaces the one with the lowest strength times
    // strength_scale, the first such slot on a tie.
    if (!slot) {
        slot = &particles[0];
        for (SmokeParticle& p : particles)
            if (p.strength * p.strength_scale < slot->strength * slot->strength_scale) slot = &p;
    }
    SmokeParticle& p = *slot;
    p.alive = true;
    p.kind = static_cast<std::uint8_t>(k);
    p.spin_positive = spin_positive;
    // The five draws come after the early returns and in a fixed order, so a rejected call leaves
    // the random sequence as it was. Reordering them would change how puffs look for a given seed.
    const float r1 = rand01();
    p.variant = static_cast<std::uint8_t>(std::min(static_cast<int>(r1 * 8.0f), 7));
    p.strength = std::min(amount, 1.0f) * kT1[p.variant];
    // Goes from base_light in the dark to 1 in full light: with base_light 0.42 and light 0.5, it
    // is 0.58 * 0.5 + 0.42 = 0.71.
    const float l = std::fma(1.0f - base_light, std::clamp(light, 0.0f, 1.0f), base_light);
    p.color = {l * kind.color[0], l * kind.color[1], l * kind.color[2]};
    p.size = kind.size * p.strength;
    const float r2 = rand01();
    // The random factor runs from 0.94 to just under 1.24.
    p.rise_speed = kind.rise * (1.0f + 0.3f * (r2 - 0.2f));
    const float r3 = rand01();
    p.angle = r3 * 360.0f;
    // Fixed at emission, not lowered as the puff fades. A floor of 1 gives 1 for any strength and
    // a floor of 0 gives the strength itself; strength 0.5 with floor 0.4 gives 0.7.
    p.strength_scale = p.strength + (1.0f - p.strength) * kind.strength_floor;
    const float r4 = rand01();
    p.fade_rate = std::min(1.0f + r4 * (static_cast<float>(kind.fade_spread) + 0.2f), 255.0f);
    const float r5 = rand01();
    p.growth_rate = 1.0f + 0.2f * (r5 - 0.5f);
    p.position = position;
    p.origin = position;
}

void TyreSmoke::update(double elapsed) {
    const float t = static_cast<float>(elapsed);
    if (!std::isfinite(t)) return;
    for (SmokeParticle& p : particles) {
        if (!p.alive) continue;
        const SmokeKind& kind = kinds[p.kind];
        const float spin = (p.spin_positive ? kind.spin : -kind.spin) * kT2[p.variant];
        // Small puffs turn faster, and the clamp keeps the divisor from reaching zero. Adding 360
        // first keeps small backward steps positive: 10 degrees with a step of -30 becomes 340.
        p.angle = std::fmod(p.angle + spin / std::clamp(p.size, 0.001f, 1.0f) * t + 360.0f, 360.0f);
        p.size = p.size + kind.growth * p.growth_rate * t;
        p.strength = p.strength - kind.fade * p.fade_rate * t;
        // Speed changes before height, so this step's gravity already counts in this step's
        // movement. Positive gravity pulls the puff down.
        p.rise_speed = p.rise_speed + kind.gravity * -9.81f * t;
        // The origin stays put while the position moves. A puff of size 1 dies once its centre is
        // more than 1.2071 below the height it was emitted at.
        p.position.y = p.position.y + p.rise_speed * t;
        // Written so that a value that is not a number (from the block's settings) also dies.
        if (!(p.strength > 0.0f) || !(p.position.y + 1.2071f * p.size >= p.origin.y)) p.alive = false;
    }
}

std::size_t TyreSmoke::fill_vertices(const Vec3& eye, const Vec3& right, const Vec3& up, const SmokeView& view,
                                     bool alternate) {
    if (!built_ || vertices.size() != kParticles * kVerticesPerPuff) return 0;
    // This array and the vertex slots are sized for kParticles, so `particles` must not grow
    // beyond that.
    std::array<std::pair<float, std::uint16_t>, kParticles> kept;
    std::size_t count = 0;
    const Vec3& dir = view.direction;
    const bool all = dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const SmokeParticle& p = particles[i];
        if (!p.alive) continue;
        const Vec3 r = sub(p.position, eye);
        if (!all) {
            const float d = r.x * dir.x + r.y * dir.y + r.z * dir.z;
            if (!(view.near < d && d < view.far)) continue;
            // Drops puffs that are large for their depth: with near_scale 2, a puff of size 3 is
            // kept only at depths above 3.
            if (view.near_scale > 0.0f && !(p.size * view.near_scale < 2.0f * d)) continue;
        }
        kept[count++] = {r.x * r.x + r.y * r.y + r.z * r.z, static_cast<std::uint16_t>(i)};
    }
    // Returns before any write, so `vertices` still holds the previous fill; add_items draws
    // nothing in that case.
    if (count == 0) return 0;
    // Farthest first; equal distances keep the pool's order.
    std::sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), [](const auto& a, const auto& b) {
        // std::sort is not stable, so the pool index has to settle ties.
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });

    // The kept puffs' slots are written whole below; the rest go back to the origin.
    for (std::size_t i = count * kVerticesPerPuff; i < vertices.size(); ++i)
        vertices[i] = scene::Vertex{{}, {}, {}, 0xFFFFFFFFu};
    for (std::size_t n = 0; n < count; ++n) {
        const SmokeParticle& p = particles[kept[n].second];
        const SmokeKind& kind = kinds[p.kind];
        std::uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c)
            rgb |= static_cast<std::uint32_t>(unit(p.color[static_cast<std::size_t>(c)]) * 255.0f) << (8 * c);
        // The cap keeps a puff at full alpha for a while: with scale and density 1, it starts to
        // thin only when strength falls below about 0.503.
        const float a = std::min(p.strength * 1.99f * p.strength_scale * kind.density, 1.0f);
        const float radians = p.angle * std::numbers::pi_v<float> / 180.0f;
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        const float size = p.size;
        // The axes reach from the centre to the sides, so with unit `right` and `up` the quad is
        // twice `size` wide.
        const Vec3 u_axis = mul(add(mul(right, c), mul(up, s)), size);
        const Vec3 p_axis = mul(sub(mul(up, c), mul(right, s)), size);
        // Variants 4 to 7 reuse the four columns of 0 to 3. Variant 6 gives column 0.5 and u from
        // 0.5039 to 0.7461, just inside its quarter of the picture.
        const float column = 0.25f * static_cast<float>(p.variant % 4);
        const float u0 = 0.0039f + column;
        const float u1 = 0.2461f + column;
        const std::array<Point, 4> quad{
            Point{sub(sub(p.position, u_axis), p_axis), u0, 0.9922f, a},
            Point{sub(add(p.position, u_axis), p_axis), u1, 0.9922f, a},
            Point{add(add(p.position, u_axis), p_axis), u1, 0.0078f, a},
            Point{add(sub(p.position, u_axis), p_axis), u0, 0.0078f, a},
        };
        const float g = p.origin.y - 0.05f;
        const bool all_above = std::all_of(quad.begin(), quad.end(), [g](const Point& q) { return q.p.y >= g; });
        const bool all_below = std::all_of(quad.begin(), quad.end(), [g](const Point& q) { return q.p.y < g; });
        scene::Vertex* fan0 = &vertices[n * kVerticesPerPuff];
        scene::Vertex* fan1 = fan0 + 5;
        // In these cases the quad stays whole in the first fan and the second is collapsed.
        // Otherwise it is split at g, so that the part below can fade with depth.
        if (size > 3.0f || all_above || all_below || two_models || alternate) {
            write_fan(fan0, quad.data(), 4, rgb);
            write_empty(fan1, quad[0]);
            continue;
        }
        std::array<Point, 8> upper;
        std::array<Point, 8> lower;
        const std::size_t nu = clip(quad, g, true, upper);
        const std::size_t nl = clip(quad, g, false, lower);
        // Alpha falls from `a` at g to zero one `size` lower: with size 2, a point 0.5 below g
        // gets 0.75 of `a`.
        for (std::size_t k = 0; k < nl; ++k)
            lower[k].alpha = a * std::clamp((lower[k].p.y - g) / std::max(size, 0.001f) + 1.0f, 0.0f, 1.0f);
        if (nu > 0) write_fan(fan0, upper.data(), nu, rgb);
        else write_empty(fan0, quad[0]);
        if (nl > 0) write_fan(fan1, lower.data(), nl, rgb);
        else write_empty(fan1, quad[0]);
    }
    return count;
}

void TyreSmoke::add_items(std::vector<render::DrawItem>& items, const Vec3& eye, const Vec3& right, const Vec3& up,
                          const SmokeView& view, bool alternate) {
    if (!model) return;
    // The quads are built from this view's right and up vectors, so each view needs its own fill,
    // and the fill must come before the upload.
    if (fill_vertices(eye, right, up, view, alternate) == 0) return;
    // Without a second model `alternate` falls back to the first one, but the puffs were still
    // filled unsplit.
    render::GpuModel* target = alternate && alt_model ? alt_model.get() : model.get();
    target->update_vertices(vertices);
    items.push_back(smoke_item(target));
}

void TyreSmoke::add_model_items(std::vector<render::DrawItem>& items) const {
    for (const render::GpuModel* target : {model.get(), alt_model.get()})
        if (target) items.push_back(smoke_item(target));
}

} // namespace torv::race
