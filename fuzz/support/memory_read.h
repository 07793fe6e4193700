#pragma once

// The input as the read callbacks of the streaming readers see a file: exact reads that
// throw past the end.

#include "engine/audio/music_stream.h"
#include "engine/base/error.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kelv::fuzz {

inline torv::ByteReadFn read_fn(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    return [bytes](std::uint64_t offset, void* dst, std::size_t count) {
        if (offset > bytes->size() || count > bytes->size() - offset) throw torv::FormatError("read past end of input");
        if (count) std::memcpy(dst, bytes->data() + offset, count);
    };
}

} // namespace kelv::fuzz
