// Mod wheels over one mod folder made from the input (fuzz/support/fuzz_tree.h): every
// file read as a wheel definition (parse_mod_wheel with and without file checks, and
// load_mod_wheel), the rim of each usable one wrapped with its shape, then the scan's
// wheel list and rims as the namespace serves them. Records lie below "mods/w/"; ">" links
// may point anywhere below the tree, outside the mod too.

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/car_visuals/rim_shape.h"
#include "engine/vfs/host_tree.h"
#include "engine/vfs/mod_wheel.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_tree.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// True when a reference stays inside the mod folder or names nothing on the host. Empty values and
// "disc:" references pass, and so does a path for which host_real_path gives nothing. Both sides
// are compared as real paths, so a link inside the folder that leads out of it is caught.
bool reference_ok(const std::string& folder_real, const std::string& value) {
    if (value.empty() || value.starts_with("disc:")) return true;
    const std::string real = torv::host_real_path(value);
    return real.empty() || torv::real_path_below(folder_real, real);
}

// The references are checked before the error return, so a definition that was refused must not
// name a file outside the folder either.
void check_def(const torv::ModWheelDef& def, const std::string& folder_real) {
    for (const std::string* value : {&def.model, &def.menu, &def.race, &def.picture, &def.logo})
        if (!reference_ok(folder_real, *value)) __builtin_trap();
    if (!def.error.empty()) return;
    if (!torv::valid_wheel_label(def.label) || !torv::valid_rim_shape(def.shape)) __builtin_trap();
    // A definition without an error has to name at least one rim, whichever of the three it is.
    if (def.model.empty() && def.menu.empty() && def.race.empty()) __builtin_trap();
    for (const std::string* model : {&def.model, &def.menu, &def.race}) {
        if (model->empty() || model->starts_with("disc:")) continue;
        const auto rim = torv::read_host_file(*model);
        // Unreadable rims and those above 1 MiB (1,048,576 bytes) are passed over, not counted as
        // failures.
        if (!rim || rim->size() > (1u << 20)) continue;
        const auto wrapped = torv::wrap_shaped_rim(*rim, def.shape);
        if (wrapped.size() != rim->size() + torv::kRimShapeHeaderBytes) __builtin_trap();
        if (std::memcmp(wrapped.data(), torv::kRimShapeMagic, sizeof torv::kRimShapeMagic) != 0) __builtin_trap();
        // The shape lies as three floats from byte 8 of the header. They are copied out because
        // the buffer need not be aligned for float, and must equal the definition's values
        // exactly; a NaN would trap too.
        float shape[3];
        std::memcpy(shape, wrapped.data() + 8, sizeof shape);
        if (shape[0] != def.shape.depth || shape[1] != def.shape.dish || shape[2] != def.shape.lip) __builtin_trap();
        // An empty rim may have a null data pointer, which memcmp must not get even for zero
        // bytes.
        if (!rim->empty() && std::memcmp(wrapped.data() + torv::kRimShapeHeaderBytes, rim->data(), rim->size()) != 0)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser, so the log level is set on the first input only and stays for the
    // whole process.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    return kelv::fuzz::guarded([&] {
        kelv::fuzz::FuzzTree tree;
        const auto records = kelv::fuzz::FuzzTree::records(data, size);
        tree.make(records, "mods/w");
        const std::string folder = tree.path("mods/w");
        const std::string folder_real = torv::host_real_path(folder);
        for (const auto& r : records) {
            // Folders and links carry no definition text of their own to parse.
            if (r.folder || r.link) continue;
            const std::string path = folder + "/" + r.name;
            for (const bool check_files : {false, true}) check_def(torv::parse_mod_wheel(r.data, path, "w", folder, check_files), folder_real);
            check_def(torv::load_mod_wheel(path, "w", folder), folder_real);
        }
        // Declared after the tree, so it is destroyed before it.
        torv::Vfs vfs(nullptr);
        vfs.scan_mods(tree.path("mods"), nullptr);
        const auto state = vfs.snapshot();
        for (const torv::ModWheelDef& def : state->wheel_defs) check_def(def, folder_real);
        const auto listed = torv::mod_wheels([&](const std::string& path) { return vfs.read(path); });
        // Listing the wheels through the namespace must neither lose nor add one against the
        // scan's definitions.
        if (listed.size() != state->wheel_defs.size()) __builtin_trap();
        for (const auto& [path, rim] : state->rims) (void)vfs.read(path);
        for (const auto& [path, host] : state->wheel_files) (void)vfs.read(path);
    });
}
