/*
 * Makes the pictures a livery is painted on: an enlarged copy of each car texture, a guide showing
 * which side of the car its triangles lie on, and a starting ini. The entry point taking a key
 * picks the source, either a mod car's own GLB models or a disc car file, and both makers gather
 * triangles per texture, check the total size and then draw. A texture is identified by a key that
 * goes into the picture's file name. The texture lookup at the end reads the same sources with the
 * same paint, so that those keys can be found again when a livery is packed or checked.
 */
#include "engine/third_game_saves/livery_template.h"

#include "engine/base/file.h"
#include "engine/car_visuals/car_model.h"
#include "engine/car_visuals/glb.h"
#include "engine/gs/tex1.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "engine/gs/vxm1.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace torv::race {

namespace {

// White with alpha 0xE0, 224 of 255, so a little of the tint beneath still shows through.
constexpr std::uint32_t kEdge = 0xE0FFFFFFu;
// 1 GiB for all pictures and guides together, tested before any of them is allocated.
constexpr std::uint64_t kMaxTemplateBytes = 1ull << 30;
// In pixels; it bounds the number of steps drawn for one edge.
constexpr float kMaxEdge = 65536.0f;

using Point = std::array<float, 2>;

// Corner coordinates are kept in texture units, since the picture size is not yet known. The
// normals are summed without normalising because choosing a side only compares the components with
// each other.
struct Triangle {
    std::array<std::array<float, 2>, 3> uv;
    std::array<float, 3> normal_sum;
};

// Of the same sign as fma(a, b, -c), and zero exactly when it is.
inline double fused_sign(float a, float b, float c) {
    // Use only the sign: the subtraction can round, so the value itself is not the fused sum.
    return static_cast<double>(a) * static_cast<double>(b) - static_cast<double>(c);
}

// Draws a colour over a pixel with unmultiplied alpha in integers. For alpha 128 over an opaque
// pixel, f is 255 * 127 = 32385 and the new alpha 128 + 127 = 255; a channel of 200 over 100 gives
// (25600 + 12700) / 255 = 150.
void blend(std::uint32_t& pixel, std::uint32_t colour) {
    const std::uint32_t sa = colour >> 24;
    const std::uint32_t da = pixel >> 24;
    const std::uint32_t f = da * (255 - sa);
    const std::uint32_t alpha = sa + f / 255;
    // Both are fully transparent; going on would divide by zero.
    if (alpha == 0) return;
    std::uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = (colour >> shift) & 0xFFu;
        const std::uint32_t p = (pixel >> shift) & 0xFFu;
        out |= ((c * sa + (f * p) / 255) / alpha) << shift;
    }
    pixel = out;
}

// "set%u_%u", optionally followed by "_cut".
std::optional<std::pair<std::uint32_t, std::uint32_t>> set_pair(const std::string& name) {
    // Reads "set3_12" and "set3_12_cut" alike as {3, 12}, so both spellings feed the same texture.
    // A missing number, a sign, one too large for 32 bits or any other ending gives nothing.
    if (name.rfind("set", 0) != 0) return std::nullopt;
    const char* p = name.data() + 3;
    const char* end = name.data() + name.size();
    std::uint32_t n = 0, m = 0;
    auto r = std::from_chars(p, end, n);
    // The end test must precede the read of `*r.ptr`, or "set3" would be read past its last
    // character.
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '_') return std::nullopt;
    r = std::from_chars(r.ptr + 1, end, m);
    if (r.ec != std::errc() || (r.ptr != end && std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)) != "_cut"))
        return std::nullopt;
    if (r.ptr == p) return std::nullopt;
    return std::pair{n, m};
}

// The axis with the largest component decides, x winning ties over y and y over z, and its sign
// picks the colour. (0.2, -0.9, 0.3) is mostly negative y and takes entry 3; a zero sum takes
// entry 0.
std::uint32_t side_colour(const std::array<float, 3>& n) {
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (ax >= ay && ax >= az) return kGuideSide[n[0] > 0 ? 1 : 0];
    if (ay >= az) return kGuideSide[n[1] > 0 ? 2 : 3];
    return kGuideSide[n[2] > 0 ? 5 : 4];
}

