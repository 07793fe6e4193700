#pragma once

// Opens a disc movie for playing through the virtual file system.
//
// Threads: any; the movie is then read by one thread at a time.

#include "engine/video/movie.h"

#include <memory>
#include <string>

namespace torv {
class Vfs;
} // namespace torv

namespace kelv {

// The movie at `path`; the sound of every private-stream-1 sub-stream is read as one (the
// movies of the menus carry one). Throws std::runtime_error when the
// file is not there, torv::FormatError when it is no movie.
std::unique_ptr<torv::video::Movie> open_movie(torv::Vfs& vfs, const std::string& path);

} // namespace kelv
