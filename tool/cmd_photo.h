#pragma once

// The photo command's parts that tests and the fuzz harness call directly: the photo
// locations of the disc's courses, the import of photo and film folders from a memory-card
// image, the chunk tree of a film, and the check that a card's file scrambles again.
//
// Threads: main thread (they print to standard output).

#include "game/disc/disc.h"
#include "game/save/scrambler.h"
#include "tool/film_chunks.h"

#include <cstdint>
#include <span>
#include <string>

namespace kelvtool {

// Every course with a photo location, one line each ("no photo locations: ..." when none is);
// with a filter only that course, with its cells and shapes, or 1 with an error on standard
// error when it is no photo location.
int locations(kelv::Disc& disc, const std::string& filter);

// Copies the photo and film folders of `product` out of the image file. 1 when it is not a
// card image, a name is refused or a file cannot be written (each said on standard error).
int import_photos(const std::string& image_path, const std::string& out_folder, const std::string& product);

// Whether the card's file scrambles again to itself from its own unscrambled bytes under a salt
// word found next to the scrambler's place for a file of its length. Any bytes.
bool scrambles_again(std::span<const std::uint8_t> file, kelv::save::FileKind kind);

} // namespace kelvtool
