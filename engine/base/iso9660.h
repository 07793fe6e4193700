#pragma once

// ISO 9660 file systems inside a disc image: the primary volume descriptor and plain
// directory records only. Names are the stored identifiers cut at their first ';' (the
// version suffix); lookups ignore ASCII case. A dual-layer DVD carries a second file
// system that starts part-way into the image; iso_layers finds it.
//
// A file system holds no mutable state after construction: any thread may list, find and
// read at once (the reader serialises what it must). Nothing is cached.

#include "engine/base/file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

class Iso9660 {
public:
    static constexpr std::uint64_t kSectorBytes = 2048;
    static constexpr std::uint64_t kDescriptorSector = 16;
    // Directories above this size are refused before their bytes are allocated.
    static constexpr std::uint64_t kMaxDirectoryBytes = 32ull * 1024 * 1024;

    struct Entry {
        std::string name;          // as stored, cut at the first ';'
        std::uint32_t sector = 0;  // first sector of the extent, counted from start()
        std::uint64_t size = 0;    // data length in bytes
        bool is_dir = false;
    };

    // Reads the primary volume descriptor of the file system at sector `start` of the
    // image. Throws FormatError "image too small to be ISO9660" or "no ISO9660 primary
    // volume descriptor". The reader must outlive the file system.
    Iso9660(Reader& reader, std::uint64_t start);
    Iso9660(const Iso9660&) = delete;
    Iso9660& operator=(const Iso9660&) = delete;

    Reader& reader() const { return reader_; }
    std::uint64_t start() const { return start_; }
    const std::string& volume_label() const { return volume_label_; }
    std::uint64_t volume_bytes() const { return volume_bytes_; }
    const Entry& root() const { return root_; }

    // The entries of one directory extent in stored order, without "." and "..".
    // Malformed records end the listing quietly; reader errors propagate.
    std::vector<Entry> read_dir(std::uint32_t sector, std::uint64_t size) const;
    // The directory at path ('/' separated; empty parts ignored); empty when the path is
    // missing or names a file.
    std::vector<Entry> list(std::string_view path) const;
    // The entry at path; the root for an empty path.
    std::optional<Entry> find(std::string_view path) const;
    // The entry's bytes.
    std::vector<std::uint8_t> read(const Entry& entry) const;

private:
    Reader& reader_;
    std::uint64_t start_;
    std::string volume_label_;
    std::uint64_t volume_bytes_ = 0;
    Entry root_;
};

// The file system at sector 0 and, when a second primary volume descriptor sits at the
// first volume's end, 16 sectors before it or 16 after it, the second layer's.
std::vector<std::unique_ptr<Iso9660>> iso_layers(Reader& reader);

// Empty when actual >= expected; else "This disc image is incomplete (A of E GB). Make the
// image again from your disc." in decimal gigabytes with two decimals.
std::string incomplete_image(std::uint64_t actual, std::uint64_t expected);
// The same for a CHD file shorter than its header says: "This CHD image is incomplete (A of
// E). ...", "of at least E" where only a lower bound is known.
std::string incomplete_chd(std::uint64_t actual, std::uint64_t expected, bool exact);

} // namespace torv
