// VXM1 model building: node programs to meshes, the console's drawing state to primitive
// flags, lazy model textures with alpha-test cuts, and the frame buffer's alpha layer.

#include "engine/gs/vxm1_model.h"

#include "engine/base/error.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_set.h"
#include "engine/gs/vxm1_fixups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace torv::vxm1 {

namespace {

using V3 = std::array<float, 3>;

// Turns a parsed container into a scene model: build_model runs node programs, Converter turns the
// resulting draws into vertices, triangles and primitives, and ModelTextures decodes texture sets
// on first use. Draws have to be converted in program order, because a layer object records the
// alpha that earlier draws left behind and later draws read it; it lives for one convert call.
// Textures are appended to the model throughout, so texture indices stay valid while pointers and
// references into the list do not survive an append. Animated nodes and variant draws are
// converted untransformed into scratch meshes, cut into one part per draw and stored for assembly
// at run time.
constexpr std::uint8_t kBlendCsAsCd = 0x48; // Cs·As + Cd
constexpr std::uint8_t kBlendCsAdCd = 0x58; // Cs·Ad + Cd
constexpr std::uint8_t kBlendMaskMix = 0x54; // (Cs - Cd)·Ad + Cd
constexpr std::uint8_t kBlendMultiply = 0x89; // Cd·As
// Only these two methods can be expressed as a single cut-off number; ModelTextures::cut handles
// all eight method values texel by texel.
constexpr int kMethodGequal = 5;
constexpr int kMethodGreater = 6;

// A snapshot of a mesh's element counts. Two successive snapshots bound what one draw appended,
// which is how slice finds it.
struct Range {
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    std::uint64_t primitives = 0;
};

// A strict weak order on float triples that also holds for NaN (after every number, by bits).
bool float_less(float a, float b) {
    if (a < b) return true;
    if (b < a) return false;
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na != nb) return nb;
    // Ordering NaNs by their bits keeps the relation consistent. With plain `<` a NaN would count
    // as equivalent to every number, and the maps and sorts built on it would lose their order.
    return na && std::bit_cast<std::uint32_t>(a) < std::bit_cast<std::uint32_t>(b);
}

// Compares lexicographically, the first differing element deciding. Since 0 and -0 compare equal
// here, they find the same map entry, unlike in same_bits.
template <std::size_t N>
struct FloatsLess {
    bool operator()(const std::array<float, N>& a, const std::array<float, N>& b) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (float_less(a[i], b[i])) return true;
            if (float_less(b[i], a[i])) return false;
        }
        return false;
    }
};

