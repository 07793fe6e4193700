#pragma once

// What the audio engine reads of the game's file system: whole files, random-access
// streams, folder listings, where a path comes from, and the disc volume that disc music
// streams from. The virtual file system serves it; tests use small doubles.

#include "engine/audio/music_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torv {

class Volume;

class AudioFiles {
public:
    struct Stream {
        std::uint64_t size = 0;
        ByteReadFn read;
    };

    virtual ~AudioFiles() = default;
    // Nothing for a missing file.
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& path) = 0;
    // The id of the mod that serves the path, "disc", or empty when absent.
    virtual std::string source_of(const std::string& path) = 0;
    virtual std::optional<Stream> open_stream(const std::string& path) = 0;
    // Names in the folder, subfolders with a trailing '/', sorted.
    virtual std::vector<std::string> list_dir(const std::string& folder) = 0;
    // The disc volume, or null without a disc.
    virtual std::shared_ptr<const Volume> volume() = 0;
};

} // namespace torv
