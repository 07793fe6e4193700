#pragma once

// Fixtures of the file-namespace tests: a game volume held in memory and mod folders
// written into a temporary mods folder.

#include "engine/base/volume.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

struct VolumeFile {
    std::string path;
    std::string bytes;
    bool compressed = false;
};

// A one-part volume over bytes in memory; the reader lives as long as the volume.
struct MemoryVolume {
    std::unique_ptr<MemoryReader> reader;
    std::unique_ptr<torv::Volume> volume;

    explicit MemoryVolume(const std::vector<VolumeFile>& files) {
        std::vector<TocEntry> entries;
        std::vector<std::string> stored;
        for (const VolumeFile& f : files) {
            entries.push_back(TocEntry{f.path, 0, static_cast<std::uint32_t>(f.bytes.size()), 0, f.compressed});
            stored.push_back(f.compressed ? gzip(f.bytes) : f.bytes);
            entries.back().stored_size = static_cast<std::uint32_t>(stored.back().size());
        }
        reader = std::make_unique<MemoryReader>(toc_part(std::move(entries), stored), "test volume");
        volume = std::make_unique<torv::Volume>(*reader, 0, reader->size(), "test volume");
    }
};

inline std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// A mod folder: mod.ini (when not empty) and files given by their path in the mod folder.
inline void make_mod(const std::filesystem::path& mods, const std::string& id, const std::string& ini,
                     const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::filesystem::create_directories(mods / id);
    if (!ini.empty()) write_file(mods / id / "mod.ini", ini);
    for (const auto& [path, bytes] : files) write_file(mods / id / path, bytes);
}

} // namespace kelv::test
