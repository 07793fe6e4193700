/*
 * Unpacks mesh streams into triangle lists and projects such meshes as additive triangles into a
 * screen batch. Loading goes from the file's table through the stream commands to vertices and
 * indices, and a format error in one mesh discards the whole set. The two ways of placing a mesh
 * differ in how a vertex gets its view-space position and share the projection and colouring. The
 * built-in disc has the same mesh form, so it can take the same drawing path.
 */
#include "engine/race/flare.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/vif.h"

#include <cmath>
#include <cstddef>
#include <optional>

namespace torv::race {

namespace {

constexpr const char* kOutOfRange = "flare mesh out of range";
constexpr const char* kIncomplete = "flare mesh incomplete";
constexpr const char* kStripPast = "flare strip past the vertices";

// A colour product as a byte: floored, at most 255; negative or NaN gives 0.
std::uint32_t channel(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<std::uint32_t>(std::floor(value));
}

// alpha clamped to 0 .. 1, as whole 255ths.
float alpha_steps(float alpha) {
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    return std::floor(a * 255.0f) / 255.0f;
}

struct Colour {
    float r, g, b, a;
};

// Products are cut to whole bytes before they become floats again, so the drawn colour matches
// what gs_color packs: a factor of 0.5 on red 255 gives 127/255.
Colour vertex_colour(const Flare::Vertex& p, const std::array<float, 3>& rgb, float a) {
    return {static_cast<float>(channel(rgb[0] * static_cast<float>(p.r))) / 255.0f,
            static_cast<float>(channel(rgb[1] * static_cast<float>(p.g))) / 255.0f,
            static_cast<float>(channel(rgb[2] * static_cast<float>(p.b))) / 255.0f,
            static_cast<float>(channel(a * static_cast<float>(p.a))) / 255.0f};
}

Flare::Mesh parse_mesh(std::span<const std::uint8_t> stream) {
    std::optional<ps2::VifUnpack> positions, strips, colours;
    for (const ps2::VifCommand& c : ps2::parse_vif(stream)) {
        if (!c.is_unpack()) continue;
        const ps2::VifUnpack u = c.unpack();
        // Address and format must both match; other unpacks are ignored and a later match replaces
        // an earlier one. The three parts may come in any order.
        if (u.addr == 0 && u.vn == 2 && u.vl == 0) positions = u;
        else if (u.addr == 64 && u.vn == 0 && u.vl == 2) strips = u;
        else if (u.addr == 128 && u.vn == 3 && u.vl == 2) colours = u;
    }
    if (!positions || !colours || !strips) throw FormatError(kIncomplete);
    const auto points = ps2::unpack_floats(*positions);
    const auto colour_words = ps2::unpack_words(*colours);
    // Colours pair with points by index, so the loop below relies on equal counts.
    if (points.empty() || colour_words.size() != points.size()) throw FormatError(kIncomplete);
    const auto table = ps2::unpack_words(*strips);

    Flare::Mesh mesh;
    mesh.vertices.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        Flare::Vertex& v = mesh.vertices[i];
        v.x = points[i][0];
        v.y = points[i][1];
        v.z = points[i][2];
        v.r = static_cast<std::uint8_t>(colour_words[i][0]);
        v.g = static_cast<std::uint8_t>(colour_words[i][1]);
        v.b = static_cast<std::uint8_t>(colour_words[i][2]);
        v.a = static_cast<std::uint8_t>(colour_words[i][3]);
    }
    // Strip entries are bytes.
    const std::uint32_t count = table.empty() ? 0 : table[0][0] & 0xFF;
    const std::uint64_t vertex_count = mesh.vertices.size();
    std::uint64_t g = 0;
    // Entry 0 is the count itself; a count larger than the table stops at the table's end.
    for (std::uint32_t j = 1; j <= count && j < table.size(); ++j) {
        const std::uint32_t h = table[j][0] & 0xFF;
        // h counts triangle corners, so t is the triangle count and the strip owns t + 2 vertices.
        // With g = 0 and h = 6, t is 2, the triples are 0 1 2 and 1 2 3, and the next strip starts
        // at vertex 4.
        const std::uint64_t t = h / 3;
        if (g + t + 2 > vertex_count) throw FormatError(kStripPast);
        if (h >= 3)
            for (std::uint64_t q = 0; q < t; ++q)
                for (std::uint64_t e = 0; e < 3; ++e) mesh.indices.push_back(static_cast<std::uint32_t>(g + q + e));
        // A strip with h below 3 draws nothing but still uses up two vertices.
        g += t + 2;
    }
    return mesh;
}

} // namespace

std::vector<Flare::Mesh> Flare::parse(std::span<const std::uint8_t> bytes) {
    std::vector<Mesh> out;
    if (bytes.empty()) return out;
    try {
        if (bytes.size() < 12) throw FormatError("read past end of buffer");
        const std::uint32_t n = rd16(bytes, 10);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint64_t offset = rd32(bytes, 16 + 8 * std::uint64_t{k});
            const std::uint64_t size = std::uint64_t{rd16(bytes, 20 + 8 * std::uint64_t{k})} * 16;
            if (offset > bytes.size() || offset + size > bytes.size()) throw FormatError(kOutOfRange);
            out.push_back(parse_mesh(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))));
        }
    } catch (const FormatError& e) {
        log_message(LogLevel::Warn, "Lamp glows: race/flare.bin: %s", e.what());
        // Meshes read before the bad one go too, so callers get a full set or none.
        out.clear();
    }
    return out;
}

