/*
 * Lists the files of a VX4 volume from either of two sources, a table of contents at its front or
 * a paged index further in, and unpacks packed files. ArchiveIndex::read finds the index header,
 * recovers the page bounds, inflates the pages and settles the byte they are masked with, then
 * hands them to a PageReader. The PageReader gathers folders and files, and only when all pages
 * are in are full paths built, since a file's folder may be described on a later page. Offsets in
 * the results count from the start of the volume, while reads add the volume's own offset in the
 * reader.
 */
#include "game/disc/archive_index.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/volume.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <unordered_map>

namespace kelv {
namespace {

using torv::ByteView;
using torv::FormatError;

constexpr std::uint64_t kHeaderBytes = 64;
constexpr const char* kBadPageTable = "VX4 volume: bad index page table";
constexpr const char* kTooManyFiles = "VX4 volume: too many files";

// The two numbers after the magic tell an index header from a front table, which carries 2 and 2
// there.
bool is_index_header(ByteView bytes, std::uint64_t at) {
    return bytes.u32(at) == torv::kVolumeMagic && bytes.u16(at + 4) == 1 && bytes.u16(at + 6) == 3;
}

// Whether a page, exclusive-ored with `key`, reads as an index page.
bool page_reads(const std::uint8_t* page, std::uint8_t key) {
    auto u16 = [&](std::uint64_t at) {
        return static_cast<std::uint32_t>((page[at] ^ key) | ((page[at + 1] ^ key) << 8));
    };
    // A page of another known kind is accepted on its kind alone; only kind 0 has entries whose
    // bounds can be tested.
    if (u16(0) > kMaxPageKind) return false;
    if (u16(0) != 0) return true;
    // The field counts two for each entry, so 6 means three entries. Their 8-byte slots are
    // stacked downwards from the end of the page.
    const std::uint64_t count = u16(2) / 2;
    if (8 * count + 12 > kIndexPageBytes) return false;
    for (std::uint64_t l = 1; l <= count; ++l) {
        const std::uint64_t slot = kIndexPageBytes - 8 * l;
        const std::uint64_t key_offset = u16(slot);
        const std::uint64_t key_length = u16(slot + 2);
        const std::uint64_t value_offset = u16(slot + 4);
        // A key is a 4-byte parent id followed by the name, so a shorter one cannot be an entry.
        if (key_length < 4 || key_offset + key_length > kIndexPageBytes || value_offset >= kIndexPageBytes)
            return false;
    }
    return true;
}

struct Folder {
    std::uint32_t parent = 0;
    std::string name;
};

// A file entry whose path is not yet resolved: parent is a folder id, and kind is 1 for a plain
// file or 2 for a packed one.
struct Item {
    std::uint32_t parent = 0;
    std::string name;
    std::uint8_t kind = 0;
    std::uint32_t sector = 0;
    std::uint32_t extra = 0;
    std::uint32_t stored_size = 0;
    std::uint32_t size = 0;
};

// Collects the entries of all pages. Both totals run over the whole index, so their limits hold
// for all pages together, not for each one.
struct PageReader {
    std::map<std::uint32_t, Folder> folders;
    std::vector<Item> items;
    std::uint64_t entries = 0;
    std::uint64_t name_total = 0;

    void count_name_bytes(std::uint64_t n) {
        // name_total never exceeds the limit, so the subtraction cannot wrap, whereas adding a
        // large n first could.
        if (n > kMaxIndexNameBytes - name_total) throw FormatError(kTooManyFiles);
        name_total += n;
    }

