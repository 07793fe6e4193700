/*
 * Turns a binary glTF into a scene model, rewrites such a file with its pictures as PNG, and
 * reports on pictures and livery textures. load_glb and glb_livery_textures both go through
 * Loader, which walks the nodes, appends triangles to one shared body mesh and, if asked, builds a
 * reflection mesh and a list of LiveryPart records. Those records refer to body primitives and
 * vertices by index, so grouping and recolouring come after the walk. reencode_glb_images and
 * glb_image_warnings work on the chunks and the JSON without building a model. Malformed input
 * throws FormatError, except in glb_image_warnings, which answers with an empty list when it
 * cannot read the JSON.
 */
#include "engine/car_visuals/glb.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/json.h"
#include "engine/base/png.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "engine/gs/car_paint.h"
#include "engine/gs/texture_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace torv {
namespace {

using json::Value;

// The chunk kinds are ASCII letters read as little-endian words: bytes 4A 53 4F 4E spell JSON, and
// 42 49 4E 00 spell BIN with a zero.
constexpr std::uint32_t kChunkJson = 0x4E4F534Au;
constexpr std::uint32_t kChunkBin = 0x004E4942u;
// Depths 0 to 64 pass. This limit also ends a walk over nodes that list each other as children,
// since walk keeps no record of visited nodes.
constexpr int kMaxDepth = 65;

bool has_magic(std::span<const std::uint8_t> bytes) {
    // 20 bytes are the 12-byte file header plus one 8-byte chunk header, so the version word and
    // the first chunk header can be read without further size checks.
    return bytes.size() >= 20 && std::memcmp(bytes.data(), "glTF", 4) == 0;
}

void check_header(std::span<const std::uint8_t> bytes) {
    if (!has_magic(bytes)) throw FormatError("not a binary glTF (.glb) file");
    if (rd32(bytes, 4) != 2) throw FormatError("glTF: only version 2 is supported");
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Numbers in the signed 32-bit range, truncated; anything else the default.
std::int32_t int_of(const Value& v, std::int32_t fallback) {
    if (v.kind != Value::Kind::Number || !std::isfinite(v.number)) return fallback;
    // The bounds lie one past either end of the range, so -2147483648.5 still truncates to a valid
    // value. A cast from outside them would be undefined behaviour.
    if (v.number <= -2147483649.0 || v.number >= 2147483648.0) return fallback;
    return static_cast<std::int32_t>(v.number);
}

// One shared static value, so that lookups which fail can still return a reference that stays
// valid.
const Value& null_value() {
    static const Value null;
    return null;
}

// The item at a signed index; the null value when negative or past the end.
const Value& at(const Value& list, std::int64_t index) {
    return index < 0 ? null_value() : list[static_cast<std::size_t>(index)];
}

double number_of(const Value& v, double fallback) {
    return v.kind == Value::Kind::Number ? v.number : fallback;
}

// Reads a non-negative whole number no larger than the limit. A missing or non-numeric value
// counts as 0, while a fraction, a negative or a value above the limit throws. Callers pass the
// space that is left as the limit, so later sums and subtractions on the result cannot wrap.
std::uint64_t size_of(const Value& v, std::uint64_t limit, const char* what) {
    if (v.kind != Value::Kind::Number) return 0;
    const double n = v.number;
    if (!std::isfinite(n) || n < 0 || n != std::floor(n) || n > static_cast<double>(limit))
        throw FormatError(std::string("glTF: bad ") + what);
    return static_cast<std::uint64_t>(n);
}

// A whole number from 0 to count - 1, or -1.
std::int64_t index_in(const Value& v, std::size_t count) {
    // Unlike int_of, this refuses a fraction instead of truncating it: 1.5 gives -1, not 1.
    if (v.kind != Value::Kind::Number || !std::isfinite(v.number) || v.number < 0 || v.number != std::floor(v.number))
        return -1;
    if (v.number >= static_cast<double>(count)) return -1;
    return static_cast<std::int64_t>(v.number);
}

// A strided reader over bytes it borrows from the file buffer. Glb::accessor fills it in after
// checking that the last element fits, and read checks its bounds once more.
struct AccessorView {
    std::span<const std::uint8_t> bytes;  // from the first element to the end of the view
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    std::uint32_t components = 0;
    std::int32_t component_type = 0;
    bool normalized = false;

    // An unknown component type gets size 1, so the stride and range arithmetic stays defined;
    // read then answers 0 for it.
    std::uint32_t component_size() const {
        switch (component_type) {
        case 5125: case 5126: return 4;
        case 5122: case 5123: return 2;
        default: return 1;
        }
    }

    // Component c of element i; components the accessor lacks read 0.
    float read(std::uint64_t i, std::uint32_t c) const {
        if (c >= components || i >= count) return 0.0f;
        // For packed VEC3 floats the stride is 12, so component 1 of element 2 starts at 2 * 12 +
        // 4 = 28.
        const std::uint64_t at = i * stride + std::uint64_t{c} * component_size();
        if (at + component_size() > bytes.size()) return 0.0f;
        const std::uint8_t* p = bytes.data() + at;
        switch (component_type) {
        case 5120: {
            const float f = static_cast<float>(static_cast<std::int8_t>(p[0]));
            // -128 / 127 falls just below -1, so the clamp gives -128 and -127 the same value, -1.
            return normalized ? std::max(f / 127.0f, -1.0f) : f;
        }
        case 5121: return normalized ? p[0] / 255.0f : static_cast<float>(p[0]);
        case 5122: {
            const float f = static_cast<float>(ByteView(p, 2).i16(0));
            return normalized ? std::max(f / 32767.0f, -1.0f) : f;
        }
        case 5123: {
            const float f = static_cast<float>(ByteView(p, 2).u16(0));
            return normalized ? f / 65535.0f : f;
        }
        case 5125: {
            // A float holds whole numbers exactly only up to 2^24, which is why read_index does
            // not take 32-bit words through here.
            const std::uint32_t u = ByteView(p, 4).u32(0);
            return static_cast<float>(u);
        }
        case 5126: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        default: return 0.0f;
        }
    }

    // Integer element i, for indices: exact for 32-bit words, truncated from floats.
    std::uint32_t read_index(std::uint64_t i) const {
        // Through a float, index 16777217 would become 16777216 and pick the wrong vertex, so
        // 32-bit words are put together from their bytes. The 8-bit and 16-bit types fit a float
        // exactly and can go through read.
        if (component_type == 5125 && i < count) {
            const std::uint64_t at = i * stride;
            if (at + 4 <= bytes.size()) {
                const std::uint8_t* p = bytes.data() + at;
                return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
            }
        }
        return saturate_cast<std::uint32_t>(read(i, 0));
    }
};

// The JSON is an owned tree, but bin borrows from the caller's buffer, which must outlive it.
struct Chunks {
    Value json;
    bool has_json = false;
    std::span<const std::uint8_t> bin;
};

// The chunk walk; `first_bin` keeps the first non-empty binary chunk instead of the last.
Chunks read_chunks(std::span<const std::uint8_t> bytes, bool first_bin) {
    check_header(bytes);
    Chunks out;
    std::uint64_t at = 12;
    // at starts at 12 in a buffer of at least 20 bytes, and the break at the loop's end stops it
    // from passing the size, so this unsigned subtraction cannot wrap.
    while (bytes.size() - at >= 8) {
        const std::uint64_t length = rd32(bytes, at);
        const std::uint32_t type = rd32(bytes, at + 4);
        // length is held in 64 bits, so a length word near 2^32 cannot wrap the sum and slip past
        // this test.
        if (at + 8 + length > bytes.size()) throw FormatError("glTF: truncated chunk");
        const std::span<const std::uint8_t> body = bytes.subspan(at + 8, length);
        if (type == kChunkBin) {
            // The loader takes the last binary chunk, whereas reencode_glb_images asks for the
            // first one that has bytes.
            if (!first_bin || out.bin.empty()) out.bin = body;
        } else if (type == kChunkJson) {
            out.json = Value::parse(text_of(body));
            out.has_json = true;
        }
        // Chunks start on 4-byte boundaries, so the body length is rounded up: a length of 5 moves
        // on by 8 + 8 = 16.
        at += 8 + ((length + 3) & ~std::uint64_t{3});
        if (at > bytes.size()) break;
    }
    // Covers both a file without a JSON chunk and one whose JSON root is not an object, so later
    // lookups start from an object.
    if (out.json.kind != Value::Kind::Object) throw FormatError("glTF: no JSON chunk");
    return out;
}

struct TypeEntry {
    std::string_view name;
    std::uint32_t components;
};

// Returns 0 for a type outside the table, the matrix types among them, and Glb::accessor turns
// that into an error.
std::uint32_t type_components(std::string_view type) {
    static const std::array<TypeEntry, 4> table{{{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}}};
    for (const TypeEntry& e : table)
        if (e.name == type) return e.components;
    return 0;
}

// Owns the parsed JSON and borrows the binary chunk. The views and accessors it hands out point
// into the caller's buffer, not into this object.
class Glb {
public:
    Glb(Value json, std::span<const std::uint8_t> bin) : json_(std::move(json)), bin_(bin) {}

    const Value& json() const { return json_; }

    std::span<const std::uint8_t> view(std::int64_t index) const {
        const Value& views = json_["bufferViews"];
        if (index < 0 || views[static_cast<std::size_t>(index)].kind != Value::Kind::Object)
            throw FormatError("glTF: missing buffer view");
        const Value& v = views[static_cast<std::size_t>(index)];
        return view_of(v);
    }

    std::span<const std::uint8_t> view_of(const Value& v) const {
        // An absent or non-numeric buffer index counts as 0, the buffer that lives in the binary
        // chunk.
        if (int_of(v["buffer"], 0) != 0) throw FormatError("glTF: only the GLB binary buffer is supported");
        const std::uint64_t offset = size_of(v["byteOffset"], bin_.size(), "buffer view offset");
        // The limit shrinks by the offset: in a 100-byte chunk an offset of 40 leaves at most 60
        // for the length, so the subspan stays inside.
        const std::uint64_t length = size_of(v["byteLength"], bin_.size() - offset, "buffer view length");
        return bin_.subspan(offset, length);
    }

    // Resolves an accessor to its buffer view, works out the stride, and proves that the last
    // element lies inside the view before handing out a reader.
    AccessorView accessor(std::int64_t index) const {
        const Value& list = json_["accessors"];
        if (index < 0 || list[static_cast<std::size_t>(index)].kind != Value::Kind::Object)
            throw FormatError("glTF: missing accessor");
        const Value& a = list[static_cast<std::size_t>(index)];
        if (a.has("sparse")) throw FormatError("glTF: sparse accessors are not supported");
        const Value& type = a["type"];
        const std::uint32_t components = type.kind == Value::Kind::String ? type_components(type.string) : 0;
        if (components == 0)
            throw FormatError("glTF: unsupported accessor type " + (type.kind == Value::Kind::String ? type.string : ""));
        AccessorView out;
        out.components = components;
        out.component_type = int_of(a["componentType"], 0);
        out.normalized = a["normalized"].kind == Value::Kind::Boolean && a["normalized"].boolean;
        const std::int64_t view_index = a["bufferView"].kind == Value::Kind::Number ? int_of(a["bufferView"], -1) : 0;
        const std::span<const std::uint8_t> v = view(view_index);
        // An element takes at least one byte, so the view's byte length is an upper bound for a
        // packed count; the exact test follows below.
        out.count = size_of(a["count"], v.size(), "accessor count");
        const std::uint64_t element = std::uint64_t{components} * out.component_size();
        out.stride = size_of(json_["bufferViews"][static_cast<std::size_t>(view_index)]["byteStride"], 252, "byte stride");
        // A stride of 0, which is also what a missing one reads as, means the elements are packed
        // without gaps.
        if (out.stride == 0) out.stride = element;
        // The last element needs only its own bytes, not a whole stride: 3 elements of 12 bytes at
        // stride 16 need 12 + 2 * 16 = 44 bytes, not 48. The offset is at most the view size, so
        // the subtraction below cannot wrap.
        const std::uint64_t offset = size_of(a["byteOffset"], v.size(), "accessor offset");
        // count <= view length and stride <= 252 keep the product far from overflow.
        if (out.count != 0 && v.size() - offset < element + out.stride * (out.count - 1))
            throw FormatError("glTF: accessor out of range");
        out.bytes = v.subspan(offset);
        return out;
    }

private:
    Value json_;
    std::span<const std::uint8_t> bin_;
};

using Mat4 = std::array<float, 16>;
// Matrices are stored column by column: the entry at row r, column c is [c * 4 + r], and the
// translation sits in 12, 13 and 14.
constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Forms a * b, which applies b to a point first and then a; walk therefore passes the parent on
// the left.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// An array of the wrong length yields the whole fallback, while a non-numeric item in an array of
// the right length becomes 0. A three-item baseColorFactor therefore counts as absent.
template <std::size_t N>
std::array<float, N> numbers(const Value& v, std::array<float, N> fallback) {
    if (v.kind != Value::Kind::Array || v.items.size() != N) return fallback;
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(number_of(v.items[i], 0.0));
    return out;
}

// A matrix of exactly 16 numbers wins over the separate parts. Otherwise the result is translation
// * rotation * scale, and a missing part takes its identity value.
Mat4 local_matrix(const Value& node) {
    const Value& m = node["matrix"];
    if (m.kind == Value::Kind::Array && m.items.size() == 16 &&
        std::all_of(m.items.begin(), m.items.end(), [](const Value& e) { return e.kind == Value::Kind::Number; }))
        return numbers<16>(m, kIdentity);
    const auto t = numbers<3>(node["translation"], {0, 0, 0});
    const auto q = numbers<4>(node["rotation"], {0, 0, 0, 1});
    const auto s = numbers<3>(node["scale"], {1, 1, 1});
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // Columns of the rotation for a unit quaternion, with the translation as the fourth column.
    // The quaternion is used as it stands, without normalising.
    Mat4 out{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
             2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
             2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
             t[0], t[1], t[2], 1};
    // Multiplying whole columns puts the scale to the right of the rotation, so a point is scaled
    // along the node's own axes before it turns. The translation column is left alone.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 4 + r] *= s[c];
    return out;
}

// Clamps before scaling, so 0.2 becomes 51 and 1.7 becomes 255 instead of spilling into the next
// channel once packed.
std::uint32_t channel_byte(float value) {
    return saturate_round<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Scales the three low bytes by the colour, with colour[0] on the lowest, and keeps the alpha
// byte. A factor above 1 saturates: 200 * 1.5 = 300 is stored as 255.
std::uint32_t tint(std::uint32_t texel, const std::array<float, 3>& colour) {
    std::uint32_t out = texel & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>((texel >> (8 * c)) & 0xFF) * colour[c];
        out |= std::min<std::uint32_t>(saturate_round<std::uint32_t>(v), 255) << (8 * c);
    }
    return out;
}

Glb make_glb(std::span<const std::uint8_t> bytes) {
    Chunks chunks = read_chunks(bytes, false);
    return Glb(std::move(chunks.json), chunks.bin);
}

// Builds one model and is used once, because run moves the meshes and the model out of it. It
// keeps a reference to the options and a pointer to the caller's part list, so both must outlive
// it. parts_ may be null, which turns off the livery bookkeeping.
class Loader {
public:
    // Both budgets grow with the file's size. Nodes may share a mesh and pictures pack tightly, so
    // a small file could otherwise expand into a model out of all proportion to it.
    Loader(std::span<const std::uint8_t> bytes, const GlbOptions& options, std::vector<LiveryPart>* parts)
        : glb_(make_glb(bytes)), options_(options), parts_(parts),
          item_budget_(kGlbPlacementsPerByte * bytes.size()),
          image_budget_(kGlbImageBytesPerByte * bytes.size() + kGlbImageBytesExtra) {}

    scene::Model run(const std::string& name) {
        model_.name = name;
        // Slot 0 must stay this white texel: texture_of returns 0 when it has no usable picture,
        // livery_groups gives index 0 special treatment, and replace_glb_textures starts at 1.
        scene::Texture white;
        white.name = "white";
        white.width = 1;
        white.height = 1;
        white.texels = {0xFFFFFFFFu};
        model_.textures.push_back(std::move(white));
        body_.name = "body";
        env_.name = "body_env";

        const Value& json = glb_.json();
        const Value& scenes = json["scenes"];
        if (scenes.kind == Value::Kind::Array && !scenes.items.empty()) {
            // Without a usable scene number the first scene is taken. An index past the end gives
            // the null scene, which has no nodes and so ends in the error about missing triangles.
            const std::int32_t chosen = int_of(json["scene"], 0);
            const Value& scene = at(scenes, chosen);
            for (const Value& n : scene["nodes"].items) walk(int_of(n, -1), kIdentity, 0);
        } else {
            const std::size_t count = json["nodes"].kind == Value::Kind::Array ? json["nodes"].size() : 0;
            for (std::size_t i = 0; i < count; ++i) walk(static_cast<std::int64_t>(i), kIdentity, 0);
        }
        if (body_.indices.empty()) throw FormatError("glTF: no triangles");
        // Has to run before the moves below, since it edits body_ and adds to model_.textures
        // through indices that the parts hold.
        if (parts_ && options_.livery_pack) recolour();
        // The body goes in first; glb_livery_textures relies on finding it at the front.
        model_.meshes.push_back(std::move(body_));
        if (!env_.vertices.empty()) model_.meshes.push_back(std::move(env_));
        model_.compute_bounds();
        // A member is not moved implicitly on return, so without the explicit move the whole model
        // would be copied.
        return std::move(model_);
    }

private:
    // Compares before subtracting, so the unsigned budget cannot wrap round to a huge value.
    void spend(std::uint64_t items) {
        if (items > item_budget_) throw FormatError("glTF: model too large");
        item_budget_ -= items;
    }

    void spend_image(std::uint64_t bytes) {
        if (bytes > image_budget_) throw FormatError("glTF: model too large");
        image_budget_ -= bytes;
    }

    // Visits a node and its subtree depth first, carrying the product of the matrices above it. A
    // bad index arrives as -1 and gives the null node, which adds nothing.
    void walk(std::int64_t index, const Mat4& parent, int depth) {
        if (depth >= kMaxDepth) throw FormatError("glTF: node hierarchy too deep");
        // Charged per visit, not per distinct node: the depth limit alone would still allow a node
        // reached along many paths to multiply the work at each level.
        spend(1);
        const Value& nodes = glb_.json()["nodes"];
        const Value& node = at(nodes, index);
        const Mat4 world = multiply(parent, local_matrix(node));
        if (node.has("mesh")) {
            const std::int32_t mesh = int_of(node["mesh"], -1);
            const Value& m = at(glb_.json()["meshes"], mesh);
            for (const Value& p : m["primitives"].items) primitive(p, world);
        }
        for (const Value& c : node["children"].items) walk(int_of(c, -1), world, depth + 1);
    }

    // Returns the model texture index for a material's base colour picture, or 0 for white. It
    // decodes a picture on first use and answers from cache_ afterwards, so materials that share
    // an image share one texture.
    std::int32_t texture_of(const Value& material) {
        const Value& info = material["pbrMetallicRoughness"]["baseColorTexture"];
        const std::int32_t t = int_of(info["index"], 0);
        const Value& texture = at(glb_.json()["textures"], t);
        const Value& source = texture["source"];
        // Written as a negated comparison so that a NaN is turned away too.
        if (source.kind != Value::Kind::Number || !(source.number >= 0)) return 0;
        const std::int32_t image_index = int_of(source, -1);
        if (image_index < 0) return 0;
        if (auto it = cache_.find(image_index); it != cache_.end()) return it->second;
        std::int32_t result = 0;
        const Value& image = at(glb_.json()["images"], image_index);
        const Value& mime = image["mimeType"];
        // A missing or empty type is taken to be PNG; a picture that names another type is not
        // decoded and stays white.
        const bool png_type = mime.kind != Value::Kind::String || mime.string.empty() || mime.string == "image/png";
        if (image.has("bufferView") && png_type) {
            const std::span<const std::uint8_t> data = glb_.view(int_of(image["bufferView"], -1));
            if (++decoded_ > kGlbMaxImages) throw FormatError("glTF: model too large");
            // The cost comes from the size in the PNG header and is charged before decoding
            // allocates the pixels. A 1024 x 1024 picture costs 4194304 bytes. One over the size
            // limit is not charged, and decode_png is given the same limit.
            if (auto size = png_size(data); size && size->first <= options_.max_texture_size &&
                                             size->second <= options_.max_texture_size)
                spend_image(std::uint64_t{size->first} * size->second * 4);
            PngImage png = decode_png(data, options_.max_texture_size);
            scene::Texture tex;
            if (image["name"].kind == Value::Kind::String) tex.name = image["name"].string;
            tex.width = png.width;
            tex.height = png.height;
            tex.texels = std::move(png.pixels);
            result = static_cast<std::int32_t>(model_.textures.size());
            model_.textures.push_back(std::move(tex));
        }
        // The white result is stored as well, so an image that cannot be used is looked into once.
        cache_.emplace(image_index, result);
        return result;
    }

    // Appends one primitive to body_ with its vertices already in world space. Parsing and index
    // checks come first, then vertices, normals, triangles, the material, the optional reflection
    // copy and the livery record. A shared mesh is added again for each node that places it.
    void primitive(const Value& p, const Mat4& m) {
        // Triangle lists have mode 4, which is also glTF's default when the key is absent; other
        // modes are skipped without an error.
        if (p.has("mode") && !(p["mode"].kind == Value::Kind::Number && p["mode"].number == 4)) return;
        const Value& attributes = p["attributes"];
        if (!attributes.has("POSITION")) return;
        // A value that is not a number becomes -1, so it ends in the missing accessor error rather
        // than picking accessor 0.
        auto accessor_at = [&](const Value& v) { return glb_.accessor(v.kind == Value::Kind::Number ? int_of(v, -1) : -1); };
        const AccessorView position = accessor_at(attributes["POSITION"]);
        std::optional<AccessorView> normal, uv, colour;
        auto optional_accessor = [&](const char* key, std::optional<AccessorView>& out) {
            if (!attributes.has(key)) return;
            out = accessor_at(attributes[key]);
            // An attribute may have more entries than there are positions, but a shorter one would
            // quietly give the last vertices zeros.
            if (out->count < position.count) throw FormatError("glTF: accessor out of range");
        };
        optional_accessor("NORMAL", normal);
        optional_accessor("TEXCOORD_0", uv);
        optional_accessor("COLOR_0", colour);

        std::vector<std::uint32_t> indices;
        if (p.has("indices")) {
            const AccessorView ix = accessor_at(p["indices"]);
            // Spent before the resize, so an oversized count is refused before memory is taken for
            // it.
            spend(ix.count);
            indices.resize(ix.count);
            for (std::uint64_t i = 0; i < ix.count; ++i) indices[i] = ix.read_index(i);
        } else {
            spend(position.count);
            indices.resize(position.count);
            // Without indices the vertices are used in file order, so 0, 1, 2 form the first
            // triangle.
            for (std::uint64_t i = 0; i < position.count; ++i) indices[i] = static_cast<std::uint32_t>(i);
        }
        // The loops below index body_.vertices without checks of their own, so a bad index has to
        // stop here.
        for (std::uint32_t i : indices)
            if (i >= position.count) throw FormatError("glTF: index out of range");

        const Value* material = nullptr;
        if (p.has("material")) {
            const std::int32_t mi = int_of(p["material"], -1);
            if (mi >= 0) material = glb_.json()["materials"].item(static_cast<std::size_t>(mi));
        }
        // With the null value standing in for an absent material, the lookups below take their
        // defaults without separate tests.
        const Value& mat = material ? *material : null_value();
        const std::string material_name = mat["name"].kind == Value::Kind::String ? mat["name"].string : "";
        const GlbRole role = material ? glb_role(material_name) : GlbRole::Plain;
        const Value& pbr = mat["pbrMetallicRoughness"];
        std::array<float, 4> factor = numbers<4>(pbr["baseColorFactor"], {1, 1, 1, 1});
        // Kept before the paint overwrites the factor, because recolour needs the colour the file
        // itself gives. The paint replaces red, green and blue and leaves the file's alpha in
        // factor[3].
        const std::array<float, 3> file_colour{factor[0], factor[1], factor[2]};
        if (role == GlbRole::Paint && options_.paint) {
            factor[0] = (*options_.paint)[0];
            factor[1] = (*options_.paint)[1];
            factor[2] = (*options_.paint)[2];
        }
        const std::int32_t texture = texture_of(mat);
        const std::array<float, 3> emissive = numbers<3>(mat["emissiveFactor"], {0, 0, 0});
        const bool has_metallic = pbr["metallicFactor"].kind == Value::Kind::Number;
        const float metallic = static_cast<float>(number_of(pbr["metallicFactor"], 0.0));
        const float roughness = static_cast<float>(number_of(pbr["roughnessFactor"], 1.0));
        const std::string alpha_mode = mat["alphaMode"].kind == Value::Kind::String ? mat["alphaMode"].string : "";
        const float alpha_cutoff = static_cast<float>(number_of(mat["alphaCutoff"], 0.5));
        const bool double_sided = mat["doubleSided"].kind == Value::Kind::Boolean && mat["doubleSided"].boolean;

        spend(position.count);
        // body_ is shared by the whole model, so this primitive's own indices, which count from 0,
        // must be raised by base.
        const std::uint32_t base = static_cast<std::uint32_t>(body_.vertices.size());
        body_.vertices.reserve(body_.vertices.size() + position.count);
        // Holds vertex colours without the material factor, for use once recolour has baked that
        // factor into a texture.
        std::vector<std::uint32_t> raw;
        if (parts_) raw.reserve(position.count);
        for (std::uint64_t i = 0; i < position.count; ++i) {
            const float px = position.read(i, 0), py = position.read(i, 1), pz = position.read(i, 2);
            scene::Vertex v;
            const float qx = m[0] * px + m[4] * py + m[8] * pz + m[12];
            const float qy = m[1] * px + m[5] * py + m[9] * pz + m[13];
            const float qz = m[2] * px + m[6] * py + m[10] * pz + m[14];
            // Negating x and z is a half turn about the vertical axis, so (1, 2, 3) becomes (-1,
            // 2, -3). Two negations keep the handedness, so the turn by itself needs no change of
            // winding.
            v.position = {-qx, qy, -qz};
            if (normal) {
                const float nx = normal->read(i, 0), ny = normal->read(i, 1), nz = normal->read(i, 2);
                // A normal is a direction, so the translation in m[12] to m[14] is left out.
                const float ax = m[0] * nx + m[4] * ny + m[8] * nz;
                const float ay = m[1] * nx + m[5] * ny + m[9] * nz;
                const float az = m[2] * nx + m[6] * ny + m[10] * nz;
                const float len = std::sqrt(ax * ax + ay * ay + az * az);
                // Gets the same half turn as the position. A normal of length zero stays zero,
                // which avoids a division by zero.
                v.normal = len > 0 ? std::array<float, 3>{-ax / len, ay / len, -az / len} : std::array<float, 3>{0, 0, 0};
            }
            if (uv) v.uv = {uv->read(i, 0), uv->read(i, 1)};
            // A COLOR_0 with three components leaves alpha at 1, and without the attribute the
            // factor alone decides.
            std::array<float, 4> c{1, 1, 1, 1};
            if (colour)
                for (std::uint32_t k = 0; k < colour->components; ++k) c[k] = colour->read(i, k);
            std::uint32_t packed = 0;
            // Red goes into the lowest byte and alpha into the highest. A factor of 0.4 times a
            // vertex colour of 0.5 gives 0.2, stored as 51.
            for (int k = 0; k < 4; ++k) packed |= channel_byte(factor[k] * c[k]) << (8 * k);
            v.color = packed;
            if (parts_) {
                // Alpha keeps the material factor here because tint leaves texel alpha alone;
                // taking it out would lose the material's opacity after recolouring.
                std::uint32_t r = packed & 0xFF000000u;
                for (int k = 0; k < 3; ++k) r |= channel_byte(c[k]) << (8 * k);
                raw.push_back(r);
            }
            body_.vertices.push_back(v);
        }
        // Without normals in the file, each triangle's cross product is added to its three
        // corners. The products are not normalised first, so larger triangles weigh more. The
        // positions are already turned, so the result needs no further half turn.
        if (!normal) {
            for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
                scene::Vertex& a = body_.vertices[base + indices[t]];
                scene::Vertex& b = body_.vertices[base + indices[t + 1]];
                scene::Vertex& c = body_.vertices[base + indices[t + 2]];
                const std::array<float, 3> e1{b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
                const std::array<float, 3> e2{c.position[0] - a.position[0], c.position[1] - a.position[1], c.position[2] - a.position[2]};
                const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                for (scene::Vertex* v : {&a, &b, &c})
                    for (int k = 0; k < 3; ++k) v->normal[k] += n[k];
            }
            for (std::size_t i = base; i < body_.vertices.size(); ++i) {
                auto& n = body_.vertices[i].normal;
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A vertex whose sum is zero, such as one that belongs to flat triangles alone,
                // keeps its zero normal.
                if (len > 0)
                    for (float& x : n) x /= len;
            }
        }

        const std::size_t first = body_.indices.size();
        if (indices.size() >= 3) {
            // Determinant of the upper 3 x 3 part. A negative one means the node mirrors its mesh,
            // which reverses the winding; swapping the second and third corner, (a, b, c) to (a,
            // c, b), restores it.
            const float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                              m[8] * (m[1] * m[6] - m[5] * m[2]);
            const bool flip = det < 0;
            // Leftover indices are dropped: 8 indices give 2 triangles.
            for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
                body_.indices.push_back(base + indices[t]);
                body_.indices.push_back(base + indices[t + (flip ? 2 : 1)]);
                body_.indices.push_back(base + indices[t + (flip ? 1 : 2)]);
            }
        }
        const std::size_t count = body_.indices.size() - first;
        // Leaves before a primitive or livery record is added, so a record always refers to a
        // primitive with at least one triangle. The vertices already appended stay in body_,
        // unreferenced by this primitive.
        if (count == 0) return;

        scene::Primitive prim;
        prim.first_index = static_cast<std::uint32_t>(first);
        prim.index_count = static_cast<std::uint32_t>(count);
        prim.texture = texture;
        bool masked = false;
        // This test comes before MASK, so glass with an alpha factor below 0.999 is blended
        // whatever mode the file names.
        if (alpha_mode == "BLEND" || (role == GlbRole::Glass && factor[3] < 0.999f)) {
            prim.flags = 0x41;
        } else if (alpha_mode == "MASK") {
            prim.flags = 0x04;
            prim.alpha_ref = std::clamp(alpha_cutoff, 0.0f, 1.0f);
            // Remembered for the reflection pass: env_ primitives carry no texture, so a copy of a
            // masked surface would also cover its cut-out parts.
            masked = true;
        }
        if (double_sided) prim.flags |= 0x08;
        if (role == GlbRole::Paint) prim.flags |= 0x80;
        if (role == GlbRole::Glass) prim.flags |= 0x10000;
        prim.material.material_lighting = 1;
        prim.material.ambient = {0.42f, 0.42f, 0.42f};
        prim.material.diffuse = {0.72f, 0.72f, 0.72f};
        float s = 0;
        float power = 0;
        switch (role) {
        case GlbRole::Paint: s = 0.55f; power = 24; break;
        case GlbRole::Glass: s = 0.8f; power = 48; break;
        case GlbRole::Chrome: s = 0.7f; power = 48; break;
        default:
            // Smoother surfaces get a stronger and tighter highlight. With no metallicFactor and
            // roughness 0.5, s is 0.4 * 0.5 + 0.15 = 0.35 and power is 0.5 * 40 + 8 = 28. Lamps
            // come through here as well as plain materials.
            s = (has_metallic ? metallic * 0.4f : 0.4f) * (1 - roughness) + 0.15f;
            power = (1 - roughness) * 40 + 8;
        }
        prim.material.specular = {s, s, s};
        prim.material.shininess = power;
        // A head lamp gets a fixed glow in place of the file's emissive factor. A brake lamp keeps
        // the file's factor and gains emission2 besides.
        prim.material.emission = role == GlbRole::HeadLamp ? std::array<float, 3>{0.6f, 0.6f, 0.6f} : emissive;
        if (role == GlbRole::BrakeLamp) prim.material.emission2 = {1.2f, 0.25f, 0.0f};
        // Read before the push, so it is the index that this primitive is about to get.
        const std::uint64_t primitive_index = body_.primitives.size();
        body_.primitives.push_back(prim);

        // Shiny roles get a second copy of their triangles in env_, with untextured opaque grey
        // vertices whose brightness depends on the role.
        if (options_.reflections && !masked &&
            (role == GlbRole::Paint || role == GlbRole::Glass || role == GlbRole::Chrome)) {
            const std::uint32_t grey = role == GlbRole::Glass ? 140 : role == GlbRole::Chrome ? 115 : 82;
            // The copy is charged again, vertices and indices together, since it can double what
            // this primitive costs.
            spend(body_.vertices.size() - base + count);
            const std::uint32_t env_base = static_cast<std::uint32_t>(env_.vertices.size());
            // This primitive's vertices are the last ones in body_, so running from base to the
            // end copies exactly those.
            for (std::size_t i = base; i < body_.vertices.size(); ++i) {
                scene::Vertex v = body_.vertices[i];
                v.color = 0xFF000000u | grey << 16 | grey << 8 | grey;
                env_.vertices.push_back(v);
            }
            scene::Primitive e;
            e.first_index = static_cast<std::uint32_t>(env_.indices.size());
            e.index_count = static_cast<std::uint32_t>(count);
            // Moves an index from the body's numbering to env_'s: with base 100 and env_base 40,
            // index 107 becomes 47.
            for (std::size_t i = first; i < first + count; ++i) env_.indices.push_back(body_.indices[i] - base + env_base);
            e.texture = -1;
            e.flags = role == GlbRole::Glass ? 0x10072u : 0x72u;
            e.view_angle = 1;
            e.reflection_color1 = {1, 1, 1};
            e.reflection_color2 = {0.8f, 0.8f, 0.8f};
            env_.primitives.push_back(e);
        }

        if (parts_) {
            LiveryPart part;
            part.primitive = primitive_index;
            // first_vertex and vertex_count describe the same run that raw covers, one colour per
            // vertex, and recolour relies on that match.
            part.first_vertex = base;
            part.vertex_count = static_cast<std::uint32_t>(position.count);
            part.role = role;
            part.name = material_name;
            part.file_colour = file_colour;
            part.used_colour = {factor[0], factor[1], factor[2]};
            part.has_uv = uv.has_value();
            part.raw_colours = std::move(raw);
            parts_->push_back(std::move(part));
        }
    }

    // Lays pictures from the livery pack over matching textures. The material colour is baked into
    // a copy of the texture, the picture is overlaid, and the parts are pointed at that copy.
    // Textures without a picture in the pack are left as they are.
    void recolour() {
        // The groups hold pointers into *parts_, so the list must not grow while they are in use.
        const std::vector<LiveryGroup> groups = livery_groups(model_, body_, *parts_);
        for (const LiveryGroup& group : groups) {
            const std::shared_ptr<const texture_pack::Image> picture = options_.livery_pack->find(group.key);
            if (!picture) continue;
            // One part stands for the group when the template colour is chosen: the first painted
            // part, or the first part if none is painted.
            const LiveryPart* reference = group.parts.front();
            bool any_paint = false;
            for (const LiveryPart* p : group.parts)
                if (p->role == GlbRole::Paint) {
                    if (!any_paint) reference = p;
                    any_paint = true;
                }
            // livery_base replaces the file's colour only when a painted part is present; glass or
            // trim keeps the colour from the file.
            const std::array<float, 3> ref_colour =
                any_paint && options_.livery_base ? *options_.livery_base : reference->file_colour;
            const std::int32_t t = body_.primitives[reference->primitive].texture;
            // Copied by value on purpose: the push_back further down may reallocate
            // model_.textures and leave a reference dangling.
            const scene::Texture source = model_.textures[static_cast<std::size_t>(t)];
            std::vector<std::uint32_t> templ(source.texels.size());
            // The template is the original texture in the reference colour, so overlay_livery can
            // be given it beside the picture and the copy in the part's own colour.
            for (std::size_t i = 0; i < templ.size(); ++i) templ[i] = tint(source.texels[i], ref_colour);
            const vxm1::TemplateTexels template_texels{templ.data(), source.width, source.height};
            std::map<std::array<float, 3>, std::int32_t> by_colour;
            for (const LiveryPart* part : group.parts) {
                // Parts of the same colour share one texture. The -1 stays in the map if the
                // overlay yields nothing, so the next part of that colour does not try again.
                auto [it, fresh] = by_colour.try_emplace(part->used_colour, -1);
                if (fresh) {
                    // Charged before the copy is made, on the larger of the two sizes: a 512 x 512
                    // texture under a 1024 x 1024 picture costs 1024 * 1024 * 5 = 5242880.
                    spend_image(std::uint64_t{std::max(source.width, picture->width)} *
                                std::max(source.height, picture->height) * 5);
                    scene::Texture copy = source;
                    for (std::uint32_t& texel : copy.texels) texel = tint(texel, part->used_colour);
                    vxm1::overlay_livery(copy, *picture, template_texels);
                    // Without an overlay mask the copy is dropped, and these parts keep their old
                    // texture together with their tinted vertex colours.
                    if (copy.overlay_mask) {
                        it->second = static_cast<std::int32_t>(model_.textures.size());
                        model_.textures.push_back(std::move(copy));
                    }
                }
                if (it->second < 0) continue;
                // The texture now contains the material colour, so the vertices must return to
                // their raw colours in the same step. Otherwise a factor of 0.5 would count twice
                // and darken the part to 0.25.
                body_.primitives[part->primitive].texture = it->second;
                for (std::uint32_t i = 0; i < part->vertex_count; ++i)
                    body_.vertices[part->first_vertex + i].color = part->raw_colours[i];
            }
        }
    }

    Glb glb_;
    const GlbOptions& options_;
    std::vector<LiveryPart>* parts_;
    std::uint64_t item_budget_;
    std::uint64_t image_budget_;
    std::uint32_t decoded_ = 0;
    scene::Model model_;
    scene::Mesh body_;
    scene::Mesh env_;
    // Maps a glTF image index to an index in model_.textures, where 0 marks an image that stays
    // white.
    std::unordered_map<std::int32_t, std::int32_t> cache_;
};

scene::Model load(std::span<const std::uint8_t> bytes, const GlbOptions& options, const std::string& name,
                  std::vector<LiveryPart>* parts) {
    return Loader(bytes, options, parts).run(name);
}

} // namespace

