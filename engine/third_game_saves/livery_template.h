#pragma once

// Livery templates: for a car and one of its disc paints, a picture of every distinct texture
// its full-detail model draws (to paint over) and a guide showing where the model's triangles
// lie on it, tinted by the way they face; with the new livery's "livery.ini" text. Picture
// names carry the texture-pack key of the texture they replace.
//
// Threads: plain functions over their arguments.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Vfs;
namespace data {
class CarDatabase;
}
namespace scene {
struct Texture;
}
} // namespace torv

namespace torv::race {

struct LiveryTemplate {
    struct Picture {
        std::string name;
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint32_t> pixels; // RGBA, red lowest, rows from the top
        bool body = false;
    };
    std::vector<Picture> pictures; // body pictures first
    std::vector<Picture> guides;   // guide i belongs to picture i
    std::string ini;
};

// Guide tints by the dominant axis of a triangle's normal: -X, +X, +Y, -Y, -Z, +Z.
inline constexpr std::array<std::uint32_t, 6> kGuideSide = {
    0x60E08030u, 0x603080E0u, 0x6040C040u, 0x60808080u, 0x604040E0u, 0x60C040C0u,
};

// The template of a car file's car for a disc paint, pictures at `scale` (1 to 8) times the
// textures' size; nothing with the reason in *error when refused. Exceptions of the car file,
// model and texture readers pass through.
std::optional<LiveryTemplate> make_livery_template(std::span<const std::uint8_t> car_file, const std::string& model,
                                                   int paint, int scale, std::string* error);

// The template of a car by its paint key: a mod car with a glTF model of its own through
// make_glb_livery_template, any other through its car file "cars/day/" + model.
std::optional<LiveryTemplate> make_livery_template(const Vfs& vfs, const data::CarDatabase& db, const std::string& key,
                                                   int paint, int scale, std::string* error);

// The template of a glTF mod car from its model files' contents; `colour` tints its paint.
std::optional<LiveryTemplate> make_glb_livery_template(const std::vector<std::vector<std::uint8_t>>& files,
                                                       const std::string& key,
                                                       const std::optional<std::array<float, 3>>& colour, int paint,
                                                       int scale, std::string* error);

// Every texture the car shows with that paint, by texture-pack key; empty when none can be read.
std::map<std::uint64_t, scene::Texture> livery_textures(const Vfs& vfs, const data::CarDatabase* db,
                                                        const std::string& key, int paint);

namespace detail {
// The template text of a new livery for a paint key and a disc paint.
std::string template_ini(const std::string& key, int paint);
// Blends the colour over the pixels whose centres lie inside the triangle.
void fill_triangle(std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, std::array<float, 2> p0,
                   std::array<float, 2> p1, std::array<float, 2> p2, std::uint32_t colour);
} // namespace detail

} // namespace torv::race