// A byte comparison, so a position holding NaN equals an identical copy of itself, while 0 and -0
// count as different.
bool same_bits(const V3& a, const V3& b) { return std::memcmp(a.data(), b.data(), sizeof(V3)) == 0; }

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Products and sums are formed in double, because the results feed determinants and lengths where
// float cancellation would matter.
double dot(const V3& a, const V3& b) { return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 transform_point(const Matrix& m, const V3& p) {
    V3 o;
    for (int r = 0; r < 3; ++r) o[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return o;
}

// An untransformed draw returns at once, so its normals keep their decoded length. Stored parts go
// through here untransformed and get the same placement later in append_part.
void transform_vertex(scene::Vertex& v, const Draw& d) {
    if (!d.transformed) return;
    const Matrix& m = d.matrix;
    const V3 n = v.normal;
    v.position = transform_point(m, v.position);
    for (int r = 0; r < 3; ++r) v.normal[r] = m[r] * n[0] + m[4 + r] * n[1] + m[8 + r] * n[2];
    const float len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
    for (float& c : v.normal) c = len > 0 ? c / len : 0.0f;
}

std::uint32_t alpha_of(std::uint32_t colour) { return colour >> 24; }
std::uint32_t with_alpha(std::uint32_t colour, std::uint32_t a) { return (colour & 0x00FFFFFFu) | (a << 24); }

// floor(c · size) mod size, wrapped into range; 0 for values that are not finite.
std::uint32_t wrap_texel(double c, std::uint32_t size) {
    // With size 8, a coordinate of -0.25 gives -2 and wraps to texel 6, while 1.0 gives 8 and
    // wraps to texel 0.
    double x = std::floor(c * size);
    if (!std::isfinite(x)) return 0;
    x = std::fmod(x, static_cast<double>(size));
    if (x < 0) x += size;
    // The minimum holds the result inside the row should adding the size round a small negative
    // remainder up to the size itself.
    return std::min(static_cast<std::uint32_t>(x), size - 1);
}

bool has_texels(const scene::Texture& t) {
    // The product is formed in 64 bits so that large dimensions cannot wrap round to match a short
    // texel list.
    return t.width >= 1 && t.height >= 1 && t.texels.size() == std::uint64_t{t.width} * t.height;
}

// Nearest-texel lookup with repeat on both axes. A texture without usable texels counts as opaque,
// which leaves the vertex alpha in charge.
std::uint32_t texel_alpha(const scene::Texture& t, double u, double v) {
    if (!has_texels(t)) return 255;
    return alpha_of(t.texels[std::uint64_t{wrap_texel(v, t.height)} * t.width + wrap_texel(u, t.width)]);
}

// The cut-off of an alpha test by method and reference; negative: none.
float alpha_cutoff(const Draw& d) {
    // The half step puts the cut-off between two whole alpha values: "greater than 32" gives 32.5
    // / 128 and "at least 32" gives 31.5 / 128. "At least 0" comes out negative, which reads as no
    // test, fitting a test that every alpha passes.
    if (d.alpha_test_method == kMethodGreater) return (static_cast<float>(d.alpha_ref) + 0.5f) / 128.0f;
    if (d.alpha_test_method == kMethodGequal) return (static_cast<float>(d.alpha_ref) - 0.5f) / 128.0f;
    return -1.0f;
}

scene::Material material_of(const Material& m) {
    scene::Material out;
    // Bit 0 marks glass, as glass_flags also reads it. Words 12 to 14 then go to emission2 and
    // emission keeps its default. Words 3, 7, 11 and 15 are not carried over.
    const bool glass = m.flags & 1;
    for (int c = 0; c < 3; ++c) {
        out.ambient[c] = m.values[c];
        out.diffuse[c] = m.values[4 + c];
        out.specular[c] = m.values[8 + c];
        (glass ? out.emission2 : out.emission)[c] = m.values[12 + c];
    }
    out.shininess = m.values[16];
    return out;
}

// The textures of one build: sets decode on first use; alpha-test cuts and lowest alphas are
// remembered.
class ModelTextures {
public:
    // Holds references only, so the container, the options and the model must outlive this object.
    ModelTextures(const Vxm1& m, const Options& o, scene::Model& model) : m_(m), o_(o), model_(model) {}

    // Gives the model texture for the index-th texture of a set, or -1. Failed sets are remembered
    // as well and not tried again. If a set starts at model texture 12 and has 5 textures, index 3
    // gives 15 and index 5 gives -1.
    std::int32_t lookup(std::int32_t set, std::int64_t index) {
        if (o_.textures != 1 || set < 0 || static_cast<std::size_t>(set) >= m_.texture_sets.size()) return -1;
        auto found = sets_.find(set);
        if (found == sets_.end()) found = sets_.emplace(set, decode(set)).first;
        const auto [first, count] = found->second;
        if (first < 0 || index < 0 || index >= count) return -1;
        return static_cast<std::int32_t>(first + index);
    }

    // The caller must have checked that `set` lies within texture_sets; only the byte offset is
    // checked here.
    bool is_tex1_set(std::int32_t set) const {
        const std::uint64_t at = m_.texture_sets[static_cast<std::size_t>(set)];
        return at <= m_.bytes.size() && Tex1::is_tex1(m_.bytes.from(at));
    }

    // Gives a copy of texture x whose alpha is 255 where the test passes and 0 where it fails, or
    // x itself when every texel passes. Callers compare the result with x to learn whether the
    // test removes anything.
    std::int32_t cut(std::int32_t x, int method, int ref) {
        if (x < 0 || static_cast<std::size_t>(x) >= model_.textures.size()) return x;
        const std::array<int, 3> key = {x, method, ref};
        if (const auto found = cuts_.find(key); found != cuts_.end()) return found->second;
        // A copy and not a reference, because the push_back below may reallocate the texture list.
        scene::Texture copy = model_.textures[static_cast<std::size_t>(x)];
        bool all_pass = true;
        for (std::uint32_t& texel : copy.texels) {
            // Brings the 0 to 255 texel alpha back to the scale of the reference, where 128 is
            // full: 255 becomes 128, 128 becomes 64 and 0 stays 0.
            const int a = static_cast<int>(((alpha_of(texel) * 128) + 127) / 255);
            bool pass = false;
            switch (method & 7) {
            case 0: pass = false; break;
            case 1: pass = true; break;
            case 2: pass = a < ref; break;
            case 3: pass = a <= ref; break;
            case 4: pass = a == ref; break;
            case 5: pass = a >= ref; break;
            case 6: pass = a > ref; break;
            default: pass = a != ref; break;
            }
            all_pass = all_pass && pass;
            texel = with_alpha(texel, pass ? 255 : 0);
        }
        std::int32_t result = x;
        if (!all_pass) {
            copy.name += "_cut";
            result = static_cast<std::int32_t>(model_.textures.size());
            const bool nearest = copy.nearest;
            model_.textures.push_back(std::move(copy));
            // Queued copies are finished at the end of build_model, when it is known which
            // textures the primitives use.
            if (nearest) cut_queue.push_back(result);
        }
        cuts_.emplace(key, result);
        return result;
    }

    // The minimum is remembered per index, so a texture's alpha must not change after the first
    // question. An invalid index or an empty texture answers 255, fully opaque.
    std::uint32_t lowest_alpha(std::int32_t x) {
        if (const auto found = lowest_.find(x); found != lowest_.end()) return found->second;
        std::uint32_t low = 255;
        if (x >= 0 && static_cast<std::size_t>(x) < model_.textures.size())
            for (std::uint32_t t : model_.textures[static_cast<std::size_t>(x)].texels) low = std::min(low, alpha_of(t));
        lowest_.emplace(x, low);
        return low;
    }

    // The pointer is good only until the next texture is appended by add, cut or lookup.
    scene::Texture* get(std::int32_t x) {
        return x >= 0 && static_cast<std::size_t>(x) < model_.textures.size() ? &model_.textures[static_cast<std::size_t>(x)] : nullptr;
    }
    std::int32_t add(scene::Texture t) {
        model_.textures.push_back(std::move(t));
        return static_cast<std::int32_t>(model_.textures.size() - 1);
    }

    std::vector<std::int32_t> cut_queue;

private:
    std::pair<std::int64_t, std::int64_t> decode(std::int32_t set) {
        if (!is_tex1_set(set)) return {-1, 0};
        const std::size_t before = model_.textures.size();
        ClutTextures clut;
        const int first = decode_texture_set(m_.bytes.from(m_.texture_sets[static_cast<std::size_t>(set)]), model_.textures,
                                             "set" + std::to_string(set) + "_", o_.paint, &clut, o_.texture_pack, o_.computed_paint,
                                             o_.livery_pack, o_.base_level_only != 0);
        const auto count = static_cast<std::int64_t>(model_.textures.size() - before);
        const std::vector<std::uint32_t> records = clut.records();
        if (!records.empty()) {
            // The lowest alphas must be read before `clut` is moved into the output list. Record
            // numbers count from the start of the set, hence the added `first`; the seeded value
            // then takes the place of a scan of the texels.
            for (std::uint32_t r : records) lowest_[static_cast<std::int32_t>(first + r)] = clut.min_alpha(r);
            if (o_.clut_sets) o_.clut_sets->push_back({first, std::move(clut)});
        }
        // A set that yields no texture is stored with first = -1, which lookup reads as a failure.
        return {count > 0 ? first : -1, count};
    }

    const Vxm1& m_;
    const Options& o_;
    scene::Model& model_;
    std::map<std::int32_t, std::pair<std::int64_t, std::int64_t>> sets_;
    std::map<std::int32_t, std::uint32_t> lowest_;
    std::map<std::array<int, 3>, std::int32_t> cuts_;
};

// What an alpha-writing vertex left in the frame buffer's alpha layer.
struct Written {
    // `alpha` is the texel alpha times the vertex alpha, worked out at the vertex. The vertex
    // alpha is also kept alone, with the coordinates, so that alpha_under can sample the texture
    // afresh at a point inside the triangle.
    std::int32_t alpha = 0;
    std::int32_t texture = -1;
    float u = 0, v = 0;
    std::int32_t own_alpha = 0;
    float cutoff = -1;
    std::int32_t reserved = 0;
    std::int32_t draw = 0;
    std::uint8_t masked = 0;
    std::uint8_t last = 0;
};

// records[k] belongs to positions[k]; record_triangle stores both in sorted corner order.
struct TriangleRecord {
    std::array<V3, 3> positions;
    std::array<Written, 3> records;
};

// Points into the layer's triangle map, whose nodes keep their addresses when others are inserted.
// The box serves to reject most candidates before the exact intersection.
struct CachedTriangle {
    V3 lo, hi;
    const TriangleRecord* triangle = nullptr;
    std::size_t order = 0; // in the triangle map
};

// One corner of a triangle on its way into the triangle map.
struct Corner {
    V3 position;
    Written written;
};

class Converter {
public:
    Converter(const Vxm1& m, const Options& o, scene::Model& model, ModelTextures& textures)
        : m_(m), o_(o), model_(model), textures_(textures) {}

    void convert(const std::vector<Draw>& draws, scene::Mesh& mesh, std::vector<Range>* ranges,
                 std::vector<scene::Vertex>* vertex_copy);

    // Textures of primitives that are neither environment-mapped nor reflections.
    std::vector<std::uint8_t> used_;

private:
    // Per conversion: the frame buffer's alpha layer.
    struct Layer {
        std::map<V3, Written, FloatsLess<3>> written;
        std::map<V3, std::uint8_t, FloatsLess<3>> opaque;
        bool opaque_built = false;
        // Keyed by the nine coordinates of the sorted corners, so a triangle drawn again with
        // another winding or from another strip finds the same record.
        std::map<std::array<float, 9>, TriangleRecord, FloatsLess<9>> triangles;
        std::vector<CachedTriangle> cache;
        double widest = 0;
        // Draw index the cache was built for; -1 matches no draw, so the first query builds it.
        std::int64_t cache_draw = -1;
        // The box starts inverted: while no triangle is recorded lo stays above hi, and
        // alpha_under uses this to recognise an empty layer.
        V3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        std::int32_t mask = -1;
        std::array<V3, 3> mask_positions{};
        std::array<std::array<float, 2>, 3> mask_uvs{};
        // Per cut texture, the summed counts of its fully transparent texels, made by zero_table.
        std::map<std::int32_t, std::vector<std::uint32_t>> zero_tables;
    };

    // Null for a chunk number beyond the table, which the callers treat as a draw without
    // geometry.
    const Chunk* chunk_of(const Draw& d) const {
        return d.chunk < m_.chunks.size() ? &m_.chunks[d.chunk] : nullptr;
    }
    static int kind_of(const Chunk& c) { return c.flags & 0x1F; }
    DecodedPacket decode(const Chunk& c, const Packet& p) {
        // The count runs over the converter's whole life and not per conversion. It includes the
        // extra decodes of the opaque, mask and alpha passes, so many draws sharing one large
        // chunk still hit the limit.
        if (++packet_budget_ > kMaxPacketDecodes) throw FormatError("VXM1 model too large");
        return m_.decode_packet(p, kind_of(c) == 0);
    }
    // Texture codes are one-based: code 1 names texture 0 of the draw's set. Codes 0 and 511 name
    // no texture of their own and give -1, as do untextured packets and packets without
    // coordinates.
    std::int32_t plain_texture(const Draw& d, const DecodedPacket& dp, std::uint32_t code) {
        const std::uint32_t tc = code & 0x1FF;
        if (!dp.prim.tme || !dp.has_uvs || tc == 0 || tc == 511) return -1;
        return textures_.lookup(d.texture_set, tc - 1);
    }

    void build_opaque(const std::vector<Draw>& draws);
    void record_mask(const Draw& d);
    void record_alpha_draw(const Draw& d, std::int32_t draw_index);
    Written written_of(const scene::Vertex& v, std::int32_t texture, std::int32_t draw_index, bool masked) const;
    void store_written(const V3& position, const Written& w, bool replace);
    void record_triangle(std::array<Corner, 3> corners, bool masked, const Draw* tested, std::int32_t texture,
                         std::int32_t draw_index);
    double alpha_under(const V3& a, const V3& b, const V3& c, std::int32_t draw_index, bool flag);
    const std::vector<std::uint32_t>& zero_table(std::int32_t cut);

    // A draw being converted and what its packets share.
    struct DrawPass {
        const Draw& d;
        std::int32_t draw_index;
        const Chunk& chunk;
        int kind;
        bool kept_full, kept_masked;
        std::uint8_t sel;
        bool alpha_masked;
        const std::vector<Material>& materials;
    };
    // A packet being converted: its decoded data, its blend facts and where its vertices start
    // and end in the mesh.
    struct PacketPass {
        DecodedPacket dp;
        bool abe = false, env = false;
        std::uint32_t tc = 0, mc = 0;
        bool use_opaque = false, wm1 = false, use_written = false, written_additive = false;
        std::size_t b = 0, end = 0;
    };
    using Triangles = std::vector<std::array<std::uint32_t, 3>>;

    bool keep_draw(const Draw& d, std::int32_t draw_index, bool& kept_full, bool& kept_masked);
    void convert_packet(const std::vector<Draw>& draws, const DrawPass& pass, const Packet& packet, scene::Mesh& mesh,
                        std::vector<scene::Vertex>* vertex_copy);
    void add_vertices(const DrawPass& pass, const PacketPass& p, scene::Mesh& mesh, std::vector<scene::Vertex>* vertex_copy);
    Triangles strip_triangles(const PacketPass& p, const scene::Mesh& mesh, const std::vector<scene::Vertex>* vertex_copy) const;
    bool choose_texture(const DrawPass& pass, const PacketPass& p, std::int32_t& tex, bool& env_fields);
    std::uint32_t material_flags(const DrawPass& pass, const PacketPass& p, bool env_fields, scene::Primitive& prim) const;
    void mix_mask(const DrawPass& pass, const PacketPass& p, scene::Mesh& mesh, std::int32_t& tex, std::uint32_t& flags);
    float alpha_flags(const DrawPass& pass, const PacketPass& p, const scene::Mesh& mesh, std::int32_t& tex, std::uint32_t& flags);
    void glass_flags(const PacketPass& p, scene::Mesh& mesh, std::uint32_t& flags) const;
    void final_flags(const DrawPass& pass, const PacketPass& p, float cutoff, std::uint32_t& flags) const;
    void emit_triangles(const DrawPass& pass, const PacketPass& p, const Triangles& tris, scene::Primitive prim, scene::Mesh& mesh,
                        std::vector<scene::Vertex>* vertex_copy);
    void write_layer(const DrawPass& pass, const PacketPass& p, const Packet& packet, const Triangles& tris);

    const Vxm1& m_;
    const Options& o_;
    scene::Model& model_;
    ModelTextures& textures_;
    // Last environment texture found. It carries over from packet to packet, draw to draw and
    // conversion to conversion, because code 511 asks for the previous one.
    std::int32_t last_env_ = -1;
    std::uint64_t vertex_budget_ = 0;
    std::uint64_t packet_budget_ = 0;
    std::unique_ptr<Layer> layer_;
};

// Scans the complete draw list, later draws included, so a reader finds the alpha of opaque
// geometry wherever it stands in the order. Where several vertices share a position, the last one
// scanned wins.
void Converter::build_opaque(const std::vector<Draw>& draws) {
    layer_->opaque_built = true;
    for (const Draw& d : draws) {
        const Chunk* c = chunk_of(d);
        if (!c || kind_of(*c) == 4 || d.write_mask != 0) continue;
        for (const Packet& p : c->packets) {
            const DecodedPacket dp = decode(*c, p);
            // These blended packets are readers of the opaque alpha in convert_packet, so their
            // own alpha must not go into the map they read.
            if (d.alpha_blend == kBlendCsAdCd && dp.prim.abe) continue;
            for (const scene::Vertex& v : dp.vertices)
                layer_->opaque[v.position] = static_cast<std::uint8_t>(alpha_of(v.color));
        }
    }
}

// Uses the first packet that has a texture and at least three vertices, then stops. A later mask
// draw replaces the mask of an earlier one.
void Converter::record_mask(const Draw& d) {
    const Chunk* c = chunk_of(d);
    if (!c) return;
    for (const Packet& p : c->packets) {
        const DecodedPacket dp = decode(*c, p);
        if (dp.vertices.size() < 3) continue;
        const std::int32_t tex = plain_texture(d, dp, p.code);
        if (tex < 0) continue;
        // The texture is copied before textures_.add, which may move the list it sits in.
        scene::Texture mask = *textures_.get(tex);
        // Colour is set to white and alpha kept, so the mask shapes coverage while the colour
        // comes from the vertices alone.
        for (std::uint32_t& t : mask.texels) t |= 0x00FFFFFFu;
        mask.name += "_mask";
        layer_->mask = textures_.add(std::move(mask));
        // Three placed corners with their coordinates define the mapping from position to mask
        // coordinate that mix_mask solves for other vertices.
        for (int k = 0; k < 3; ++k) {
            scene::Vertex v = dp.vertices[static_cast<std::size_t>(k)];
            transform_vertex(v, d);
            layer_->mask_positions[static_cast<std::size_t>(k)] = v.position;
            layer_->mask_uvs[static_cast<std::size_t>(k)] = v.uv;
        }
        return;
    }
}

Written Converter::written_of(const scene::Vertex& v, std::int32_t texture, std::int32_t draw_index, bool masked) const {
    Written w;
    const std::int32_t own = static_cast<std::int32_t>(alpha_of(v.color));
    w.alpha = own;
    // Both alphas are on a 0 to 255 scale: a texel of 128 under a vertex alpha of 200 gives 25600
    // / 255 = 100.
    if (texture >= 0) w.alpha = static_cast<std::int32_t>(texel_alpha(model_.textures[static_cast<std::size_t>(texture)], v.uv[0], v.uv[1])) * own / 255;
    w.texture = texture;
    w.u = v.uv[0];
    w.v = v.uv[1];
    w.own_alpha = own;
    w.draw = draw_index;
    w.masked = masked;
    return w;
}

// With `replace` off, the first record at a position stays, as needed for draws that may not
// overwrite the stored alpha.
void Converter::store_written(const V3& position, const Written& w, bool replace) {
    if (replace) layer_->written[position] = w;
    else layer_->written.emplace(position, w);
}

// Stands in for conversion when a draw writes no colour: its vertices and triangles enter the
// layer and no primitive is made.
void Converter::record_alpha_draw(const Draw& d, std::int32_t draw_index) {
    const Chunk* c = chunk_of(d);
    if (!c) return;
    const bool masked = (d.write_mask & 0xFF000000u) != 0;
    for (const Packet& p : c->packets) {
        const DecodedPacket dp = decode(*c, p);
        const std::int32_t tex = plain_texture(d, dp, p.code);
        // The test is applied only to textured, unblended packets, the same condition under which
        // alpha_flags replaces the texture by its cut.
        const bool tested = o_.alpha_test_cuts == 1 && d.alpha_test == 1 && tex >= 0 && !dp.prim.abe;
        std::vector<Corner> corners;
        corners.reserve(dp.vertices.size());
        for (scene::Vertex v : dp.vertices) {
            transform_vertex(v, d);
            const Written w = written_of(v, tex, draw_index, masked);
            store_written(v.position, w, true);
            corners.push_back({v.position, w});
        }
        std::uint64_t b = 0;
        for (std::uint32_t n : dp.strips) {
            // Every window of three strip vertices is recorded, up to the vertices actually
            // present. Winding is not corrected, since record_triangle sorts the corners anyway.
            for (std::uint64_t i = 0; n >= 3 && i + 2 < n && b + i + 2 < corners.size(); ++i)
                record_triangle({corners[b + i], corners[b + i + 1], corners[b + i + 2]}, masked, tested ? &d : nullptr, tex, draw_index);
            b += n;
        }
    }
}

// Entry (x, y) counts the transparent texels left of x and above y, so any rectangle is counted
// from four entries. The extra zero row and column spare the edges a special case: a 4 by 4
// texture has 25 entries. The caller must have checked that the texture has its texels.
const std::vector<std::uint32_t>& Converter::zero_table(std::int32_t cut) {
    auto found = layer_->zero_tables.find(cut);
    if (found != layer_->zero_tables.end()) return found->second;
    const scene::Texture& t = model_.textures[static_cast<std::size_t>(cut)];
    const std::uint64_t w = t.width, h = t.height;
    std::vector<std::uint32_t> table((w + 1) * (h + 1));
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
            table[(y + 1) * (w + 1) + x + 1] = (alpha_of(t.texels[y * w + x]) == 0 ? 1u : 0u) + table[y * (w + 1) + x + 1] +
                                              table[(y + 1) * (w + 1) + x] - table[y * (w + 1) + x];
    return layer_->zero_tables.emplace(cut, std::move(table)).first->second;
}

void Converter::record_triangle(std::array<Corner, 3> corners, bool masked, const Draw* tested, std::int32_t texture,
                                std::int32_t draw_index) {
    // Sorting whole corners keeps each record with its position while making the key independent
    // of vertex order.
    std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return FloatsLess<3>{}(a.position, b.position); });
    std::array<float, 9> key;
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 3; ++a) key[static_cast<std::size_t>(3 * c + a)] = corners[static_cast<std::size_t>(c)].position[static_cast<std::size_t>(a)];

    if (tested && texture >= 0) {
        const float cutoff = alpha_cutoff(*tested);
        const int method = tested->alpha_test_method;
        const std::int32_t cut = (method == kMethodGequal || method == kMethodGreater) && cutoff >= 0
                                     ? textures_.cut(texture, method, tested->alpha_ref)
                                     : texture;
        // A different index means the test rejects at least one texel, so corner alphas alone do
        // not tell what remains visible. All three corners then get one estimated alpha and the
        // cut-off.
        if (cut != texture) {
            double value = -1;
            const auto existing = layer_->triangles.find(key);
            // An unmasked triangle already recorded at exactly this place gives the alpha
            // underneath directly, as the mean of its corners.
            if (existing != layer_->triangles.end() && !existing->second.records[0].masked) {
                value = 0;
                for (const Written& w : existing->second.records) value += w.alpha;
                value /= 3;
            } else {
                const scene::Texture& t = model_.textures[static_cast<std::size_t>(cut)];
                // Assumed until disproved: only when the texel count shows no transparent texel
                // under the triangle is the costly search below skipped.
                bool under = true;
                if (has_texels(t)) {
                    double u0 = corners[0].written.u, u1 = u0, v0 = corners[0].written.v, v1 = v0;
                    for (const Corner& k : corners) {
                        u0 = std::min<double>(u0, k.written.u), u1 = std::max<double>(u1, k.written.u);
                        v0 = std::min<double>(v0, k.written.v), v1 = std::max<double>(v1, k.written.v);
                    }
                    // The coordinate box becomes a range of whole texels. For u from 0.25 to 0.5
                    // at width 8 it is texels 2 to 3; the maximum keeps at least one texel when
                    // the box has no width.
                    const double x0 = std::floor(u0 * t.width), y0 = std::floor(v0 * t.height);
                    const double x1 = std::max(x0, std::ceil(u1 * t.width) - 1), y1 = std::max(y0, std::ceil(v1 * t.height) - 1);
                    // Adding the four bounds lets one check catch any value that is not finite.
                    // Boxes reaching outside the texture would wrap, which the table cannot count,
                    // so they keep the assumption of transparent texels.
                    const bool inside = std::isfinite(x0 + x1 + y0 + y1) && x0 >= 0 && y0 >= 0 && x1 < t.width && y1 < t.height;
                    if (inside) {
                        const auto& z = zero_table(cut);
                        const std::uint64_t w1 = t.width + 1;
                        const auto ax = static_cast<std::uint64_t>(x0), ay = static_cast<std::uint64_t>(y0);
                        const auto bx = static_cast<std::uint64_t>(x1) + 1, by = static_cast<std::uint64_t>(y1) + 1;
                        // Inclusion and exclusion over the four corners of the rectangle. The
                        // first term is widened to a signed type so that the intermediate
                        // differences may go below zero.
                        const std::int64_t zeros = std::int64_t{z[by * w1 + bx]} - z[ay * w1 + bx] - z[by * w1 + ax] + z[ay * w1 + ax];
                        under = zeros > 0;
                    }
                }
                if (under) value = alpha_under(corners[0].position, corners[1].position, corners[2].position, draw_index, false);
                // Reached with a negative value when nothing lies underneath or no texel is
                // transparent; the triangle's own mean alpha is used then.
                if (value < 0) value = (static_cast<double>(corners[0].written.alpha) + corners[1].written.alpha + corners[2].written.alpha) / 3;
            }
            // Rounds to the nearest multiple of 64 with 256 held at 255: 20 gives 0, 100 gives 128
            // and 230 gives 255.
            const auto v = static_cast<std::int32_t>(std::min(std::floor((value + 32) / 64) * 64, 255.0));
            for (Corner& k : corners) {
                k.written.alpha = v;
                k.written.cutoff = cutoff;
            }
        }
    }

    for (const Corner& k : corners)
        for (int a = 0; a < 3; ++a) {
            layer_->lo[static_cast<std::size_t>(a)] = std::min(layer_->lo[static_cast<std::size_t>(a)], k.position[static_cast<std::size_t>(a)]);
            layer_->hi[static_cast<std::size_t>(a)] = std::max(layer_->hi[static_cast<std::size_t>(a)], k.position[static_cast<std::size_t>(a)]);
        }
    TriangleRecord record;
    for (std::size_t k = 0; k < 3; ++k) {
        record.positions[k] = corners[k].position;
        record.records[k] = corners[k].written;
    }
    // A masked triangle may only fill an empty place, while an unmasked one replaces what was
    // there, just as store_written does for single positions.
    if (masked) layer_->triangles.emplace(key, record);
    else layer_->triangles[key] = record;
}

