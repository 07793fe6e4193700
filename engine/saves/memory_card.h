#pragma once

// 8 MB console memory-card images: the card's flash pages, bare (512 bytes a page, 8,388,608
// bytes) or each page followed by a 16-byte spare area (528 bytes a page, 8,650,752 bytes).
// All little-endian:
//
//   cluster k: pages 2k and 2k + 1 (1,024 data bytes, spare areas never part of it);
//   superblock (cluster 0): magic "Sony PS2 Memory Card Format " at 0, u16 page length 512
//     at 40, u16 pages per cluster 2 at 42, u32 clusters at 48, u32 allocation offset at 52,
//     u32 allocatable clusters at 56, u32 root cluster at 60, 32 u32 indirect FAT clusters at 80;
//   FAT: one u32 per relative cluster r (absolute r + allocation offset); the entry lives in
//     FAT cluster F = entry (r / 256) % 256 of indirect cluster I = list entry r / 65,536, at
//     F's entry r % 256. 0x7FFFFFFF free, 0xFFFFFFFF end, top bit set: next is the low 31 bits;
//   directory entry (512 bytes): u16 mode at 0 (0x8000 in use, 0x0020 folder, 0x0010 file),
//     u32 length at 4 (entries of a folder, bytes of a file), created at 8 and modified at 24
//     (byte 1 seconds, 2 minutes, 3 hours, 4 day, 5 month, u16 6 year: Japan time, UTC + 9),
//     u32 first cluster at 16, u32 index at 20, name of up to 32 bytes at 64.
//
// The reader follows the root and its top-level folders only; subfolders and files in the
// root are skipped, names are taken as stored. It throws FormatError with these texts:
//   "memory card: not a formatted 8 MB card image"   size or magic wrong
//   "memory card: unsupported page layout"           page length not 512 or not 2 pages a cluster
//   "memory card: bad superblock"                    more clusters than the image holds
//   "memory card: bad root directory"                root "." length outside 2..4,096
//   "memory card: bad directory <name>"              a folder's length above 4,096
//   "memory card: bad file size"                     a file longer than the image, or more
//                                                    bytes read in all than the 8,135 allocatable
//                                                    clusters hold (shared chains)
//   "memory card: FAT loop"                          a chain longer than the image's clusters + 1
//   "memory card: cluster out of range"              a data, indirect or FAT cluster past the image
//   "memory card: FAT out of range"                  a relative cluster above 0x1FFFFF needs its entry
//   "memory card: chain ends early"                  a chain ends or meets a free entry too soon
//   "read past end of buffer"                        an entry shorter than its fields
// and the builder:
//   "memory card: bad directory name", "memory card: bad file name" (names failing valid_name),
//   "memory card: saves do not fit" (more than the 8,135 allocatable clusters).
// So the reader's memory and time stay within twice the image's size.
//
// Threads: independent calls; nothing is kept between them.

#include "engine/base/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::ps2 {

inline constexpr std::size_t kCardBareSize = 8388608;
inline constexpr std::size_t kCardSpareSize = 8650752;
inline constexpr std::size_t kPageBytes = 512;
inline constexpr std::size_t kSpareBytes = 16;
inline constexpr std::size_t kClusterBytes = 1024;
inline constexpr std::size_t kCardClusters = 8192;
inline constexpr std::uint32_t kAllocOffset = 41;
inline constexpr std::uint32_t kAllocClusters = 8135;
inline constexpr std::size_t kEntryBytes = 512;
inline constexpr std::uint32_t kMaxDirEntries = 4096;
// Japan's wall clock is nine hours ahead of UTC.
inline constexpr std::int64_t kCardZone = 9 * 3600;

inline constexpr std::uint16_t kModeExists = 0x8000;
inline constexpr std::uint16_t kModeFolder = 0x0020;
inline constexpr std::uint16_t kModeFile = 0x0010;
// The mode words the builder writes: a folder (and "."), "..", a file.
inline constexpr std::uint16_t kModeDirWritten = 0x8427;
inline constexpr std::uint16_t kModeParentWritten = 0xA426;
inline constexpr std::uint16_t kModeFileWritten = 0x8497;

struct McFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool operator==(const McFile&) const = default;
};

// One top-level folder: its name, its files in directory order, its modification time in
// Unix seconds (0 when the card holds no valid time).
struct McDir {
    std::string name;
    std::vector<McFile> files;
    std::int64_t modified = 0;
    bool operator==(const McDir&) const = default;
};

// True for an image of either size whose first 28 bytes are the magic; nothing else is read.
bool is_card_image(std::span<const std::uint8_t> bytes);

// The card's top-level folders in root order, each with its files.
std::vector<McDir> read_card(std::span<const std::uint8_t> image);

// A freshly formatted 8,650,752-byte image with spare areas holding the folders in order.
// `time` (Unix seconds; the current time when 0 or less) stamps the root and every folder
// whose `modified` is not above 0.
std::vector<std::uint8_t> make_card(const std::vector<McDir>& folders, std::int64_t time);

// The name at 64..95 of a directory entry up to its first NUL.
std::string entry_name(std::span<const std::uint8_t> entry);
// The modified time at 24..31 in Unix seconds; 0 for a year below 1970, month 0 or day 0.
std::int64_t get_time(std::span<const std::uint8_t> entry);
// 1 to 31 bytes, not "." or "..", without "/" or "\".
bool valid_name(const std::string& name);
// Zeroes the 512 bytes at `offset` and writes one entry; both times are `time` (the current
// time when 0 or less), the name cut to 31 bytes.
void put_entry(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t mode, std::uint32_t length,
               std::int64_t time, std::uint32_t cluster, std::uint32_t index, const std::string& name);
// The 12 ECC bytes of a 512-byte page: three for each 128-byte quarter (column parity, two
// line parities); a quarter of 0xFF gives 77 7F 7F.
void page_ecc(std::span<const std::uint8_t, kPageBytes> page, std::span<std::uint8_t, 12> ecc);

} // namespace torv::ps2
