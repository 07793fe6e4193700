#pragma once

// Where a saved game being edited lies, and its two files as bytes: read from that place and
// written back to it. Every refusal is a text for the player.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::save {

struct EditPlace {
    std::int32_t kind = 0; // 0 a console save folder on disk, 1 a memory-card image file
    // The save folder (named like the save) for kind 0, the image file for kind 1.
    std::string path;
};

struct EditFiles {
    std::vector<std::uint8_t> payload; // as stored, scrambled
    std::vector<std::uint8_t> garage;

    bool operator==(const EditFiles&) const = default;
};

// `code` is the edition's save-folder product code; `why` (may be null) takes the reason of
// a refusal. Card images need the card reader, which this build does not have: kind 1 is
// refused as an image that cannot be read.
std::optional<EditFiles> read_files(const EditPlace& place, const std::string& code, std::string* why);
// True when both files are on disk. The payload file is always written, the garage file
// only when it changed; each through a temporary file renamed over the old one.
bool write_files(const EditPlace& place, const std::string& code, const EditFiles& files, std::string* why);

} // namespace kelv::save
