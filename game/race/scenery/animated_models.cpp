/*
 * Animates scenery models whose command programs depend on script registers. Construction walks
 * each candidate program to learn which registers pick a shape, weight a blend or move the model,
 * converts the model set under grouped register settings on a few tasks, and keeps the resulting
 * meshes as keys. After that restart runs the setup scripts, tick advances the clock and runs the
 * tick scripts, and meshes runs the draw scripts, reads the registers, then picks, blends and
 * moves the keys into reused buffers. These three share one script state, so what a tick leaves in
 * the registers decides the next poses.
 */
#include "game/race/scenery/animated_models.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/vxm1.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelv::race {

namespace {

using Matrix = AnimatedModels::Matrix;
using torv::scene::Mesh;
// Row-major for row vectors: the translation sits in elements 12 to 14 and the last column is 0,
// 0, 0, 1.
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::uint32_t u16_at(std::span<const std::uint8_t> b, std::uint64_t at) { return torv::ByteView(b).u16(at); }
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::uint64_t at) { return torv::ByteView(b).u32(at); }
float f32_at(std::span<const std::uint8_t> b, std::uint64_t at) { return std::bit_cast<float>(u32_at(b, at)); }

// Row-major product a x b.
Matrix mul(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            // Points are row vectors, so the product applies a first and b second. The fused steps
            // round once per term, and the order of k fixes the exact bits.
            for (int k = 0; k < 4; ++k) s = std::fma(a[i * 4 + k], b[k * 4 + j], s);
            r[i * 4 + j] = s;
        }
    return r;
}

// Rotation by theta radians about the unit axis (x, y, z), rows for row vectors.
Matrix rotation(float theta, float x, float y, float z) {
    const float c = std::cos(theta), s = std::sin(theta), t = 1.0f - c;
    // A quarter turn about (1, 0, 0) gives c = 0 and s = 1, so the second row becomes (0, 0, 1):
    // the y axis turns onto z.
    return {x * x * t + c,     x * y * t + z * s, x * z * t - y * s, 0,
            x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
            x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
            0,                 0,                 0,                 1};
}

