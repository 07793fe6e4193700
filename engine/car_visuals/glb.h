#pragma once

// Binary glTF 2.0 models (".glb") of mod cars, bodies and rims, turned into a scene model:
// mesh "body" with every triangle, mesh "body_env" with the reflection layer of paint, glass
// and chrome when asked, and the decoded textures (texture 0 is "white", 1 x 1). Supported:
// one embedded binary buffer, triangle lists, PNG images in that buffer, the
// metallic-roughness material; the material's lower-cased name chooses its role.
//
// Every call reads outside bytes and works within budgets tied to the file's size, each
// refused with FormatError("glTF: model too large"):
// - node placements, vertices and indices appended, all together, at most 16 times the
//   file's byte count (a file cannot hold more than one of each per byte unshared);
// - at most 256 images decoded, and decoded texels (recoloured livery copies included) at
//   most 64 times the file's size plus 64 MiB, checked against the PNG's header before
//   decoding.
// Components an accessor does not have read as 0; NORMAL, TEXCOORD_0 and COLOR_0 with fewer
// elements than POSITION are refused as "glTF: accessor out of range".
//
// Errors (FormatError): "not a binary glTF (.glb) file", "glTF: only version 2 is supported",
// "read past end of buffer", "glTF: truncated chunk", "glTF: no JSON chunk",
// "glTF: node hierarchy too deep", "glTF: index out of range", "glTF: no triangles",
// "glTF: missing accessor", "glTF: sparse accessors are not supported",
// "glTF: unsupported accessor type <type>", "glTF: accessor out of range",
// "glTF: missing buffer view", "glTF: only the GLB binary buffer is supported",
// "glTF: bad <buffer view offset|buffer view length|accessor count|byte stride|accessor offset>",
// "glTF: model too large", and the JSON reader's and PNG decoder's own messages.
//
// Threads: every function is reentrant and may run on any number of threads at once.

#include "engine/gs/texture_pack.h"
#include "engine/scene/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {

struct GlbOptions {
    std::optional<std::array<float, 3>> paint;  // replaces the RGB of paint materials
    bool reflections = false;                  // fill "body_env"
    std::uint32_t max_texture_size = 8192;     // largest PNG width and height
    const texture_pack::Pack* livery_pack = nullptr;  // livery pictures by texture key
    std::optional<std::array<float, 3>> livery_base;  // colour under the picture for paint groups
};

inline constexpr std::uint64_t kGlbPlacementsPerByte = 16;
inline constexpr std::uint32_t kGlbMaxImages = 256;
inline constexpr std::uint64_t kGlbImageBytesPerByte = 64;
inline constexpr std::uint64_t kGlbImageBytesExtra = std::uint64_t{64} << 20;

// Material roles.
enum class GlbRole : std::int32_t { Plain = 0, Paint = 1, Glass = 2, Chrome = 3, BrakeLamp = 4, HeadLamp = 5 };

// The role of a material name (lower-cased first).
GlbRole glb_role(std::string_view material_name);

// One drawn primitive, for the livery code.
struct LiveryPart {
    std::uint64_t primitive = 0;  // draw record in "body"
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    GlbRole role = GlbRole::Plain;
    std::string name;  // material name as written
    std::array<float, 3> file_colour{1, 1, 1};
    std::array<float, 3> used_colour{1, 1, 1};
    bool has_uv = false;
    std::vector<std::uint32_t> raw_colours;  // COLOR_0 alone with the vertex colour's alpha
};

struct LiveryGroup {
    std::uint64_t key = 0;
    std::vector<const LiveryPart*> parts;  // point into the parts given
};

// Parts with texture coordinates grouped by the texture key of their draw record's texture
// (negative textures, and "white" for parts that are not paint, left out), groups in order
// of first appearance.
std::vector<LiveryGroup> livery_groups(const scene::Model& model, const scene::Mesh& mesh,
                                       const std::vector<LiveryPart>& parts);

scene::Model load_glb(std::span<const std::uint8_t> bytes, const GlbOptions& options, const std::string& name);

// Gives each texture of a loaded model but the first (its "white") the pack's picture of the
// texture's key, as the VXM1 texture sets take the pack's pictures; nothing without a pack.
void replace_glb_textures(scene::Model& model, const texture_pack::Pack* pack);

// The file rewritten with every image an embedded PNG of at most `max_side` per side
// (images that do not decode as embedded PNGs become a 1 x 1 white PNG); old image bytes
// not used by an accessor are zeroed. Throws FormatError; the input is never changed.
std::vector<std::uint8_t> reencode_glb_images(std::span<const std::uint8_t> bytes, std::uint32_t max_side);

// One text per image that draws white; empty for a file that is not glTF. Never throws.
std::vector<std::string> glb_image_warnings(std::span<const std::uint8_t> bytes);

struct GlbLiveryTexture {
    struct Triangle {
        std::array<std::array<float, 2>, 3> uv{};
        std::array<float, 3> normal_sum{};
    };
    std::uint64_t key = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // tinted by the reference part's colour
    bool paint = false;
    bool white = false;
    std::vector<Triangle> triangles;
};

// Per texture that can carry a livery, its tinted picture and the UV triangles drawing it.
// Fails as load_glb does.
std::vector<GlbLiveryTexture> glb_livery_textures(std::span<const std::uint8_t> bytes,
                                                  const std::optional<std::array<float, 3>>& paint,
                                                  std::uint32_t max_side);

} // namespace torv
