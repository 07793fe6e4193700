#pragma once

// A folder tree made from the input bytes in a private temporary folder, removed with
// everything in it when the object goes away. The input is a list of records:
//   u8 name length, name, u16 little-endian data length, data
// until the bytes end (a record cut short takes what is left). A name is a path below the
// root, '/' separated; empty, "." and ".." pieces are dropped and NUL bytes become '_'.
//   "dir/"            a folder
//   ">name"           a symbolic link at name to the path the data names, taken below
//                     the root (relative to the link's folder unless it starts with '/';
//                     ".." stops at the root)
//   anything else     a regular file holding the data
// Records whose file cannot be made (a file in the way, a piece too long) are dropped. At
// most kMaxRecords records are used. format() writes one record, for seeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kelv::fuzz {

class FuzzTree {
public:
    static constexpr std::size_t kMaxRecords = 96;

    struct Record {
        std::string name; // cleaned, '/' separated; a trailing '/' for folders
        std::string data;
        bool link = false;
        bool folder = false;
    };

    FuzzTree() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
        std::string pattern = (base / "kelv-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) __builtin_trap();
        root_ = pattern;
    }
    ~FuzzTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FuzzTree(const FuzzTree&) = delete;
    FuzzTree& operator=(const FuzzTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path(std::string_view below) const { return (root_ / std::string(below)).string(); }

    // The records of the input, cleaned, in input order.
    static std::vector<Record> records(const std::uint8_t* data, std::size_t size) {
        std::vector<Record> out;
        std::size_t at = 0;
        while (at < size && out.size() < kMaxRecords) {
            const std::size_t name_length = data[at++];
            const std::size_t n = std::min(name_length, size - at);
            std::string raw(reinterpret_cast<const char*>(data + at), n);
            at += n;
            std::size_t length = 0;
            if (at < size) length = data[at++];
            if (at < size) length |= std::size_t{data[at++]} << 8;
            const std::size_t d = std::min(length, size - at);
            Record r;
            r.data.assign(reinterpret_cast<const char*>(data + at), d);
            at += d;
            if (!raw.empty() && raw.front() == '>') {
                r.link = true;
                raw.erase(0, 1);
            }
            r.folder = !r.link && !raw.empty() && raw.back() == '/';
            r.name = clean(raw);
            if (r.name.empty()) continue;
            if (r.folder) r.name += '/';
            out.push_back(std::move(r));
        }
        return out;
    }

    // Makes the records below `below` (a folder under the root, made first).
    void make(const std::vector<Record>& records, std::string_view below = {}) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = below.empty() ? root_ : root_ / std::string(below);
        fs::create_directories(base, ec);
        for (const Record& r : records) {
            const fs::path target = base / r.name;
            ec.clear();
            fs::create_directories(r.folder ? target : target.parent_path(), ec);
            if (ec || r.folder) continue;
            if (r.link) {
                const std::string aim = link_target(target, r.data);
                if (!aim.empty()) fs::create_symlink(aim, target, ec);
                continue;
            }
            if (FILE* f = std::fopen(target.c_str(), "wb")) {
                std::fwrite(r.data.data(), 1, r.data.size(), f);
                std::fclose(f);
            }
        }
    }

    // One record in the input form, for seed makers.
    static std::string format(std::string_view name, std::string_view data) {
        std::string out;
        out += static_cast<char>(std::min<std::size_t>(name.size(), 255));
        out += name.substr(0, 255);
        const std::size_t n = std::min<std::size_t>(data.size(), 65535);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += data.substr(0, n);
        return out;
    }

private:
    static std::string clean(std::string_view raw) {
        std::string out;
        std::size_t start = 0;
        while (start <= raw.size()) {
            std::size_t end = raw.find('/', start);
            if (end == std::string_view::npos) end = raw.size();
            std::string piece(raw.substr(start, end - start));
            for (char& c : piece)
                if (c == '\0') c = '_';
            if (!piece.empty() && piece != "." && piece != "..") {
                if (!out.empty()) out += '/';
                out += piece;
            }
            start = end + 1;
        }
        return out;
    }

    // The target as the link will hold it: always an absolute path below the root without
    // ".." pieces, so neither the walk through links nor a later write through one can
    // climb out of the root. A relative target is resolved from the link's folder, its
    // ".." pieces stopping at the root.
    std::string link_target(const std::filesystem::path& link, const std::string& data) const {
        if (data.empty() || data.find('\0') != std::string::npos) return {};
        std::vector<std::string> pieces;
        if (data.front() != '/')
            for (const auto& piece : link.parent_path().lexically_relative(root_))
                if (!piece.empty() && piece != ".") pieces.push_back(piece.string());
        std::size_t start = 0;
        while (start <= data.size()) {
            std::size_t end = data.find('/', start);
            if (end == std::string::npos) end = data.size();
            const std::string piece = data.substr(start, end - start);
            if (piece == "..") {
                if (!pieces.empty()) pieces.pop_back();
            } else if (!piece.empty() && piece != ".") {
                pieces.push_back(piece);
            }
            start = end + 1;
        }
        std::filesystem::path aim = root_;
        for (const std::string& piece : pieces) aim /= piece;
        return aim.string();
    }

    std::filesystem::path root_;
};

} // namespace kelv::fuzz