// Inverts the upper 3x3 block by cofactors over the determinant, then carries the translation back
// through that inverse. The last column is taken to be 0, 0, 0, 1. A scale of 2 with an x
// translation of 6 gives a scale of 0.5 and a translation of -3.
Matrix affine_inverse(const Matrix& m) {
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // Written as a negated comparison so that a NaN determinant also ends here. A matrix too flat
    // to invert yields the identity instead of infinities.
    if (!(std::fabs(det) >= 1e-12f)) return kIdentity;
    Matrix r = kIdentity;
    r[0] = c00 / det;
    r[1] = -(b * i - c * h) / det;
    r[2] = (b * f - c * e) / det;
    r[4] = c01 / det;
    r[5] = (a * i - c * g) / det;
    r[6] = -(a * f - c * d) / det;
    r[8] = c02 / det;
    r[9] = -(a * h - b * g) / det;
    r[10] = (a * e - b * d) / det;
    // Needs the finished 3x3 part of r, so it comes last.
    for (int j = 0; j < 3; ++j)
        r[12 + j] = -(m[12] * r[0 + j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    return r;
}

// Maps a move opcode to the letter that move_matrix switches on. The 0 for other opcodes reads as
// false in the condition that walk tests it with.
char move_letter(std::uint32_t op) {
    switch (op) {
    case 0x44: return 'D';
    case 0x45: return 'E';
    case 0x46: return 'F';
    case 0x48: return 'H';
    case 0x49: return 'I';
    case 0x4A: return 'J';
    case 0x4B: return 'K';
    default: return 0;
    }
}

// One shape table of a program: the register that indexes it, the weight register in force where
// it was met (-1 for none yet) and its number of branches.
struct LayerUse {
    std::int32_t weight = -1, index = -1, count = 0;
};

// What walk learns about one program. The constructor turns it into an Animated entry, or drops
// the program when unsupported is set.
struct ProgramUse {
    bool unsupported = false;
    // Set by opcodes 2 and 3. Such a program is converted in a batch of its own.
    bool exclusive = false;
    bool several_weights = false;
    bool too_many = false;
    // The first two distinct index registers in the order met, -1 while unset. Their counts give
    // the two sides of the key table.
    std::int32_t a = -1, b = -1;
    std::uint32_t count_a = 1, count_b = 1;
    std::int32_t weight = -1;
    std::vector<LayerUse> layers;
    // Numbers of the offset-table words the program names; the constructor keeps those columns in
    // its decode copy and zeroes the others.
    std::set<std::uint32_t> words;
    std::vector<AnimatedModels::Move> moves;
    // The static transform in force at the first move, needed later to apply the moves in the
    // space where the program has them.
    Matrix attachment = kIdentity;
};

// Follows every branch of a command program without running it, because the branch taken depends
// on registers known only at run time. Branch targets go on a work list, and each path is read
// until a terminator, an offset already visited or an early return.
ProgramUse walk(std::span<const std::uint8_t> set, std::uint32_t start) {
    ProgramUse use;
    // Starts with one matrix, and the pop below keeps at least one, so back() is valid throughout.
    std::vector<Matrix> stack{kIdentity};
    bool geometry = false;
    std::int32_t current_weight = -1;
    // Offsets already read, shared by all paths. A backward jump or two branches meeting at the
    // same command therefore end the path instead of looping or counting commands twice.
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> work{start};
    const std::uint64_t size = set.size();
    // Indexed rather than iterated, since the body appends to work and may reallocate it.
    for (std::size_t w = 0; w < work.size(); ++w) {
        std::uint64_t pos = work[w];
        while (true) {
            if (!seen.insert(pos).second) break;
            // A negative displacement past the start wraps to a huge unsigned offset, so this one
            // test catches jumps off either end.
            if (pos >= size) {
                use.unsupported = true;
                return use;
            }
            const std::uint32_t op = set[pos];
            if (op == 0) break;
            // Layout: the opcode, two bytes (the index register for 0x4D), a count byte, then that
            // many signed 16-bit displacements. All branches are queued, and reading also goes on
            // after the table.
            if (op == 6 || op == 0x4D) {
                if (pos + 4 > size) return use;
                const std::uint32_t count = set[pos + 3];
                if (pos + 4 + 2 * std::uint64_t(count) > size) return use;
                for (std::uint32_t k = 0; k < count; ++k) {
                    const std::uint64_t field = pos + 4 + 2 * k;
                    const auto rel = static_cast<std::int16_t>(u16_at(set, field));
                    // Displacements count from their own field. For a command at 100, entry 1 lies
                    // at 106, and a value of -20 leads to 86.
                    work.push_back(field + std::uint64_t(std::int64_t(rel)));
                }
                if (op == 0x4D) {
                    const auto r = static_cast<std::int32_t>(u16_at(set, pos + 1));
                    // Taken before a and b change below; otherwise a register just stored would
                    // look like a repeat and get no layer.
                    const bool fresh = r != use.a && r != use.b;
                    if (use.a < 0) {
                        use.a = r;
                        // An empty table still counts as one key, so the product of the counts
                        // cannot become zero.
                        use.count_a = std::max<std::uint32_t>(count, 1);
                    } else if (r != use.a) {
                        if (use.b < 0) {
                            use.b = r;
                            use.count_b = std::max<std::uint32_t>(count, 1);
                        } else if (r != use.b) {
                            // A third index register does not fit the two-sided key table. It is
                            // fatal only without layers, so the decision waits until the end of
                            // the walk.
                            use.too_many = true;
                        }
                    }
                    bool listed = false;
                    for (const auto& l : use.layers) listed = listed || l.index == r;
                    // Pairs the table with the weight register most recently named. The scan above
                    // keeps a register from being listed twice.
                    if (fresh && !listed) use.layers.push_back({current_weight, r, std::int32_t(count)});
                }
                pos += 4 + 2 * std::uint64_t(count);
                continue;
            }
            // An 18-byte command with its count in the last byte. With branches, the path ends
            // here and continues through them alone; with none, reading goes on behind the
            // command.
            if (op == 7) {
                if (pos + 18 > size) return use;
                const std::uint32_t count = set[pos + 17];
                if (pos + 18 + 2 * std::uint64_t(count) > size) return use;
                if (count == 0) {
                    pos += 18;
                    continue;
                }
                for (std::uint32_t k = 0; k < count; ++k) {
                    const std::uint64_t field = pos + 18 + 2 * k;
                    const auto rel = static_cast<std::int16_t>(u16_at(set, field));
                    work.push_back(field + std::uint64_t(std::int64_t(rel)));
                }
                break;
            }
            if (op == 8) {
                if (pos + 2 > size) return use;
                // The displacement counts from the operand byte, not from the opcode: at 50 with
                // -11 the next command is at 50 + 1 - 11 = 40.
                pos = pos + 1 + std::uint64_t(std::int64_t(static_cast<std::int8_t>(set[pos + 1])));
                continue;
            }
            if (op == 9) {
                if (pos + 3 > size) return use;
                pos = pos + 1 + std::uint64_t(std::int64_t(static_cast<std::int16_t>(u16_at(set, pos + 1))));
                continue;
            }
            if (op == 10) {
                if (pos + 2 > size) return use;
                const std::uint32_t count = set[pos + 1];
                // Skips count entries of 12 bytes to reach the displacement that follows them.
                // Both its target and the command after it are read.
                const std::uint64_t field = pos + 2 + 12 * std::uint64_t(count);
                if (field + 2 > size) return use;
                const auto rel = static_cast<std::int16_t>(u16_at(set, field));
                work.push_back(field + std::uint64_t(std::int64_t(rel)));
                pos = field + 2;
                continue;
            }
            const std::int32_t operand = mdls::command_operand_bytes(op);
            // Without a known length the next command cannot be found, so the whole program is
            // refused rather than read out of step.
            if (operand < 0 || pos + 1 + std::uint64_t(operand) > size) {
                use.unsupported = true;
                return use;
            }
            const std::uint64_t at = pos + 1;
            // Matrix commands are followed only up to the first move or the first geometry. Later
            // ones cannot change the recorded attachment.
            const bool statics = use.moves.empty() && !geometry;
            Matrix& top = stack.back();
            if (op >= 2 && op <= 5) {
                geometry = true;
                if (op == 2 || op == 3) use.exclusive = true;
            } else if (op == 0x54 || op == 0x55) {
                use.unsupported = true;
                return use;
            } else if (const char letter = move_letter(op)) {
                // meshes applies one matrix to all vertices of a model, so a move that comes after
                // some geometry, and would affect only the rest, cannot be represented.
                if (geometry) {
                    use.unsupported = true;
                    return use;
                }
                const std::uint32_t r = u16_at(set, at);
                // Taken at the first move only; later moves are combined by move_matrix in the
                // order listed here.
                if (use.moves.empty()) use.attachment = stack.back();
                bool listed = false;
                for (const auto& m : use.moves) listed = listed || (m.letter == letter && m.first_register == r);
                if (!listed) use.moves.push_back({letter, r});
            } else if (op == 0x4C) {
                const auto r = static_cast<std::int32_t>(u16_at(set, at));
                // The first weight register is kept for a plain two-shape blend. A different one
                // later switches the program to the layer rules at the end.
                if (use.weight < 0)
                    use.weight = r;
                else if (r != use.weight)
                    use.several_weights = true;
                current_weight = r;
            } else if (op == 0x2B) {
                use.words.insert(set[at]);
            } else if (op == 0x2C) {
                use.words.insert(u16_at(set, at));
            } else if (statics) {
                switch (op) {
                // Pushing an element of the vector itself is allowed, but top may dangle
                // afterwards, so nothing in this command may use it again.
                case 0x0C: stack.push_back(top); break;
                case 0x0D:
                    if (stack.size() > 1) stack.pop_back();
                    break;
                case 0x0F:
                    for (int k = 0; k < 16; ++k) top[k] = f32_at(set, at + 4 * k);
                    break;
                case 0x10: {
                    Matrix k{};
                    for (int j = 0; j < 16; ++j) k[j] = f32_at(set, at + 4 * j);
                    // The new matrix goes on the left, so it acts on points before what is already
                    // on the stack. The scales and rotations below keep the same order.
                    top = mul(k, top);
                    break;
                }
                case 0x11: {
                    const float x = f32_at(set, at), y = f32_at(set, at + 4), z = f32_at(set, at + 8);
                    // The same as multiplying by a translation on the left: the offset passes
                    // through the current rows. Under a scale of 2, an x of 3 moves the origin by
                    // 6.
                    for (int j = 0; j < 3; ++j) top[12 + j] += x * top[j] + y * top[4 + j] + z * top[8 + j];
                    break;
                }
                case 0x12:
                    for (int row = 0; row < 3; ++row)
                        for (int j = 0; j < 4; ++j) top[row * 4 + j] *= f32_at(set, at + 4 * row);
                    break;
                case 0x13: {
                    float x = f32_at(set, at), y = f32_at(set, at + 4), z = f32_at(set, at + 8);
                    const float angle = f32_at(set, at + 12);
                    const float len = std::sqrt(x * x + y * y + z * z);
                    // The axis is normalised first, since rotation expects a unit vector. A zero
                    // axis leaves the matrix as it is.
                    if (len > 0) top = mul(rotation(angle, x / len, y / len, z / len), top);
                    break;
                }
                case 0x14:
                case 0x15:
                case 0x16: {
                    // The operand is in degrees: 90 becomes about 1.5708 radians.
                    const float rad = f32_at(set, at) * 3.1415927f / 180.0f;
                    top = mul(rotation(rad, op == 0x14 ? 1.0f : 0.0f, op == 0x15 ? 1.0f : 0.0f, op == 0x16 ? 1.0f : 0.0f),
                              top);
                    break;
                }
                default: break;
                }
            }
            pos += 1 + std::uint64_t(operand);
        }
    }
    // Several weights are accepted only without moves and when each table has a weight register of
    // its own. Tables 20 and 21 under weights 10 and 11 pass; both under 10 are refused, because
    // their shares could not be set apart when decoding.
    if (use.several_weights) {
        bool keep = use.moves.empty();
        for (std::size_t i = 0; keep && i < use.layers.size(); ++i) {
            if (use.layers[i].weight < 0) keep = false;
            for (std::size_t j = 0; keep && j < i; ++j)
                if (use.layers[j].weight == use.layers[i].weight) keep = false;
        }
        if (!keep) use.unsupported = true;
    } else {
        // With at most one weight register the a and b key table describes the program, so the
        // layers are dropped, and the limit of two index registers applies.
        use.layers.clear();
        if (use.too_many) use.unsupported = true;
    }
    return use;
}

// Where a decoded mesh goes: model, layer (-1 the model's keys, -2 the base mesh), key, pass.
struct Target {
    std::size_t model = 0;
    std::int32_t layer = -1;
    std::size_t key = 0;
    // Selects the first (0) or second (1) mesh of the key. For a layer it equals the weight the
    // mesh was decoded with.
    int pass = 0;
};

// One wanted mesh: the index and weight register values to convert a model under, and the slot
// that receives the result.
struct Decode {
    std::size_t model = 0;
    int pass = 0;
    std::map<std::uint32_t, std::int32_t> index;
    std::map<std::uint16_t, float> weights;
    Target target;
};

// Requests that one conversion can answer together. No record occurs twice, since a conversion
// gives one mesh per record, and the merged register values agree wherever requests share a
// register.
struct Batch {
    bool exclusive = false;
    int pass = 0;
    std::set<std::uint32_t> records;
    std::map<std::uint32_t, std::int32_t> index;
    std::map<std::uint16_t, float> weights;
    std::vector<std::pair<std::uint32_t, Target>> targets;
};

struct Built {
    torv::scene::Model model;
    // Records with at least one draw whose alpha_blend is 0x48; the constructor changes the
    // primitive flags of these.
    std::set<std::uint32_t> blend72;
};

// Converts one batch and builds its meshes. It runs on a task, so it only reads the shared copy
// and batch; options comes by value because it is changed here.
Built convert(const std::vector<std::uint8_t>& copy, std::uint32_t register_count, const Batch& batch, float scale,
              torv::vxm1::Options options) {
    mdls::Scene scene;
    scene.colour_scale = scale;
    scene.models.assign(batch.records.begin(), batch.records.end());
    scene.registers.assign(register_count, 0);
    // A register number at or past the script's count is passed over, and registers that no
    // request names stay 0.
    for (const auto& [r, v] : batch.index)
        if (r < register_count) scene.registers[r] = static_cast<std::uint32_t>(v);
    // The two passes decode the ends of the blend, so that meshes can reach any weight between
    // them without converting again.
    scene.blend = batch.pass == 0 ? 0.0f : 1.0f;
    scene.blends = batch.weights;
    scene.empty_others = !batch.exclusive;
    const std::vector<std::uint8_t> bytes = mdls::to_vxm1(copy, nullptr, scene);
    const torv::vxm1::Vxm1 vxm1 = torv::vxm1::Vxm1::parse(bytes);
    // An exclusive batch holds exactly one record, because the grouping in the constructor does
    // not add to it after creating it.
    if (batch.exclusive) options.node = static_cast<std::int32_t>(*batch.records.begin());
    options.carry_state = 1;
    Built built;
    built.model = torv::vxm1::build_model(vxm1, options, "animated");
    for (const std::uint32_t record : batch.records) {
        if (record >= vxm1.nodes.size()) continue;
        for (const auto& draw : vxm1.run(record, torv::vxm1::RunParams{}))
            if (draw.alpha_blend == 0x48) {
                built.blend72.insert(record);
                break;
            }
    }
    return built;
}

// Size of the vertex, index and primitive data, charged against the decode budget.
std::uint64_t mesh_bytes(const Mesh& m) {
    return m.vertices.size() * sizeof(torv::scene::Vertex) + m.indices.size() * 4 +
           m.primitives.size() * sizeof(torv::scene::Primitive);
}

bool same_texture(const torv::scene::Texture& a, const torv::scene::Texture& b) {
    // The cheap fields come first, so the texels are compared only for textures of equal size and
    // clamping.
    return a.width == b.width && a.height == b.height && a.clamp_u == b.clamp_u && a.clamp_v == b.clamp_v &&
           a.texels == b.texels;
}

// Compares counts, not contents. Equal counts are what vertex-by-vertex blending and the reuse of
// the first mesh's index list rely on here.
bool same_shape(const Mesh& a, const Mesh& b) {
    return a.vertices.size() == b.vertices.size() && a.indices.size() == b.indices.size();
}

// x + (y - x) * w per float, colours rounded where they differ.
[[gnu::always_inline]] inline void blend_body(Mesh& out, const Mesh& x, const Mesh& y, float w) {
    // Vertices beyond the shortest of the three lists are left as they are in out.
    const std::size_t n = std::min({out.vertices.size(), x.vertices.size(), y.vertices.size()});
    for (std::size_t i = 0; i < n; ++i) {
        auto& o = out.vertices[i];
        const auto& a = x.vertices[i];
        const auto& b = y.vertices[i];
        // The difference is added to what out already holds, not to x, which lets several layers
        // stack up. With out 5, x 2, y 4 and w 0.5 the result is 6.
        for (int k = 0; k < 3; ++k) o.position[k] = std::fma(b.position[k] - a.position[k], w, o.position[k]);
        for (int k = 0; k < 3; ++k) o.normal[k] = std::fma(b.normal[k] - a.normal[k], w, o.normal[k]);
        for (int k = 0; k < 2; ++k) o.uv[k] = std::fma(b.uv[k] - a.uv[k], w, o.uv[k]);
        if (a.color != b.color) {
            std::uint32_t c = 0;
            for (int k = 0; k < 4; ++k) {
                const float oc = float((o.color >> (8 * k)) & 0xFF);
                const float xc = float((a.color >> (8 * k)) & 0xFF);
                const float yc = float((b.color >> (8 * k)) & 0xFF);
                // Nearest integer, halves away from zero (exact in double), then 0 to 255.
                const float v = oc + (yc - xc) * w;
                // The negated test sends NaN and negatives to 0, and the upper test runs before
                // the cast, so the conversion stays in range. 10.5 becomes 11.
                const std::uint32_t r = !(v >= 0.5f) ? 0u : v >= 255.0f ? 255u : std::uint32_t(double(v) + 0.5);
                c |= r << (8 * k);
            }
            o.color = c;
        }
    }
}

// The same blend with the processor's fused multiply-add where it has one (same results).
[[gnu::target("fma")]] void blend_fma(Mesh& out, const Mesh& x, const Mesh& y, float w) { blend_body(out, x, y, w); }
// Without the instruction std::fma still rounds once, through a slower route, so both variants
// give the same floats.
void blend_plain(Mesh& out, const Mesh& x, const Mesh& y, float w) { blend_body(out, x, y, w); }

// Asked once at start-up. blend and pose choose by it, so that code built for fused multiply-add
// is entered only where the processor has it.
const bool kHasFma = __builtin_cpu_supports("fma");

void blend(Mesh& out, const Mesh& x, const Mesh& y, float w) {
    if (kHasFma)
        blend_fma(out, x, y, w);
    else
        blend_plain(out, x, y, w);
}

// Four colour channels a + (b - a) * w rounded as blend_body rounds them: for v in [0.5, 255)
// the float sum v + 0.5 truncates to the same integer as the double one.
[[gnu::always_inline]] inline std::uint32_t blend_color(std::uint32_t a, std::uint32_t b, float w) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Widens the four bytes to 16 and then 32 bits by interleaving zeros, and converts them to
    // floats with the lowest byte in lane 0.
    const __m128 xa = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), zero), zero));
    const __m128 xb = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero), zero));
    const __m128 v = _mm_add_ps(xa, _mm_mul_ps(_mm_sub_ps(xb, xa), _mm_set1_ps(w)));
    // The mask is needed besides the truncation: the largest float below 0.5 plus 0.5 rounds up to
    // 1, and NaN has to become 0.
    const __m128 keep = _mm_cmpge_ps(v, _mm_set1_ps(0.5f)); // false for NaN
    // Clamping before the half is added holds the top at 255.5, which truncates to 255.
    const __m128 top = _mm_min_ps(v, _mm_set1_ps(255.0f));
    const __m128i r = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(top, _mm_set1_ps(0.5f))), _mm_castps_si128(keep));
    // The lanes are already within 0 to 255, so the saturating packs only narrow them and change
    // no value.
    const __m128i w16 = _mm_packs_epi32(r, zero);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w16, zero)));
