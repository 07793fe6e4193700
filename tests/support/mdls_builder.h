#pragma once

// MDLS model sets built byte by byte: a header, tables and records appended at 16-byte
// boundaries, and the skin blocks that follow the packets of skinned shapes.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

class MdlsSet {
public:
    // A 128-byte header: "MDLS", every count and offset 0, the size kept up to date by finish().
    MdlsSet();

    void put_u8(std::uint64_t at, std::uint8_t value);
    void put_u16(std::uint64_t at, std::uint16_t value);
    void put_u32(std::uint64_t at, std::uint32_t value);
    void put_f32(std::uint64_t at, float value);

    // Appends at the next 16-byte boundary; returns where the bytes went.
    std::uint32_t append(const std::vector<std::uint8_t>& bytes);
    std::uint32_t append_text(const char* text);  // with its NUL

    // Bone table of (matrix, slot, name offset) records; sets the count at 46 and offset at 72.
    struct BoneRecord {
        std::array<float, 16> matrix{};
        std::uint32_t slot = 0;
        std::uint32_t name = 0;
    };
    void bones(const std::vector<BoneRecord>& records);
    // Symbol table of (name offset, value) records; count at 42, offset at 88.
    void symbols(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records);
    // A shape record with one packet per block: `packet_quadwords` of VIF data (zeros), then the
    // block. Returns the shape record's offset; the shape table is written by shape_table().
    std::uint32_t skinned_shape(std::uint16_t flags, const std::vector<std::vector<std::uint8_t>>& blocks,
                                std::uint16_t packet_quadwords = 1);
    void shape_table(const std::vector<std::uint32_t>& shapes);
    // A shape record (position scale at 4) with one entry per packet: its VIF data (a multiple of
    // 16 bytes) and material reference; `after` follows each packet's data (a skin block).
    struct Packet {
        std::vector<std::uint8_t> vif;
        std::uint16_t material = 0;
        std::vector<std::uint8_t> after;
    };
    std::uint32_t shape(std::uint16_t flags, float scale, const std::vector<Packet>& packets);
    // Model records whose programs are appended here (an empty program gives offset 0); the
    // bounding sphere of model i is radius i + 1 at (i, 2i, 3i).
    void models(const std::vector<std::vector<std::uint8_t>>& programs);
    // Material records of zeros with these floats at byte 64.
    void materials(const std::vector<float>& byte64);

    // The bytes with the size at 16 set to their length.
    std::vector<std::uint8_t> finish() const;
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct PackedVertex {
    std::array<std::int16_t, 3> position{};
    std::array<std::int8_t, 3> normal{};  // written only when the block has normals
    std::array<std::int8_t, 4> weights{};
};
struct PackedGroup {
    std::uint8_t head = 0;  // bit 7: more follow; bits 0-6: count (the vertices are written as given)
    std::array<std::uint8_t, 4> slots{};
    std::vector<PackedVertex> vertices;
};
std::vector<std::uint8_t> packed_skin_block(float scale, std::uint8_t count, std::uint8_t normals,
                                            const std::vector<PackedGroup>& groups);

struct PlainVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 4> weights{};
};
struct PlainGroup {
    std::uint16_t head = 0;  // bit 15: more follow; bits 0-14: count
    std::array<std::uint8_t, 4> slots{};
    std::vector<PlainVertex> vertices;
};
std::vector<std::uint8_t> plain_skin_block(std::uint16_t count, std::uint16_t flags,
                                           const std::vector<PlainGroup>& groups);

// Two models and their shapes over plain, packed (16- and 8-bit with a row), second-set and,
// for variant 2, skinned packets; programs with turns, blends, colour scales, switches, culls,
// jumps, 86 and 87 and list slots; two materials and one texture list. Variants 0 to 2.
std::vector<std::uint8_t> sample_model_set(int variant);
// Variant 0 with its plain triangle (0, 0, 0), (0, size, 0), (size, 0, 0): a wall in the
// plane z = 0 that faces -z, `size` metres high at x = 0 and as long on the ground.
std::vector<std::uint8_t> wall_model_set(float size);

// A whole set with a symbol table of (name, value) records laid after it (count at 42, table
// at 88, size at 16 updated).
std::vector<std::uint8_t> with_symbols(std::vector<std::uint8_t> bytes,
                                       const std::vector<std::pair<std::string, std::uint32_t>>& symbols);

// Bone records (matrix, slot, name) laid after a whole set (count at 46, table at 72, size at
// 16 updated); each record is the matrix, u32 slot, u32 name offset and eight zero bytes.
struct BoneEntry {
    std::array<float, 16> matrix{};
    std::uint32_t slot = 0;
    std::string name;
};
std::vector<std::uint8_t> with_bones(std::vector<std::uint8_t> bytes, const std::vector<BoneEntry>& bones);

// A tagged record of a driver set's extension chain: its header is tag << 8 | words, where
// words counts the header and the payload (unless `words` is given).
struct ExtensionRecord {
    std::uint32_t tag = 0;
    std::vector<std::uint32_t> payload;
    int words = -1;
};
// The records laid one after another after a whole set and a zero word that ends the chain;
// their offset at 104 and the size at 16 updated.
std::vector<std::uint8_t> with_extensions(std::vector<std::uint8_t> bytes, const std::vector<ExtensionRecord>& records);
// 15 skeleton sizes of a grown driver, in metres (hip width, thigh, shank, foot, pelvis, lower
// and middle spine, chest, collar, neck, head, shoulder width, upper arm, forearm, hand).
std::vector<std::uint32_t> driver_skeleton_sizes();
// The set with the skeleton sizes' record (tag 0x800000).
std::vector<std::uint8_t> with_driver_sizes(std::vector<std::uint8_t> bytes);

} // namespace kelv::test
