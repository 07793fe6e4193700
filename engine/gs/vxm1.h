#pragma once

// VXM1 model containers: a little-endian container that keeps a model as the console's own
// drawing data. Per node a small program (matrix stack, drawing state, branches, node calls,
// draws of chunks); per chunk the VIF packets of its geometry; lighting materials, texture-set
// references, animators that drive operands of the node programs, and a table of matrices.
//
// Header (offsets from the start; a container has at least 64 bytes):
//   0x00 "VXM1"; 0x04 12 reserved bytes
//   0x10 u16 nodes N, chunks K, materials M, texture-list length L, list variants V, material sets S
//   0x1C 4 reserved bytes
//   0x20 u32 offsets: node table, chunk table, material table (0: none), base texture list,
//        node floats (0: none), list variants (0: none), material sets (0: none),
//        animators (0: none); 0x40 matrix table (0: none; read only from 68 bytes up)
// Chunk header at g: 8 unread bytes, u16 flags, u16 packet count P, u16 value_a, u16 value_b,
//   then P entries {u32 offset from g, u16 quadwords, u16 code}.
// Material record: 80 bytes, of which the first 72 (17 floats and a flags word) are kept.
// Animator at a: u16 kind, u16 target count T, f32 rate, then for kind 5 u16 first, u16 end,
//   f32 start, 4 unread bytes, targets at a + 20; other kinds f32 start, 4 unread bytes,
//   targets at a + 16.
// Matrix table: 64-byte column-major matrices up to the nearest header offset, chunk offset or
//   end of the container above it.
//
// A Vxm1 views the caller's bytes, which must outlive it; only the tables are copied. Parsing
// spends at most one table entry per byte of the container, so shared offsets cannot make a
// small file materialise huge tables. A const Vxm1 may be run and decoded from several threads.
//
// Errors (torv::FormatError):
//   "not a VXM1 model", "read past end of buffer", "VXM1 material out of range",
//   "VXM1 packet out of range", "VXM1 animator out of range",
//   "VXM1 animator target out of range", "VXM1 texture set out of range" (parse);
//   "VXM1 node index out of range", "VXM1 node call depth exceeded",
//   "VXM1 program ran off the end", "VXM1 program does not terminate" (run);
//   "VXM1 packet strip lengths do not match vertex count", "VXM1 packet attribute count mismatch",
//   "VXM1 skin block out of range", "VXM1 skin group out of range" and the VIF errors (decode_packet).

#include "engine/base/bytes.h"
#include "engine/scene/scene.h"
#include "engine/gs/vif.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace torv::vxm1 {

using Matrix = std::array<float, 16>; // column-major, column c row r at 4c + r
using Branches = std::array<std::int8_t, 11>;

inline constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr Branches kNoBranches = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The program's step limits: per node run (its own steps and the branches it expands), and
// over every node run of one top-level run.
inline constexpr std::uint32_t kNodeStepLimit = 100000;
inline constexpr std::uint32_t kRunStepLimit = 1000000;
inline constexpr int kMaxCallDepth = 16;

struct Packet {
    std::uint32_t offset = 0;  // absolute
    std::uint32_t qwords = 0;  // size in 16-byte units
    std::uint16_t code = 0;    // low 9 bits texture code, high 7 bits material code
};

struct Chunk {
    std::uint32_t offset = 0;  // of the chunk header
    std::uint16_t flags = 0;   // bits 0-4: the chunk kind
    std::uint16_t value_a = 0;
    std::uint16_t value_b = 0;
    std::vector<Packet> packets;
};

struct Material {
    std::array<float, 17> values{}; // words 0 to 16
    std::uint32_t flags = 0;        // word 17
};

// Weights and branch choices for switch selectors 1 to 10, indexed by selector.
struct CarCallback {
    std::array<float, 11> weights{};
    std::array<std::int32_t, 11> branch{};
};
inline constexpr CarCallback kCarCallbackDefaults = {{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}};

// Operand overrides keyed by the operand's byte position; the value's bits replace the operand.
using Overrides = std::map<std::uint32_t, std::uint32_t>;

struct RunParams {
    std::int32_t lod = 0;             // branch of a level-of-detail switch
    std::int32_t default_branch = -1; // switches with selector above 10 or without `car`; negative: none
    std::uint8_t branch0 = 0;         // branch of switches with selector 0
    std::int32_t texture_list = 0;    // clamped to the container's lists
    const Overrides* overrides = nullptr;
    const CarCallback* car = nullptr;
    std::uint8_t expand_branches = 0; // 1: switches with selectors 7 to 10 run every branch
};