#else
    std::uint32_t c = 0;
    for (int k = 0; k < 4; ++k) {
        const float xc = float((a >> (8 * k)) & 0xFF);
        const float yc = float((b >> (8 * k)) & 0xFF);
        const float v = xc + (yc - xc) * w;
        const std::uint32_t r = !(v >= 0.5f) ? 0u : v >= 255.0f ? 255u : std::uint32_t(double(v) + 0.5);
        c |= r << (8 * k);
    }
    return c;
#endif
}

// The row-vector move of one vertex, in the order of the plain loop.
[[gnu::always_inline]] inline void move_vertex(torv::scene::Vertex& v, const float* f) {
    // Copies, because the loop overwrites the vertex while later components still need the old x,
    // y and z.
    const auto p = v.position;
    const auto n = v.normal;
    for (int c = 0; c < 3; ++c) {
        v.position[c] = p[0] * f[c] + p[1] * f[4 + c] + p[2] * f[8 + c] + f[12 + c];
        // Normals are directions, so the translation row is left out.
        v.normal[c] = n[0] * f[c] + n[1] * f[4 + c] + n[2] * f[8 + c];
    }
}

#if defined(__SSE2__)
// blend_color for four colour words at once.
[[gnu::always_inline]] inline __m128i blend_colors4(__m128i a, __m128i b, float w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 wv = _mm_set1_ps(w);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 top = _mm_set1_ps(255.0f);
    // Each half holds two colours as 16-bit channels. The loop below splits them again, so r[0] to
    // r[3] are the four colours in order.
    const __m128i a16[2] = {_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero)};
    const __m128i b16[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
    __m128i r[4];
    for (int h = 0; h < 2; ++h)
        for (int q = 0; q < 2; ++q) {
            const __m128 xa = _mm_cvtepi32_ps(q ? _mm_unpackhi_epi16(a16[h], zero) : _mm_unpacklo_epi16(a16[h], zero));
            const __m128 xb = _mm_cvtepi32_ps(q ? _mm_unpackhi_epi16(b16[h], zero) : _mm_unpacklo_epi16(b16[h], zero));
            const __m128 v = _mm_add_ps(xa, _mm_mul_ps(_mm_sub_ps(xb, xa), wv));
            const __m128 keep = _mm_cmpge_ps(v, half);
            r[h * 2 + q] =
                _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(v, top), half)), _mm_castps_si128(keep));
        }
    // Packs in the same order as the unpacking, so each colour returns to its own word.
    return _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
}
#endif