    void read(std::array<std::uint8_t, kIndexPageBytes>& page, std::uint8_t key) {
        // Unmasks the page in place. Doing it twice with the same key would bring the mask back,
        // so each page must be passed only once.
        for (std::uint8_t& b : page) b ^= key;
        ByteView view(page.data(), page.size());
        if (view.u16(0) != 0) return;
        const std::uint64_t count = view.u16(2) / 2;
        if (8 * count + 12 > kIndexPageBytes) throw FormatError("VX4 volume: bad index page");
        for (std::uint64_t l = 1; l <= count; ++l) {
            const std::uint64_t slot = kIndexPageBytes - 8 * l;
            const std::uint64_t key_offset = view.u16(slot);
            const std::uint64_t key_length = view.u16(slot + 2);
            const std::uint64_t value_offset = view.u16(slot + 4);
            if (key_length < 4 || !view.has(key_offset, key_length) || value_offset >= kIndexPageBytes)
                throw FormatError("VX4 volume: bad index entry");
            if (++entries > kMaxIndexEntries) throw FormatError(kTooManyFiles);
            count_name_bytes(key_length - 4);
            // The parent id is big-endian, unlike the other numbers in the page.
            const std::uint32_t parent = view.u32be(key_offset);
            auto name_bytes = view.sub(key_offset + 4, key_length - 4);
            std::string name(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size());
            const std::uint8_t kind = view.u8(value_offset);
            if (kind == 0) {
                // A later entry with the same folder id replaces the earlier one.
                folders[view.u32(value_offset + 1)] = Folder{parent, std::move(name)};
            } else if (kind == 1 || kind == 2) {
                Item item{parent, std::move(name), kind};
                item.sector = view.u32(value_offset + 1);
                item.extra = view.u32(value_offset + 5);
                item.stored_size = view.u32(value_offset + 9);
                // Only packed entries carry a separate unpacked size, at 13; for a plain file both
                // sizes are the same.
                item.size = kind == 2 ? view.u32(value_offset + 13) : item.stored_size;
                items.push_back(std::move(item));
            } else {
                throw FormatError("VX4 volume: unknown index entry kind");
            }
        }
    }

