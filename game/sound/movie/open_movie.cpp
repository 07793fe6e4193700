#include "game/sound/movie/open_movie.h"

#include "engine/vfs/vfs.h"

#include <stdexcept>

namespace kelv {

std::unique_ptr<torv::video::Movie> open_movie(torv::Vfs& vfs, const std::string& path) {
    std::optional<torv::Vfs::Stream> stream = vfs.open_stream(path);
    if (!stream) throw std::runtime_error("not on the disc");
    return std::make_unique<torv::video::Movie>(std::move(stream->read), stream->size);
}

} // namespace kelv