// The colours of the blended vertices (a colour blended into itself stays as it is).
[[gnu::always_inline]] inline void pose_colors(torv::scene::Vertex* __restrict out,
                                               const torv::scene::Vertex* __restrict a,
                                               const torv::scene::Vertex* __restrict b, std::size_t blended, float w) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Takes whole groups of four. With 10 blended vertices this covers 0 to 7 and leaves 8 and 9
    // to the loop below.
    for (; i + 4 <= blended; i += 4) {
        const __m128i ca = _mm_setr_epi32(int(a[i].color), int(a[i + 1].color), int(a[i + 2].color), int(a[i + 3].color));
        const __m128i cb = _mm_setr_epi32(int(b[i].color), int(b[i + 1].color), int(b[i + 2].color), int(b[i + 3].color));
        alignas(16) std::uint32_t c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), blend_colors4(ca, cb, w));
        // Writes the colour alone, since the other fields of out are finished by now.
        for (int k = 0; k < 4; ++k) out[i + std::size_t(k)].color = c[k];
    }
#endif
    // Handles the remainder, or all of it without SSE2. Equal colours are skipped because the
    // caller has already stored a's colour.
    for (; i < blended; ++i)
        if (a[i].color != b[i].color) out[i].color = blend_color(a[i].color, b[i].color, w);
}

// One pass over a pose: out = a, blended toward b by w over b's vertices when b is given, then
// moved by f when given. Equal to copying, blend and the move loop one after the other.
[[gnu::always_inline]] inline void pose_body(torv::scene::Vertex* __restrict out,
                                             const torv::scene::Vertex* __restrict a, std::size_t n,
                                             const torv::scene::Vertex* __restrict b, std::size_t nb, float w,
                                             const float* __restrict f) {
    // Zero when b is null, which keeps both the loop below and pose_colors from reading through
    // it.
    const std::size_t blended = b ? std::min(n, nb) : 0;
    // Worked in locals and stored field by field: a whole-vertex copy through memory stalls.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a[i];
        float p[3] = {x.position[0], x.position[1], x.position[2]};
        float q[3] = {x.normal[0], x.normal[1], x.normal[2]};
        float t[2] = {x.uv[0], x.uv[1]};
        if (i < blended) {
            const auto& y = b[i];
            // Here p is both the start and the base of the blend, so at weight 1 it arrives at y
            // up to rounding.
            for (int k = 0; k < 3; ++k) p[k] = std::fma(y.position[k] - p[k], w, p[k]);
            for (int k = 0; k < 3; ++k) q[k] = std::fma(y.normal[k] - q[k], w, q[k]);
            for (int k = 0; k < 2; ++k) t[k] = std::fma(y.uv[k] - t[k], w, t[k]);
        }
        auto& o = out[i];
        if (f) {
            for (int c = 0; c < 3; ++c) {
                o.position[c] = p[0] * f[c] + p[1] * f[4 + c] + p[2] * f[8 + c] + f[12 + c];
                o.normal[c] = q[0] * f[c] + q[1] * f[4 + c] + q[2] * f[8 + c];
            }
        } else {
            for (int k = 0; k < 3; ++k) o.position[k] = p[k];
            for (int k = 0; k < 3; ++k) o.normal[k] = q[k];
        }
        o.uv[0] = t[0];
        o.uv[1] = t[1];
        // Stored for all vertices first; pose_colors then replaces the blended ones, and those
        // past b's end keep a's colour.
        o.color = x.color;
    }
    pose_colors(out, a, b, blended, w);
}

#if defined(__x86_64__)
// Two floats in the low lanes (the vertex's floats are only 4-aligned).
[[gnu::always_inline]] inline __m128 load2(const float* p) {
    double d;
    // A fixed-size memcpy avoids alignment and aliasing trouble.
    std::memcpy(&d, p, sizeof d);
    return _mm_castpd_ps(_mm_set_sd(d));
}
[[gnu::always_inline]] inline void store2(float* p, __m128 v) {
    // Writes exactly eight bytes, so the field after the uv pair is not touched.
    const double d = _mm_cvtsd_f64(_mm_castps_pd(v));
    std::memcpy(p, &d, sizeof d);
}

