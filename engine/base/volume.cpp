#include "engine/base/volume.h"

#include "engine/base/compress.h"
#include "engine/base/log.h"

#include <cstring>
#include <set>

namespace torv {
namespace {

struct TocWalker {
    ByteView toc;
    int max_depth;
    const std::string& too_deep;
    const std::string& bad_links;
    std::uint64_t links_left;
    std::vector<TocFile> files;
    std::uint64_t path_bytes_left = kMaxTocPathBytes;

    void walk(std::uint64_t node, const std::string& prefix, int depth) {
        if (depth > max_depth) throw FormatError(too_deep);
        const std::uint32_t count = toc.u32(node + 4);
        if (count < 2) return;
        for (std::uint64_t i = 1; i < count; ++i) {
            if (links_left == 0) throw FormatError(bad_links);
            --links_left;
            const std::uint32_t member = toc.u32(node + 8 + 4 * i);
            const std::uint32_t word0 = toc.u32(member);
            const std::string name = Volume::node_name(toc, word0 & kTocNameMask);
            if (prefix.size() + name.size() > path_bytes_left) throw FormatError(bad_links);
            path_bytes_left -= prefix.size() + name.size();
            std::string path = prefix + name;
            if (word0 & kTocFolderBit) {
                walk(member, path + '/', depth + 1);
                continue;
            }
            TocFile file;
            file.path = std::move(path);
            file.sector = toc.u32(member + 4);
            file.size = toc.u32(member + 8);
            file.compressed = (word0 & kTocCompressedBit) != 0;
            file.stored_size = file.compressed ? toc.u32(member + 12) : file.size;
            files.push_back(std::move(file));
        }
    }
};

} // namespace

std::string Volume::node_name(ByteView toc, std::uint64_t offset) {
    if (offset >= toc.size()) return {};
    const std::uint8_t* begin = toc.data() + offset;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0xFF, toc.size() - offset));
    std::string name(static_cast<std::size_t>(end ? end - begin : toc.size() - offset), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>(begin[i] ^ 0xFF);
    return name;
}

std::vector<TocFile> walk_toc(ByteView toc, int max_depth, const std::string& too_deep, const std::string& bad_links) {
    TocWalker walker{toc, max_depth, too_deep, bad_links, toc.size() / 4, {}};
    walker.walk(kTocHeaderBytes, std::string(), 0);
    return std::move(walker.files);
}

Volume::Volume(Reader& reader, std::uint64_t offset, std::uint64_t size, std::string name)
    : reader_(reader), name_(std::move(name)) {
    parts_.push_back(Part{offset, size});
    read_toc(0);
    log_message(LogLevel::Info, "%s: %zu files", name_.c_str(), entries_.size());
}

void Volume::read_toc(std::uint8_t part_index) {
    const Part part = parts_.at(part_index);
    std::vector<std::uint8_t> header = reader_.read_at(part.offset, kTocHeaderBytes);
    ByteView head(header);
    if (head.u32(0) != kVolumeMagic) throw FormatError(name_ + ": bad magic");
    const std::uint32_t length = head.u32(8);
    if (length < kTocHeaderBytes || length > part.size) throw FormatError(name_ + ": bad toc size");

    std::vector<std::uint8_t> toc = reader_.read_at(part.offset, length);
    std::vector<TocFile> files =
        walk_toc(ByteView(toc), kMaxDepth, name_ + ": directory tree too deep", name_ + ": toc links repeat");
    for (const TocFile& file : files) {
        if (file.sector * kVolumeSectorBytes + file.stored_size > part.size)
            throw FormatError(name_ + ": entry out of range: " + file.path);
    }

    for (TocFile& file : files) {
        if (by_path_.contains(file.path)) continue;
        by_path_.emplace(file.path, entries_.size());
        entries_.push_back(Entry{std::move(file.path), file.sector, file.size, file.stored_size, file.compressed, part_index});
    }
}

void Volume::add_part(std::uint64_t offset, std::uint64_t size) {
    if (parts_.size() >= kMaxParts) throw FormatError(name_ + ": too many volumes");
    const std::size_t before = entries_.size();
    parts_.push_back(Part{offset, size});
    try {
        read_toc(static_cast<std::uint8_t>(parts_.size() - 1));
    } catch (...) {
        // Leave the volume exactly as it was before the call.
        for (std::size_t i = before; i < entries_.size(); ++i) by_path_.erase(entries_[i].path);
        entries_.resize(before);
        parts_.pop_back();
        throw;
    }
    log_message(LogLevel::Info, "%s: %zu more files from volume %zu", name_.c_str(), entries_.size() - before,
                parts_.size() - 1);
}

const Volume::Entry* Volume::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> Volume::list_dir(std::string_view folder) const {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::set<std::string> folders;
    std::vector<std::string> files;
    for (auto it = by_path_.lower_bound(prefix); it != by_path_.end() && it->first.starts_with(prefix); ++it) {
        std::string_view rest = std::string_view(it->first).substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos) folders.emplace(rest.substr(0, slash + 1));
        else files.emplace_back(rest);
    }
    std::vector<std::string> out(folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    return out;
}

std::uint64_t Volume::data_offset(const Entry& entry, std::uint64_t offset) const {
    return parts_.at(entry.part).offset + entry.sector * kVolumeSectorBytes + offset;
}

std::vector<std::uint8_t> Volume::read_raw(const Entry& entry) const {
    return reader_.read_at(data_offset(entry, 0), entry.stored_size);
}

std::vector<std::uint8_t> Volume::read(const Entry& entry) const {
    std::vector<std::uint8_t> stored = read_raw(entry);
    if (!entry.compressed) return stored;
    return inflate_gzip(stored, entry.size);
}

void Volume::read_range(const Entry& entry, std::uint64_t offset, void* buffer, std::size_t count) const {
    if (entry.compressed) throw FormatError("range read of compressed entry: " + entry.path);
    if (offset > entry.size || count > entry.size - offset) throw FormatError("range read out of bounds: " + entry.path);
    if (count == 0) return;
    reader_.read_at(data_offset(entry, offset), buffer, count);
}

std::optional<std::vector<std::uint8_t>> Volume::read_program() const {
    if (!program_source_) return std::nullopt;
    try {
        return program_source_();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Volume::disc_key() const {
    return key_.empty() ? std::string(region_key(region_.region)) : key_;
}

} // namespace torv
