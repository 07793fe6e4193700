#pragma once

// Skinned model sets: bones, symbols and the skin blocks after each packet of a skinned shape,
// gathered into a table keyed by rest position and normal. `pose` blends every vertex that has
// a skin vertex from the bone matrices in the console's float arithmetic and moves the others
// rigidly by their mesh's placement.
//
// Errors: torv::FormatError with "MDLS skin: data out of range", "MDLS skin: group past the
// vertex count", "MDLS skin: fewer vertices than counted", "MDLS skin: name budget spent",
// "read past end of buffer" or the header's own texts. Everything here is free of shared
// state; a built SkinTable is read-only while posing and may be shared between threads.

#include "engine/scene/scene.h"
#include "engine/render/render_math.h"
#include "game/mdls/bone.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::mdls {

// Names read whole, up to a NUL or the end of the bytes. The names of one bone or symbol table
// together hold at most the model set's own size plus this many bytes, so that a hostile table
// of many entries naming one long unterminated run cannot take quadratic time or memory.
inline constexpr std::uint64_t kNameSlack = std::uint64_t(1) << 20;

struct Symbol {
    std::string name;
    std::uint32_t value = 0;
};

struct SkinVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<std::uint8_t, 4> bones{};
    std::array<float, 4> weights{};
    bool packed = false;
    // Packed vertices: x, y, z, normal x, y, z (0 without normals), weights 0 to 3.
    std::array<std::int32_t, 10> raw{};
    float scale = 1.0f;
};

struct SkinBlock {
    std::uint32_t normals = 0;
    std::vector<SkinVertex> vertices;
    std::uint64_t end = 0;
};

class SkinTable {
public:
    // The 24 bytes of position and normal: +0 and -0 are different keys.
    using Key = std::array<std::uint32_t, 6>;
    struct Hash {
        std::size_t operator()(const Key& key) const;
    };

    static SkinTable of(std::span<const std::uint8_t> bytes);

    // Keeps the first vertex of a key.
    void insert(const SkinVertex& vertex);
    const SkinVertex* find(const std::array<float, 3>& position, const std::array<float, 3>& normal) const;
    // The skin vertex of each mesh vertex (nullptr where none) into `found`, as far as both
    // reach; the lookups go together so that their memory reads overlap.
    void find(std::span<const torv::scene::Vertex> vertices, std::span<const SkinVertex*> found) const;
    std::size_t size() const { return vertices_.size(); }

private:
    // Open addressing over the vertices in insertion order: a slot holds a vertex's index + 1,
    // 0 when empty; the slot count is a power of two at least twice the vertex count.
    const SkinVertex* find(const Key& key) const;
    const SkinVertex* probe(const Key& key, std::size_t at) const;
    std::size_t start(const Key& key) const;
    void grow();

    std::vector<SkinVertex> vertices_;
    std::vector<std::uint32_t> slots_;
    unsigned shift_ = 64;
};

// Bones in table order; the landed Bone keeps the bone's palette slot in `index`.
std::vector<Bone> read_bones(std::span<const std::uint8_t> bytes);
std::vector<Symbol> read_symbols(std::span<const std::uint8_t> bytes);
SkinBlock read_skin_block(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool packed);

// Bone slots at or past the end of `matrices` use the identity.
void blend(const SkinVertex& vertex, std::span<const torv::render::Mat4> matrices, std::array<float, 3>& position,
           std::array<float, 3>& normal);

// `out` becomes a copy of `in` (unless they are the same list) posed in place; every mesh's
// placement ends as the identity. Returns the number of blended vertices.
std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const SkinTable& table,
                   std::span<const torv::render::Mat4> matrices, std::vector<torv::scene::Mesh>& out);

// The widest vectors pose may blend in (the processor may have narrower ones only). Every width
// gives the same bits; the narrower ones are kept for processors without the wider.
enum class Lanes : std::uint8_t { one = 1, eight = 8, sixteen = 16 };
std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const SkinTable& table,
                   std::span<const torv::render::Mat4> matrices, std::vector<torv::scene::Mesh>& out, Lanes widest);

} // namespace kelv::mdls