// pose_body's vertex loop with the three axes in one register: each lane does the same
// operations in the same order, so the results are the same bits.
[[gnu::target("fma")]] void pose_fma(torv::scene::Vertex* __restrict out, const torv::scene::Vertex* __restrict a,
                                     std::size_t n, const torv::scene::Vertex* __restrict b, std::size_t nb, float w,
                                     const float* __restrict f) {
    const std::size_t blended = b ? std::min(n, nb) : 0;
    const __m128 wv = _mm_set1_ps(w);
    __m128 r[4] = {};
    if (f)
        for (int k = 0; k < 4; ++k) r[k] = _mm_loadu_ps(f + 4 * k);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a[i];
        // The four-wide loads rely on position, normal and uv lying directly behind one another in
        // Vertex. Changing that layout would break this function.
        __m128 p = _mm_loadu_ps(x.position.data()); // with normal[0] above
        __m128 q = _mm_loadu_ps(x.normal.data());   // with uv[0] above
        __m128 t = load2(x.uv.data());
        if (i < blended) {
            const auto& y = b[i];
            p = _mm_fmadd_ps(_mm_sub_ps(_mm_loadu_ps(y.position.data()), p), wv, p);
            q = _mm_fmadd_ps(_mm_sub_ps(_mm_loadu_ps(y.normal.data()), q), wv, q);
            const __m128 yt = load2(y.uv.data());
            t = _mm_fmadd_ps(_mm_sub_ps(yt, t), wv, t);
        }
        if (f) {
            // The shuffles spread x, y and z over all lanes, and each scales its matrix row. The
            // sums are grouped as in pose_body; regrouping them could change the last bits.
            p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(p, p, 0x00), r[0]),
                                                 _mm_mul_ps(_mm_shuffle_ps(p, p, 0x55), r[1])),
                                      _mm_mul_ps(_mm_shuffle_ps(p, p, 0xAA), r[2])),
                           r[3]);
            q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(q, q, 0x00), r[0]),
                                      _mm_mul_ps(_mm_shuffle_ps(q, q, 0x55), r[1])),
                           _mm_mul_ps(_mm_shuffle_ps(q, q, 0xAA), r[2]));
        }
        auto& o = out[i];
        // Each store's fourth lane is overwritten by the next.
        _mm_storeu_ps(o.position.data(), p);
        _mm_storeu_ps(o.normal.data(), q);
        // Has to follow the normal's store, whose fourth lane has just overwritten uv[0].
        store2(o.uv.data(), t);
        o.color = x.color;
    }
    pose_colors(out, a, b, blended, w);
}
#endif
void pose_plain(torv::scene::Vertex* out, const torv::scene::Vertex* a, std::size_t n, const torv::scene::Vertex* b,
                std::size_t nb, float w, const float* f) {
    pose_body(out, a, n, b, nb, w, f);
}

// Writes a's vertices to out, blended toward b and moved by f where these are given; either may be
// null. out must not be the vertex list of a or b, because the inner loops assume they do not
// overlap.
void pose(std::vector<torv::scene::Vertex>& out, const Mesh& a, const Mesh* b, float w, const float* f) {
    // The buffer keeps its capacity between frames, so a slot that stays at the same size does not
    // allocate again.
    out.resize(a.vertices.size());
    const torv::scene::Vertex* bv = b ? b->vertices.data() : nullptr;
    const std::size_t nb = b ? b->vertices.size() : 0;
#if defined(__x86_64__)
    if (kHasFma) {
        pose_fma(out.data(), a.vertices.data(), a.vertices.size(), bv, nb, w, f);
        return;
    }
#endif
    pose_plain(out.data(), a.vertices.data(), a.vertices.size(), bv, nb, w, f);
}

} // namespace

// A quarter of the threads, from 1 to 3: 8 threads give 2 tasks, and 12 or more give 3. An unknown
// count of 0 gives 1.
unsigned AnimatedModels::task_count(unsigned threads) { return threads < 4 ? 1u : std::min(threads / 4, 3u); }