// White at alpha 1 on a vertex of (255, 128, 0, 255) packs to 0xFF0080FF.
std::uint32_t Flare::gs_color(const Vertex& vertex, const std::array<float, 3>& rgb, float alpha) {
    const float a = alpha_steps(alpha);
    const std::uint32_t r = channel(rgb[0] * static_cast<float>(vertex.r));
    const std::uint32_t g = channel(rgb[1] * static_cast<float>(vertex.g));
    const std::uint32_t b = channel(rgb[2] * static_cast<float>(vertex.b));
    const std::uint32_t al = channel(a * static_cast<float>(vertex.a));
    return r | g << 8 | b << 16 | al << 24;
}

namespace {

// place turns a vertex into view-space vx, vy and a distance d, which must be above zero because
// the projection divides by it.
void add_points(const Flare::Mesh& mesh, render::ScreenBatch& batch, const render::Frustum& f, const SDL_FRect& view,
                const std::array<float, 3>& rgb, float alpha, float depth, auto&& place) {
    if (mesh.vertices.empty()) return;
    const float a = alpha_steps(alpha);
    std::vector<render::ScreenBatch::Vertex> out(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Flare::Vertex& p = mesh.vertices[i];
        float vx, vy, d;
        place(p, vx, vy, d);
        render::ScreenBatch::Vertex& v = out[i];
        // vx / d is the position on the plane at distance 1, where the frustum's edges are
        // measured. With left -1, right 1 and a view 640 wide at x 0, 0.5 lands at 480.
        v.x = (vx / d - f.left) / (f.right - f.left) * view.w + view.x;
        v.y = (f.top - vy / d) / (f.top - f.bottom) * view.h + view.y;
        const Colour c = vertex_colour(p, rgb, a);
        v.r = c.r;
        v.g = c.g;
        v.b = c.b;
        v.a = c.a;
        v.u = 0.0f;
        v.v = 0.0f;
        v.depth = depth;
    }
    batch.add(nullptr, out.data(), out.size(), mesh.indices.data(), mesh.indices.size(), 2,
              render::BlendMode::additive);
}

} // namespace

void Flare::add_mesh(const Mesh& mesh, render::ScreenBatch& batch, const render::Frustum& frustum,
                     const SDL_FRect& view, float x, float y, float z, float scale_x, float scale_y,
                     const std::array<float, 3>& rgb, float alpha, float depth) {
    add_points(mesh, batch, frustum, view, rgb, alpha, depth, [&](const Vertex& p, float& vx, float& vy, float& d) {
        // scale_x also scales the mesh's depth, and positive mesh z comes nearer: z 50, p.z 2 and
        // scale 3 give 44.
        d = std::fma(-p.z, scale_x, z);
        vx = p.x * scale_x + x;
        vy = p.y * scale_y + y;
    });
}

void Flare::add_mesh(const Mesh& mesh, render::ScreenBatch& batch, const render::Frustum& frustum,
                     const SDL_FRect& view, float x, float y, float z, const std::array<float, 4>& m,
                     const std::array<float, 3>& rgb, float alpha, float depth) {
    add_points(mesh, batch, frustum, view, rgb, alpha, depth, [&](const Vertex& p, float& vx, float& vy, float& d) {
        d = z - p.z;
        // The mesh's x axis goes to (m[0], m[1]) and its y axis to (m[2], m[3]), so {2, 0, 0, 1}
        // doubles the width alone.
        vx = x + p.x * m[0] + p.y * m[2];
        vy = y + p.x * m[1] + p.y * m[3];
    });
}

void Flare::add(render::ScreenBatch& batch, const render::Frustum& frustum, const SDL_FRect& view, float x, float y,
                float z, float scale, const std::array<float, 3>& rgb, float alpha) const {
    for (const Mesh& mesh : meshes) add_mesh(mesh, batch, frustum, view, x, y, z, scale, scale, rgb, alpha, 1.0f);
}

const Flare::Mesh& Flare::disc_mesh() {
    static const Mesh disc = [] {
        Mesh m;
        const float pi = 3.14159265f;
        auto rim = [&](int step) {
            // Step 28 is the full turn; an exact 0 puts the last rim vertex on the first and
            // leaves no gap.
            const float angle = step == 28 ? 0.0f : static_cast<float>(step) * pi / 14.0f;
            // The colour stays 0 here, and blending towards the white centre makes the fade.
            Vertex v;
            v.x = static_cast<float>(std::cos(static_cast<double>(angle)));
            v.y = static_cast<float>(std::sin(static_cast<double>(angle)));
            return v;
        };
        // Each pass adds two triangles sharing the centre and the middle rim vertex. Pass 1 uses
        // rim steps 0, 2 and 4 of 28, and the seventh ends at 28.
        for (int k = 1; k <= 7; ++k) {
            const auto f = static_cast<std::uint32_t>(m.vertices.size());
            m.vertices.push_back(rim(4 * k - 4));
            m.vertices.push_back(Vertex{0.0f, 0.0f, 0.0f, 255, 255, 255, 255});
            m.vertices.push_back(rim(4 * k - 2));
            m.vertices.push_back(rim(4 * k));
            for (std::uint32_t i : {f, f + 1, f + 2, f + 1, f + 2, f + 3}) m.indices.push_back(i);
        }
        return m;
    }();
    return disc;
}

} // namespace torv::race
