#pragma once

// Save export files (.psu): one card folder as a run of 512-byte directory entries in the
// card's layout (engine/saves/memory_card.h), each file entry followed by its bytes padded to
// a multiple of 1,024:
//
//   0     the folder's own entry (mode 0x8000 | 0x0020, length = entries that follow, name)
//   512   the entries ("." and ".." first); a file entry (mode has 0x0010, name not "." or
//         "..") is followed by its length's bytes, the next entry 512 + round_up(length, 1024)
//         bytes after the entry's start; any other entry takes 512 bytes.
//
// Bytes after the last entry are ignored. read_psu throws FormatError with these texts:
//   "psu: too short"             fewer than 1,536 bytes
//   "psu: not a save directory"  the header is not an existing folder entry
//   "psu: bad directory name"    the header's name fails valid_name
//   "psu: truncated"             an entry runs past the end of the file
//   "psu: truncated file <name>" a file's bytes run past the end of the file
//   "psu: bad file name"         a file's name fails valid_name
//
// Threads: independent calls.

#include "engine/saves/memory_card.h"

#include <cstdint>
#include <span>
#include <vector>

namespace torv::ps2 {

// The folder of a whole .psu file: its name, files in order and modification time.
McDir read_psu(std::span<const std::uint8_t> bytes);

// The folder as a .psu file: its entry, "." and "..", then each file's entry and bytes.
// `modified` (Unix seconds; the current time when 0 or less) stamps every entry. Names that
// fail valid_name throw "psu: bad directory name" or "psu: bad file name", a file of 4 GiB or
// more "psu: file too large".
std::vector<std::uint8_t> write_psu(const McDir& folder);

} // namespace torv::ps2
