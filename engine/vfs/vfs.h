#pragma once

// The one file namespace the game reads through: '/'-separated, relative, case-sensitive
// paths over the disc's volume, the enabled mods' files and wheels, and six generated files:
//   disc/.key  disc/.region  disc/.language  disc/.core.vx3  mods/.cars  mods/.wheels
// Every operation first normalises its path: '\' becomes '/', leading slashes go and runs
// of slashes collapse (normalize_vfs_path).
//
// Lookup order for a path: generated name, then mod files (index), then mod wheel rims,
// then the volume. A mod file that cannot be read any more gives nothing, not the disc's.
//
// Threads: the maps live in an immutable snapshot published atomically. Readers (read,
// exists, list_dir, open_stream, source_of, disc_key, language, mods, snapshot, ...) may
// run on any thread at any time, also while scan_mods, rebuild_index or set_mod_enabled
// build and publish a new snapshot; a reader finishes on the snapshot it started with.
// The writers are serialised among themselves. Byte vectors and streams handed out do not
// depend on later rebuilds; only the volume must outlive them and the Vfs.
//
// A mod's "textures" folder is listed by the lister its owner registers (the texture packs'
// pictures_in): the file system keeps each mod's (key, host path) list and knows nothing of
// what the pictures are; texture_pack::pack_of_mods makes the pack of the active mods.
// Likewise a shaped mod wheel's rim is served through the wrapper the rims register
// (wrap_shaped_rim); the file system keeps the wheel's shape and knows nothing of the file.

#include "engine/base/ini.h"
#include "engine/base/region.h"
#include "engine/base/volume.h"
#include "engine/base/language.h"
#include "engine/vfs/mod_wheel.h"
#include "engine/vfs/mods.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

std::string normalize_vfs_path(std::string_view path);

class Vfs {
public:
    struct ModRim {
        std::string host_file; // the model file; empty when redirect is used
        std::string redirect;  // a virtual path whose bytes serve; empty when host_file is used
        RimShape shape;
    };

    struct Stream {
        std::uint64_t size = 0;
        // Fills count bytes from offset, or throws.
        std::function<void(std::uint64_t offset, void* buffer, std::size_t count)> read;
    };

    using TextMap = std::map<std::string, std::string, std::less<>>;

    // A mod file: its virtual path (a view into its mod's `files`) and the mod's place in
    // `mods`; the host file is the mod's folder, "/files/" and the path.
    struct FileEntry {
        std::string_view path;
        std::uint32_t mod = 0;
    };

    // Everything built from the mods folder; never changed once published.
    struct Snapshot {
        Snapshot() = default;
        Snapshot(const Snapshot&) = delete; // `files` points into `mods`
        Snapshot& operator=(const Snapshot&) = delete;

        std::vector<ModInfo> mods; // every mod, in load order
        // The path index in two parts: the active mods' files, sorted by path, one entry a
        // path (the last mod in load order); and unshaped wheel models (virtual path to host
        // path), which replace a mod file of the same path.
        std::vector<FileEntry> files;
        TextMap wheel_files;
        // The mod id serving each wheel path; a wheel's id wins over a mod file's there.
        TextMap wheel_sources;
        std::map<std::string, ModRim, std::less<>> rims;
        std::vector<ModWheelDef> wheel_defs;                     // active mods', in load order
        std::string cars_list;                                   // bytes of mods/.cars
        std::string wheels_list;                                 // bytes of mods/.wheels
        // The wrapper registered when the snapshot was built, or null.
        std::vector<std::uint8_t> (*rim_wrapper)(std::span<const std::uint8_t>, const RimShape&) = nullptr;

        const FileEntry* find_file(std::string_view path) const;
        // The host file that serves a path through the index, or nothing.
        std::optional<std::string> indexed_host_file(std::string_view path) const;
        // The mod id that serves a path, or empty.
        std::string source(std::string_view path) const;
    };

    // Over the volume, or over none (then only mods and the mod lists answer).
    explicit Vfs(const Volume* volume);
    ~Vfs();
    Vfs(const Vfs&) = delete;
    Vfs& operator=(const Vfs&) = delete;

    const Volume* volume() const { return volume_; }

    std::optional<std::vector<std::uint8_t>> read(std::string_view path) const;
    // Files only; generated names are not reported.
    bool exists(std::string_view path) const;
    // Folders (with a trailing '/') in byte order, then files in byte order.
    std::vector<std::string> list_dir(std::string_view path) const;
    std::optional<Stream> open_stream(std::string_view path) const;
    // The serving mod's id, "disc", or empty.
    std::string source_of(std::string_view path) const;
    std::string disc_key() const;
    text::Language language() const;

    // The current snapshot; hold it to keep lists and maps alive across rebuilds.
    std::shared_ptr<const Snapshot> snapshot() const;
    // Shortcuts into the current snapshot. Keep the pointer in a variable while using what
    // it points to: `for (auto& m : *vfs.mods())` drops it before the loop runs.
    std::shared_ptr<const std::vector<ModInfo>> mods() const;
    std::shared_ptr<const std::vector<ModWheelDef>> wheel_defs() const;

    // The keyed pictures of a folder as (key, host path) pairs, in their order.
    using PictureLister = std::vector<std::pair<std::uint64_t, std::string>> (*)(const std::string& folder);
    // How scan_mods lists a mod's "textures" folder; none at start, and then no mod lists a
    // picture. A writer: serialised with the others.
    void set_picture_lister(PictureLister lister);

    // The file a shaped rim serves, from its model's bytes and the wheel's shape.
    using RimWrapper = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> rim, const RimShape& shape);
    // How the snapshots built from now on serve shaped rims; none at start, and then a shaped
    // rim serves its model unchanged. A writer: serialised with the others.
    void set_rim_wrapper(RimWrapper wrapper);

    // Replaces the mod list from the mods folder and rebuilds; every mod stays on without
    // a settings document.
    void scan_mods(const std::string& mods_folder, const IniDocument* settings);
    // Rebuilds index, sources, wheels and textures from the current mod list.
    void rebuild_index();
    // Switches the mod with that id (exact bytes) and rebuilds; an unknown id only rebuilds.
    void set_mod_enabled(std::string_view id, bool on);
    // "mods." and the disc key: where the App keeps this disc's switches.
    std::string mods_section() const;

    // Lookups on one snapshot; the path must be normalised.
    static bool exists_in(const Volume* volume, const Snapshot& state, std::string_view path);

private:
    std::shared_ptr<const Snapshot> build(std::vector<ModInfo> mods) const;
    void publish(std::shared_ptr<const Snapshot> next);

    const Volume* volume_;
    std::atomic<std::shared_ptr<const Snapshot>> state_;
    std::mutex writer_mutex_;
    PictureLister picture_lister_ = nullptr; // read and set under writer_mutex_
    RimWrapper rim_wrapper_ = nullptr;       // read and set under writer_mutex_
};

} // namespace torv
