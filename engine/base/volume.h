#pragma once

// The volume archive: one or more parts, each a table of contents (TOC) of folders and
// files followed by the files' data in 2048-byte sectors. Files are found by path, folders
// listed, files read whole (compressed ones are gzip streams) or by byte range. The
// volume also carries the disc's facts: key, serial, region record and program source.
//
// TOC: u32 magic 0xACB990AD, u16 u16 format numbers, u32 TOC length, 8 unread bytes, then
// the root folder's node at 20. Node word 0: name offset in bits 0-23, bit 24 folder,
// bit 25 compressed file. Folder: word 1 link count n, word 2 parent, words 3..n+1 the
// members. File: word 1 first sector, word 2 size, word 3 stored size (compressed only).
// Names are stored byte-inverted up to a 0xFF byte.
//
// After construction (and the setters the opener calls at once) a volume is read-only and
// any thread may find, list and read at once; add_part must run alone.

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/region.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

inline constexpr std::uint32_t kVolumeMagic = 0xACB990AD;
inline constexpr std::uint64_t kVolumeSectorBytes = 2048;
inline constexpr std::uint32_t kTocHeaderBytes = 20;
inline constexpr std::uint32_t kTocNameMask = 0xFFFFFF;
inline constexpr std::uint32_t kTocFolderBit = 0x1000000;
inline constexpr std::uint32_t kTocCompressedBit = 0x2000000;

// One file node met while walking a TOC.
struct TocFile {
    std::string path;
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0;
    bool compressed = false;
};

// Paths a TOC walk may build in all, in bytes. Nodes that share one long name could
// otherwise repeat it in every path (a small table asking for gigabytes); real tables stay
// far below this.
inline constexpr std::uint64_t kMaxTocPathBytes = 64ull * 1024 * 1024;

// Walks a TOC's folder tree from the root node at 20 and returns its files in walk order
// (duplicates kept). Folders nested deeper than max_depth below the root throw `too_deep`.
// Every link is followed at most once in a well-formed table, so more links than the TOC
// has words means a loop or a shared subtree: that throws `bad_links`, as do paths adding
// up to more than kMaxTocPathBytes. Words outside the TOC throw "read past end of buffer".
std::vector<TocFile> walk_toc(ByteView toc, int max_depth, const std::string& too_deep, const std::string& bad_links);

class Volume {
public:
    static constexpr std::size_t kMaxParts = 255;
    static constexpr int kMaxDepth = 32;

    struct Entry {
        std::string path;
        std::uint32_t sector = 0; // within its part
        std::uint32_t size = 0;
        std::uint32_t stored_size = 0;
        bool compressed = false;
        std::uint8_t part = 0;
    };

    struct Part {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    // One part at `offset` of `size` bytes; the reader must outlive the volume. Throws
    // FormatError "<name>: bad magic", ": bad toc size", ": directory tree too deep",
    // ": entry out of range: <path>", ": toc links repeat", and the reader's errors.
    Volume(Reader& reader, std::uint64_t offset, std::uint64_t size, std::string name);
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Part>& parts() const { return parts_; }

    // Exact path, case matters; null when missing.
    const Entry* find(std::string_view path) const;
    // Subfolders (each ending in '/'), sorted, then files, sorted; empty for a missing folder.
    std::vector<std::string> list_dir(std::string_view folder) const;
    // The file's bytes, inflated when compressed.
    std::vector<std::uint8_t> read(const Entry& entry) const;
    // count bytes of an uncompressed file from byte `offset`, straight into buffer.
    void read_range(const Entry& entry, std::uint64_t offset, void* buffer, std::size_t count) const;
    // The stored bytes without inflation.
    std::vector<std::uint8_t> read_raw(const Entry& entry) const;

    // The name whose inverted bytes start at `offset`, ended by 0xFF or the TOC's end.
    static std::string node_name(ByteView toc, std::uint64_t offset);

    // Adds a further part; on failure the volume stays as it was.
    void add_part(std::uint64_t offset, std::uint64_t size);

    // Disc facts.
    void set_program_source(std::function<std::vector<std::uint8_t>()> source) { program_source_ = std::move(source); }
    void set_key(std::string key) { key_ = std::move(key); }
    void set_serial(std::string serial) { serial_ = std::move(serial); }
    void set_region(RegionData region) { region_ = std::move(region); }
    const RegionData& region() const { return region_; }
    const std::string& serial() const { return serial_; }
    // The program file from the source; nothing without one or when it fails.
    std::optional<std::vector<std::uint8_t>> read_program() const;
    // The stored key, else the region's key.
    std::string disc_key() const;

private:
    void read_toc(std::uint8_t part);
    std::uint64_t data_offset(const Entry& entry, std::uint64_t offset) const;

    std::function<std::vector<std::uint8_t>()> program_source_;
    RegionData region_;
    std::string key_;
    std::string serial_;
    Reader& reader_;
    std::string name_;
    std::vector<Part> parts_;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> by_path_;
};

} // namespace torv