// Estimates the stored alpha behind triangle a, b, c by casting four lines along its normal and
// averaging the nearest hits. Returns -1 for a triangle without area, an empty layer or no hit.
double Converter::alpha_under(const V3& a, const V3& b, const V3& c, std::int32_t draw_index, bool flag) {
    Layer& L = *layer_;
    // One build per draw is enough: triangles added during the draw belong to that draw and are
    // filtered out below. A record overwritten in place is seen through the pointer with its new
    // draw number and filtered too.
    if (draw_index != L.cache_draw) {
        L.cache_draw = draw_index;
        L.cache.clear();
        for (const auto& [key, t] : L.triangles) {
            CachedTriangle ct;
            ct.triangle = &t;
            for (int k = 0; k < 3; ++k) {
                ct.lo[static_cast<std::size_t>(k)] = std::min({t.positions[0][static_cast<std::size_t>(k)], t.positions[1][static_cast<std::size_t>(k)], t.positions[2][static_cast<std::size_t>(k)]});
                ct.hi[static_cast<std::size_t>(k)] = std::max({t.positions[0][static_cast<std::size_t>(k)], t.positions[1][static_cast<std::size_t>(k)], t.positions[2][static_cast<std::size_t>(k)]});
            }
            // The position in the map is saved before the sort by x, so that hits can be put back
            // into that order later.
            ct.order = L.cache.size();
            L.cache.push_back(ct);
        }
        // By box minimum x (boxes that are not numbers last), so a query visits only boxes
        // starting within the widest box of its own.
        std::sort(L.cache.begin(), L.cache.end(), [](const CachedTriangle& x, const CachedTriangle& y) { return float_less(x.lo[0], y.lo[0]); });
        L.widest = 0;
        for (const CachedTriangle& ct : L.cache) L.widest = std::max<double>(L.widest, double{ct.hi[0]} - ct.lo[0]);
    }
    const V3 n = cross(sub(b, a), sub(c, a));
    const double len = std::sqrt(dot(n, n));
    if (!(len > 0) || !std::isfinite(len) || L.lo[0] > L.hi[0]) return -1;
    double nn[3] = {n[0] / len, n[1] / len, n[2] / len};
    double g[3], centre[3];
    for (int k = 0; k < 3; ++k) {
        g[k] = (double{a[static_cast<std::size_t>(k)]} + b[static_cast<std::size_t>(k)] + c[static_cast<std::size_t>(k)]) / 3;
        centre[k] = (double{L.lo[static_cast<std::size_t>(k)]} + L.hi[static_cast<std::size_t>(k)]) / 2;
    }
    // The normal is turned towards the centre of everything recorded so far, so a positive
    // distance means further into the model whatever the winding.
    if ((centre[0] - g[0]) * nn[0] + (centre[1] - g[1]) * nn[1] + (centre[2] - g[2]) * nn[2] < 0)
        for (double& x : nn) x = -x;
    // The usual range reaches 0.6 inwards but only 0.002 outwards, which still finds coplanar
    // surfaces despite rounding.
    const double lo = flag ? -0.01 : -0.002, hi = flag ? 0.01 : 0.6;
    // The samples are the centroid and the midpoints between it and each corner, so all four lie
    // strictly inside the triangle.
    double samples[4][3];
    const V3* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        samples[0][k] = g[k];
        for (int s = 0; s < 3; ++s) samples[s + 1][k] = (g[k] + (*corners[s])[static_cast<std::size_t>(k)]) / 2;
    }
    // Encloses both ends of all four sample lines; a recorded box outside it cannot be hit.
    double box_lo[3] = {1e300, 1e300, 1e300}, box_hi[3] = {-1e300, -1e300, -1e300};
    for (const auto& s : samples)
        for (const double t : {lo, hi})
            for (int k = 0; k < 3; ++k) {
                box_lo[k] = std::min(box_lo[k], s[k] + t * nn[k]);
                box_hi[k] = std::max(box_hi[k], s[k] + t * nn[k]);
            }
    std::vector<const CachedTriangle*> found;
    // A box starting more than the widest width before the query cannot reach it: with a query
    // from 5 and a widest box of 2, the search starts at 3. The loop ends at the first box
    // starting past the query.
    const double from = box_lo[0] - L.widest;
    auto it = std::partition_point(L.cache.begin(), L.cache.end(), [&](const CachedTriangle& ct) { return ct.lo[0] < from; });
    for (; it != L.cache.end() && it->lo[0] <= box_hi[0]; ++it) {
        const CachedTriangle& ct = *it;
        bool overlap = true;
        for (int k = 0; k < 3; ++k)
            if (ct.hi[static_cast<std::size_t>(k)] < box_lo[k] || ct.lo[static_cast<std::size_t>(k)] > box_hi[k]) overlap = false;
        if (!overlap) continue;
        const Written& first = ct.triangle->records[0];
        // Triangles of the current draw are left out because the question is what lay there before
        // it; masked ones are left out as well.
        if (first.masked || first.draw == draw_index || (flag && first.last != 1)) continue;
        found.push_back(&ct);
    }
    // In map order, so that of two hits at one distance the earlier wins.
    std::sort(found.begin(), found.end(), [](const CachedTriangle* x, const CachedTriangle* y) { return x->order < y->order; });
    std::vector<const TriangleRecord*> candidates;
    for (const CachedTriangle* ct : found) candidates.push_back(ct->triangle);
    double total = 0;
    int hits = 0;
    for (const auto& s : samples) {
        const TriangleRecord* best = nullptr;
        double best_t = 0, best_b1 = 0, best_b2 = 0;
        for (const TriangleRecord* t : candidates) {
            // Line s + t·nn against the candidate's plane, Möller–Trumbore style.
            double e1[3], e2[3], p0[3];
            for (int k = 0; k < 3; ++k) {
                p0[k] = t->positions[0][static_cast<std::size_t>(k)];
                e1[k] = t->positions[1][static_cast<std::size_t>(k)] - p0[k];
                e2[k] = t->positions[2][static_cast<std::size_t>(k)] - p0[k];
            }
            const double pv[3] = {nn[1] * e2[2] - nn[2] * e2[1], nn[2] * e2[0] - nn[0] * e2[2], nn[0] * e2[1] - nn[1] * e2[0]};
            const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
            // Written as a negated comparison so that NaN is dropped together with lines nearly
            // parallel to the plane.
            if (!(std::fabs(det) >= 1e-12)) continue;
            const double tv[3] = {s[0] - p0[0], s[1] - p0[1], s[2] - p0[2]};
            const double b1 = (tv[0] * pv[0] + tv[1] * pv[1] + tv[2] * pv[2]) / det;
            const double qv[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2], tv[0] * e1[1] - tv[1] * e1[0]};
            const double b2 = (nn[0] * qv[0] + nn[1] * qv[1] + nn[2] * qv[2]) / det;
            const double t_hit = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
            if (!(b1 >= 0 && b1 <= 1 && b2 >= 0 && b2 <= 1 && b1 + b2 <= 1 && t_hit >= lo && t_hit <= hi)) continue;
            // The nearest hit in either direction wins. The strict comparison keeps the earlier
            // candidate on a tie, which relies on the ordering above.
            if (!best || std::fabs(t_hit) < std::fabs(best_t)) {
                best = t;
                best_t = t_hit;
                best_b1 = b1;
                best_b2 = b2;
            }
        }
        if (!best) continue;
        // The barycentric weights of the three corners sum to 1 and interpolate both the
        // coordinates and the vertex alphas.
        const double b0 = 1 - best_b1 - best_b2;
        const Written* r = best->records.data();
        double e = 255;
        const scene::Texture* tex = r[0].texture >= 0 ? textures_.get(r[0].texture) : nullptr;
        if (tex && !tex->texels.empty()) {
            e = texel_alpha(*tex, b0 * r[0].u + best_b1 * r[1].u + best_b2 * r[2].u, b0 * r[0].v + best_b1 * r[1].v + best_b2 * r[2].v);
            // A texel at or below the cut-off was rejected by that triangle's own alpha test, so
            // its alpha is not the one that was written.
            if (r[0].cutoff >= 0 && e <= r[0].cutoff * 255.0) e = r[0].reserved;
        }
        total += std::min((b0 * r[0].own_alpha + best_b1 * r[1].own_alpha + best_b2 * r[2].own_alpha) * e / 255, 255.0);
        ++hits;
    }
    // Samples that hit nothing are left out of the mean rather than counted as 0: hits of 200 and
    // 100 with two misses give 150.
    return hits ? total / hits : -1;
}

