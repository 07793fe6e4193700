/*
 * Decides whether a received mod car package may be accepted. validate_mod_package first settles
 * which car the package is for, then parses its definition, tests the values, and compares the
 * files the definition references with those present. Only then does it pass the package to
 * check_package_contents, which decodes the pictures and loads the models one by one. Failures
 * return through fail, so the first one found supplies the message.
 */
#include "engine/third_game_saves/mod_package_check.h"

#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_car_def.h"

#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>

namespace torv::game {

namespace {

// Its constant false lets a test write its message and leave in one return statement.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Unset passes; a set decimal must be finite. Bounds compare in the value's own type, so a
// bound written as a decimal is met by the same decimal in the file.
template <class T>
bool in_range(const std::optional<T>& value, double low, double high) {
    if (!value) return true;
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(*value) && *value >= static_cast<T>(low) && *value <= static_cast<T>(high);
    } else {
        // Other types are widened to double rather than the bounds being cast to them, so a
        // fractional bound such as 0.5 isn't truncated to 0.
        return static_cast<double>(*value) >= low && static_cast<double>(*value) <= high;
    }
}

// For plain floats that are always set. NaN fails both comparisons and infinity exceeds a finite
// bound, so neither passes.
bool in_range(float value, float low, float high) { return value >= low && value <= high; }

// The PNG and glTF readers report damaged data by throwing; check_package_contents catches that
// and adds the path.
bool check_file(const ModPackage::File& file, std::string* error) {
    const std::string ext = package_extension(file.path);
    if (ext == "png") {
        const auto size = png_size(file.data);
        if (!size || size->first > kPackageCheckPictureSide || size->second > kPackageCheckPictureSide)
            return fail(error, file.path + ": not a PNG of at most 2048 x 2048");
        // The decoded picture is dropped: the call is made only to find out whether decoding
        // succeeds.
        decode_png(file.data, kPackageCheckPictureSide);
    } else if (ext == "glb") {
        GlbOptions options;
        options.max_texture_size = kPackageCheckTextureSide;
        const scene::Model model = load_glb(file.data, options, file.path);
        // The limit applies to the sum over the file's meshes, so two meshes of 300,000 vertices
        // are refused, while a total of exactly 500,000 passes.
        std::uint64_t vertices = 0;
        for (const scene::Mesh& mesh : model.meshes) vertices += mesh.vertices.size();
        if (vertices > kPackageCheckVertices) return fail(error, file.path + ": more than 500,000 vertices");
    }
    return true;
}

} // namespace

namespace detail {

std::string implausible_group(const data::ModCarDef& d) {
    struct Group {
        const char* text;
        bool ok;
    };
    // Table order decides which group is reported when several fail: a weight of 100 kg with a
    // grip of 10 % yields "weight". The texts end up in the caller's message after "implausible ".
    const Group groups[] = {
        {"weight", in_range(d.weight_kg, 300, 5000)},
        {"dimensions", in_range(d.length_mm, 2000, 7000) && in_range(d.width_mm, 1200, 2700) &&
                           in_range(d.height_mm, 800, 2600)},
        {"wheelbase / track", in_range(d.wheelbase_mm, 1500, 4500) && in_range(d.front_track_mm, 1000, 2400) &&
                                  in_range(d.rear_track_mm, 1000, 2400)},
        {"weight distribution", in_range(d.front_weight_pct, 20, 80)},
        {"aerodynamics", in_range(d.cd, 0.1, 1.5) && in_range(d.frontal_area_m2, 0.8, 6.0)},
        {"ride height", in_range(d.ride_height_mm, 30, 400)},
        {"power / torque", in_range(d.power_kw, 1, 1500) && in_range(d.torque_nm, 1, 3000) &&
                               in_range(d.rated_kw, 1, 1500)},
        {"engine speed", in_range(d.max_rpm, 1000, 25000) && in_range(d.idle_rpm, 0, 3000) &&
                             in_range(d.base_rpm, 0, 25000)},
        {"regeneration", in_range(d.regen_kw, 0, 1000) && in_range(d.regen_torque_nm, 0, 3000) &&
                             in_range(d.regen_g, 0, 1.5)},
        {"motor inertia", in_range(d.motor_inertia, 0, 10)},
        {"output factor", in_range(d.output_pct, 50, 200)},
        {"torque split", in_range(d.front_torque_pct, 0, 100)},
        {"final drive", in_range(d.final_drive, 1, 15) && in_range(d.reverse, 0.5, 8)},
        {"tyre grip", in_range(d.grip_pct, 50, 150)},
        {"motor sound", in_range(d.whine_order, 0, 200) && in_range(d.whine_level, 0, 4) &&
                            in_range(d.inverter_level, 0, 4)},
        {"raw values", d.pokes.size() <= kPackageCheckRawValues},
        {"body offset", std::isfinite(d.lower_mm) && in_range(d.lower_mm, -500.0f, 500.0f)},
    };
    for (const Group& g : groups)
        if (!g.ok) return g.text;
    return {};
}

} // namespace detail