void draw_edges(LiveryTemplate::Picture& guide, const std::vector<std::array<Point, 3>>& corners) {
    const auto w = static_cast<std::int64_t>(guide.width), h = static_cast<std::int64_t>(guide.height);
    for (const auto& t : corners)
        for (int e = 0; e < 3; ++e) {
            const Point a = t[static_cast<std::size_t>(e)], b = t[static_cast<std::size_t>((e + 1) % 3)];
            const float dx = b[0] - a[0], dy = b[1] - a[1];
            const float longest = std::max(std::fabs(dx), std::fabs(dy));
            if (!(longest <= kMaxEdge)) continue; // far outside any picture, or not a number
            // An edge 10 pixels long gives n = 10 and 12 points, 10/11 of a pixel apart, so the
            // line has no gaps. An edge of no length still marks its pixel.
            const auto n = static_cast<std::int64_t>(std::ceil(longest));
            for (std::int64_t i = 0; i <= n + 1; ++i) {
                const float t_at = static_cast<float>(i) / static_cast<float>(n + 1);
                const float x = std::floor(std::fma(dx, t_at, a[0])), y = std::floor(std::fma(dy, t_at, a[1]));
                // Negated so that NaN fails. When only dy is NaN, std::max returns dx and the
                // length test above lets the edge through. The test also has to stand before the
                // casts to an index.
                if (!(x >= 0 && y >= 0 && x < static_cast<float>(w) && y < static_cast<float>(h))) continue;
                blend(guide.pixels[static_cast<std::size_t>(y) * guide.width + static_cast<std::size_t>(x)], kEdge);
            }
        }
}

// Fills each triangle in its side's tint, then draws every edge over the fills.
void draw_guide(LiveryTemplate::Picture& guide, const std::vector<std::array<Point, 3>>& corners,
                const std::vector<std::array<float, 3>>& normals) {
    for (std::size_t i = 0; i < corners.size(); ++i)
        detail::fill_triangle(guide.pixels.data(), guide.width, guide.height, corners[i][0], corners[i][1], corners[i][2],
                              side_colour(normals[i]));
    draw_edges(guide, corners);
}

// Both lists carry the same flags in the same order, and a stable partition keeps that order
// within each group, so the guide at a position still belongs to the picture there.
void body_first(LiveryTemplate& t) {
    const auto body = [](const LiveryTemplate::Picture& p) { return p.body; };
    std::stable_partition(t.pictures.begin(), t.pictures.end(), body);
    std::stable_partition(t.guides.begin(), t.guides.end(), body);
}

void refuse(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

} // namespace

namespace detail {

// The paint number matters because keys are computed from texels decoded with that paint; under
// another one, textures that change with the paint get other keys and the pictures no longer
// match.
std::string template_ini(const std::string& key, int paint) {
    return "[livery]\nname = My livery\nauthor = \nmodel = " + key + "\npaint = " + std::to_string(paint) +
           "            ; the paint the pictures go over (they were made from it: keep it)\n"
           "; color = #1E3A8A     ; or a colour of your own under them\n";
}

// Tints the pixels whose centre lies in the triangle, whichever way it winds. For (0,0), (4,0),
// (0,4) the area term is 16; the centre (1.5,1.5) gives 6, 4 and 6 and is inside, while (3.5,3.5)
// gives -12 for the second edge and is outside.
void fill_triangle(std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, Point p0, Point p1, Point p2,
                   std::uint32_t colour) {
    const float x0 = p0[0], y0 = p0[1], x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    const float area = std::fma(x1 - x0, y2 - y0, -((x2 - x0) * (y1 - y0)));
    if (!(std::fabs(area) >= 0.000001f)) return; // also NaN
    const float min_y = std::floor(std::min({y0, y1, y2})), max_y = std::ceil(std::max({y0, y1, y2}));
    const float min_x = std::floor(std::min({x0, x1, x2})), max_x = std::ceil(std::max({x0, x1, x2}));
    // An infinite bound cannot be converted to an integer, so this has to come before the casts.
    if (!(std::isfinite(min_y) && std::isfinite(max_y) && std::isfinite(min_x) && std::isfinite(max_x))) return;
    const float row_first = std::max(min_y, 0.0f), row_last = std::min(max_y, static_cast<float>(height) - 1.0f);
    const float col_first = std::max(min_x, 0.0f), col_last = std::min(max_x, static_cast<float>(width) - 1.0f);
    // Holds for a triangle wholly off the picture and for a picture without width or height, whose
    // last column or row is -1.
    if (row_first > row_last || col_first > col_last) return;
    const bool positive = area > 0;
    const auto r0 = static_cast<std::uint32_t>(row_first), r1 = static_cast<std::uint32_t>(row_last);
    const auto c0 = static_cast<std::uint32_t>(col_first), c1 = static_cast<std::uint32_t>(col_last);
    for (std::uint32_t row = r0; row <= r1; ++row) {
        const float py = static_cast<float>(row) + 0.5f;
        std::uint32_t* line = pixels + static_cast<std::size_t>(row) * width;
        for (std::uint32_t col = c0; col <= c1; ++col) {
            const float px = static_cast<float>(col) + 0.5f;
            // n / area >= 0 exactly when n is zero or has the area's sign. The fused sum's sign
            // is that of the exact a * b - c: a float product is exact in double, and the
            // double difference keeps the sign and is zero only when exact.
            const double n0 = fused_sign(x1 - x0, py - y0, (px - x0) * (y1 - y0));
            const double n1 = fused_sign(x2 - x1, py - y1, (px - x1) * (y2 - y1));
            const double n2 = fused_sign(x0 - x2, py - y2, (px - x2) * (y0 - y2));
            // Zero counts as inside, so a centre exactly on an edge shared by two triangles is
            // tinted by both.
            const bool inside = positive ? (n0 >= 0 && n1 >= 0 && n2 >= 0) : (n0 <= 0 && n1 <= 0 && n2 <= 0);
            if (inside) blend(line[col], colour);
        }
    }
}

} // namespace detail

