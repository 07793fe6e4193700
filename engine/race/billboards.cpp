/*
 * Reads a section of billboard sprites into a model of quads and keeps those quads turned to the
 * camera. parse checks the tables and builds one mesh per usable list, with sprites and vertices
 * in the same order. load keeps a processor-side copy of both and, given a context, creates the
 * GPU model and its colour animations. For each draw, add_items calls face, uploads the vertices
 * if they were rewritten and queues one item. The fixed step of four vertices a sprite links
 * parse, load and face.
 */
#include "engine/race/billboards.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <map>

namespace torv::race {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kHeaderBytes = 40;
constexpr std::uint64_t kTypeBytes = 16;
constexpr std::uint64_t kEntryBytes = 16;

// Subtracting instead of adding keeps the test right for huge values, since at + count could wrap.
bool fits(Bytes s, std::uint64_t at, std::uint64_t count) { return at <= s.size() && count <= s.size() - at; }
float f32_at(Bytes s, std::uint64_t at) { return std::bit_cast<float>(rd32(s, at)); }

struct Textures {
    std::optional<Tex1> set;
    std::vector<scene::Texture> list;
    ClutTextures clut;
};

Textures read_textures(Bytes section, std::uint32_t offset, const std::string& name, const texture_pack::Pack* pack) {
    Textures out;
    // A missing or foreign texture set isn't an error: the sprites are still built, untextured.
    if (offset >= section.size()) return out;
    const Bytes bytes = section.subspan(offset);
    if (!Tex1::is_tex1(bytes)) return out;
    out.set = Tex1::parse(bytes);
    GsMemory memory;
    out.set->upload(bytes, memory);
    if (!out.set->clut_animations.empty()) out.clut = ClutTextures(bytes, true);
    for (std::size_t i = 0; i < out.set->textures.size(); ++i) {
        Tex1::Image image = out.set->decode(memory, i);
        const auto* animated = out.clut.rgba(static_cast<std::uint32_t>(i));
        // Animated texels replace the decoded ones only when the sizes match, so the buffer still
        // fits the image's width and height.
        if (animated && animated->size() == image.pixels.size()) image.pixels = *animated;
        // Runs after the animated texels are in, so the pack has the last word. A replaced texture
        // leaves the colour animations.
        if (texture_pack::replace_decoded(pack, bytes, i, image)) out.clut.erase(static_cast<std::uint32_t>(i));
        scene::Texture t;
        t.name = name + "/billboard" + std::to_string(i);
        t.width = image.width;
        t.height = image.height;
        t.texels = std::move(image.pixels);
        t.clamp_u = 1;
        t.clamp_v = 1;
        out.list.push_back(std::move(t));
    }
    return out;
}

} // namespace

// Corner 0 defines the left side, and corners within half the u range of it join it. With u = 0,
// 1, 0, 1 and v = 0, 0, 1, 1, the sides are -1, 1, -1, 1 and the rises 1, 1, 0, 0, as smaller v is
// the top. A mirrored u of 1, 0, 1, 0 gives the same sides, so the picture stays mirrored.
void sprite_corners(const float (&u)[4], const float (&v)[4], float (&side)[4], float (&rise)[4]) {
    const float r = (*std::max_element(u, u + 4) - *std::min_element(u, u + 4)) * 0.5f;
    const float m = (*std::min_element(v, v + 4) + *std::max_element(v, v + 4)) * 0.5f;
    for (int k = 0; k < 4; ++k) {
        side[k] = std::fabs(u[k] - u[0]) <= r ? -1.0f : 1.0f;
        rise[k] = v[k] < m ? 1.0f : 0.0f;
    }
}

std::uint32_t billboard_color(std::uint32_t word) {
    std::uint32_t out = 0;
    for (int b = 0; b < 4; ++b) {
        // Each byte is scaled alone, without carrying into the next: 64 becomes 128, 127 becomes
        // 254, and 128 or more becomes 255.
        const std::uint32_t c = word >> (8 * b) & 0xFFu;
        out |= (c >= 128 ? 255u : 2 * c) << (8 * b);
    }
    return out;
}

