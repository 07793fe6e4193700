#pragma once

// Host files through SDL's file functions, and the random-access reader interface that
// disc images, archives and large host files are read through.
//
// Reader and File report failures by throwing FormatError ("read past end of <path>",
// "seek failed in <path>", "short read in <path>"); the host-file functions never throw
// (except on exhausted memory) and report failure by an empty result or false. Any thread
// may call any of them.

#include "engine/base/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_IOStream;

namespace torv {

// A random-access byte source. Every implementation allows concurrent read_at calls.
// Derived classes that override read_at add `using Reader::read_at;` to keep the
// vector form visible.
class Reader {
public:
    virtual ~Reader() = default;
    virtual std::uint64_t size() const = 0;
    // Names the source in messages.
    virtual const std::string& path() const = 0;
    // Fills exactly count bytes at offset or throws FormatError.
    virtual void read_at(std::uint64_t offset, void* buffer, std::size_t count) = 0;

    // A new vector of count bytes from offset; throws "read past end of <path>" when the
    // range does not lie inside size().
    std::vector<std::uint8_t> read_at(std::uint64_t offset, std::size_t count);
};

// A host file open for reading. One File may be read from several threads at once.
class File final : public Reader {
public:
    // Null when the file cannot be opened or its length cannot be read.
    static std::unique_ptr<File> open(std::string path);

    File(SDL_IOStream* stream, std::string path, std::uint64_t size);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const override { return size_; }
    const std::string& path() const override { return path_; }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    SDL_IOStream* stream_;
    std::string path_;
    std::uint64_t size_;
    // The stream's host descriptor, read at an offset without moving the stream, so that
    // threads read at once; -1 (memory streams) reads through the stream under the mutex.
    int descriptor_ = -1;
    std::mutex mutex_; // makes each seek-and-read pair atomic
};

struct HostDirEntry {
    std::string name; // without the folder
    bool is_directory = false;
    std::int64_t mtime = 0; // whole seconds since the epoch
    std::uint64_t size = 0;
};

// The whole file; an existing empty file gives an engaged empty vector.
std::optional<std::vector<std::uint8_t>> read_host_file(const std::string& path);
// At most the first `limit` bytes, read in pieces (a large limit allocates nothing up
// front); nothing when the file does not open or a read fails (a folder never reads).
std::optional<std::vector<std::uint8_t>> read_host_file_start(const std::string& path, std::size_t limit);
// Why a write failed: whether the new file was written whole (so only moving it over the
// old one failed), and the system's words.
struct HostWriteError {
    bool replacing = false;
    std::string reason;
};

// Creates or replaces the file whole: the bytes go to a new file beside it, which is
// flushed to the disk and then renamed over the path (a symbolic link is followed to the
// file it names). On any failure the old file stays as it was, the new one is removed, the
// reason is logged at warning level ("Cannot write <path>: <reason>") and the result is
// false; `error`, when given, receives it.
bool write_host_file(const std::string& path, std::span<const std::uint8_t> bytes, HostWriteError* error = nullptr);
// True when anything exists at the path.
bool host_path_exists(const std::string& path);
bool host_is_directory(const std::string& path);
// Modification time in whole seconds; empty unless the path is a regular file.
std::optional<std::int64_t> host_file_mtime(const std::string& path);
// The folder's entries sorted by name in byte order; empty when it cannot be listed.
std::vector<HostDirEntry> host_dir_entries(const std::string& path);
// Creates the folder and any missing parents.
bool host_make_dir(const std::string& path);
// Removes a file or an empty folder.
bool host_remove(const std::string& path);
bool host_rename(const std::string& from, const std::string& to);
bool host_copy_file(const std::string& from, const std::string& to);

enum class CreateResult { created, exists, failed };
// Creates the file with the bytes only when nothing exists at the path (an exclusive create,
// so a file that appears meanwhile is never replaced). A failed write removes the new file.
CreateResult create_host_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace torv