// Triangles come from the built model at full detail, texels from the car file's own texture sets;
// the "setN_M" texture names join the two. Textures with equal texels share one picture.
std::optional<LiveryTemplate> make_livery_template(std::span<const std::uint8_t> car_file, const std::string& model,
                                                   int paint, int scale, std::string* error) {
    if (!CarFile::is_car(car_file)) {
        refuse(error, "not a car file");
        return std::nullopt;
    }
    // A scale of 0 or less becomes 1 and one above 8 becomes 8.
    const auto s = static_cast<std::uint32_t>(std::clamp(scale, 1, 8));
    const CarFile file = CarFile::parse(car_file);
    const vxm1::Vxm1 body = vxm1::Vxm1::parse(file.model);
    CarModelOptions options;
    options.lod = 0;
    options.paint = paint;
    const scene::Model built = load_car_model(car_file, options, model);

    // Ordered by set, then by texture, which also fixes the order in which pictures are made.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Triangle>> pairs;
    for (const scene::Mesh& mesh : built.meshes)
        for (const scene::Primitive& prim : mesh.primitives) {
            if (prim.texture < 0 || static_cast<std::size_t>(prim.texture) >= built.textures.size()) continue;
            const auto pair = set_pair(built.textures[static_cast<std::size_t>(prim.texture)].name);
            if (!pair) continue;
            auto& triangles = pairs[*pair];
            // Added in 64 bits so the sum cannot wrap, then cut to the indices present. A first
            // index of 6 with 8 indices ends at 14: triangles start at 6 and 9, and the two left
            // over are ignored.
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(prim.first_index) + prim.index_count, mesh.indices.size());
            for (std::uint64_t i = prim.first_index; i + 3 <= end; i += 3) {
                Triangle t{};
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t v = mesh.indices[static_cast<std::size_t>(i) + static_cast<std::size_t>(k)];
                    // One bad index drops the whole triangle, as a partly filled one would be
                    // drawn with corners at zero.
                    if (v >= mesh.vertices.size()) {
                        inside = false;
                        break;
                    }
                    const scene::Vertex& vx = mesh.vertices[v];
                    t.uv[static_cast<std::size_t>(k)] = vx.uv;
                    for (int a = 0; a < 3; ++a) t.normal_sum[static_cast<std::size_t>(a)] += vx.normal[static_cast<std::size_t>(a)];
                }
                if (inside) triangles.push_back(t);
            }
        }
    if (pairs.empty()) {
        refuse(error, model + ": no textured triangles at full detail");
        return std::nullopt;
    }

    // A set decoded once, with a flag per texture telling whether another paint changes it.
    struct Set {
        std::vector<scene::Texture> textures;
        std::vector<bool> body;
    };
    std::map<std::uint32_t, Set> sets;
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t n = 0, m = 0;
        std::vector<Triangle> triangles;
    };
    std::vector<Entry> entries;
    // Maps a key to its place in `entries`, so that a texture stored twice collects the triangles
    // of both uses in one guide.
    std::map<std::uint64_t, std::size_t> by_key;
    for (const auto& [pair, triangles] : pairs) {
        const auto [n, m] = pair;
        if (n >= body.texture_sets.size()) continue;
        auto it = sets.find(n);
        if (it == sets.end()) {
            const std::uint32_t offset = body.texture_sets[n];
            // An offset past the end gives an empty span in place of an out-of-range subspan.
            const auto bytes = offset <= file.model.size() ? file.model.subspan(offset) : std::span<const std::uint8_t>();
            Set set;
            vxm1::decode_texture_set(bytes, set.textures, "", paint, nullptr, nullptr, nullptr, nullptr, false);
            set.body.assign(set.textures.size(), false);
            const auto variants = vxm1::paint_variants(bytes);
            // Decodes the set again for every other paint. With three paints and a template for
            // paint 1, it is compared with 0 and 2; a texture that differs in a single texel, or
            // is absent there, counts as body.
            for (int v = 0; v < static_cast<int>(variants.size()); ++v) {
                if (v == paint) continue;
                std::vector<scene::Texture> other;
                vxm1::decode_texture_set(bytes, other, "", v, nullptr, nullptr, nullptr, nullptr, false);
                for (std::size_t j = 0; j < set.textures.size(); ++j)
                    if (j >= other.size() || other[j].texels != set.textures[j].texels) set.body[j] = true;
            }
            it = sets.emplace(n, std::move(set)).first;
        }
        if (m >= it->second.textures.size()) continue;
        const scene::Texture& tex = it->second.textures[m];
        // key_of gets a bare pointer, so the texel count must agree with the dimensions first.
        if (tex.texels.size() != std::size_t(tex.width) * tex.height) continue;
        const std::uint64_t key = texture_pack::key_of(tex.width, tex.height, tex.texels.data());
        // On a key already known, emplace leaves the map alone and returns the earlier place;
        // `entries.size()` is the index the new entry is about to get.
        auto [place, fresh] = by_key.emplace(key, entries.size());
        if (fresh) entries.push_back({key, n, m, {}});
        auto& list = entries[place->second].triangles;
        list.insert(list.end(), triangles.begin(), triangles.end());
    }

    std::uint64_t total = 0;
    for (const Entry& e : entries) {
        const scene::Texture& tex = sets.at(e.n).textures[e.m];
        // Two images of four bytes a pixel: a 256 x 256 texture at scale 4 costs 2 * 4 * 1024 *
        // 1024, or 8 MiB, so 128 of them just fit.
        total += 2ull * 4ull * (std::uint64_t(tex.width) * s) * (std::uint64_t(tex.height) * s);
    }
    if (total > kMaxTemplateBytes) {
        refuse(error, model + ": livery template too large");
        return std::nullopt;
    }

    LiveryTemplate out;
    for (const Entry& e : entries) {
        const Set& set = sets.at(e.n);
        const scene::Texture& tex = set.textures[e.m];
        const bool is_body = set.body[e.m];
        const std::uint32_t w = tex.width * s, h = tex.height * s;
        LiveryTemplate::Picture picture;
        char name[96];
        // The key in the name is what later ties the painted picture to its texture; the guide's
        // name below carries none.
        std::snprintf(name, sizeof name, "%s-set%u-%u-%s.png", is_body ? "body" : "part", e.n, e.m,
                      texture_pack::key_name(e.key).c_str());
        picture.name = name;
        picture.width = w;
        picture.height = h;
        picture.body = is_body;
        picture.pixels.resize(std::size_t(w) * h);
        // Each texel becomes an s by s block: at scale 4, columns 0 to 3 show texel 0 and 4 to 7
        // texel 1. Alpha is forced to opaque so the whole texture is visible.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                picture.pixels[std::size_t(y) * w + x] =
                    tex.texels[std::size_t(y / s) * tex.width + x / s] | 0xFF000000u;
        LiveryTemplate::Picture guide;
        std::snprintf(name, sizeof name, "guide-set%u-%u.png", e.n, e.m);
        guide.name = name;
        guide.width = w;
        guide.height = h;
        guide.body = is_body;
        // Starts fully transparent, so only triangles and edges show when it is laid over the
        // picture.
        guide.pixels.assign(std::size_t(w) * h, 0);
        std::vector<std::array<Point, 3>> corners;
        std::vector<std::array<float, 3>> normals;
        corners.reserve(e.triangles.size());
        for (const Triangle& t : e.triangles) {
            std::array<Point, 3> c;
            for (std::size_t k = 0; k < 3; ++k) c[k] = {t.uv[k][0] * static_cast<float>(w), t.uv[k][1] * static_cast<float>(h)};
            corners.push_back(c);
            normals.push_back(t.normal_sum);
        }
        draw_guide(guide, corners, normals);
        out.pictures.push_back(std::move(picture));
        out.guides.push_back(std::move(guide));
    }
    // When no texture varies with the paint there is nothing to single out, so all of them count
    // as body. Names and flags change together, and guides need only the flag since their names
    // have no such prefix.
    if (std::none_of(out.pictures.begin(), out.pictures.end(), [](const auto& p) { return p.body; })) {
        for (auto& p : out.pictures) {
            p.body = true;
            if (p.name.rfind("part-", 0) == 0) p.name.replace(0, 5, "body-");
        }
        for (auto& g : out.guides) g.body = true;
    }
    body_first(out);
    out.ini = detail::template_ini(model, paint);
    return out;
}