// Finds a word anywhere in the lower-cased name, and the first rule in table order decides.
// "Body_Glass" is Paint because "body" stands before "glass", and "Tail Light" is BrakeLamp
// because "tail" stands before "light". Reordering the table changes how models look.
GlbRole glb_role(std::string_view material_name) {
    const std::string lower = to_lower(material_name);
    static constexpr std::pair<std::string_view, GlbRole> kRules[] = {
        {"paint", GlbRole::Paint},      {"body", GlbRole::Paint},       {"glass", GlbRole::Glass},
        {"window", GlbRole::Glass},     {"chrome", GlbRole::Chrome},    {"metal", GlbRole::Chrome},
        {"brake", GlbRole::BrakeLamp},  {"tail", GlbRole::BrakeLamp},   {"head", GlbRole::HeadLamp},
        {"lamp", GlbRole::HeadLamp},    {"light", GlbRole::HeadLamp}};
    for (const auto& [word, role] : kRules)
        if (lower.find(word) != std::string::npos) return role;
    return GlbRole::Plain;
}

// Gathers the parts whose textures have the same key, in order of first appearance. Two texture
// slots with equal pixels therefore fall into one group. The groups point into parts, which must
// stay alive and unmoved.
std::vector<LiveryGroup> livery_groups(const scene::Model& model, const scene::Mesh& mesh,
                                       const std::vector<LiveryPart>& parts) {
    std::vector<LiveryGroup> groups;
    std::unordered_map<std::int32_t, std::uint64_t> keys;
    for (const LiveryPart& part : parts) {
        if (!part.has_uv || part.primitive >= mesh.primitives.size()) continue;
        const std::int32_t t = mesh.primitives[part.primitive].texture;
        if (t < 0 || static_cast<std::size_t>(t) >= model.textures.size()) continue;
        // Parts that share the white texel have nothing in common but the lack of a picture, so
        // only painted ones are let in as livery targets.
        if (t == 0 && part.role != GlbRole::Paint) continue;
        auto it = keys.find(t);
        if (it == keys.end()) {
            const scene::Texture& tex = model.textures[static_cast<std::size_t>(t)];
            // key_of receives a bare pointer with the dimensions, so the texel count has to match
            // them first.
            if (tex.texels.size() != std::uint64_t{tex.width} * tex.height) continue;
            // The key is kept per texture index, so a texture used by many parts is hashed once.
            it = keys.emplace(t, texture_pack::key_of(tex.width, tex.height, tex.texels.data())).first;
        }
        auto g = std::find_if(groups.begin(), groups.end(), [&](const LiveryGroup& x) { return x.key == it->second; });
        if (g == groups.end()) {
            groups.push_back({it->second, {}});
            // push_back may move the vector's storage, so the iterator is taken afresh.
            g = groups.end() - 1;
        }
        g->parts.push_back(&part);
    }
    return groups;
}

