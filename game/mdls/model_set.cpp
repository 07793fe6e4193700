/*
 * Recognises MDLS model sets, reads their header into plain fields, and gives the operand length
 * of draw-program commands. read_header throws on a bad set, while find_model_sets steps over bad
 * candidates and applies only the tag and size tests, so a set it reports can still fail in
 * read_header on a table. The functions share no state beyond a constant table built at compile
 * time.
 */
#include "game/mdls/model_set.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

namespace kelv::mdls {

namespace {

// Subtracting only after offset is known to be within size keeps the unsigned difference from
// wrapping, and the 64-bit product cannot overflow. With size 200, offset 128 and 40-byte records,
// one record fits in the remaining 72 bytes and two do not.
void check_table(std::uint32_t offset, std::uint32_t count, std::uint64_t record, std::uint32_t size) {
    if (offset > size || std::uint64_t{count} * record > std::uint64_t{size} - offset)
        throw torv::FormatError("MDLS: table out of range");
}

// Entries start at 0, so an opcode missing from the lists below would pass as a command without
// operands.
constexpr std::array<std::int8_t, 91> kOperandBytes = [] {
    std::array<std::int8_t, 91> t{};
    auto set = [&t](std::initializer_list<int> ops, int n) {
        for (int op : ops) t[static_cast<std::size_t>(op)] = static_cast<std::int8_t>(n);
    };
    set({1, 11, 12, 13, 23, 24, 26, 27, 29, 30, 34, 35, 37, 38, 45, 46, 48, 56, 57, 58, 59, 60, 61, 62, 63, 64,
         67, 71, 78, 79, 86, 87, 88},
        0);
    set({2, 4, 14, 25, 31, 41, 42, 43, 47, 80, 89}, 1);
    set({3, 5, 28, 32, 44, 68, 69, 70, 72, 73, 74, 75, 76, 81, 90}, 2);
    set({65, 66}, 3);
    set({20, 21, 22, 33, 36, 39, 50, 52, 53, 54}, 4);
    set({84, 85}, 8);
    set({17, 18, 49}, 12);
    set({19, 40, 51, 55, 82, 83}, 16);
    set({15, 16}, 64);
    set({0, 6, 7, 8, 9, 10, 77}, -1);
    return t;
}();

} // namespace

bool is_mdls(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kHeaderSize && torv::has_magic(bytes, "MDLS");
}

Header read_header(std::span<const std::uint8_t> bytes) {
    if (!is_mdls(bytes)) throw torv::FormatError("not an MDLS model set");
    const torv::ByteView v(bytes);
    Header h;
    h.size = v.u32(16);
    if (h.size < kHeaderSize || h.size > bytes.size()) throw torv::FormatError("MDLS: bad size");
    h.models = v.u16(22);
    h.shapes = v.u16(24);
    h.materials = v.u16(26);
    h.texture_sets = v.u16(28);
    h.lists = v.u16(30);
    h.variations = v.u8(44);
    h.bones = v.u16(46);
    h.model_table = v.u32(56);
    h.shape_table = v.u32(60);
    h.material_table = v.u32(64);
    h.list_table = v.u32(68);
    h.variation_table = v.u32(96);
    h.has_script = v.u32(92) != 0;
    // Tables are bounded by the set's own size, not by the input, which may hold more data after
    // it.
    check_table(h.model_table, h.models, kModelRecordSize, h.size);
    check_table(h.shape_table, h.shapes, 4, h.size);
    check_table(h.material_table, h.materials, kMaterialRecordSize, h.size);
    check_table(h.list_table, h.lists, 4, h.size);
    return h;
}

std::vector<std::uint64_t> find_model_sets(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint64_t> found;
    const std::uint64_t length = bytes.size();
    std::uint64_t offset = 0;
    // Rounding can carry offset past the end: a 200-byte set filling the input moves it to 208.
    // The first test then stops the subtraction from wrapping.
    while (offset <= length && kHeaderSize <= length - offset) {
        if (!torv::has_magic(bytes.subspan(offset), "MDLS")) {
            offset += 16;
            continue;
        }
        const std::uint32_t size = torv::ByteView(bytes).u32(offset + 16);
        if (size < kHeaderSize || size > length - offset) {
            offset += 16;
            continue;
        }
        found.push_back(offset);
        // Continues after the whole set, rounded up to 16, so a tag inside its data is not
        // reported.
        offset += (std::uint64_t{size} + 15) & ~std::uint64_t{15};
    }
    return found;
}

std::int32_t command_operand_bytes(std::uint32_t opcode) {
    return opcode < kOperandBytes.size() ? kOperandBytes[opcode] : -2;
}

} // namespace kelv::mdls
