/*
 * Decodes picture 0 of a set through a local GS memory, lets the texture pack replace it and
 * refuses an empty or incomplete result.
 */
#include "engine/race/set_picture.h"

#include "engine/base/error.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/texture_pack.h"

#include <string>

namespace torv::race {

Tex1::Image first_picture(std::span<const std::uint8_t> set_bytes, const texture_pack::Pack* pack, const char* what) {
    const Tex1 set = Tex1::parse(set_bytes);
    GsMemory memory;
    set.upload(set_bytes, memory);
    Tex1::Image image = set.decode(memory, 0);
    texture_pack::replace_decoded(pack, set_bytes, 0, image);
    // Tested after the replacement, so a picture from the pack must pass too.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::uint64_t{image.width} * image.height)
        throw FormatError(std::string("the ") + what + " picture is empty");
    return image;
}

} // namespace torv::race