scene::Model load_glb(std::span<const std::uint8_t> bytes, const GlbOptions& options, const std::string& name) {
    std::vector<LiveryPart> parts;
    // Parts are collected only when there is a livery pack, which spares other loads the extra
    // colour per vertex.
    return load(bytes, options, name, options.livery_pack ? &parts : nullptr);
}

void replace_glb_textures(scene::Model& model, const texture_pack::Pack* pack) {
    // Slot 0 is the shared white texel and must not be replaced. A null pack ends the loop at
    // once.
    for (std::size_t t = 1; pack && t < model.textures.size(); ++t) vxm1::take_pack_picture(pack, model.textures[t]);
}

// Decodes the pictures, encodes them afresh as PNG and appends them to the binary chunk behind new
// buffer views. Existing views keep their indices and offsets, so accessors need no change.
std::vector<std::uint8_t> reencode_glb_images(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    Chunks chunks = read_chunks(bytes, true);
    Value json = std::move(chunks.json);
    // Edits go into this copy, while chunks.bin still shows the caller's bytes, so decoding is not
    // disturbed by them.
    std::vector<std::uint8_t> bin(chunks.bin.begin(), chunks.bin.end());
    const Value& views_value = json["bufferViews"];
    const std::size_t view_count = views_value.kind == Value::Kind::Array ? views_value.size() : 0;
    // Marks views that accessors read; their bytes must survive even if an image points at the
    // same view.
    std::vector<bool> used(view_count, false);
    for (const Value& a : json["accessors"].items) {
        const std::int64_t v = index_in(a["bufferView"], view_count);
        if (v >= 0) used[static_cast<std::size_t>(v)] = true;
    }
    // Stands in for a picture that is not decoded here, such as a separate file or a JPEG, so the
    // output holds an embedded PNG for each image.
    const std::vector<std::uint8_t> white = encode_png(1, 1, {0xFFFFFFFFu});
    std::vector<std::vector<std::uint8_t>> fresh;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> zero;
    std::uint32_t decoded = 0;
    std::uint64_t image_budget = kGlbImageBytesPerByte * bytes.size() + kGlbImageBytesExtra;
    // Has no JSON of its own; it serves only to run view_of's range checks against the binary
    // chunk.
    const Glb glb(Value(), chunks.bin);
    for (const Value& image : json["images"].items) {
        std::vector<std::uint8_t> out = white;
        const std::int64_t v = index_in(image["bufferView"], view_count);
        const Value* view = v >= 0 ? views_value.item(static_cast<std::size_t>(v)) : nullptr;
        if (view && view->kind == Value::Kind::Object && int_of((*view)["buffer"], 0) == 0) {
            const std::span<const std::uint8_t> data = glb.view_of(*view);
            const Value& mime = image["mimeType"];
            const bool png_type = mime.kind != Value::Kind::String || mime.string.empty() || mime.string == "image/png";
            if (png_type) {
                if (++decoded > kGlbMaxImages) throw FormatError("glTF: model too large");
                if (auto size = png_size(data); size && size->first <= max_side && size->second <= max_side) {
                    // Worked out in 64 bits, since width times height times 4 can exceed 32 bits.
                    const std::uint64_t need = std::uint64_t{size->first} * size->second * 4;
                    if (need > image_budget) throw FormatError("glTF: model too large");
                    image_budget -= need;
                }
                const PngImage png = decode_png(data, max_side);
                out = encode_png(png.width, png.height, png.pixels);
            }
            // The old bytes are cleared only when no accessor uses the view; the pointer
            // difference gives their offset within the chunk.
            if (!used[static_cast<std::size_t>(v)])
                zero.emplace_back(static_cast<std::uint64_t>(data.data() - chunks.bin.data()), data.size());
        }
        fresh.push_back(std::move(out));
    }
    // Old pictures are overwritten with zeros rather than cut out, because removing bytes would
    // shift the offsets of the views behind them.
    for (const auto& [offset, length] : zero) std::fill_n(bin.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
    if (json.has("images") && !fresh.empty()) {
        // fresh holds one entry per image in the same order, so index i fits both lists. The
        // padding in the loop starts each picture on a 4-byte boundary.
        Value* images = json.member("images");
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            while (bin.size() % 4) bin.push_back(0);
            Value view = Value::empty_object();
            view.set("buffer", Value::of_number(0));
            view.set("byteOffset", Value::of_number(static_cast<double>(bin.size())));
            view.set("byteLength", Value::of_number(static_cast<double>(fresh[i].size())));
            bin.insert(bin.end(), fresh[i].begin(), fresh[i].end());
            Value* views = json.member("bufferViews");
            std::size_t index = 0;
            if (views && views->kind == Value::Kind::Array) {
                // Taken before the push, so it is the index of the view being added.
                index = views->items.size();
                views->push(std::move(view));
            } else {
                Value list;
                list.push(std::move(view));
                json.set("bufferViews", std::move(list));
                // Adding a key to the root object may move its members, so the images pointer is
                // looked up again.
                images = json.member("images");
            }
            Value& image = *images->item(i);
            // glTF allows an image either a uri or a bufferView, not both, so the uri must go when
            // the view is set.
            image.erase("uri");
            image.set("bufferView", Value::of_number(static_cast<double>(index)));
            image.set("mimeType", Value::of_string("image/png"));
        }
    }
    while (bin.size() % 4) bin.push_back(0);
    // Buffer 0 is replaced outright rather than edited, which drops an old uri and records the
    // padded length of the new chunk.
    Value buffer = Value::empty_object();
    buffer.set("byteLength", Value::of_number(static_cast<double>(bin.size())));
    Value* buffers = json.member("buffers");
    if (buffers && buffers->kind == Value::Kind::Array && !buffers->items.empty()) {
        buffers->items[0] = std::move(buffer);
    } else {
        Value list;
        list.push(std::move(buffer));
        json.set("buffers", std::move(list));
    }
    // The chunk length must be a multiple of 4. JSON is padded with spaces, which a parser skips,
    // and the binary part with zeros.
    std::string text = json.dump();
    while (text.size() % 4) text.push_back(' ');
    // 28 is the 12-byte file header plus two 8-byte chunk headers: 100 bytes of JSON and 40 of
    // binary data give 168.
    const std::uint64_t total = 28 + std::uint64_t{text.size()} + bin.size();
    // The header stores the total in a 32-bit word, so a larger file cannot be written.
    if (total > 0xFFFFFFFFu) throw FormatError("glTF: model too large");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    put_u32(out, 2);
    put_u32(out, static_cast<std::uint32_t>(total));
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    put_u32(out, kChunkJson);
    out.insert(out.end(), text.begin(), text.end());
    put_u32(out, static_cast<std::uint32_t>(bin.size()));
    put_u32(out, kChunkBin);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// Lists the images that will show white, without decoding them. It walks the chunks itself instead
// of calling read_chunks, because damaged input should give an empty list here rather than an
// exception, and it stops at the first JSON chunk.
std::vector<std::string> glb_image_warnings(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    if (!has_magic(bytes)) return out;
    Value json;
    bool found = false;
    std::uint64_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::uint64_t length = rd32(bytes, at);
        const std::uint32_t type = rd32(bytes, at + 4);
        // The loop condition guarantees 8 bytes after at, so the right side cannot wrap.
        if (length > bytes.size() - at - 8) return out;
        if (type == kChunkJson) {
            try {
                json = Value::parse(text_of(bytes.subspan(at + 8, length)));
            } catch (const FormatError&) {
                return out;
            }
            found = true;
            break;
        }
        at += 8 + ((length + 3) & ~std::uint64_t{3});
        if (at > bytes.size()) break;
    }
    if (!found) return out;
    const Value& images = json["images"];
    for (std::size_t i = 0; i < images.items.size(); ++i) {
        const Value& image = images.items[i];
        const Value& name = image["name"];
        // A name is cut to 40 bytes to keep the message short. An unnamed image is shown by its
        // index from 0, so "texture 3" is the fourth.
        const std::string label = name.kind == Value::Kind::String && !name.string.empty()
                                      ? "texture \"" + name.string.substr(0, 40) + "\""
                                      : "texture " + std::to_string(i);
        const Value& mime = image["mimeType"];
        if (!image.has("bufferView")) {
            out.push_back(label + ": separate file, shows white (embed it)");
        } else if (mime.kind == Value::Kind::String && !mime.string.empty() && mime.string != "image/png") {
            // Looking for "jp" catches both image/jpeg and image/jpg; another type is shown as the
            // file spells it.
            const std::string kind = mime.string.find("jp") != std::string::npos ? "JPEG" : mime.string;
            out.push_back(label + ": " + kind + ", shows white (use PNG)");
        }
    }
    return out;
}

