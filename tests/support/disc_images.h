#pragma once

// Disc image fixtures: ISO 9660 images made by xorriso, CHD images made by chdman (CD
// images from a cue/bin, DVD-style images with createraw and 2048-byte units), images
// built byte by byte for malformed cases, and in-place patches of a CHD's header and
// track list for crafted bad inputs. Each builder fails the current test on error.

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr std::size_t kSectorBytes = 2048;
inline constexpr std::size_t kRawFrameBytes = 2352;

struct IsoFile {
    std::string path; // '/' separated inside the image; folders are made as needed
    std::string bytes;
};

// An ISO 9660 image written by xorriso; it stores names upper-cased with ";1".
std::filesystem::path make_iso(const std::filesystem::path& out, const std::vector<IsoFile>& files,
                               const std::string& label = "KELVTEST");

// Bytes that differ from sector to sector and from image to image (seeded).
std::string pattern_bytes(std::size_t count, std::uint32_t seed);

enum class CdMode { Mode1Raw, Mode2Raw }; // cue types MODE1/2352 and MODE2/2352

// Byte offset of the 2048 user bytes inside a raw frame of the mode (16 or 24).
std::size_t user_offset(CdMode mode);
const char* cue_type(CdMode mode);

// Raw 2352-byte frames carrying the 2048-byte sectors (a whole number of them), preceded
// by `pregap` frames of filler. Sync, header, subheader and the error-code areas are
// filled so that a reader taking the wrong bytes sees the difference.
std::string raw_frames(const std::string& sectors, CdMode mode, std::uint32_t pregap = 0);

// chdman createcd from a cue sheet whose FILE line names "disc.bin" and the bin's bytes.
std::filesystem::path make_chd_from_cue(const std::filesystem::path& out, const std::string& cue,
                                        const std::string& bin);

// A one-track data CD of the sectors; a pregap is stored in the image (INDEX 00 before
// INDEX 01), so chdman records it with a pregap type beginning with 'V'.
std::filesystem::path make_cd_chd(const std::filesystem::path& out, const std::string& sectors, CdMode mode,
                                  std::uint32_t pregap = 0);

// chdman createraw with 2048-byte units over a file (a plain .iso); `compression` is
// chdman's -c list ("none" stores hunks uncompressed), empty for chdman's default.
// chdman 0.251 sometimes writes a map it cannot read back for images of 4 to 6 hunks;
// the builders check every CHD with chdman info, and fixtures keep clear of that size.
std::filesystem::path make_dvd_chd(const std::filesystem::path& out, const std::filesystem::path& image,
                                   std::uint32_t hunk_bytes = 16384, const std::string& compression = "");

// A CHD that needs `parent` (chdman's --outputparent) for the same kind of input.
std::filesystem::path make_dvd_chd_child(const std::filesystem::path& out, const std::filesystem::path& image,
                                         const std::filesystem::path& parent);

// Header fields of a version 5 CHD (big-endian on disk).
inline constexpr std::size_t kChdHunkBytesOffset = 56;
inline constexpr std::size_t kChdUnitBytesOffset = 60;
void patch_chd_u32(const std::filesystem::path& chd, std::size_t offset, std::uint32_t value);

// Rewrites the CHD's first metadata entry in place: its tag (four characters, e.g. "CHTR")
// and its text, which must not be longer than the stored one (the rest becomes NUL bytes).
void patch_chd_metadata(const std::filesystem::path& chd, const std::string& tag, const std::string& text);

// A version 5 CHD written byte by byte with uncompressed hunks (header, map, hunks, track
// lists), for layouts chdman never writes.
struct UncompressedChd {
    std::uint32_t hunk_bytes = 4096;
    std::uint32_t unit_bytes = 2048;
    std::string data;                 // the logical bytes
    std::uint64_t logical_bytes = 0;  // 0: data.size()
    std::vector<std::pair<std::string, std::string>> metadata; // (four-character tag, text)

    std::filesystem::path write(const std::filesystem::path& out) const;
};

// One ISO 9660 directory record (length, extent, data length, flags, identifier).
std::string iso_dir_record(const std::string& identifier, std::uint32_t sector, std::uint32_t size, bool is_dir);
// The records of "." and ".." for a directory extent.
std::string iso_self_and_parent(std::uint32_t sector, std::uint32_t size, std::uint32_t parent_sector,
                                std::uint32_t parent_size);

// An image built byte by byte: a primary volume descriptor at sector 16 (and a terminator
// at 17) whose root directory is the given extent, and raw bytes placed at given sectors.
struct SyntheticIso {
    std::string label = "SYNTHETIC";
    std::uint32_t volume_sectors = 0; // 0: the image's length in sectors
    std::uint32_t root_sector = 18;
    std::uint32_t root_size = 2048;
    std::map<std::uint32_t, std::string> sectors; // start sector -> bytes
    std::uint32_t total_sectors = 0;              // 0: just enough for what is placed

    std::string build() const;
};

// The primary volume descriptor sector of an image whose root is at (sector, size).
std::string iso_primary_descriptor(const std::string& label, std::uint32_t volume_sectors, std::uint32_t root_sector,
                                   std::uint32_t root_size);

// A two-layer image: layer 0's bytes, then layer 1 placed so that its primary volume
// descriptor lies `shift` sectors after the end of layer 0's volume (shift -16, 0 or 16).
// Returns the sector at which layer 1 begins.
std::uint64_t make_two_layer_image(const std::filesystem::path& out, const std::filesystem::path& layer0,
                                   const std::filesystem::path& layer1, int shift);

} // namespace kelv::test