void Converter::convert(const std::vector<Draw>& draws, scene::Mesh& mesh, std::vector<Range>* ranges,
                        std::vector<scene::Vertex>* vertex_copy) {
    // A fresh layer for each call, so alpha from one node or scratch conversion never reaches
    // another.
    layer_ = std::make_unique<Layer>();
    // A computed paint's variant takes precedence over the plain paint number. An index outside
    // the material sets falls back to the base table.
    const std::int32_t material_index = o_.computed_paint ? o_.computed_paint->variant : o_.paint;
    const std::vector<Material>& materials = material_index >= 0 && static_cast<std::size_t>(material_index) < m_.material_sets.size()
                                                 ? m_.material_sets[static_cast<std::size_t>(material_index)]
                                                 : m_.materials;

    for (std::size_t di = 0; di < draws.size(); ++di) {
        const Draw& d = draws[di];
        const auto draw_index = static_cast<std::int32_t>(di);
        // Recorded before any reason to skip the draw, so ranges[k] belongs to draws[k] even when
        // a draw yields nothing; its slice is then empty.
        if (ranges) ranges->push_back({mesh.vertices.size(), mesh.indices.size(), mesh.primitives.size()});
        const Chunk* chunk = chunk_of(d);
        if (!chunk) continue;
        bool kept_full = false, kept_masked = false;
        if (!keep_draw(d, draw_index, kept_full, kept_masked)) continue;
        const DrawPass pass{d, draw_index, *chunk, kind_of(*chunk), kept_full, kept_masked, d.alpha_blend,
                            (d.write_mask & 0xFF000000u) != 0, materials};
        for (const Packet& packet : chunk->packets) convert_packet(draws, pass, packet, mesh, vertex_copy);
    }

    mark_inside_uvs(mesh, vertex_copy, &model_.textures);
    // Growing the list keeps the marks from earlier conversions, so at the end it covers the whole
    // model.
    used_.resize(model_.textures.size());
    for (const scene::Primitive& p : mesh.primitives)
        if (p.texture >= 0 && static_cast<std::size_t>(p.texture) < used_.size() && p.reflection_mode == 0 && !(p.flags & kFlagEnvMap))
            used_[static_cast<std::size_t>(p.texture)] = 1;
    layer_.reset();
}