namespace {

// The mod car's day, evening, night and menu models, each path once, the readable ones.
std::vector<std::vector<std::uint8_t>> glb_files(const data::ModCar& car) {
    std::vector<std::string> paths;
    // Day, evening, night and menu, in that order; where two files hold the same texture, the
    // callers keep the first.
    for (const std::string* path : {&car.day_model, &car.eve_model, &car.night_model, &car.menu_model})
        if (!path->empty() && std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(*path);
    std::vector<std::vector<std::uint8_t>> out;
    for (const std::string& path : paths)
        if (auto bytes = read_host_file(path)) out.push_back(std::move(*bytes));
    return out;
}

std::optional<std::array<float, 3>> mod_colour(const data::ModCar& car, int paint) {
    if (car.paints.empty()) return std::nullopt;
    const auto n = static_cast<long long>(car.paints.size());
    // A paint number past the end wraps round: 5 among three paints takes index 2. A negative one
    // takes the first.
    const auto& p = car.paints[static_cast<std::size_t>(std::max(paint, 0) % n)];
    return std::array<float, 3>{p.r, p.g, p.b};
}

// A rewritten texture name: letters, digits and "_" kept, other runs one "-", at most 40.
std::string base_name(const std::string& name) {
    std::string out;
    // "Body (main).png" becomes "Body-main-png". A run at the start leaves nothing, because a dash
    // is added only after a kept character.
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (keep)
            out.push_back(c);
        else if (!out.empty() && out.back() != '-')
            out.push_back('-');
    }
    // Cut before the dashes are trimmed, since the cut itself can leave one at the end.
    if (out.size() > 40) out.resize(40);
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "texture" : out;
}

// The model name of a key: a mod car's database car's model, or the key itself.
std::string model_of_key(const data::CarDatabase* db, const std::string& key) {
    // A mod car without a model of its own borrows that of the database car with its label. If any
    // link is missing, the key is taken as the model name.
    if (db != nullptr)
        if (const data::ModCar* car = mod_car_of_key(*db, key))
            if (const data::Car* base = db->car(car->label)) {
                std::string model = db->model_of(*base);
                if (!model.empty()) return model;
            }
    return key;
}

// A guide corner: the coordinate less the whole part of the corners' mean, in pixels, clamped.
float corner(float value, float whole, float size) {
    // A coordinate of 3.25 with whole part 3 on a side of 1024 lands at 256. The clamp allows one
    // picture width beyond either side, so with sides up to 4096 an edge spans at most 12288
    // pixels and stays under kMaxEdge.
    const float x = (value - whole) * size;
    if (!std::isfinite(x)) return 0.0f;
    return std::clamp(x, -size, 2.0f * size);
}

} // namespace

