#pragma once

// Installing mods from a ZIP archive. A plan says which folders of the archive are mods
// (a folder with a mod.ini, at most four folders deep; else a guess from the content
// folders), what each is called on disk and what it replaces. An install unpacks every mod
// into the staging folder first and only then moves each into the mods folder, so a failed
// or interrupted install never leaves a half-written mod there; a replaced mod goes aside to
// staging/".old-<id>" until its successor is in place.
//
// Messages for the player (besides those of the ZIP reader):
//   "the archive has an unsafe path (<first 60 bytes>)"
//   "no mod in this archive (a mod is a folder with a mod.ini; see the modding guide)"
//   "cannot create <staging>: <why>"   "cannot write <file>: <why>"
//   "cannot write <file> (is the storage full?)"   "cannot replace <id>: <why>"
//   "cannot install <id>: <why>"   "not a mod folder name: <name>"   "cannot remove <name>: <why>"
//   "not enough free space: the mods need N MB, M MB is free"
//   "<archive>: files of the archive overlap each other or its directory (a damaged or
//    hostile .zip file)"
//   "<archive>: the mods would take N MB unpacked, more than the limit of M MB"
//   "<archive>: the mods hold N files, more than the limit of M"
// The last three refuse the plan and the install before anything is written, each logged at
// WARN as "Mod install refused: <message>".
// INFO lines: "Installed mod '%s' (%s): %zu files, %llu bytes%s", "Removed mod folder %s".
//
// Planning only reads. Installs hold one process-wide lock (they share the staging folder);
// the progress counters are the only state another thread may read meanwhile.

#include "engine/base/ini.h"
#include "engine/vfs/zip_archive.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

inline constexpr std::size_t kMaxModIdBytes = 48;
inline constexpr std::uint64_t kMaxArchiveModIniBytes = 65536;
inline constexpr std::uint64_t kInstallSpaceMargin = 16ull * 1024 * 1024;
inline constexpr std::size_t kMaxArchivePathBytes = 1024;
inline constexpr std::size_t kUnsafePathShownBytes = 60;
// A mod.ini deeper than this many folders marks no mod.
inline constexpr int kMaxModIniDepth = 4;

struct ArchiveMod {
    std::string id;
    std::string root; // the folder in the archive, ending in '/', or empty for the whole archive
    std::string name;
    std::string version;
    std::vector<std::reference_wrapper<const ZipArchive::Entry>> files; // valid while the archive lives
    std::uint64_t bytes = 0;
    bool replaces = false;
    std::string installed_name;
    std::string installed_version;
};

struct ModArchivePlan {
    std::vector<ArchiveMod> mods;
    std::uint64_t total_bytes = 0;
    std::uint64_t total_files = 0;
    std::string archive_name; // as the player knows it, for the messages
};

// What one install may unpack at most. Read from config.ini's [mod_install] "max_mb" and
// "max_files"; an absent or unreadable value keeps its default.
struct ModInstallBudget {
    std::uint64_t bytes = 4ull << 30;
    std::uint64_t files = 100000;
};
ModInstallBudget mod_install_budget(const IniDocument& settings);

struct ModInstallProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
};

// A safe folder name made of a text; may be empty.
std::string mod_id_from(std::string_view text);
bool safe_archive_path(std::string_view path);

std::optional<ModArchivePlan> plan_mod_install(const ZipArchive& archive, std::string_view archive_name,
                                               const std::string& mods_dir, std::string* error,
                                               const ModInstallBudget& budget = {});
bool install_mod_archive(const ZipArchive& archive, const ModArchivePlan& plan, const std::string& mods_dir,
                         const std::string& staging_dir, ModInstallProgress* progress, std::string* error,
                         const ModInstallBudget& budget = {});
bool remove_mod_folder(const std::string& mods_dir, std::string_view name, std::string* error);

// A whole archive in memory: each file deflated at level 9 when that is smaller, else stored.
std::vector<std::uint8_t> write_zip(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files);

namespace detail {
// The bytes available to the user on the volume of a path, or nothing when that cannot be
// told. Replaceable for tests; null restores the file system's answer.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::string& path)>;
void set_free_space_probe(FreeSpaceProbe probe);
} // namespace detail

} // namespace torv