std::optional<BillboardSet> Billboards::parse(Bytes section, const std::string& name, const texture_pack::Pack* pack) {
    if (section.size() < kHeaderBytes || !has_magic(section, "BLBd")) return std::nullopt;
    const std::uint32_t lists = rd16(section, 16);
    const std::uint32_t types = rd16(section, 20);
    const std::uint32_t list_table = rd32(section, 24);
    const std::uint32_t type_table = rd32(section, 36);
    if (lists == 0 || types == 0 || !fits(section, list_table, std::uint64_t{lists} * 4) ||
        !fits(section, type_table, std::uint64_t{types} * kTypeBytes))
        return std::nullopt;

    Textures textures = read_textures(section, rd32(section, 28), name, pack);
    const std::int64_t texture_count = static_cast<std::int64_t>(textures.list.size());

    BillboardSet out;
    out.model.name = name + "/billboards";
    for (std::uint32_t i = 0; i < lists; ++i) {
        const std::uint64_t at = rd32(section, list_table + std::uint64_t{i} * 4);
        if (at == 0 || !fits(section, at, 4)) continue;
        const std::uint64_t n = rd32(section, at);
        // n is 64 bits wide, so even the largest 32-bit count times 16 can't wrap.
        if (!fits(section, at + 4, n * kEntryBytes)) continue;
        // Lists may share their entries; more sprites than the section has entries is a
        // broken table (65,535 aliased lists would make billions): such a list is skipped.
        if (out.sprites.size() + n > section.size() / kEntryBytes) continue;
        scene::Mesh mesh;
        mesh.name = "billboards" + std::to_string(i);
        // The node keeps the list's number, because skipped lists make the mesh's position in the
        // model differ from it.
        mesh.node = static_cast<std::int32_t>(i);
        // Groups indices by texture so that each texture in a list needs one primitive.
        std::map<std::int64_t, std::vector<std::uint32_t>> by_texture;
        for (std::uint64_t e = 0; e < n; ++e) {
            const std::uint64_t entry = at + 4 + e * kEntryBytes;
            const std::uint32_t type = rd16(section, entry);
            if (type >= types) continue;
            const std::uint64_t record = type_table + std::uint64_t{type} * kTypeBytes;
            const std::uint64_t uv_at = rd32(section, record + 8);
            const std::uint64_t color_at = rd32(section, record + 12);
            // Four (u, v) pairs take 32 bytes and four colour words 16. A failing entry is dropped
            // before anything is stored, which keeps sprites and vertices in step.
            if (!fits(section, uv_at, 32) || !fits(section, color_at, 16)) continue;
            const std::int64_t number = rd16(section, entry + 2);
            // With three textures, number 2 gives index 1, while 0 or 7 falls back to index 0.
            // Without textures the result is -1.
            const std::int64_t f = number >= 1 && number <= texture_count ? number - 1 : (texture_count > 0 ? 0 : -1);

            BillboardSprite sprite;
            sprite.position = {f32_at(section, entry + 4), f32_at(section, entry + 8), f32_at(section, entry + 12)};
            sprite.half_width = f32_at(section, record);
            sprite.height = f32_at(section, record + 4);
            float u[4];
            float v[4];
            float side[4];
            float rise[4];
            for (int k = 0; k < 4; ++k) {
                u[k] = f32_at(section, uv_at + 8 * static_cast<std::uint64_t>(k));
                v[k] = f32_at(section, uv_at + 8 * static_cast<std::uint64_t>(k) + 4);
            }
            // Uses the section's own coordinates, before region_uv changes them below.
            sprite_corners(u, v, side, rise);
            // The index of this sprite's first corner, taken before its vertices are added.
            const auto c = static_cast<std::uint32_t>(mesh.vertices.size());
            for (int k = 0; k < 4; ++k) {
                sprite.side[static_cast<std::size_t>(k)] = side[k];
                sprite.rise[static_cast<std::size_t>(k)] = rise[k];
                scene::Vertex vertex;
                vertex.position = {sprite.position.x + side[k] * sprite.half_width,
                                   sprite.position.y + rise[k] * sprite.height, sprite.position.z};
                vertex.normal = {0.0f, 1.0f, 0.0f};
                vertex.uv = {u[k], v[k]};
                if (textures.set && f >= 0 && static_cast<std::uint64_t>(f) < textures.set->textures.size()) {
                    const auto [ru, rv] = textures.set->region_uv(static_cast<std::size_t>(f), u[k], v[k]);
                    vertex.uv = {ru, rv};
                }
                vertex.color = billboard_color(rd32(section, color_at + 4 * static_cast<std::uint64_t>(k)));
                mesh.vertices.push_back(vertex);
            }
            auto& list = by_texture[f];
            // Two triangles sharing the edge between corners 1 and 2. Swapping that edge in the
            // second gives both the same winding.
            list.insert(list.end(), {c, c + 1, c + 2, c + 2, c + 1, c + 3});
            out.sprites.push_back(sprite);
        }
        if (mesh.vertices.empty()) continue;
        // Two sprites with texture 0 and one with texture 1 give 12 indices starting at 0, then 6
        // starting at 12.
        for (const auto& [f, list] : by_texture) {
            scene::Primitive prim;
            prim.first_index = static_cast<std::uint32_t>(mesh.indices.size());
            prim.index_count = static_cast<std::uint32_t>(list.size());
            prim.texture = static_cast<std::int32_t>(f);
            prim.flags = 0x2Cu;
            mesh.indices.insert(mesh.indices.end(), list.begin(), list.end());
            mesh.primitives.push_back(prim);
        }
        out.model.meshes.push_back(std::move(mesh));
    }
    if (out.sprites.empty()) return std::nullopt;
    // Counted before the list is moved into the model.
    out.texture_count = textures.list.size();
    out.model.textures = std::move(textures.list);
    out.clut = std::move(textures.clut);
    out.model.compute_bounds();
    return out;
}