// Makes the template from a mod car's GLB files. A texture found in several of them is kept once,
// from the first file that has it, and one file that fails to load refuses the whole template.
std::optional<LiveryTemplate> make_glb_livery_template(const std::vector<std::vector<std::uint8_t>>& files,
                                                       const std::string& key,
                                                       const std::optional<std::array<float, 3>>& colour, int paint,
                                                       int scale, std::string* error) {
    const auto s = static_cast<std::uint32_t>(std::clamp(scale, 1, 8));
    std::vector<GlbLiveryTexture> kept;
    for (const auto& file : files) {
        std::vector<GlbLiveryTexture> textures;
        try {
            textures = glb_livery_textures(file, colour, 8192);
        } catch (const std::exception& e) {
            refuse(error, e.what());
            return std::nullopt;
        }
        for (auto& t : textures)
            if (std::none_of(kept.begin(), kept.end(), [&](const GlbLiveryTexture& k) { return k.key == t.key; }))
                kept.push_back(std::move(t));
    }
    if (kept.empty()) {
        refuse(error, "its model has no textures or paint with texture coordinates to paint on");
        return std::nullopt;
    }
    // Whether any texture is marked as paint; if none is, all are treated as body.
    const bool any_body = std::any_of(kept.begin(), kept.end(), [](const GlbLiveryTexture& t) { return t.paint; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::uint64_t total = 0;
    for (const auto& t : kept) {
        // White entries get a fixed 1024 square. Others grow only while the longer side stays
        // within 1024: 256 x 128 at scale 8 is enlarged 4 times to 1024 x 512, and 600 wide stays
        // 600.
        std::uint32_t w = 1024, h = 1024;
        if (!t.white) {
            const std::uint32_t n = std::max({t.width, t.height, 1u});
            const std::uint32_t f = n <= 1024 ? std::min(s, 1024 / n) : 1;
            // Each side is capped on its own, so 6000 x 3000 becomes 4096 x 3000. A livery package
            // accepts no larger side than 4096.
            w = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(t.width) * f, 4096));
            h = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(t.height) * f, 4096));
        }
        sizes.push_back({w, h});
        total += 2ull * 4ull * w * h;
    }
    if (total > kMaxTemplateBytes) {
        refuse(error, key + ": livery template too large");
        return std::nullopt;
    }
    LiveryTemplate out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const GlbLiveryTexture& t = kept[i];
        const auto [w, h] = sizes[i];
        const bool is_body = any_body ? t.paint : true;
        const std::string base = base_name(t.name);
        LiveryTemplate::Picture picture;
        picture.name = (is_body ? "body-" : "part-") + base + "-" + texture_pack::key_name(t.key) + ".png";
        picture.width = w;
        picture.height = h;
        picture.body = is_body;
        // Without usable pixels the picture stays the opaque white it is filled with next.
        const bool sampled = t.width > 0 && t.height > 0 && t.pixels.size() == std::size_t(t.width) * t.height;
        picture.pixels.assign(std::size_t(w) * h, 0xFFFFFFFFu);
        if (sampled)
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    picture.pixels[std::size_t(y) * w + x] =
                        t.pixels[std::size_t(std::uint64_t(y) * t.height / h) * t.width + std::uint64_t(x) * t.width / w] |
                        0xFF000000u;
        LiveryTemplate::Picture guide;
        // Different textures can shorten to the same base name, so the index keeps the guides
        // apart.
        guide.name = "guide-" + base + "-" + std::to_string(i) + ".png";
        guide.width = w;
        guide.height = h;
        guide.body = is_body;
        guide.pixels.assign(std::size_t(w) * h, 0);
        std::vector<std::array<Point, 3>> corners;
        std::vector<std::array<float, 3>> normals;
        for (const auto& tri : t.triangles) {
            float mean_u = (tri.uv[0][0] + tri.uv[1][0] + tri.uv[2][0]) / 3.0f;
            float mean_v = (tri.uv[0][1] + tri.uv[1][1] + tri.uv[2][1]) / 3.0f;
            // Coordinates of a repeating texture may lie in any tile. Corners at 2.25, 2.75 and
            // 2.5 have mean 2.5, so 2 is taken from each. One shift for all three keeps the
            // triangle's shape, where wrapping every corner separately would tear it.
            const float fu = std::isfinite(mean_u) ? std::floor(mean_u) : 0.0f;
            const float fv = std::isfinite(mean_v) ? std::floor(mean_v) : 0.0f;
            std::array<Point, 3> c;
            for (std::size_t k = 0; k < 3; ++k)
                c[k] = {corner(tri.uv[k][0], fu, static_cast<float>(w)), corner(tri.uv[k][1], fv, static_cast<float>(h))};
            corners.push_back(c);
            normals.push_back(tri.normal_sum);
        }
        draw_guide(guide, corners, normals);
        out.pictures.push_back(std::move(picture));
        out.guides.push_back(std::move(guide));
    }
    body_first(out);
    out.ini = detail::template_ini(key, paint);
    return out;
}

