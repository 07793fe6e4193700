#pragma once

// The game's volume files seen as one plain volume: a Reader over a virtual image made of
// a generated table of contents (the engine's volume format) followed by every file,
// unpacked, each from a 2048-byte boundary and padded with zeros to whole sectors. Table
// reads come from memory, plain files straight from the disc image, packed files from an
// unpacked copy kept in a small least-recently-used cache.
//
// Any thread may call read_at and unpacked at once: the table and the layout never change
// after construction, and the cache mutex is held only to look up and insert, never while
// reading or unpacking (two threads that miss on the same file both unpack it).

#include "engine/base/file.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelv {

// One file of the disc's game volumes.
struct ImageFile {
    std::string name;           // path in the game volume
    std::uint64_t offset = 0;   // of the stored bytes in the disc image
    std::uint32_t size = 0;     // unpacked
    std::uint32_t stored_size = 0;
    bool packed = false;
    std::uint8_t volume = 0;    // index into the disc's volume list
};

class ArchiveImage final : public torv::Reader {
public:
    static constexpr std::size_t kCacheEntries = 8;
    static constexpr std::uint64_t kCacheBytes = 64ull * 1024 * 1024;
    // Name offsets in the table are 24 bits wide.
    static constexpr std::uint64_t kMaxTableBytes = 0xFFFFFF;

    struct Cached {
        std::uint64_t index = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };

    // The reader must outlive the image. Throws FormatError "VX4 volume: too many files"
    // or "VX4 volume: too large".
    ArchiveImage(torv::Reader& reader, std::vector<ImageFile> files);
    ArchiveImage(const ArchiveImage&) = delete;
    ArchiveImage& operator=(const ArchiveImage&) = delete;

    std::uint64_t size() const override { return total_; }
    const std::string& path() const override { return reader_.path(); }
    using Reader::read_at;
    // Throws "VX4 volume: read past the end", the disc reader's and unpacking errors.
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override;

    // The unpacked contents of the packed file at `index`.
    std::shared_ptr<const std::vector<std::uint8_t>> unpacked(std::uint64_t index);

    const std::vector<ImageFile>& files() const { return files_; }
    const std::vector<std::uint64_t>& starts() const { return starts_; }
    const std::vector<std::uint8_t>& toc() const { return toc_; }

    // The cached file indexes, most recently used first, and the cached bytes.
    std::vector<std::uint64_t> cached_indexes();
    std::uint64_t cached_bytes();

private:
    torv::Reader& reader_;
    std::vector<ImageFile> files_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::uint8_t> toc_;
    std::uint64_t total_ = 0;
    std::mutex cache_mutex_;
    std::list<Cached> cache_;
    std::uint64_t cache_count_ = 0;
    std::uint64_t cache_bytes_ = 0;
};

} // namespace kelv
