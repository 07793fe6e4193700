#pragma once

// Writing one file back into an 8 MB memory-card image in place (the card layout is in
// engine/saves/memory_card.h): the same clusters and directory entries; only the pages whose
// bytes change are rewritten, and in an image with spare areas each rewritten page gets a new
// ECC in the first 12 bytes of its spare area. Directory entries, the allocation table and
// every other page stay byte for byte.
//
// Nothing throws for a bad card: the walk stops at anything out of range and the answer is
// nothing, with one of these reasons (folder and file as asked):
//   "not a memory card image"                          size or magic wrong
//   "a card of another layout"                         page length or pages per cluster unusual
//   "the card's directory does not read"               the root's first cluster is out of range
//   "the card holds no " + folder                      no such folder, or an entry count above 4,096
//   folder + " holds no " + file                       no such file in the folder
//   file + " has another length on the card"           the new bytes are longer or shorter
//   "the card's list of " + file + " ends early"       the file's chain is shorter than its length
// Names match exactly, byte for byte. Memory: one copy of the image.
//
// Threads: independent calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

// The whole new image; nothing, with the reason in `why` (may be null), when it cannot.
std::optional<std::vector<std::uint8_t>> replace_in_card(std::span<const std::uint8_t> image, const std::string& folder,
                                                         const std::string& file, std::span<const std::uint8_t> bytes,
                                                         std::string* why);

} // namespace kelv::save