// Chooses the source by key: a mod car with a menu model uses its GLB files; any other key goes to
// the disc file of its model, after a "mod:" key without a car has been refused.
std::optional<LiveryTemplate> make_livery_template(const Vfs& vfs, const data::CarDatabase& db, const std::string& key,
                                                   int paint, int scale, std::string* error) {
    const data::ModCar* car = mod_car_of_key(db, key);
    if (car != nullptr && !car->menu_model.empty()) {
        const auto files = glb_files(*car);
        if (files.empty()) {
            refuse(error, car->label + ": its model cannot be read");
            return std::nullopt;
        }
        return make_glb_livery_template(files, key, mod_colour(*car, paint), paint, scale, error);
    }
    if (car == nullptr && key.rfind("mod:", 0) == 0) {
        refuse(error, "no mod car " + key.substr(4));
        return std::nullopt;
    }
    const std::string model = model_of_key(&db, key);
    const auto bytes = vfs.read("cars/day/" + model);
    if (!bytes) {
        refuse(error, "cars/day/" + model + " cannot be read");
        return std::nullopt;
    }
    auto out = make_livery_template(*bytes, model, paint, scale, error);
    // The maker wrote the model name into the ini. For a mod car on a disc model that differs from
    // its paint key, so the text is made anew with the key.
    if (out) out->ini = detail::template_ini(key, paint);
    return out;
}

