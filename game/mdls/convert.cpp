/*
 * Rewrites an MDLS model set into the VXM1 layout. to_vxm1 copies the set and patches the draw
 * programs of the chosen models in place, noting which shapes they draw and under which blend
 * register. With those notes it rebuilds the shapes' packets through rewrite, which turns integer
 * vertex data into floats and applies skin, blending and colour scale. Programs that need longer
 * commands are copied after that. New data goes on the end of the buffer, so offsets into the
 * copied set stay valid, and the header is written last, once the table positions are known.
 */
#include "game/mdls/convert.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/vif.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kelv::mdls {

namespace {

// The float nearest 1/127, so a signed byte of 127 becomes 1.0 and -127 becomes -1.0.
constexpr float kRecip127 = std::bit_cast<float>(0x3C010204u);
// Integer texture coordinates count in 4096ths: 2048 becomes 0.5.
constexpr float kUvFactor = 1.0f / 4096.0f;

// ---- packets

struct Set {
    std::vector<std::array<float, 4>> entries;
    // Set once an unpack has landed here or the skin has replaced the set. emit_sets goes by this
    // flag, not by the number of entries.
    bool seen = false;
};
// The two vertex sets a packet can hold. The second sits 32 addresses above the first and is what
// the first is blended towards.
struct Sets {
    Set first;
    Set second;
};
struct Colours {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
};

// Rounds the size up to a multiple of `alignment` with zero bytes: 17 becomes 32 for an alignment
// of 16, while 32 stays as it is.
void pad_to(std::vector<std::uint8_t>& out, std::size_t alignment) {
    out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

// Builds the key under which unpacks that were not carried over are tallied, for example "V3-32
// @40" for vn 2, vl 0 and address 0x40.
std::string unpack_name(std::uint32_t vn, std::uint32_t vl, std::uint32_t addr) {
    static constexpr const char* kVectors[] = {"S", "V2", "V3", "V4"};
    static constexpr int kBits[] = {32, 16, 8, 4};
    char text[32];
    std::snprintf(text, sizeof text, "%s-%d @%02x", kVectors[vn & 3], kBits[vl & 3], addr);
    return text;
}

void left_out(ConvertStats& stats, std::uint32_t vn, std::uint32_t vl, std::uint32_t addr) {
    ++stats.left_out;
    ++stats.left_out_names[unpack_name(vn, vl, addr)];
}

// Packs the fields of a VIF unpack code. Three 32-bit entries of three components at address 0,
// unmasked, give 0x6803C000. The count has eight bits, so 256 is stored as 0, which rewrite reads
// back as 256.
std::uint32_t unpack_code(std::uint32_t vector_size, std::uint32_t width, std::uint32_t address, bool mask,
                          std::uint32_t count) {
    return (address & 0x3FFu) | 1u << 14 | 1u << 15 | (count & 0xFFu) << 16 | (width & 3u) << 24 |
           (vector_size & 3u) << 26 | (mask ? 1u << 28 : 0u) | 3u << 29;
}

void store_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The unpack's code word followed by room for `words` 32-bit words, returned.
std::uint8_t* open_unpack(Stream& stream, std::uint32_t code, std::size_t words) {
    // The returned pointer goes straight into the stream's vector, so it holds until the stream
    // next grows. Callers fill the whole room before opening another unpack.
    const std::size_t at = stream.bytes.size();
    stream.bytes.resize(at + 4 + 4 * words);
    store_u32(stream.bytes.data() + at, code);
    return stream.bytes.data() + at + 4;
}

// Writes 32-bit floats whatever width the data came in. Entries hold four components, but
// vector_size + 1 of them go out: 2 writes x, y and z and drops the fourth.
void emit_sets(Stream& stream, const Set& set, std::uint32_t vector_size, std::uint32_t address, bool mask) {
    if (!set.seen) return;
    const std::size_t components = vector_size + 1;
    const auto count = static_cast<std::uint32_t>(set.entries.size());
    std::uint8_t* at = open_unpack(stream, unpack_code(vector_size, 0, address, mask, count), set.entries.size() * components);
    for (const auto& e : set.entries)
        for (std::size_t k = 0; k < components; ++k, at += 4) store_u32(at, std::bit_cast<std::uint32_t>(e[k]));
}

void emit_colours(Stream& stream, const std::vector<std::uint32_t>& words, std::uint32_t address) {
    if (words.empty()) return;
    std::uint8_t* at = open_unpack(stream, unpack_code(3, 2, address, false, static_cast<std::uint32_t>(words.size())), words.size());
    for (std::uint32_t w : words) {
        store_u32(at, w);
        at += 4;
    }
}

// With weight 0 this is `first`. For 2 and 6 at weight 0.25 it gives 3. The fused form rounds the
// product and sum once.
float blend_component(float first, float second, float weight) { return std::fma(weight, second - first, first); }

// Blends the entries both sets have. Entries of the first beyond the second's length keep their
// values, and an empty set on either side leaves the first unchanged.
void blend_sets(Sets& sets, float weight) {
    if (sets.first.entries.empty() || sets.second.entries.empty()) return;
    const std::size_t n = std::min(sets.first.entries.size(), sets.second.entries.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            sets.first.entries[i][k] = blend_component(sets.first.entries[i][k], sets.second.entries[i][k], weight);
}

} // namespace

// `data` must already hold `count` entries of the given width, as nothing here converts it. The
// padding keeps the next code word on a 4-byte boundary: six single bytes are followed by two
// zeros.
void Stream::unpack(std::uint32_t vector_size, std::uint32_t width, std::uint32_t address, bool mask,
                    std::uint32_t count, std::span<const std::uint8_t> data) {
    torv::put_u32(bytes, unpack_code(vector_size, width, address, mask, count));
    bytes.insert(bytes.end(), data.begin(), data.end());
    pad_to(bytes, 4);
}

namespace {

// The rewrite, also telling whether the stream unpacks a second set (at 32, 96 or 160).
bool rewrite(std::span<const std::uint8_t> vif, float position_scale, bool fixed_point, float blend_weight,
             float colour_scale, Stream& stream, ConvertStats& stats, const SkinBlock* skin, bool& second_set) {
    // A first pass looks for the vertex count, because the split into first and second set below
    // depends on it and an unpack may come before the header that holds it. With several matching
    // headers the last one counts.
    const std::vector<torv::ps2::VifCommand> commands = torv::ps2::parse_vif(vif);
    std::uint32_t vertex_count = 0;
    for (const auto& c : commands) {
        if (!c.is_unpack()) continue;
        const torv::ps2::VifUnpack u = c.unpack();
        if (u.addr == 192 && u.vn == 2 && u.vl == 0 && u.data.size() >= 12)
            vertex_count = torv::ByteView(u.data).u32(0) & 0x7FFFu;
    }

    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> bytes;
    // The first run of single bytes in 64..127 is kept whole. Later runs are counted as left out,
    // not appended.
    bool bytes_taken = false;
    Sets positions, uvs, vectors64, vectors128;
    Colours colours;
    // Becomes true when the packet's vertex data had to be converted, replaced or blended. The
    // caller then knows that the original bytes no longer serve.
    bool marked = false;
    // `mode` and `row` are stream state: a command sets them and they apply to the following
    // unpacks until another command changes them.
    std::uint32_t mode = 0;
    std::array<std::uint32_t, 4> row{};

    for (const auto& c : commands) {
        const std::uint32_t cmd = c.command();
        if (cmd == 0x05) {
            mode = c.code & 3u;
            continue;
        }
        if (cmd == 0x30) {
            if (c.payload.size() >= 16)
                for (std::size_t k = 0; k < 4; ++k) row[k] = torv::ByteView(c.payload).u32(4 * k);
            continue;
        }
        if (!c.is_unpack()) continue;
        const torv::ps2::VifUnpack u = c.unpack();
        // The count field has eight bits, and 0 stands for 256.
        const std::uint32_t n = u.num == 0 ? 256 : u.num;
        const std::uint32_t a = u.addr;
        if (a == 192 && u.vn == 2 && u.vl == 0 && n == 1) {
            const auto h = torv::ByteView(u.data).sub(0, 12);
            header.insert(header.end(), h.begin(), h.end());
            continue;
        }
        if (a >= 64 && a < 128 && u.vn == 0 && u.vl == 2) {
            if (bytes_taken) {
                left_out(stats, u.vn, u.vl, a);
            } else {
                const auto b = torv::ByteView(u.data).sub(0, n);
                bytes.assign(b.begin(), b.end());
                bytes_taken = true;
            }
            continue;
        }
        // Addresses fall into windows starting at 0, 64 and 128, and `r` is the offset inside the
        // window. Addresses from 192 up also get base 128, but the range tests below reject them.
        const std::uint32_t base = a < 64 ? 0 : a < 128 ? 64 : 128;
        const std::uint32_t r = a - base;
        // The second set normally starts at offset 32, unless the first has more vertices than
        // that. With 20 vertices, offset 35 is entry 3 of the second set; with 40 vertices it is
        // entry 35 of the first.
        const bool first = r < 32 || r < vertex_count;
        const std::uint32_t index = first ? r : r - 32;
        if (a >= 128 && a < 192 && u.vn == 3 && u.vl == 2) {
            const auto data = torv::ByteView(u.data).sub(0, 4ull * n);
            auto& list = first ? colours.first : colours.second;
            // Grows to fit and leaves skipped entries zero, so unpacks may arrive in any order or
            // with gaps.
            if (list.size() < std::uint64_t{index} + n) list.resize(std::uint64_t{index} + n, 0);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::array<std::uint32_t, 4> ch{data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
                // Scales the first three channels and leaves the fourth alone. Results round to
                // the nearest whole number and are held to 0..255: 101 at 0.5 becomes 51, 200 at
                // 1.5 becomes 255.
                if (colour_scale != 1.0f)
                    for (std::size_t k = 0; k < 3; ++k) {
                        const float scaled = static_cast<float>(ch[k]) * colour_scale + 0.5f;
                        ch[k] = scaled >= 255.0f ? 255u : scaled > 0.0f ? static_cast<std::uint32_t>(scaled) : 0u;
                    }
                list[index + i] = ch[0] | ch[1] << 8 | ch[2] << 16 | ch[3] << 24;
            }
            continue;
        }
        Sets* target = nullptr;
        // True when the words are integers to be multiplied by `factor`, false when they already
        // hold float bits.
        bool converted = false;
        float factor = 1.0f;
        const bool narrow = u.vl != 0;
        // Positions and texture coordinates can be integers even at 32 bits, when the shape is
        // fixed point. The two vector arrays below count as integers only when narrower than 32
        // bits.
        if (a < 64 && u.vn == 2) {
            target = &positions;
            converted = fixed_point || narrow;
            factor = position_scale;
        } else if (a >= 64 && a < 128 && u.vn == 1) {
            target = &uvs;
            converted = fixed_point || narrow;
            factor = kUvFactor;
        } else if (a >= 64 && a < 128 && u.vn == 2) {
            target = &vectors64;
            converted = narrow;
            factor = kRecip127;
        } else if (a >= 128 && a < 192 && u.vn == 2) {
            target = &vectors128;
            converted = narrow;
            factor = kRecip127;
        }
        if (target == nullptr) {
            left_out(stats, u.vn, u.vl, a);
            continue;
        }
        if (converted) marked = true;
        // A set holds at most 64 entries, so an unpack reaching past that is dropped whole and
        // counted. Entry 60 with 4 more still fits; with 5 it does not.
        if (std::uint64_t{index} + n > 64) {
            left_out(stats, u.vn, u.vl, a);
            continue;
        }
        const auto words = torv::ps2::unpack_words(u);
        Set& set = first ? target->first : target->second;
        if (set.entries.size() < std::uint64_t{index} + n) set.entries.resize(std::uint64_t{index} + n);
        set.seen = true;
        // If fewer entries were decoded than the count announces, the remaining ones keep what
        // they held, which is zero when they are new.
        const std::size_t count = std::min<std::size_t>(n, words.size());
        const std::uint32_t components = u.vn + 1;
        std::array<float, 4>* entries = set.entries.data() + index;
        // Float data passes through bit for bit. The row offset does not apply to it, whatever the
        // mode.
        if (!converted) {
            for (std::size_t i = 0; i < count; ++i) {
                std::array<float, 4> e{};
                for (std::uint32_t k = 0; k < components; ++k) e[k] = std::bit_cast<float>(words[i][k]);
                entries[i] = e;
            }
        } else if (mode != 1 && mode != 2) {
            for (std::size_t i = 0; i < count; ++i) {
                std::array<float, 4> e{};
                for (std::uint32_t k = 0; k < components; ++k)
                    e[k] = static_cast<float>(static_cast<std::int32_t>(words[i][k])) * factor;
                entries[i] = e;
            }
        } else {
            // Offset by the row (mode 1), which mode 2 also accumulates into.
            for (std::size_t i = 0; i < count; ++i) {
                std::array<float, 4> e{};
                for (std::uint32_t k = 0; k < components; ++k) {
                    // The addition is unsigned, so it wraps modulo 2^32 before being read as
                    // signed. With row 100 and inputs 5, 5 and -3, mode 1 gives 105, 105 and 97,
                    // while mode 2 gives 105, 110 and 107. In mode 2 the sum carries on into the
                    // next converted unpack.
                    const std::uint32_t w = words[i][k] + row[k];
                    if (mode == 2) row[k] = w;
                    e[k] = static_cast<float>(static_cast<std::int32_t>(w)) * factor;
                }
                entries[i] = e;
            }
        }
    }

    // The skin block supplies positions and normals for the first set and replaces what the stream
    // gave. Texture coordinates and colours from the stream stay. This has to come before
    // blending, which reads the first set.
    if (skin != nullptr) {
        positions.first = Set{};
        vectors64.first = Set{};
        vectors128.first = Set{};
        positions.first.seen = true;
        for (const SkinVertex& v : skin->vertices) {
            positions.first.entries.push_back({v.position[0], v.position[1], v.position[2], 1.0f});
            if (skin->normals != 0) {
                // `normals` names the window the normals belong to: 64 selects the array there,
                // other nonzero values the one at 128, and 0 leaves both empty.
                Set& normals = skin->normals == 64 ? vectors64.first : vectors128.first;
                normals.seen = true;
                normals.entries.push_back({v.normal[0], v.normal[1], v.normal[2], 0.0f});
            }
        }
        marked = true;
    }

    // A negative weight means no blending, and both sets are then written out. Otherwise the
    // weight is capped at 1, and a packet without second positions is left as it is.
    if (blend_weight >= 0.0f && !positions.second.entries.empty()) {
        const float w = std::min(blend_weight, 1.0f);
        for (Sets* s : {&positions, &uvs, &vectors64, &vectors128}) blend_sets(*s, w);
        if (!colours.first.empty() && !colours.second.empty()) {
            const std::size_t n = std::min(colours.first.size(), colours.second.size());
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t out = 0;
                for (int k = 0; k < 4; ++k) {
                    const float f = static_cast<float>((colours.first[i] >> (8 * k)) & 0xFFu);
                    const float s = static_cast<float>((colours.second[i] >> (8 * k)) & 0xFFu);
                    // Adding 0.5 before the cast rounds to nearest: 100 and 200 at weight 0.25
                    // give 125.
                    const float b = blend_component(f, s, w) + 0.5f;
                    const std::uint32_t c = b >= 255.0f ? 255u : b > 0.0f ? static_cast<std::uint32_t>(b) : 0u;
                    out |= c << (8 * k);
                }
                colours.first[i] = out;
            }
        }
        // The second sets are now folded into the first. Clearing them, `seen` included, keeps
        // them out of the stream and makes `second_set` false below.
        for (Sets* s : {&positions, &uvs, &vectors64, &vectors128}) s->second = Set{};
        colours.second.clear();
        marked = true;
    }

    // Headers were gathered as 12 bytes apiece, so 24 bytes make a count of 2. The unpacks into
    // the window at 64 carry the mask bit; the others do not. The second sets follow at their
    // first set's address plus 32.
    if (!header.empty()) stream.unpack(2, 0, 192, false, static_cast<std::uint32_t>(header.size() / 12), header);
    emit_sets(stream, positions.first, 2, 0, false);
    if (!bytes.empty()) stream.unpack(0, 2, 64, true, static_cast<std::uint32_t>(bytes.size()), bytes);
    emit_sets(stream, vectors128.first, 2, 128, false);
    emit_colours(stream, colours.first, 128);
    emit_sets(stream, uvs.first, 1, 64, true);
    emit_sets(stream, vectors64.first, 2, 64, true);
    emit_sets(stream, positions.second, 2, 32, false);
    emit_sets(stream, vectors128.second, 2, 160, false);
    emit_colours(stream, colours.second, 160);
    emit_sets(stream, uvs.second, 1, 96, true);
    emit_sets(stream, vectors64.second, 2, 96, true);
    // The shape record stores packet sizes in units of 16 bytes, so an unpadded tail would be cut
    // off there.
    pad_to(stream.bytes, 16);
    // to_vxm1 turns this into bit 0x40 of the shape's flags.
    second_set = positions.second.seen || vectors128.second.seen || !colours.second.empty() || uvs.second.seen ||
                 vectors64.second.seen;
    if (marked) ++stats.packed;
    return marked;
}

} // namespace

// The entry for callers who need one packet rewritten; it drops the second-set result, which
// matters when a whole shape record is written.
bool rewrite_packet(std::span<const std::uint8_t> vif, float position_scale, bool fixed_point, float blend_weight,
                    float colour_scale, Stream& stream, ConvertStats& stats, const SkinBlock* skin) {
    bool second_set = false;
    return rewrite(vif, position_scale, fixed_point, blend_weight, colour_scale, stream, stats, skin, second_set);
}


namespace {

// ---- draw programs

constexpr const char* kInside = "MDLS draw program jumps inside a command";
// Covers both limits: a branch offset that does not fit 16 signed bits and an output larger than
// kMaxOutputBytes.
constexpr const char* kTooLong = "MDLS draw program too long to copy";

bool is_draw(std::uint8_t op) { return (op >= 2 && op <= 5) || op == 53; }

// Bytes of a command's fixed part: all of it but the tables of 6, 7, 10 and 77.
std::uint64_t command_head(std::uint8_t op) {
    switch (op) {
    case 0: return 1;
    case 6:
    case 77: return 4;
    case 7: return 18;
    case 8:
    case 10: return 2;
    case 9: return 3;
    default: return 1 + static_cast<std::uint64_t>(command_operand_bytes(op));
    }
}

// Length of the command at `pos`, or 0 when its fixed part or table does not fit in `size`.
std::uint64_t command_length(const std::vector<std::uint8_t>& out, std::uint64_t pos) {
    // The fixed part is checked first, since the table count is read from inside it. A 6 with
    // three cases takes 4 + 6 = 10 bytes, and a 10 with a count of 2 takes 2 + 24 + 2 = 28, its
    // branch offset in the last two.
    const std::uint64_t size = out.size();
    if (pos >= size) return 0;
    const std::uint8_t op = out[pos];
    std::uint64_t length = command_head(op);
    if (pos + length > size) return 0;
    if (op == 6 || op == 77) length = 4 + 2ull * out[pos + 3];
    else if (op == 7) length = 18 + 2ull * out[pos + 17];
    else if (op == 10) length = 4 + 12ull * out[pos + 1];
    return pos + length <= size ? length : 0;
}

std::int64_t s16_at(const std::vector<std::uint8_t>& out, std::uint64_t at) {
    return static_cast<std::int16_t>(torv::ByteView(out).u16(at));
}

// Each (field position, target) of a command's branches; `pos` and `length` are checked.
std::vector<std::pair<std::uint64_t, std::int64_t>> branches(const std::vector<std::uint8_t>& out, std::uint64_t pos,
                                                             std::uint64_t length) {
    // Offsets count from the offset field itself, not from the command's start or end. A 9 at
    // position 100 has its field at 101, so an offset of 20 leads to 121. Targets may come out
    // negative or past the end, which the callers test.
    std::vector<std::pair<std::uint64_t, std::int64_t>> b;
    const std::uint8_t op = out[pos];
    if (op == 8) {
        b.push_back({pos + 1, std::int64_t(pos + 1) + static_cast<std::int8_t>(out[pos + 1])});
    } else if (op == 9) {
        b.push_back({pos + 1, std::int64_t(pos + 1) + s16_at(out, pos + 1)});
    } else if (op == 6 || op == 77 || op == 7) {
        const std::uint64_t table = op == 7 ? pos + 18 : pos + 4;
        for (std::uint64_t f = table; f + 2 <= pos + length; f += 2) b.push_back({f, std::int64_t(f) + s16_at(out, f)});
    } else if (op == 10) {
        const std::uint64_t f = pos + length - 2;
        b.push_back({f, std::int64_t(f) + s16_at(out, f)});
    }
    return b;
}

// What is known along one path through a program. A copy goes with each queued branch, so a change
// on one path does not reach paths queued earlier.
struct PathState {
    // The blend register named by the last command 76 on the path, or -1 before one.
    std::int32_t blend = -1;
    bool hidden = false;
    std::int32_t depth = 0;
    // The operand of the last command in 68..70 or 72..75 still in force, or -1. It lapses when
    // the nesting level at which it was set, kept in `turned_depth`, is closed.
    std::int32_t turned = -1;
    std::int32_t turned_depth = 0;
};

// Gathered over the chosen models' programs before shapes are converted. When two draws name one
// shape under different registers, the one walked last decides.
struct PatchResult {
    std::set<std::uint32_t> shapes;
    std::map<std::uint32_t, std::int32_t> blend_registers;
};

// Blanks a command with the one-byte filler 1 instead of removing it, so nothing moves and the
// branch offsets around it stay right.
void fill(std::vector<std::uint8_t>& out, std::uint64_t pos, std::uint64_t length) {
    std::fill(out.begin() + std::ptrdiff_t(pos), out.begin() + std::ptrdiff_t(pos + length), std::uint8_t{1});
}

std::uint64_t checked_target(std::int64_t target, std::uint64_t size) {
    if (target < 0 || std::uint64_t(target) >= size) throw torv::FormatError(kProgramRunsPast);
    return std::uint64_t(target);
}

// `shapes` is the set's shape count.
void patch_program(std::vector<std::uint8_t>& out, std::uint64_t start, std::uint32_t shapes, const Scene& scene,
                   ConvertStats& stats, PatchResult& result) {
    // Follows the program from a work list instead of by recursion. `reached` keeps a target from
    // being queued twice and `walked` ends a path at a command already handled, so loops finish. A
    // command is therefore patched once, under the state of the path that first got there.
    std::vector<std::pair<std::uint64_t, PathState>> work{{start, PathState{}}};
    std::unordered_set<std::uint64_t> reached{start};
    std::unordered_set<std::uint64_t> walked;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    const auto push = [&](std::int64_t target, const PathState& state) {
        const std::uint64_t t = checked_target(target, out.size());
        if (reached.insert(t).second) work.push_back({t, state});
    };
    while (!work.empty()) {
        auto [pos, st] = work.back();
        work.pop_back();
        while (walked.insert(pos).second) {
            if (pos >= out.size()) throw torv::FormatError(kProgramRunsPast);
            const std::uint8_t op = out[pos];
            if (op > 90) throw torv::FormatError(kProgramUnknownCommand);
            const std::uint64_t length = command_length(out, pos);
            if (length == 0) throw torv::FormatError(kProgramRunsPast);
            ++stats.commands;
            if (op == 0) break;
            // An unconditional jump is followed at once with the same state; nothing after it is
            // walked unless another path leads there.
            if (op == 8 || op == 9) {
                pos = checked_target(branches(out, pos, length)[0].second, out.size());
                continue;
            }
            // A 7 with cases does not fall through, so the path ends after queueing them. With an
            // empty table it does, and the walk goes on.
            if (op == 7) {
                const auto b = branches(out, pos, length);
                if (b.empty()) {
                    pos += length;
                    continue;
                }
                for (const auto& [field, target] : b) push(target, st);
                break;
            }
            if (op == 10) {
                push(branches(out, pos, length)[0].second, st);
                pos += length;
                continue;
            }
            if (op == 6 || op == 77) {
                const auto b = branches(out, pos, length);
                // The cases are queued before anything is overwritten, because their offsets sit
                // in the bytes the replacement below changes. The cases that are not chosen are
                // walked and patched too.
                for (const auto& [field, target] : b) push(target, st);
                const std::uint32_t key = static_cast<std::uint32_t>(torv::ByteView(out).u16(pos + 1));
                const std::int64_t count = std::int64_t(b.size());
                // Finds the stretch of code belonging to the kept callback: from its lowest case
                // to the target of the jump right after the table. Cases at 120, 160 and 200 with
                // a jump to 260 give 120 up to but not including 260. Without such a jump no
                // stretch is recorded.
                if (op == 6 && scene.kept_callback >= 0 && std::uint32_t(scene.kept_callback) == key && count > 0) {
                    std::int64_t first = b[0].second;
                    for (const auto& e : b) first = std::min(first, e.second);
                    const std::uint64_t after = pos + length;
                    if (after < out.size() && (out[after] == 8 || out[after] == 9)) {
                        const std::uint64_t jl = command_length(out, after);
                        if (jl != 0) {
                            const std::int64_t end = branches(out, after, jl)[0].second;
                            if (first < end) kept.push_back({std::uint64_t(first), std::uint64_t(end)});
                        }
                    }
                }
                // This leaves a 6 as a live choice. A 77 is resolved in either case, as its key is
                // a register number.
                if (op == 6 && !scene.fix_callbacks) {
                    pos += length;
                    continue;
                }
                // A 77 whose register is not among the scene's takes case 0.
                std::int64_t chosen = 0;
                if (op == 6) {
                    const auto it = scene.callbacks.find(static_cast<std::uint16_t>(key));
                    chosen = it != scene.callbacks.end() ? it->second : scene.default_case;
                } else if (key < scene.registers.size()) {
                    chosen = static_cast<std::int32_t>(scene.registers[key]);
                }
                ++stats.replaced;
                // No such case: the whole command is blanked and execution runs on to what follows
                // the table.
                if (chosen < 0 || chosen >= count) {
                    fill(out, pos, length);
                } else {
                    // The table becomes filler 1 and a jump 9 whose offset field is at pos + 2,
                    // while the case's own field was at pos + 4 + 2 * chosen. The difference is
                    // added: case 1 with offset 40 leads to pos + 46, so the jump gets 44. A
                    // command with one case already has six bytes, so the four written fit.
                    const std::int64_t offset = 2 + 2 * chosen + s16_at(out, pos + 4 + 2 * std::uint64_t(chosen));
                    if (offset < -32768 || offset > 32767) throw torv::FormatError(kTooLong);
                    out[pos] = 1;
                    out[pos + 1] = 9;
                    torv::put_le16_at(out, pos + 2, static_cast<std::uint16_t>(offset));
                }
                pos += length;
                continue;
            }
            if (op == 12) ++st.depth;
            // Closing a level drops a turn set at that level or deeper and keeps one set outside.
            // After 12, a 68 and 13 the turn is gone; after a 68, 12 and 13 it is still in force.
            if (op == 13 && st.depth > 0) {
                const std::int32_t before = st.depth;
                --st.depth;
                if (st.turned_depth >= before) st.turned = -1;
            }
            if ((op >= 68 && op <= 70) || (op >= 72 && op <= 75)) {
                st.turned = static_cast<std::int32_t>(torv::ByteView(out).u16(pos + 1));
                st.turned_depth = st.depth;
            }
            if (is_draw(op)) {
                // A `scene.turned` of -2 applies no filter, -1 keeps draws with no turn in force,
                // and another value keeps draws under just that turn.
                const bool turned_away = scene.turned != -2 && ((scene.turned == -1 && st.turned >= 0) ||
                                                                 (scene.turned != -1 && st.turned != scene.turned));
                if (turned_away || st.hidden) {
                    fill(out, pos, length);
                    ++stats.replaced;
                    pos += length;
                    continue;
                }
                // Surviving draws are remembered because the kept stretches may be found later in
                // the walk; the loop at the end decides on them.
                draws.push_back({pos, length});
                if (op != 2 && op != 3) {
                    // The shape number is one byte for a 4 and 16 bits for 5 and 53. A 53 also has
                    // a count: first 10 and count 4 cover shapes 10 to 13.
                    std::uint32_t first = op == 4 ? out[pos + 1] : static_cast<std::uint32_t>(torv::ByteView(out).u16(pos + 1));
                    std::uint32_t n = op == 53 ? static_cast<std::uint32_t>(torv::ByteView(out).u16(pos + 3)) : 1;
                    // Only the set's shapes are looked up later; a 53's count may name thousands more.
                    const std::uint32_t end = std::min(first + n, shapes);
                    for (std::uint32_t s = first; s < end; ++s) {
                        if (!scene.models.empty()) result.shapes.insert(s);
                        if (!scene.blends.empty() && st.blend >= 0) result.blend_registers[s] = st.blend;
                    }
                }
                pos += length;
                continue;
            }
            // Evaluated when the scene supplies registers. The draws after it stay visible if the
            // register, read as a float, is above zero; a register out of range hides them, as
            // does a NaN.
            if (op == 84 && !scene.registers.empty()) {
                const std::uint32_t reg = static_cast<std::uint32_t>(torv::ByteView(out).u16(pos + 7));
                st.hidden = !(reg < scene.registers.size() && std::bit_cast<float>(scene.registers[reg]) > 0.0f);
            }
            if (op == 82 && !scene.registers.empty())
                st.hidden = !(torv::ByteView(out).f32(pos + 13) > 0.0f);
            if (op == 76) st.blend = static_cast<std::int32_t>(torv::ByteView(out).u16(pos + 1));
            // Slots 0 to 15 can be given a list by the scene. The slot number is read from the
            // same byte that the list number then replaces. A slot with a negative entry falls
            // through to the blanking below.
            if (op == 80 && out[pos + 1] <= 15 && scene.lists[out[pos + 1]] >= 0) {
                out[pos] = 43;
                out[pos + 1] = static_cast<std::uint8_t>(scene.lists[out[pos + 1]] & 0xFF);
                ++stats.replaced;
            } else if (!(op < 56 || op == 86 || op == 87)) {
                fill(out, pos, length);
                ++stats.replaced;
            }
            pos += length;
        }
    }
    // Runs after the whole walk, when the stretches are complete. If none was found, every
    // remaining draw of this program is blanked.
    if (scene.kept_callback >= 0)
        for (const auto& [pos, length] : draws) {
            const bool inside = std::any_of(kept.begin(), kept.end(),
                                            [p = pos](const auto& r) { return p >= r.first && p < r.second; });
            if (!inside) fill(out, pos, length);
        }
}

// Tells whether an 86 or 87 can be reached, so that programs without one are not copied. Unknown
// commands and targets outside the bytes end a path quietly here instead of throwing.
bool needs_relink(const std::vector<std::uint8_t>& out, std::uint64_t start) {
    std::vector<std::uint64_t> work{start};
    std::unordered_set<std::uint64_t> walked;
    const torv::ByteView view(out);
    while (!work.empty()) {
        std::uint64_t pos = work.back();
        work.pop_back();
        while (pos < out.size() && walked.insert(pos).second) {
            const std::uint8_t op = out[pos];
            if (op > 90) break;
            if (op == 86 || op == 87) return true;
            if (!view.has(pos, command_head(op))) break;
            if (op == 0) break;
            const std::uint64_t length = command_length(out, pos);
            if (length == 0) throw torv::FormatError(torv::kReadPastEnd);  // a table running past the bytes
            const auto b = branches(out, pos, length);
            if (op == 8 || op == 9) {
                if (b[0].second < 0) break;
                pos = std::uint64_t(b[0].second);
                continue;
            }
            for (const auto& [field, target] : b)
                if (target >= 0) work.push_back(std::uint64_t(target));
            if (op == 7 && !b.empty()) break;
            pos += length;
        }
    }
    return false;
}

// Appends a copy of the reachable program in which commands may change length, and returns its
// start. The original bytes stay where they are, as growing them in place would shift the data
// behind.
std::uint64_t relink_program(std::vector<std::uint8_t>& out, std::uint64_t start) {
    // Ordered by position on purpose: a command that falls through must be followed in the copy by
    // the same command as before.
    std::map<std::uint64_t, std::uint64_t> commands;  // old position -> old length
    std::vector<std::uint64_t> work{start};
    while (!work.empty()) {
        std::uint64_t pos = work.back();
        work.pop_back();
        while (!commands.contains(pos)) {
            if (pos >= out.size()) throw torv::FormatError(kProgramRunsPast);
            const std::uint8_t op = out[pos];
            if (op > 90) throw torv::FormatError(kProgramUnknownCommand);
            const std::uint64_t length = command_length(out, pos);
            if (length == 0) throw torv::FormatError(kProgramRunsPast);
            commands.emplace(pos, length);
            if (op == 0) break;
            const auto b = branches(out, pos, length);
            for (const auto& [field, target] : b) work.push_back(checked_target(target, out.size()));
            if (op == 8 || op == 9 || (op == 7 && !b.empty())) break;
            pos += length;
        }
    }
    // A target inside another command would copy bytes twice under two readings.
    std::uint64_t covered = 0;
    // A command at 100 of length 5 covers up to 105, so another one starting at 103 is refused.
    for (const auto& [pos, length] : commands) {
        if (pos < covered) throw torv::FormatError(kInside);
        covered = pos + length;
    }
    pad_to(out, 16);
    const std::uint64_t base = out.size();
    std::unordered_map<std::uint64_t, std::uint64_t> moved;
    std::uint64_t at = base;
    // New positions are worked out for the whole program first, since a branch may lead forward to
    // a command not yet written. The lengths here must match what the copying loop below writes:
    // ten bytes for 86 and 87, and three for an 8, which becomes a 9.
    for (const auto& [pos, length] : commands) {
        moved.emplace(pos, at);
        const std::uint8_t op = out[pos];
        at += (op == 86 || op == 87) ? 10 : op == 8 ? 3 : length;
    }
    std::vector<std::uint8_t> copy;
    if (at > kMaxOutputBytes) throw torv::FormatError(kTooLong);
    copy.reserve(at - base);
    // Appends the new offset at the end of `copy`, so `new_field` must be the position where that
    // end will lie in `out`. A command moved to 1000 with its field at 981 gets 19.
    const auto retarget = [&](std::int64_t old_target, std::uint64_t new_field) {
        const auto it = old_target >= 0 ? moved.find(std::uint64_t(old_target)) : moved.end();
        if (it == moved.end()) throw torv::FormatError(kInside);
        const std::int64_t offset = std::int64_t(it->second) - std::int64_t(new_field);
        if (offset < -32768 || offset > 32767) throw torv::FormatError(kTooLong);
        copy.push_back(static_cast<std::uint8_t>(offset));
        copy.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(offset) >> 8));
    };
    for (const auto& [pos, length] : commands) {
        const std::uint8_t op = out[pos];
        const auto b = branches(out, pos, length);
        const std::uint64_t here = base + copy.size();
        // Both become a 54 with the float 1.0 followed by a 50, whose operand is 0.0 for 86 and
        // the bits of -0.0 for 87.
        if (op == 86 || op == 87) {
            copy.push_back(54);
            torv::put_u32(copy, 0x3F800000u);
            copy.push_back(50);
            torv::put_u32(copy, op == 86 ? 0u : 0x80000000u);
        } else if (op == 8 || op == 9) {
            copy.push_back(9);
            retarget(b[0].second, here + 1);
        } else if (op == 6 || op == 77 || op == 7 || op == 10) {
            // The part before the offsets is copied unchanged: for a 10 that is everything but its
            // last two bytes. The offsets are then written anew one by one.
            const std::uint64_t head = op == 7 ? 18 : op == 10 ? length - 2 : 4;
            copy.insert(copy.end(), out.begin() + std::ptrdiff_t(pos), out.begin() + std::ptrdiff_t(pos + head));
            for (const auto& [field, target] : b) retarget(target, base + copy.size());
        } else {
            copy.insert(copy.end(), out.begin() + std::ptrdiff_t(pos), out.begin() + std::ptrdiff_t(pos + length));
        }
    }
    if (base + copy.size() > kMaxOutputBytes) throw torv::FormatError(kTooLong);
    out.insert(out.end(), copy.begin(), copy.end());
    return base;
}

} // namespace