// Chooses the programs that can be animated, lists the register settings to decode, groups them,
// converts the groups and files the meshes as keys. The early returns leave no models, and meshes
// then returns nothing.
AnimatedModels::AnimatedModels(std::span<const std::uint8_t> set, float scale, const torv::vxm1::Options& options,
                               unsigned tasks) {
    if (!mdls::is_mdls(set)) return;
    const mdls::Header header = mdls::read_header(set);
    script_ = mdls::Script::parse(set);
    if (script_.code.empty()) return;
    state_.emplace(script_);
    const std::uint32_t time = script_.host_cell("time");
    const std::uint32_t delta = script_.host_cell("deltaT");
    // The script answers 0xFFFFFFFF for a cell it lacks; that is kept as -1, which tick tests
    // before writing the time.
    time_cell_ = time == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(time);
    delta_cell_ = delta == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(delta);

    std::vector<ProgramUse> uses;
    const std::uint64_t records = std::min<std::uint64_t>(header.models, script_.entries.size());
    for (std::uint64_t i = 0; i < records; ++i) {
        const auto& e = script_.entries[i];
        // A record with neither a tick nor a draw script has nothing of its own to run between
        // frames and is left out.
        if (e.tick < 0 && e.draw < 0) continue;
        // Model records are 40 bytes apart, and the word at offset 24 is where the program starts.
        const std::uint32_t start = u32_at(set, std::uint64_t(header.model_table) + 40 * i + 24);
        if (start == 0 || start >= set.size()) continue;
        ProgramUse use = walk(set, start);
        if (use.unsupported) continue;
        // A program that reads no index, no weight and no move has nothing to pose.
        if (use.a < 0 && use.weight < 0 && use.moves.empty()) continue;
        const bool layered = !use.layers.empty();
        // Limits a two-sided table to 256 keys, as each is decoded separately: 16 by 16 passes, 17
        // by 16 does not.
        if (!layered && use.b >= 0 && std::uint64_t(use.count_a) * use.count_b >= 257) continue;
        Animated m;
        m.record = static_cast<std::uint32_t>(i);
        m.index_a = use.a;
        m.weight_register = use.weight;
        m.index_b = layered ? -1 : use.b;
        m.count_b = layered || use.b < 0 ? 1 : use.count_b;
        m.moves = use.moves;
        m.attachment = use.moves.empty() ? kIdentity : use.attachment;
        // meshes multiplies detachment, moves and attachment in that order, so identity moves
        // cancel out, up to rounding, wherever the attachment can be inverted.
        m.detachment = affine_inverse(m.attachment);
        const std::uint32_t count_a = layered || use.a < 0 ? 1 : use.count_a;
        // One row per value of a, with count_b columns. For layered models this is a single slot
        // that later receives the base mesh.
        m.keys.resize(std::size_t(count_a) * m.count_b);
        for (const auto& l : use.layers) {
            Layer layer;
            layer.weight_register = l.weight;
            layer.index_register = l.index;
            layer.count = l.count;
            layer.keys.resize(std::size_t(std::max(l.count, 0)));
            m.layers.push_back(std::move(layer));
        }
        animated_.push_back(std::move(m));
        // Kept parallel to animated_: the same index refers to the same model in both, which the
        // batching below depends on.
        uses.push_back(std::move(use));
    }
    if (animated_.empty()) return;

    std::size_t largest = 1;
    bool two_pass = false;
    for (const auto& m : animated_) {
        if (m.index_b < 0) largest = std::max(largest, m.keys.size());
        // One weighted model without layers is enough to decode a second pass for all models
        // without layers.
        if (m.layers.empty() && m.weight_register >= 0) two_pass = true;
    }

    // The decode copy: offset-table words no animated program names are cleared.
    std::vector<std::uint8_t> copy(set.begin(), set.end());
    {
        // A word number means the same column in every block, so a column named by one animated
        // program is kept in all of them.
        std::set<std::uint32_t> named;
        for (const auto& u : uses) named.insert(u.words.begin(), u.words.end());
        const std::uint32_t entries = u16_at(set, 30);
        const std::uint32_t words = u16_at(set, 28);
        const std::uint64_t table = u32_at(set, 68);
        for (std::uint32_t e = 0; e < entries && words > 0; ++e) {
            if (table + 4 * std::uint64_t(e) + 4 > set.size()) break;
            const std::uint64_t block = u32_at(set, table + 4 * std::uint64_t(e));
            if (block == 0) continue;
            for (std::uint32_t k = 0; k < words; ++k) {
                const std::uint64_t at = block + 4 * std::uint64_t(k);
                // Later words of this block lie further on, so none of them can fit either.
                if (at + 4 > copy.size()) break;
                if (!named.count(k)) std::memset(copy.data() + at, 0, 4);
            }
        }
    }

    // The key loop lies outside the model loop, so neighbouring requests ask different models for
    // the same key and can share a conversion. Three models of 4 keys with compatible registers
    // take 4 batches instead of 12.
    std::vector<Decode> requests;
    for (int pass = 0; pass < (two_pass ? 2 : 1); ++pass)
        for (std::size_t k = 0; k < largest; ++k)
            for (std::size_t i = 0; i < animated_.size(); ++i) {
                const auto& m = animated_[i];
                if (!m.layers.empty() || m.index_b >= 0 || m.keys.size() <= k) continue;
                Decode d;
                d.model = i;
                d.pass = pass;
                if (m.index_a >= 0) d.index[std::uint32_t(m.index_a)] = std::int32_t(k);
                d.target = {i, -1, k, pass};
                requests.push_back(std::move(d));
            }
    for (std::size_t i = 0; i < animated_.size(); ++i) {
        const auto& m = animated_[i];
        if (!m.layers.empty() || m.index_b < 0) continue;
        for (std::size_t k = 0; k < m.keys.size(); ++k)
            for (int pass = 0; pass < (two_pass ? 2 : 1); ++pass) {
                Decode d;
                d.model = i;
                d.pass = pass;
                // Undoes the row-major key number. With count_b 3, key 7 is a = 2 and b = 1, and
                // meshes gets back to 2 * 3 + 1 = 7.
                d.index[std::uint32_t(m.index_a)] = std::int32_t(k / m.count_b);
                d.index[std::uint32_t(m.index_b)] = std::int32_t(k % m.count_b);
                d.target = {i, -1, k, pass};
                requests.push_back(std::move(d));
            }
    }
    // Each layered model's mesh with all layer weights and indices at zero, the reference that the
    // layers' changes are measured from.
    std::vector<Mesh> bases(animated_.size());
    for (std::size_t i = 0; i < animated_.size(); ++i) {
        const auto& m = animated_[i];
        if (m.layers.empty()) continue;
        // Builds a request in which a single layer is turned on and the others have weight 0 and
        // index 0, so the result shows that layer alone. A layer number past the end turns on
        // none, which gives the base.
        auto layered = [&](std::size_t layer, std::int32_t index, float weight) {
            Decode d;
            d.model = i;
            for (std::size_t l = 0; l < m.layers.size(); ++l) {
                d.weights[std::uint16_t(m.layers[l].weight_register)] = l == layer ? weight : 0.0f;
                d.index[std::uint32_t(m.layers[l].index_register)] = l == layer ? index : 0;
            }
            return d;
        };
        Decode base = layered(m.layers.size(), 0, 0.0f);
        base.target = {i, -2, 0, 0};
        requests.push_back(std::move(base));
        // Each layer key is decoded at weight 0 and at weight 1. A layer of 3 keys adds 6 requests
        // to the one for the base.
        for (std::size_t l = 0; l < m.layers.size(); ++l)
            for (std::int32_t j = 0; j < m.layers[l].count; ++j)
                for (int w = 0; w < 2; ++w) {
                    Decode d = layered(l, j, float(w));
                    d.target = {i, std::int32_t(l), std::size_t(j), w};
                    requests.push_back(std::move(d));
                }
    }

    std::vector<Batch> batches;
    // Puts each request into the first batch that fits. A register set to 1 can join one that has
    // it at 1 or does not name it, but not one that has it at 2.
    for (const auto& d : requests) {
        const std::uint32_t record = animated_[d.model].record;
        Batch* into = nullptr;
        if (!uses[d.model].exclusive)
            for (auto& b : batches) {
                if (b.exclusive || b.pass != d.pass || b.records.count(record)) continue;
                // Requests with layer weights and those without are kept in separate batches.
                if (b.weights.empty() != d.weights.empty()) continue;
                bool clash = false;
                for (const auto& [r, v] : d.index) {
                    const auto it = b.index.find(r);
                    clash = clash || (it != b.index.end() && it->second != v);
                }
                for (const auto& [r, v] : d.weights) {
                    const auto it = b.weights.find(r);
                    clash = clash || (it != b.weights.end() && it->second != v);
                }
                if (!clash) {
                    into = &b;
                    break;
                }
            }
        if (!into) {
            batches.emplace_back();
            // Taken after the append, since growing the vector moves the older batches.
            into = &batches.back();
            into->exclusive = uses[d.model].exclusive;
            into->pass = d.pass;
        }
        into->records.insert(record);
        for (const auto& [r, v] : d.index) into->index[r] = v;
        for (const auto& [r, v] : d.weights) into->weights[r] = v;
        into->targets.emplace_back(record, d.target);
    }

    const unsigned width = tasks > 0 ? tasks : task_count(std::thread::hardware_concurrency());
    // 64 times the set's size plus 64 MiB: a 1 MiB set may use 128 MiB.
    const std::uint64_t budget = 64 * std::uint64_t(set.size()) + (std::uint64_t(64) << 20);
    std::uint64_t spent = 0;
    // Declared after the copy and the batches, so it is destroyed first. The tasks refer to both,
    // and neither may change or move while one is running.
    std::vector<std::future<Built>> futures(batches.size());
    const std::uint32_t register_count = script_.register_count;
    auto start_task = [&](std::size_t i) {
        const Batch* b = &batches[i];
        auto job = [&copy, register_count, b, scale, options] {
            return convert(copy, register_count, *b, scale, options);
        };
        try {
            futures[i] = std::async(std::launch::async, job);
        } catch (const std::system_error&) {
            // When no thread can be started, the job runs on this thread as soon as its result is
            // asked for.
            futures[i] = std::async(std::launch::deferred, job);
        }
    };
    auto wait_all = [&] {
        // Futures not yet started, or whose result has been taken, are not valid and must not be
        // waited on.
        for (auto& f : futures)
            if (f.valid()) f.wait();
    };
    try {
        for (std::size_t i = 0; i < batches.size(); ++i) {
            // Keeps up to width batches under way: with a width of 3, reaching batch 4 makes sure
            // that 4, 5 and 6 are started. Results are taken in batch order, so texture numbers do
            // not depend on which task ends first.
            for (std::size_t j = i; j < batches.size() && j < i + width; ++j)
                if (!futures[j].valid()) start_task(j);
            Built built = futures[i].get();
            for (const auto& mesh : built.model.meshes) spent += mesh_bytes(mesh);
            // From this batch's texture numbers to those in textures_. Each texture is compared
            // with the shared list once per batch, however many primitives use it.
            std::map<std::int32_t, std::int32_t> remap;
            for (const auto& [record, target] : batches[i].targets) {
                Mesh mesh;
                // Takes the first mesh of the record's node. When there is none the mesh stays
                // empty, and meshes passes over an empty key.
                for (const auto& m : built.model.meshes)
                    if (m.node == std::int32_t(record)) {
                        mesh = m;
                        break;
                    }
                mesh.name = "node" + std::to_string(record);
                for (auto& p : mesh.primitives) {
                    if (p.texture < 0 || std::size_t(p.texture) >= built.model.textures.size()) {
                        p.texture = -1;
                    } else {
                        auto it = remap.find(p.texture);
                        if (it == remap.end()) {
                            const auto& t = built.model.textures[std::size_t(p.texture)];
                            std::int32_t at = -1;
                            for (std::size_t s = 0; s < textures_.textures.size() && at < 0; ++s)
                                if (same_texture(textures_.textures[s], t)) at = std::int32_t(s);
                            if (at < 0) {
                                at = std::int32_t(textures_.textures.size());
                                textures_.textures.push_back(t);
                            }
                            it = remap.emplace(p.texture, at).first;
                        }
                        p.texture = it->second;
                    }
                    // Clears the low two bits and sets bit 1 and 0x40, for primitives with bit 0
                    // set: flags of 5 become 0x46.
                    if (built.blend72.count(record) && (p.flags & 1u)) p.flags = (p.flags & ~3u) | 2u | 0x40u;
                }
                spent += mesh_bytes(mesh);
                // Counts both the converted models and the meshes copied out of them. The throw
                // goes to the handler below, which gives up all models.
                if (spent > budget) throw std::runtime_error("the poses pass their decode budget");
                auto& m = animated_[target.model];
                if (target.layer == -2)
                    bases[target.model] = std::move(mesh);
                else {
                    Key& key = target.layer < 0 ? m.keys[target.key]
                                                : m.layers[std::size_t(target.layer)].keys[target.key];
                    (target.pass == 0 ? key.first : key.second) = std::move(mesh);
                }
                ++decoded_;
            }
        }
    } catch (const std::exception& e) {
        // get() rethrows what a task threw, so failed conversions arrive here too. The tasks still
        // running use local data and have to end before the function returns.
        wait_all();
        torv::log_message(torv::LogLevel::Warn, "Animated models: %s; they stay still", e.what());
        animated_.clear();
        textures_.textures.clear();
        return;
    }

    for (std::size_t i = 0; i < animated_.size(); ++i) {
        auto& m = animated_[i];
        if (m.layers.empty()) continue;
        for (auto& l : m.layers)
            for (auto& k : l.keys) {
                // A key with other vertex or index counts cannot be blended with the base. Putting
                // the base in its place makes its difference zero, so that part of the layer has
                // no effect.
                if (!same_shape(k.first, bases[i])) k.first = bases[i];
                if (!same_shape(k.second, bases[i])) k.second = bases[i];
            }
        // meshes reads the base of a layered model from key 0.
        m.keys.assign(1, Key{bases[i], bases[i]});
    }
    for (auto& m : animated_)
        for (auto& k : m.keys) {
            // Without a second pass the second mesh was not decoded, and the first stands in for
            // it.
            if (!two_pass) k.second = k.first;
            // When the counts differ the second becomes the first, so the weight has no effect and
            // the first mesh's index list still fits.
            if (!same_shape(k.first, k.second)) k.second = k.first;
        }
    restart();
    torv::log_message(torv::LogLevel::Info, "Animated models: %zu of the set's, %d key shapes at most, %zu poses decoded",
                      animated_.size(), static_cast<int>(largest), decoded_);
}

