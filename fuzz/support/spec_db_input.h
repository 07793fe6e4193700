#pragma once

// A car database made from a fuzz input: the input is cut at each "\n--\n" into the files
// named, in order, inside the folder; the database answers reads from them.

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::fuzz {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

inline Files cut_files(std::string_view rest, const std::string& folder, const std::vector<std::string>& names) {
    Files files;
    for (const std::string& name : names) {
        const std::size_t cut = rest.find("\n--\n");
        const std::string_view part = rest.substr(0, cut);
        files[folder + name] = std::vector<std::uint8_t>(part.begin(), part.end());
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 4);
    }
    return files;
}

inline Files cut_files(std::string_view rest, const std::string& folder, std::initializer_list<const char*> names) {
    return cut_files(rest, folder, std::vector<std::string>(names.begin(), names.end()));
}

inline kelv::db::SpecDb::Read reader_of(const Files& files) {
    return [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// The database of that folder ("specdb/<name>/"), listing the tables among the files; the
// reader defaults to the files.
inline std::unique_ptr<kelv::db::SpecDb> open_db(const Files& files, const std::string& folder,
                                                kelv::db::SpecDb::Read read = {}) {
    return std::make_unique<kelv::db::SpecDb>(
        read ? std::move(read) : reader_of(files),
        [&files, folder](const std::string& path) {
            std::vector<std::string> out;
            if (path == "specdb") out.push_back(folder.substr(7));
            if (path + "/" == folder || path == folder)
                for (const auto& [name, bytes] : files)
                    if (name.starts_with(folder)) out.push_back(name.substr(folder.size()));
            return out;
        },
        "american", kelv::db::ModBuilders{});
}

// A plain VXDB table of the rows (sorted by id, padded to the longest).
inline std::vector<std::uint8_t> vxdb_table(std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t size = 1;
    for (const auto& r : rows) size = std::max(size, r.second.size());
    std::vector<std::uint8_t> out = {'V', 'X', 'D', 'B'};
    torv::put_u32(out, 0);
    torv::put_u32(out, static_cast<std::uint32_t>(rows.size()));
    torv::put_u32(out, static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        torv::put_u32(out, rows[i].first);
        torv::put_u32(out, static_cast<std::uint32_t>(i * size));
    }
    for (auto& r : rows) {
        r.second.resize(size, 0);
        out.insert(out.end(), r.second.begin(), r.second.end());
    }
    return out;
}

} // namespace kelv::fuzz
