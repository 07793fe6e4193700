#pragma once

// Moves the edition's game save folder (card prefix + "GAMEDATA") between an 8 MB memory-card
// image and a memory-card folder of the save library, file by file and byte for byte. The
// image format is engine/saves/memory_card.h; this module chooses what to copy and says what
// happened in one line for the player:
//   "<n> files of <folder> copied to <destination>"
//   "not a memory card image (a formatted 8 MB card, with or without its spare bytes)"
//   "the card holds no <folder> folder"
//   "cannot write <path>"                 a name that is no plain file name, or a failed write
//   "no saved game in <source>"           (export)
//   the card reader's or builder's "memory card: ..." text
//
// An import checks every name before it writes, writes the files into a sibling folder and
// swaps that in by renames: a failure leaves an existing save whole, and nothing is written
// outside card/<folder>. A prefix that is no product code holds no folder: imports answer
// as for a card without it, exports as for a card without a save. An export writes nothing.
//
// Threads: main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

struct CardImport {
    bool ok = false;
    std::string message;
    // The image's top-level folders in its own order; empty when it could not be read.
    std::vector<std::string> folders;
};

// Copies the image's folder prefix + "GAMEDATA" (the last of that name) into the card folder,
// replacing the save there.
CardImport import_card(std::span<const std::uint8_t> image, const std::string& card, const std::string& prefix);

// A whole image (with spare bytes) holding the card's game save folder, its files ordered
// garage, payload, "icon0.ico", "icon.sys", then the rest by name. With `existing`, that
// image's other folders are kept in their order and the game folder comes last. Empty bytes
// on failure, the reason in `*error` when given.
std::vector<std::uint8_t> export_card(const std::string& card, std::optional<std::span<const std::uint8_t>> existing,
                                      std::string* error, const std::string& prefix);

// Imports from the first image file (".ps2" or ".mcd" in any case, by path order) lying in a
// card folder that holds no game save folder yet; the message ends " (from <file name>)".
// An empty answer when there is nothing to import or no image gives the game.
CardImport import_dropped_card(const std::string& card, const std::string& prefix);

} // namespace kelv::save
