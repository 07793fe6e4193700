#pragma once

// Opens a disc movie for playing through the virtual file system, keeping only its first
// sound track.
//
// Threads: any; the movie, and a filtered read function, are then used by one thread at a
// time.

#include "engine/video/movie.h"

#include <cstdint>
#include <memory>
#include <string>

namespace torv {
class Vfs;
} // namespace torv

namespace kelv {

// The movie at `path` through first_sound_track_only. Throws torv::FormatError "movie not
// found: <path>" when the file is not there, and what the movie throws when it is no movie.
std::unique_ptr<torv::video::Movie> open_movie(torv::Vfs& vfs, const std::string& path);

// A read function over a movie stream of `size` bytes that hides every sound track but the
// first: each read is served by `read`, then in what it returned each private stream 1
// packet (start code 00 00 01 BD) with an MPEG-2 header whose lengths hold, sub-stream 0xFF
// and a track number other than the first one met (in the order of reading, kept for the
// filter's life) gets the padding stream's id 0xBE. Bytes of a packet's header beyond the
// read are read one at a time through `read`; a header that reaches past `size` is left
// alone. Exceptions of `read` pass out.
torv::ByteReadFn first_sound_track_only(torv::ByteReadFn read, std::uint64_t size);

} // namespace kelv
