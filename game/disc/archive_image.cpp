/*
 * Builds a volume's table of contents in memory from a flat list of files, then answers reads at
 * any offset of the volume as if it existed as a whole. The constructor sorts paths into a folder
 * tree, gives each node and name its place, and only then writes the links, since these point both
 * up and down the tree. It also records in starts_ where each file begins, and read_at uses that
 * to split a request into table, file and padding pieces. Packed files pass through unpacked,
 * whose cache is the only state that changes later.
 */
#include "game/disc/archive_image.h"

#include "engine/base/bytes.h"
#include "engine/base/volume.h"
#include "game/disc/archive_index.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kelv {
namespace {

constexpr std::uint64_t kSector = torv::kVolumeSectorBytes;

// Folders live in one flat list and are laid out with an explicit stack, so names with
// thousands of '/' cannot run the call stack out.
struct Folder {
    std::string name;
    std::size_t parent = 0;
    std::map<std::string, std::size_t> children; // name -> index in the folder list
    std::vector<std::pair<std::string, std::size_t>> files; // name, position in the file list
    std::uint64_t node_offset = 0;
    std::uint64_t name_offset = 0;
};

// Rounds up: 2,049 bytes take two 2,048-byte sectors, and 0 bytes take none.
std::uint64_t sectors(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

} // namespace

ArchiveImage::ArchiveImage(torv::Reader& reader, std::vector<ImageFile> files)
    : reader_(reader), files_(std::move(files)) {
    // Entry 0 is the root, with an empty name and itself as parent.
    std::vector<Folder> folders(1);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        std::string_view name = files_[i].name;
        std::size_t folder = 0;
        // Each part before a slash becomes or finds a folder; what is left after the last slash is
        // the file's name. So a/b/c goes into folder b, under a, as file c.
        for (std::size_t slash; (slash = name.find('/')) != std::string_view::npos; name.remove_prefix(slash + 1)) {
            std::string part(name.substr(0, slash));
            auto it = folders[folder].children.find(part);
            if (it == folders[folder].children.end()) {
                // Growing the list can move every Folder, so folders[folder] is indexed again
                // after the push and the iterator is replaced.
                folders.push_back(Folder{part, folder, {}, {}, 0, 0});
                it = folders[folder].children.emplace(std::move(part), folders.size() - 1).first;
            }
            folder = it->second;
        }
        folders[folder].files.emplace_back(std::string(name), i);
    }

    // First pass: only offsets are given out, nothing is written yet. A folder takes 12 bytes plus
    // 4 for each entry, and its files' 12-byte nodes follow it directly.
    std::uint64_t cursor = torv::kTocHeaderBytes;
    std::vector<std::uint8_t> names;
    std::vector<std::uint64_t> file_node(files_.size());
    std::vector<std::uint64_t> file_name(files_.size());
    auto add_name = [&](const std::string& name) {
        const std::uint64_t at = names.size();
        // Names are stored with every bit flipped, so the closing zero byte becomes 0xFF. Offsets
        // returned here count from the start of the name area, whose place is not known until the
        // pass ends.
        for (char c : name) names.push_back(static_cast<std::uint8_t>(c) ^ 0xFF);
        names.push_back(0xFF);
        return at;
    };
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        Folder& folder = folders[stack.back()];
        stack.pop_back();
        folder.node_offset = cursor;
        folder.name_offset = add_name(folder.name);
        cursor += 12 + 4 * (folder.children.size() + folder.files.size());
        for (const auto& [name, index] : folder.files) {
            file_node[index] = cursor;
            file_name[index] = add_name(name);
            cursor += 12;
        }
        // Pushed in reverse so that the folders come off the stack in name order.
        for (auto it = folder.children.rbegin(); it != folder.children.rend(); ++it) stack.push_back(it->second);
    }

    const std::uint64_t base = cursor;
    const std::uint64_t length = base + names.size();
    // This cap keeps every name offset within its 24 bits, clear of the folder bit that is or-ed
    // into the same word.
    if (length > kMaxTableBytes) throw torv::FormatError("VX4 volume: too many files");
    toc_.assign(length, 0);
    torv::put_le32_at(toc_, 0, torv::kVolumeMagic);
    // front_table_size looks for these two values and the length at 8 when it recognises a table.
    toc_[4] = 2;
    toc_[6] = 2;
    torv::put_le32_at(toc_, 8, static_cast<std::uint32_t>(length));
    torv::put_le32_at(toc_, 12, static_cast<std::uint32_t>(base));
    std::copy(names.begin(), names.end(), toc_.begin() + static_cast<std::ptrdiff_t>(base));

    // The first file starts at the sector after the table: a table of 5,000 bytes fills three
    // sectors, so that file starts at 6,144.
    std::uint64_t s = sectors(length);
    starts_.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // The sector number has to fit the 32-bit field in the file's node. An empty file takes no
        // sectors and shares its start with the next one.
        if (s > 0xFFFFFFFFull) throw torv::FormatError("VX4 volume: too large");
        starts_.push_back(s * kSector);
        torv::put_le32_at(toc_, file_node[i], static_cast<std::uint32_t>(base + file_name[i]));
        torv::put_le32_at(toc_, file_node[i] + 4, static_cast<std::uint32_t>(s));
        torv::put_le32_at(toc_, file_node[i] + 8, static_cast<std::uint32_t>(files_[i].size));
        s += sectors(files_[i].size);
    }
    total_ = s * kSector;

    for (const Folder& folder : folders) {
        const std::uint64_t node = folder.node_offset;
        torv::put_le32_at(toc_, node, static_cast<std::uint32_t>((base + folder.name_offset) | torv::kTocFolderBit));
        // The extra 1 counts the parent link at node + 8. The root's parent link is written as 0.
        torv::put_le32_at(toc_, node + 4, static_cast<std::uint32_t>(folder.children.size() + folder.files.size() + 1));
        torv::put_le32_at(toc_, node + 8, static_cast<std::uint32_t>(&folder == &folders[0] ? 0 : folders[folder.parent].node_offset));
        std::uint64_t at = node + 12;
        for (const auto& file : folder.files) {
            torv::put_le32_at(toc_, at, static_cast<std::uint32_t>(file_node[file.second]));
            at += 4;
        }
        for (const auto& child : folder.children) {
            torv::put_le32_at(toc_, at, static_cast<std::uint32_t>(folders[child.second].node_offset));
            at += 4;
        }
    }
}

