#pragma once

// Builds VXM1 model containers for tests and benchmarks: node programs (with a small
// assembler), chunks of VIF packets, materials, texture lists, animators and matrices, laid
// out as the model conversion writes them. Pure code (no test framework).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace kelv::test {

// Assembles a node program. Positions returned by `at` are relative to the program's start.
class NodeProgram {
public:
    std::vector<std::uint8_t> bytes;

    std::uint32_t at() const { return static_cast<std::uint32_t>(bytes.size()); }
    NodeProgram& op(std::uint8_t code);
    NodeProgram& u8(std::uint8_t value);
    NodeProgram& u16(std::uint16_t value);
    NodeProgram& i16(std::int16_t value);
    NodeProgram& u32(std::uint32_t value);
    NodeProgram& f32(float value);

    NodeProgram& end() { return op(0x00); }
    NodeProgram& call(std::uint8_t node) { return op(0x02).u8(node); }
    NodeProgram& draw(std::uint8_t chunk) { return op(0x04).u8(chunk); }
    NodeProgram& draw16(std::uint16_t chunk) { return op(0x05).u16(chunk); }
    NodeProgram& push() { return op(0x0C); }
    NodeProgram& pop() { return op(0x0D); }
    NodeProgram& translate(float x, float y, float z) { return op(0x11).f32(x).f32(y).f32(z); }
    NodeProgram& scale(float x, float y, float z) { return op(0x12).f32(x).f32(y).f32(z); }
    NodeProgram& rotate(float x, float y, float z, float radians) { return op(0x13).f32(x).f32(y).f32(z).f32(radians); }
    NodeProgram& rotate_x(float degrees) { return op(0x14).f32(degrees); }
    NodeProgram& rotate_y(float degrees) { return op(0x15).f32(degrees); }
    NodeProgram& rotate_z(float degrees) { return op(0x16).f32(degrees); }
    NodeProgram& weight(float w) { return op(0x34).f32(w); }
    NodeProgram& morph(std::uint16_t base, std::uint16_t n) { return op(0x35).u16(base).u16(n); }
    NodeProgram& jump8(std::int8_t d) { return op(0x08).u8(static_cast<std::uint8_t>(d)); }
    // A switch on a selector whose entries are left 0; `entry_at` gives their positions.
    NodeProgram& switch_on(std::uint16_t selector, std::uint8_t n);
    // A level-of-detail switch with n entries left 0.
    NodeProgram& lod(std::uint8_t n);
    // Points the 16-bit branch entry at `entry` to the program position `target`.
    NodeProgram& aim(std::uint32_t entry, std::uint32_t target);
    // Points the one-byte jump whose opcode is at `jump` to `target`.
    NodeProgram& aim8(std::uint32_t jump, std::uint32_t target);
};

class Vxm1Builder {
public:
    static constexpr std::uint32_t kAbsolute = std::numeric_limits<std::uint32_t>::max();

    struct Packet {
        std::vector<std::uint8_t> vif;   // padded to whole quadwords by build()
        std::uint16_t code = 0;
        std::vector<std::uint8_t> after; // bytes right after the packet (a skin block)
    };
    struct Chunk {
        std::uint16_t flags = 0;
        std::uint16_t value_a = 0;
        std::uint16_t value_b = 0;
        std::vector<Packet> packets;
    };
    struct Target {
        std::uint32_t node = kAbsolute; // kAbsolute: `offset` is a container offset
        std::uint32_t offset = 0;       // else relative to the node's program
    };
    struct Animator {
        std::int16_t kind = 0;
        float rate = 0;
        float start = 0;
        std::uint16_t first = 0;
        std::uint16_t end = 0;
        std::vector<Target> targets;
    };
    using Words = std::array<std::uint32_t, 18>;

    struct Layout {
        std::vector<std::uint32_t> node_at;
        std::vector<std::uint32_t> chunk_at;
        std::vector<std::vector<std::uint32_t>> packet_at;
        std::vector<std::uint32_t> texture_set_at;
        std::uint32_t node_table = 0;
        std::uint32_t chunk_table = 0;
        std::uint32_t material_table = 0;
        std::uint32_t set_table = 0;
        std::uint32_t base_list = 0;
        std::uint32_t variant_table = 0;
        std::uint32_t animator_table = 0;
        std::vector<std::uint32_t> animator_at;
        std::uint32_t matrix_table = 0;
        std::uint32_t size = 0;
    };

    std::vector<NodeProgram> nodes;
    std::vector<std::array<float, 4>> node_floats; // empty: no float table
    std::vector<Chunk> chunks;
    std::vector<Words> materials;
    std::vector<std::vector<Words>> material_sets;
    std::vector<std::vector<std::uint8_t>> texture_sets; // blobs stored in the container
    std::vector<std::int32_t> base_list;                 // indices into texture_sets, -1: offset 0
    std::vector<std::vector<std::int32_t>> variants;
    std::vector<Animator> animators;
    std::vector<std::array<float, 16>> matrices; // written last, so they run to the end

    struct SkinVertex {
        std::array<float, 3> position{};
        std::array<float, 3> normal{};
        std::array<std::uint32_t, 4> weights{};
    };
    struct SkinGroup {
        std::uint32_t group = 0;
        std::vector<SkinVertex> vertices;
        bool more = false; // bit 15 of the count: another group follows
        std::uint16_t kind = 4;
    };
    // The skin block that follows a packet without positions: vertex count, normal place, groups.
    static std::vector<std::uint8_t> skin_block(std::uint16_t count, std::uint16_t place, const std::vector<SkinGroup>& groups);

    Vxm1Builder& node(NodeProgram program);
    // A chunk of one packet.
    Vxm1Builder& chunk(std::vector<std::uint8_t> vif, std::uint16_t code = 0);

    std::vector<std::uint8_t> build(Layout* layout = nullptr) const;
};

} // namespace kelv::test