// Takes models whose keys are already filled and decodes nothing. An empty script drops them,
// since there would be no state to pose them by.
AnimatedModels::AnimatedModels(mdls::Script script, std::vector<Animated> models)
    : script_(std::move(script)), animated_(std::move(models)) {
    if (script_.code.empty()) {
        animated_.clear();
        return;
    }
    const std::uint32_t time = script_.host_cell("time");
    const std::uint32_t delta = script_.host_cell("deltaT");
    time_cell_ = time == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(time);
    delta_cell_ = delta == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(delta);
    restart();
}

void AnimatedModels::restart() {
    if (script_.code.empty()) return;
    // A new state discards all register and host values from the run before.
    state_.emplace(script_);
    elapsed_ = 0;
    // During setup every host question is answered with 1e9, the value ask gives for distance when
    // there are no cars.
    const mdls::HostFunction far = [](std::uint16_t, std::span<const std::uint32_t>) { return 1e9f; };
    for (const auto& e : script_.entries)
        if (e.setup >= 0) mdls::run_script(script_, e.setup, *state_, far);
}

void AnimatedModels::tick(float seconds, std::span<const CarState> cars) {
    if (script_.code.empty() || !state_) return;
    // Advances by whole milliseconds and drops the fraction of each tick: a step of 1/60 s adds
    // 16.
    elapsed_ += std::trunc(double(seconds) * 1000.0);
    if (time_cell_ >= 0 && std::size_t(time_cell_) < state_->host.size())
        state_->host[std::size_t(time_cell_)] = static_cast<std::uint32_t>(static_cast<std::int32_t>(elapsed_));
    state_->set_host_f(delta_cell_, seconds);
    const mdls::HostFunction host = [this, cars](std::uint16_t q, std::span<const std::uint32_t> args) {
        return ask(q, args, cars);
    };
    // Runs after the host cells are written, so the scripts see the time of this tick.
    for (const auto& e : script_.entries)
        if (e.tick >= 0) mdls::run_script(script_, e.tick, *state_, host);
}

// Answers a script's question about the cars near a point. The arguments are raw float bits, the
// first three being the point; questions other than 0 to 2 give 0.
float AnimatedModels::ask(std::uint32_t question, std::span<const std::uint32_t> args,
                          std::span<const CarState> cars) const {
    if (args.size() < 3) return 0.0f;
    if (cars.empty()) return question <= 1 ? 1e9f : 0.0f;
    const float px = std::bit_cast<float>(args[0]), py = std::bit_cast<float>(args[1]),
                pz = std::bit_cast<float>(args[2]);
    if (question == 0) {
        float best = 1e9f;
        bool any = false;
        for (const auto& c : cars) {
            const float dx = px - c.position[0], dy = py - c.position[1], dz = pz - c.position[2];
            const float d = std::sqrt(std::fma(dz, dz, std::fma(dy, dy, dx * dx)));
            if (!any || d < best) best = d;
            any = true;
        }
        return best;
    }
    if (question == 1) {
        float best = 1e9f;
        bool any = false;
        for (const auto& c : cars) {
            const float dx = px - c.position[0], dy = py - c.position[1], dz = pz - c.position[2];
            // The velocity along the line from car to point, times the distance: positive when the
            // car approaches, negative when it leaves.
            const float vd = std::fma(c.velocity[2], dz, std::fma(c.velocity[1], dy, c.velocity[0] * dx));
            // A car that stands still or passes at a right angle has no usable time. The negated
            // test also drops NaN.
            if (!(std::fabs(vd) > 0.001f)) continue;
            // Squared distance over that product is the time to arrive: 20 units away at 10 per
            // second gives 400 / 200 = 2. The smallest magnitude wins and keeps its sign, so -1 is
            // chosen over 3.
            const float t = std::fma(dz, dz, std::fma(dy, dy, dx * dx)) / vd;
            if (!any || std::fabs(t) < std::fabs(best)) best = t;
            any = true;
        }
        return best;
    }
    if (question == 2 && args.size() >= 6) {
        const CarState* nearest = nullptr;
        float best = 0;
        for (const auto& c : cars) {
            const float dx = px - c.position[0], dy = py - c.position[1], dz = pz - c.position[2];
            const float d = std::fma(dz, dz, std::fma(dy, dy, dx * dx));
            // The first car is taken whatever its distance, and cars is not empty here, so nearest
            // is set after the loop.
            if (!nearest || d < best) {
                nearest = &c;
                best = d;
            }
        }
        const float rx = nearest->position[0] - px, rz = nearest->position[2] - pz;
        const float a3 = std::bit_cast<float>(args[3]), a5 = std::bit_cast<float>(args[5]);
        // The angle in the x-z plane from the direction in arguments 3 and 5 to the nearest car;
        // argument 4 is not used. With direction (0, 1) a car straight along +x gives half pi, and
        // one along +z gives 0.
        return std::atan2(std::fma(rx, a5, -(rz * a3)), std::fma(rx, a3, rz * a5));
    }
    return 0.0f;
}