// One drawing request. Default-constructed, its drawing state is the program's start state.
struct Draw {
    std::uint32_t chunk = 0;
    std::int32_t texture_set = -1;
    Matrix matrix = kIdentity;
    std::uint8_t transformed = 0;
    std::uint32_t program_offset = 0;
    std::uint32_t morph_base = 0;
    std::uint32_t morph_count = 0;
    float morph_fraction = 0;
    std::uint8_t morph_selector = 0;
    Branches branches = kNoBranches;
    // Drawing state.
    std::uint8_t alpha_blend = 0x44;
    std::uint32_t write_mask = 0;
    std::array<float, 4> colour_scale{1, 1, 1, 1};
    std::array<float, 4> colour_offset{};
    std::uint8_t has_vector = 0;
    std::array<float, 3> vector{};
    std::uint32_t colour24 = 0;
    std::uint8_t colour24_set = 0;
    std::uint8_t alpha_test = 1;
    std::uint8_t alpha_test_method = 6;
    std::uint8_t alpha_ref = 0x20;
    std::uint8_t flag_ab = 0;
    std::uint8_t alpha_fail = 0;
    std::uint8_t flag_ad = 1;
    std::uint8_t flag_ae = 1;
    std::uint8_t flag_af = 1;
};

struct SkinWeights {
    std::uint32_t group = 0;
    std::array<std::uint32_t, 4> weights{};
};

struct DecodedPacket {
    std::vector<scene::Vertex> vertices; // one per strip vertex
    std::vector<SkinWeights> skin_weights;
    std::vector<std::uint32_t> strips;
    ps2::GifTag gif_tag;
    ps2::Prim prim;
    std::vector<scene::Vertex> morph_vertices; // the second vertex set
    std::uint8_t has_normals = 0;
    std::uint8_t has_colours = 0;
    std::uint8_t has_uvs = 0;
    std::uint8_t env_mapped = 0; // normals in the texture-coordinate place
    std::uint8_t has_morph = 0;
    std::uint32_t max_colour = 0;
    std::uint8_t full_range_colours = 0;
};

class Vxm1 {
public:
    static constexpr std::size_t kHeaderSize = 64;
    static constexpr std::size_t kMaterialRecordSize = 80;
    static constexpr std::size_t kMaterialBytesRead = 72;
    static constexpr std::size_t kMatrixSize = 64;

    struct Animator {
        std::int16_t kind = 0;
        float rate = 0;
        float start = 0;
        std::uint16_t first = 0; // kind 5 only
        std::uint16_t end = 0;   // kind 5 only
        std::vector<std::uint32_t> targets; // byte positions of driven operands
    };

    ByteView bytes;
    std::vector<std::uint32_t> nodes;
    std::vector<std::array<float, 4>> node_floats;
    std::vector<Chunk> chunks;
    std::vector<Material> materials;
    std::vector<std::vector<Material>> material_sets;
    std::vector<std::uint32_t> texture_sets;              // distinct offsets, first appearance first
    std::vector<std::vector<std::int32_t>> texture_lists; // indices into texture_sets, -1: none
    std::vector<Animator> animators;
    std::vector<Matrix> matrices;

    Vxm1() = default;
    Vxm1(const Vxm1&) = default;
    Vxm1(Vxm1&& other) noexcept;
    Vxm1& operator=(const Vxm1&) = default;
    // Leaves the source's lists empty.
    Vxm1& operator=(Vxm1&& other) noexcept;
    ~Vxm1() = default;

    static bool is_vxm1(std::span<const std::uint8_t> bytes);
    static Vxm1 parse(std::span<const std::uint8_t> bytes);

    // Runs one node's program from the identity matrix and returns its draws. With `state`
    // the drawing state starts from it and is written back when the program ends.
    std::vector<Draw> run(std::uint32_t node, const RunParams& params, Draw* state = nullptr) const;
    // The worker behind run and node calls. `budget` counts the opcodes of the whole top-level
    // run; null gives this call a fresh one.
    void run_at(std::uint32_t node, const RunParams& params, std::vector<Matrix>& matrices, std::vector<Draw>& draws,
                int depth, Draw* state, const Branches& branches, std::uint32_t* budget = nullptr) const;
    // Ascending indices of the nodes whose programs hold an animator target.
    std::vector<std::uint32_t> animated_nodes() const;

    // The packet's vertices, strips and primitive. `raw_untextured`: colours of an untextured
    // primitive are taken unscaled.
    DecodedPacket decode_packet(const Packet& packet, bool raw_untextured) const;
};

} // namespace torv::vxm1
