/*
 * Turns ini text into a wheel definition, where a bad value becomes text in the error field rather
 * than a missing result. Loading reads the host file and hands its bytes to the parser, which
 * gathers the values first and then picks one error by a fixed precedence. Listing goes through
 * the generated text line by line, loads each definition afresh and takes over the error stored in
 * the line when loading found none. No state is kept between calls.
 */
#include "engine/vfs/mod_wheel.h"

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "engine/vfs/host_tree.h"

#include <cmath>

#include <cstdlib>
#include <filesystem>

namespace torv {
namespace {

constexpr const char* kShapeRange = "shape out of range (depth 0.25 to 4, dish -0.5 to 0.5, lip 0.25 to 4)";
constexpr const char* kNoModel = "no model (model = <file>.glb)";
constexpr const char* kBadDiscRim = "a disc rim names no wheel (disc:<wheel>, as kelv --browse wheel/ lists them)";
constexpr const char* kNoBrand = "no brand (brand = <the wheel shop maker>)";

// The key's value with an inline comment (white space, then ';') cut off, trimmed.
std::string value_of(const IniDocument& doc, std::string_view section, std::string_view key) {
    std::optional<std::string> raw = doc.get(section, key);
    if (!raw) return {};
    std::string_view value = *raw;
    // A value that is nothing but a comment counts as empty. The loop below starts at 1 because it
    // looks at the byte before each semicolon: "rim.glb ; front" is cut at index 8 and gives
    // "rim.glb", while "a;b" stays whole.
    if (!value.empty() && value.front() == ';') return {};
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == ';' && is_space(value[i - 1])) {
            value = value.substr(0, i);
            break;
        }
    }
    return std::string(trim(value));
}

bool starts_with_disc(std::string_view value) {
    return value.size() >= 5 && to_lower(value.substr(0, 5)) == "disc:";
}

// Joins a file name of the mod; an empty value gives empty, a name that would leave the
// mod folder sets *refused (once) and gives empty.
std::string mod_file(const std::string& folder, const std::string& key, const std::string& value, std::string& refused) {
    if (value.empty()) return {};
    std::optional<std::string> joined = join_inside(folder, value);
    if (joined) return *joined;
    if (refused.empty()) refused = key + " \"" + value + "\" leads outside the mod folder";
    return {};
}

bool parse_float(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    // The number must take up the whole text: "1.5x" stops at the x and fails. strtof also reads
    // "nan" and "inf", which pass here and are turned down later by valid_rim_shape.
    if (end == begin || *end != '\0') return false;
    out = value;
    return true;
}

} // namespace

bool is_identity(const RimShape& shape) {
    // The comparison is exact, so a depth of 1.0001 already counts as a change and puts the wheel
    // among the rims in Vfs::build instead of the plain files.
    return shape.depth == 1.0f && shape.dish == 0.0f && shape.lip == 1.0f;
}

bool valid_rim_shape(const RimShape& shape) {
    if (!std::isfinite(shape.depth) || !std::isfinite(shape.dish) || !std::isfinite(shape.lip)) return false;
    return shape.depth >= 0.25f && shape.depth <= 4.0f && shape.dish >= -0.5f && shape.dish <= 0.5f &&
           shape.lip >= 0.25f && shape.lip <= 4.0f;
}

std::string disc_rim(std::string_view reference) {
    // Case matters here, unlike in starts_with_disc. That works because parse_mod_wheel stores its
    // disc references with a lower case prefix.
    if (reference.substr(0, 5) != "disc:") return {};
    return std::string(reference.substr(5));
}