// Builds one matrix from the current register values of the moves, so it has to run after the
// scripts that set them.
Matrix AnimatedModels::move_matrix(std::span<const Move> moves) const {
    Matrix result = kIdentity;
    auto reg = [this](std::uint64_t r) {
        // A register outside the state reads as 0.
        return state_ && r < state_->registers.size() ? std::bit_cast<float>(state_->registers[r]) : 0.0f;
    };
    constexpr float kRad = 0.017453292f;
    for (const auto& mv : moves) {
        const std::uint64_t r = mv.first_register;
        Matrix x = kIdentity;
        switch (mv.letter) {
        case 'D':
            for (int k = 0; k < 16; ++k) x[k] = reg(r + k);
            break;
        case 'E':
            x[12] = reg(r);
            x[13] = reg(r + 1);
            x[14] = reg(r + 2);
            break;
        case 'F':
            x[0] = reg(r);
            x[5] = reg(r + 1);
            x[10] = reg(r + 2);
            break;
        case 'H': {
            // The angle comes first and the axis in the next three registers. A zero axis leaves
            // the identity.
            const float ax = reg(r + 1), ay = reg(r + 2), az = reg(r + 3);
            const float len = std::sqrt(ax * ax + ay * ay + az * az);
            if (len > 0) x = rotation(reg(r) * kRad, ax / len, ay / len, az / len);
            break;
        }
        case 'I': x = rotation(reg(r) * kRad, 1, 0, 0); break;
        case 'J': x = rotation(reg(r) * kRad, 0, 1, 0); break;
        case 'K': x = rotation(reg(r) * kRad, 0, 0, 1); break;
        default: break;
        }
        // Later moves go on the left and act on the points first, as in walk. An 'E' followed by
        // an 'I' rotates the point and then shifts it.
        result = mul(x, result);
    }
    return result;
}

// Poses the models shown now and returns them packed at the front of posed_. The span points into
// that buffer, and the next call overwrites it.
std::span<const Mesh> AnimatedModels::meshes(std::span<const CarState> cars) {
    if (!state_ || animated_.empty()) return {};
    if (posed_.size() < animated_.size()) {
        posed_.resize(animated_.size());
        // Slots are handed out by the number shown so far, not by model. A slot may hold another
        // model next frame, which the remembered key pointer detects.
        posed_from_.resize(animated_.size(), nullptr);
    }
    std::size_t shown = 0;
    const mdls::HostFunction host = [this, cars](std::uint16_t q, std::span<const std::uint32_t> args) {
        return ask(q, args, cars);
    };
    auto int_reg = [this](std::int64_t r) {
        // A missing register reads as 0, so a model without an index register, stored as -1, uses
        // key 0.
        return r >= 0 && std::size_t(r) < state_->registers.size()
                   ? static_cast<std::int32_t>(state_->registers[std::size_t(r)])
                   : 0;
    };
    for (const auto& m : animated_) {
        if (m.record < script_.entries.size() && script_.entries[m.record].draw >= 0)
            mdls::run_script(script_, script_.entries[m.record].draw, *state_, host);
        std::size_t key = 0;
        if (m.layers.empty()) {
            const std::int64_t a = int_reg(m.index_a);
            if (m.index_b < 0) {
                // An index outside the table hides the model for this frame.
                if (a < 0 || std::size_t(a) >= m.keys.size()) continue;
                key = std::size_t(a);
            } else {
                const std::int64_t b = int_reg(m.index_b);
                // Each index is checked by itself, because the combined number could still look
                // valid: with count_b 3, a = 0 and b = 5 would land on the key for a = 1 and b =
                // 2.
                if (a < 0 || b < 0 || std::uint64_t(b) >= m.count_b || std::uint64_t(a) >= m.keys.size() / m.count_b)
                    continue;
                const std::uint64_t k = std::uint64_t(a) * m.count_b + std::uint64_t(b);
                if (k >= m.keys.size()) continue;
                key = std::size_t(k);
            }
        }
        if (key >= m.keys.size()) continue;
        const Key& chosen = m.keys[key];
        if (chosen.first.vertices.empty()) continue;
        Mesh& mesh = posed_[shown];
        mesh.name = chosen.first.name;
        mesh.lod = chosen.first.lod;
        mesh.node = chosen.first.node;
        mesh.transform = chosen.first.transform;
        // The index lists only change with the key the slot shows.
        if (posed_from_[shown] != &chosen) {
            mesh.indices.assign(chosen.first.indices.begin(), chosen.first.indices.end());
            mesh.primitives.assign(chosen.first.primitives.begin(), chosen.first.primitives.end());
            posed_from_[shown] = &chosen;
        }
        Matrix moved{};
        const float* f = nullptr;
        if (!m.moves.empty()) {
            // From left to right a point leaves the attachment space, takes the moves and returns
            // to it.
            moved = mul(mul(m.detachment, move_matrix(m.moves)), m.attachment);
            f = moved.data();
        }
        if (m.layers.empty()) {
            float w = 0;
            if (m.weight_register >= 0) {
                w = state_->register_f(std::uint64_t(m.weight_register));
                // Limits the weight to 0 to 1. NaN fails the comparison and becomes 0, which then
                // skips the second mesh altogether.
                w = w >= 0 ? std::min(w, 1.0f) : 0.0f;
            }
            pose(mesh.vertices, chosen.first, w > 0 ? &chosen.second : nullptr, w, f);
        } else {
            // Starts from the unmoved base. The move has to wait until the layers are added,
            // because their differences are in unmoved coordinates.
            pose(mesh.vertices, chosen.first, nullptr, 0, nullptr);
            for (const auto& l : m.layers) {
                const std::int64_t j = int_reg(l.index_register);
                // A bad index leaves out this layer alone, unlike the main index, which hides the
                // model.
                if (j < 0 || std::size_t(j) >= l.keys.size()) continue;
                float e = l.weight_register >= 0 ? state_->register_f(std::uint64_t(l.weight_register)) : 0.0f;
                e = std::clamp(e, 0.0f, 1.0f);
                // std::clamp passes NaN through, since both of its comparisons fail, so it is
                // caught separately.
                if (std::isnan(e)) e = 0;
                const Key& lk = l.keys[std::size_t(j)];
                // Adds the full step from the base to the key's weight-0 shape, then the share e
                // of the step to its weight-1 shape. With base 0, shapes 2 and 6 and e 0.5 this
                // layer adds 2 + 2 = 4.
                blend(mesh, m.keys[0].first, lk.first, 1.0f);
                blend(mesh, lk.first, lk.second, e);
            }
            if (f)
                for (auto& v : mesh.vertices) move_vertex(v, f);
        }
        ++shown;
    }
    return std::span<const Mesh>(posed_.data(), shown);
}

// Record numbers of all animated models in their stored order, including those that meshes
// currently leaves out.
std::vector<std::uint32_t> AnimatedModels::models() const {
    std::vector<std::uint32_t> r;
    r.reserve(animated_.size());
    for (const auto& m : animated_) r.push_back(m.record);
    return r;
}

} // namespace kelv::race
