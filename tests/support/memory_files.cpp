/*
 * Keeps whole files in a sorted map and serves them directly or through callbacks. Listing relies
 * on the map's order, and reading keeps a count per path beside the files.
 */
#include "tests/support/memory_files.h"

namespace kelv::test {

void MemoryFiles::add(const std::string& path, std::vector<std::uint8_t> bytes) { files_[path] = std::move(bytes); }

void MemoryFiles::add(const std::string& path, const std::string& bytes) {
    files_[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> MemoryFiles::read(const std::string& path) {
    // Counted before the lookup, so attempts on absent paths show up in reads() too.
    ++reads_[path];
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> MemoryFiles::list(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : files_) {
        if (path.compare(0, folder.size(), folder) != 0 || path.size() == folder.size()) continue;
        const std::string rest = path.substr(folder.size());
        const auto slash = rest.find('/');
        std::string entry = slash == std::string::npos ? rest : rest.substr(0, slash + 1);
        // Paths under one subfolder are neighbours in the map, so comparing with the last entry
        // removes duplicates: "a/b/x" and "a/b/y" listed for "a/" give "b/" once.
        if (out.empty() || out.back() != entry) out.push_back(std::move(entry));
    }
    return out;
}

int MemoryFiles::reads(const std::string& path) const {
    auto found = reads_.find(path);
    return found == reads_.end() ? 0 : found->second;
}

std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> MemoryFiles::reader() {
    // The callback holds a pointer to this object, which must outlive it and stay in place.
    return [this](const std::string& path) { return read(path); };
}

std::function<std::vector<std::string>(const std::string&)> MemoryFiles::lister() const {
    return [this](const std::string& folder) { return list(folder); };
}

} // namespace kelv::test
