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
    std::vector<std::uint8_t> payload; // as stored (scrambled for the full edition)
    std::vector<std::uint8_t> garage; // empty for a Forelap edition

    bool operator==(const EditFiles&) const = default;
};

// `code` is the edition's save-folder product code: the save folder is named by it and
// "GAMEDATA", and holds the payload file of its own name and a "garage" file (none for a
// Forelap edition). A code that is not a product code finds no save. `why` (may be null)
// takes the reason of a refusal; nothing throws for a bad pick or bad files.

// The place of the saved game at a picked path: a save folder, the folder holding one, the
// payload file itself or a memory-card image holding the save folder.
std::optional<EditPlace> edit_place(const std::string& path, const std::string& code, std::string* why);
std::optional<EditFiles> read_files(const EditPlace& place, const std::string& code, std::string* why);
// True when both files are on disk. In a folder the payload file is always written, the
// garage file only when it changed; each through a temporary file renamed over the old one.
// In a card image both files are rewritten in place (so they keep their lengths) and the
// image is written whole the same way; nothing is written when either does not fit.
bool write_files(const EditPlace& place, const std::string& code, const EditFiles& files, std::string* why);

} // namespace kelv::save
