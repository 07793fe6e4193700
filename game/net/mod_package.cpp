/*
 * Packs an installed mod car into one run of bytes and checks a package that was received. Both
 * sides hang on named_files: the builder collects the files the car definition names, and the
 * check accepts no others and lets none be missing. The check goes from cheap to costly: name, car
 * file, donor, figures, file names, and last the decoding of pictures and models. Both stop at the
 * first problem, and fail puts its reason into the caller's string if there is one.
 */
#include "game/net/mod_package.h"

#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_file.h"

#include <algorithm>
#include <exception>
#include <set>

namespace kelv::net {

namespace {

inline constexpr std::uint32_t kPictureSideMax = 2048;
// Compared with the exception text in file_problem, so it must match the model reader's wording
// exactly. If the two drift apart the file is still refused, only with the general message.
inline constexpr std::string_view kNoTriangles = "glTF: no triangles";

bool fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

// A figure the car file leaves out passes, as there is nothing to judge. Both limits are
// themselves allowed: 300 kg passes as a weight, 299 does not.
template <typename T>
bool within(const std::optional<T>& value, double low, double high) {
    if (!value) return true;
    const double v = static_cast<double>(*value);
    return v >= low && v <= high; // false for NaN
}

// The first value check that fails, or null.
const char* value_problem(const db::ModCarDef& d) {
    if (!within(d.weight_kg, 300, 5000)) return "weight";
    if (!within(d.length_mm, 2000, 7000) || !within(d.width_mm, 1200, 2700) || !within(d.height_mm, 800, 2600))
        return "dimensions";
    if (!within(d.wheelbase_mm, 1500, 4500) || !within(d.front_track_mm, 1000, 2400) || !within(d.rear_track_mm, 1000, 2400))
        return "wheelbase or track";
    if (!within(d.front_weight_pct, 20, 80)) return "weight distribution";
    if (!within(d.cd, 0.1, 1.5) || !within(d.frontal_area_m2, 0.8, 6)) return "aerodynamics";
    if (!within(d.ride_height_mm, 30, 400)) return "ride height";
    if (!within(d.power_kw, 1, 1500) || !within(d.torque_nm, 1, 3000) || !within(d.rated_kw, 1, 1500))
        return "power or torque";
    if (!within(d.max_rpm, 1000, 25000) || !within(d.idle_rpm, 0, 3000)) return "engine speed";
    if (!within(d.output_pct, 50, 200)) return "output factor";
    if (!within(d.front_torque_pct, 0, 100)) return "torque split";
    if (!within(d.final_drive, 1, 15) || !within(d.reverse, 0.5, 8)) return "final drive";
    if (!within(d.grip_pct, 50, 150)) return "tire grip";
    if (d.pokes.size() > 64) return "raw values";
    if (!within(std::optional<float>(d.lower_mm), -500, 500)) return "body offset";
    return nullptr;
}

// The one car file of a received package, parsed.
std::optional<db::ModCarDef> definition(const torv::game::ModPackage& package, std::string* err) {
    // Points into package.files, so nothing is copied. The loop goes on after a match because a
    // second ini file must refuse the package; otherwise the file order would decide which one
    // counts.
    const torv::game::ModPackage::File* ini = nullptr;
    for (const auto& f : package.files) {
        if (torv::game::package_extension(f.path) != "ini") continue;
        if (ini) {
            fail(err, "two car files");
            return std::nullopt;
        }
        ini = &f;
    }
    if (!ini) {
        fail(err, "no car file");
        return std::nullopt;
    }
    std::string error;
    auto def = db::parse_mod_car(std::string_view(reinterpret_cast<const char*>(ini->data.data()), ini->data.size()), &error,
                                 nullptr);
    if (!def) {
        fail(err, "its car file: " + error);
        return std::nullopt;
    }
    // Ties the path to the label inside the file: the label abc is accepted only from
    // cars/abc.ini.
    if (ini->path != "cars/" + def->label + ".ini") {
        fail(err, "its car file is not cars/" + def->label + ".ini");
        return std::nullopt;
    }
    return def;
}

// Empty when the file is one the package may hold and reads; else the reason.
std::string file_problem(const torv::game::ModPackage::File& f) {
    const std::string ext = torv::game::package_extension(f.path);
    try {
        if (ext == "png") {
            // The size is tested before decode_png runs, so a picture of 4096 by 4096 is refused
            // without being decoded.
            const auto size = torv::png_size(f.data);
            if (!size || size->first < 1 || size->second < 1 || size->first > kPictureSideMax || size->second > kPictureSideMax)
                return f.path + " is not a picture of at most 2048 a side";
            // The pixels are dropped; decoding is only a test, and an exception from it becomes
            // the reason in the catch below.
            torv::decode_png(f.data, kPictureSideMax);
            return {};
        }
        if (ext == "glb") {
            torv::GlbOptions options;
            options.max_texture_size = kPictureSideMax;
            if (torv::load_glb(f.data, options, f.path).meshes.empty()) return f.path + " has nothing to draw";
            return {};
        }
    } catch (const std::exception& e) {
        // The model reader refuses a file without triangles itself.
        if (ext == "glb" && std::string_view(e.what()) == kNoTriangles) return f.path + " has nothing to draw";
        return f.path + ": " + e.what();
    }
    // Reached for extensions other than png and glb. The ini file does not get here, since
    // validate_package passes over it.
    return "it holds the file '" + f.path + "'";
}

} // namespace

// A mod car is ruled out before the GENERIC_CAR labels are asked, so one mod car cannot be the
// donor of another. A database that throws counts as a no.
bool disc_car(db::SpecDb& db, const std::string& donor) {
    try {
        if (db::ModCars* mods = db.mod_cars(); mods && mods->def(donor)) return false;
        const db::Labels* cars = db.labels("GENERIC_CAR");
        return cars && cars->id(donor).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// validate_package compares counts against this list, so it relies on each name appearing once. A
// car with one model for both menu and race lists that file a single time.
std::vector<std::string> named_files(const db::ModCarDef& def) {
    std::vector<std::string> out;
    for (const std::string* n : {&def.thumb, &def.picture, &def.logo, &def.model_file, &def.model_menu, &def.model_race,
                                 &def.model_times[0], &def.model_times[1], &def.model_times[2]})
        if (!n->empty() && std::find(out.begin(), out.end(), *n) == out.end()) out.push_back(*n);
    return out;
}

std::optional<std::vector<std::uint8_t>> build_package(db::SpecDb& db, const std::string& label, std::string* err) {
    const db::ModCars* mods = db.mod_cars();
    const db::ModCarDef* def = mods ? mods->def(label) : nullptr;
    // The comma runs fail for its message, drops its bool and returns the empty optional; the
    // other refusals in this function work the same way.
    if (!def) return fail(err, label + " is not a mod car"), std::nullopt;
    if (!def->records.empty()) return fail(err, label + " is a car exported from a disc: it is not sent"), std::nullopt;
    torv::game::ModPackage package;
    package.name = label;
    auto ini = torv::read_host_file(def->path);
    if (!ini) return fail(err, "its car file is not read"), std::nullopt;
    package.files.push_back({"cars/" + label + ".ini", std::move(*ini)});
    const std::vector<std::string> names = named_files(*def);
    // All names are checked before the first one is joined to the folder, so a name
    // safe_package_path refuses is not read from the disk.
    for (const std::string& n : names)
        if (!torv::game::safe_package_path(n)) return fail(err, "the file '" + n + "' is not one a package can hold"), std::nullopt;
    // A receiver takes at most 8 files.
    if (names.size() > kPackageNamedFilesMax)
        return fail(err, "the car names more than " + std::to_string(kPackageNamedFilesMax) + " files: a package holds at most 8"),
               std::nullopt;
    const std::string folder = def->folder();
    for (const std::string& n : names) {
        auto data = torv::read_host_file(folder + n);
        if (!data) return fail(err, "the file '" + n + "' is not read"), std::nullopt;
        package.files.push_back({n, std::move(*data)});
    }
    std::vector<std::uint8_t> bytes = torv::game::serialize_mod_package(package);
    // Tested on the finished bytes, so the limit covers what serialising adds as well as the
    // files.
    if (bytes.size() > torv::game::kModPackageMax) return fail(err, "the car's files are more than 32 MB"), std::nullopt;
    return bytes;
}

bool validate_package(const torv::game::ModPackage& package, db::SpecDb& db, const std::string& label, std::string* err) {
    if (package.name != label) return fail(err, "the package is " + package.name + "'s, not " + label + "'s");
    std::string error;
    const auto def = definition(package, &error);
    if (!def) return fail(err, error);
    // definition has matched the label with the path; this matches it with the package name, which
    // was compared with the wanted label above. All of them now agree.
    if (def->label != package.name) return fail(err, "its car file names " + def->label);
    if (!def->records.empty()) return fail(err, "it is a car exported from a disc");
    if (!disc_car(db, def->donor)) return fail(err, "its donor " + def->donor + " is not a car of this disc");
    if (const char* check = value_problem(*def)) return fail(err, std::string("its ") + check + " is not a car's");
    // Written as a negated range because each comparison with NaN is false: 3.5 passes, while 0.1
    // and NaN are refused. The torque curve below uses the same form.
    for (const float g : def->gears)
        if (!(g >= 0.2f && g <= 20.0f)) return fail(err, "its gears are not a car's");
    for (const auto& [rpm, nm] : def->curve)
        if (!(rpm >= 0.0f && rpm <= 25000.0f && nm >= 0.0f && nm <= 3000.0f)) return fail(err, "its torque curve is not a car's");
    const std::vector<std::string> names = named_files(*def);
    for (const std::string& n : names)
        if (!torv::game::safe_package_path(n)) return fail(err, "it names the file '" + n + "'");
    std::set<std::string> present;
    for (const auto& f : package.files) {
        // definition has already found exactly one ini file and parsed it.
        if (torv::game::package_extension(f.path) == "ini") continue;
        if (std::find(names.begin(), names.end(), f.path) == names.end())
            return fail(err, "it holds the file '" + f.path + "' it does not name");
        if (std::string problem = file_problem(f); !problem.empty()) return fail(err, problem);
        present.insert(f.path);
    }
    // names has no repeats and present holds only paths taken from it, so equal counts mean equal
    // sets. If the car names a.png and b.glb and the package holds a.png twice, present has 1
    // entry against 2 and the package is refused.
    if (present.size() != names.size()) return fail(err, "files it names are missing");
    return true;
}

} // namespace kelv::net