// Whether the draw's packets are converted: a draw that only writes the alpha layer, or the
// mask, is recorded instead.
bool Converter::keep_draw(const Draw& d, std::int32_t draw_index, bool& kept_full, bool& kept_masked) {
    // Only a mask with all 32 bits set selects this mode; any other mask goes on to the
    // colour-bits test below.
    const int mode = d.write_mask == 0xFFFFFFFFu ? o_.write_mask_mode : 0;
    if (mode == 1) {
        // With all colour and alpha writes masked, depth is what the draw can still change, and
        // flag_ad at 0 turns that off elsewhere in this conversion. Such a draw is dropped.
        if (d.flag_ad != 1) return false;
        kept_full = true;
    } else if ((d.write_mask & 0xFFFFFFu) == 0xFFFFFFu) {
        // All colour bits are masked here, so only alpha can change, as with 0x00FFFFFF. The
        // options decide in turn: record it in the alpha layer, take it as the mask texture, or
        // keep it as flagged geometry.
        if (o_.write_mask_mode != 0) {
            record_alpha_draw(d, draw_index);
            return false;
        }
        if (o_.mask_textures == 1 && o_.keep_masked_draws == 0) {
            record_mask(d);
            return false;
        }
        if (o_.keep_masked_draws != 1) return false;
        kept_masked = true;
    }
    return true;
}

// The steps depend on their order: mix_mask may swap the texture before alpha_flags cuts it, and
// final_flags overrides bits the earlier steps set. The layer is written last, after this packet
// has read it.
void Converter::convert_packet(const std::vector<Draw>& draws, const DrawPass& pass, const Packet& packet, scene::Mesh& mesh,
                               std::vector<scene::Vertex>* vertex_copy) {
    const Draw& d = pass.d;
    const std::uint8_t sel = pass.sel;
    const int kind = pass.kind;
    PacketPass p{decode(pass.chunk, packet)};
    const DecodedPacket& dp = p.dp;
    p.abe = dp.prim.abe;
    p.env = dp.env_mapped != 0;
    // The low 9 bits pick the texture and the high 7 the material: code 0x0605 gives texture code
    // 5 and material code 3.
    p.tc = packet.code & 0x1FF;
    p.mc = packet.code >> 9;
    p.use_opaque = o_.opaque_alpha == 1 && (kind == 4 || (sel == kBlendCsAdCd && p.abe));
    // Built only when a packet first needs it, and before add_vertices looks the positions up.
    if (p.use_opaque && !layer_->opaque_built) build_opaque(draws);
    p.wm1 = o_.write_mask_mode == 1 && !p.env;
    p.use_written = p.wm1 && sel == kBlendCsAdCd && p.abe;
    p.written_additive = p.wm1 && sel == kBlendCsAsCd && p.abe;
    // Leaves before any vertex is appended, so a dropped reflection packet takes no space in the
    // mesh.
    if (p.env && o_.reflections != 1) return;

    p.b = mesh.vertices.size();
    add_vertices(pass, p, mesh, vertex_copy);
    const Triangles tris = strip_triangles(p, mesh, vertex_copy);

    std::int32_t tex = -1;
    bool env_fields = false;
    if (!choose_texture(pass, p, tex, env_fields)) return;

    scene::Primitive prim;
    std::uint32_t flags = material_flags(pass, p, env_fields, prim);
    p.end = mesh.vertices.size();
    mix_mask(pass, p, mesh, tex, flags);
    const float cutoff = alpha_flags(pass, p, mesh, tex, flags);
    glass_flags(p, mesh, flags);
    final_flags(pass, p, cutoff, flags);

    prim.texture = tex;
    prim.flags = flags;
    prim.alpha_ref = cutoff;
    if (o_.use_draw_colour == 1 && d.colour24_set) {
        prim.has_fog_color = 1;
        // The lowest byte is the first channel: 0x0080FF gives 1, about 0.5 and 0.
        for (int c = 0; c < 3; ++c) prim.fog_color[static_cast<std::size_t>(c)] = static_cast<float>((d.colour24 >> (8 * c)) & 0xFF) / 255.0f;
    }
    emit_triangles(pass, p, tris, prim, mesh, vertex_copy);
    if (p.wm1) write_layer(pass, p, packet, tris);
}

// The packet's vertices, with the alpha the frame buffer held at their positions.
void Converter::add_vertices(const DrawPass& pass, const PacketPass& p, scene::Mesh& mesh, std::vector<scene::Vertex>* vertex_copy) {
    const Draw& d = pass.d;
    const DecodedPacket& dp = p.dp;
    const bool use_written = p.use_written, use_opaque = p.use_opaque;
    // Twice the packet's vertices: regrouped triangles may copy each once more.
    vertex_budget_ += 2 * std::uint64_t{dp.vertices.size()};
    if (vertex_budget_ > kMaxModelVertices) throw FormatError("VXM1 model too large");
    const bool second = !dp.morph_vertices.empty();
    // `at` is the position in the first vertex set even for a morph vertex, so both ends of a
    // blend take their alpha from the same entry.
    auto fix = [&](scene::Vertex v, const V3& at) {
        if (use_written) {
            const auto found = layer_->written.find(at);
            v.color = with_alpha(v.color, found == layer_->written.end() ? 0u : static_cast<std::uint32_t>(std::clamp(found->second.alpha, 0, 255)));
        }
        // Applied after the written alpha, so the opaque alpha wins when a packet uses both. A
        // position without an entry gets alpha 0 in either case.
        if (use_opaque) {
            const auto found = layer_->opaque.find(at);
            v.color = with_alpha(v.color, found == layer_->opaque.end() ? 0u : found->second);
        }
        transform_vertex(v, d);
        return v;
    };
    for (std::size_t i = 0; i < dp.vertices.size(); ++i) {
        const V3& at = dp.vertices[i].position;
        mesh.vertices.push_back(fix(dp.vertices[i], at));
        // The copy must stay as long as mesh.vertices, since slice cuts both with the same bounds.
        // Vertices without a morph partner are repeated there, which makes blending them do
        // nothing.
        if (vertex_copy) vertex_copy->push_back(second && i < dp.morph_vertices.size() ? fix(dp.morph_vertices[i], at) : mesh.vertices.back());
    }
}

// Triangles of the strips; a step that repeats a position draws nothing.
Converter::Triangles Converter::strip_triangles(const PacketPass& p, const scene::Mesh& mesh,
                                               const std::vector<scene::Vertex>* vertex_copy) const {
    const DecodedPacket& dp = p.dp;
    const std::size_t b = p.b;
    const bool second = !dp.morph_vertices.empty();
    std::vector<std::array<std::uint32_t, 3>> tris;
    std::uint64_t s = b;
    for (std::uint32_t n : dp.strips) {
        // A strip that runs past the vertices present ends the packet, as the starts of later
        // strips depend on it.
        if (s + n > mesh.vertices.size()) break;
        for (std::uint64_t i = 0; n >= 3 && i + 2 < n; ++i) {
            const auto k = static_cast<std::uint32_t>(s + i);
            // Odd steps swap their first two corners to keep the winding constant: five vertices
            // give (0,1,2), (2,1,3) and (2,3,4).
            const std::array<std::uint32_t, 3> t = i % 2 == 0 ? std::array<std::uint32_t, 3>{k, k + 1, k + 2}
                                                              : std::array<std::uint32_t, 3>{k + 1, k, k + 2};
            auto degenerate = [&](const std::vector<scene::Vertex>& list) {
                return same_bits(list[t[0]].position, list[t[1]].position) || same_bits(list[t[1]].position, list[t[2]].position) ||
                       same_bits(list[t[0]].position, list[t[2]].position);
            };
            // With a morph set kept, a triangle is dropped only if it is flat at both ends. One
            // that is flat in a single set still opens or closes during the blend.
            if (degenerate(mesh.vertices) && !(vertex_copy && second && !degenerate(*vertex_copy))) continue;
            tris.push_back(t);
        }
        s += n;
    }
    return tris;
}

