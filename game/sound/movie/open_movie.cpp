/*
 * Looks the path up in the virtual file system and builds the movie over the filtered stream,
 * giving the filter and the movie the same size.
 */
#include "game/sound/movie/open_movie.h"

#include "engine/base/error.h"
#include "engine/vfs/vfs.h"

namespace kelv {

std::unique_ptr<torv::video::Movie> open_movie(torv::Vfs& vfs, const std::string& path) {
    std::optional<torv::Vfs::Stream> stream = vfs.open_stream(path);
    if (!stream) throw torv::FormatError("movie not found: " + path);
    return std::make_unique<torv::video::Movie>(first_sound_track_only(std::move(stream->read), stream->size),
                                                stream->size);
}

} // namespace kelv
