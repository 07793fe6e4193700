#pragma once

// The input as the program's own file types see it: a torv::File over the bytes in memory
// (for readers that take a File, such as CHD), and a memory file with a path (for openers
// that take a path, such as the disc openers).

#include "engine/base/file.h"

#include <SDL3/SDL_iostream.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace kelv::fuzz {

// The File reads straight from `data`, which must outlive it and must not be empty.
inline std::unique_ptr<torv::File> memory_file(const std::uint8_t* data, std::size_t size, std::string name) {
    SDL_IOStream* stream = SDL_IOFromConstMem(data, size);
    if (!stream) __builtin_trap();
    return std::make_unique<torv::File>(stream, std::move(name), size);
}

// A file that lives in memory and has a path while the object lives.
class MemoryPath {
public:
    MemoryPath(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz-input", 0)) {
        if (fd_ < 0) __builtin_trap();
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = write(fd_, data + done, size - done);
            if (wrote <= 0) __builtin_trap();
            done += static_cast<std::size_t>(wrote);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryPath() { close(fd_); }
    MemoryPath(const MemoryPath&) = delete;
    MemoryPath& operator=(const MemoryPath&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

} // namespace kelv::fuzz