// The packet's texture; false when the packet is not drawn.
bool Converter::choose_texture(const DrawPass& pass, const PacketPass& p, std::int32_t& tex, bool& env_fields) {
    const Draw& d = pass.d;
    const DecodedPacket& dp = p.dp;
    const int kind = pass.kind;
    const bool env = p.env;
    const std::uint32_t tc = p.tc;
    // A textured packet whose set is not a usable texture set is not drawn at all, whereas an
    // index missing from a good set only leaves it untextured.
    if (dp.prim.tme && dp.has_uvs && tc != 0 && !env) {
        if (o_.textures == 1 && d.texture_set >= 0 && static_cast<std::size_t>(d.texture_set) < m_.texture_sets.size() &&
            !textures_.is_tex1_set(d.texture_set))
            return false;
        // Code 511 asks for the shared texture: the chosen texture list names a set, whose first
        // texture is used. If that gives nothing, the first texture of the draw's own set stands
        // in.
        if (tc == 511) {
            if (o_.shared_texture >= 0 && !m_.texture_lists.empty()) {
                const auto count = static_cast<std::int32_t>(m_.texture_lists.size());
                const auto& list = m_.texture_lists[static_cast<std::size_t>(std::clamp(o_.texture_list, 0, count - 1))];
                if (static_cast<std::size_t>(o_.shared_texture) < list.size())
                    tex = textures_.lookup(list[static_cast<std::size_t>(o_.shared_texture)], 0);
            }
            if (tex < 0) tex = textures_.lookup(d.texture_set, 0);
        } else {
            tex = textures_.lookup(d.texture_set, tc - 1);
        }
    }
    if (env && (kind == 2 || kind == 3) && o_.env_textures == 1 && dp.prim.tme && tc != 0) {
        // Set even when no texture is found, because the reflection fields depend on the chunk
        // kind and not on the texture.
        env_fields = true;
        if (tc == 511) {
            // Reuses the last environment texture found; it stays -1 while none has been found.
            tex = last_env_;
        } else {
            tex = textures_.lookup(d.texture_set, tc - 1);
            if (tex >= 0) last_env_ = tex;
        }
    }
    // Under mask textures an environment packet with its own code takes that texture whatever its
    // chunk kind, replacing the choice above.
    if (o_.mask_textures == 1 && env && dp.prim.tme && tc != 0 && tc != 511) tex = textures_.lookup(d.texture_set, tc - 1);
    return true;
}

// The primitive's material and lighting class; the flags they give.
std::uint32_t Converter::material_flags(const DrawPass& pass, const PacketPass& p, bool env_fields, scene::Primitive& prim) const {
    const Draw& d = pass.d;
    const DecodedPacket& dp = p.dp;
    const int kind = pass.kind;
    const std::uint8_t sel = pass.sel;
    const bool env = p.env;
    const std::uint32_t mc = p.mc;
    const std::vector<Material>& materials = pass.materials;
    const Chunk* chunk = &pass.chunk;
    // A multiplying blend also stops depth writes; every other blend starts as a plain one and may
    // be changed by later steps.
    std::uint32_t flags = p.abe ? (sel == kBlendMultiply ? kFlagMultiply | kFlagNoDepthWrite : kFlagBlend) : 0;
    if (env) {
        flags |= kFlagEnvMap;
        for (int c = 0; c < 3; ++c) {
            prim.reflection_color1[static_cast<std::size_t>(c)] = d.colour_scale[static_cast<std::size_t>(c)];
            prim.reflection_color2[static_cast<std::size_t>(c)] = d.colour_offset[static_cast<std::size_t>(c)];
        }
        prim.view_angle = 1;
    } else if (dp.has_normals && !dp.has_colours) {
        // Material codes are one-based, with 0 and 127 meaning none; code 3 reads entry 2. An
        // absent entry leaves the default material in place, and lighting is still switched on
        // below.
        if (mc != 0 && mc != 127 && mc - 1 < materials.size()) prim.material = material_of(materials[mc - 1]);
        prim.material.material_lighting = 1;
        prim.material.sheen = kind == 4;
        prim.material.lighting_scale = (chunk->flags & 0x100) ? kConsoleColourScale : 1.0f;
    } else if (dp.has_colours && !dp.has_normals) {
        flags |= kFlagUnlit;
    }
    if (env_fields) {
        prim.reflection_mode = static_cast<std::uint8_t>(kind);
        prim.has_reflection_point = d.has_vector;
        prim.reflection_point = d.vector;
        prim.reflection_values = {d.colour_scale[3], d.colour_offset[3]};
    }
    return flags;
}

// Under the texture mask, blends that read the frame buffer's alpha become plain ones and the
// mask mix takes the mask's texture, coordinates and the own texture's mean colour.
void Converter::mix_mask(const DrawPass& pass, const PacketPass& p, scene::Mesh& mesh, std::int32_t& tex, std::uint32_t& flags) {
    const std::uint8_t sel = pass.sel;
    const bool abe = p.abe;
    const std::size_t b = p.b, end = p.end;
    if (o_.mask_textures == 1 && abe) {
        if (sel == kBlendCsAsCd || sel == kBlendCsAdCd) {
            flags = (flags & ~3u) | 0x42;
        } else if (sel == kBlendMaskMix && layer_->mask >= 0) {
            // White is the neutral value: without a texture of its own the packet keeps its vertex
            // colours unchanged.
            std::uint64_t mean[3] = {255, 255, 255};
            if (const scene::Texture* own = tex >= 0 ? textures_.get(tex) : nullptr) {
                std::uint64_t sum[3] = {0, 0, 0};
                for (std::uint32_t t : own->texels)
                    for (int c = 0; c < 3; ++c) sum[c] += (t >> (8 * c)) & 0xFF;
                // At least 1, so a texture without texels cannot cause a division by zero.
                const std::uint64_t count = std::max<std::uint64_t>(own->texels.size(), 1);
                for (int c = 0; c < 3; ++c) mean[c] = sum[c] / count;
            }
            const auto& mp = layer_->mask_positions;
            const auto& mu = layer_->mask_uvs;
            const V3 e1 = sub(mp[1], mp[0]), e2 = sub(mp[2], mp[0]);
            // These products form the 2 by 2 system that writes a position as mp[0] + sv * e1 + tv
            // * e2. A vertex at mp[1] solves to sv = 1, tv = 0 and so gets exactly the coordinates
            // mu[1]; any offset from the mask's plane is ignored.
            const double a11 = dot(e1, e1), a12 = dot(e1, e2), a22 = dot(e2, e2);
            const double det = a11 * a22 - a12 * a12;
            for (std::size_t i = b; i < end; ++i) {
                scene::Vertex& v = mesh.vertices[i];
                double sv = 0, tv = 0;
                // Mask corners on one line have no solution; both factors then stay 0 and every
                // vertex gets the coordinates of the first corner.
                if (std::fabs(det) > 1e-12 && std::isfinite(det)) {
                    const V3 q = sub(v.position, mp[0]);
                    const double r1 = dot(q, e1), r2 = dot(q, e2);
                    sv = (r1 * a22 - r2 * a12) / det;
                    tv = (r2 * a11 - r1 * a12) / det;
                }
                for (int c = 0; c < 2; ++c)
                    v.uv[static_cast<std::size_t>(c)] = static_cast<float>(mu[0][static_cast<std::size_t>(c)] + sv * (mu[1][static_cast<std::size_t>(c)] - mu[0][static_cast<std::size_t>(c)]) +
                                                                           tv * (mu[2][static_cast<std::size_t>(c)] - mu[0][static_cast<std::size_t>(c)]));
                // Alpha is forced to full, leaving coverage to the mask texture. Each colour
                // channel is scaled by the mean, so 200 under a mean of 128 becomes 100.
                std::uint32_t colour = 0xFF000000u;
                for (int c = 0; c < 3; ++c) colour |= static_cast<std::uint32_t>(((v.color >> (8 * c)) & 0xFF) * mean[c] / 255) << (8 * c);
                v.color = colour;
            }
            tex = layer_->mask;
            // Assigned and not merged: all flags gathered so far are dropped for the masked
            // primitive.
            flags = 0x21;
        }
    }
}

// Alpha tests and the depth and face flags the draw's state gives; the alpha cut-off, or -1.
float Converter::alpha_flags(const DrawPass& pass, const PacketPass& p, const scene::Mesh& mesh, std::int32_t& tex, std::uint32_t& flags) {
    const Draw& d = pass.d;
    const bool abe = p.abe;
    const std::size_t b = p.b, end = p.end;
    if (o_.alpha_test_cuts == 1 && d.alpha_test == 1 && tex >= 0 && !abe) {
        // The cut-out flag is set only if the test really removed a texel. From here on `tex` is
        // the cut copy, and the checks below look at its alpha.
        const std::int32_t cut = textures_.cut(tex, d.alpha_test_method, d.alpha_ref);
        if (cut != tex) flags |= kFlagCutout;
        tex = cut;
    }
    if (o_.write_mask_mode == 1 && d.flag_ad == 0) flags |= kFlagNoDepthWrite;
    float cutoff = -1;
    bool decided = false;
    if (o_.gs_state == 1) {
        if (d.flag_ad == 0) flags |= kFlagNoDepthWrite;
        if (d.flag_af == 0) flags |= kFlagDoubleSided;
        const int method = d.alpha_test_method;
        if (d.alpha_test == 1 && tex >= 0 && (method == kMethodGequal || method == kMethodGreater)) {
            const float c = alpha_cutoff(d);
            // A blended draw with alpha_fail 3 keeps its failing texels in another form, so it
            // gets its own flag beside the cut-out and is settled without looking at the alphas.
            if (c >= 0 && abe && d.alpha_fail == 3) {
                flags |= kFlagAlphaFailColour | kFlagCutout;
                cutoff = c;
                decided = true;
            } else if (c >= 0 && d.alpha_fail == 0) {
                decided = true;
                // For "greater than 32" the cut-off 0.2539 gives a threshold of 64. If the lowest
                // texel alpha and every vertex alpha exceed it, the draw counts as uncut and needs
                // no cut-out.
                const auto threshold = static_cast<std::uint32_t>(c * 255.0f);
                bool all_above = textures_.lowest_alpha(tex) > threshold;
                for (std::size_t i = b; i < end && all_above; ++i) all_above = alpha_of(mesh.vertices[i].color) > threshold;
                if (!all_above) {
                    cutoff = c;
                    flags |= kFlagCutout;
                }
            }
        }
    }
    // A guess from the texels alone, for draws the state above left undecided. It is skipped when
    // that state is in use and an unblended draw has its alpha test switched off.
    if (o_.cutout_from_texels == 1 && !decided && !(o_.gs_state == 1 && d.alpha_test == 0 && !abe) && tex >= 0 &&
        textures_.lowest_alpha(tex) < 128)
        flags |= kFlagCutout;
    return cutoff;
}