    // Returns the path with a closing slash, or an empty one if the id is unknown or names the
    // root. Call it only after all pages are read, because results are cached by id. The reference
    // stays valid while the cache grows, as unordered_map does not move its elements.
    const std::string& folder_path(std::uint32_t id, std::unordered_map<std::uint32_t, std::string>& cache) {
        auto cached = cache.find(id);
        if (cached != cache.end()) return cached->second;
        std::vector<const std::string*> chain;
        std::uint32_t at = id;
        // Climbs from the folder to the root; the cap on the chain also ends the walk if parents
        // form a loop.
        while (chain.size() < kMaxFolderChain) {
            auto it = folders.find(at);
            if (it == folders.end() || it->second.name.empty() || it->second.name == ".") break;
            chain.push_back(&it->second.name);
            at = it->second.parent;
        }
        std::uint64_t length = 0;
        for (const std::string* name : chain) length += name->size() + 1;
        // Counted before the path is built, so the limit stops the work ahead of the allocation.
        count_name_bytes(length);
        std::string path;
        // The chain runs from the innermost folder outwards, so it is joined backwards: cars, then
        // data becomes data/cars/.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += **it + '/';
        return cache.emplace(id, std::move(path)).first->second;
    }
};

} // namespace

// Returns the table's length, or 0 if the volume does not begin with a table whose length fits in
// it. A zero is thus an answer for the caller to test, not an error.
std::uint64_t front_table_size(torv::Reader& reader, std::uint64_t offset, std::uint64_t size) {
    if (size < torv::kTocHeaderBytes) return 0;
    std::vector<std::uint8_t> header = reader.read_at(offset, torv::kTocHeaderBytes);
    ByteView head(header);
    if (head.u32(0) != torv::kVolumeMagic || head.u16(4) != 2 || head.u16(6) != 2) return 0;
    const std::uint64_t length = head.u32(8);
    return length >= torv::kTocHeaderBytes && length <= size ? length : 0;
}

// With check off, files that reach past the given size are still listed, so a caller can read a
// table without having the whole volume.
std::vector<ArchiveFile> read_front_table(torv::Reader& reader, std::uint64_t offset, std::uint64_t size, bool check) {
    const std::uint64_t length = front_table_size(reader, offset, size);
    if (length == 0) throw FormatError("VX4 volume: no table of contents");
    std::vector<std::uint8_t> toc = reader.read_at(offset, static_cast<std::size_t>(length));
    std::vector<torv::TocFile> walked = torv::walk_toc(ByteView(toc), kFrontTableMaxDepth, "VX4 volume: folders too deep",
                                                       "VX4 volume: table of contents links repeat");
    std::vector<ArchiveFile> files;
    files.reserve(walked.size());
    for (torv::TocFile& file : walked) {
        ArchiveFile out;
        out.offset = file.sector * torv::kVolumeSectorBytes;
        out.size = file.size;
        out.stored_size = file.stored_size;
        out.packed = file.compressed;
        // Must come before the path is moved into out.name, since the message still needs it.
        if (check && out.offset + out.stored_size > size)
            throw FormatError("VX4 volume: file out of range: " + file.path);
        out.name = std::move(file.path);
        files.push_back(std::move(out));
    }
    return files;
}

std::pair<std::uint64_t, bool> ArchiveIndex::find(torv::Reader& reader, std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t limit = std::min(size, kIndexSearchLimit);
    std::vector<std::uint8_t> chunk;
    // Starts one page in, so a header at the very beginning is not considered. The + 8 makes sure
    // the fields is_index_header reads lie inside the limit.
    for (std::uint64_t c = kIndexPageBytes; c + 8 <= limit; c += kIndexSearchChunk) {
        const std::uint64_t length = std::min(kIndexSearchChunk, limit - c);
        chunk.resize(static_cast<std::size_t>(length));
        reader.read_at(offset + c, chunk.data(), chunk.size());
        ByteView view(chunk);
        // Headers are looked for only at page steps within the chunk, and the first match wins.
        // The position returned counts from the volume's start.
        for (std::uint64_t p = 0; p + 8 <= length; p += kIndexPageBytes)
            if (is_index_header(view, p)) return {c + p, true};
    }
    return {0, false};
}

ArchiveIndex ArchiveIndex::read(torv::Reader& reader, std::uint64_t offset, std::uint64_t size) {
    auto [header_offset, found] = find(reader, offset, size);
    if (!found) throw FormatError("VX4 volume: no file index");
    ArchiveIndex index;
    index.header_offset = header_offset;

    if (header_offset + kHeaderBytes > size) throw FormatError("VX4 volume: bad file index header");
    std::vector<std::uint8_t> header_bytes = reader.read_at(offset + header_offset, kHeaderBytes);
    ByteView header(header_bytes);
    index.index_size = header.u32(8);
    const std::uint64_t pages = header.u16(18);
    const std::uint64_t data_start = std::uint64_t{header.u32(12)} * kIndexPageBytes;
    // 68 + 4 x pages is the 64-byte header plus one bound for each page and a final one. File data
    // must begin after the index, and the index must end within the volume.
    if (header.u16(16) != kIndexPageBytes || index.index_size < 68 + 4 * pages ||
        header_offset + index.index_size > size || data_start < index.index_size)
        throw FormatError("VX4 volume: bad file index header");
    index.data_offset = header_offset + data_start;

    std::vector<std::uint8_t> bytes = reader.read_at(offset + header_offset, index.index_size);
    ByteView view(bytes);

    // Word 0 points just past the table; that gives the table key.
    const std::uint32_t table_end = static_cast<std::uint32_t>(kHeaderBytes + 4 * (pages + 1));
    index.table_key = view.u32(kHeaderBytes) ^ table_end;
    std::vector<std::uint32_t> bounds(pages + 1);
    for (std::uint64_t k = 0; k <= pages; ++k) {
        // Word k is masked with (k + 1) times the key, cut to 32 bits. With 3 pages the table ends
        // at 64 + 16 = 80, so the first bound comes out as 80.
        bounds[k] = view.u32(kHeaderBytes + 4 * k) ^ static_cast<std::uint32_t>((k + 1) * index.table_key);
        // Rising bounds, with the last one inside the index, make every page slice below valid and
        // keep its length from wrapping.
        if (k > 0 && bounds[k] < bounds[k - 1]) throw FormatError(kBadPageTable);
    }
    if (bounds[pages] > index.index_size) throw FormatError(kBadPageTable);

    // The page byte is the one value under which every page reads as a page. Pages wait
    // until it is known; a page's kind narrows it to one value at once in practice.
    std::bitset<256> candidates;
    // All 256 values start as possible, and each page strikes out those under which it does not
    // read.
    candidates.set();
    std::vector<std::array<std::uint8_t, kIndexPageBytes>> waiting;
    PageReader pages_read;
    for (std::uint64_t j = 0; j < pages; ++j) {
        std::vector<std::uint8_t> inflated = inflate_exact(view.sub(bounds[j], bounds[j + 1] - bounds[j]), kIndexPageBytes);
        std::array<std::uint8_t, kIndexPageBytes> page;
        std::copy(inflated.begin(), inflated.end(), page.begin());
        for (unsigned b = 0; b < 256; ++b)
            if (candidates[b] && !page_reads(page.data(), static_cast<std::uint8_t>(b))) candidates.reset(b);
        // Also catches a page that contradicts a value already settled by earlier pages, before
        // that page is read.
        if (candidates.none()) throw FormatError(kBadPageTable);
        waiting.push_back(page);
        if (candidates.count() == 1) {
            std::uint8_t key = 0;
            while (!candidates[key]) ++key;
            // The first time this reads all the pages held back, in their order; from then on the
            // list holds just the current page. Files therefore come out in index order.
            for (auto& waiting_page : waiting) pages_read.read(waiting_page, key);
            waiting.clear();
        }
    }
    // Pages that still allow several values are refused rather than guessed at. An index without
    // pages passes and gives no files.
    if (pages > 0 && candidates.count() != 1) throw FormatError(kBadPageTable);
    for (unsigned b = 0; b < 256 && pages > 0; ++b)
        if (candidates[b]) index.page_byte = static_cast<std::uint8_t>(b);

    index.folder_count = pages_read.folders.size();
    std::unordered_map<std::uint32_t, std::string> paths;
    index.files.reserve(pages_read.items.size());
    for (Item& item : pages_read.items) {
        ArchiveFile file;
        const std::string& folder = pages_read.folder_path(item.parent, paths);
        // Each file gets its own copy of the folder path, so that is charged too: 1,000 files
        // under a 200-byte path add 200,000 bytes besides their names.
        pages_read.count_name_bytes(folder.size() + item.name.size());
        file.name = folder + item.name;
        // An item's sector counts units of kIndexPageBytes from the start of the data area, not
        // from the start of the volume.
        file.offset = index.data_offset + item.sector * kIndexPageBytes;
        file.stored_size = item.stored_size;
        file.size = item.size;
        file.packed = item.kind == 2;
        file.extra = item.extra;
        if (file.offset + file.stored_size > size) throw FormatError("VX4 volume: file out of range: " + file.name);
        index.files.push_back(std::move(file));
    }
    return index;
}

// A packed file has 8 bytes ahead of its compressed data: the magic and the unpacked size negated
// in 32 bits. The size comes from the caller's file list and must agree with that field.
std::vector<std::uint8_t> unpack_file(std::span<const std::uint8_t> bytes, std::size_t size) {
    ByteView view(bytes);
    if (bytes.size() < 8 || view.u32(0) != kPackedMagic) throw FormatError("VX4 volume: not a packed file");
    // For a size of 1,000 the stored word is 0xFFFFFC18.
    if (view.u32(4) != static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(size)))
        throw FormatError("VX4 volume: packed file size mismatch");
    return inflate_exact(bytes.subspan(8), size);
}

// Both index pages and packed files are inflated through here, with the size the caller expects.
std::vector<std::uint8_t> inflate_exact(std::span<const std::uint8_t> bytes, std::size_t size) {
    return torv::inflate_raw_prefix(bytes, size);
}

} // namespace kelv
