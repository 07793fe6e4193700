#pragma once

// The directories of the game's volume file (VX4.VOL) and its packed files. A volume
// begins with a front table (a TOC in the engine's volume format, both format numbers 2);
// the full edition adds a paged index further in:
//
//   header at a 2048-byte boundary (2048 bytes in or more, within the first 64 MiB):
//     u32 magic 0xACB990AD, u16 1, u16 3, u32 index length, u32 data start sector (from
//     the header), u16 page size 2048, u16 page count n, 44 unread bytes;
//   at 64: (n + 1) u32 page offsets, word k exclusive-ored with (k + 1) x K;
//   then the pages, each a raw deflate stream of 2048 bytes exclusive-ored with one byte.
//
// K and the page byte are not written anywhere: K follows from word 0, which must point
// just past the table, and the page byte is the one value for which every page reads as a
// page. Page: u16 kind (entries only in kind 0), u16 twice the entry count, slots of 8
// bytes counted back from the page's end (key offset, key length, value offset). Key: u32
// big-endian parent folder id and the name. Value: u8 kind; 0 folder (u32 id), 1 file
// (sector, extra, size), 2 packed file (sector, extra, stored size, size).
//
// Packed file: u32 0xFFF7EEC5, u32 the unpacked size negated, raw deflate stream.
//
// All offsets handed out are from the volume's start. Nothing here keeps state; any thread
// may call any function (reads go through the reader's concurrent read_at).

#include "engine/base/file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

inline constexpr std::uint32_t kPackedMagic = 0xFFF7EEC5;
inline constexpr std::uint64_t kIndexPageBytes = 2048;
inline constexpr std::uint64_t kIndexSearchLimit = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kIndexSearchChunk = 1024 * 1024;
inline constexpr int kFrontTableMaxDepth = 64;
inline constexpr std::size_t kMaxFolderChain = 64;
// The virtual volume's table gives every file at least 17 bytes of its 2^24, so an index
// with more entries than this could never be shown; it is refused before it fills memory.
inline constexpr std::uint64_t kMaxIndexEntries = 0xFFFFFF / 17;
// Names and paths an index may fill in all, in bytes: entries may share one long key, and
// every file repeats its folders' names in its path, so a small index could otherwise ask
// for gigabytes. Beyond this it counts as too many files.
inline constexpr std::uint64_t kMaxIndexNameBytes = 64ull * 1024 * 1024;
// Pages of a larger kind do not read as index pages when the page byte is worked out.
inline constexpr std::uint32_t kMaxPageKind = 0xFF;

struct ArchiveFile {
    std::string name;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0;
    bool packed = false;
    std::uint32_t extra = 0;
};

struct ArchiveIndex {
    std::uint64_t header_offset = 0;
    std::uint32_t index_size = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t folder_count = 0;
    std::vector<ArchiveFile> files;
    // The scramble values worked out from the index.
    std::uint32_t table_key = 0;
    std::uint8_t page_byte = 0;

    // The header's offset and true, or 0 and false.
    static std::pair<std::uint64_t, bool> find(torv::Reader& reader, std::uint64_t offset, std::uint64_t size);
    // Throws FormatError "VX4 volume: ..." (no file index, bad file index header, bad index
    // page table, bad index page, bad index entry, unknown index entry kind, too many files,
    // file out of range: <name>), the inflater's texts and the reader's errors.
    static ArchiveIndex read(torv::Reader& reader, std::uint64_t offset, std::uint64_t size);
};

// The front table's length, or 0 when the volume has none that can be used.
std::uint64_t front_table_size(torv::Reader& reader, std::uint64_t offset, std::uint64_t size);
// The front table's files in table order, duplicates kept; with `check` each file must lie
// inside the volume.
std::vector<ArchiveFile> read_front_table(torv::Reader& reader, std::uint64_t offset, std::uint64_t size, bool check);

// The contents of a packed file whose unpacked size is `size`.
std::vector<std::uint8_t> unpack_file(std::span<const std::uint8_t> bytes, std::size_t size);
// Exactly `size` bytes from a raw deflate stream; input after them is not looked at.
std::vector<std::uint8_t> inflate_exact(std::span<const std::uint8_t> bytes, std::size_t size);

} // namespace kelv
