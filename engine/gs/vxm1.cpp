/*
 * Reads a VXM1 container into tables of nodes, materials, chunks with their packets, matrices,
 * animators and texture sets. parse takes counts and table offsets from the header and follows
 * them, checking ranges as it goes and charging table entries to one shared budget, so that
 * overlapping tables cannot make the result grow without bound. Chunks have to be read before
 * matrices, because their offsets help to find where the matrices end. Texture lists don't hold
 * offsets but indexes into one list of distinct texture sets. animated_nodes works later on the
 * parsed tables and maps animator targets back to nodes.
 */
#include "engine/gs/vxm1.h"

#include "engine/base/error.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace torv::vxm1 {

namespace {

constexpr const char* kMaterialRange = "VXM1 material out of range";
constexpr const char* kPacketRange = "VXM1 packet out of range";
constexpr const char* kAnimatorRange = "VXM1 animator out of range";
constexpr const char* kTextureSetRange = "VXM1 texture set out of range";

// Every table entry spends one unit of a budget of one unit per container byte; a
// well-formed container spends at least four bytes per entry.
class EntryBudget {
public:
    explicit EntryBudget(std::uint64_t units) : left_(units) {}
    // The comparison comes before the subtraction, so left_ cannot wrap. The caller supplies the
    // text, so the error names the table that ran out.
    void spend(std::uint64_t units, const char* text) {
        if (units > left_) throw FormatError(text);
        left_ -= units;
    }

private:
    std::uint64_t left_;
};

Material read_material(const ByteView& view, std::uint64_t at) {
    // Only the bytes that are read must exist; the last record need not be present up to its full
    // stride.
    if (!view.has(at, Vxm1::kMaterialBytesRead)) throw FormatError(kMaterialRange);
    Material m;
    for (std::size_t w = 0; w < m.values.size(); ++w) m.values[w] = view.f32(at + 4 * w);
    m.flags = view.u32(at + 68);
    return m;
}

} // namespace

Vxm1::Vxm1(Vxm1&& other) noexcept { *this = std::move(other); }

// The tables are moved and left empty in other, while bytes is merely a view: both objects then
// refer to the same data, which neither owns.
Vxm1& Vxm1::operator=(Vxm1&& other) noexcept {
    if (this == &other) return *this;
    bytes = other.bytes;
    nodes = std::exchange(other.nodes, {});
    node_floats = std::exchange(other.node_floats, {});
    chunks = std::exchange(other.chunks, {});
    materials = std::exchange(other.materials, {});
    material_sets = std::exchange(other.material_sets, {});
    texture_sets = std::exchange(other.texture_sets, {});
    texture_lists = std::exchange(other.texture_lists, {});
    animators = std::exchange(other.animators, {});
    matrices = std::exchange(other.matrices, {});
    return *this;
}

bool Vxm1::is_vxm1(std::span<const std::uint8_t> data) { return data.size() >= kHeaderSize && has_magic(data, "VXM1"); }