std::vector<std::uint8_t> to_vxm1(std::span<const std::uint8_t> bytes, ConvertStats* stats_in, const Scene& scene) {
    const Header h = read_header(bytes);
    // Counts go here when the caller wants no statistics, so the code below need not test for
    // null.
    ConvertStats own;
    ConvertStats& stats = stats_in != nullptr ? *stats_in : own;
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(h.size));
    // Views the input, not `out`, so the reads below see the original values even after `out` has
    // been patched or reallocated.
    const torv::ByteView set(bytes.first(h.size));

    // An empty model list selects every model. Numbers beyond the set's models are ignored.
    std::vector<bool> selected(h.models, scene.models.empty());
    for (std::uint32_t m : scene.models)
        if (m < h.models) selected[m] = true;
    std::vector<std::uint32_t> programs(h.models, 0);
    PatchResult patched;
    for (std::uint32_t m = 0; m < h.models; ++m) {
        // The word at byte 24 of a model record is its program's offset; 0 means it has none.
        programs[m] = set.u32(std::uint64_t{h.model_table} + kModelRecordSize * m + 24);
        if (programs[m] != 0 && selected[m]) patch_program(out, programs[m], h.shapes, scene, stats, patched);
    }

    std::vector<std::uint32_t> shape_offsets(h.shapes, 0);
    for (std::uint32_t s = 0; s < h.shapes; ++s) {
        const std::uint64_t record = set.u32(std::uint64_t{h.shape_table} + 4ull * s);
        if (!set.has(record, 16)) throw torv::FormatError("MDLS: shape out of range");
        // Stored before the skip below, so a shape that is not drawn still points at its original
        // record.
        shape_offsets[s] = static_cast<std::uint32_t>(record);
        if (!scene.models.empty() && !patched.shapes.contains(s)) continue;
        const std::uint16_t flags = set.u16(record + 8);
        const std::uint32_t packets = set.u16(record + 10);
        if (!set.has(record + 16, 8ull * packets)) throw torv::FormatError("MDLS: shape packets out of range");
        ++stats.shapes;
        // The scene's general weight applies unless the shape was drawn under a blend register for
        // which the scene has a weight of its own.
        float weight = scene.blend;
        if (const auto reg = patched.blend_registers.find(s); reg != patched.blend_registers.end())
            if (const auto b = scene.blends.find(static_cast<std::uint16_t>(reg->second)); b != scene.blends.end())
                weight = b->second;
        const float scale = set.f32(record + 4);
        // The flag counts only together with a positive scale; otherwise 32-bit positions are
        // taken as floats.
        const bool fixed_point = (flags & 0x80u) != 0 && scale > 0.0f;
        const bool skinned = (flags & 0x8000u) != 0;
        std::vector<Stream> streams(packets);
        // A colour scale changes bytes without marking a packet, so it forces the rewrite from
        // here.
        bool rewrite_shape = packets > 0 && scene.colour_scale != 1.0f;
        bool second_set = false;
        for (std::uint32_t k = 0; k < packets; ++k) {
            const std::uint64_t entry = record + 16 + 8ull * k;
            const std::uint64_t data = record + set.u32(entry);
            const std::uint64_t size = 16ull * set.u16(entry + 4);
            if (!set.has(data, size)) throw torv::FormatError("MDLS: packet out of range");
            ++stats.packets;
            std::optional<SkinBlock> skin;
            // The skin block begins directly after the packet's own data.
            if (skinned) skin = read_skin_block(bytes.first(h.size), data + size, (flags & 0x2000u) != 0);
            bool second = false;
            if (mdls::rewrite(set.sub(data, size), scale, fixed_point, weight, scene.colour_scale, streams[k], stats,
                              skin ? &*skin : nullptr, second))
                rewrite_shape = true;
            second_set = second_set || second;
        }
        // Clears 0x20, 0x40 and 0x80, and for a skinned shape 0x2000, 0x4000 and 0x8000 as well,
        // since the data is no longer fixed point or skinned. 0xA084 becomes 0x0004, or 0x0044 if
        // a second set remains.
        const std::uint16_t new_flags =
            static_cast<std::uint16_t>((flags & (skinned ? 0x1F1Fu : 0xFF1Fu)) | (second_set ? 0x40u : 0u));
        // No packet needed converting, so the original ones stay in place and the new streams are
        // discarded. Flags and scale are updated in the old record.
        if (!rewrite_shape) {
            torv::put_le16_at(out, record + 8, new_flags);
            torv::put_le32_at(out, record + 4, 0);
            continue;
        }
        for (const Stream& stream : streams)
            if (stream.bytes.size() >= kMaxPacketBytes) throw torv::FormatError("MDLS: packet too large");
        pad_to(out, 16);
        const std::uint64_t at = out.size();
        // The record's head rounded up to 16: three packets need 16 + 24 = 40 bytes and get 48, so
        // the first packet starts aligned.
        const std::uint64_t head = (16 + 8ull * packets + 15) / 16 * 16;
        out.resize(at + head, 0);
        torv::put_le16_at(out, at + 8, new_flags);
        torv::put_le16_at(out, at + 10, static_cast<std::uint16_t>(packets));
        torv::put_le16_at(out, at + 12, set.u16(record + 12));
        torv::put_le16_at(out, at + 14, set.u16(record + 14));
        for (std::uint32_t k = 0; k < packets; ++k) {
            const std::uint64_t entry = at + 16 + 8ull * k;
            // Packet offsets count from the start of their shape record, so they are taken just
            // before the packet is appended.
            torv::put_le32_at(out, entry, static_cast<std::uint32_t>(out.size() - at));
            torv::put_le16_at(out, entry + 4, static_cast<std::uint16_t>(streams[k].bytes.size() / 16));
            torv::put_le16_at(out, entry + 6, set.u16(record + 16 + 8ull * k + 6));
            out.insert(out.end(), streams[k].bytes.begin(), streams[k].bytes.end());
        }
        shape_offsets[s] = static_cast<std::uint32_t>(at);
    }

    // Materials drawn only by kind-4 shapes get at least 6.0 at byte 64.
    std::vector<std::uint8_t> use(h.materials, 0);
    // Taken after the last packet was appended, because growing `out` could move its bytes and
    // leave the view dangling.
    const torv::ByteView output(out);
    for (std::uint32_t offset : shape_offsets) {
        if (!output.has(offset, 16)) continue;
        const bool kind4 = (output.u16(offset + 8) & 0x1Fu) == 4;
        const std::uint32_t packets = output.u16(offset + 10);
        for (std::uint32_t k = 0; k < packets && output.has(offset + 16 + 8ull * k, 8); ++k) {
            // The material number plus one sits above the low nine bits: 1536 is 3 * 512 and names
            // material 2. Values below 512 and the number 127 name none.
            const std::uint32_t r = output.u16(offset + 16 + 8ull * k + 6);
            if (r < 512 || r / 512 == 127) continue;
            const std::uint32_t m = r / 512 - 1;
            if (m < h.materials) use[m] |= kind4 ? 1 : 2;
        }
    }
    // The variations have material tables of their own, so the same change goes into those as well
    // as the main one.
    std::vector<std::uint64_t> tables{h.material_table};
    for (std::uint32_t v = 0; v < h.variations; ++v) {
        const std::uint64_t entry = std::uint64_t{h.variation_table} + 4ull * v;
        if (output.has(entry, 4)) tables.push_back(output.u32(entry));
    }
    for (std::uint32_t m = 0; m < h.materials; ++m) {
        if (use[m] != 1) continue;
        for (std::uint64_t table : tables) {
            const std::uint64_t field = table + kMaterialRecordSize * m + 64;
            if (!torv::ByteView(out).has(table + kMaterialRecordSize * m, kMaterialRecordSize)) continue;
            if (torv::ByteView(out).f32(field) < 6.0f) torv::put_le32_at(out, field, std::bit_cast<std::uint32_t>(6.0f));
        }
    }

    // Models sharing a program share its copy, so a table of many models naming one program
    // cannot multiply the output.
    std::unordered_map<std::uint32_t, std::uint32_t> relinked;
    // Follows the patching, so that the copies contain the patched commands.
    for (std::uint32_t m = 0; m < h.models; ++m) {
        if (!selected[m] || programs[m] == 0) continue;
        if (const auto done = relinked.find(programs[m]); done != relinked.end()) {
            programs[m] = done->second;
            continue;
        }
        const std::uint32_t old = programs[m];
        if (needs_relink(out, old)) programs[m] = static_cast<std::uint32_t>(relink_program(out, old));
        relinked.emplace(old, programs[m]);
    }

    pad_to(out, 16);
    if (!scene.models.empty() && scene.empty_others) {
        // Sixteen zero bytes serve as an empty program, since command 0 ends a program at once.
        // The unselected models share it.
        const auto empty = static_cast<std::uint32_t>(out.size());
        out.resize(out.size() + 16, 0);
        for (std::uint32_t m = 0; m < h.models; ++m)
            if (!selected[m]) programs[m] = empty;
    }
    const auto program_table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t p : programs) torv::put_u32(out, p);
    pad_to(out, 16);
    const auto bounds_table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t m = 0; m < h.models; ++m) {
        const std::uint64_t record = std::uint64_t{h.model_table} + kModelRecordSize * m;
        // Four words per model, reordered: the record's bytes 12, 16 and 20 come first and byte 8
        // last. At 16 bytes a model, the shape table after them stays aligned.
        for (std::uint64_t at : {record + 12, record + 16, record + 20, record + 8}) torv::put_u32(out, set.u32(at));
    }
    const auto shape_table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t s : shape_offsets) torv::put_u32(out, s);
    const std::uint32_t first_list = h.lists != 0 ? set.u32(h.list_table) : 0;
    // Positions are stored as 32-bit offsets, so a larger output is refused before the header is
    // written.
    if (out.size() > 0xFFFFFFFFull) throw torv::FormatError("MDLS: packet too large");

    // The old header gives way to the new one. Fields not set below remain zero, and the table
    // offsets for lists and variations are 0 when the set has none.
    std::fill(out.begin(), out.begin() + 68, std::uint8_t{0});
    std::memcpy(out.data(), "VXM1", 4);
    torv::put_le16_at(out, 16, static_cast<std::uint16_t>(h.models));
    torv::put_le16_at(out, 18, static_cast<std::uint16_t>(h.shapes));
    torv::put_le16_at(out, 20, static_cast<std::uint16_t>(h.materials));
    torv::put_le16_at(out, 22, static_cast<std::uint16_t>(h.texture_sets));
    torv::put_le16_at(out, 24, static_cast<std::uint16_t>(h.lists));
    torv::put_le16_at(out, 26, static_cast<std::uint16_t>(h.variations));
    torv::put_le32_at(out, 32, program_table);
    torv::put_le32_at(out, 36, shape_table);
    torv::put_le32_at(out, 40, h.material_table);
    torv::put_le32_at(out, 44, first_list);
    torv::put_le32_at(out, 48, bounds_table);
    torv::put_le32_at(out, 52, h.lists != 0 ? h.list_table : 0);
    torv::put_le32_at(out, 56, h.variations != 0 ? h.variation_table : 0);
    return out;
}

} // namespace kelv::mdls