bool Billboards::load(render::GpuContext* gpu, Bytes section, const std::string& name, const texture_pack::Pack* pack) {
    sprites.clear();
    vertices.clear();
    // The animations were given the model's raw pointer, so they are cleared before the model is
    // destroyed.
    animations.clear();
    model.reset();
    // A zero axis matches no unit axis, so the first call to face always rewrites the vertices.
    facing_x = 0.0f;
    facing_z = 0.0f;
    std::optional<BillboardSet> set;
    try {
        set = parse(section, name, pack);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Billboards %s: %s", name.c_str(), e.what());
        return false;
    }
    if (!set) return false;
    // Joining the meshes in order keeps sprite s at vertices 4s to 4s + 3, which face relies on.
    for (const scene::Mesh& mesh : set->model.meshes)
        vertices.insert(vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    sprites = std::move(set->sprites);
    if (gpu) {
        model = std::make_unique<render::GpuModel>(*gpu, set->model);
        if (!set->clut.records().empty()) {
            std::vector<vxm1::ClutSet> sets(1);
            sets[0].first = 0;
            sets[0].clut = std::move(set->clut);
            animations.add(model.get(), std::move(sets));
        }
    }
    log_message(LogLevel::Info, "Billboards %s: %zu sprites, %zu textures", name.c_str(), sprites.size(),
                set->texture_count);
    return true;
}

bool Billboards::face(const render::Vec3& right) {
    float a = right.x;
    float b = right.z;
    const float length = std::sqrt(a * a + b * b);
    // A right vector with almost no horizontal part, or a non-finite one, falls back to the x
    // axis, the way parse placed the corners.
    if (length < 0.0001f || !std::isfinite(length)) {
        a = 1.0f;
        b = 0.0f;
    } else {
        a /= length;
        b /= length;
    }
    // The stored axis changes only with a rewrite, so slow turns add up until they pass the
    // threshold instead of being lost.
    if (!(std::fabs(a - facing_x) + std::fabs(b - facing_z) > 0.001f)) return false;
    facing_x = a;
    facing_z = b;
    for (std::size_t s = 0; s < sprites.size() && 4 * s + 3 < vertices.size(); ++s) {
        const BillboardSprite& sprite = sprites[s];
        for (std::size_t k = 0; k < 4; ++k) {
            scene::Vertex& v = vertices[4 * s + k];
            // For a right vector of (3, 0, 4) the axis is (0.6, 0.8), so a half width of 2 moves a
            // right corner by 1.2 in x and 1.6 in z.
            const float across = sprite.side[k] * sprite.half_width;
            v.position = {sprite.position.x + a * across, sprite.position.y + sprite.rise[k] * sprite.height,
                          sprite.position.z + b * across};
            // Perpendicular to the axis and horizontal: the x axis gives +z. It replaces the
            // upward normal set by parse.
            v.normal = {-b, 0.0f, a};
        }
    }
    return true;
}

void Billboards::add_items(std::vector<render::DrawItem>& items, const render::Vec3& right,
                           const std::vector<std::uint16_t>* visible, float value) {
    if (!model) return;
    if (face(right)) model->update_vertices(vertices);
    render::DrawItem item;
    // The item holds a raw pointer, so load must not replace the model until the item has been
    // drawn.
    item.gpu_model = model.get();
    item.parts = visible;
    item.fade = value;
    items.push_back(item);
}

} // namespace torv::race