Vxm1 Vxm1::parse(std::span<const std::uint8_t> data) {
    if (!is_vxm1(data)) throw FormatError("not a VXM1 model");
    Vxm1 m;
    // The model keeps viewing the caller's bytes, which have to outlive it.
    m.bytes = ByteView(data);
    const ByteView& v = m.bytes;
    const std::uint64_t size = v.size();
    EntryBudget budget(size);

    const std::uint32_t node_count = v.u16(0x10);
    const std::uint32_t chunk_count = v.u16(0x12);
    const std::uint32_t material_count = v.u16(0x14);
    const std::uint32_t list_length = v.u16(0x16);
    const std::uint32_t variant_count = v.u16(0x18);
    const std::uint32_t set_count = v.u16(0x1A);
    std::uint32_t table[8];
    // Eight offsets from the start of the container, at 0x20 to 0x3F. For the tables tested
    // against 0 below, 0 means the table is absent.
    for (int i = 0; i < 8; ++i) table[i] = v.u32(0x20 + 4 * i);
    const std::uint32_t node_table = table[0], chunk_table = table[1], material_table = table[2],
                        base_list = table[3], float_table = table[4], variant_table = table[5],
                        set_table = table[6], animator_table = table[7];

    // The node table is contiguous, so it cannot outspend the budget.
    budget.spend(node_count, kReadPastEnd);
    m.nodes.reserve(node_count);
    m.node_floats.reserve(node_count);
    for (std::uint64_t i = 0; i < node_count; ++i) {
        m.nodes.push_back(v.u32(node_table + 4 * i));
        std::array<float, 4> f{};
        // Without a float table each node still gets four zeros, so node_floats and nodes share
        // their indexes.
        if (float_table != 0)
            for (std::uint64_t c = 0; c < 4; ++c) f[c] = v.f32(float_table + 16 * i + 4 * c);
        m.node_floats.push_back(f);
    }

    if (material_table != 0) {
        budget.spend(material_count, kMaterialRange);
        for (std::uint64_t i = 0; i < material_count; ++i)
            m.materials.push_back(read_material(v, material_table + kMaterialRecordSize * i));
    }

    if (set_table != 0 && set_count != 0) {
        for (std::uint64_t i = 0; i < set_count; ++i) {
            // A table that runs off the end just ends the list, whereas a material record outside
            // the container throws.
            if (!v.has(set_table + 4 * i, 4)) break;
            const std::uint32_t at = v.u32(set_table + 4 * i);
            std::vector<Material> set;
            // A set costs one unit plus one for each material, so many sets pointing at the same
            // records still use up the budget.
            budget.spend(1 + (at != 0 ? material_count : 0), kMaterialRange);
            if (at != 0)
                for (std::uint64_t k = 0; k < material_count; ++k)
                    set.push_back(read_material(v, at + kMaterialRecordSize * k));
            // An offset of 0 leaves an empty set in place, so later sets keep their numbers.
            m.material_sets.push_back(std::move(set));
        }
    }

    m.chunks.reserve(chunk_count);
    for (std::uint64_t i = 0; i < chunk_count; ++i) {
        Chunk c;
        c.offset = v.u32(chunk_table + 4 * i);
        // The 64-bit copy keeps the additions below from wrapping, unlike the packet offset, which
        // is meant to wrap.
        const std::uint64_t g = c.offset;
        c.flags = v.u16(g + 8);
        const std::uint32_t packet_count = v.u16(g + 10);
        c.value_a = v.u16(g + 12);
        c.value_b = v.u16(g + 14);
        budget.spend(1 + std::uint64_t{packet_count}, kPacketRange);
        c.packets.reserve(packet_count);
        for (std::uint64_t k = 0; k < packet_count; ++k) {
            const std::uint64_t entry = g + 16 + 8 * k;
            Packet p;
            p.offset = c.offset + v.u32(entry); // a 32-bit sum, as the console forms it
            p.qwords = v.u16(entry + 4);
            p.code = v.u16(entry + 6);
            // Testing the offset first keeps size - p.offset from wrapping. With size 1024, offset
            // 1000 and 2 qwords, 24 bytes remain for 32 and the packet is refused.
            if (p.offset > size || size - p.offset < std::uint64_t{p.qwords} * 16) throw FormatError(kPacketRange);
            c.packets.push_back(p);
        }
        m.chunks.push_back(std::move(c));
    }

    // The word at 0x40 lies past the eight table offsets and is read only if the container is long
    // enough to hold it.
    if (size >= 68) {
        const std::uint32_t at = v.u32(0x40);
        if (at != 0 && at < size) {
            // No count is stored for the matrices. They run to the nearest table or chunk that
            // starts after them: from 0x100, with others at 0x80, 0x180 and 0x400, the limit is
            // 0x180.
            std::uint64_t limit = size;
            auto lower = [&](std::uint64_t candidate) {
                if (candidate > at && candidate < limit) limit = candidate;
            };
            for (std::uint32_t t : table) lower(t);
            for (const Chunk& c : m.chunks) lower(c.offset);
            // A remainder shorter than a whole matrix is left out.
            for (std::uint64_t p = at; p + kMatrixSize <= limit; p += kMatrixSize) {
                budget.spend(1, kReadPastEnd);
                Matrix matrix;
                for (std::uint64_t k = 0; k < 16; ++k) matrix[k] = v.f32(p + 4 * k);
                m.matrices.push_back(matrix);
            }
        }
    }

    if (animator_table != 0 && animator_table <= size - 4) {
        const std::uint64_t count = v.u32(animator_table);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = animator_table + 4 + 4 * i;
            // A count larger than the table can hold ends the loop here and keeps the animators
            // read so far.
            if (!v.has(entry, 4)) break;
            const std::uint64_t a = v.u32(entry);
            // The 16 bytes common to all kinds must be inside the container; the targets are
            // checked separately below.
            if (a > size - 16) throw FormatError(kAnimatorRange);
            Animator an;
            an.kind = static_cast<std::int16_t>(v.u16(a));
            const std::uint32_t target_count = v.u16(a + 2);
            an.rate = v.f32(a + 4);
            std::uint64_t targets_at = a + 16;
            // Kind 5 has two more 16-bit fields at 8 and 10, which push start to 12 and the
            // targets to 20; the other kinds have start at 8 and targets at 16.
            if (an.kind == 5) {
                an.first = v.u16(a + 8);
                an.end = v.u16(a + 10);
                an.start = v.f32(a + 12);
                targets_at = a + 20;
            } else {
                an.start = v.f32(a + 8);
            }
            // Checked before the reserve, so a bad count is refused before memory is set aside for
            // it.
            if (!v.has(targets_at, 4 * std::uint64_t{target_count})) throw FormatError(kAnimatorRange);
            budget.spend(1 + std::uint64_t{target_count}, kAnimatorRange);
            an.targets.reserve(target_count);
            for (std::uint64_t t = 0; t < target_count; ++t) {
                const std::uint32_t target = v.u32(targets_at + 4 * t);
                // A target is an offset in the container and must leave room for four bytes there.
                if (target > size - 4) throw FormatError("VXM1 animator target out of range");
                an.targets.push_back(target);
            }
            m.animators.push_back(std::move(an));
        }
    }

    // Maps a set's offset to its place in texture_sets, so each offset is stored once: a first
    // list of 0x800, 0x900, 0x800 becomes 0, 1, 0.
    std::unordered_map<std::uint32_t, std::int32_t> set_index;
    auto index_of = [&](std::uint32_t offset) -> std::int32_t {
        // Offset 0 marks a slot without a texture set and becomes -1, so users of the lists have
        // to test for it.
        if (offset == 0) return -1;
        if (auto it = set_index.find(offset); it != set_index.end()) return it->second;
        if (offset >= size) throw FormatError(kTextureSetRange);
        const auto index = static_cast<std::int32_t>(m.texture_sets.size());
        m.texture_sets.push_back(offset);
        set_index.emplace(offset, index);
        return index;
    };
    auto read_list = [&](std::uint64_t at) {
        // Charged on every call, because several variants may point at the same list.
        budget.spend(list_length, kTextureSetRange);
        std::vector<std::int32_t> list;
        list.reserve(list_length);
        for (std::uint64_t j = 0; j < list_length; ++j) list.push_back(index_of(v.u32(at + 4 * j)));
        return list;
    };
    // The base list is read even if variant 0 replaces it below, so its sets keep the first
    // indexes in texture_sets.
    m.texture_lists.push_back(read_list(base_list));
    if (variant_table != 0 && variant_count != 0) {
        for (std::uint64_t k = 0; k < variant_count; ++k) {
            auto list = read_list(v.u32(variant_table + 4 * k));
            // Variant 0 takes the place of the base list, so texture_lists[k] is variant k, and
            // there is at least one list even without variants.
            if (k == 0) m.texture_lists[0] = std::move(list);
            else m.texture_lists.push_back(std::move(list));
        }
    }
    return m;
}

// Finds the nodes that animator targets fall into: a target belongs to the node with the greatest
// offset not above it. The result is ascending and without duplicates.
std::vector<std::uint32_t> Vxm1::animated_nodes() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;
    // Nodes with offset 0 are left out; otherwise they would claim targets lying before the first
    // real node.
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] != 0) starts.emplace_back(nodes[i], i);
    std::sort(starts.begin(), starts.end());
    std::vector<std::uint32_t> found;
    for (const Animator& a : animators) {
        for (std::uint32_t t : a.targets) {
            // With nodes at 0x100 and 0x200, target 0x1F0 belongs to the first and 0x200 to the
            // second, while 0x80 lies before both and is skipped. If two nodes share an offset,
            // the higher index is taken.
            auto it = std::upper_bound(starts.begin(), starts.end(), t,
                                       [](std::uint32_t value, const auto& pair) { return value < pair.first; });
            if (it == starts.begin()) continue;
            found.push_back(std::prev(it)->second);
        }
    }
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace torv::vxm1