// Glass materials, tinted when asked.
void Converter::glass_flags(const PacketPass& p, scene::Mesh& mesh, std::uint32_t& flags) const {
    const std::uint32_t mc = p.mc;
    const std::size_t b = p.b, end = p.end;
    // Glass is read from the base material table, not from the paint's material set held in the
    // draw pass.
    if (mc != 0 && mc != 127 && mc - 1 < m_.materials.size() && (m_.materials[mc - 1].flags & 1)) {
        flags |= kFlagGlass;
        if (o_.tint_glass == 1)
            for (std::size_t i = b; i < end; ++i) {
                scene::Vertex& v = mesh.vertices[i];
                std::uint32_t colour = v.color & 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    // NaN is turned into 0 first because the clamp would let it through to the
                    // integer cast.
                    const float tint = std::isnan(o_.glass_tint[static_cast<std::size_t>(c)]) ? 0.0f : std::clamp(o_.glass_tint[static_cast<std::size_t>(c)], 0.0f, 1.0f);
                    // The added half rounds to nearest: 101 times 0.5 gives 50.5 and is stored as
                    // 51.
                    const auto x = static_cast<std::uint32_t>(static_cast<float>((v.color >> (8 * c)) & 0xFF) * tint + 0.5f);
                    colour |= std::min(x, 255u) << (8 * c);
                }
                v.color = colour;
            }
    }
}

// The flags the alpha layer, kept masked draws and the colour range decide last.
void Converter::final_flags(const DrawPass& pass, const PacketPass& p, float cutoff, std::uint32_t& flags) const {
    const Draw& d = pass.d;
    const int kind = pass.kind;
    const std::uint8_t sel = pass.sel;
    // The assignments from here on clear the low two bits first and then set the blend this case
    // needs, so a later case replaces the blend of an earlier one.
    if (p.use_opaque) flags = (flags & ~3u) | 0x1042;
    if (kind == 4 && o_.opaque_alpha == 1) flags &= ~kFlagUnlit;
    if (p.use_written) flags = (flags & ~3u) | 0x42;
    if (p.written_additive) flags = (flags & ~3u) | kFlagAdditive;
    if (o_.keep_masked_draws == 1) {
        // A draw that does write colour only loses its alpha writes when the whole top mask byte
        // is set. A draw kept although its colour is masked has its flags replaced, apart from a
        // few bits that depend on the cut-off.
        if (!pass.kept_masked) {
            if ((d.write_mask >> 24) == 0xFF) flags |= kFlagNoAlphaWrite;
        } else {
            flags = (flags & (cutoff >= 0 ? 0x0Cu : 0x08u)) | 0x0460;
        }
    }
    // Like the case above this rebuilds the flags, so the two additions after it must stay last or
    // they would be lost.
    if (pass.kept_full) flags = (flags & 0x0Cu) | 0x4020;
    if (p.dp.full_range_colours) flags |= kFlagHighColour;
    if (o_.write_mask_mode == 1 && sel == kBlendCsAdCd && d.flag_ab == 1) flags |= kFlagAbMarked;
}

// Triangles whose corners all carry written records of one texture move, with vertices taking
// the records' coordinates and alpha, into one group per texture and cut-off.
void Converter::emit_triangles(const DrawPass& pass, const PacketPass& p, const Triangles& tris, scene::Primitive prim,
                               scene::Mesh& mesh, std::vector<scene::Vertex>* vertex_copy) {
    const std::int32_t draw_index = pass.draw_index;
    const DecodedPacket& dp = p.dp;
    const std::size_t b = p.b;
    struct Group {
        std::int32_t texture;
        float cutoff;
        std::vector<std::uint32_t> indices;
    };
    std::vector<Group> groups;
    std::vector<std::array<std::uint32_t, 3>> kept;
    for (const auto& t : tris) {
        std::array<const Written*, 3> found{};
        if (p.use_written) {
            std::array<std::pair<V3, std::uint32_t>, 3> by_position;
            // The original corner number travels with each position, because the records come back
            // in sorted order and must be handed to the right corner.
            for (int c = 0; c < 3; ++c) by_position[static_cast<std::size_t>(c)] = {mesh.vertices[t[static_cast<std::size_t>(c)]].position, static_cast<std::uint32_t>(c)};
            std::sort(by_position.begin(), by_position.end(), [](const auto& x, const auto& y) { return FloatsLess<3>{}(x.first, y.first); });
            std::array<float, 9> key;
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) key[static_cast<std::size_t>(3 * c + a)] = by_position[static_cast<std::size_t>(c)].first[static_cast<std::size_t>(a)];
            // Records this draw wrote itself say nothing about what lay there before.
            const auto tri = layer_->triangles.find(key);
            if (tri != layer_->triangles.end() && tri->second.records[0].draw != draw_index) {
                for (int c = 0; c < 3; ++c) found[by_position[static_cast<std::size_t>(c)].second] = &tri->second.records[static_cast<std::size_t>(c)];
            } else {
                for (int c = 0; c < 3; ++c) {
                    const auto w = layer_->written.find(dp.vertices[t[static_cast<std::size_t>(c)] - b].position);
                    found[static_cast<std::size_t>(c)] =
                        w == layer_->written.end() || w->second.draw == draw_index ? nullptr : &w->second;
                }
            }
        }
        // One missing or untextured record, or two different textures, keeps the triangle in the
        // plain primitive, since a primitive can hold only one texture.
        const bool regroup = found[0] && found[1] && found[2] && found[0]->texture >= 0 &&
                             found[1]->texture == found[0]->texture && found[2]->texture == found[0]->texture;
        if (!regroup) {
            kept.push_back(t);
            continue;
        }
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
            // Compared by bits, so equal cut-offs always meet in one group, even a value that does
            // not equal itself.
            return x.texture == found[0]->texture && std::bit_cast<std::uint32_t>(x.cutoff) == std::bit_cast<std::uint32_t>(found[0]->cutoff);
        });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{found[0]->texture, found[0]->cutoff, {}});
        for (int c = 0; c < 3; ++c) {
            // The vertex is copied and not changed in place, because neighbouring strip triangles
            // share it and may need other coordinates and alpha.
            scene::Vertex v = mesh.vertices[t[static_cast<std::size_t>(c)]];
            const Written& w = *found[static_cast<std::size_t>(c)];
            v.uv = {w.u, w.v};
            v.color = with_alpha(v.color, static_cast<std::uint32_t>(std::clamp(w.alpha, 0, 255)));
            g->indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
            mesh.vertices.push_back(v);
            if (vertex_copy) vertex_copy->push_back(v);
        }
    }
    if (!kept.empty()) {
        // The first index is taken just before the indices go in, so each primitive covers one
        // unbroken run of the index list.
        prim.first_index = static_cast<std::uint32_t>(mesh.indices.size());
        for (const auto& t : kept) mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
        prim.index_count = static_cast<std::uint32_t>(3 * kept.size());
        mesh.primitives.push_back(prim);
    }
    for (const Group& g : groups) {
        // A group keeps the flags and material of the packet and differs only in texture, cut-off
        // and index range.
        scene::Primitive gp = prim;
        gp.texture = g.texture;
        gp.alpha_ref = g.cutoff;
        gp.first_index = static_cast<std::uint32_t>(mesh.indices.size());
        gp.index_count = static_cast<std::uint32_t>(g.indices.size());
        mesh.indices.insert(mesh.indices.end(), g.indices.begin(), g.indices.end());
        mesh.primitives.push_back(gp);
    }
}

// What this packet writes into the alpha layer, after its own reads of it.
void Converter::write_layer(const DrawPass& pass, const PacketPass& p, const Packet& packet, const Triangles& tris) {
    const Draw& d = pass.d;
    const DecodedPacket& dp = p.dp;
    const std::int32_t draw_index = pass.draw_index;
    const bool abe = p.abe, alpha_masked = pass.alpha_masked;
    const std::size_t b = p.b;
    // Looked up again from the packet's code, because the texture chosen for drawing may by now be
    // a cut copy or the mask.
    const std::int32_t ptex = plain_texture(d, dp, packet.code);
    std::vector<Corner> corners;
    corners.reserve(dp.vertices.size());
    for (scene::Vertex v : dp.vertices) {
        transform_vertex(v, d);
        const Written w = written_of(v, ptex, draw_index, alpha_masked);
        // An entry is replaced only if none of the eight alpha mask bits is set; with any of them
        // set the earlier alpha stays.
        store_written(v.position, w, d.write_mask < 0x1000000u);
        corners.push_back({v.position, w});
    }
    const bool tested = o_.alpha_test_cuts == 1 && d.alpha_test == 1 && ptex >= 0 && !abe;
    for (const auto& t : tris)
        record_triangle({corners[t[0] - b], corners[t[1] - b], corners[t[2] - b]}, alpha_masked, tested ? &d : nullptr, ptex, draw_index);
}