// Returns the car's textures by key for one paint, so that pictures can be matched with them. A
// missing car or file gives an empty map. It takes every set of the body, including textures that
// no triangle uses and the template leaves out.
std::map<std::uint64_t, scene::Texture> livery_textures(const Vfs& vfs, const data::CarDatabase* db,
                                                        const std::string& key, int paint) {
    std::map<std::uint64_t, scene::Texture> out;
    const data::ModCar* car = db != nullptr ? mod_car_of_key(*db, key) : nullptr;
    if (car != nullptr && !car->menu_model.empty()) {
        const auto colour = mod_colour(*car, paint);
        for (const auto& file : glb_files(*car)) {
            std::vector<GlbLiveryTexture> textures;
            try {
                textures = glb_livery_textures(file, colour, 8192);
            } catch (const std::exception&) {
                // A file that fails is passed over here and the others still count, unlike in the
                // template maker.
                continue;
            }
            for (auto& t : textures) {
                scene::Texture tex;
                tex.name = t.name;
                tex.width = t.width;
                tex.height = t.height;
                tex.texels = std::move(t.pixels);
                // The first texture with a key stays, the same choice the template makes.
                out.emplace(t.key, std::move(tex));
            }
        }
        return out;
    }
    if (key.rfind("mod:", 0) == 0 && car == nullptr) return out;
    const std::string model = model_of_key(db, key);
    const auto bytes = vfs.read("cars/day/" + model);
    if (!bytes || !CarFile::is_car(*bytes)) return out;
    const CarFile file = CarFile::parse(*bytes);
    const vxm1::Vxm1 body = vxm1::Vxm1::parse(file.model);
    for (const std::uint32_t offset : body.texture_sets) {
        if (offset > file.model.size()) continue;
        const auto set = file.model.subspan(offset);
        if (!Tex1::is_tex1(set)) continue;
        std::vector<scene::Texture> decoded;
        // Must decode with the same arguments as the template maker, or equal textures would get
        // different keys.
        vxm1::decode_texture_set(set, decoded, "", paint, nullptr, nullptr, nullptr, nullptr, false);
        for (auto& tex : decoded) {
            if (tex.texels.size() != std::size_t(tex.width) * tex.height) continue;
            // Computed before the texture is moved into the map, which takes its texels away.
            const std::uint64_t k = texture_pack::key_of(tex.width, tex.height, tex.texels.data());
            out.emplace(k, std::move(tex));
        }
    }
    return out;
}

} // namespace torv::race