// Loads the model to list the textures a livery can replace, with their tinted pixels and the
// triangles that use them. No livery pack is set, so recolour does not run and the textures are
// still the file's own.
std::vector<GlbLiveryTexture> glb_livery_textures(std::span<const std::uint8_t> bytes,
                                                  const std::optional<std::array<float, 3>>& paint,
                                                  std::uint32_t max_side) {
    GlbOptions options;
    options.paint = paint;
    // Nothing below reads the reflection mesh, so building it would only use up budget.
    options.reflections = false;
    options.max_texture_size = max_side;
    std::vector<LiveryPart> parts;
    const scene::Model model = load(bytes, options, "", &parts);
    const scene::Mesh& body = model.meshes.front();
    std::vector<GlbLiveryTexture> out;
    for (const LiveryGroup& group : livery_groups(model, body, parts)) {
        // Picks the reference part by the same rule as recolour: the first painted part, else the
        // first part.
        const LiveryPart* reference = group.parts.front();
        for (const LiveryPart* p : group.parts)
            if (p->role == GlbRole::Paint) {
                reference = p;
                break;
            }
        const std::int32_t t = body.primitives[reference->primitive].texture;
        const scene::Texture& tex = model.textures[static_cast<std::size_t>(t)];
        GlbLiveryTexture entry;
        entry.key = group.key;
        // The white texture is shared, so the material's name tells more than "white" would; a
        // picture without a name falls back to it too.
        entry.name = t == 0 || tex.name.empty() ? reference->name : tex.name;
        entry.width = tex.width;
        entry.height = tex.height;
        entry.pixels.reserve(tex.texels.size());
        for (std::uint32_t texel : tex.texels) entry.pixels.push_back(tint(texel, reference->used_colour));
        entry.paint = reference->role == GlbRole::Paint;
        entry.white = t == 0;
        double area = 0;
        for (const LiveryPart* part : group.parts) {
            const scene::Primitive& prim = body.primitives[part->primitive];
            for (std::uint32_t k = 0; k + 3 <= prim.index_count; k += 3) {
                GlbLiveryTexture::Triangle tri;
                for (int c = 0; c < 3; ++c) {
                    // Body indices already include the base of their primitive, so they address
                    // body.vertices directly.
                    const scene::Vertex& v = body.vertices[body.indices[prim.first_index + k + c]];
                    tri.uv[c] = v.uv;
                    for (int a = 0; a < 3; ++a) tri.normal_sum[a] += v.normal[a];
                }
                const float ux = tri.uv[1][0] - tri.uv[0][0], uy = tri.uv[1][1] - tri.uv[0][1];
                const float vx = tri.uv[2][0] - tri.uv[0][0], vy = tri.uv[2][1] - tri.uv[0][1];
                // The cross product is twice the triangle's area in texture space: corners (0, 0),
                // (1, 0) and (0, 1) add 1. The absolute value keeps mirrored halves from
                // cancelling out.
                area += std::abs(ux * vy - uy * vx);
                entry.triangles.push_back(tri);
            }
        }
        // A white entry whose triangles cover almost no texture area gives a livery nothing to be
        // drawn on, so it is left out. The negated comparison drops a NaN area too; entries with a
        // real picture stay whatever their area.
        if (entry.white && !(area > 0.0001)) continue;
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace torv
