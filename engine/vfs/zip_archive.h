#pragma once

// ZIP archives that players install mods from. Only what mod archives need: single-part
// archives (ZIP64 included) with stored and Deflate entries.
//
//   end record      50 4B 05 06, 22 bytes, at most 65,535 comment bytes after it
//   ZIP64 locator   50 4B 06 07, 20 bytes directly before the end record
//   ZIP64 record    50 4B 06 06, read as 56 bytes: entry count +32, size +40, offset +48
//   central record  50 4B 01 02, 46 bytes, name, extra (ZIP64 item 0x0001), comment
//   local header    50 4B 03 04, 30 bytes, name, extra, data (its own sizes are not used)
//
// Every failure is a false or empty result with one message for the player in `error`
// (which may be null): "not a .zip file", "damaged .zip file", "split (multi-part) archives
// are not supported", "too many files in the archive", "the archive is password-protected",
// "<name>: compressed with a method other than Deflate (save the .zip with standard
// compression)", "<name>: the archive is damaged", "<name>: stopped", "<name> is too large",
// "cannot open the file", "cannot read the file: <why>", "files of the archive overlap each
// other or its directory (a damaged or hostile .zip file)". Only parse() lets the file's own
// FormatError out. Nothing is logged.
//
// An archive is used by one thread at a time; its file's reads are themselves thread-safe.

#include "engine/base/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

inline constexpr std::uint64_t kZipEndRecordBytes = 22;
inline constexpr std::uint64_t kZipEndSearchBytes = 22 + 65535 + 20;
inline constexpr std::uint64_t kZip64EndRecordBytes = 56;
inline constexpr std::uint64_t kZipCentralRecordBytes = 46;
inline constexpr std::uint64_t kZipLocalHeaderBytes = 30;
inline constexpr std::uint64_t kZipMaxDirectoryBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kZipMaxEntries = 200000;
// Bytes of compressed input, and of output, held at once while an entry is read.
inline constexpr std::size_t kZipChunkBytes = 256 * 1024;

class ZipArchive {
public:
    struct Entry {
        std::string name; // '/' separated, empty and "." pieces dropped
        std::uint64_t local_offset = 0;
        std::uint64_t compressed_size = 0;
        std::uint64_t size = 0;
        std::uint32_t crc32 = 0;
        std::uint16_t method = 0; // 0 stored, 8 Deflate
        std::uint16_t flags = 0;  // bit 0: encrypted
        bool is_directory = false;
        bool is_symlink = false;
    };
    // Takes each chunk; false stops the read.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t count)>;

    static std::unique_ptr<ZipArchive> open(const std::string& path, std::string* error);

    explicit ZipArchive(std::unique_ptr<File> file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool parse(std::string* error);
    const std::vector<Entry>& entries() const { return entries_; }

    // Streams the unpacked bytes in chunks of at most kZipChunkBytes; true only when the whole
    // entry arrived with its recorded size and CRC-32. An empty entry calls nothing.
    bool read(const Entry& entry, const Sink& sink, std::string* error) const;
    // The whole entry, when its recorded size is at most `limit`.
    std::optional<std::vector<std::uint8_t>> read_all(const Entry& entry, std::uint64_t limit, std::string* error) const;
    // Whether each entry's local header with its stored bytes lies apart from every other
    // entry's and from the central directory: entries sharing bytes would unpack the same
    // stream many times. Reads every local header.
    bool entries_apart(std::string* error) const;

private:
    std::unique_ptr<File> file_;
    std::vector<Entry> entries_;
    std::uint64_t directory_offset_ = 0;
    std::uint64_t directory_size_ = 0;
};

// Whether a file name names a ZIP archive: at least five bytes ending in ".zip" in any case.
bool is_zip_name(std::string_view path);

// The entry name in its normal form ('\' as '/', empty and "." pieces dropped, a leading and
// a trailing '/' kept).
std::string normalize_zip_name(std::string_view name);

} // namespace torv
