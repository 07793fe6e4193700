/*
 * Assembles a viewer model from a course file: converted scenery parts first, then debug meshes of
 * the road. build_course_model parses the section table, converts each enabled part and appends it
 * to one model, then parses the runway if the road is wanted. The mesh makers gather vertices and
 * indices through quad and vertex, and close_mesh seals the result with a single primitive.
 */
#include "game/course/course_model.h"

#include "engine/base/bytes.h"
#include "engine/course/course_mesh.h"
#include "game/course/course_file.h"
#include "game/mdls/convert.h"

#include <cmath>

namespace kelv::course {

namespace {

using torv::scene::Mesh;

torv::scene::Vertex vertex(float x, float y, float z, std::uint32_t colour) {
    torv::scene::Vertex v;
    v.position = {x, y, z};
    v.normal = {0.0f, 1.0f, 0.0f};
    v.uv = {0.0f, 0.0f};
    v.color = colour;
    return v;
}

// Call it once, after the last index is added, because the primitive's count is taken from the
// index list at this moment. An empty mesh still gets a primitive, with a count of zero.
void close_mesh(Mesh& mesh) {
    torv::scene::Primitive primitive;
    primitive.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    primitive.texture = -1;
    primitive.flags = 40;
    mesh.primitives.push_back(primitive);
}

void quad(Mesh& mesh, std::array<float, 3> s, std::array<float, 3> t, float height, std::uint32_t colour) {
    // The index of the first new vertex, read before the pushes. The order is s bottom, t bottom,
    // s top, t top; the two triangles share the edge from t bottom to s top and wind the same way.
    const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(vertex(s[0], s[1] + 0.0f, s[2], colour));
    mesh.vertices.push_back(vertex(t[0], t[1] + 0.0f, t[2], colour));
    mesh.vertices.push_back(vertex(s[0], s[1] + height, s[2], colour));
    mesh.vertices.push_back(vertex(t[0], t[1] + height, t[2], colour));
    mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2, n + 1, n + 3, n + 2});
}

} // namespace

Mesh make_road_mesh(const Runway& runway) {
    Mesh mesh;
    mesh.name = "road";
    mesh.vertices.reserve(3 * runway.triangles.size());
    mesh.indices.reserve(3 * runway.triangles.size());
    const auto count = runway.vertices.size();
    for (const Runway::Triangle& t : runway.triangles) {
        // A parsed Runway never names a missing vertex; a hand-built one is skipped there.
        if (t.a >= count || t.b >= count || t.c >= count) continue;
        // The modulo keeps any flags byte inside the palette: flags 13 takes entry 1.
        const std::uint32_t colour = kRoadPalette[t.flags % kRoadPalette.size()];
        // Vertices are not shared between triangles, since each carries its own triangle's colour.
        const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
        for (std::uint16_t index : {t.a, t.b, t.c}) {
            const Runway::Vertex& v = runway.vertices[index];
            mesh.vertices.push_back(vertex(v.x, v.y + 0.05f, v.z, colour));
        }
        mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2});
    }
    close_mesh(mesh);
    return mesh;
}

Mesh make_wall_mesh(const Runway& runway, float height) {
    Mesh mesh;
    mesh.name = "walls";
    for (const auto& [i, j] : runway.wall_segments()) {
        const Runway::WallVertex& a = runway.walls[i];
        const Runway::WallVertex& b = runway.walls[j];
        quad(mesh, {a.x, a.y, a.z}, {b.x, b.y, b.z}, height, kWallColour);
    }
    // Heading 0 points the marker along +z and a quarter turn along +x, so sine goes with x and
    // cosine with z.
    for (const Runway::Place& p : runway.places)
        quad(mesh, {p.x, p.y, p.z}, {std::fma(std::sin(p.heading), 4.0f, p.x), p.y, std::fma(std::cos(p.heading), 4.0f, p.z)}, 1.5f,
             kStartMarkerColour);
    close_mesh(mesh);
    return mesh;
}

torv::scene::Model build_course_model(std::span<const std::uint8_t> bytes, const ModelOptions& options, const std::string& name) {
    // Ties a switch in ModelOptions to a section number and a name prefix, so a new part needs
    // only a row in the table. Row order is the order in which meshes join the model.
    struct Part {
        bool ModelOptions::*on;
        int section;
        const char* name;
    };
    static constexpr std::array<Part, 6> kParts{{{&ModelOptions::world, 1, "world"},
                                                 {&ModelOptions::environment, 5, "environment"},
                                                 {&ModelOptions::course_line, 27, "course_line"},
                                                 {&ModelOptions::after, 17, "after"},
                                                 {&ModelOptions::far, 22, "far"},
                                                 {&ModelOptions::sky, 21, "sky"}}};
    const CourseFile file = CourseFile::parse(bytes);
    torv::scene::Model model;
    model.name = name;
    mdls::Scene scene;
    // Set before the loop because the same scene is passed to every part's conversion. Without
    // section 32 the view is empty and the scale is 1.0.
    scene.colour_scale = scenery_color_scale(file.section(bytes, kSectionEnvironment));

    for (const Part& part : kParts) {
        if (!(options.*part.on)) continue;
        const auto section = file.section(bytes, part.section);
        // An absent section arrives as an empty view; whatever is_mdls rejects is skipped without
        // an error.
        if (!mdls::is_mdls(section)) continue;
        torv::vxm1::Options build;
        build.lod = static_cast<std::int32_t>(options.build_word);
        build.reflections = 0;
        build.textures = options.build_byte;
        build.cutout_from_texels = 1;
        build.gs_state = 1;
        build.use_draw_colour = 1;
        build.texture_pack = options.texture_pack;
        torv::scene::Model built = mdls::build_model(section, build, scene, part.name);
        // The prefix keeps meshes of different parts apart by name, as in "sky/" before the mesh's
        // own name.
        for (torv::scene::Mesh& mesh : built.meshes) mesh.name = std::string(part.name) + "/" + mesh.name;
        torv::course::append_model(model, std::move(built));
    }

    if (options.road) {
        const auto rnw4 = file.section(bytes, kSectionRunway);
        // A missing, short or differently tagged section just adds no road. Once the tag matches,
        // errors from Runway::parse end the whole build.
        if (rnw4.size() >= kRunwayHeaderBytes && torv::has_magic(rnw4, "RNW4")) {
            const Runway runway = Runway::parse(rnw4);
            model.meshes.push_back(make_road_mesh(runway));
            model.meshes.push_back(make_wall_mesh(runway, 1.0f));
        }
    }
    // Runs last so that the bounds take in the road meshes as well as the scenery.
    model.compute_bounds();
    return model;
}

} // namespace kelv::course