bool validate_mod_package(const ModPackage& package, const data::CarDatabase& database, const std::string& label,
                          std::string* error) {
    if (package.name != label) return fail(error, "package is for " + package.name + ", not " + label);

    std::optional<std::size_t> definition;
    // There is no break, so the last ".ini" file is taken. An earlier one stays among the ordinary
    // files below and gets the package refused, since references must end in glb or png.
    for (std::size_t i = 0; i < package.files.size(); ++i)
        if (package_extension(package.files[i].path) == "ini") definition = i;
    if (!definition) return fail(error, "no car definition");

    const std::vector<std::uint8_t>& text = package.files[*definition].data;
    std::string message;
    const auto def = data::parse_mod_car(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &message, nullptr);
    if (!def) return fail(error, "definition: " + message);
    // With the name test above, the requested label, the package name and the definition's own
    // label are now all the same.
    if (def->label != package.name) return fail(error, "definition names " + def->label + ", not " + package.name);
    if (!database.car(def->donor)) return fail(error, "its donor car " + def->donor + " is not on this disc");

    if (const std::string group = detail::implausible_group(*def); !group.empty())
        return fail(error, "implausible " + group);
    // A ratio of zero fails here, since the lower bound is 0.2. An empty gear list passes, as does
    // an empty curve in the next loop.
    for (const float ratio : def->gears)
        if (!in_range(ratio, 0.2f, 20.0f)) return fail(error, "implausible gear ratio");
    for (const data::CurvePoint& point : def->curve)
        if (!in_range(point.rpm, 0.0f, 25000.0f) || !in_range(point.torque_nm, 0.0f, 3000.0f))
            return fail(error, "implausible torque curve");

    for (const std::string& file : data::model_files_of(*def))
        if (!safe_package_path(file)) return fail(error, "unsafe reference '" + file + "'");
    const data::ModelFiles models = data::resolve_model_files(*def);
    const std::string* pictures[] = {&def->picture, &def->thumb, &def->logo};
    const std::string* bodies[] = {&models.menu, &models.day, &models.eve, &models.night};
    // A set, because several fields may share a file: day and night both naming "body.glb" count
    // as one reference.
    std::set<std::string> references;
    for (const auto& group : {std::span<const std::string* const>(pictures), std::span<const std::string* const>(bodies)})
        for (const std::string* reference : group) {
            // A picture or body left unset is no reference and needs no file.
            if (reference->empty()) continue;
            if (!safe_package_path(*reference)) return fail(error, "unsafe reference '" + *reference + "'");
            references.insert(*reference);
        }

    std::set<std::string> files;
    for (std::size_t i = 0; i < package.files.size(); ++i)
        if (i != *definition) files.insert(package.files[i].path);
    // Equality works both ways: a referenced file that is absent and a packed file that nothing
    // references are both refused. Names must match exactly, including case.
    if (files != references) return fail(error, "the package's files do not match what the definition references");

    // check_file picks its test by extension, so these two loops make sure that each body is
    // really loaded as a model and each picture decoded as a PNG.
    for (const std::string* body : bodies)
        if (!body->empty() && package_extension(*body) != "glb") return fail(error, "the body must be a .glb file");
    for (const std::string* picture : pictures)
        if (!picture->empty() && package_extension(*picture) != "png") return fail(error, "pictures must be .png files");

    // Last because it is the costly step: decoding starts only once names, values and references
    // have passed.
    return check_package_contents(package, error);
}

bool check_package_contents(const ModPackage& package, std::string* error) {
    for (const ModPackage::File& file : package.files) {
        // The try block sits inside the loop so that the message can name the file whose reader
        // threw. It also keeps reader exceptions from reaching the caller.
        try {
            if (!check_file(file, error)) return false;
        } catch (const std::exception& e) {
            return fail(error, file.path + ": " + e.what());
        }
    }
    return true;
}

} // namespace torv::game
