/*
 * Turns a ZIP archive into installed mod folders in two passes. plan_mod_install picks the mod
 * roots, gives each a folder name and adds up sizes; install_mod_archive takes that plan with the
 * same archive, since the plan refers to the archive's own entries. The install repeats the
 * overlap and budget checks, takes one lock, writes everything to staging and then renames mod by
 * mod. Small scope guards close files and clear staging when it returns. The rest removes a mod
 * folder and builds ZIP files in memory.
 */
#include "engine/vfs/mod_install.h"

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/vfs/mods.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

namespace torv {
namespace {

namespace fs = std::filesystem;

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Host paths are the UTF-8 bytes as they stand.
fs::path fs_path(const std::string& text) { return fs::path(text); }

std::mutex& install_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Separate from the install lock, because free_space runs while an install holds that one and a
// std::mutex must not be locked twice by one thread.
std::mutex& probe_mutex() {
    static std::mutex mutex;
    return mutex;
}

detail::FreeSpaceProbe& probe_slot() {
    static detail::FreeSpaceProbe probe;
    return probe;
}

std::optional<std::uint64_t> free_space(const std::string& path) {
    detail::FreeSpaceProbe probe;
    {
        // The probe is copied under the lock and called after its release, so a slow probe blocks
        // nobody and may itself call set_free_space_probe.
        std::lock_guard lock(probe_mutex());
        probe = probe_slot();
    }
    if (probe) return probe(path);
    std::error_code ec;
    const fs::space_info info = fs::space(fs_path(path), ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

bool exists_here(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as occupying the path
    // and gets moved aside before the rename.
    return fs::exists(fs::symlink_status(path, ec));
}

// As the scanner reads it: a regular file of at most kMaxModIniBytes.
std::optional<std::vector<std::uint8_t>> read_installed_mod_ini(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs_path(path), ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(fs_path(path), ec);
    // The size is tested before the read, so an oversized file is not loaded into memory.
    if (ec || size > kMaxModIniBytes) return std::nullopt;
    return read_host_file(path);
}

std::string base_name(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool is_reserved_device(std::string_view id) {
    // The part before the first dot decides, in any letter case: "COM1.old" has the stem "com1"
    // and is reserved, while "com0" and "com10" are not.
    const std::string stem = to_lower(id.substr(0, id.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

void strip_ends(std::string& id) {
    // An id made of nothing but these characters ends up empty. A leading '-' goes, but a trailing
    // one stays.
    const std::size_t first = id.find_first_not_of("-._");
    id.erase(0, first == std::string::npos ? id.size() : first);
    while (!id.empty() && (id.back() == '.' || id.back() == '_')) id.pop_back();
}

constexpr const char* kContentFolders[] = {"files/", "cars/", "makers/", "events/", "textures/", "liveries/", "wheels/"};

bool starts_with_content_folder(std::string_view name) {
    for (const char* folder : kContentFolders)
        if (name.starts_with(folder)) return true;
    return false;
}

// Sizes come from the archive: a sum that wrapped would pass the free-space check.
std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
    // The test subtracts instead of adding, so it cannot overflow itself: with b = 10, an a above
    // max - 10 gives max.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A remainder counts as a whole MB: 1048576 bytes give 1, 1048577 give 2.
std::string mb_rounded_up(std::uint64_t bytes) { return std::to_string(bytes / 1048576 + (bytes % 1048576 ? 1 : 0)); }

bool refuse(std::string* error, std::string message) {
    log_message(LogLevel::Warn, "Mod install refused: %s", message.c_str());
    return fail(error, std::move(message));
}

// Entries sharing bytes, or more than the budget: refused before anything is written.
bool entries_apart(const ZipArchive& archive, std::string_view archive_name, std::string* error) {
    std::string why;
    return archive.entries_apart(&why) || refuse(error, std::string(archive_name) + ": " + why);
}

bool within_budget(const ModArchivePlan& plan, const ModInstallBudget& budget, std::string* error) {
    // Both limits are inclusive: a plan of exactly budget.bytes or budget.files passes.
    if (plan.total_bytes > budget.bytes)
        return refuse(error, plan.archive_name + ": the mods would take " + mb_rounded_up(plan.total_bytes) +
                                 " MB unpacked, more than the limit of " + mb_rounded_up(budget.bytes) + " MB");
    if (plan.total_files > budget.files)
        return refuse(error, plan.archive_name + ": the mods hold " + std::to_string(plan.total_files) +
                                 " files, more than the limit of " + std::to_string(budget.files));
    return true;
}

std::optional<std::uint64_t> setting_number(const IniDocument& settings, std::string_view key) {
    const std::optional<std::string> text = settings.get("mod_install", key);
    if (!text) return std::nullopt;
    const std::string_view value = trim(*text);
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole trimmed value has to be digits: "4096 MB" and "-1" give nothing, as does a number
    // that does not fit 64 bits.
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

// Removes the staging folder however an install ends.
struct Cleanup {
    fs::path path;
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct IoCloser {
    SDL_IOStream* io;
    bool close() {
        // SDL_CloseIO invalidates the stream even when it returns false, so the pointer is cleared
        // either way and the destructor cannot close it twice.
        const bool ok = SDL_CloseIO(io);
        io = nullptr;
        return ok;
    }
    ~IoCloser() {
        if (io) SDL_CloseIO(io);
    }
};

// Low byte first, as ZIP stores its numbers: 0x0800 goes out as 00 08. Bits above the lowest
// sixteen are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

namespace detail {
void set_free_space_probe(FreeSpaceProbe probe) {
    std::lock_guard lock(probe_mutex());
    probe_slot() = std::move(probe);
}
} // namespace detail

ModInstallBudget mod_install_budget(const IniDocument& settings) {
    ModInstallBudget budget;
    // The shift turns MB into bytes, 4096 into 4294967296. A value that would lose high bits in it
    // is ignored and the default stays.
    if (auto mb = setting_number(settings, "max_mb"); mb && *mb <= (std::numeric_limits<std::uint64_t>::max() >> 20))
        budget.bytes = *mb << 20;
    if (auto files = setting_number(settings, "max_files")) budget.files = *files;
    return budget;
}

std::string mod_id_from(std::string_view text) {
    std::string id;
    // A run of unwanted bytes becomes one '_': "My Mod! v2" gives "My_Mod_v2". The test goes by
    // bytes, so a multi-byte UTF-8 letter also leaves a single '_'.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (keep) id += c;
        else if (id.empty() || id.back() != '_') id += '_';
    }
    strip_ends(id);
    if (id.size() > kMaxModIdBytes) {
        // The cut can leave a '.' or '_' at the end again, hence the second strip. The id is plain
        // ASCII by now, so no character is split.
        id.resize(kMaxModIdBytes);
        strip_ends(id);
    }
    if (is_reserved_device(id)) id += "_mod";
    return id;
}

bool safe_archive_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxArchivePathBytes || path.front() == '/') return false;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ':' || c == '\\') return false;
    }
    // The slash that ends a folder entry comes off first, so that it cannot count as an empty last
    // piece.
    if (path.back() == '/') path.remove_suffix(1);
    for (std::string_view piece : split(path, '/'))
        if (piece.empty() || piece.size() > 255 || piece == "." || piece == "..") return false;
    return true;
}

std::optional<ModArchivePlan> plan_mod_install(const ZipArchive& archive, std::string_view archive_name,
                                               const std::string& mods_dir, std::string* error,
                                               const ModInstallBudget& budget) {
    if (!entries_apart(archive, archive_name, error)) return std::nullopt;
    std::vector<const ZipArchive::Entry*> candidates;
    for (const ZipArchive::Entry& entry : archive.entries()) {
        // This runs before the skips below, so one bad path refuses the whole archive even if its
        // entry would not be unpacked.
        if (!safe_archive_path(entry.name)) {
            fail(error, "the archive has an unsafe path (" + entry.name.substr(0, kUnsafePathShownBytes) + ")");
            return std::nullopt;
        }
        // Links are left out, so a mod cannot plant one that leads later files elsewhere. Folders
        // need no entry of their own: the install creates the parents of each file, and empty
        // folders are dropped.
        if (entry.is_directory || entry.is_symlink) continue;
        if (entry.name.starts_with("__MACOSX/")) continue;
        const std::string base = base_name(entry.name);
        if (base == ".DS_Store" || (base.size() >= 2 && base.starts_with("._")) || base == "Thumbs.db" ||
            base == "desktop.ini")
            continue;
        candidates.push_back(&entry);
    }

    std::vector<std::string> folders;
    bool any_mod_ini = false;
    for (const ZipArchive::Entry* entry : candidates) {
        if (to_lower(base_name(entry->name)) != "mod.ini") continue;
        // Set before the depth test: an archive whose mod.ini files all lie too deep gets no guess
        // from its content folders and ends as "no mod".
        any_mod_ini = true;
        const std::size_t slash = entry->name.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : entry->name.substr(0, slash + 1);
        // One '/' stands for one level: "a/b/c/d/" is still taken, "a/b/c/d/e/" is not.
        if (std::count(folder.begin(), folder.end(), '/') > kMaxModIniDepth) continue;
        folders.push_back(std::move(folder));
    }
    // Shorter roots come first, so a parent is already in kept when the folders below it are
    // tested.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> kept;
    for (const std::string& folder : folders) {
        // Roots end in '/', so "a/" covers "a/b/" and a second "a/" but not "ab/". An empty root
        // covers everything and makes the archive one mod.
        const bool inside = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return folder.starts_with(k); });
        if (!inside) kept.push_back(folder);
    }

    // Without a mod.ini the layout decides: "cars/x" at the top makes the whole archive one mod,
    // while "MyCar/cars/x" makes "MyCar/" the root if that is the only top folder.
    if (!any_mod_ini) {
        bool content = false;
        std::set<std::string> tops;
        for (const ZipArchive::Entry* entry : candidates) {
            if (starts_with_content_folder(entry->name)) content = true;
            const std::size_t slash = entry->name.find('/');
            if (slash != std::string::npos) tops.insert(entry->name.substr(0, slash));
        }
        if (content) {
            kept.push_back(std::string());
        } else if (tops.size() == 1) {
            const std::string top = *tops.begin() + "/";
            for (const ZipArchive::Entry* entry : candidates)
                if (entry->name.starts_with(top) && starts_with_content_folder(std::string_view(entry->name).substr(top.size()))) {
                    kept.push_back(top);
                    break;
                }
        }
    }
    if (kept.empty()) {
        fail(error, "no mod in this archive (a mod is a folder with a mod.ini; see the modding guide)");
        return std::nullopt;
    }

    ModArchivePlan plan;
    plan.archive_name = std::string(archive_name);
    std::set<std::string> ids;
    for (const std::string& root : kept) {
        ArchiveMod mod;
        mod.root = root;
        for (const ZipArchive::Entry* entry : candidates) {
            if (entry->name.size() <= root.size() || !entry->name.starts_with(root)) continue;
            mod.files.push_back(std::cref(*entry));
            mod.bytes = add_saturated(mod.bytes, entry->size);
            // Only a mod.ini directly in the root names the mod, in any letter case; one further
            // down is plain content.
            if (to_lower(std::string_view(entry->name).substr(root.size())) != "mod.ini") continue;
            auto bytes = archive.read_all(*entry, kMaxArchiveModIniBytes, error);
            if (!bytes) return std::nullopt;
            const IniDocument ini =
                parse_mod_ini(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            mod.name = ini.get("mod", "name").value_or(std::string());
            mod.version = ini.get("mod", "version").value_or(std::string());
        }

        // The folder's name in the archive comes first, or the archive's name without ".zip" when
        // the root is empty; then the name in mod.ini, then "mod". The root "mods/Red Car/" gives
        // "Red_Car".
        std::string id;
        if (!root.empty()) {
            id = mod_id_from(base_name(std::string_view(root).substr(0, root.size() - 1)));
        } else if (archive_name.size() > 4 && to_lower(archive_name.substr(archive_name.size() - 4)) == ".zip") {
            id = mod_id_from(archive_name.substr(0, archive_name.size() - 4));
        }
        if (id.empty()) id = mod_id_from(mod.name);
        if (id.empty()) id = "mod";
        if (ids.count(id)) {
            // Counts up to the first free name: "x/Car/" and "y/Car/" become "Car" and "Car-2".
            for (unsigned n = 2;; ++n) {
                std::string next = id + "-" + std::to_string(n);
                if (!ids.count(next)) {
                    id = std::move(next);
                    break;
                }
            }
        }
        ids.insert(id);
        mod.id = id;
        if (mod.name.empty()) mod.name = mod.id;

        // The folder name alone decides what is replaced. The installed name and version are only
        // information for the plan and stay empty when that mod.ini cannot be read.
        const std::string installed = mods_dir + "/" + mod.id;
        if (exists_here(fs_path(installed))) {
            mod.replaces = true;
            if (auto bytes = read_installed_mod_ini(installed + "/mod.ini")) {
                const IniDocument ini =
                    parse_mod_ini(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                mod.installed_name = ini.get("mod", "name").value_or(std::string());
                mod.installed_version = ini.get("mod", "version").value_or(std::string());
            }
        }
        plan.total_bytes = add_saturated(plan.total_bytes, mod.bytes);
        plan.total_files += mod.files.size();
        plan.mods.push_back(std::move(mod));
    }
    if (!within_budget(plan, budget, error)) return std::nullopt;
    return plan;
}

bool install_mod_archive(const ZipArchive& archive, const ModArchivePlan& plan, const std::string& mods_dir,
                         const std::string& staging_dir, ModInstallProgress* progress, std::string* error,
                         const ModInstallBudget& budget) {
    // The plan may have been made under another budget, so both checks run again, before the lock
    // and before staging is touched.
    if (!entries_apart(archive, plan.archive_name, error) || !within_budget(plan, budget, error)) return false;
    // Declared before cleanup and so released after it: the next install cannot fill staging while
    // this one is still deleting it.
    std::lock_guard lock(install_mutex());
    const fs::path staging = fs_path(staging_dir);
    std::error_code ec;
    // remove_all takes a linked staging folder away as the link, never its target.
    fs::remove_all(staging, ec);
    ec.clear();
    fs::create_directories(staging, ec);
    if (ec) return fail(error, "cannot create " + staging_dir + ": " + ec.message());
    Cleanup cleanup{staging};
    fs::create_directories(fs_path(mods_dir), ec);

    // The unpacked files land in staging, so its volume is the one asked. 100 MiB of mods need 116
    // MiB free with the margin; when the free space is unknown, the install goes ahead.
    if (auto available = free_space(staging_dir)) {
        if (*available < add_saturated(plan.total_bytes, kInstallSpaceMargin))
            return fail(error, "not enough free space: the mods need " + mb_rounded_up(plan.total_bytes) + " MB, " +
                                   mb_rounded_up(*available) + " MB is free");
    }
    if (progress) {
        // done is reset before total is published, so a reader that acquires the new total does
        // not see the count of an earlier run.
        progress->done.store(0, std::memory_order_release);
        progress->total.store(plan.total_bytes, std::memory_order_release);
    }

    for (const ArchiveMod& mod : plan.mods) {
        const fs::path folder = staging / fs_path(mod.id);
        fs::create_directories(folder, ec);
        for (const ZipArchive::Entry& entry : mod.files) {
            std::string relative = entry.name.substr(mod.root.size());
            // plan_mod_install looks an installed mod up as "mod.ini", which a case-sensitive file
            // system would not match with "Mod.INI". Files below the root keep their spelling.
            if (to_lower(relative) == "mod.ini") relative = "mod.ini";
            const fs::path target = folder / fs_path(relative);
            ec.clear();
            fs::create_directories(target.parent_path(), ec);
            IoCloser io{SDL_IOFromFile(target.c_str(), "wb")};
            if (!io.io) return fail(error, "cannot write " + relative + ": " + SDL_GetError());
            bool write_failed = false;
            std::string read_error;
            const bool read_ok = archive.read(entry, [&](const std::uint8_t* data, std::size_t count) {
                if (SDL_WriteIO(io.io, data, count) != count) {
                    write_failed = true;
                    return false;
                }
                if (progress) progress->done.fetch_add(count, std::memory_order_acq_rel);
                return true;
            }, &read_error);
            // Closed here and not left to the destructor, because buffered bytes may fail to reach
            // the disk only now. A failed write is reported ahead of the read error, since it is
            // what stopped the read.
            const bool closed = io.close();
            if (write_failed || (read_ok && !closed)) return fail(error, "cannot write " + relative + " (is the storage full?)");
            if (!read_ok) return fail(error, read_error);
        }
    }

    // The mods folder's contents stay untouched until all mods are unpacked. Renaming needs
    // staging and mods on one file system. It goes mod by mod: if the third fails, the first two
    // stay installed.
    for (const ArchiveMod& mod : plan.mods) {
        const fs::path destination = fs_path(mods_dir) / fs_path(mod.id);
        const fs::path staged = staging / fs_path(mod.id);
        // Ids made by mod_id_from do not begin with '.', so this name cannot clash with a mod
        // staged beside it.
        const fs::path aside = staging / fs_path(".old-" + mod.id);
        bool moved_aside = false;
        // rename cannot replace a folder that has files in it, so the installed one has to leave
        // first.
        if (exists_here(destination)) {
            ec.clear();
            fs::rename(destination, aside, ec);
            if (ec) return fail(error, "cannot replace " + mod.id + ": " + ec.message());
            moved_aside = true;
        }
        ec.clear();
        fs::rename(staged, destination, ec);
        if (ec) {
            // Without this step back, a failed rename would leave the player with neither the old
            // mod nor the new one.
            if (moved_aside) {
                std::error_code ignored;
                fs::rename(aside, destination, ignored);
            }
            return fail(error, "cannot install " + mod.id + ": " + ec.message());
        }
        log_message(LogLevel::Info, "Installed mod '%s' (%s): %zu files, %llu bytes%s", mod.name.c_str(), mod.id.c_str(),
                    mod.files.size(), static_cast<unsigned long long>(mod.bytes),
                    moved_aside ? ", replacing the installed one" : "");
    }
    return true;
}

bool remove_mod_folder(const std::string& mods_dir, std::string_view name, std::string* error) {
    // Just one plain path piece passes: ".." or "a/b" would reach outside the mods folder or
    // deeper into it, and an empty name would delete the mods folder itself.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/:\\") != std::string_view::npos)
        return fail(error, "not a mod folder name: " + std::string(name));
    std::error_code ec;
    // A link is removed as a link. A folder that is not there counts as success, since remove_all
    // reports no error for it.
    fs::remove_all(fs_path(mods_dir) / fs_path(std::string(name)), ec);
    if (ec) return fail(error, "cannot remove " + std::string(name) + ": " + ec.message());
    log_message(LogLevel::Info, "Removed mod folder %s", std::string(name).c_str());
    return true;
}

std::vector<std::uint8_t> write_zip(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> directory;
    for (const auto& file : files) {
        const std::string& name = file.first;
        const std::vector<std::uint8_t>& bytes = file.second;
        // Where this file's local header starts, taken before anything is appended. The header has
        // 30 bytes before the name, so "a.txt" with 10 stored bytes puts the second file at 45.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), bytes.data(), bytes.size()));
        std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(bytes.size())) + 64);
        z_stream z{};
        bool deflated = false;
        // The negative window size asks zlib for raw deflate data without its own header and
        // checksum, as ZIP expects.
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
            z.next_in = const_cast<Bytef*>(bytes.data());
            z.avail_in = static_cast<uInt>(bytes.size());
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            // Z_STREAM_END means that everything fit in one call. Output that is not smaller is
            // thrown away, so an empty file, which deflates to two bytes, is stored.
            if (deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < bytes.size()) {
                packed.resize(z.total_out);
                deflated = true;
            }
            deflateEnd(&z);
        }
        const std::vector<std::uint8_t>& data = deflated ? packed : bytes;
        const std::uint16_t method = deflated ? 8 : 0;
        // The run of fields that the local header and the directory entry share, written by one
        // lambda so that the two agree. The fixed date keeps the clock out of the output: 33 is
        // month 1 shifted left by 5, plus day 1, with year 0 for 1980.
        auto common = [&](std::vector<std::uint8_t>& to) {
            put16(to, 20);     // version needed
            put16(to, 0x0800); // UTF-8 names
            put16(to, method);
            put16(to, 0);  // time
            put16(to, 33); // 1 January 1980
            put32(to, crc);
            put32(to, static_cast<std::uint32_t>(data.size()));
            put32(to, static_cast<std::uint32_t>(bytes.size()));
            put16(to, static_cast<std::uint32_t>(name.size()));
        };
        put32(out, 0x04034B50);
        common(out);
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());

        put32(directory, 0x02014B50);
        put16(directory, 20); // made by
        common(directory);
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    // The directory follows all files, so its offset is known only now. Readers find it through
    // the end record, which therefore comes last.
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // The count stands twice, for this disk and for the whole archive, which are the same with a
    // single disk.
    put16(out, static_cast<std::uint32_t>(files.size()));
    put16(out, static_cast<std::uint32_t>(files.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

} // namespace torv