void ArchiveImage::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
    // Comparing count with the remaining length avoids a sum that could wrap.
    if (offset > total_ || count > total_ - offset) throw torv::FormatError("VX4 volume: read past the end");
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Each round serves one piece. With a 5,000-byte table, 1,200 bytes from offset 4,990 are 10
    // of the table, 1,144 zeros, then 46 from offset 6,144.
    while (count > 0) {
        std::uint64_t piece = 0;
        if (offset < toc_.size()) {
            piece = std::min<std::uint64_t>(count, toc_.size() - offset);
            std::memcpy(out, toc_.data() + offset, piece);
        } else {
            // The first start beyond the offset; the file before it is the only one that can hold
            // the offset. If several files share a start, this passes all of them.
            auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
            const std::uint64_t boundary = next == starts_.end() ? total_ : *next;
            std::size_t index = static_cast<std::size_t>(next - starts_.begin());
            while (index > 0 && files_[index - 1].size == 0) --index;
            const bool inside = index > 0 && offset - starts_[index - 1] < files_[index - 1].size;
            if (inside) {
                const ImageFile& file = files_[index - 1];
                const std::uint64_t into = offset - starts_[index - 1];
                piece = std::min<std::uint64_t>(count, file.size - into);
                if (file.packed) {
                    // The local shared pointer keeps the bytes alive even if another thread drops
                    // the entry from the cache during the copy.
                    auto bytes = unpacked(index - 1);
                    std::memcpy(out, bytes->data() + into, piece);
                } else {
                    reader_.read_at(file.offset + into, out, static_cast<std::size_t>(piece));
                }
            } else {
                piece = std::min<std::uint64_t>(count, boundary - offset);
                std::memset(out, 0, piece);
            }
        }
        out += piece;
        offset += piece;
        count -= static_cast<std::size_t>(piece);
    }
}

// The index must name a packed file: unpack_file throws on other contents, and files_.at on an
// index past the end.
std::shared_ptr<const std::vector<std::uint8_t>> ArchiveImage::unpacked(std::uint64_t index) {
    {
        std::lock_guard lock(cache_mutex_);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->index != index) continue;
            // Moves the entry to the front without copying it, which keeps the list in order of
            // last use for the eviction below.
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().bytes;
        }
    }
    const ImageFile& file = files_.at(index);
    std::vector<std::uint8_t> stored = reader_.read_at(file.offset, file.stored_size);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(unpack_file(stored, file.size));

    std::lock_guard lock(cache_mutex_);
    cache_.push_front(Cached{index, bytes});
    ++cache_count_;
    cache_bytes_ += bytes->size();
    // The newest entry always stays, even if it alone exceeds the byte limit: a 70 MiB file pushes
    // out all others and remains. Callers still holding evicted bytes keep them through their own
    // pointer.
    while (cache_count_ > 1 && (cache_count_ > kCacheEntries || cache_bytes_ > kCacheBytes)) {
        cache_bytes_ -= cache_.back().bytes->size();
        cache_.pop_back();
        --cache_count_;
    }
    return bytes;
}

std::vector<std::uint64_t> ArchiveImage::cached_indexes() {
    std::lock_guard lock(cache_mutex_);
    std::vector<std::uint64_t> out;
    for (const Cached& entry : cache_) out.push_back(entry.index);
    return out;
}

std::uint64_t ArchiveImage::cached_bytes() {
    std::lock_guard lock(cache_mutex_);
    return cache_bytes_;
}

}  // namespace kelv
