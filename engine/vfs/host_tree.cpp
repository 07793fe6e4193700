/*
 * Lists host folders and decides whether a name or a resolved path stays inside a given folder.
 * join_inside works in two stages: relative_name_ok looks at the text alone, then real_path_below
 * compares the paths with links resolved, since a plain name can still pass through a link. The
 * functions share no state, and failures come back as an empty result or false.
 */
#include "engine/vfs/host_tree.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <filesystem>
#include <system_error>

namespace torv {

namespace fs = std::filesystem;

std::vector<HostTreeEntry> host_tree_entries(const std::string& folder) {
    // readdir gives each entry's type without a further call in the common case, which
    // keeps a scan of many thousand mod files short.
    std::vector<HostTreeEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* ent = ::readdir(dir)) {
        const char* name = ent->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        HostTreeEntry entry;
        entry.name = name;
        unsigned char type = ent->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            // lstat keeps a link visible as a link. Whatever is neither link, folder nor regular
            // file becomes DT_FIFO, so the filter below drops it.
            if (::lstat((prefix + entry.name).c_str(), &info) != 0) continue;
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
        }
        // Pipes, sockets and devices are no files of a mod: reading one could block forever.
        if (type != DT_REG && type != DT_DIR && type != DT_LNK) continue;
        entry.link = type == DT_LNK;
        entry.directory = type == DT_DIR;
        if (entry.link) {
            struct stat info;
            // stat follows the link, so a dangling one fails here and is left out.
            if (::stat((prefix + entry.name).c_str(), &info) != 0) continue;
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
            entry.directory = S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const HostTreeEntry& a, const HostTreeEntry& b) { return a.name < b.name; });
    return entries;
}

std::string host_real_path(const std::string& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

bool real_path_below(const std::string& root, const std::string& real) {
    if (root.empty() || real.size() <= root.size() || real.compare(0, root.size(), root) != 0) return false;
    // The byte after the root must be a separator: "/mods/a/x" lies below "/mods/a", but
    // "/mods/ab" does not.
    return root.back() == '/' || real[root.size()] == '/';
}

bool relative_name_ok(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        // Only a whole segment counts: "a/../b" is refused, "..a/b" passes.
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> join_inside(const std::string& folder, std::string_view name) {
    if (!relative_name_ok(name)) return std::nullopt;
    std::string joined = folder + "/" + std::string(name);
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    // The name may belong to a file yet to be created, which canonical would reject. The root goes
    // through the same call so that the two can be compared.
    const fs::path real = fs::weakly_canonical(joined, ec);
    if (ec || !real_path_below(root.string(), real.string())) return std::nullopt;
    // A dangling link counts as a name that does not exist yet; it could still lead out.
    if (fs::is_symlink(joined, ec) && !fs::exists(joined, ec)) return std::nullopt;
    return joined;
}

bool has_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and pass for a control byte
        // without the cast.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

} // namespace torv