scene::Mesh node_mesh(std::uint32_t node, std::int32_t lod) {
    scene::Mesh mesh;
    mesh.name = "node" + std::to_string(node);
    mesh.lod = std::max(lod, 0);
    mesh.node = static_cast<std::int32_t>(node);
    return mesh;
}

// The part of a scratch mesh that one draw made.
MeshPart slice(const scene::Mesh& mesh, const std::vector<scene::Vertex>& copy, const Range& a, const Range& b) {
    MeshPart part;
    part.vertices.assign(mesh.vertices.begin() + static_cast<std::ptrdiff_t>(a.vertices), mesh.vertices.begin() + static_cast<std::ptrdiff_t>(b.vertices));
    part.morph_vertices.assign(copy.begin() + static_cast<std::ptrdiff_t>(a.vertices), copy.begin() + static_cast<std::ptrdiff_t>(b.vertices));
    for (std::uint64_t i = a.indices; i < b.indices; ++i) part.indices.push_back(mesh.indices[i] - static_cast<std::uint32_t>(a.vertices));
    for (std::uint64_t i = a.primitives; i < b.primitives; ++i) {
        scene::Primitive p = mesh.primitives[i];
        p.first_index -= static_cast<std::uint32_t>(a.indices);
        part.primitives.push_back(p);
    }
    return part;
}

Range counts(const scene::Mesh& mesh) { return {mesh.vertices.size(), mesh.indices.size(), mesh.primitives.size()}; }

// Stored geometry must stay in model space, because append_part applies the draw's matrix later;
// leaving it in here would place the part twice.
Draw placed_at_origin(const Draw& d, std::uint32_t chunk) {
    Draw copy = d;
    copy.chunk = chunk;
    copy.matrix = kIdentity;
    copy.transformed = 0;
    return copy;
}

} // namespace

scene::Model build_model(const Vxm1& m, const Options& o, const std::string& name) {
    scene::Model model;
    model.name = name;
    ModelTextures textures(m, o, model);
    Converter converter(m, o, model, textures);
    const std::vector<std::uint32_t> animated = o.animated_nodes ? m.animated_nodes() : std::vector<std::uint32_t>{};
    const std::uint64_t chunk_count = m.chunks.size();
    auto valid_morph = [&](const Draw& d) {
        // Added in 64 bits, so a huge base or count cannot wrap round and pass the test.
        return d.morph_selector != 0 && d.morph_count != 0 && std::uint64_t{d.morph_base} + d.morph_count <= chunk_count;
    };
    auto is_variant = [&](const Draw& d) {
        return valid_morph(d) || std::any_of(d.branches.begin(), d.branches.end(), [](std::int8_t b) { return b >= 0; });
    };

    std::vector<Draw> variants;
    Draw carried;
    for (std::uint32_t l = 0; l < m.nodes.size(); ++l) {
        const bool skip = (o.node >= 0 && static_cast<std::uint32_t>(o.node) != l) || std::binary_search(animated.begin(), animated.end(), l);
        if (skip) {
            // The node gives no mesh here, but its program still runs so that the next node starts
            // from the drawing state it leaves.
            if (o.carry_state == 1) (void)m.run(l, o, &carried);
            continue;
        }
        std::vector<Draw> draws = m.run(l, o, o.carry_state == 1 ? &carried : nullptr);
        if (o.morph_draws) {
            std::vector<Draw> plain;
            // Variant draws leave the static mesh; otherwise every branch and morph frame would be
            // visible at once.
            for (Draw& d : draws) (is_variant(d) ? variants : plain).push_back(std::move(d));
            draws = std::move(plain);
        }
        if (draws.empty()) continue;
        scene::Mesh mesh = node_mesh(l, o.lod);
        converter.convert(draws, mesh, nullptr, nullptr);
        if (!mesh.primitives.empty()) model.meshes.push_back(std::move(mesh));
    }

    if (o.animated_nodes) {
        AnimatedNodes& an = *o.animated_nodes;
        an = AnimatedNodes{};
        std::vector<std::uint32_t> offsets = m.nodes;
        std::sort(offsets.begin(), offsets.end());
        std::uint64_t length = 0;
        for (std::uint32_t n : animated) {
            // A program's bytes are taken to end at the next higher node offset. With nodes at
            // 100, 200 and 300 and only the one at 200 animated, the first 300 bytes are copied.
            const auto next = std::upper_bound(offsets.begin(), offsets.end(), m.nodes[n]);
            length = std::max<std::uint64_t>(length, next == offsets.end() ? m.bytes.size() : *next);
        }
        length = std::min<std::uint64_t>(length, m.bytes.size());
        auto data = std::make_shared<std::vector<std::uint8_t>>(m.bytes.data(), m.bytes.data() + length);
        an.vxm1 = m;
        // The copied container still views the caller's bytes, so its view is turned to the
        // private copy, which `data` keeps alive.
        an.vxm1.bytes = ByteView(std::span<const std::uint8_t>(*data));
        an.data = std::move(data);
        an.params = static_cast<const RunParams&>(o);
        // The caller's override pointer must not be kept; AnimatedNodes::meshes supplies its own
        // map for each run.
        an.params.overrides = nullptr;
        an.animators = m.animators;
        for (const Vxm1::Animator& a : m.animators) an.values.push_back(a.start);
        an.update(0);

        // From the byte position of an animated chunk operand to the chunks it can select, so that
        // geometry is stored for all of them and not just the current one.
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> chunk_ranges;
        for (const Vxm1::Animator& a : m.animators)
            if (a.kind == 5)
                for (std::uint32_t t : a.targets) chunk_ranges[t] = {a.first, a.end};

        for (std::uint32_t n : animated) {
            std::vector<Draw> kept;
            std::vector<std::vector<std::uint32_t>> keys;
            for (const Draw& d : m.run(n, o)) {
                std::vector<std::uint32_t> chunks;
                if (d.morph_count != 0) {
                    // Morph chunks past the chunk count have no geometry to store.
                    for (std::uint64_t c = d.morph_base; c < std::uint64_t{d.morph_base} + d.morph_count && c < chunk_count; ++c)
                        chunks.push_back(static_cast<std::uint32_t>(c));
                } else if (const auto r = chunk_ranges.find(d.program_offset + 1); r != chunk_ranges.end()) {
                    for (std::uint64_t c = r->second.first; c < r->second.second && c < chunk_count; ++c) chunks.push_back(static_cast<std::uint32_t>(c));
                } else {
                    chunks.push_back(d.chunk);
                }
                for (std::uint32_t c : chunks) {
                    Draw copy = placed_at_origin(d, c);
                    copy.morph_fraction = 0;
                    std::vector<std::uint32_t> key = AnimatedNodes::key(copy);
                    // Looks both among parts stored for earlier nodes and among those waiting in
                    // this one, so shared geometry is converted once.
                    if (an.parts.count(key) || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
                    kept.push_back(copy);
                    keys.push_back(std::move(key));
                }
            }
            if (!kept.empty()) {
                scene::Mesh scratch;
                std::vector<Range> ranges;
                std::vector<scene::Vertex> copy;
                converter.convert(kept, scratch, &ranges, &copy);
                ranges.push_back(counts(scratch));
                // `kept`, `keys` and `ranges` run in step; the closing counts pushed above supply
                // the end of the last draw.
                for (std::size_t k = 0; k < kept.size(); ++k) an.parts[keys[k]] = slice(scratch, copy, ranges[k], ranges[k + 1]);
            }
            an.nodes.push_back(n);
        }
    }

    if (o.morph_draws) {
        MorphDraws& md = *o.morph_draws;
        md.entries.clear();
        md.lod = o.lod;
        std::vector<Draw> copies;
        for (const Draw& d : variants) {
            if (valid_morph(d))
                for (std::uint32_t i = 0; i < d.morph_count; ++i) copies.push_back(placed_at_origin(d, d.morph_base + i));
            else
                copies.push_back(placed_at_origin(d, d.chunk));
        }
        scene::Mesh scratch;
        std::vector<Range> ranges;
        std::vector<scene::Vertex> copy;
        converter.convert(copies, scratch, &ranges, &copy);
        ranges.push_back(counts(scratch));
        std::size_t k = 0;
        for (const Draw& d : variants) {
            MorphDraws::Entry e;
            const bool morph = valid_morph(d);
            e.selector = morph ? d.morph_selector : 0;
            e.branches = d.branches;
            // With a morph selector the car's weight decides the blend at run time, so the draw's
            // own fraction is kept only for other variants.
            e.fraction = morph ? 0.0f : d.morph_fraction;
            e.matrix = d.matrix;
            e.transformed = d.transformed;
            const std::uint32_t parts = morph ? d.morph_count : 1;
            // k runs on across all variants and is not reset per entry, matching the flat list of
            // copies.
            for (std::uint32_t i = 0; i < parts; ++i, ++k) e.parts.push_back(slice(scratch, copy, ranges[k], ranges[k + 1]));
            md.entries.push_back(std::move(e));
        }
    }

    // Done after every conversion, because only now do the use marks include static, animated and
    // variant geometry.
    for (const std::int32_t x : textures.cut_queue) {
        scene::Texture& t = model.textures[static_cast<std::size_t>(x)];
        const bool used = static_cast<std::size_t>(x) < converter.used_.size() && converter.used_[static_cast<std::size_t>(x)];
        colour_cut_texels(t, !t.clamp_u && used, !t.clamp_v && used);
    }
    model.compute_bounds();
    return model;
}

// The parsed container views `bytes` only for the length of this call; the animated nodes carry
// their own copy.
scene::Model decode_vxm1(std::span<const std::uint8_t> bytes, const Options& options, const std::string& name) {
    const Vxm1 vxm1 = Vxm1::parse(bytes);
    return build_model(vxm1, options, name);
}

} // namespace torv::vxm1