bool valid_wheel_label(std::string_view label) {
    if (label.empty() || label.size() > 32) return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string wheel_brand_key(std::string_view brand, bool first_word) {
    // Without the trim, a leading space would end the first-word loop at once with an empty key.
    // "Ab-C 12" gives "abc12" in full and "abc" for its first word.
    std::string_view text = trim(brand);
    std::string key;
    for (char c : text) {
        if (first_word && is_space(c)) break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
        else if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

ModWheelDef parse_mod_wheel(std::string_view text, const std::string& path, const std::string& mod,
                            const std::string& folder, bool check_files) {
    ModWheelDef def;
    def.path = path;
    def.mod = mod;
    const IniDocument doc = IniDocument::parse(text);

    def.label = to_lower(value_of(doc, "wheel", "label"));
    if (def.label.empty()) {
        // Without a label the file's own name serves: "wheels/Star_5.ini" gives "star_5". The
        // folder part is cut before the last dot is sought, so a dot in a folder name has no
        // effect.
        std::string_view name = path;
        if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
        if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
        def.label = to_lower(name);
    }
    def.brand = value_of(doc, "wheel", "brand");

    std::string refused; // the first file name that would leave the mod folder
    // The values as written, for the "missing" message.
    std::string written[3];
    // These arrays share one index with written, so all must keep the order model, menu, race. The
    // pointers write straight into def, and the checks below read the values back through them.
    std::string* models[3] = {&def.model, &def.menu, &def.race};
    const char* model_keys[3] = {"model", "menu", "race"};
    for (int i = 0; i < 3; ++i) {
        const std::string value = value_of(doc, "wheel", model_keys[i]);
        written[i] = value;
        // Brings the reference to one form, so "DISC: Foo" is stored as "disc:foo" and disc_rim
        // can match it exactly.
        if (starts_with_disc(value)) *models[i] = "disc:" + to_lower(trim(std::string_view(value).substr(5)));
        else *models[i] = mod_file(folder, model_keys[i], value, refused);
    }

    std::string number_problem;
    float* fields[3] = {&def.shape.depth, &def.shape.dish, &def.shape.lip};
    const char* shape_keys[3] = {"depth", "dish", "lip"};
    for (int i = 0; i < 3; ++i) {
        const std::string value = value_of(doc, "shape", shape_keys[i]);
        // A missing or empty key keeps the neutral default, so a file that sets just lip = 2 gives
        // the shape 1, 0, 2.
        if (value.empty()) continue;
        float number = 0;
        if (!parse_float(value, number)) {
            number_problem = std::string("shape ") + shape_keys[i] + " \"" + value + "\" is no number";
            continue;
        }
        *fields[i] = number;
    }

    def.picture = mod_file(folder, "picture", value_of(doc, "wheel", "picture"), refused);
    def.logo = mod_file(folder, "logo", value_of(doc, "brand", "logo"), refused);

    const std::string sale = to_lower(value_of(doc, "wheel", "for_sale"));
    // A missing key or an unknown word leaves the wheel on sale, and a wheel on sale needs a brand
    // below.
    def.for_sale = !(sale == "0" || sale == "no" || sale == "off" || sale == "false");

    // The order of this chain decides which problem is reported. A refused name comes before the
    // test for no model, because mod_file leaves the field empty and the author would otherwise
    // read that no model was given.
    if (!number_problem.empty()) {
        def.error = number_problem;
    } else if (!valid_rim_shape(def.shape)) {
        def.error = kShapeRange;
    } else if (!valid_wheel_label(def.label)) {
        def.error = "label \"" + def.label + "\": use 1-32 lower case letters, digits and _";
    } else if (!refused.empty()) {
        def.error = refused;
    } else if (def.model.empty() && def.menu.empty() && def.race.empty()) {
        def.error = kNoModel;
    } else {
        for (const std::string* m : models) {
            // A bare "disc:" fails here too, as an empty label is invalid. Whether the disc has
            // the wheel is checked later, in Vfs::build.
            if (starts_with_disc(*m) && !valid_wheel_label(std::string_view(*m).substr(5))) {
                def.error = kBadDiscRim;
                break;
            }
        }
        // The brand is judged by its key, so one made of punctuation alone, such as "--", counts
        // as none.
        if (def.error.empty() && def.for_sale && wheel_brand_key(def.brand, false).empty()) def.error = kNoBrand;
        if (def.error.empty() && check_files) {
            for (int i = 0; i < 3; ++i) {
                const std::string& m = *models[i];
                if (m.empty() || starts_with_disc(m)) continue;
                if (!host_path_exists(m)) {
                    def.error = "missing " + written[i];
                    break;
                }
            }
        }
    }
    return def;
}

ModWheelDef load_mod_wheel(const std::string& path, const std::string& mod, const std::string& folder) {
    std::optional<std::vector<std::uint8_t>> bytes;
    // With an error code the file system calls report failure without throwing. A failed file_size
    // returns the largest value of its type, which the limit turns down.
    std::error_code ec;
    // Only regular files of a sane size: a pipe or a huge file must not stall the scan.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) <= kMaxModWheelFileBytes && !ec)
        bytes = read_host_file(path);
    if (!bytes) {
        ModWheelDef def;
        def.path = path;
        def.mod = mod;
        def.error = "cannot be read";
        return def;
    }
    return parse_mod_wheel(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path, mod,
                           folder, true);
}

std::vector<ModWheelDef> mod_wheels(const VfsReadFn& read) {
    std::vector<ModWheelDef> defs;
    if (!read) return defs;
    std::optional<std::vector<std::uint8_t>> bytes = read("mods/.wheels");
    if (!bytes) return defs;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (std::string_view line : split(text, '\n')) {
        std::vector<std::string_view> fields = split(line, '\t');
        // The fields are mod id, definition path, mod folder and error, as build_lists writes them
        // in mods.cpp.
        if (fields.size() < 3) continue;
        ModWheelDef def = load_mod_wheel(std::string(fields[1]), std::string(fields[0]), std::string(fields[2]));
        // Loading sees just this file and its mod folder. Clashes with the disc or other mods are
        // found in Vfs::build, so they have to come from the listed field.
        if (def.error.empty() && fields.size() >= 4) def.error = std::string(fields[3]);
        defs.push_back(std::move(def));
    }
    return defs;
}

} // namespace torv
