/*
 * Answers the database code's requests for files and folder listings from the opened disc's game
 * volume. The makers return callbacks that hold a reference to the disc, so a volume lookup
 * happens at the call, not when the callback is made. The database opener ties them together,
 * handing a lister and a reader to the database it builds.
 */
#include "tool/disc_access.h"

#include "engine/base/error.h"

#include <string_view>
#include <utility>
#include <unordered_set>

namespace kelvtool {

FileReader disc_reader(kelv::Disc& disc) {
    return [&disc](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const torv::Volume::Entry* entry = disc.volume ? disc.volume->find(path) : nullptr;
        if (!entry) return std::nullopt;
        return disc.volume->read(*entry);
    };
}

std::vector<std::uint8_t> read_disc_file(kelv::Disc& disc, const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)(path);
    if (!bytes) throw torv::FormatError("no such file: " + path);
    return std::move(*bytes);
}

FolderLister disc_lister(kelv::Disc& disc) {
    return [&disc](const std::string& folder) {
        std::vector<std::string> names;
        // Beside the ordered result so that large volumes do not search it linearly.
        std::unordered_set<std::string_view> seen;
        for (const torv::Volume::Entry& entry : disc.volume->entries()) {
            const std::string_view path = entry.path;
            if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
            std::string_view rest = path.substr(folder.size());
            const std::size_t slash = rest.find('/');
            // Cut just past the first slash: for folder "a/", the path "a/b/c.bin" leaves
            // "b/c.bin" and is listed as "b/".
            if (slash != std::string_view::npos) rest = rest.substr(0, slash + 1);
            if (seen.contains(rest)) continue;
            // These views point into the volume's entries, not into names, whose strings may move
            // as the vector grows.
            seen.insert(rest);
            names.emplace_back(rest);
        }
        return names;
    };
}

FolderLister db_lister(kelv::Disc& disc) {
    return [lister = disc_lister(disc)](const std::string& folder) {
        if (!folder.empty() && folder.back() == '/') return lister(folder);
        // Without the slash, "specdb" would also match paths such as "specdb2/x".
        return lister(folder + "/");
    };
}

FolderLister sorted_lister(kelv::Disc& disc) {
    return [&disc](const std::string& folder) {
        return disc.volume ? disc.volume->list_dir(folder) : std::vector<std::string>{};
    };
}

kelv::db::SpecDb open_disc_db(kelv::Disc& disc, const FolderLister& list, std::string language,
                              kelv::db::ModBuilders builders, FileReader read) {
    if (!read) read = disc_reader(disc);
    return kelv::db::SpecDb(std::move(read), list, std::move(language), std::move(builders));
}

} // namespace kelvtool
